/*
 * Fills a window's display and behaviour values from the platform, then from the GPAR record, and
 * writes them back field by field. load puts the platform's bounds and defaults in place first,
 * because loadFromFile falls back on them for an absent size or margin. loadFromFile and save
 * address the record by the same fixed offsets, so an offset or encoding changed in one must
 * change in the other. The setters confine values to their ranges but redraw nothing; applyToView
 * is the separate step that brings changed values to the page.
 */
#include "bookengine/session/ReaderSettings.h"

#include "bookengine/base/BigEndian.h"
#include "bookengine/base/OebUrl.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReadingSession.h"

#include <algorithm>

// No initialiser in the class covers m_bitAssignments, so it is filled here; until a record is
// loaded or a setter runs, each entry names no bit.
ReaderSettings::ReaderSettings() {
    for (uint32_t& bit : m_bitAssignments)
        bit = kNoBit;
}

// The working margins and size are reset on each call, so values set earlier do not outlive a
// reload. Without an open settings file the answer is false, but the platform values already
// assigned stay in force, while the font name and colours are left as they were.
bool ReaderSettings::load(bool platformOnly) {
    if (m_platform) {
        // Clamped before the narrowing: a metric of 300 becomes 255, where a bare cast would keep
        // its low byte, 44.
        auto byteValue = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
        m_fontSizeMin = byteValue(m_platform->metric(PlatformMetric::SmallestFontSize));
        m_fontSizeMax = byteValue(m_platform->metric(PlatformMetric::LargestFontSize));
        m_defaultFontSize = byteValue(m_platform->metric(PlatformMetric::DefaultFontSize));
        m_defaultHorizontalMargin = m_platform->metric(PlatformMetric::DefaultHorizontalMargin);
        m_defaultVerticalMargin = m_platform->metric(PlatformMetric::DefaultVerticalMargin);
    }
    m_horizontalMargin = m_defaultHorizontalMargin;
    m_verticalMargin = m_defaultVerticalMargin;
    m_fontSize = m_defaultFontSize;
    if (!platformOnly)
        return m_settingsFile && m_settingsFile->isOpen() && loadFromFile();
    // A platform-only load runs on the stored size, not on the default assigned above. That is the
    // 16 the member starts with until a setter or a file load changes it.
    m_fontSize = m_storedFontSize;
    m_faceNumber = 3;
    EncodedString family;
    if (m_platform)
        m_platform->defaultFontFamily(family);
    applyFontName(family);
    return true;
}

namespace {

constexpr uint32_t kGPAR = fourCC("GPAR");

// Colours are stored as red, green, blue and a byte readers ignore.
constexpr uint32_t kColourOffsets[6] = {16, 20, 24, 72, 76, 316};

// The fallback sits in the variable before the read and the status is not looked at, so this
// relies on a failed readU32 leaving the variable alone.
uint32_t readWord(AnnotationFile& file, uint32_t offset, uint32_t fallback) {
    uint32_t value = fallback;
    file.readU32(kHeaderRecordRef, kGPAR, offset, &value);
    return value;
}

// Any non-zero byte becomes 1. On a failed read the caller's flag keeps its value, which is why
// loadFromFile can ignore the answer.
bool readFlag(AnnotationFile& file, uint32_t offset, uint8_t* out) {
    uint8_t value = 0;
    if (file.readByte(offset, &value) != 0)
        return false;
    *out = value != 0;
    return true;
}

// Tests all 32 bits, so a stored 0x100 still counts as set; a failed read leaves the flag as it
// was.
void readWordFlag(AnnotationFile& file, uint32_t offset, uint8_t* out) {
    uint32_t value = 0;
    if (file.readU32(kHeaderRecordRef, kGPAR, offset, &value) == 0)
        *out = value != 0;
}

// The byte of a bit assignment: the bit number of a single bit, else 0xFF.
uint8_t bitNumberOf(uint32_t value) {
    // 0x10 gives 4. Zero and values with several bits match nothing, and that includes kNoBit
    // (0xFFFF), which is therefore stored as 0xFF.
    for (uint8_t n = 0; n < 32; ++n)
        if (value == (1u << n))
            return n;
    return 0xFF;
}

// The twelve bytes lie in two runs: entries 0 to 3 at 259 to 262, entries 4 to 11 at 284 to 291.
// Other fields lie between them, such as the flag at 263 and the word at 264.
uint32_t bitAssignmentOffset(uint32_t i) {
    return i < 4 ? 259 + i : 284 + (i - 4);
}

bool toEncoded(const WideString& text, EncodedString& out) {
    return text.toEncodedString(out);
}

} // namespace

