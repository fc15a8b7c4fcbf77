// What the editor keeps between runs, its text history and the words of its status line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "banner/settings_parser.h"
#include "editor/session.h"
#include "editor/status_text.h"
#include "editor/text_history.h"
#include "files/folders.h"
#include "image_fixtures.h"

using namespace sigbar;

namespace {
// Checks session storage, text history, status wording and the lookup of the desktop's pictures
// folder against exact expected values. The session tests send one set of edited settings through
// text or a file and back, then compare the result field by field with what went in, or with the
// defaults when the input was refused. The history tests feed whole text states in typing order
// and walk back and forth through them. Tests that touch files work in a fresh folder under /tmp,
// and those that change environment variables save the values first, since the whole process
// shares them.
BannerSettings edited() {
    BannerSettings s;
    // The text mixes multi-byte letters with a backslash, a newline and a carriage return. A
    // session holds one key per line, so these must be escaped on writing and restored on reading.
    s.text = "Grüße <tux> a\\b\nc\rd";
    s.position = 37;
    s.size = 13;
    s.bold = false;
    s.smooth = false;
    s.italic = true;
    // The smallest int is written as a subtraction because 2147483648 does not fit an int, so
    // negating that literal would not give an int constant.
    s.offsetX = -2147483647 - 1;
    s.offsetY = 44;
    s.font = "DejaVu Serif";
    s.textColour = makeColour(0x12, 0xAB, 0xEF);
    return s;
}

// EXPECT rather than ASSERT, so one run names every compared field that differs.
void expectSame(const BannerSettings& a, const BannerSettings& b) {
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.position, b.position);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.bold, b.bold);
    EXPECT_EQ(a.smooth, b.smooth);
    EXPECT_EQ(a.italic, b.italic);
    EXPECT_EQ(a.offsetX, b.offsetX);
    EXPECT_EQ(a.offsetY, b.offsetY);
    EXPECT_EQ(a.font, b.font);
    EXPECT_EQ(a.textColour, b.textColour);
}
}  // namespace

TEST(Session, WhatIsStoredComesBack) {
    const BannerSettings stored = edited();
    BannerSettings read;
    ASSERT_TRUE(readSessionText(sessionText(stored), read));
    expectSame(read, stored);
    // Pins the stored form as well: six upper-case hex digits, red first, so 0x12, 0xAB, 0xEF
    // gives 12ABEF.
    EXPECT_NE(sessionText(stored).find("colour=12ABEF\n"), std::string::npos);
}

// Each setting the session keeps, away from its default, comes back on its own and all together;
// the resolution and the scale are the display's and stay as the reader has them.
TEST(Session, EveryKeptSettingComesBack) {
    const SettingPairs changed = {
        {"text", "x <tux>"}, {"position", "37"},     {"size", "13"},       {"bold", "0"},
        {"smooth", "0"},     {"italic", "1"},        {"offset-x", "-5"},   {"offset-y", "4"},
        {"font", "DejaVu Serif"}, {"colour", "12ABEF"}, {"icon-room", "1"}, {"outline", "FF0000"},
        {"shadow", "00FF80"}, {"set", "glossy"},
    };
    for (const std::string& key : settingKeys()) {
        const bool listed = std::any_of(changed.begin(), changed.end(), [&](const auto& pair) { return pair.first == key; });
        EXPECT_EQ(listed, sessionKeeping(key) != SessionKeeping::Never) << key;
    }
    BannerSettings all;
    for (const auto& pair : changed) {
        SCOPED_TRACE(pair.first);
        BannerSettings stored;
        ASSERT_TRUE(applySettings(stored, {pair}).ok());
        ASSERT_NE(stored, BannerSettings{});
        BannerSettings read;
        ASSERT_TRUE(readSessionText(sessionText(stored), read));
        EXPECT_EQ(read, stored);
        ASSERT_TRUE(applySettings(all, {pair}).ok());
    }
    all.dpi = 144;
    all.scale = 2;
    BannerSettings read;
    read.dpi = 120;
    read.scale = 3;
    ASSERT_TRUE(readSessionText(sessionText(all), read));
    BannerSettings expected = all;
    expected.dpi = 120;
    expected.scale = 3;
    EXPECT_EQ(read, expected);
}

