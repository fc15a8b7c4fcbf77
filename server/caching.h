// The caching rules of banner answers (a strong ETag, If-None-Match, Cache-Control, the headers
// every banner answer carries) and the in-process cache of encoded banners.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "http_loop.h"

namespace sigbar {

constexpr const char* DefaultBannerCacheControl =
    "public, max-age=86400, stale-while-revalidate=604800, stale-if-error=604800";
// A /b/ link names its banner for good: the same link is always the same image.
constexpr const char* DefaultLinkCacheControl = "public, max-age=31536000, immutable";

// A 64-bit digest of the bytes, continued from seed (start from 0).
uint64_t digestBytes(uint64_t seed, std::string_view bytes);
// The quoted strong entity tag of one banner file: the settings' token, the format, the PNG effort
// and contentDigest (the pictures, fonts and engine version the server started with).
std::string bannerEntityTag(uint64_t contentDigest, std::string_view token, std::string_view extension,
                            std::string_view effort);
// If-None-Match against an entity tag: a list of tags, W/ ignored (the weak comparison), or *.
bool entityTagMatches(std::string_view ifNoneMatch, std::string_view entityTag);

// What a banner answer carries, whether 200, 304 or the answer to HEAD.
void addBannerHeaders(HttpResponse& response, std::string_view mediaType, std::string_view entityTag,
                      std::string_view cacheControl, std::string_view canonicalPath);
// What an error carries: no-store, and the type of its body.
void addErrorHeaders(HttpResponse& response, std::string_view mediaType);

struct CachedBanner {
    std::shared_ptr<const std::string> bytes;
    int width = 0;
    int height = 0;
};

// Encoded banners by key, the least recently used dropped first to stay within budgetBytes.
// Shared by all threads: it is split in parts, each with its own lock.
struct BannerCache;
BannerCache* createBannerCache(size_t budgetBytes);
void destroyBannerCache(BannerCache* cache);
// False when the key is not there (always, for a cache of budget 0).
bool findCachedBanner(BannerCache& cache, std::string_view key, CachedBanner& found);
void keepBanner(BannerCache& cache, std::string_view key, const CachedBanner& banner);
size_t cachedBannerBytes(BannerCache& cache);

}  // namespace sigbar