bool ReaderSettings::loadFromFile() {
    AnnotationFile& file = *m_settingsFile;
    uint32_t colours[6];
    // All six colours are gathered before the first member is assigned, so a record too short for
    // them fails the load with the old colours intact.
    for (uint32_t i = 0; i < 6; ++i) {
        uint8_t rgb[3];
        for (uint32_t k = 0; k < 3; ++k)
            if (file.readByte(kColourOffsets[i] + k, &rgb[k]) != 0)
                return false;
        // The first byte is the lowest: 0x00, 0x55, 0xAA in the record give 0xAA5500.
        colours[i] = rgb[0] | (rgb[1] << 8) | (rgb[2] << 16);
    }
    m_backgroundColour = colours[0];
    m_textColour = colours[1];
    m_linkColour = colours[2];
    m_highlightColour = colours[3];
    m_noteColour = colours[4];
    m_shadeColour = colours[5];

    WideString text;
    EncodedString name;
    if (!file.getLittleEndianText(32, text) || text.isEmpty() || !toEncoded(text, name)) {
        name.clear();
        if (m_platform)
            m_platform->defaultFontFamily(name);
    }
    uint8_t size = 0;
    uint32_t word = 0;
    // Just the low byte counts. save writes the size sign-extended, so 200 is stored as 0xFFFFFFC8
    // and comes back here as 0xC8, which is 200 again. A size of 0 or a failed read takes the
    // default.
    if (file.readU32(kHeaderRecordRef, kGPAR, 0, &word) == 0)
        size = static_cast<uint8_t>(word);
    m_storedFontSize = size ? size : m_defaultFontSize;
    applyFontName(name);
    m_codePage = static_cast<int32_t>(readWord(file, 12, ~0u));

    // All ones stands for an absent margin and keeps the default that load has just assigned; a
    // stored -1 is therefore treated as absent too.
    const uint32_t horizontal = readWord(file, 8, ~0u);
    const uint32_t vertical = readWord(file, 56, ~0u);
    if (horizontal != ~0u)
        m_horizontalMargin = static_cast<int32_t>(horizontal);
    if (vertical != ~0u)
        m_verticalMargin = static_cast<int32_t>(vertical);
    // A column count outside 1 to 255 is no layout the page can make.
    const uint32_t columns = readWord(file, 60, 1);
    // The minimum is taken while the value is still unsigned, so 0xFFFFFFFF ends at 255 instead of
    // turning into -1.
    m_columnCount = columns == 0 ? 1 : static_cast<int32_t>(std::min<uint32_t>(columns, 255));
    uint8_t byte = 0;
    if (file.readByte(29, &byte) == 0)
        m_alignment = byte ? 4 : 1;
    readFlag(file, 30, &m_headerTapFlag);
    m_headerTapFlag = 0;
    // For this word and the next two the current value is the fallback, so a record without them
    // changes nothing.
    m_viewMode = static_cast<int32_t>(readWord(file, 80, static_cast<uint32_t>(m_viewMode)));
    m_optionValueA =
        static_cast<int32_t>(readWord(file, 84, static_cast<uint32_t>(m_optionValueA)));
    m_optionValueB =
        static_cast<int32_t>(readWord(file, 88, static_cast<uint32_t>(m_optionValueB)));
    m_faceNumber = 3;
    m_fontSize = m_storedFontSize;

    readFlag(file, 31, &m_doNotReopen);
    readFlag(file, 68, &m_optionFlagB);
    readFlag(file, 263, &m_optionFlagE);
    readWordFlag(file, 268, &m_optionFlagC);
    readWordFlag(file, 308, &m_optionFlagD);

    if (file.readByte(256, &byte) == 0) {
        // Read as signed, so 0xFF is -1 and, like 4 and above, becomes 1.
        const int32_t code = static_cast<int8_t>(byte);
        m_optionCode = code >= 0 && code <= 3 ? code : 1;
    }
    readWordFlag(file, 272, &m_optionFlagA);
    readFlag(file, 257, &m_layoutOption);
    readFlag(file, 258, &m_progressBar);
    for (uint32_t i = 0; i < 12; ++i) {
        // An unreadable byte leaves its entry alone. A stored 4 gives 0x10, and 0xFF, which save
        // writes for an entry without a bit, gives kNoBit.
        if (file.readByte(bitAssignmentOffset(i), &byte) != 0)
            continue;
        // A bit number beyond a 32-bit word assigns nothing.
        m_bitAssignments[i] = byte < 32 ? 1u << byte : kNoBit;
    }

    file.getLastBook(m_lastBook);

    // The words from here on fall back to a fixed value instead of the current one, so a record
    // without them resets these members.
    m_optionValueF = static_cast<int32_t>(readWord(file, 292, 0));
    m_optionValueC = static_cast<int32_t>(readWord(file, 96, 0x0020284F));
    if (file.getLittleEndianText(100, text))
        toEncoded(text, m_homeAddress);
    m_optionValueD = static_cast<int32_t>(readWord(file, 104, 0));
    m_optionValueE = static_cast<int32_t>(readWord(file, 264, 0));
    m_selectionAction = static_cast<int32_t>(readWord(file, 280, 0));
    m_optionValueG = static_cast<int32_t>(readWord(file, 296, 0));
    // The comparison is signed: 0 and words with the top bit set, such as 0xFFFFFFFF, give off.
    m_optionFlagF = static_cast<int32_t>(readWord(file, 312, 0)) > 0;
    return true;
}