// Anything that is not a whole session of ours leaves every setting as it was.
TEST(Session, DamagedOrForeignTextChangesNothing) {
    const std::string good = sessionText(edited());
    // Swaps the first occurrence only. If the session text no longer holds the searched words,
    // find gives npos and replace throws, so a renamed key fails the test instead of leaving a
    // case undamaged.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Each case breaks one rule: the header and its version, the ranges of position and size,
    // flags of 0 or 1, whole numbers that fit an int, six hex digits, a named font, known escapes,
    // and each key present exactly once. The last case passes its length, 17 characters and 3 zero
    // bytes, because a string built from the bare literal would end at the first zero.
    const std::string cases[] = {
        "",
        "[Settings]\nfoo=1\n",
        good.substr(0, good.size() / 2),
        replaced("sigbar session 1", "sigbar session 2"),
        replaced("position=37", "position=9"),
        replaced("position=37", "position=201"),
        replaced("size=13", "size=0"),
        replaced("size=13", "size=99999999"),
        replaced("bold=0", "bold=2"),
        replaced("offset-y=44", "offset-y=4x"),
        replaced("offset-y=44", "offset-y=99999999999"),
        replaced("colour=12ABEF", "colour=12ABE"),
        replaced("colour=12ABEF", "colour=12ABEG"),
        replaced("font=DejaVu Serif", "font="),
        replaced("text=", "text=\\q"),
        replaced("size=13\n", ""),
        good + "size=14\n",
        good + "no equals sign\n",
        std::string("sigbar session 1\n\0\0\0", 20),
    };
    for (const std::string& text : cases) {
        // Fresh defaults for each case. Where the fault comes last, as with the second size line,
        // a reader that stored values while parsing would already have changed fields, and the
        // comparison would show it.
        BannerSettings settings;
        EXPECT_FALSE(readSessionText(text, settings)) << text;
        expectSame(settings, BannerSettings{});
    }
}

TEST(Session, FileRoundTripInAPrivateFolderAndDamageIsReported) {
    // A writable array, since mkdtemp replaces the X letters in place with the name it made.
    char pattern[] = "/tmp/sigbar-session-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    // Neither state nor sigbar exists yet, so storing has to create both folders.
    const std::string path = std::string(pattern) + "/state/sigbar/session";
    BannerSettings read;
    // A file that was never written is an ordinary first start and is told apart from a damaged
    // one.
    EXPECT_EQ(loadSession(path, read), SessionLoad::None);
    ASSERT_TRUE(storeSession(path, edited()).ok());
    struct stat info;
    ASSERT_EQ(stat((std::string(pattern) + "/state/sigbar").c_str(), &info), 0);
    // The mask drops the file type bits, leaving the permissions: all for the owner, none for
    // group and others.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(loadSession(path, read), SessionLoad::Restored);
    expectSame(read, edited());

    // Overwrites the stored session with three bytes that hold no header line.
    fixtures::writeFile(path, {0xFF, 0xFE, 'x'});
    // A new object is needed here because read already holds the edited values.
    BannerSettings untouched;
    EXPECT_EQ(loadSession(path, untouched), SessionLoad::Damaged);
    expectSame(untouched, BannerSettings{});
    std::filesystem::remove_all(pattern);
}

// A named pipe or a folder at the session's path is refused at once, not waited on or read.
TEST(Session, WhatIsNoFileIsRefusedWithoutWaiting) {
    char pattern[] = "/tmp/sigbar-session-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string pipe = std::string(pattern) + "/pipe", folder = std::string(pattern) + "/folder";
    // Opening a pipe for reading normally blocks until a writer comes, and none ever does here, so
    // a plain open would hang the test.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // /dev/zero never reaches an end, so reading it whole would not finish. Its name is wrapped in
    // std::string because the list needs elements of one type.
    for (const std::string& path : {pipe, folder, std::string("/dev/zero")}) {
        BannerSettings untouched;
        EXPECT_EQ(loadSession(path, untouched), SessionLoad::NotAFile) << path;
        expectSame(untouched, BannerSettings{});
    }
    std::filesystem::remove_all(pattern);
}

