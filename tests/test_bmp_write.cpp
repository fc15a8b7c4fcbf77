#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>

#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "imagefiles/encoders.h"
#include "editor/banner_file.h"
#include "imagefiles/image_files.h"

using namespace sigbar;

using fixtures::Bytes;

namespace {

// Puts the number together byte by byte, so it does not depend on the byte order of the machine.
// The cast comes before the shift because a byte of 128 or more shifted by 24 would not fit a
// signed int. There is no bounds check, so callers check the size first.
uint32_t u32At(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
uint32_t u16At(const Bytes& b, size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }

using BmpWrite = fixtures::ScratchDirectoryTest;

// A banner whose pixels depend on the seed, so two of the same width differ in every row.
RasterImage makeBanner(int width, uint32_t seed) {
    // The fixed 18 rows are what the file sizes expected below count on.
    RasterImage banner = makeDisplayImage(width, 18);
    std::vector<uint32_t> row(static_cast<size_t>(width));
    for (int y = 0; y < 18; ++y) {
        // Red and green move with the seed; blue depends on the position alone. Seeds 1 and 77
        // therefore differ in two of the three channels.
        for (int x = 0; x < width; ++x) row[size_t(x)] = makeColour((x + seed) & 0xFF, (y * 9 + seed) & 0xFF, (x ^ y) & 0xFF);
        writeRowColours(banner, 0, y, width, row.data());
    }
    return banner;
}

// For tests that care whether the save worked but not why it failed.
bool writeBmp(const RasterImage& image, const std::string& fileName) {
    return saveImageFile(image, fileName, bmpFormat()).ok();
}

// Saves two banners of the same width and compares their headers, so content leaking into the
// header would show.
TEST_F(BmpWrite, HeaderAndFileSizeFollowTheWidthAlone) {
    struct Case {
        // A row is 3 bytes a pixel rounded up to a multiple of 4: 25 pixels take 75 bytes, stored
        // as 76, and the file is 54 + 18 * 76 = 1422 bytes. Widths 27 and 28 share a stride of 84
        // and so a file size.
        int width, stride, fileSize;
    } cases[] = {{25, 76, 1422}, {26, 80, 1494}, {27, 84, 1566}, {28, 84, 1566}, {400, 1200, 21654}, {500, 1500, 27054}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        ASSERT_TRUE(saveBanner(makeBanner(c.width, 1), "").ok());
        Bytes first = fixtures::readFile(BannerFileName);
        // Must stop on a mismatch, since the reads below index into the bytes unchecked.
        ASSERT_EQ(first.size(), size_t(c.fileSize));
        EXPECT_EQ(first[0], 'B');
        EXPECT_EQ(first[1], 'M');
        EXPECT_EQ(u32At(first, 2), uint32_t(c.fileSize));
        EXPECT_EQ(u32At(first, 6), 0u);   // both reserved words
        EXPECT_EQ(u32At(first, 10), 54u);
        EXPECT_EQ(u32At(first, 14), 40u);
        EXPECT_EQ(u32At(first, 18), uint32_t(c.width));
        EXPECT_EQ(u32At(first, 22), 18u);
        EXPECT_EQ(u16At(first, 26), 1u);
        EXPECT_EQ(u16At(first, 28), 24u);
        EXPECT_EQ(u32At(first, 30), 0u);
        EXPECT_EQ(u32At(first, 34), uint32_t(c.stride * 18));
        // Resolution, colours used and important colours, four bytes each.
        for (size_t at = 38; at < 54; at += 4) EXPECT_EQ(u32At(first, at), 0u) << "offset " << at;
        // Padding has to be zero and not leftover memory, or saving the same banner twice could
        // give different files.
        for (int row = 0; row < 18; ++row)
            for (int pad = c.width * 3; pad < c.stride; ++pad) EXPECT_EQ(first[size_t(54 + row * c.stride + pad)], 0);

        ASSERT_TRUE(saveBanner(makeBanner(c.width, 77), "").ok());
        Bytes second = fixtures::readFile(BannerFileName);
        ASSERT_EQ(second.size(), first.size());
        EXPECT_TRUE(std::equal(first.begin(), first.begin() + 54, second.begin()));
        // Shows that the second save really replaced the pixels, so the equal headers are not just
        // the first file read again.
        EXPECT_NE(first, second);
    }
}

TEST_F(BmpWrite, ANarrowBannerReplacesAWideOneCompletely) {
    // The wide file is 27054 bytes. Writing 1422 bytes over it without cutting it off would leave
    // the old tail behind.
    ASSERT_TRUE(writeBmp(makeBanner(500, 3), BannerFileName));
    const RasterImage narrow = makeBanner(25, 4);
    ASSERT_TRUE(writeBmp(narrow, BannerFileName));
    std::string expected;
    ASSERT_TRUE(encodeBmp24(narrow, expected));
    Bytes written = fixtures::readFile(BannerFileName);
    EXPECT_EQ(written.size(), 1422u);
    EXPECT_EQ(written, Bytes(expected.begin(), expected.end()));
    // The banner must be the sole entry, so no temporary file is left beside it.
    EXPECT_EQ(directoryEntries(), std::vector<std::string>{BannerFileName});
}

// 3 x 2: the top row red, green, blue; the bottom row white, black, yellow. Every channel is 0 or
// 255, so the 16-bit layout holds the colours exactly.
const uint32_t topRow[] = {makeColour(255, 0, 0), makeColour(0, 255, 0), makeColour(0, 0, 255)};
// Plain 0 is black in the store's colour format.
const uint32_t bottomRow[] = {makeColour(255, 255, 255), 0, makeColour(255, 255, 0)};

// Bottom-up in memory as well, which catches an encoder that turns rows over without looking at
// the image's own order.
RasterImage rgb565BottomUp() { return fixtures::sixteenBitImage(3, 2, 0xF800, 0x07E0, 0x001F, 0, {}, true); }

TEST_F(BmpWrite, RowsGoBottomFirstInBlueGreenRedWhateverTheImageLayout) {
    struct Case {
        const char* name;
        RasterImage image;
    } cases[] = {{"display", makeDisplayImage(3, 2)},
                 {"24-bit top-down", makeTopDownImage(3, 2, 24)},
                 {"32-bit with alpha", makeTopDownImage(3, 2, 32)},
                 {"16-bit 565 bottom-up", rgb565BottomUp()}};
    // Each row is 9 bytes of pixels and 3 of padding. Yellow, with red and green at 255, is stored
    // as 0, 255, 255.
    const Bytes expected = {255, 255, 255, 0, 0, 0, 0, 255, 255, 0, 0, 0,   // bottom row, then padding
                            0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0};    // top row
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Row 0 is the top one in each of these layouts, so the same two calls draw the same
        // picture in all four.
        writeRowColours(c.image, 0, 0, 3, topRow);
        writeRowColours(c.image, 0, 1, 3, bottomRow);
        ASSERT_TRUE(writeBmp(c.image, "pixels.bmp"));
        Bytes written = fixtures::readFile("pixels.bmp");
        ASSERT_EQ(written.size(), 54 + expected.size());
        EXPECT_EQ(Bytes(written.begin() + 54, written.end()), expected);
    }
}

TEST_F(BmpWrite, ASymlinkedBannerIsWrittenThroughToItsTarget) {
    char pattern[] = "/tmp/sigbar-outside-XXXXXX";
    // Creates a folder of its own outside the scratch folder and puts the final name into pattern,
    // which the rest of the test uses as the path.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string victim = std::string(pattern) + "/victim";
    fixtures::writeFile(victim, {1, 2, 3});
    // Set apart from what the umask below would give a new file, 0644, so that keeping the mode
    // can be told from making a new one.
    ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
    ASSERT_EQ(symlink(victim.c_str(), BannerFileName), 0);
    mode_t previousMask = umask(022);
    const RasterImage banner = makeBanner(25, 5);
    SaveResult result = saveImageFile(banner, BannerFileName, bmpFormat());
    // Restored right after the save, before an assertion can leave the test.
    umask(previousMask);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.bytes, 1422u);
    // Compared in canonical form, because the path to the temporary folder may itself contain
    // links.
    EXPECT_EQ(result.path, std::filesystem::weakly_canonical(victim).string());
    struct stat info;
    // Looks at the link itself, where stat below follows it to the target. Replacing the link by a
    // regular file would pass the second check but fail this one.
    ASSERT_EQ(lstat(BannerFileName, &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(victim.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);  // the target's mode, not the umask's
    EXPECT_EQ(info.st_size, 1422);
    std::string expected;
    ASSERT_TRUE(encodeBmp24(banner, expected));
    EXPECT_EQ(fixtures::readFile(victim), Bytes(expected.begin(), expected.end()));
    EXPECT_EQ(directoryEntries(), std::vector<std::string>{BannerFileName});
    std::vector<std::string> outside;
    for (const auto& entry : std::filesystem::directory_iterator(pattern)) outside.push_back(entry.path().filename());
    // The target's folder must be free of temporary files too, not just the one holding the link.
    EXPECT_EQ(outside, std::vector<std::string>{"victim"});
    std::filesystem::remove_all(pattern);
}

// What a save can change about the files around it, one entry per name, links not followed.
struct FileState {
    mode_t mode = 0;  // type and permission bits
    uid_t owner = 0;
    gid_t group = 0;
    std::string content;     // a regular file's bytes, a link's target
    std::string accessList;  // as the file system stores it, empty for none
    // Compares member by member, so a change in mode, owner, group, content or access list makes
    // two snapshots differ.
    bool operator==(const FileState&) const = default;
};
// Found by GoogleTest when a comparison fails. Octal output stays switched on in the stream, hence
// the return to decimal before the owner is printed.
void PrintTo(const FileState& f, std::ostream* out) {
    *out << std::oct << "mode " << f.mode << std::dec << " owner " << f.owner << ":" << f.group << " \""
         << f.content << "\"" << (f.accessList.empty() ? "" : " with an access list");
}
using FileStates = std::map<std::string, FileState>;

// Lists are read and written as raw extended attributes, which needs no library for access lists.
constexpr const char* AccessListName = "system.posix_acl_access";
constexpr const char* DefaultListName = "system.posix_acl_default";

// Reads the entry itself and not what a link points to. A missing attribute gives -1 and so an
// empty string, the same as no list.
std::string accessListOf(const std::string& name) {
    char list[4096];
    ssize_t size = lgetxattr(name.c_str(), AccessListName, list, sizeof list);
    return size > 0 ? std::string(list, size_t(size)) : std::string();
}

// Records everything below the folders but not the folders themselves. Directory links are listed
// without being entered, so a link into the other folder does not add its files under a second
// name.
FileStates fileStates(const std::vector<std::filesystem::path>& folders) {
    FileStates states;
    for (const auto& folder : folders)
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            const std::string name = entry.path().string();
            struct stat info;
            if (lstat(name.c_str(), &info) != 0) continue;
            // Inserted once lstat has worked, so an entry that cannot be examined leaves no blank
            // state behind.
            FileState& state = states[name];
            state = FileState{info.st_mode, info.st_uid, info.st_gid, std::string(), accessListOf(name)};
            if (S_ISLNK(info.st_mode)) state.content = std::filesystem::read_symlink(entry.path()).string();
            if (S_ISREG(info.st_mode)) {
                Bytes bytes = fixtures::readFile(name);
                state.content.assign(bytes.begin(), bytes.end());
            }
        }
    return states;
}

// Serves as both user and group id of an unprivileged account.
constexpr uid_t Nobody = 65534;

// A file holding its own name, so a file changed by mistake shows which.
void makeFile(const std::string& name, mode_t mode, uid_t owner = geteuid(), gid_t group = getegid()) {
    fixtures::writeFile(name, Bytes(name.begin(), name.end()));
    // The owner is set before the mode, because changing the owner can clear mode bits. The mode
    // is then set by chmod, which the umask does not affect.
    ASSERT_EQ(chown(name.c_str(), owner, group), 0);
    ASSERT_EQ(chmod(name.c_str(), mode), 0);
}

// An access list as Linux stores it: version 2, then tag, permissions and id for each entry.
std::string accessList(std::initializer_list<std::array<uint32_t, 3>> entries) {
    std::string list;
    // Appends the lowest byte first. With 4 bytes of version and 2 + 2 + 4 for each entry, a list
    // of five entries takes 44 bytes.
    auto put = [&list](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) list.push_back(char(value >> (8 * i)));
    };
    put(2, 4);
    for (const auto& [tag, permissions, id] : entries) {
        put(tag, 2);
        put(permissions, 2);
        put(id, 4);
    }
    return list;
}
// Fills the id field of entries that name no particular user or group.
constexpr uint32_t NoId = 0xFFFFFFFF;
// user::rw- user:nobody:rw- group::r-- mask::rw- other::---
const std::string NobodyMayWrite =
    accessList({{0x01, 6, NoId}, {0x02, 6, Nobody}, {0x04, 4, NoId}, {0x10, 6, NoId}, {0x20, 0, NoId}});

