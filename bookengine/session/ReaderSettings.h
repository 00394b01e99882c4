#pragma once
// The display and behaviour settings of one book window: font size and its
// bounds, the reading font, colours, margins, columns, view mode, the last
// book and the home address, the selection action and a set of flags. The
// values come from the platform's defaults; a window whose application
// gives no settings file runs on those alone and saves nothing.
//
// Every value goes in through its setter, which keeps it in its range: a
// font size within the bounds, 1 to 255 columns, colours of three bytes,
// margins and display values not below 0, a flag 0 or 1.

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/WideString.h"

#include <cstdint>

class AnnotationFile;
class GenericPlatform;
class ReaderHost;

class ReaderSettings {
public:
    static constexpr uint32_t kBitAssignments = 12;
    // A bit assignment that names no bit.
    static constexpr uint32_t kNoBit = 0xFFFF;

    ReaderSettings();
    ~ReaderSettings() = default;
    ReaderSettings(const ReaderSettings&) = delete;
    ReaderSettings& operator=(const ReaderSettings&) = delete;

    // Platform values first (bounds, default size and margins); with
    // platformOnly the reading font is the platform's default family and the
    // answer is true; otherwise the settings record "GPAR" of the settings
    // file is read, and without one (or when the record is too short for
    // its colours) the answer is false.
    bool load(bool platformOnly);
    // Writes the record field by field and saves the file; false without a
    // settings file, read-only, or at the first field that fails.
    bool save();
    // lastBook parsed as an address and written out again; empty when that
    // fails.
    void lastBookAddress(WideString& out) const;
    // fontName takes the text; an empty result asks the host's platform for
    // its default family.
    void applyFontName(const EncodedString& text);
    // The size clamped to fontSizeMin..fontSizeMax, stored in fontSize and
    // storedFontSize; true when it changed.
    bool setClampedFontSize(int32_t size);
    // The session redraws and the host lays itself out again.
    void applyToView();

    // ---- what the settings reach (none owned) ----
    AnnotationFile* settingsFile() const { return m_settingsFile; }
    ReaderHost* host() const { return m_host; }
    GenericPlatform* platform() const { return m_platform; }
    void setSettingsFile(AnnotationFile* file) { m_settingsFile = file; }
    void setHost(ReaderHost* host) { m_host = host; }
    void setPlatform(GenericPlatform* platform) { m_platform = platform; }

    // ---- the font ----
    uint8_t fontSize() const { return m_fontSize; }
    uint8_t storedFontSize() const { return m_storedFontSize; }
    uint8_t fontSizeMin() const { return m_fontSizeMin; }
    uint8_t fontSizeMax() const { return m_fontSizeMax; }
    uint8_t defaultFontSize() const { return m_defaultFontSize; }
    // The current size only (the stored one stays), within the bounds.
    void setFontSize(int32_t size) { m_fontSize = clampFontSize(size); }
    // The bounds in either order; the sizes move inside them.
    void setFontSizeBounds(int32_t smallest, int32_t largest);
    const EncodedString& fontName() const { return m_fontName; }
    uint8_t faceNumber() const { return m_faceNumber; }
    void setFaceNumber(uint8_t face) { m_faceNumber = face; }
    int32_t codePage() const { return m_codePage; }
    void setCodePage(int32_t codePage) { m_codePage = codePage; }
    // 4 or 1.
    int32_t alignment() const { return m_alignment; }
    void setAlignment(int32_t alignment) { m_alignment = alignment == 4 ? 4 : 1; }

    // ---- colours (0x00BBGGRR) ----
    uint32_t textColour() const { return m_textColour; }
    uint32_t linkColour() const { return m_linkColour; }
    uint32_t backgroundColour() const { return m_backgroundColour; }
    uint32_t noteColour() const { return m_noteColour; }
    uint32_t highlightColour() const { return m_highlightColour; }
    uint32_t shadeColour() const { return m_shadeColour; }
    void setTextColour(uint32_t colour) { m_textColour = colour & 0xFFFFFF; }
    void setLinkColour(uint32_t colour) { m_linkColour = colour & 0xFFFFFF; }
    void setBackgroundColour(uint32_t colour) { m_backgroundColour = colour & 0xFFFFFF; }
    void setNoteColour(uint32_t colour) { m_noteColour = colour & 0xFFFFFF; }
    void setHighlightColour(uint32_t colour) { m_highlightColour = colour & 0xFFFFFF; }
    void setShadeColour(uint32_t colour) { m_shadeColour = colour & 0xFFFFFF; }

