// What the editor keeps between runs, its text history and the words of its status line.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "editor/session.h"
#include "editor/status_text.h"
#include "editor/text_history.h"
#include "image_fixtures.h"

namespace {
BannerSettings edited() {
    BannerSettings s;
    s.text = "Grüße <tux> a\\b\nc\rd";
    s.position = 37;
    s.size = 13;
    s.bold = false;
    s.smooth = false;
    s.italic = true;
    s.offsetX = -2147483647 - 1;
    s.offsetY = 44;
    s.font = "DejaVu Serif";
    s.textColour = makeColour(0x12, 0xAB, 0xEF);
    return s;
}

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
    EXPECT_NE(sessionText(stored).find("colour=12ABEF\n"), std::string::npos);
}

// Anything that is not a whole session of ours leaves every setting as it was.
TEST(Session, DamagedOrForeignTextChangesNothing) {
    const std::string good = sessionText(edited());
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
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
        BannerSettings settings;
        EXPECT_FALSE(readSessionText(text, settings)) << text;
        expectSame(settings, BannerSettings{});
    }
}

TEST(Session, FileRoundTripInAPrivateFolderAndDamageIsReported) {
    char pattern[] = "/tmp/sigbar-session-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string path = std::string(pattern) + "/state/sigbar/session";
    BannerSettings read;
    EXPECT_EQ(loadSession(path, read), SessionLoad::None);
    ASSERT_TRUE(storeSession(path, edited()).ok());
    struct stat info;
    ASSERT_EQ(stat((std::string(pattern) + "/state/sigbar").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(loadSession(path, read), SessionLoad::Restored);
    expectSame(read, edited());

    fixtures::writeFile(path, {0xFF, 0xFE, 'x'});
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
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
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
    const std::string keptState = state ? state : "", keptHome = home ? home : "";
    setenv("XDG_STATE_HOME", "/x/state", 1);
    EXPECT_EQ(sessionFilePath(), "/x/state/sigbar/session");
    setenv("XDG_STATE_HOME", "relative", 1);  // not absolute: ignored, as the standard says
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(sessionFilePath(), "/home/u/.local/state/sigbar/session");
    if (state) setenv("XDG_STATE_HOME", keptState.c_str(), 1);
    else unsetenv("XDG_STATE_HOME");
    if (home) setenv("HOME", keptHome.c_str(), 1);
}

TEST(TextHistory, TypedWordsAreOneStepAndEditsEndRedo) {
    TextHistory history;
    resetTextHistory(history, {"ab", 2});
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
    EXPECT_FALSE(undoText(history, shown));
    ASSERT_TRUE(redoText(history, shown));
    EXPECT_EQ(shown.text, "abcde");
    recordText(history, shown);  // showing the redone text is no edit
    recordText(history, {"abcdeZ", 6});
    EXPECT_FALSE(redoText(history, shown));
    ASSERT_TRUE(undoText(history, shown));
    EXPECT_EQ(shown.text, "abcde");
}

TEST(TextHistory, KeepsOnlyTheLatestStates) {
    TextHistory history;
    resetTextHistory(history, {"", 0});
    for (size_t i = 0; i < TextHistoryLimit + 50; ++i) recordText(history, {std::to_string(i) + " ", 0});
    TextState shown;
    size_t undone = 0;
    while (undoText(history, shown)) ++undone;
    EXPECT_EQ(undone, TextHistoryLimit - 1);
    EXPECT_EQ(shown.text, std::to_string(50) + " ");
}

TEST(StatusText, SavesAndPicturesInAFewWords) {
    EXPECT_EQ(groupedDigits(0), "0");
    EXPECT_EQ(groupedDigits(999), "999");
    EXPECT_EQ(groupedDigits(21654), "21 654");
    EXPECT_EQ(groupedDigits(1234567), "1 234 567");
    EXPECT_EQ(saveMessage("tolva______.bmp", SaveResult{0, 21654}, "/tmp/x"),
              "saved tolva______.bmp (21 654 bytes) in /tmp/x");
    EXPECT_EQ(saveMessage("tolva______.bmp", SaveResult{EACCES, 0}, "/tmp/x"),
              "could not save tolva______.bmp: Permission denied");

    const PictureFault fine = PictureFault::None, missing = PictureFault::Missing;
    std::vector<PictureNote> notes = {
        {"left.png", fine, ""}, {"mid.png", missing, ""}, {"win.bmp", PictureFault::NotAPicture, ""}};
    EXPECT_EQ(picturesMessage(notes, "/p"), "no mid.png here; win.bmp: not a picture (in /p)");
    EXPECT_EQ(picturesMessage({{"left.png", fine, ""}}, "/p"), "");
    EXPECT_EQ(picturesMessage({{"left.png", missing, ""}, {"mid.png", missing, ""}}, "/p"),
              "no pictures in /p (it needs left.png, mid.png)");
    EXPECT_EQ(joinedNotes({"pictures from /p", "the kept session was damaged: started afresh"}),
              "pictures from /p; the kept session was damaged: started afresh");
}