bool ReaderSettings::save() {
    if (!m_settingsFile || !m_settingsFile->isOpen() || m_settingsFile->isReadOnly())
        return false;
    AnnotationFile& file = *m_settingsFile;
    const uint32_t colours[6] = {m_backgroundColour, m_textColour, m_linkColour,
                                 m_highlightColour,  m_noteColour, m_shadeColour};
    for (uint32_t i = 0; i < 6; ++i) {
        // The reverse of the load: 0xAA5500 goes out as 00 55 AA, followed by a zero that
        // loadFromFile does not read.
        const uint8_t bytes[4] = {static_cast<uint8_t>(colours[i]),
                                  static_cast<uint8_t>(colours[i] >> 8),
                                  static_cast<uint8_t>(colours[i] >> 16), 0};
        for (uint32_t k = 0; k < 4; ++k)
            if (file.writeByte(kColourOffsets[i] + k, bytes[k]) != 0)
                return false;
    }
    // These helpers turn the file's status of 0 into true, so that the writes can be joined with
    // && below.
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
    EncodedString fontCopy = m_fontName;
    EncodedString homeCopy = m_homeAddress;
    // By now the colours are already in the record; a failed conversion returns without reaching
    // file.save().
    if (!font.assign(fontCopy) || !home.assign(homeCopy))
        return false;
    // The chain stops at the first write that fails, and file.save() stands last so that it runs
    // after each field was accepted. Fields written before a failure are not rolled back here.
    // Alignment 4 is stored as 1 and alignment 1 as 0, the inverse of the load.
    return file.setSettingsData(36, nullptr, 0) == 0 && word(4, 0) && units(32, font) &&
           word(0, static_cast<uint32_t>(
                       static_cast<int32_t>(static_cast<int8_t>(m_storedFontSize)))) &&
           byte(28, 0) && byte(69, 1) && word(12, static_cast<uint32_t>(m_codePage)) &&
           word(8, static_cast<uint32_t>(m_horizontalMargin)) &&
           word(56, static_cast<uint32_t>(m_verticalMargin)) &&
           word(60, m_columnCount == 0 ? 1 : static_cast<uint32_t>(m_columnCount)) &&
           byte(29, m_alignment == 4 ? 1 : 0) && byte(30, m_headerTapFlag) &&
           word(80, static_cast<uint32_t>(m_viewMode)) &&
           word(84, static_cast<uint32_t>(m_optionValueA)) &&
           word(88, static_cast<uint32_t>(m_optionValueB)) && byte(31, m_doNotReopen) &&
           byte(68, m_optionFlagB) && byte(263, m_optionFlagE) &&
           word(268, m_optionFlagC ? 1 : 0) && word(308, m_optionFlagD ? 1 : 0) &&
           units(252, m_lastBook) && word(292, static_cast<uint32_t>(m_optionValueF)) &&
           word(96, static_cast<uint32_t>(m_optionValueC)) && units(100, home) &&
           word(104, static_cast<uint32_t>(m_optionValueD)) &&
           word(264, static_cast<uint32_t>(m_optionValueE)) && byte(256, m_optionCode) &&
           word(272, m_optionFlagA ? 1 : 0) && saveBitAssignments() && byte(257, m_layoutOption) &&
           byte(258, m_progressBar) && word(280, static_cast<uint32_t>(m_selectionAction)) &&
           word(296, static_cast<uint32_t>(m_optionValueG)) && word(312, m_optionFlagF ? 1 : 0) &&
           file.save();
}