// The kind picks between the access list of a file and the default list that a folder hands to new
// files.
bool setList(const std::string& name, const char* kind, const std::string& list) {
    return setxattr(name.c_str(), kind, list.data(), list.size(), 0) == 0;
}

// What open() tells this process about writing a read-only file of its own.
int errorWritingReadOnly() {
    makeFile("probe", 0444);
    int fd = open("probe", O_WRONLY);
    // Taken directly after open, before close and unlink can overwrite errno.
    int error = fd < 0 ? errno : 0;
    if (fd >= 0) close(fd);
    unlink("probe");
    return error;
}

// Finds out by trying, since support depends on the file system the scratch folder is on.
bool accessListsWorkHere() {
    makeFile("probe", 0640);
    bool works = setList("probe", AccessListName, NobodyMayWrite);
    unlink("probe");
    return works;
}

// Root passes every permission check, so refusals are tried as an ordinary user with no groups.
struct Identity {
    // What has to be remembered to undo becomeNobody.
    uid_t user = 0;
    gid_t group = 0;
    std::vector<gid_t> groups;
};
// Changes the effective ids and leaves the real ones, which is what makes the way back possible.
// The user goes last: without root's rights, the groups could no longer be changed.
Identity becomeNobody() {
    Identity was{geteuid(), getegid(), std::vector<gid_t>(size_t(getgroups(0, nullptr)))};
    was.groups.resize(size_t(getgroups(int(was.groups.size()), was.groups.data())));
    EXPECT_EQ(setgroups(0, nullptr), 0);
    EXPECT_EQ(setegid(Nobody), 0);
    EXPECT_EQ(seteuid(Nobody), 0);
    return was;
}
// In the opposite order, because setting the groups needs root's rights back first.
void becomeAgain(const Identity& was) {
    EXPECT_EQ(seteuid(was.user), 0);
    EXPECT_EQ(setegid(was.group), 0);
    EXPECT_EQ(setgroups(was.groups.size(), was.groups.data()), 0);
}

