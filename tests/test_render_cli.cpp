// sigbar-render as a user runs it: exit codes, messages and the files it writes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "banner/pictures.h"
#include "banner/settings.h"
#include "image_fixtures.h"
#include "imagefiles/image_files.h"

using namespace sigbar;

// POSIX leaves this declaration to the program. runRender hands it to the child, which thus gets
// the test's own environment.
extern char** environ;

namespace {
// The exit code stays -1 when the program could not be started, a value no finished run gives, so
// a check for 0, 1 or 2 fails.
struct RunResult {
    int exitCode = -1;
    std::string out, err;
};

// Reads until the end of the file or an error. Appending by length keeps zero bytes, which matters
// when a picture was written to standard output.
std::string readFd(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, size_t(got));
    return text;
}

// Where the program's standard input comes from and its standard output goes, besides the defaults
// (the parent's input, a file read back into out).
struct Streams {
    std::string input;       // a file to read standard input from
    std::string outputPath;  // a device or file to write standard output to instead
};

// Runs the binary in dir with the given arguments; stdout and stderr go to files to avoid pipe stalls.
RunResult runRender(const std::vector<std::string>& args, const std::string& dir, const Streams& streams = {}) {
    // argv points into these strings, so the vector must not change once the pointers are taken
    // and must live until the spawn is done.
    std::vector<std::string> all = {SIGBAR_RENDER_PATH};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Both captures lie in dir under hidden names and are removed before returning, so they do not
    // mix with the files a test looks for.
    std::string outPath = dir + "/.stdout", errPath = dir + "/.stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Without an input file the child keeps the parent's standard input.
    if (!streams.input.empty()) posix_spawn_file_actions_addopen(&actions, 0, streams.input.c_str(), O_RDONLY, 0);
    // A given output path has to exist already, as it is opened without O_CREAT. O_NOCTTY keeps a
    // terminal opened this way from becoming the child's controlling terminal.
    if (!streams.outputPath.empty())
        posix_spawn_file_actions_addopen(&actions, 1, streams.outputPath.c_str(), O_WRONLY | O_NOCTTY, 0);
    else posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string cwd = std::filesystem::current_path().string();
    // The child inherits the working directory, so the parent steps into dir for the spawn and
    // back right after it. Relative names in args therefore mean files in dir. The directory
    // belongs to the whole process, so runs must not overlap in threads.
    EXPECT_EQ(chdir(dir.c_str()), 0);
    pid_t pid;
    RunResult result;
    // posix_spawn returns an error number, and pid is set only when that is 0. That is why the
    // result is tested before waitpid.
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    EXPECT_EQ(chdir(cwd.c_str()), 0);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return result;
    int status = 0;
    waitpid(pid, &status, 0);
    // A run ended by a signal is reported the way shells do it, as 128 plus the signal: signal 11
    // gives 139, which no test takes for an ordinary failure.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // When the output went elsewhere this file was never made, the open fails and out stays empty.
    int fd = open(outPath.c_str(), O_RDONLY);
    if (fd >= 0) result.out = readFd(fd);
    if (fd >= 0) close(fd);
    fd = open(errPath.c_str(), O_RDONLY);
    result.err = readFd(fd);
    close(fd);
    unlink(outPath.c_str());
    unlink(errPath.c_str());
    return result;
}

// A file that cannot be opened gives an empty string and no error, so equal results alone do not
// show that two files exist.
std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets a new folder of its own, which is the program's working directory and is deleted
// with all its contents afterwards.
struct RenderCliTest : testing::Test {
    std::string dir;
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array
        // and not a string literal.
        char pattern[] = "/tmp/sigbar-cli-XXXXXX";
        dir = mkdtemp(pattern);
    }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }
    // Built from the source folder, because the program runs in dir, where a path relative to the
    // tests would not lead to the pictures.
    std::string assets() const { return std::string(SIGBAR_SOURCE_DIR) + "/assets"; }
};
}  // namespace

