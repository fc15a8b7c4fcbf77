#include "status_text.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "banner/settings_parser.h"

namespace sigbar {

// Counts the digits still to come and puts a space where that count is a multiple of three:
// "21654" gets one at i = 2, with three digits left. The i > 0 test keeps "654" from starting with
// a space.
std::string groupedDigits(uint64_t number) {
    const std::string digits = std::to_string(number);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ' ';
        grouped += digits[i];
    }
    return grouped;
}

std::string saveMessage(const std::string& fileName, const SaveResult& result, const std::string& folder) {
    if (!result.ok()) return "could not save " + fileName + ": " + std::strerror(result.errorNumber);
    return "saved " + fileName + " (" + groupedDigits(result.bytes) + " bytes) in " + folder;
}

namespace {
std::vector<std::string> pictureProblems(const std::vector<PictureNote>& notes) {
    std::vector<std::string> problems;
    for (const PictureNote& note : notes) {
        std::string problem = describePictureNote(note);
        if (!problem.empty()) problems.push_back(std::move(problem));
    }
    return problems;
}
}  // namespace

std::string picturesMessage(const std::vector<PictureNote>& notes, const std::string& folder) {
    const std::vector<std::string> problems = pictureProblems(notes);
    if (problems.empty()) return std::string();
    const size_t missing = size_t(std::count_if(notes.begin(), notes.end(),
                                                [](const PictureNote& note) { return note.fault == PictureFault::Missing; }));
    if (missing == notes.size()) {
        std::string names;
        for (const PictureNote& note : notes) names += std::string(names.empty() ? "" : ", ") + note.fileName;
        return "no pictures in " + folder + " (it needs " + names + ")";
    }
    return joinedNotes(problems) + " (in " + folder + ")";
}

std::string picturesSummary(const std::vector<PictureNote>& notes) {
    const std::vector<std::string> problems = pictureProblems(notes);
    if (problems.size() < 2) return std::string();
    return std::to_string(problems.size()) + " pictures left out (F1 lists them), the first: " + problems[0];
}

std::string picturesList(const std::vector<PictureNote>& notes, const std::string& folder) {
    const std::vector<std::string> problems = pictureProblems(notes);
    if (problems.empty()) return std::string();
    std::string list = "Left out of " + folder + ":";
    for (const std::string& problem : problems) list += "\n" + problem;
    return list;
}

std::string joinedNotes(const std::vector<std::string>& notes) {
    std::string line;
    for (const std::string& note : notes) line += (line.empty() ? "" : "; ") + note;
    return line;
}

// Matches notes to the table by file name, so a missing file outside the table does not count. The
// sum relies on at most one note for each table file.
bool allPicturesMissing(const std::vector<PictureNote>& notes) {
    size_t missing = 0;
    for (const PictureNote& note : notes)
        for (const PictureFile& picture : pictureFiles)
            missing += note.fileName == picture.fileName && note.fault == PictureFault::Missing;
    return missing == std::size(pictureFiles);
}

std::string noPicturesHereMessage(const std::string& folder) {
    return "no pictures in " + folder + "; sigbar --user-folder uses your own picture folder";
}

namespace {
std::string signedNumber(int number) {
    std::string signed_ = number > 0 ? "+" : "";
    signed_ += std::to_string(number);
    return signed_;
}

// At most this many lines of tags; the rest are counted.
constexpr size_t MostTagLines = 4;
}  // namespace

std::string settingsStateWords(const BannerSettings& settings) {
    std::vector<std::string> words = {std::to_string(settings.size) + " pt", settings.bold ? "bold" : "regular"};
    if (settings.italic) words.push_back("italic");
    words.push_back(settings.smooth ? "smooth" : "crisp");
    if (settings.outline) words.push_back("outline");
    if (settings.shadow) words.push_back("shadow");
    if (settings.iconRoom) words.push_back("room for icons");
    words.push_back("offset " + signedNumber(settings.offsetX));
    // The second offset is a word of its own, so the joining below gives "offset +3, 0".
    words.push_back(signedNumber(settings.offsetY));
    std::string line;
    for (const std::string& word : words) line += (line.empty() ? "" : ", ") + word;
    return line;
}

std::string iconTagsList(const BannerPictures& pictures, bool roomForIcons, size_t width) {
    std::vector<std::string> tags;
    for (size_t i = 0; i < std::size(pictureFiles); ++i) {
        if (!pictureFiles[i].tag || !pictures.images[size_t(slotOfPicture(i))]) continue;
        std::string tag;
        // Narrowing to char keeps a tag intact only while its characters are ASCII.
        for (const char32_t* c = pictureFiles[i].tag; *c; ++c) tag += char(*c);
        tags.push_back(tag);
    }
    for (const OwnIcon& icon : pictures.ownIcons) tags.push_back("<" + icon.name + ">");
    if (tags.empty()) return "Icon tags: none, the picture folder holds no icons";
    std::vector<std::string> lines = {"Icon tags:"};
    size_t shown = 0;
    while (shown < tags.size()) {
        // The last line keeps room to count what it leaves out.
        const bool lastLine = lines.size() == MostTagLines;
        // While more tags follow, the fourth line holds back 13 characters, so the count of the
        // rest still fits behind the last tag placed.
        const size_t room = lastLine && shown + 1 < tags.size() ? std::string(" and 999 more").size() : 0;
        // The 1 stands for the space before the tag. A tag that does not fit is tried again on a
        // new line; on the last line it ends the loop, which also keeps a tag wider than the width
        // from adding lines for ever.
        if (lines.back().size() + 1 + tags[shown].size() + room > width) {
            if (lastLine) break;
            lines.push_back(std::string());
            continue;
        }
        lines.back() += (lines.back().empty() ? "" : " ") + tags[shown++];
    }
    if (shown < tags.size()) lines.back() += " and " + std::to_string(tags.size() - shown) + " more";
    lines.push_back(roomForIcons ? "A tag takes the room of its icon."
                                 : "A tag takes the room of one space: put spaces around it.");
    std::string list;
    for (const std::string& line : lines) list += (list.empty() ? "" : "\n") + line;
    return list;
}

std::string textCutMessage(size_t characters) { return "text cut at " + groupedDigits(characters) + " characters"; }

std::string setColourMessage(uint32_t textColour, const SetColourOffer& offer) {
    char figure[16];
    std::snprintf(figure, sizeof figure, "%.1f", offer.contrast);
    return "the text colour #" + colourHex(textColour) + " has a contrast of " + figure +
           ":1 on this bar: Ctrl+K offers #" + offer.colour + ", which reads well on it";
}

}  // namespace sigbar