bool ReaderSettings::saveBitAssignments() {
    for (uint32_t i = 0; i < kBitAssignments; ++i)
        if (m_settingsFile->writeByte(bitAssignmentOffset(i), bitNumberOf(m_bitAssignments[i])) !=
            0)
            return false;
    return true;
}

void ReaderSettings::lastBookAddress(WideString& out) const {
    OebUrl url;
    // Cleared up front for an address that does not parse, and again below because format works
    // directly on out.
    out.setEmpty();
    if (!OebUrl::setFromText(url, m_lastBook) || !OebUrl::format(out, url, true))
        out.setEmpty();
}

void ReaderSettings::applyFontName(const EncodedString& text) {
    m_fontName.assign(text);
    if (m_fontName.isEmpty() && m_platform)
        m_platform->defaultFontFamily(m_fontName);
}

// std::clamp is undefined when its upper bound is below its lower one, and load takes the two
// bounds from separate metrics. With a minimum of 20 and a maximum of 12 the upper bound is raised
// to 20, so each size becomes 20.
uint8_t ReaderSettings::clampFontSize(int32_t size) const {
    return static_cast<uint8_t>(
        std::clamp<int32_t>(size, m_fontSizeMin, std::max(m_fontSizeMin, m_fontSizeMax)));
}

// The answer compares with the current size alone. With a current size of 30 and a stored one of
// 16, passing 30 returns false and still moves the stored size to 30.
bool ReaderSettings::setClampedFontSize(int32_t size) {
    const uint8_t clamped = clampFontSize(size);
    const bool changed = clamped != m_fontSize;
    m_fontSize = clamped;
    m_storedFontSize = clamped;
    return changed;
}

// The bounds must be assigned before the sizes, since clampFontSize reads them. Passing 40 and 10
// gives 10 to 40, and a size of 50 drops to 40.
void ReaderSettings::setFontSizeBounds(int32_t smallest, int32_t largest) {
    auto byteValue = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
    m_fontSizeMin = byteValue(std::min(smallest, largest));
    m_fontSizeMax = byteValue(std::max(smallest, largest));
    m_fontSize = clampFontSize(m_fontSize);
    m_storedFontSize = clampFontSize(m_storedFontSize);
    m_defaultFontSize = clampFontSize(m_defaultFontSize);
}

void ReaderSettings::setMargins(int32_t horizontal, int32_t vertical) {
    m_horizontalMargin = std::max(horizontal, 0);
    m_verticalMargin = std::max(vertical, 0);
}

void ReaderSettings::setColumnCount(int32_t count) {
    m_columnCount = std::clamp(count, 1, 255);
}

void ReaderSettings::setPairA(int32_t first, int32_t second) {
    m_pairA[0] = std::max(first, 0);
    m_pairA[1] = std::max(second, 0);
}

void ReaderSettings::setPairB(int32_t first, int32_t second) {
    m_pairB[0] = std::max(first, 0);
    m_pairB[1] = std::max(second, 0);
}

void ReaderSettings::setSelectionAction(int32_t action) {
    m_selectionAction = action >= 0 && action <= 9 ? action : 0;
}

void ReaderSettings::rememberSearch(const WideString& text, uint32_t mode, uint16_t language) {
    m_searchText = text;
    m_searchMode = mode;
    m_searchLanguage = language;
}

// The index wraps, so 13 addresses entry 1. A value of 6 has two bits set and is kept as kNoBit.
void ReaderSettings::setBitAssignment(uint32_t i, uint32_t value) {
    m_bitAssignments[i % kBitAssignments] = bitNumberOf(value) < 32 ? value : kNoBit;
}

void ReaderSettings::applyToView() {
    if (!m_host)
        return;
    // Redrawing may close the window: the host then goes when this call is
    // over, and a closed host lays nothing out.
    DispatchScope scope;
    // A host without a session skips the redraw but is still laid out.
    if (m_host->session())
        m_host->session()->refreshView();
    if (!m_host->closing())
        m_host->applyViewRect();
}
