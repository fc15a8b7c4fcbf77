#include "contrast.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace sigbar {

namespace {
double linearChannel(uint32_t value) {
    const double c = double(value) / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
}  // namespace

double relativeLuminance(uint32_t colour) {
    return 0.2126 * linearChannel(colourRed(colour)) + 0.7152 * linearChannel(colourGreen(colour)) +
           0.0722 * linearChannel(colourBlue(colour));
}

double colourContrast(uint32_t first, uint32_t second) {
    const double a = relativeLuminance(first), b = relativeLuminance(second);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

bool meanColour(const RasterImage& image, int left, int right, uint32_t& colour) {
    int first = 0, end = 0;
    if (image.height <= 0 || image.pixels.empty() || !clipSpan(left, int64_t(right) - left, image.width, first, end))
        return false;
    std::vector<uint32_t> row(size_t(end - first));
    uint64_t red = 0, green = 0, blue = 0;
    for (int y = 0; y < image.height; ++y) {
        readRowColours(image, first, y, end - first, row.data());
        for (const uint32_t pixel : row) {
            red += colourRed(pixel);
            green += colourGreen(pixel);
            blue += colourBlue(pixel);
        }
    }
    const uint64_t count = uint64_t(end - first) * uint64_t(image.height);
    const auto mean = [count](uint64_t sum) { return uint32_t((sum + count / 2) / count); };
    colour = makeColour(mean(red), mean(green), mean(blue));
    return true;
}

}  // namespace sigbar
