// Banner pictures found by name, for banner/'s own parts and its tests: an own icon's slot by its
// tag's name (read by the tag layout), a picture set's folder by the set's name (read by
// barFolderOfSet in picture_sources.h, which the front ends ask).
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "pictures.h"

namespace sigbar {

// The slot of the own icon of that name, or NoPictureSlot when the folder has none that loaded.
int ownIconSlot(const BannerPictures& pictures, std::u32string_view name);

// The folder of the named set: the first sets folder that has it; classicFolder for classic.
// Empty when there is no such set.
std::string pictureSetFolder(const std::vector<std::string>& setsFolders, const std::string& classicFolder,
                             const std::string& name);

}  // namespace sigbar
