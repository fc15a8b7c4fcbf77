#include <utility>

#include "files/file_replace.h"
#include "pictures.h"

BannerPictures loadBannerPictures(const std::string& folder) {
    BannerPictures pictures;
    uint64_t budgetLeft = PictureBudgetBytes;
    for (size_t i = 0; i < std::size(pictureFiles); ++i) {
        const PictureFile& picture = pictureFiles[i];
        PictureLoad load = loadImageFile(joinedPath(folder, picture.fileName), budgetLeft);
        budgetLeft -= load.budgetUsed;
        if (!load.image.pixels.empty())
            pictures.images[size_t(slotOfPicture(i))] = std::make_shared<const RasterImage>(std::move(load.image));
        pictures.notes.push_back({picture.fileName, load.fault, std::move(load.detail)});
    }
    return pictures;
}

std::string describePictureNote(const PictureNote& note) {
    return describePictureFault(note.fileName, note.fault, note.detail);
}