TEST(Session, PathFollowsXdgStateHomeThenHome) {
    const char* state = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    // Copies are taken because setenv may invalidate what getenv returned. After this the two
    // pointers only tell whether the variable was set.
    const std::string keptState = state ? state : "", keptHome = home ? home : "";
    setenv("XDG_STATE_HOME", "/x/state", 1);
    EXPECT_EQ(sessionFilePath(), "/x/state/sigbar/session");
    setenv("XDG_STATE_HOME", "relative", 1);  // not absolute: ignored, as the standard says
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(sessionFilePath(), "/home/u/.local/state/sigbar/session");
    // A variable that was unset is removed again rather than left empty, since the two are
    // different states for later tests.
    if (state) setenv("XDG_STATE_HOME", keptState.c_str(), 1);
    else unsetenv("XDG_STATE_HOME");
    if (home) setenv("HOME", keptHome.c_str(), 1);
}

TEST(TextHistory, TypedWordsAreOneStepAndEditsEndRedo) {
    TextHistory history;
    resetTextHistory(history, {"ab", 2});
    // Each state adds one letter with the caret at the end, so the three join into a single step
    // from "ab" to "abcde".
    for (const char* typed : {"abc", "abcd", "abcde"}) recordText(history, {typed, int(std::string(typed).size())});
    recordText(history, {"abcde ", 6});   // a space is a step of its own
    recordText(history, {"abcde x", 7});
    recordText(history, {"PASTED", 6});   // a paste replacing everything
    TextState shown;
    ASSERT_TRUE(undoText(history, shown));
    EXPECT_EQ(shown.text, "abcde x");
    ASSERT_TRUE(undoText(history, shown));
    EXPECT_EQ(shown.text, "abcde ");
    ASSERT_TRUE(undoText(history, shown));
    EXPECT_EQ(shown.text, "abcde");
    ASSERT_TRUE(undoText(history, shown));
    EXPECT_EQ(shown.text, "ab");
    EXPECT_EQ(shown.caret, 2);
    // The state given to the reset is the floor: it can be shown again but not undone.
    EXPECT_FALSE(undoText(history, shown));
    ASSERT_TRUE(redoText(history, shown));
    EXPECT_EQ(shown.text, "abcde");
    recordText(history, shown);  // showing the redone text is no edit
    // Typing after a redo drops the states ahead. It also starts a step of its own: had Z joined
    // the earlier typed word, the undo below would show "ab" instead of "abcde".
    recordText(history, {"abcdeZ", 6});
    EXPECT_FALSE(redoText(history, shown));
    ASSERT_TRUE(undoText(history, shown));
    EXPECT_EQ(shown.text, "abcde");
}

TEST(TextHistory, KeepsOnlyTheLatestStates) {
    TextHistory history;
    resetTextHistory(history, {"", 0});
    // The trailing space makes each state a separate step. With the reset state, TextHistoryLimit
    // + 51 states go in.
    for (size_t i = 0; i < TextHistoryLimit + 50; ++i) recordText(history, {std::to_string(i) + " ", 0});
    TextState shown;
    size_t undone = 0;
    while (undoText(history, shown)) ++undone;
    // Of the kept states one is current, which leaves one fewer to undo. The last number recorded
    // is TextHistoryLimit + 49, so the oldest state kept is number 50.
    EXPECT_EQ(undone, TextHistoryLimit - 1);
    // The undo that ended the loop failed and left shown as the one before it had set it.
    EXPECT_EQ(shown.text, std::to_string(50) + " ");
}

