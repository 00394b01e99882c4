#pragma once
// The font families installed on the system: their enumeration through the
// platform's device contexts, the test whether one is installed, and the
// default family.

#include "bookengine/base/EncodedString.h"
#include "platform/gdi/Gdi.h"

#include <cstdint>

// A growable list of family names with one spare element in front.
class FontFamilySet {
public:
    static constexpr int32_t kErrorMemory = 14;

    FontFamilySet();
    ~FontFamilySet();
    FontFamilySet(const FontFamilySet&) = delete;
    FontFamilySet& operator=(const FontFamilySet&) = delete;

    // The i-th name, appended when i is the current count; the spare
    // element when the array cannot grow.
    EncodedString& at(uint32_t i);
    void reset();
    uint32_t count() const { return m_end > 0 ? m_end - 1 : 0; }
    uint32_t capacity() const { return m_capacity; }
    int32_t errorCode() const { return m_error; }
    bool isQuiet() const { return m_quiet != 0; }
    void setQuiet(bool quiet) { m_quiet = quiet ? 1 : 0; }

private:
    void fail();

    uint8_t m_quiet = 0;
    int32_t m_error = 0;
    uint32_t m_capacity = 0;
    uint32_t m_end = 1;
    EncodedString* m_elements = nullptr;
};

// "Georgia", else "Times New Roman", else "Verdana", whichever the system
// has installed first; "Arial" when none.
EncodedString defaultFaceName();
bool isFontInstalled(const EncodedString& name);
// Resets the set and fills it with the families of that name (every family
// for an empty or missing name) that have the Latin 1 character set.
void enumerateFontFamilies(FontFamilySet& set, const EncodedString* name);
int CALLBACK addEnumeratedFamily(const LOGFONTW* logFont, const TEXTMETRICW* metrics,
                                 DWORD fontType, LPARAM set);
