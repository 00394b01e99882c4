#include "bookengine/session/ReaderSettings.h"

#include "bookengine/base/BigEndian.h"
#include "bookengine/base/OebUrl.h"
#include "bookengine/content/AnnotationFile.h"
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
        fontSizeMin = byteValue(platform->metric(PlatformMetric::SmallestFontSize));
        fontSizeMax = byteValue(platform->metric(PlatformMetric::LargestFontSize));
        defaultFontSize = byteValue(platform->metric(PlatformMetric::DefaultFontSize));
        defaultHorizontalMargin = platform->metric(PlatformMetric::DefaultHorizontalMargin);
        defaultVerticalMargin = platform->metric(PlatformMetric::DefaultVerticalMargin);
    }
    horizontalMargin = defaultHorizontalMargin;
    verticalMargin = defaultVerticalMargin;
    fontSize = defaultFontSize;
    if (!platformOnly)
        return settingsFile && settingsFile->isOpen() && loadFromFile();
    fontSize = storedFontSize;
    faceNumber = 3;
    EncodedString family;
    if (platform)
        platform->defaultFontFamily(family);
    applyFontName(family);
    return true;
}

namespace {

constexpr uint32_t kGPAR = fourCC("GPAR");

// Colours are stored as red, green, blue and a byte readers ignore.
constexpr uint32_t kColourOffsets[6] = {16, 20, 24, 72, 76, 316};

uint32_t readWord(AnnotationFile& file, uint32_t offset, uint32_t fallback) {
    uint32_t value = fallback;
    file.readU32(kHeaderRecordRef, kGPAR, offset, &value);
    return value;
}

bool readFlag(AnnotationFile& file, uint32_t offset, uint8_t* out) {
    uint8_t value = 0;
    if (file.readByte(offset, &value) != 0)
        return false;
    *out = value != 0;
    return true;
}

void readWordFlag(AnnotationFile& file, uint32_t offset, uint8_t* out) {
    uint32_t value = 0;
    if (file.readU32(kHeaderRecordRef, kGPAR, offset, &value) == 0)
        *out = value != 0;
}

// The byte of a bit assignment: the bit number of a single bit, else 0xFF.
uint8_t bitNumberOf(uint32_t value) {
    for (uint8_t n = 0; n < 32; ++n)
        if (value == (1u << n))
            return n;
    return 0xFF;
}

uint32_t bitAssignmentOffset(uint32_t i) {
    return i < 4 ? 259 + i : 284 + (i - 4);
}

bool toEncoded(const WideString& text, EncodedString& out) {
    return text.toEncodedString(out);
}

} // namespace

bool ReaderSettings::loadFromFile() {
    AnnotationFile& file = *settingsFile;
    uint32_t colours[6];
    for (uint32_t i = 0; i < 6; ++i) {
        uint8_t rgb[3];
        for (uint32_t k = 0; k < 3; ++k)
            if (file.readByte(kColourOffsets[i] + k, &rgb[k]) != 0)
                return false;
        colours[i] = rgb[0] | (rgb[1] << 8) | (rgb[2] << 16);
    }
    backgroundColour = colours[0];
    textColour = colours[1];
    linkColour = colours[2];
    highlightColour = colours[3];
    noteColour = colours[4];
    shadeColour = colours[5];

    WideString text;
    EncodedString name;
    if (!file.getLittleEndianText(32, text) || text.isEmpty() || !toEncoded(text, name)) {
        name.clear();
        if (platform)
            platform->defaultFontFamily(name);
    }
    uint8_t size = 0;
    uint32_t word = 0;
    if (file.readU32(kHeaderRecordRef, kGPAR, 0, &word) == 0)
        size = static_cast<uint8_t>(word);
    storedFontSize = size ? size : defaultFontSize;
    applyFontName(name);
    codePage = static_cast<int32_t>(readWord(file, 12, ~0u));

    const uint32_t horizontal = readWord(file, 8, ~0u);
    const uint32_t vertical = readWord(file, 56, ~0u);
    if (horizontal != ~0u)
        horizontalMargin = static_cast<int32_t>(horizontal);
    if (vertical != ~0u)
        verticalMargin = static_cast<int32_t>(vertical);
    // A column count outside 1 to 255 is no layout the page can make.
    const uint32_t columns = readWord(file, 60, 1);
    columnCount = columns == 0 ? 1 : static_cast<int32_t>(std::min<uint32_t>(columns, 255));
    uint8_t byte = 0;
    if (file.readByte(29, &byte) == 0)
        alignment = byte ? 4 : 1;
    readFlag(file, 30, &headerTapFlag);
    headerTapFlag = 0;
    viewMode = static_cast<int32_t>(readWord(file, 80, static_cast<uint32_t>(viewMode)));
    optionValueA = static_cast<int32_t>(readWord(file, 84, static_cast<uint32_t>(optionValueA)));
    optionValueB = static_cast<int32_t>(readWord(file, 88, static_cast<uint32_t>(optionValueB)));
    faceNumber = 3;
    fontSize = storedFontSize;

    readFlag(file, 31, &doNotReopen);
    readFlag(file, 68, &optionFlagB);
    readFlag(file, 263, &optionFlagE);
    readWordFlag(file, 268, &optionFlagC);
    readWordFlag(file, 308, &optionFlagD);

    if (file.readByte(256, &byte) == 0) {
        const int32_t code = static_cast<int8_t>(byte);
        optionCode = code >= 0 && code <= 3 ? code : 1;
    }
    readWordFlag(file, 272, &optionFlagA);
    readFlag(file, 257, &layoutOption);
    readFlag(file, 258, &progressBar);
    for (uint32_t i = 0; i < 12; ++i) {
        if (file.readByte(bitAssignmentOffset(i), &byte) != 0)
            continue;
        // A bit number beyond a 32-bit word assigns nothing.
        bitAssignments[i] = byte < 32 ? 1u << byte : 0xFFFF;
    }

    file.getLastBook(lastBook);

    optionValueF = static_cast<int32_t>(readWord(file, 292, 0));
    optionValueC = static_cast<int32_t>(readWord(file, 96, 0x0020284F));
    if (file.getLittleEndianText(100, text))
        toEncoded(text, homeAddress);
    optionValueD = static_cast<int32_t>(readWord(file, 104, 0));
    optionValueE = static_cast<int32_t>(readWord(file, 264, 0));
    selectionAction = static_cast<int32_t>(readWord(file, 280, 0));
    optionValueG = static_cast<int32_t>(readWord(file, 296, 0));
    optionFlagF = static_cast<int32_t>(readWord(file, 312, 0)) > 0;
    return true;
}

