// Picture sets: folders of the three bar pieces (and, optionally, own icons) chosen by name.
// A sets folder holds one subfolder per set, named as a tag is (1 to 24 of a-z, 0-9, - and _).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine.h"
#include "pictures.h"

namespace sigbar {

// The set of the shipped pictures themselves: the folder's own bar when no set is chosen.
constexpr const char* ClassicSetName = "classic";
// The subfolder of a picture folder that holds its sets.
constexpr const char* SetsSubfolder = "sets";

// The names of the sets in the sets folders, classic first, then in order, each once.
std::vector<std::string> pictureSetNames(const std::vector<std::string>& setsFolders);
// The file in a set's folder naming the text colour that reads well on its bar: RRGGBB and a
// newline, as the settings write a colour.
constexpr const char* SetTextColourFile = "text-colour";
// That colour, in capitals; empty when the folder has no such file or it holds something else, and
// for no folder.
std::string readSetTextColour(const std::string& setFolder);
// The colour a set's folder names, offered when the text colour reads badly on the middle piece of
// the pictures (its contrast below LeastReadableContrast) and the named colour is another.
struct SetColourOffer {
    std::string colour;   // RRGGBB; empty: nothing to offer
    double contrast = 0;  // the text colour's on the middle piece
};
SetColourOffer setColourOffer(const std::string& setFolder, BannerEngine& engine, const BannerPictures& pictures,
                              uint32_t textColour);
// "no set NAME here; the sets are classic, dark, ..."
std::string unknownSetMessage(const std::string& name, const std::vector<std::string>& setsFolders);

}  // namespace sigbar
