// The words of the status line: what happened, in a few words.
#pragma once
#include <string>
#include <vector>

#include "banner/picture_sets.h"
#include "banner/pictures.h"
#include "banner/settings.h"
#include "files/file_replace.h"

namespace sigbar {

// "21 654": groups of three digits, as the status line shows sizes.
std::string groupedDigits(uint64_t number);
// "saved tolva______.bmp (21 654 bytes) in /path" or "could not save tolva______.bmp: Permission denied".
std::string saveMessage(const std::string& fileName, const SaveResult& result, const std::string& folder);
// The pictures left out and why, or empty when all of them loaded.
std::string picturesMessage(const std::vector<PictureNote>& notes, const std::string& folder);
// For a status line too short for picturesMessage: how many were left out and the first of them,
// "3 pictures left out (F1 lists them), the first: icons/Steam.png: ..."; empty for fewer than two.
std::string picturesSummary(const std::vector<PictureNote>& notes);
// Every picture left out and why, a line each, under a heading that names the folder; empty when
// all of them loaded.
std::string picturesList(const std::vector<PictureNote>& notes, const std::string& folder);
// The notes in turn, parted by "; ".
std::string joinedNotes(const std::vector<std::string>& notes);
// True when none of the table's pictures is there.
bool allPicturesMissing(const std::vector<PictureNote>& notes);
// The working folder of a start from a terminal holds none of the pictures, and how to get them.
std::string noPicturesHereMessage(const std::string& folder);
// The state the settings keys change, in a few words: "8 pt, bold, smooth, offset +3, 0" (the size,
// bold or regular, italic when it is, smooth or crisp, outline, shadow and room for icons when
// they are on, the offsets right and down).
std::string settingsStateWords(const BannerSettings& settings);
// The icon tags the pictures offer ("<win> <mac> ..."), in lines of at most width characters and at
// most a few lines, and how a tag takes its room.
std::string iconTagsList(const BannerPictures& pictures, bool roomForIcons, size_t width);
// "the text colour #996E16 has a contrast of 2.4:1 on this bar: Ctrl+K offers #E8EEF4, which reads well on it"
std::string setColourMessage(uint32_t textColour, const SetColourOffer& offer);
// "text cut at 65 534 characters"
std::string textCutMessage(size_t characters);

}  // namespace sigbar
