#pragma once
// The display and behaviour settings of one book window: font size and its
// bounds, the reading font, colours, margins, columns, view mode, the last
// book and the home address, the selection action and a set of flags. The
// values come from the platform's defaults; a window whose application
// gives no settings file runs on those alone and saves nothing.

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/WideString.h"

#include <cstdint>

class AnnotationFile;
class GenericPlatform;
class ReaderHost;

class ReaderSettings {
public:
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

    AnnotationFile* settingsFile = nullptr; // not owned
    ReaderHost* host = nullptr;             // not owned
    GenericPlatform* platform = nullptr;    // not owned

    uint8_t fontSize = 0;
    int32_t alignment = 4;
    WideString lastBook;
    int32_t layoutValue = 0;
    uint32_t bitAssignments[12];
    int32_t optionCode = 1;
    uint8_t optionFlagA = 1;
    uint8_t layoutOption = 1;
    uint8_t progressBar = 0;
    uint8_t faceNumber = 1;
    uint32_t textColour = 0;
    uint32_t linkColour = 0xAA5500;
    uint32_t backgroundColour = 0xFFFFFF;
    uint32_t noteColour = 0x0000FF;
    uint32_t highlightColour = 0x9BFFFF;
    uint32_t shadeColour = 0xEEEEEE;
    int32_t horizontalMargin = 40;
    int32_t verticalMargin = 40;
    int32_t defaultHorizontalMargin = 40;
    int32_t defaultVerticalMargin = 40;
    uint8_t fontSizeMin = 8;
    uint8_t fontSizeMax = 110;
    uint8_t defaultFontSize = 24;
    EncodedString fontName;
    uint8_t storedFontSize = 16;
    int32_t codePage = 65002;
    uint8_t headerTapFlag = 0;
    uint8_t doNotReopen = 0;
    uint8_t optionFlagB = 0;
    uint8_t optionFlagC = 1;
    uint8_t optionFlagD = 1;
    uint8_t optionFlagE = 1;
    int32_t columnCount = 1;
    int32_t columnGap = 0;
    // The layout mode the page layout runs in (1 to 4).
    int32_t viewMode = 0;
    int32_t optionValueA = 0;
    int32_t optionValueB = 0;
    int32_t optionValueC = 0x0020284F;
    int32_t optionValueD = 0;
    int32_t optionValueE = 15;
    int32_t selectionAction = 0;
    EncodedString homeAddress;
    uint8_t selectionEnabled = 0;
    uint8_t annotationsOn = 0;
    uint8_t indexViewOption = 0;
    // Whether index views show the target of the selected row in a preview
    // pane; not stored.
    uint8_t indexPreview = 0;
    // The last search of an index view (its text, input mode bits and
    // language), kept while the window lives; not stored.
    WideString searchText;
    uint32_t searchMode = 0;
    uint16_t searchLanguage = 0;
    void clearRememberedSearch() {
        searchText.setEmpty();
        searchMode = 0;
        searchLanguage = 0;
    }
    int32_t optionValueF = 0;
    int32_t optionValueG = 0;
    uint8_t optionFlagF = 1;
    int32_t pairA[2] = {0, 0};
    // The book window frame's orientation (0 upright, 1 and 2 the quarter
    // turns, 3 the half turn).
    int32_t orientation = 0;
    int32_t pairB[2] = {0, 0};

private:
    bool loadFromFile();
    bool saveBitAssignments();
};
