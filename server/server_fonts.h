// The fonts sigbar-serve draws with: only the font files it names, found by path at start-up (those
// of the font packages it depends on, and the files in the operator's --fonts folders), read whole
// into memory, so that what is drawn is what the digest says, and the same files give the same
// banners on every host whatever else is installed there.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "text/font_catalogue.h"

namespace sigbar {

// What --fonts says: folders of font files to draw with (besides the packages'), and the families
// to offer (all the text families when none are named).
struct FontsOption {
    std::vector<std::string> folders;
    std::vector<std::string> families;
};

// A value naming a folder (an existing one, or any with a '/') adds that folder; any other is a
// list of families parted by commas.
void readFontsOption(const std::string& value, FontsOption& option);

// A family offered and the one it is drawn in: the same unless it is a stand-in.
struct OfferedFamily {
    std::string name, drawnAs;
    std::vector<std::string> scripts;
};

struct ServerFonts {
    FontCatalogue catalogue;
    std::vector<OfferedFamily> offered;  // the default family first
    uint64_t digest = 0;                 // of the faces' bytes, families and stand-ins, not their paths
};

// Reads the packages' font files that are installed and every font file of the folders. The
// default family is offered always: drawn as itself when a folder holds it, else as its stand-in.
// False with one line in problem when a folder cannot be read or a family named is not there.
bool loadServerFonts(const FontsOption& option, const std::string& defaultFamily, ServerFonts& fonts,
                     std::string& problem);
// "Verdana — drawn here as DejaVu Sans", or the family alone.
std::string offeredFamilyLabel(const OfferedFamily& family);

}  // namespace sigbar
