#include "banner_link.h"

#include "banner_token.h"

namespace sigbar {

std::string bannerLinkPathOfToken(std::string_view token, std::string_view extension) {
    std::string path(BannerLinkPrefix);
    path += token;
    path += '.';
    path += extension;
    return path;
}

std::string bannerLinkPath(const SettingPairs& differing, std::string_view extension) {
    return bannerLinkPathOfToken(encodeBannerToken(differing), extension);
}

std::string bannerLinkOn(std::string_view base, const BannerSettings& settings) {
    while (!base.empty() && base.back() == '/') base.remove_suffix(1);
    return std::string(base) + bannerLinkPath(settingsAsPairs(settings, true));
}

int takeScaleEnding(std::string_view& name) {
    for (int scale = 2; scale <= LargestBannerScale; ++scale) {
        const char ending[] = {'@', char('0' + scale), 'x'};
        const std::string_view wanted(ending, sizeof ending);
        if (name.size() > wanted.size() && name.substr(name.size() - wanted.size()) == wanted) {
            name.remove_suffix(wanted.size());
            return scale;
        }
    }
    return 1;
}

const char* pngEffortName(PngEffort effort) { return effort == PngEffort::Max ? "max" : "fast"; }

bool pngEffortNamed(std::string_view name, PngEffort& effort) {
    for (PngEffort each : {PngEffort::Fast, PngEffort::Max})
        if (name == pngEffortName(each)) {
            effort = each;
            return true;
        }
    return false;
}

Problem takeEffort(const SettingPairs& query, SettingPairs& settings, PngEffort& effort) {
    bool seen = false;
    for (const auto& [key, value] : query) {
        if (key != "effort") {
            settings.emplace_back(key, value);
            continue;
        }
        if (seen) return {ProblemCode::GivenTwice, "effort", "effort is given twice"};
        seen = true;
        if (!pngEffortNamed(value, effort))
            return {ProblemCode::BadValue, "effort", "effort must be " + std::string(PngEffortChoices) + ", not \"" + value + "\""};
    }
    return {};
}

}  // namespace sigbar