bool ReaderSettings::save() {
    if (!settingsFile || !settingsFile->isOpen() || settingsFile->isReadOnly())
        return false;
    AnnotationFile& file = *settingsFile;
    const uint32_t colours[6] = {backgroundColour, textColour, linkColour,
                                 highlightColour,  noteColour, shadeColour};
    for (uint32_t i = 0; i < 6; ++i) {
        const uint8_t bytes[4] = {static_cast<uint8_t>(colours[i]),
                                  static_cast<uint8_t>(colours[i] >> 8),
                                  static_cast<uint8_t>(colours[i] >> 16), 0};
        for (uint32_t k = 0; k < 4; ++k)
            if (file.writeByte(kColourOffsets[i] + k, bytes[k]) != 0)
                return false;
    }
    auto word = [&file](uint32_t offset, uint32_t value) {
        return file.writeU32(kHeaderRecordRef, kGPAR, offset, value) == 0;
    };
    auto byte = [&file](uint32_t offset, uint32_t value) {
        return file.writeByte(offset, static_cast<uint8_t>(value)) == 0;
    };
    auto units = [&file](uint32_t offset, const WideString& text) {
        return file.setLittleEndianText(offset, text.data(), text.length()) == 0;
    };
    WideString font;
    WideString home;
    EncodedString fontCopy = fontName;
    EncodedString homeCopy = homeAddress;
    if (!font.assign(fontCopy) || !home.assign(homeCopy))
        return false;
    return file.setSettingsData(36, nullptr, 0) == 0 && word(4, 0) && units(32, font) &&
           word(0,
                static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(storedFontSize)))) &&
           byte(28, 0) && byte(69, 1) && word(12, static_cast<uint32_t>(codePage)) &&
           word(8, static_cast<uint32_t>(horizontalMargin)) &&
           word(56, static_cast<uint32_t>(verticalMargin)) &&
           word(60, columnCount == 0 ? 1 : static_cast<uint32_t>(columnCount)) &&
           byte(29, alignment == 4 ? 1 : 0) && byte(30, headerTapFlag) &&
           word(80, static_cast<uint32_t>(viewMode)) &&
           word(84, static_cast<uint32_t>(optionValueA)) &&
           word(88, static_cast<uint32_t>(optionValueB)) && byte(31, doNotReopen) &&
           byte(68, optionFlagB) && byte(263, optionFlagE) && word(268, optionFlagC ? 1 : 0) &&
           word(308, optionFlagD ? 1 : 0) && units(252, lastBook) &&
           word(292, static_cast<uint32_t>(optionValueF)) &&
           word(96, static_cast<uint32_t>(optionValueC)) && units(100, home) &&
           word(104, static_cast<uint32_t>(optionValueD)) &&
           word(264, static_cast<uint32_t>(optionValueE)) && byte(256, optionCode) &&
           word(272, optionFlagA ? 1 : 0) && saveBitAssignments() && byte(257, layoutOption) &&
           byte(258, progressBar) && word(280, static_cast<uint32_t>(selectionAction)) &&
           word(296, static_cast<uint32_t>(optionValueG)) && word(312, optionFlagF ? 1 : 0) &&
           file.save();
}

bool ReaderSettings::saveBitAssignments() {
    for (uint32_t i = 0; i < 12; ++i)
        if (settingsFile->writeByte(bitAssignmentOffset(i), bitNumberOf(bitAssignments[i])) != 0)
            return false;
    return true;
}

void ReaderSettings::lastBookAddress(WideString& out) const {
    OebUrl url;
    out.setEmpty();
    if (!OebUrl::setFromText(url, lastBook) || !OebUrl::format(out, url, true))
        out.setEmpty();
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
    if (!host)
        return;
    WeakRef link(&host->weakRefs());
    if (host->session)
        host->session->refreshView();
    if (link.alive())
        host->applyViewRect();
}