TEST(StatusText, SavesAndPicturesInAFewWords) {
    EXPECT_EQ(groupedDigits(0), "0");
    EXPECT_EQ(groupedDigits(999), "999");
    EXPECT_EQ(groupedDigits(21654), "21 654");
    // Digits are grouped in threes from the right, so the first group may be shorter.
    EXPECT_EQ(groupedDigits(1234567), "1 234 567");
    EXPECT_EQ(saveMessage("tolva______.bmp", SaveResult{0, 21654}, "/tmp/x"),
              "saved tolva______.bmp (21 654 bytes) in /tmp/x");
    // A nonzero error number selects the failure wording; its text is the system's description of
    // EACCES, and the folder is not mentioned.
    EXPECT_EQ(saveMessage("tolva______.bmp", SaveResult{EACCES, 0}, "/tmp/x"),
              "could not save tolva______.bmp: Permission denied");

    const PictureFault fine = PictureFault::None, missing = PictureFault::Missing;
    std::vector<PictureNote> notes = {
        {"left.png", fine, ""}, {"mid.png", missing, ""}, {"win.bmp", PictureFault::NotAPicture, ""}};
    // A picture that loaded is passed over, a missing one and an unreadable one are worded
    // differently, and the folder is named once at the end.
    EXPECT_EQ(picturesMessage(notes, "/p"), "no mid.png here; win.bmp: not a picture (in /p)");
    EXPECT_EQ(picturesMessage({{"left.png", fine, ""}}, "/p"), "");
    // When every picture is missing, a single sentence replaces the separate notes.
    EXPECT_EQ(picturesMessage({{"left.png", missing, ""}, {"mid.png", missing, ""}}, "/p"),
              "no pictures in /p (it needs left.png, mid.png)");
    EXPECT_EQ(joinedNotes({"pictures from /p", "the kept session was damaged: started afresh"}),
              "pictures from /p; the kept session was damaged: started afresh");
}

// The state the settings keys change, as the status line says it after each of them.
TEST(StatusText, SettingsStateInAFewWords) {
    BannerSettings settings;
    EXPECT_EQ(settingsStateWords(settings), "8 pt, bold, smooth, offset 0, 0");
    settings.offsetX = 3;
    // Nonzero offsets carry a sign and zero has none, so +3 stands beside a bare 0.
    EXPECT_EQ(settingsStateWords(settings), "8 pt, bold, smooth, offset +3, 0");
    settings.bold = false;
    settings.italic = true;
    settings.smooth = false;
    settings.size = 13;
    settings.offsetX = -2;
    settings.offsetY = 40;
    // The weight and the smoothing are named in both states, while italic appears only when it is
    // on.
    EXPECT_EQ(settingsStateWords(settings), "13 pt, regular, italic, crisp, offset -2, +40");
    settings.outline = settings.shadow = settings.iconRoom = true;
    EXPECT_EQ(settingsStateWords(settings), "13 pt, regular, italic, crisp, outline, shadow, room for icons, offset -2, +40");
    EXPECT_EQ(textCutMessage(65532), "text cut at 65 532 characters");
    EXPECT_EQ(noPicturesHereMessage("/home/u"), "no pictures in /home/u; sigbar --user-folder uses your own picture folder");
}

