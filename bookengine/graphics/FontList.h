#pragma once
// Face numbers and the fonts behind them: the list from face numbers to
// family names that the reader host is built on, the face search that finds
// a family able to show a text, and the family enumeration it rests on.

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/SegmentedArray.h"
#include "platform/gdi/Gdi.h"

#include <cstdint>

// One face: its family name and the 32-byte header of the last signature it
// was registered for (all zero when none).
struct FontEntry {
    EncodedString name;
    uint8_t header[32] = {};
};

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

class FontList {
public:
    static constexpr uint32_t kMaxFaces = 256;
    static constexpr uint32_t kFirstRegisteredFace = 4;

    FontList();
    virtual ~FontList();
    FontList(const FontList&) = delete;
    FontList& operator=(const FontList&) = delete;

    // The face's family name as 16-bit text (converted in place), or null
    // for an empty face or one past the list.
    virtual const char16_t* faceName(uint32_t face);
    virtual int32_t reservedQuery() { return 0; }
    virtual uint32_t chooseFace(uint32_t face, const uint8_t* signature, uint32_t length);
    // The face number registered for the family, 0 on failure.
    virtual uint32_t addFace(const EncodedString& name, const uint8_t* signature, uint32_t length);
    virtual uint32_t chooseFaceForText(const EncodedString& text, uint32_t face);
    // The reader host's slot; no behaviour here.
    virtual bool setFaceName(uint32_t face, const EncodedString& name);

    int32_t append(const FontEntry& entry);
    bool reserve(uint32_t n);
    bool replaceFace(const EncodedString& name, uint32_t face);
    void clearEntries();

    uint32_t count() const { return m_entries.count(); }
    const FontEntry* entry(uint32_t face) const {
        return face < m_entries.count() ? &m_entries.at(face) : nullptr;
    }
    bool noProbing() const { return m_noProbing != 0; }
    void setNoProbing(bool on) { m_noProbing = on ? 1 : 0; }

private:
    bool faceCovers(uint32_t face, const uint8_t* signature, uint32_t length);

    TypedSegmentedArray<FontEntry> m_entries;
    uint8_t m_noProbing = 0;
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
// Whether the family can show the signature's characters; score gets the
// shared subset bits plus the samples found.
bool fontCoversSignature(const EncodedString& name, const uint8_t* signature, uint32_t length,
                         uint32_t* score);
// Whether every subset bit of the signature's first 12 bytes is one of the
// selected font's; count gets the bits they share.
bool signatureSubsetMatch(HDC dc, const uint8_t* signature, uint32_t length, uint32_t* count);
uint16_t glyphIndexOf(HDC dc, uint32_t codePoint);
