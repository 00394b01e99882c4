#pragma once
// The Unicode blocks a text uses, with up to four sample characters per
// block, serialised as the font signature that the face choice reads: a
// 32-byte block mask (the font signature's Unicode-subset bits, bit 127
// always set) followed by the samples as variable-width numbers (7-bit
// groups, most significant first, the last byte marked with 0x80).

#include <cstdint>

class EncodedString;

struct UnicodeBlock {
    uint16_t bit;
    uint32_t first;
    uint32_t last;
    const char* name;
};

// 122 blocks sorted by first character.
extern const UnicodeBlock kUnicodeBlockTable[];
extern const uint32_t kUnicodeBlockCount;

// The table index of the block holding c, or -1.
int32_t findUnicodeBlock(uint32_t c);

class UnicodeBlockSet {
public:
    static constexpr uint32_t kSerializedSize = 520;
    static constexpr int32_t kTraceText = 36;  // reported before a text is added
    static constexpr int32_t kTraceBlock = 37; // reported when a block is first used

    UnicodeBlockSet();
    ~UnicodeBlockSet();
    UnicodeBlockSet(const UnicodeBlockSet&) = delete;
    UnicodeBlockSet& operator=(const UnicodeBlockSet&) = delete;

    void clear();
    // clear for cleanup lists that call a plain function on an object.
    static void clearCallback(void* set) {
        if (set)
            static_cast<UnicodeBlockSet*>(set)->clear();
    }
    void addChar(uint32_t c);
    // Adds the characters of UTF-8 text; "&" starts a character reference.
    // Always false.
    bool addUtf8Text(const uint8_t* bytes, uint32_t length);
    // The set's own buffer (kept until the next clear or serialise), or null
    // when it cannot be allocated.
    const uint8_t* serialize(uint32_t* length);

    bool isQuiet() const { return m_quiet != 0; }
    void setQuiet(bool quiet) { m_quiet = quiet ? 1 : 0; }
    uint8_t lastTraceCode() const { return m_lastTrace; }
    bool hasBit(uint32_t bit) const { return bit < 256 && (m_mask[bit / 8] >> (bit % 8)) & 1; }
    const uint32_t* samplesOf(uint32_t block) const { return m_samples[block]; }

private:
    void trace(int32_t code, const char16_t* text);

    uint8_t m_quiet = 0;
    uint8_t m_lastTrace = 0;
    uint8_t m_mask[32];
    uint32_t m_samples[122][4];
    uint32_t m_counters[122];
    uint8_t* m_serialized = nullptr;
};

// Appends a NUL-terminated 16-bit text to an EncodedString in code page 65002.
void appendWideCString(const char16_t* text, EncodedString& out);