// The tags the pictures offer: the built-in ones whose icons loaded, then the own ones, in lines of
// the width given and at most four, the rest counted.
TEST(StatusText, IconTagsListTheLoadedOnes) {
    BannerPictures pictures;
    const auto icon = std::make_shared<const RasterImage>(makeDisplayImage(16, 16));
    EXPECT_EQ(iconTagsList(pictures, false, 64), "Icon tags: none, the picture folder holds no icons");
    // The slot decides the tag: 4 is <win> and 6 is <tux>. All tags can share one image because
    // only its presence counts here.
    pictures.images[4] = pictures.images[6] = icon;
    pictures.ownIcons.push_back({"logo", icon});
    EXPECT_EQ(iconTagsList(pictures, false, 64),
              "Icon tags: <win> <tux> <logo>\nA tag takes the room of one space: put spaces around it.");
    EXPECT_EQ(iconTagsList(pictures, true, 64), "Icon tags: <win> <tux> <logo>\nA tag takes the room of its icon.");
    pictures.ownIcons.clear();
    // Forty tags of ten characters need over 400, while four lines of 40 hold 160, so the list has
    // to be cut.
    for (int i = 0; i < 40; ++i) pictures.ownIcons.push_back({"icon-" + std::to_string(100 + i), icon});
    const std::string list = iconTagsList(pictures, false, 40);
    std::vector<std::string> lines;
    for (size_t start = 0, end; start <= list.size(); start = end + 1) {
        // Without a further newline find gives npos; clamping it to the size takes the last line
        // and lets the next start end the loop.
        end = std::min(list.find('\n', start), list.size());
        lines.push_back(list.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 5u) << list;
    // The closing sentence about spaces is 56 characters long and is not wrapped to the width of
    // 40, hence the wider bound.
    for (const std::string& line : lines) EXPECT_LE(line.size(), 56u) << line;
    EXPECT_NE(lines[3].find(" more"), std::string::npos) << list;
    // With no notes at all, nothing counts as missing.
    EXPECT_EQ(allPicturesMissing({}), false);
}

// The desktop's pictures folder, as xdg-user-dirs writes it down; the home folder without it.
TEST(Folders, DesktopPicturesFolderFromUserDirs) {
    char pattern[] = "/tmp/sigbar-dirs-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string home = pattern;
    const char* names[] = {"HOME", "XDG_CONFIG_HOME", "XDG_PICTURES_DIR"};
    std::vector<std::pair<std::string, bool>> kept;
    for (const char* name : names) {
        const char* value = std::getenv(name);
        // The flag keeps an unset variable apart from one set to an empty value, which the string
        // alone cannot do.
        kept.emplace_back(value ? value : "", value != nullptr);
    }
    setenv("HOME", home.c_str(), 1);
    // Both are cleared so that the lookup sees only the temporary home and not the settings of
    // whoever runs the test.
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_PICTURES_DIR");
    EXPECT_EQ(desktopPicturesFolder(), home) << "no user-dirs.dirs";
    std::filesystem::create_directories(home + "/.config");
    std::filesystem::create_directories(home + "/Bilder");
    std::filesystem::create_directories(home + "/elsewhere");
    // The stream is a temporary: it replaces the file's content and closes at the end of the
    // statement, so the next lookup reads the finished text.
    auto dirs = [&](const std::string& text) { std::ofstream(home + "/.config/user-dirs.dirs") << text; };
    // The wanted key comes after a comment and another key, and $HOME has to be expanded.
    dirs("# a comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    EXPECT_EQ(desktopPicturesFolder(), home + "/Bilder");
    // An absolute path is taken as it stands, apart from the trailing slash.
    dirs("XDG_PICTURES_DIR=\"" + home + "/elsewhere/\"\n");
    EXPECT_EQ(desktopPicturesFolder(), home + "/elsewhere");
    dirs("XDG_PICTURES_DIR=\"$HOME/Gone\"\n");
    EXPECT_EQ(desktopPicturesFolder(), home) << "a folder that is not there";
    // A relative value counts as naming no folder, so the environment variable set next decides.
    dirs("XDG_PICTURES_DIR=relative\n");
    setenv("XDG_PICTURES_DIR", (home + "/Bilder").c_str(), 1);
    EXPECT_EQ(desktopPicturesFolder(), home + "/Bilder") << "the environment when the file names none";
    unsetenv("HOME");
    unsetenv("XDG_PICTURES_DIR");
    std::filesystem::remove(home + "/.config/user-dirs.dirs");
    EXPECT_EQ(desktopPicturesFolder(), "") << "no home";
    for (size_t i = 0; i < std::size(names); ++i)
        if (kept[i].second) setenv(names[i], kept[i].first.c_str(), 1);
        else unsetenv(names[i]);
    // Uses the copied path, as HOME may be back to its former value by now.
    std::filesystem::remove_all(home);
}
