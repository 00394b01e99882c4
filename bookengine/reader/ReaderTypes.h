#pragma once
// The small owning types that cross the reader interface: an owning wide
// text, a byte block and an image probe. Unlike WideString they copy their
// data, since one side of the interface makes them and the other destroys
// them. Interfaces are virtual bases; the deleting destructor is the last
// virtual operation of each.

#include "bookengine/base/WideString.h" // wideTextLength

#include <cstdint>

// A NUL-terminated UTF-16 text on the heap. The text is never null except
// after an allocation failure; the empty text is one unit holding 0.
class WideCString {
public:
    WideCString();
    WideCString(const char16_t* text); // null gives the empty text
    WideCString(int n, const char16_t* text);
    WideCString(const WideCString& other);
    WideCString& operator=(const WideCString& other) {
        assign(other);
        return *this;
    }
    ~WideCString();

    // n units of text (none when it is null) and a terminator; null when the
    // allocation fails. The text may lie inside this string's own text.
    const char16_t* assign(int n, const char16_t* text);
    // Null gives the empty text; this string's own text leaves it unchanged.
    const char16_t* assign(const char16_t* text);
    const char16_t* assign(const WideCString& other);
    // This text followed by the other's; false when memory runs out (the
    // string is then unchanged).
    bool append(const WideCString& other);
    // Hands the text to the caller (who frees it with freeWideText) and
    // leaves an empty text behind.
    char16_t* take();

    bool equals(const WideCString& other) const;
    bool operator==(const WideCString& other) const { return equals(other); }
    bool operator!=(const WideCString& other) const { return !equals(other); }
    // True when the other's text begins with this text.
    bool startsWith(const WideCString& other) const;

    const char16_t* text() const { return m_text; }
    uint32_t length() const { return wideTextLength(m_text); }

private:
    char16_t* m_text;
};

// Frees a text handed out by WideCString::take.
void freeWideText(char16_t* text);

// False when either text is null. n = -1 compares whole texts; n >= 0 needs
// both texts to be at least n units long and compares their first n units.
bool wideTextEquals(int n, const char16_t* a, const char16_t* b);
// Copies n units and writes a terminator after them (nothing when either
// pointer is null).
void copyWideText(char16_t* destination, const char16_t* text, uint32_t n);
// The whole text as a decimal 32-bit integer (leading white space and a sign
// allowed, nothing after the digits).
bool parseWholeInt(const char16_t* text, int32_t* out);

// UTF-8 and UTF-16, each a new NUL-terminated array (delete[] by the caller)
// or null when memory runs out. Invalid input is replaced leniently.
char16_t* utf8ToWide(const char* text);
char* wideToUtf8(const char16_t* text);

// Scoped conversions: the converted text lives as long as the holder.
class ScopedWideText {
public:
    explicit ScopedWideText(const char* utf8);
    ~ScopedWideText();
    ScopedWideText(const ScopedWideText&) = delete;
    ScopedWideText& operator=(const ScopedWideText&) = delete;
    const char16_t* text() const { return m_text; }

private:
    char16_t* m_text;
    uint8_t m_owns;
};

class ScopedUtf8Text {
public:
    explicit ScopedUtf8Text(const char16_t* text);
    ~ScopedUtf8Text();
    ScopedUtf8Text(const ScopedUtf8Text&) = delete;
    ScopedUtf8Text& operator=(const ScopedUtf8Text&) = delete;
    const char* text() const { return m_text; }

private:
    char* m_text;
    uint8_t m_owns;
};

class IByteData {
public:
    virtual const uint8_t* data() = 0; // 0: the first byte, or null
    virtual int32_t size() = 0;        // 1
    virtual ~IByteData() = default;    // 2
};

class ByteData : public virtual IByteData {
public:
    ByteData() = default;
    ByteData(int n, const void* bytes);
    explicit ByteData(const char* text); // without the terminator
    ~ByteData() override;
    ByteData(const ByteData&) = delete;
    ByteData& operator=(const ByteData&) = delete;

    const uint8_t* data() override { return m_data; }
    int32_t size() override { return m_length; }

    // Nothing when the bytes are the held block; else a copy of n bytes.
    // False when memory runs out (the block is then empty).
    bool assign(int n, const void* bytes);
    bool assign(const char* text);
    bool assignFrom(IByteData& other);
    // Takes ownership of a block made with new uint8_t[n] (null: empty).
    void adopt(uint8_t* block, int n);

private:
    uint8_t* m_data = nullptr;
    int32_t m_length = 0;
};

// Image types found by a probe.
constexpr int32_t kImageNone = 0;
constexpr int32_t kImageBmp = 1;
constexpr int32_t kImageGif = 2;
constexpr int32_t kImageJpeg = 3;

class IImageInfo {
public:
    virtual IByteData* source() = 0; // 0
    virtual int32_t type() = 0;      // 1
    virtual int32_t width() = 0;     // 2
    virtual int32_t height() = 0;    // 3
    virtual ~IImageInfo() = default; // 4
};

// The type and pixel size of image bytes, as their header states them. The
// numbers are what the header says: a BMP height is negative for a top-down
// picture and nothing bounds them, so a caller checks them (fitsWithin)
// before it sizes anything from them.
class ImageInfo : public virtual IImageInfo {
public:
    // The largest side a caller should accept from a probe.
    static constexpr int32_t kMaxSide = 32768;

    // Consumes the source: the result owns it, or it is released. Null for
    // a null, empty, short or unknown source.
    static ImageInfo* probe(IByteData* source);
    ~ImageInfo() override;
    ImageInfo(const ImageInfo&) = delete;
    ImageInfo& operator=(const ImageInfo&) = delete;

    IByteData* source() override { return m_source; }
    int32_t type() override { return m_type; }
    int32_t width() override { return m_width; }
    int32_t height() override { return m_height; }

    // True when both sides are non-zero and their magnitudes are at most
    // maxSide; *pixels (when asked) is then their product.
    bool fitsWithin(int32_t maxSide, uint64_t* pixels = nullptr) const;

private:
    explicit ImageInfo(IByteData* source) : m_source(source) {}
    bool parse();

    IByteData* m_source;
    int32_t m_type = kImageNone;
    int32_t m_width = 0;
    int32_t m_height = 0;
};