    // ---- the page ----
    int32_t horizontalMargin() const { return m_horizontalMargin; }
    int32_t verticalMargin() const { return m_verticalMargin; }
    int32_t defaultHorizontalMargin() const { return m_defaultHorizontalMargin; }
    int32_t defaultVerticalMargin() const { return m_defaultVerticalMargin; }
    void setMargins(int32_t horizontal, int32_t vertical);
    // 1 to 255.
    int32_t columnCount() const { return m_columnCount; }
    void setColumnCount(int32_t count);
    int32_t columnGap() const { return m_columnGap; }
    void setColumnGap(int32_t gap) { m_columnGap = gap < 0 ? 0 : gap; }
    // The layout mode the page layout runs in (1 to 3; others the default).
    int32_t viewMode() const { return m_viewMode; }
    void setViewMode(int32_t mode) { m_viewMode = mode; }
    // The book window frame's orientation (0 upright, 1 and 2 the quarter
    // turns, 3 the half turn).
    int32_t orientation() const { return m_orientation; }
    void setOrientation(int32_t orientation) { m_orientation = orientation & 3; }
    // Display values handed to the book page layout, none below 0.
    int32_t layoutValue() const { return m_layoutValue; }
    void setLayoutValue(int32_t value) { m_layoutValue = value < 0 ? 0 : value; }
    int32_t pairA(uint32_t i) const { return m_pairA[i & 1]; }
    int32_t pairB(uint32_t i) const { return m_pairB[i & 1]; }
    void setPairA(int32_t first, int32_t second);
    void setPairB(int32_t first, int32_t second);
    uint8_t layoutOption() const { return m_layoutOption; }
    void setLayoutOption(bool on) { m_layoutOption = on; }

    // ---- addresses ----
    const WideString& lastBook() const { return m_lastBook; }
    void setLastBook(const WideString& address) { m_lastBook = address; }
    const EncodedString& homeAddress() const { return m_homeAddress; }
    void setHomeAddress(const EncodedString& address) { m_homeAddress = address; }

    // ---- behaviour ----
    // 0 to 9 (another value is 0, the command menu).
    int32_t selectionAction() const { return m_selectionAction; }
    void setSelectionAction(int32_t action);
    uint8_t progressBar() const { return m_progressBar; }
    uint8_t headerTapFlag() const { return m_headerTapFlag; }
    uint8_t doNotReopen() const { return m_doNotReopen; }
    uint8_t selectionEnabled() const { return m_selectionEnabled; }
    uint8_t annotationsOn() const { return m_annotationsOn; }
    uint8_t indexViewOption() const { return m_indexViewOption; }
    // Whether index views show the target of the selected row in a preview
    // pane; not stored.
    uint8_t indexPreview() const { return m_indexPreview; }
    void setProgressBar(bool on) { m_progressBar = on; }
    void setHeaderTapFlag(bool on) { m_headerTapFlag = on; }
    void setDoNotReopen(bool on) { m_doNotReopen = on; }
    void setSelectionEnabled(bool on) { m_selectionEnabled = on; }
    void setAnnotationsOn(bool on) { m_annotationsOn = on; }
    void setIndexViewOption(bool on) { m_indexViewOption = on; }
    void setIndexPreview(bool on) { m_indexPreview = on; }

    // ---- the last search of an index view, kept while the window lives ----
    const WideString& searchText() const { return m_searchText; }
    uint32_t searchMode() const { return m_searchMode; }
    uint16_t searchLanguage() const { return m_searchLanguage; }
    void rememberSearch(const WideString& text, uint32_t mode, uint16_t language);
    void clearRememberedSearch() { rememberSearch(WideString(), 0, 0); }

