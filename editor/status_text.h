// The words of the status line: what happened, in a few words.
#pragma once
#include <string>
#include <vector>

#include "banner/pictures.h"
#include "files/file_replace.h"

// "21 654": groups of three digits, as the status line shows sizes.
std::string groupedDigits(uint64_t number);
// "saved tolva______.bmp (21 654 bytes) in /path" or "could not save tolva______.bmp: Permission denied".
std::string saveMessage(const std::string& fileName, const SaveResult& result, const std::string& folder);
// The pictures left out and why, or empty when all of them loaded.
std::string picturesMessage(const std::vector<PictureNote>& notes, const std::string& folder);
// The notes in turn, parted by "; ".
std::string joinedNotes(const std::vector<std::string>& notes);
