#pragma once
// Face numbers and the fonts behind them: the list from face numbers to
// family names that the reader host is built on, the face search that finds
// a family able to show a text, and the family enumeration it rests on.

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/FontFamilies.h"
#include "bookengine/base/SegmentedArray.h"
#include "platform/gdi/Gdi.h"

#include <cstdint>

// One face: its family name and the 32-byte header of the last signature it
// was registered for (all zero when none).
struct FontEntry {
    EncodedString name;
    uint8_t header[32] = {};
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

// Whether the family can show the signature's characters; score gets the
// shared subset bits plus the samples found.
bool fontCoversSignature(const EncodedString& name, const uint8_t* signature, uint32_t length,
                         uint32_t* score);
// Whether every subset bit of the signature's first 12 bytes is one of the
// selected font's; count gets the bits they share.
bool signatureSubsetMatch(HDC dc, const uint8_t* signature, uint32_t length, uint32_t* count);
uint16_t glyphIndexOf(HDC dc, uint32_t codePoint);
