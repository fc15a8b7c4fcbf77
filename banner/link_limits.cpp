#include "link_limits.h"

#include "banner_link.h"
#include "banner_token.h"
#include "text/utf8.h"

namespace sigbar {

Problem linkSettingsProblem(const BannerSettings& settings) {
    const std::string text = linkTextProblem(settings.text);
    if (!text.empty()) return {ProblemCode::BadValue, "text", text};
    const SettingPairs pairs = settingsAsPairs(settings, true);
    BannerSettings read;
    const Problem values = applySettings(read, pairs);
    if (!values.ok()) return values;
    const std::string token = encodeBannerToken(pairs);
    if (bannerLinkPathOfToken(token).size() > MaxLinkTargetBytes)
        return {ProblemCode::BadLink, "link", "the request target is too long"};
    SettingPairs decoded;
    return decodeBannerToken(token, decoded);
}

std::string linkBaseProblem(std::string_view base) {
    std::string_view rest = base;
    bool schemeKnown = false;
    for (std::string_view scheme : {"http://", "https://"}) {
        if (equalIgnoringAsciiCase(rest.substr(0, scheme.size()), scheme)) {
            rest.remove_prefix(scheme.size());
            schemeKnown = true;
            break;
        }
    }
    const std::string_view host = rest.substr(0, rest.find('/'));
    bool plain = !host.empty();
    for (char c : base)
        plain = plain && static_cast<unsigned char>(c) > ' ' && c != 0x7F && c != '?' && c != '#';
    if (schemeKnown && plain) return std::string();
    return "needs an http:// or https:// address such as https://your.host, not \"" + std::string(base) + "\"";
}

}  // namespace sigbar
