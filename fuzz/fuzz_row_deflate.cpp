// Feeds arbitrary rows through the fast PNG's deflate and zlib's inflate: any stream zlib refuses,
// or any byte that does not come back, is a fault. The first byte picks RGB or palette rows and,
// with the second, the width; the rest are the rows, filter-type bytes included.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "imagefiles/row_deflate.h"

// The entry libFuzzer calls with each input; it declares it nowhere a target can include.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t pixelBytes = (data[0] & 1) ? 3 : 1;
    const size_t width = 1 + ((size_t(data[0] >> 1) << 8 | data[1]) % 4096);
    const size_t lineBytes = width * pixelBytes + 1;
    const size_t rowBytes = (size - 2) / lineBytes * lineBytes;
    std::vector<uint8_t> rows(rowBytes + sigbar::RowDeflateSlack, 0);
    if (rowBytes > 0) std::memcpy(rows.data(), data + 2, rowBytes);
    std::string stream;
    sigbar::deflateRows(rows.data(), rowBytes, lineBytes, pixelBytes, stream);
    std::vector<uint8_t> back(rowBytes + 1);
    uLongf backSize = uLongf(back.size());
    if (uncompress(back.data(), &backSize, reinterpret_cast<const Bytef*>(stream.data()), uLong(stream.size())) != Z_OK ||
        backSize != rowBytes || (rowBytes > 0 && std::memcmp(back.data(), rows.data(), rowBytes) != 0))
        __builtin_trap();
    return 0;
}
