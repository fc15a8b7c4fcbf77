#include "banner_token.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

namespace sigbar {

// A token is the letters of these bytes: one byte for the form (the pairs as they are, or raw
// deflate of them when that is shorter), then for each pair its key's place in settingKeys(), the
// value's length (7 bits a byte, low first) and the value.
namespace {
constexpr char Letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr uint8_t PlainForm = 0;
constexpr uint8_t DeflatedForm = 1;

int letterValue(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '-') return 62;
    if (c == '_') return 63;
    return -1;
}

std::string toLetters(const std::string& bytes) {
    std::string text;
    // The exact unpadded length: 1 byte takes 2 letters, 2 take 3 and 3 take 4.
    text.reserve((bytes.size() * 4 + 2) / 3);
    uint32_t bits = 0;
    int held = 0;
    for (unsigned char byte : bytes) {
        // Bits already written are never cleared: they drift up and out of the 32 bits, and just
        // the low held bits, at most 13 here, still matter.
        bits = (bits << 8) | byte;
        held += 8;
        while (held >= 6) {
            held -= 6;
            text += Letters[(bits >> held) & 63];
        }
    }
    // The 2 or 4 bits left over become the high bits of a last letter, with zeros below. The byte
    // 0xFF gives 63 and then 48, so "_w".
    if (held > 0) text += Letters[(bits << (6 - held)) & 63];
    return text;
}

// Only what toLetters makes: no length that leaves a lone letter, no bits set past the last byte.
bool fromLetters(std::string_view text, std::string& bytes) {
    if (text.size() % 4 == 1) return false;
    bytes.clear();
    uint32_t bits = 0;
    int held = 0;
    for (char c : text) {
        const int value = letterValue(c);
        if (value < 0) return false;
        bits = (bits << 6) | uint32_t(value);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes += char((bits >> held) & 0xFF);
        }
    }
    // 0, 2 or 4 bits remain and must be zero, as toLetters leaves them. "_w" reads as 0xFF, but
    // "_x" is refused, or two texts would stand for the same bytes.
    return (bits & ((1u << held) - 1)) == 0;
}

void putLength(std::string& out, size_t length) {
    // The high bit says that another byte follows. 300 is written as 0xAC (44 with the high bit)
    // and then 0x02, as 2 x 128 + 44.
    while (length >= 0x80) {
        out += char(0x80 | (length & 0x7F));
        length >>= 7;
    }
    out += char(length);
}

bool takeLength(std::string_view& in, size_t& length) {
    length = 0;
    // Three bytes reach 2097151, well past MaxBannerTokenPayload; a third byte that still
    // announces another fails.
    for (int shift = 0; shift < 21; shift += 7) {
        if (in.empty()) return false;
        const auto byte = static_cast<unsigned char>(in.front());
        in.remove_prefix(1);
        if (shift > 0 && byte == 0) return false;  // a longer spelling of a shorter length
        length |= size_t(byte & 0x7F) << shift;
        if (!(byte & 0x80)) return true;
    }
    return false;
}

// A 1 KiB window and a small hash: a token's text is short, and setting up zlib's full-size state
// would cost more than composing the banner does.
bool deflateRaw(const std::string& in, std::string& out) {
    z_stream stream{};
    // Negative window bits mean raw deflate, with no zlib header or checksum. Since inflateRaw
    // reads with the largest window, other numbers here would leave old tokens readable, but could
    // give the same settings a different token.
    if (deflateInit2(&stream, 9, Z_DEFLATED, -10, 2, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    // With room for deflateBound bytes, one call with Z_FINISH can write the whole stream, so
    // there is no loop.
    out.resize(deflateBound(&stream, uLong(in.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream.avail_in = uInt(in.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const bool done = deflate(&stream, Z_FINISH) == Z_STREAM_END;
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return done;
}

// False past the limit, or for anything but one whole deflate stream.
bool inflateRaw(std::string_view in, std::string& out, size_t limit) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) return false;
    // The extra byte tells a full result from one that is too long: at a limit of 16384, a stream
    // of 16385 bytes ends but fails the total_out test, and a longer one runs out of room before
    // its end. Memory stays fixed however much the input would expand to.
    out.resize(limit + 1);
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    stream.avail_in = uInt(in.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    const int result = inflate(&stream, Z_FINISH);
    const bool whole = result == Z_STREAM_END && stream.avail_in == 0 && stream.total_out <= limit;
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return whole;
}

bool unpackPairs(std::string_view packed, SettingPairs& pairs, std::string& problem) {
    const std::vector<std::string>& keys = settingKeys();
    pairs.clear();
    size_t lastKey = 0;
    while (!packed.empty()) {
        const size_t key = static_cast<unsigned char>(packed.front());
        packed.remove_prefix(1);
        if (key >= keys.size() || (!pairs.empty() && key <= lastKey)) {
            problem = "the link's settings are out of order";
            return false;
        }
        size_t length = 0;
        if (!takeLength(packed, length) || length > packed.size()) {
            problem = "the link is cut short";
            return false;
        }
        pairs.emplace_back(keys[key], std::string(packed.substr(0, length)));
        packed.remove_prefix(length);
        lastKey = key;
    }
    return true;
}

bool readToken(std::string_view token, SettingPairs& pairs, std::string& problem) {
    std::string bytes;
    if (token.empty() || token.size() > MaxBannerTokenLength || !fromLetters(token, bytes) || bytes.empty()) {
        problem = "the link is not one this server makes";
        return false;
    }
    const std::string_view body = std::string_view(bytes).substr(1);
    if (bytes[0] == char(PlainForm)) {
        if (body.size() > MaxBannerTokenPayload) {
            problem = "the link is too long";
            return false;
        }
        return unpackPairs(body, pairs, problem);
    }
    if (bytes[0] == char(DeflatedForm)) {
        std::string packed;
        if (!inflateRaw(body, packed, MaxBannerTokenPayload)) {
            problem = "the link is damaged";
            return false;
        }
        return unpackPairs(packed, pairs, problem);
    }
    problem = "the link is not one this server makes";
    return false;
}
}  // namespace

std::string encodeBannerToken(const SettingPairs& pairs) {
    const std::vector<std::string>& keys = settingKeys();
    std::string packed;
    for (const auto& [key, value] : pairs) {
        const auto place = std::find(keys.begin(), keys.end(), key);
        // A key that settingKeys() lacks is dropped without a word, so the token decodes without
        // it.
        if (place == keys.end()) continue;
        packed += char(place - keys.begin());
        putLength(packed, value.size());
        packed += value;
    }
    std::string deflated;
    // Up to 40 bytes the plain form is used without trying; a failed or no shorter deflate falls
    // back to it too.
    if (packed.size() > 40 && deflateRaw(packed, deflated) && deflated.size() < packed.size())
        return toLetters(char(DeflatedForm) + deflated);
    return toLetters(char(PlainForm) + packed);
}

Problem decodeBannerToken(std::string_view token, SettingPairs& pairs) {
    std::string problem;
    if (!readToken(token, pairs, problem)) return {ProblemCode::BadLink, "link", problem};
    return {};
}

}  // namespace sigbar
