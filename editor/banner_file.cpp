#include "banner_file.h"

#include "imagefiles/image_files.h"

namespace sigbar {

SaveResult saveBanner(const RasterImage& banner, const std::string& folder) {
    return saveImageFile(banner, joinedPath(folder, BannerFileName), bmpFormat());
}

}  // namespace sigbar
