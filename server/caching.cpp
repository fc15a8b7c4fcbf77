#include "caching.h"

#include <array>
#include <cstdio>
#include <list>
#include <mutex>
#include <unordered_map>

namespace sigbar {

// A digest passed back in as the seed continues the chain. The length goes in with each call, so
// "ab" then "c" takes a different path from "a" then "bc".
uint64_t digestBytes(uint64_t seed, std::string_view bytes) {
    // FNV-1a over the bytes, its length, then the splitmix64 finaliser to spread the bits.
    uint64_t hash = seed ^ 0xCBF29CE484222325ull;
    for (unsigned char byte : bytes) hash = (hash ^ byte) * 0x100000001B3ull;
    hash ^= bytes.size();
    hash ^= hash >> 30;
    hash *= 0xBF58476D1CE4E5B9ull;
    hash ^= hash >> 27;
    hash *= 0x94D049BB133111EBull;
    return hash ^ (hash >> 31);
}

std::string bannerEntityTag(uint64_t contentDigest, std::string_view token, std::string_view extension,
                            std::string_view effort) {
    uint64_t digest = digestBytes(contentDigest, token);
    digest = digestBytes(digest, extension);
    digest = digestBytes(digest, effort);
    // Two quotes, 16 hex digits and the ending null take 19 of the 24 bytes.
    char text[24];
    std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(digest));
    return text;
}

// For the list W/"1", "2" the loop compares "1" and then "2", quotes included. An empty header
// matches nothing.
bool entityTagMatches(std::string_view ifNoneMatch, std::string_view entityTag) {
    while (!ifNoneMatch.empty()) {
        const size_t comma = ifNoneMatch.find(',');
        std::string_view tag = ifNoneMatch.substr(0, comma);
        ifNoneMatch = comma == std::string_view::npos ? std::string_view() : ifNoneMatch.substr(comma + 1);
        while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t')) tag.remove_prefix(1);
        while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t')) tag.remove_suffix(1);
        if (tag == "*") return true;
        if (tag.substr(0, 2) == "W/") tag.remove_prefix(2);
        if (tag == entityTag) return true;
    }
    return false;
}

void addBannerHeaders(HttpResponse& response, std::string_view mediaType, std::string_view entityTag,
                      std::string_view cacheControl, std::string_view canonicalPath) {
    // The caller must set the status first, because a 304 goes without the media type.
    if (response.status != 304) response.headers.emplace_back("Content-Type", mediaType);
    response.headers.emplace_back("ETag", entityTag);
    response.headers.emplace_back("Cache-Control", cacheControl);
    response.headers.emplace_back("Access-Control-Allow-Origin", "*");
    std::string link = "<";
    link.append(canonicalPath);
    link += ">; rel=\"canonical\"";
    response.headers.emplace_back("Link", std::move(link));
}

void addErrorHeaders(HttpResponse& response, std::string_view mediaType) {
    response.headers.emplace_back("Content-Type", mediaType);
    response.headers.emplace_back("Cache-Control", "no-store");
    response.headers.emplace_back("Access-Control-Allow-Origin", "*");
}

namespace {
constexpr size_t CacheParts = 16;
// What an entry costs besides its key and bytes: the list node, the index entry, the counts.
constexpr size_t EntryOverhead = 160;

struct CacheEntry {
    std::string key;
    CachedBanner banner;
    size_t cost = 0;
};

struct CachePart {
    std::mutex lock;
    std::list<CacheEntry> entries;  // the most recently used first
    std::unordered_map<std::string_view, std::list<CacheEntry>::iterator> index;  // keys point into entries
    size_t bytes = 0;
};
}  // namespace

struct BannerCache {
    size_t partBudget = 0;
    std::array<CachePart, CacheParts> parts;
};

namespace {
CachePart& partFor(BannerCache& cache, std::string_view key) {
    return cache.parts[digestBytes(0, key) % CacheParts];
}
}  // namespace

BannerCache* createBannerCache(size_t budgetBytes) {
    auto* cache = new BannerCache();
    // A budget of 64 MiB gives each part 4 MiB, and a banner costing more than that is not kept,
    // however empty the cache is.
    cache->partBudget = budgetBytes / CacheParts;
    return cache;
}

void destroyBannerCache(BannerCache* cache) { delete cache; }

bool findCachedBanner(BannerCache& cache, std::string_view key, CachedBanner& found) {
    if (cache.partBudget == 0) return false;
    CachePart& part = partFor(cache, key);
    std::lock_guard<std::mutex> hold(part.lock);
    const auto place = part.index.find(key);
    if (place == part.index.end()) return false;
    // Splicing relinks the node without moving it, so the index's iterator and key view stay
    // valid.
    part.entries.splice(part.entries.begin(), part.entries, place->second);
    // The copy shares ownership of the bytes, so they outlive a later eviction of the entry.
    found = place->second->banner;
    return true;
}

void keepBanner(BannerCache& cache, std::string_view key, const CachedBanner& banner) {
    const size_t cost = key.size() + (banner.bytes ? banner.bytes->size() : 0) + EntryOverhead;
    if (cost > cache.partBudget) return;
    CachePart& part = partFor(cache, key);
    std::lock_guard<std::mutex> hold(part.lock);
    if (part.index.count(key)) return;  // another thread made it meanwhile
    while (part.bytes + cost > cache.partBudget && !part.entries.empty()) {
        const CacheEntry& oldest = part.entries.back();
        part.bytes -= oldest.cost;
        // The index key is a view of this entry's own string, so it has to go before the entry
        // does.
        part.index.erase(oldest.key);
        part.entries.pop_back();
    }
    part.entries.push_front(CacheEntry{std::string(key), banner, cost});
    // The key must view the string in the list node, not the parameter, which need not outlive
    // this call.
    part.index.emplace(part.entries.front().key, part.entries.begin());
    part.bytes += cost;
}

size_t cachedBannerBytes(BannerCache& cache) {
    size_t total = 0;
    for (CachePart& part : cache.parts) {
        // The parts are locked in turn, so the total is not that of a single moment.
        std::lock_guard<std::mutex> hold(part.lock);
        total += part.bytes;
    }
    return total;
}

}  // namespace sigbar