TEST_F(RenderCliTest, OptionErrorsNameTheProblemAndShowTheUsage) {
    struct Case {
        std::vector<std::string> args;
        std::string problem;
    };
    const Case cases[] = {
        {{"--bogus", "a.bmp"}, "unknown option --bogus"},
        {{"a.bmp", "--size"}, "--size needs a value"},
        {{"--size", "abc", "a.bmp"}, "whole number"},
        {{"--size", "9x", "a.bmp"}, "whole number"},
        {{"--offset-x", "99999999999", "a.bmp"}, "--offset-x must be from -2147483648 to 2147483647, not 99999999999"},
        {{"--offset-x", "-2147483649", "a.bmp"}, "--offset-x must be from -2147483648 to 2147483647, not -2147483649"},
        {{"--offset-y=99999999999999999999999", "a.bmp"}, "--offset-y must be from -2147483648 to 2147483647"},
        {{"--size", "99999999999", "a.bmp"}, "--size must be from 1 to 7500 at 96 dpi, not 99999999999"},
        {{"--url", "ftp://x"}, "--url needs an http:// or https:// address such as https://your.host, not \"ftp://x\""},
        {{"--url", "not-a-url"}, "--url needs an http:// or https:// address"},
        {{"--url=https://"}, "--url needs an http:// or https:// address"},
        {{"--url", "https://host/a b"}, "--url needs an http:// or https:// address"},
        {{"--url", "https://host/?x=1"}, "--url needs an http:// or https:// address"},
        {{"--url"}, "--url needs a value"},
        {{"--position", "9", "a.bmp"}, "--position must be from 10 to 200"},
        {{"--position=201", "a.bmp"}, "--position must be from 10 to 200"},
        {{"--bold", "2", "a.bmp"}, "--bold must be from 0 to 1"},
        {{"--italic", "-1", "a.bmp"}, "--italic must be from 0 to 1"},
        {{"--dpi", "0", "a.bmp"}, "--dpi must be from"},
        {{"--text", "a", "--text-file", "t.txt", "a.bmp"}, "not both"},
        {{}, "no OUTPUT"},
        {{"--text", "x"}, "no OUTPUT"},
        {{"banner.gif"}, "must end in .bmp or .png"},
        {{".bmp"}, "must end in .bmp or .png"},
        {{"a.bmp", "b.png"}, "more than one OUTPUT"},
        {{"--size", "0", "a.bmp"}, "--size must be from 1 to 7500 at 96 dpi"},
        {{"--size", "7501", "a.bmp"}, "--size must be from 1 to 7500 at 96 dpi"},
        {{"--size", "7000", "--dpi", "120", "a.bmp"}, "--size must be from 1 to 6000 at 120 dpi"},
        {{"--colour", "12345", "a.bmp"}, "--colour needs six hex digits"},
        {{"--colour", "#12345", "a.bmp"}, "--colour needs six hex digits"},
        {{"--colour", "##123456", "a.bmp"}, "--colour needs six hex digits"},
        {{"--colour=12345g", "a.bmp"}, "--colour needs six hex digits"},
        {{"--font", "", "a.bmp"}, "--font needs a family name"},
        {{"--format", "jpg", "-"}, "--format must be png or bmp, not \"jpg\""},
        {{"--format", "bmp", "a.png"}, "--format bmp for \"a.png\""},
        {{"--format"}, "--format needs a value"},
    };
    for (const Case& c : cases) {
        RunResult r = runRender(c.args, dir);
        EXPECT_EQ(r.exitCode, 2) << c.problem;
        EXPECT_NE(r.err.find("sigbar-render: "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("usage: sigbar-render"), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_EQ(access((dir + "/a.bmp").c_str(), F_OK), -1);
}

// A link is printed only when sigbar-serve would take it; else the server's own words and 2.
TEST_F(RenderCliTest, UrlRefusesWhatTheServerRefuses) {
    // A family name that deflates poorly: its link is too long a request for the server.
    std::string scattered;
    uint32_t seed = 1;
    for (int i = 0; i < 10000; ++i) {
        seed = seed * 1103515245 + 12345;
        scattered += char('!' + (seed >> 16) % 94);
    }
    struct Case {
        std::vector<std::string> args;
        std::string problem;  // empty: the link is printed
    };
    const Case cases[] = {
        {{"--text", std::string(2000, 'a')}, ""},
        {{"--text", std::string(2001, 'a')}, "no link: text must be at most 2000 characters, not 2001"},
        {{"--text", std::string(2500, 'a')}, "no link: text must be at most 2000 characters, not 2500"},
        {{"--text", "a\xFF"}, "no link: text is not valid UTF-8"},
        {{"--font", scattered}, "no link: the request target is too long"},
        {{"--font", std::string(20000, 'f')}, "no link: the link is damaged"},
        {{"--text", "\xEF\xBF\xBD ok"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--url", "HTTP://banners.example:8080/"});
        RunResult r = runRender(args, dir);
        if (c.problem.empty()) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.out.rfind("HTTP://banners.example:8080/b/", 0), 0u) << r.out;
            continue;
        }
        EXPECT_EQ(r.exitCode, 2) << c.problem;
        EXPECT_EQ(r.err.rfind("sigbar-render: " + c.problem + "\n", 0), 0u) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    // The same text renders into a file all the same: the bound is the link's.
    RunResult file = runRender({"--assets", assets(), "--text", std::string(2500, 'a'), "long.png"}, dir);
    EXPECT_EQ(file.exitCode, 0) << file.err;
}

TEST_F(RenderCliTest, HelpPrintsTheUsage) {
    RunResult r = runRender({"--help"}, dir);
    EXPECT_EQ(r.exitCode, 0);
    // rfind with position 0 matches only at the start. Help that was asked for goes to standard
    // output with exit 0, unlike the usage shown after an error.
    EXPECT_EQ(r.out.rfind("usage: sigbar-render", 0), 0u);
    EXPECT_TRUE(r.err.empty());
}

// A file that cannot be read or written fails with exit 1 and one line that says which and why.
TEST_F(RenderCliTest, UnreadableTextAndUnwritableOutputFailWithOneLineSayingWhy) {
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // program runs. The file later stands in for an assets folder, to get "Not a directory".
    std::ofstream(dir + "/text.txt") << "not a folder";
    std::filesystem::create_directory(dir + "/folder");
    std::ofstream(dir + "/big.txt").close();
    // One byte over 16 MiB, 16,777,217 in all. Resizing an empty file gets there without writing
    // the contents.
    std::filesystem::resize_file(dir + "/big.txt", (16 << 20) + 1);
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    // The message repeats the path as it was given, relative or absolute, followed by the system's
    // reason or, for the large file, the program's own.
    const Case cases[] = {
        {{"--text-file", "missing.txt", "a.bmp"}, "cannot read missing.txt: No such file or directory"},
        {{"--text-file", dir + "/folder", "a.bmp"}, "cannot read " + dir + "/folder: Is a directory"},
        {{"--text-file", "big.txt", "a.bmp"}, "cannot read big.txt: file too large"},
        {{"--assets", assets(), "no-such-dir/a.bmp"}, "cannot write no-such-dir/a.bmp: No such file or directory"},
        {{"--assets", assets(), "no-such-dir/a.png"}, "cannot write no-such-dir/a.png: No such file or directory"},
        {{"--assets", "no-such-dir", "a.png"}, "cannot read no-such-dir: No such file or directory"},
        {{"--assets", "text.txt", "a.png"}, "cannot read text.txt: Not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RunResult r = runRender(c.args, dir);
        EXPECT_EQ(r.exitCode, 1);
        // Only the start of the message is fixed here, so more may follow on the line; the count
        // of newlines then holds it to a single line.
        EXPECT_EQ(r.err.rfind("sigbar-render: " + c.line, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(r.err.find("usage"), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/a.bmp"));
}

// - as OUTPUT writes the file's bytes to standard output, as PNG unless --format says bmp;
// --text-file - reads the text from standard input.
TEST_F(RenderCliTest, DashIsStandardOutputAndInput) {
    // These two files are the reference for the runs below, so the test stops at once if either
    // cannot be made.
    ASSERT_EQ(runRender({"--assets", assets(), "file.png"}, dir).exitCode, 0);
    ASSERT_EQ(runRender({"--assets", assets(), "file.bmp"}, dir).exitCode, 0);
    struct Case {
        std::vector<std::string> args;
        std::string sameAs;
    };
    // The last case also shows that the format name may be in capitals and that a dash after -- is
    // still taken as standard output.
    const Case cases[] = {
        {{"-"}, "file.png"},
        {{"--format", "png", "-"}, "file.png"},
        {{"--format=BMP", "--", "-"}, "file.bmp"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"--assets", assets()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        RunResult r = runRender(args, dir);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        EXPECT_EQ(r.out, fileBytes(dir + "/" + c.sameAs)) << c.sameAs;
    }
    // The dash must not be taken for a file name as well.
    EXPECT_FALSE(std::filesystem::exists(dir + "/-"));

    // The file ends in a newline and the --text argument does not, so equal pictures show that the
    // last newline is dropped from standard input too.
    std::ofstream(dir + "/line.txt") << "Grüße <tux> ☃\n";
    ASSERT_EQ(runRender({"--assets", assets(), "--text", "Grüße <tux> ☃", "from-arg.png"}, dir).exitCode, 0);
    // The second member of Streams stays empty, so standard output is captured as usual while the
    // text comes from the file.
    RunResult r = runRender({"--assets", assets(), "--text-file", "-", "-"}, dir, {dir + "/line.txt", ""});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, fileBytes(dir + "/from-arg.png"));
    r = runRender({"--assets", assets(), "--text-file", "-", "from-input.png"}, dir, {dir + "/line.txt", ""});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(fileBytes(dir + "/from-input.png"), fileBytes(dir + "/from-arg.png"));
}

// A picture is never written to a terminal.
TEST_F(RenderCliTest, DashRefusesATerminal) {
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    // The terminal's other side can be opened only after grantpt and unlockpt. Where the system
    // offers no pseudo-terminal the test is skipped, closing the descriptor only if it was opened.
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
        if (terminal >= 0) close(terminal);
        GTEST_SKIP() << "no pseudo-terminal here";
    }
    // ptsname gives the path of the side a program would see as its terminal. The descriptor stays
    // open until the run is over, since closing it would hang up that side.
    RunResult r = runRender({"--assets", assets(), "-"}, dir, {"", ptsname(terminal)});
    close(terminal);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "sigbar-render: cannot write a picture to a terminal: redirect standard output or name an "
                     "OUTPUT file\n");
}

TEST_F(RenderCliTest, WritesTheDefaultBannerQuietly) {
    RunResult r = runRender({"--assets", assets(), "banner.bmp"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.out.empty());
    EXPECT_TRUE(r.err.empty());
    // The size is exact, and HostilePicturesAreLeftOutAndTheBannerStillWritten expects the same
    // 21654 for a default banner made with damaged pictures.
    EXPECT_EQ(fileBytes(dir + "/banner.bmp").size(), 21654u);

    // Missing pictures are no errors: a black bar, and a word for each picture left out.
    std::filesystem::create_directory(dir + "/empty");
    // The folder exists but is empty, which counts as success; a folder that does not exist ends
    // with exit 1 in an earlier test.
    r = runRender({"--assets", dir + "/empty", "--position", "10", "plain.bmp"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(fileBytes(dir + "/plain.bmp").size(), 1422u);
    // One line for each picture left out, eight in all.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 8) << r.err;
    EXPECT_NE(r.err.find("sigbar-render: no mid.png in " + dir + "/empty\n"), std::string::npos) << r.err;
}

// The colour changes the text and nothing else; a family that is not there is named on stderr.
TEST_F(RenderCliTest, FontAndColourOfYourOwn) {
    const std::vector<std::string> crisp = {"--assets", assets(), "--quality", "0"};
    std::vector<std::string> plainArgs = crisp, colouredArgs = crisp;
    plainArgs.push_back("plain.bmp");
    colouredArgs.insert(colouredArgs.end(), {"--colour", "FF8000", "coloured.bmp"});
    ASSERT_EQ(runRender(plainArgs, dir).exitCode, 0);
    RunResult r = runRender(colouredArgs, dir);
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.err.empty()) << r.err;
    const PictureLoad plain = loadImageFile(dir + "/plain.bmp", BannerPictureLimits);
    const PictureLoad coloured = loadImageFile(dir + "/coloured.bmp", BannerPictureLimits);
    ASSERT_EQ(plain.fault, PictureFault::None);
    ASSERT_EQ(coloured.fault, PictureFault::None);
    ASSERT_EQ(plain.image.width, coloured.image.width);
    ASSERT_EQ(plain.image.height, coloured.image.height);
    const uint32_t orange = makeColour(0xFF, 0x80, 0x00);
    int changed = 0;
    for (int y = 0; y < plain.image.height; ++y)
        for (int x = 0; x < plain.image.width; ++x) {
            const uint32_t before = readPixelColour(plain.image, x, y), after = readPixelColour(coloured.image, x, y);
            if (before == after) continue;
            ++changed;
            ASSERT_EQ(before, BannerTextColour) << x << "," << y;
            ASSERT_EQ(after, orange) << x << "," << y;
        }
    EXPECT_GT(changed, 100);

    r = runRender({"--assets", assets(), "--font", "No Such Family", "x.png"}, dir);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err.rfind("sigbar-render: no font No Such Family here: ", 0), 0u) << r.err;
    r = runRender({"--assets", assets(), "--font", "DejaVu Serif", "y.png"}, dir);
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_NE(fileBytes(dir + "/x.png"), fileBytes(dir + "/y.png"));
}

// An icon over a letter is told on stderr, as a picture left out is, and the banner still written;
// spaces enough after it, or room for icons, are quiet.
TEST_F(RenderCliTest, NamesTheIconsThatCoverALetter) {
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--text", "a<win>b"}, "sigbar-render: the <win> icon covers a letter: leave spaces after it, or "
                                "--icon-room gives icons their room\n"},
        {{"--text", "<win>b <tux>c"}, "sigbar-render: the <win> and <tux> icons cover a letter: leave spaces after "
                                      "them, or --icon-room gives icons their room\n"},
        {{"--text", "a<win>     b"}, ""},
        {{"--text", "a<win>b", "--icon-room", "1"}, ""},
    };
    for (const auto& test : cases) {
        std::vector<std::string> args = {"--assets", assets()};
        args.insert(args.end(), test.args.begin(), test.args.end());
        args.push_back("covered.png");
        const RunResult r = runRender(args, dir);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, test.err) << test.args[1];
        EXPECT_TRUE(std::filesystem::exists(dir + "/covered.png"));
        std::filesystem::remove(dir + "/covered.png");
    }
}

// One set a line, the colour it names after a tab: the completion takes the names before it.
TEST_F(RenderCliTest, ListsTheSetsWithTheColourEachNames) {
    const RunResult r = runRender({"--assets", assets(), "--list-sets"}, dir);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "classic\ndark\tE8EEF4\nglossy\tFFFFFF\nlight\t2E2A24\nstriped\t166E99\n");
    EXPECT_TRUE(r.err.empty()) << r.err;
}

TEST_F(RenderCliTest, TextFileDropsOneTrailingNewline) {
    std::ofstream(dir + "/text.txt") << "Grüße <tux> ☃\n";
    ASSERT_EQ(runRender({"--assets", assets(), "--text-file", "text.txt", "from-file.bmp"}, dir).exitCode, 0);
    ASSERT_EQ(runRender({"--assets", assets(), "--text", "Grüße <tux> ☃", "from-arg.bmp"}, dir).exitCode, 0);
    // Only --text-file drops the newline; in --text it is part of the text, which the comparison
    // with a trailing space relies on.
    ASSERT_EQ(runRender({"--assets", assets(), "--text", "Grüße <tux> ☃\n", "with-newline.bmp"}, dir).exitCode, 0);
    ASSERT_EQ(runRender({"--assets", assets(), "--text", "Grüße <tux> ☃ ", "with-space.bmp"}, dir).exitCode, 0);
    EXPECT_EQ(fileBytes(dir + "/from-file.bmp"), fileBytes(dir + "/from-arg.bmp"));
    // A newline that is kept draws as a space.
    EXPECT_EQ(fileBytes(dir + "/with-newline.bmp"), fileBytes(dir + "/with-space.bmp"));
}

TEST_F(RenderCliTest, PngHoldsTheSamePixelsAsBmp) {
    const std::vector<std::string> state = {"--assets", assets(), "--position", "123", "--size", "10",
                                            "--italic", "1", "--offset-x", "-3", "--offset-y", "2"};
    std::vector<std::string> bmpArgs = state, pngArgs = state;
    bmpArgs.push_back("b.bmp");
    pngArgs.push_back("b.png");
    ASSERT_EQ(runRender(bmpArgs, dir).exitCode, 0);
    ASSERT_EQ(runRender(pngArgs, dir).exitCode, 0);
    const PictureLoad bmp = loadImageFile(dir + "/b.bmp", BannerPictureLimits);
    const PictureLoad png = loadImageFile(dir + "/b.png", BannerPictureLimits);
    ASSERT_EQ(bmp.fault, PictureFault::None);
    ASSERT_EQ(png.fault, PictureFault::None);
    ASSERT_EQ(png.image.width, 308);
    ASSERT_EQ(bmp.image.width, png.image.width);
    ASSERT_EQ(bmp.image.height, png.image.height);
    for (int y = 0; y < bmp.image.height; ++y)
        for (int x = 0; x < bmp.image.width; ++x)
            ASSERT_EQ(readPixelColour(bmp.image, x, y), readPixelColour(png.image, x, y)) << x << "," << y;
}

// Another spelling of the same request gives the same file: #RRGGBB for RRGGBB, --smooth for its
// older name --quality, an extension in capitals.
TEST_F(RenderCliTest, SpellingsOfOneRequestGiveOneFile) {
    // Two argument lists and the file each one writes. The names differ so that the second run
    // does not overwrite the first before they are compared.
    struct Case {
        std::vector<std::string> one, other;
        std::string oneFile, otherFile;
    };
    // Cases without options differ only in the capitals of the extension. The first two share
    // plain.bmp, which the second run writes again from the same request.
    const Case cases[] = {
        {{"--colour", "#FF0000"}, {"--colour", "FF0000"}, "hash.bmp", "plain.bmp"},
        {{"--colour=#ff0000"}, {"--colour", "FF0000"}, "lower.bmp", "plain.bmp"},
        {{"--smooth", "0"}, {"--quality", "0"}, "smooth.bmp", "quality.bmp"},
        {{}, {}, "OUT.PNG", "out.png"},
        {{}, {}, "Out.Bmp", "out.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.oneFile + " and " + c.otherFile);
        // other is copied from one while that holds just the assets option, so both commands start
        // the same.
        std::vector<std::string> one = {"--assets", assets()}, other = one;
        one.insert(one.end(), c.one.begin(), c.one.end());
        other.insert(other.end(), c.other.begin(), c.other.end());
        one.push_back(c.oneFile);
        other.push_back(c.otherFile);
        RunResult r = runRender(one, dir);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(r.err.empty()) << r.err;
        ASSERT_EQ(runRender(other, dir).exitCode, 0);
        const std::string written = fileBytes(dir + "/" + c.oneFile);
        // A file that cannot be read also comes back empty, so this keeps two missing files from
        // counting as equal.
        EXPECT_FALSE(written.empty());
        EXPECT_EQ(written, fileBytes(dir + "/" + c.otherFile));
    }
    // Each pair made what it asked for: red text, crisp text, a PNG and a BMP.
    ASSERT_EQ(runRender({"--assets", assets(), "default.bmp"}, dir).exitCode, 0);
    // Equal pairs could also mean that an option was ignored both times; differing from the
    // default banner rules that out.
    EXPECT_NE(fileBytes(dir + "/plain.bmp"), fileBytes(dir + "/default.bmp"));
    EXPECT_NE(fileBytes(dir + "/smooth.bmp"), fileBytes(dir + "/default.bmp"));
    // The eight bytes of the PNG signature. A wrong format behind a capital extension would show
    // here, even if both spellings made the same mistake.
    EXPECT_EQ(fileBytes(dir + "/OUT.PNG").substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(fileBytes(dir + "/Out.Bmp").substr(0, 2), "BM");
}

// A write that fails says which file and why, in one line, and leaves nothing behind.
TEST_F(RenderCliTest, AFailedWriteNamesTheReason) {
    // A folder under the output's own name makes the write fail although its parent folder is
    // there and writable.
    std::filesystem::create_directory(dir + "/taken.png");
    struct Case {
        std::string output, line;
    };
    const Case cases[] = {
        {"no-such-dir/a.bmp", "sigbar-render: cannot write no-such-dir/a.bmp: No such file or directory\n"},
        {"no-such-dir/a.png", "sigbar-render: cannot write no-such-dir/a.png: No such file or directory\n"},
        {"taken.png", "sigbar-render: cannot write taken.png: Is a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        RunResult r = runRender({"--assets", assets(), c.output}, dir);
        EXPECT_EQ(r.exitCode, 1);
        // The whole of standard error is compared, so an extra line or a picture note would fail
        // the test.
        EXPECT_EQ(r.err, c.line);
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_FALSE(std::filesystem::exists(dir + "/no-such-dir"));
    // Nothing may be left inside the folder that stood in the way, nor may the missing folder have
    // been created.
    EXPECT_TRUE(std::filesystem::is_empty(dir + "/taken.png"));
}

// Pictures that declare far more than they hold, in place of the shipped ones: each is left out (or,
// within the limits, loaded until the budget is spent) and the banner is still written.
TEST_F(RenderCliTest, HostilePicturesAreLeftOutAndTheBannerStillWritten) {
    using fixtures::Bytes;
    std::vector<std::string> pictures;
    // The names come from the program's own table, so a picture added there is covered here too.
    for (const PictureFile& picture : pictureFiles) pictures.push_back(picture.fileName);
    // At 8192 by 8192 one picture declares 67,108,864 pixels, 256 MiB at four bytes each, and the
    // same bytes are used for each file name.
    const Bytes rle = fixtures::rleBmp(8192, 8192, 1024);
    const Bytes zero = fixtures::headerOnly(8192, 8192, 8, 6);
    const Bytes largest = fixtures::rleBmp(4000, 4000, 1024);
    struct Folder {
        const char* name;
        std::vector<std::pair<std::string, Bytes>> replaced;
    };
    // The last three entries start empty and are filled below by index, so their order must match
    // folders[2] to folders[4].
    std::vector<Folder> folders = {
        {"icon-directory", {{"win.bmp", fixtures::iconFileOfOnePng(fixtures::headerOnly(9000, 9000, 8, 2), 65535)}}},
        {"wide-mid", {{"mid.png", fixtures::headerOnly(1000000, 80, 8, 2)}}},
        {"rle-bmp", {}},
        {"zero-png", {}},
        {"largest", {}},
    };
    for (const std::string& picture : pictures) {
        folders[2].replaced.push_back({picture, rle});
        folders[3].replaced.push_back({picture, zero});
        folders[4].replaced.push_back({picture, largest});
    }
    for (const Folder& folder : folders) {
        SCOPED_TRACE(folder.name);
        const std::string path = dir + "/" + folder.name;
        // The shipped pictures are copied first and then overwritten, so a folder that replaces
        // only one file keeps good copies of the others.
        std::filesystem::create_directory(path);
        for (const std::string& picture : pictures)
            std::filesystem::copy_file(assets() + "/" + picture, path + "/" + picture);
        for (const auto& [picture, bytes] : folder.replaced) fixtures::writeFile(path + "/" + picture, bytes);
        RunResult r = runRender({"--assets", path, "banner.bmp"}, dir);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // The size matches the default banner's, so damaged pictures do not change the banner's
        // dimensions.
        EXPECT_EQ(fileBytes(dir + "/banner.bmp").size(), 21654u);
    }
}