    // ---- values stored for the shell, not read by the engine ----
    // Each a single bit (1 << n) or kNoBit; any other value is kNoBit.
    uint32_t bitAssignment(uint32_t i) const { return m_bitAssignments[i % kBitAssignments]; }
    void setBitAssignment(uint32_t i, uint32_t value);
    // 0 to 3 (another value is 1).
    int32_t optionCode() const { return m_optionCode; }
    void setOptionCode(int32_t code) { m_optionCode = code >= 0 && code <= 3 ? code : 1; }
    uint8_t optionFlagA() const { return m_optionFlagA; }
    uint8_t optionFlagB() const { return m_optionFlagB; }
    uint8_t optionFlagC() const { return m_optionFlagC; }
    uint8_t optionFlagD() const { return m_optionFlagD; }
    uint8_t optionFlagE() const { return m_optionFlagE; }
    uint8_t optionFlagF() const { return m_optionFlagF; }
    int32_t optionValueA() const { return m_optionValueA; }
    int32_t optionValueB() const { return m_optionValueB; }
    int32_t optionValueC() const { return m_optionValueC; }
    int32_t optionValueD() const { return m_optionValueD; }
    int32_t optionValueE() const { return m_optionValueE; }
    int32_t optionValueF() const { return m_optionValueF; }
    int32_t optionValueG() const { return m_optionValueG; }

private:
    bool loadFromFile();
    bool saveBitAssignments();
    uint8_t clampFontSize(int32_t size) const;

    AnnotationFile* m_settingsFile = nullptr;
    ReaderHost* m_host = nullptr;
    GenericPlatform* m_platform = nullptr;

    uint8_t m_fontSize = 0;
    int32_t m_alignment = 4;
    WideString m_lastBook;
    int32_t m_layoutValue = 0;
    uint32_t m_bitAssignments[kBitAssignments];
    int32_t m_optionCode = 1;
    uint8_t m_optionFlagA = 1;
    uint8_t m_layoutOption = 1;
    uint8_t m_progressBar = 0;
    uint8_t m_faceNumber = 1;
    uint32_t m_textColour = 0;
    uint32_t m_linkColour = 0xAA5500;
    uint32_t m_backgroundColour = 0xFFFFFF;
    uint32_t m_noteColour = 0x0000FF;
    uint32_t m_highlightColour = 0x9BFFFF;
    uint32_t m_shadeColour = 0xEEEEEE;
    int32_t m_horizontalMargin = 40;
    int32_t m_verticalMargin = 40;
    int32_t m_defaultHorizontalMargin = 40;
    int32_t m_defaultVerticalMargin = 40;
    uint8_t m_fontSizeMin = 8;
    uint8_t m_fontSizeMax = 110;
    uint8_t m_defaultFontSize = 24;
    EncodedString m_fontName;
    uint8_t m_storedFontSize = 16;
    int32_t m_codePage = 65002;
    uint8_t m_headerTapFlag = 0;
    uint8_t m_doNotReopen = 0;
    uint8_t m_optionFlagB = 0;
    uint8_t m_optionFlagC = 1;
    uint8_t m_optionFlagD = 1;
    uint8_t m_optionFlagE = 1;
    int32_t m_columnCount = 1;
    int32_t m_columnGap = 0;
    int32_t m_viewMode = 0;
    int32_t m_optionValueA = 0;
    int32_t m_optionValueB = 0;
    int32_t m_optionValueC = 0x0020284F;
    int32_t m_optionValueD = 0;
    int32_t m_optionValueE = 15;
    int32_t m_selectionAction = 0;
    EncodedString m_homeAddress;
    uint8_t m_selectionEnabled = 0;
    uint8_t m_annotationsOn = 0;
    uint8_t m_indexViewOption = 0;
    uint8_t m_indexPreview = 0;
    WideString m_searchText;
    uint32_t m_searchMode = 0;
    uint16_t m_searchLanguage = 0;
    int32_t m_optionValueF = 0;
    int32_t m_optionValueG = 0;
    uint8_t m_optionFlagF = 1;
    int32_t m_pairA[2] = {0, 0};
    int32_t m_orientation = 0;
    int32_t m_pairB[2] = {0, 0};
};