// Sorts the cases by what they ask of the machine, so that a test can be skipped without losing
// the others.
enum class Needs { Nothing, Root, AccessLists };

// When error is not 0, written stays empty and the mode and ids are not looked at. arrange runs as
// the process's own user, even when the save itself runs as nobody.
struct ReplaceCase {
    const char* name;
    std::function<void()> arrange;
    std::string target;
    int error;
    std::string written;  // the file that gets the new bytes, from the folder
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    bool asNobody = false;
    Needs needs = Needs::Nothing;
};

// Each save either puts the new bytes in exactly one file, with the mode and owner it should
// have, or fails with the errno the user is told of; nothing else around changes, no temporary
// file stays behind, and a file outside the folder changes only as a link's target.
class ReplaceFile : public BmpWrite {
protected:
    // The second folder lies outside the scratch folder, so a save that wrongly reaches it is
    // noticed.
    void SetUp() override {
        BmpWrite::SetUp();
        char pattern[] = "/tmp/sigbar-outside-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        outside_ = pattern;
    }
    void TearDown() override {
        // With an error code the removal does not throw, so the base class still gets to clean up.
        std::error_code ignored;
        std::filesystem::remove_all(outside_, ignored);
        BmpWrite::TearDown();
    }
    // Runs the cases of the table that need what is asked for.
    void expectReplacements(Needs needs);
    std::string outside_;
};

