// The banner text a request may carry: the server's check, shared with the web engine.
#include "render.h"
#include "routes.h"

SettingsProblem checkBannerText(const SettingPairs& pairs) {
    for (const auto& [key, text] : pairs) {
        if (key != "text") continue;
        size_t codePoints = 0;
        if (!isValidUtf8(text, codePoints)) return {"text", "text is not valid UTF-8"};
        if (codePoints > MaxTextCodePoints)
            return {"text", "text must be at most " + std::to_string(MaxTextCodePoints) + " characters, not " +
                                std::to_string(codePoints)};
        break;
    }
    return {};
}
