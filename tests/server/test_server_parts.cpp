// The server's parts that need no socket: the token, the target and query reading, the caching rules.
#include <gtest/gtest.h>

#include <string>

#include "banner/banner_link.h"
#include "banner/banner_token.h"
#include "server/caching.h"
#include "server/routes.h"

using namespace sigbar;

namespace {
// Calls each part directly and compares its result with a table of cases or a fixed value.
// Settings go through encodeBannerToken and back through decodeBannerToken, which must also refuse
// bytes the encoder would not write. Targets and queries are split into routes, tokens and pairs,
// and the caching tests cover entity tags, response headers and a cache that drops entries to stay
// within its budget. The tests share no changing state: each cache is created and destroyed inside
// its own test.
const SettingPairs tokenCases[] = {
    {},
    {{"text", "Hello <tux> world"}},
    {{"text", "Grüße — 日本 🙂"}, {"position", "200"}, {"italic", "1"}},
    {{"size", "9"}, {"bold", "0"}, {"offset-y", "-1"}, {"colour", "FF8800"}},
    {{"text", std::string(2000, 'a')}, {"font", "DejaVu Serif"}},  // long enough to be deflated
    {{"text", std::string(1, '\0') + "&=%/?#+ "}, {"dpi", "120"}},
};

TEST(BannerToken, RoundTripsInTheUrlSafeLetters) {
    for (const SettingPairs& pairs : tokenCases) {
        const std::string token = encodeBannerToken(pairs);
        // Safe in a link as it is: nothing in it is escaped, and the server finds it whole in the path.
        std::string unescaped;
        ASSERT_TRUE(percentDecode(token, true, unescaped));
        EXPECT_EQ(unescaped, token);
        RequestTarget target;
        ASSERT_TRUE(readRequestTarget(bannerLinkPathOfToken(token), target).ok()) << token;
        EXPECT_EQ(target.route, Route::LinkPng) << token;
        EXPECT_EQ(target.token, token);
        EXPECT_EQ(encodeBannerToken(pairs), token) << "the same settings, the same token";
        SettingPairs decoded;
        const Problem problem = decodeBannerToken(token, decoded);
        ASSERT_TRUE(problem.ok()) << problem.words;
        EXPECT_EQ(decoded, pairs);
    }
    EXPECT_LT(encodeBannerToken({{"text", std::string(2000, 'a')}}).size(), 100u) << "a repetitive text is deflated";
    EXPECT_NE(encodeBannerToken({{"size", "9"}}), encodeBannerToken({{"size", "10"}}));
    EXPECT_EQ(bannerLinkPath({}), "/b/AA.png");
    EXPECT_EQ(bannerLinkPath({{"size", "9"}}, "bmp"), "/b/" + encodeBannerToken({{"size", "9"}}) + ".bmp");
}

TEST(BannerToken, RefusesWhatItCannotHaveMade) {
    const std::string plainSize9 = encodeBannerToken({{"size", "9"}});
    std::string outOfOrder = std::string(1, '\0') + char(2) + char(1) + "9" + char(1) + char(3) + "160";
    std::string unknownKey = std::string(1, '\0') + char(99) + char(1) + "9";
    std::string cutShort = std::string(1, '\0') + char(2) + char(5) + "9";
    std::string longLength = std::string(1, '\0') + char(2) + char(0x81) + char(0) + "9";
    struct Case {
        const char* what;
        std::string token;
    };
    // Bytes to letters, the way the encoder writes them, so that each case fails for its own reason.
    auto letters = [](const std::string& bytes) {
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
        std::string text;
        uint32_t bits = 0;
        int held = 0;
        for (unsigned char byte : bytes) {
            bits = (bits << 8) | byte;
            for (held += 8; held >= 6;) text += alphabet[(bits >> (held -= 6)) & 63];
        }
        if (held) text += alphabet[(bits << (6 - held)) & 63];
        return text;
    };
    const Case cases[] = {
        {"empty", ""},
        {"a letter outside the alphabet", "AA!A"},
        {"padding", plainSize9 + "="},
        {"a lone last letter", "AAAAA"},
        {"bits set past the last byte", "AB"},
        {"an unknown form", letters(std::string(1, char(7)))},
        {"keys out of order", letters(outOfOrder)},
        {"an unknown key", letters(unknownKey)},
        {"a value cut short", letters(cutShort)},
        {"a length spelled long", letters(longLength)},
        {"deflate that is not", letters(std::string(1, char(1)) + "garbage")},
        {"too long", std::string(MaxBannerTokenLength + 4, 'A')},
    };
    for (const Case& c : cases) {
        SettingPairs pairs;
        const Problem problem = decodeBannerToken(c.token, pairs);
        EXPECT_FALSE(problem.ok()) << c.what;
        EXPECT_FALSE(problem.words.empty()) << c.what;
    }
}

TEST(BannerToken, BoundsWhatADeflatedTokenUnpacksTo) {
    // A bomb: one text value of 64 KiB of one letter, deflated to a few hundred bytes.
    const SettingPairs bomb = {{"text", std::string(65536, 'a')}};
    const std::string token = encodeBannerToken(bomb);
    ASSERT_LT(token.size(), MaxBannerTokenLength);
    SettingPairs pairs;
    EXPECT_FALSE(decodeBannerToken(token, pairs).ok());
    EXPECT_TRUE(pairs.empty());
}

TEST(Routes, PercentDecoding) {
    struct Case {
        const char* text;
        bool plusIsSpace;
        bool ok;
        std::string decoded;
    };
    // The expected texts are std::string so that %00 can give one zero byte, where a C string
    // would end. %2B gives + even when a plain + means a space: decoded letters are not read a
    // second time.
    const Case cases[] = {
        {"a%20b", false, true, "a b"},  {"a+b", true, true, "a b"},  {"a+b", false, true, "a+b"},
        {"%2B", true, true, "+"},      {"%e2%82%AC", true, true, "\xE2\x82\xAC"}, {"%00", true, true, std::string(1, '\0')},
        {"%", true, false, ""},        {"%4", true, false, ""},      {"%zz", true, false, ""},
        {"ab%", true, false, ""},
    };
    for (const Case& c : cases) {
        std::string decoded;
        EXPECT_EQ(percentDecode(c.text, c.plusIsSpace, decoded), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(decoded, c.decoded) << c.text;
        }
    }
}

TEST(Routes, QueryPairs) {
    QueryPairs pairs;
    ASSERT_TRUE(readQuery("text=Hello+%3Ctux%3E&&size=9&bold&=x", pairs).ok());
    const QueryPairs expected = {{"text", "Hello <tux>"}, {"size", "9"}, {"bold", ""}, {"", "x"}};
    EXPECT_EQ(pairs, expected);
    EXPECT_FALSE(readQuery("text=%G0", pairs).ok());
    std::string many;
    for (size_t i = 0; i <= MaxQueryPairs; ++i) many += "k" + std::to_string(i) + "=1&";
    const Problem problem = readQuery(many, pairs);
    EXPECT_FALSE(problem.ok());
    EXPECT_NE(problem.words.find("more than"), std::string::npos);
}

TEST(Routes, TargetsAndTheirRoutes) {
    struct Case {
        const char* target;
        ProblemCode fault;
        Route route;
        const char* token;
    };
    const Case cases[] = {
        {"/banner.png", ProblemCode::None, Route::BannerPng, ""},
        {"/banner.bmp?size=9", ProblemCode::None, Route::BannerBmp, ""},
        {"/b/AAARSGVs.png", ProblemCode::None, Route::LinkPng, "AAARSGVs"},
        {"/b/AA.bmp?effort=max", ProblemCode::None, Route::LinkBmp, "AA"},
        {"/api/options", ProblemCode::None, Route::ApiOptions, ""},
        {"/api/banner?text=x", ProblemCode::None, Route::ApiBanner, ""},
        {"/healthz", ProblemCode::None, Route::Health, ""},
        {"/metrics?anything=%zz", ProblemCode::None, Route::Metrics, ""},  // a query it does not read
        {"/", ProblemCode::None, Route::Page, ""},
        {"/b/x/y.png", ProblemCode::None, Route::Page, ""},
        {"/banner%2Epng", ProblemCode::None, Route::BannerPng, ""},
        {"/banner.png?text=%zz", ProblemCode::BadQuery, Route::BannerPng, ""},
        {"/b/../banner.png", ProblemCode::NotFound, Route::Unknown, ""},
        {"/b/%2e%2e/banner.png", ProblemCode::NotFound, Route::Unknown, ""},
        {"/b%2Fbanner.png", ProblemCode::NotFound, Route::Unknown, ""},
        {"/b%2fAA.png", ProblemCode::NotFound, Route::Unknown, ""},
        {"/banner.png%00", ProblemCode::NotFound, Route::Unknown, ""},
        {"/bad%escape", ProblemCode::NotFound, Route::Unknown, ""},
        {"http://example.invalid/banner.png", ProblemCode::NotFound, Route::Unknown, ""},
        {"*", ProblemCode::NotFound, Route::Unknown, ""},
        {"", ProblemCode::NotFound, Route::Unknown, ""},
    };
    for (const Case& c : cases) {
        RequestTarget read;
        EXPECT_EQ(readRequestTarget(c.target, read).code, c.fault) << c.target;
        if (c.fault == ProblemCode::NotFound) continue;
        EXPECT_EQ(read.route, c.route) << c.target;
        EXPECT_EQ(read.token, c.token) << c.target;
    }
}

TEST(Routes, Utf8) {
    struct Case {
        std::string text;
        bool valid;
        size_t codePoints;
    };
    // The mixed text is 19 bytes but 10 code points: five in the first word, two in the second,
    // the emoji and two spaces. Read loosely, C0 AF would give 2F, ED A0 80 would give U+D800 and
    // F4 90 80 80 would give U+110000.
    const Case cases[] = {
        {"", true, 0},
        {"abc", true, 3},
        {"Grüße 日本 🙂", true, 10},
        {"\xC0\xAF", false, 0},          // an overlong slash
        {"\xE0\x80\xAF", false, 0},      // an overlong slash in three bytes
        {"\xED\xA0\x80", false, 0},      // a surrogate
        {"\xF4\x90\x80\x80", false, 0},  // past U+10FFFF
        {"\xE2\x82", false, 0},          // cut short
        {"\x80", false, 0},              // a lone continuation byte
        {"\xFF", false, 0},
    };
    for (const Case& c : cases) {
        size_t codePoints = 0;
        EXPECT_EQ(isValidUtf8(c.text, codePoints), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(codePoints, c.codePoints) << c.text;
        }
    }
}

TEST(Caching, EntityTags) {
    const std::string tag = bannerEntityTag(42, "AA", "png", "fast");
    EXPECT_EQ(tag.size(), 18u);
    EXPECT_EQ(tag.front(), '"');
    EXPECT_EQ(tag.back(), '"');
    EXPECT_EQ(tag, bannerEntityTag(42, "AA", "png", "fast"));
    const std::string others[] = {bannerEntityTag(43, "AA", "png", "fast"), bannerEntityTag(42, "AB", "png", "fast"),
                                  bannerEntityTag(42, "AA", "bmp", ""), bannerEntityTag(42, "AA", "png", "max")};
    for (const std::string& other : others) EXPECT_NE(other, tag);

    struct Case {
        std::string ifNoneMatch;
        bool matches;
    };
    // The header is a list: a W/ prefix does not count in the comparison, * matches whatever the
    // tag is, and spare spaces or a trailing comma do no harm. A tag without its opening quote
    // matches nothing.
    const Case cases[] = {
        {tag, true},          {"W/" + tag, true},          {"\"other\", " + tag, true}, {"*", true},
        {"\"other\"", false}, {"", false},                 {tag.substr(1), false},      {" " + tag + " ,", true},
    };
    for (const Case& c : cases) EXPECT_EQ(entityTagMatches(c.ifNoneMatch, tag), c.matches) << c.ifNoneMatch;
}

TEST(Caching, BannerHeaders) {
    HttpResponse response;
    addBannerHeaders(response, "image/png", "\"0123\"", DefaultLinkCacheControl, "/b/AA.png");
    // The loop checks just the headers it meets, so this flag is what proves that Link was added.
    bool sawLink = false;
    for (const auto& [name, value] : response.headers) {
        if (name == "Link") {
            EXPECT_EQ(value, "</b/AA.png>; rel=\"canonical\"");
            sawLink = true;
        }
        if (name == "Access-Control-Allow-Origin") {
            EXPECT_EQ(value, "*");
        }
    }
    EXPECT_TRUE(sawLink);
}

CachedBanner bannerOf(size_t bytes) { return {std::make_shared<const std::string>(bytes, 'x'), 400}; }

TEST(Caching, TheCacheKeepsTheRecentlyUsedWithinItsBudget) {
    // 16 parts of 64 KiB: each holds a few 20 KiB banners, never more than its share.
    BannerCache* cache = createBannerCache(16 * 64 * 1024);
    // 400 keys over 16 parts come to 25 a part on average, far more than fit. Three banners make
    // 60 KiB of a part's 64, and a fourth would make 80.
    for (int i = 0; i < 400; ++i) keepBanner(*cache, "key" + std::to_string(i), bannerOf(20 * 1024));
    EXPECT_LE(cachedBannerBytes(*cache), size_t(16 * 64 * 1024));
    EXPECT_GT(cachedBannerBytes(*cache), size_t(16 * 40 * 1024));
    CachedBanner found;
    EXPECT_TRUE(findCachedBanner(*cache, "key399", found));
    EXPECT_EQ(found.width, 400);
    EXPECT_FALSE(findCachedBanner(*cache, "key0", found)) << "the oldest went first";
    EXPECT_FALSE(findCachedBanner(*cache, "missing", found));
    // 1 MiB is as much as the whole budget but sixteen times one part's share, and the share is
    // what decides.
    keepBanner(*cache, "huge", bannerOf(1 << 20));
    EXPECT_FALSE(findCachedBanner(*cache, "huge", found)) << "a banner larger than a part is not kept";
    destroyBannerCache(cache);

    BannerCache* none = createBannerCache(0);
    keepBanner(*none, "key", bannerOf(10));
    EXPECT_FALSE(findCachedBanner(*none, "key", found));
    EXPECT_EQ(cachedBannerBytes(*none), 0u);
    destroyBannerCache(none);
}

// A part's share is 3600 bytes: three banners of 1000 fit with some bytes to spare, a fourth does
// not.
TEST(Caching, ARecentUseKeepsAnEntry) {
    // One part's worth: entries that hash to the same part compete; use enough keys that some do.
    BannerCache* cache = createBannerCache(16 * 3 * 1200);
    keepBanner(*cache, "kept", bannerOf(1000));
    CachedBanner found;
    for (int i = 0; i < 200; ++i) {
        // The lookup is both the check and the use that renews the entry. With an even spread
        // about 12 of the 200 others land in its part, so without the renewal it would soon be the
        // oldest there and go.
        ASSERT_TRUE(findCachedBanner(*cache, "kept", found)) << "after " << i << " others";
        keepBanner(*cache, "other" + std::to_string(i), bannerOf(1000));
    }
    destroyBannerCache(cache);
}
}  // namespace