// For each case, sets up the files, takes a snapshot, saves, and predicts the result by editing a
// single entry of that snapshot. Whatever else differs afterwards fails the comparison.
void ReplaceFile::expectReplacements(Needs needs) {
    const std::string outside = outside_;
    const std::string here = directory_.string();
    const uid_t me = geteuid();
    const gid_t myGroup = getegid();
    // Root can write a read-only file and others cannot, so the expected result of the 0444 case
    // is measured instead of fixed.
    const int readOnlyError = errorWritingReadOnly();
    // An owner's 0444 file must be refused even though its folder is writable, where a rename
    // alone would succeed. For the group the user is not in, the new file cannot be given group 0,
    // so it ends up with the user's own group and 0660 shrinks to 0600; otherwise that other group
    // would gain access. The file made through a dangling link gets 0666 less the umask 022, which
    // is 0644.
    const ReplaceCase cases[] = {
        {"0600 stays 0600", [] { makeFile("b.bmp", 0600); }, "b.bmp", 0, "b.bmp", 0600, me, myGroup},
        {"0640 stays 0640", [] { makeFile("b.bmp", 0640); }, "b.bmp", 0, "b.bmp", 0640, me, myGroup},
        {"0444 for its owner", [] { makeFile("b.bmp", 0444, Nobody, Nobody); }, "b.bmp", EACCES, "", 0, 0, 0, true,
         Needs::Root},
        {"0644 for its owner", [] { makeFile("b.bmp", 0644, Nobody, Nobody); }, "b.bmp", 0, "b.bmp", 0644, Nobody,
         Nobody, true, Needs::Root},
        {"0444 as this process", [] { makeFile("b.bmp", 0444); }, "b.bmp", readOnlyError,
         readOnlyError ? "" : "b.bmp", 0444, me, myGroup},
        {"root keeps another user's owner and group", [] { makeFile("b.bmp", 0640, Nobody, Nobody); }, "b.bmp", 0,
         "b.bmp", 0640, Nobody, Nobody, false, Needs::Root},
        {"a group the user is not in", [] { makeFile("b.bmp", 0660, Nobody, 0); }, "b.bmp", 0, "b.bmp", 0600, Nobody,
         Nobody, true, Needs::Root},
        {"relative links count from their own folder",
         [] {
             // Both folders hold a pic.bmp. Counting the inner link from the scratch folder would
             // change this one, and the snapshots would show it.
             makeFile("pic.bmp", 0644);
             mkdir("inner", 0755);
             makeFile("inner/pic.bmp", 0600);
             symlink("pic.bmp", "inner/link.bmp");
             symlink("inner/link.bmp", "b.bmp");
         },
         "b.bmp", 0, "inner/pic.bmp", 0600, me, myGroup},
        {"the temporary file goes beside the link's target",
         [here] {
             // The scratch folder is closed to writing, while inner belongs to the user who saves,
             // so a temporary file beside the link could not be made.
             mkdir("inner", 0755);
             chown("inner", Nobody, Nobody);
             makeFile("inner/pic.bmp", 0644, Nobody, Nobody);
             symlink("inner/pic.bmp", "b.bmp");
             chmod(here.c_str(), 0555);
         },
         "b.bmp", 0, "inner/pic.bmp", 0644, Nobody, Nobody, true, Needs::Root},
        {"a dangling link creates its target", [outside] { symlink((outside + "/made.bmp").c_str(), "b.bmp"); },
         "b.bmp", 0, outside + "/made.bmp", 0644, me, myGroup},
        {"a dangling link into a missing folder", [] { symlink("nowhere/made.bmp", "b.bmp"); }, "b.bmp", ENOENT, ""},
        {"a link loop",
         [] {
             // Each name leads to the other, so following them never reaches a file.
             symlink("b.bmp", "a.bmp");
             symlink("a.bmp", "b.bmp");
         },
         "a.bmp", ELOOP, ""},
        {"a directory in the way", [] { mkdir("b.bmp", 0755); }, "b.bmp", EISDIR, ""},
        {"a link to a directory", [outside] { symlink(outside.c_str(), "b.bmp"); }, "b.bmp", EISDIR, ""},
        {"a FIFO", [] { mkfifo("b.bmp", 0644); }, "b.bmp", ENOTSUP, ""},
        {"a link to a device", [] { symlink("/dev/null", "b.bmp"); }, "b.bmp", ENOTSUP, ""},
        {"the access list is kept",
         [] {
             makeFile("b.bmp", 0640);
             // With a list present, the group bits of the mode show its mask, rw-, so 0640 turns
             // into the 0660 expected below.
             ASSERT_TRUE(setList("b.bmp", AccessListName, NobodyMayWrite));
         },
         "b.bmp", 0, "b.bmp", 0660, me, myGroup, false, Needs::AccessLists},
        {"none is taken from the folder's default",
         [here] {
             makeFile("b.bmp", 0640);
             // Set after the file was made, so the file has no list itself. A temporary file
             // created in the folder now would inherit one, and that must not reach the result.
             ASSERT_TRUE(setList(here, DefaultListName, NobodyMayWrite));
         },
         "b.bmp", 0, "b.bmp", 0640, me, myGroup, false, Needs::AccessLists},
    };
    const std::string contents = "the new banner";
    const mode_t previousMask = umask(022);
    for (const ReplaceCase& c : cases) {
        if (c.needs != needs) continue;
        SCOPED_TRACE(c.name);
        // Guards the table: a case that switches users without asking for root would fail in
        // becomeNobody.
        ASSERT_TRUE(!c.asNobody || c.needs == Needs::Root) << "switching users needs root";
        // Opens the folder to the other user, so a refusal comes from the file and not from the
        // folder. arrange runs later and can close it again.
        if (c.asNobody) chmod(here.c_str(), 0777);
        makeFile(outside + "/bystander.bmp", 0644);
        c.arrange();
        // Taken after all preparation and before the switch of user, so the save is the one thing
        // that can cause a difference.
        const FileStates before = fileStates({directory_, outside});
        Identity was;
        if (c.asNobody) was = becomeNobody();
        SaveResult result = replaceFileContents(c.target, contents);
        // Switches back before the checks, which must be able to read files the other user owns.
        if (c.asNobody) becomeAgain(was);

        EXPECT_EQ(result.errorNumber, c.error) << std::strerror(result.errorNumber);
        FileStates expected = before;
        if (c.error == 0) {
            // An absolute name on the right replaces the folder, so the file outside needs no
            // special treatment.
            const std::filesystem::path written = (directory_ / c.written).lexically_normal();
            // Picks the existing entry or, for a dangling link, adds one for the file that the
            // save creates.
            FileState& state = expected[written.string()];
            state.mode = S_IFREG | c.mode;
            state.owner = c.owner;
            state.group = c.group;
            state.content = contents;
            EXPECT_EQ(result.bytes, contents.size());
            EXPECT_EQ(result.path, std::filesystem::weakly_canonical(written).string());
        } else {
            EXPECT_EQ(result.bytes, 0u);
            EXPECT_EQ(result.path, "");
        }
        // A forgotten temporary file would show up as an extra name here.
        EXPECT_EQ(fileStates({directory_, outside}), expected);

        // Undoes what a case may have done to the folder. Without write permission its files could
        // not be deleted, and a remaining default list would pass to the next case's files.
        chmod(here.c_str(), 0700);
        removexattr(here.c_str(), DefaultListName);
        // Empties both folders but keeps them; links are removed without touching what they point
        // to.
        for (const std::string& folder : {here, outside})
            for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(entry);
    }
    umask(previousMask);
}

