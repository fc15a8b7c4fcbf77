#include "session.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "banner/renderer.h"

namespace {
constexpr const char* SessionHeader = "sigbar session 1";
// A session holds one banner text; anything much larger is not ours.
constexpr std::streamsize MaxSessionBytes = std::streamsize(16) << 20;

// The text on one line: backslash, line feed and carriage return escaped.
std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\\') out += "\\\\";
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return out;
}

bool unescaped(const std::string& text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) return false;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        default: return false;
        }
    }
    return true;
}

bool number(const std::string& text, long long minimum, long long maximum, long long& value) {
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && !text.empty() && value >= minimum && value <= maximum;
}

std::string colourHex(uint32_t colour) {
    char hex[7];
    std::snprintf(hex, sizeof hex, "%02X%02X%02X", colourRed(colour), colourGreen(colour), colourBlue(colour));
    return hex;
}

bool makeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string folder = path.substr(0, slash);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}
}  // namespace

std::string userBaseFolder(const char* variable, const char* defaultUnderHome) {
    const char* set = std::getenv(variable);
    if (set && set[0] == '/') return set;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/" + defaultUnderHome;
    return std::string();
}

std::string sessionFilePath() {
    const std::string state = userBaseFolder("XDG_STATE_HOME", ".local/state");
    return state.empty() ? state : state + "/sigbar/session";
}

std::string sessionText(const BannerSettings& settings) {
    std::ostringstream out;
    out << SessionHeader << '\n'
        << "text=" << escaped(settings.defaultText) << '\n'
        << "position=" << settings.startPosition << '\n'
        << "size=" << settings.size << '\n'
        << "bold=" << int(settings.bold) << '\n'
        << "smooth=" << int(settings.quality) << '\n'
        << "italic=" << int(settings.italic) << '\n'
        << "offset-x=" << settings.offsetX << '\n'
        << "offset-y=" << settings.offsetY << '\n'
        << "font=" << escaped(settings.face) << '\n'
        << "colour=" << colourHex(settings.textColour) << '\n';
    return out.str();
}

bool readSessionText(const std::string& text, BannerSettings& settings) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != SessionHeader) return false;
    std::map<std::string, std::string> values;
    while (std::getline(in, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos) return false;
        if (!values.emplace(line.substr(0, equals), line.substr(equals + 1)).second) return false;
    }
    // Every value must be there and make sense, or the whole file is ignored.
    auto value = [&](const char* key) -> const std::string* {
        auto found = values.find(key);
        return found == values.end() ? nullptr : &found->second;
    };
    BannerSettings read = settings;
    long long n = 0;
    auto integer = [&](const char* key, long long minimum, long long maximum, auto& field) {
        const std::string* text = value(key);
        if (!text || !number(*text, minimum, maximum, n)) return false;
        field = static_cast<std::remove_reference_t<decltype(field)>>(n);
        return true;
    };
    const std::string *storedText = value("text"), *font = value("font"), *colour = value("colour");
    if (!storedText || !unescaped(*storedText, read.defaultText) || !font || !unescaped(*font, read.face) ||
        read.face.empty() || !colour || colour->size() != 6)
        return false;
    if (!integer("position", SliderMinimum, SliderMaximum, read.startPosition) ||
        !integer("size", SmallestFontSize, largestFontSize(currentDpiY()), read.size) ||
        !integer("bold", 0, 1, read.bold) || !integer("smooth", 0, 1, read.quality) ||
        !integer("italic", 0, 1, read.italic) || !integer("offset-x", INT_MIN, INT_MAX, read.offsetX) ||
        !integer("offset-y", INT_MIN, INT_MAX, read.offsetY))
        return false;
    uint32_t rgb = 0;
    auto [stop, error] = std::from_chars(colour->data(), colour->data() + 6, rgb, 16);
    if (error != std::errc() || stop != colour->data() + 6) return false;
    read.textColour = makeColour((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    settings = read;
    return true;
}

SessionLoad loadSession(const std::string& path, BannerSettings& settings) {
    if (path.empty()) return SessionLoad::None;
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    if (!file) return SessionLoad::None;
    const std::streamoff size = file.tellg();
    if (size < 0 || size > MaxSessionBytes) return SessionLoad::Damaged;
    std::string text(size_t(size), '\0');
    file.seekg(0);
    if (!file.read(text.data(), size)) return SessionLoad::Damaged;
    return readSessionText(text, settings) ? SessionLoad::Restored : SessionLoad::Damaged;
}

SaveResult storeSession(const std::string& path, const BannerSettings& settings) {
    if (path.empty()) return SaveResult{ENOENT, 0};
    if (!makeFolders(path)) return SaveResult{errno, 0};
    return replaceFileContents(path, sessionText(settings));
}
