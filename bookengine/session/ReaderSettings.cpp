#include "bookengine/session/ReaderSettings.h"

#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReadingSession.h"

#include <algorithm>

ReaderSettings::ReaderSettings() {
    for (uint32_t& bit : bitAssignments)
        bit = 0xFFFF;
}

bool ReaderSettings::load(bool platformOnly) {
    if (platform) {
        auto byteValue = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
        fontSizeMin = byteValue(platform->metric(1));
        fontSizeMax = byteValue(platform->metric(2));
        defaultFontSize = byteValue(platform->metric(3));
        defaultHorizontalMargin = platform->metric(7);
        defaultVerticalMargin = platform->metric(8);
    }
    horizontalMargin = defaultHorizontalMargin;
    verticalMargin = defaultVerticalMargin;
    fontSize = defaultFontSize;
    if (!platformOnly)
        return false; // no settings file in this build
    fontSize = storedFontSize;
    faceNumber = 3;
    EncodedString family;
    if (platform)
        platform->defaultFontFamily(family);
    applyFontName(family);
    return true;
}

bool ReaderSettings::save() {
    return false;
}

void ReaderSettings::applyFontName(const EncodedString& text) {
    fontName.assign(text);
    if (fontName.isEmpty() && platform)
        platform->defaultFontFamily(fontName);
}

bool ReaderSettings::setClampedFontSize(int32_t size) {
    const int32_t clamped =
        std::clamp<int32_t>(size, fontSizeMin, std::max(fontSizeMin, fontSizeMax));
    if (clamped == fontSize)
        return false;
    fontSize = static_cast<uint8_t>(clamped);
    storedFontSize = fontSize;
    return true;
}

void ReaderSettings::applyToView() {
    if (host && host->session)
        host->session->refreshView();
}