TEST_F(ReplaceFile, KeepsWhatTheUserSetOnIt) { expectReplacements(Needs::Nothing); }

TEST_F(ReplaceFile, KeepsOwnersAndRefusesWhatTheUserMayNotWrite) {
    // Skipped rather than failed, as giving files to another user is not open to an ordinary one.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to set owners and switch users";
    expectReplacements(Needs::Root);
}

TEST_F(ReplaceFile, KeepsTheAccessList) {
    if (!accessListsWorkHere()) GTEST_SKIP() << "this file system keeps no access lists";
    expectReplacements(Needs::AccessLists);
}

// Every failed save says why, leaves the earlier banner byte for byte and no temporary file.
TEST_F(BmpWrite, AFailedSaveKeepsTheEarlierBanner) {
    // breakIt runs once the earlier banner is in place and may spoil the image or the
    // surroundings; mendIt undoes the latter before anything is checked.
    struct Case {
        const char* name;
        std::string target;
        int error;
        std::function<void(RasterImage& banner)> breakIt;
        std::function<void()> mendIt;
    };
    const std::string here = directory_.string();
    Case cases[] = {
        {"an image without pixels", BannerFileName, EINVAL, [](RasterImage& banner) { banner = RasterImage(); }, [] {}},
        {"no file name", "", EINVAL, [](RasterImage&) {}, [] {}},
        {"read-only directory", BannerFileName, EACCES,
         [here](RasterImage&) {
             // Root ignores permission bits, so the save runs as an ordinary user then.
             chmod(here.c_str(), 0555);
             if (geteuid() == 0) { ASSERT_EQ(seteuid(65534), 0); }
         },
         [here] {
             // Asks for the real user, which is still root here while the effective one is not.
             // Rights come back first, because the folder's mode can be changed by its owner or
             // root alone.
             if (getuid() == 0) { ASSERT_EQ(seteuid(0), 0); }
             chmod(here.c_str(), 0700);
         }},
        {"write fails part-way", BannerFileName, EFBIG,
         [](RasterImage&) {
             // By default this signal ends the process. Ignored, it lets the write fail with EFBIG
             // instead.
             std::signal(SIGXFSZ, SIG_IGN);
             rlimit limit;
             getrlimit(RLIMIT_FSIZE, &limit);
             // Lies below the 27054 bytes of the new banner, so writing starts and then breaks
             // off. Just the soft limit is lowered, which leaves room to raise it again.
             limit.rlim_cur = 1000;
             setrlimit(RLIMIT_FSIZE, &limit);
         },
         [] {
             rlimit limit;
             getrlimit(RLIMIT_FSIZE, &limit);
             limit.rlim_cur = limit.rlim_max;
             setrlimit(RLIMIT_FSIZE, &limit);
             std::signal(SIGXFSZ, SIG_DFL);
         }},
        {"a directory of that name", "taken.bmp", EISDIR, [](RasterImage&) { mkdir("taken.bmp", 0755); }, [] {}},
        {"no such directory", "missing/banner.bmp", ENOENT, [](RasterImage&) {}, [] {}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeBmp(makeBanner(25, 6), BannerFileName));
        Bytes earlier = fixtures::readFile(BannerFileName);
        // Much larger than the earlier banner and made from another seed, so even a partial
        // overwrite would be seen.
        RasterImage banner = makeBanner(500, 7);
        c.breakIt(banner);
        SaveResult result = saveImageFile(banner, c.target, bmpFormat());
        // Comes before the checks, since the limits and the changed user would affect them as
        // well.
        c.mendIt();
        EXPECT_EQ(result.errorNumber, c.error) << std::strerror(result.errorNumber);
        EXPECT_EQ(result.bytes, 0u);
        EXPECT_EQ(fixtures::readFile(BannerFileName), earlier);
        std::vector<std::string> expected{BannerFileName};
        if (c.target == "taken.bmp") {
            EXPECT_TRUE(std::filesystem::is_directory("taken.bmp"));
            expected.push_back("taken.bmp");
            // The entries are compared in name order.
            std::sort(expected.begin(), expected.end());
        }
        EXPECT_EQ(directoryEntries(), expected);
        // Lets the next case start with the banner alone; it does nothing when the directory is
        // not there.
        std::filesystem::remove_all("taken.bmp");
    }
}

}  // namespace
