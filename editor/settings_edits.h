// The editing steps the editor's keys take on the banner's settings (shortcuts.cpp binds them).
#pragma once
#include "banner/settings.h"

namespace sigbar {

// One editing step on the settings.
using SettingsEdit = void (*)(BannerSettings& settings, int argument);
// Within 1 and the largest size at the settings' resolution; a step past either changes nothing.
void changeFontSize(BannerSettings& settings, int by);
void toggleBold(BannerSettings& settings, int);
void toggleSmooth(BannerSettings& settings, int);
void toggleItalic(BannerSettings& settings, int);
void toggleIconRoom(BannerSettings& settings, int);
void toggleOutline(BannerSettings& settings, int);
void toggleShadow(BannerSettings& settings, int);
void nudgeTextX(BannerSettings& settings, int by);
void nudgeTextY(BannerSettings& settings, int by);

}  // namespace sigbar
