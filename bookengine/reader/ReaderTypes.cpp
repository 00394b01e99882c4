/*
 * Supplies the reader interface with owning UTF-16 texts, byte blocks, UTF-8 conversions and a
 * probe that reads the type and size from BMP, GIF and JPEG headers. Wide strings draw their
 * storage from allocateUnits and release it with operator delete, while the converters and byte
 * blocks use new[] and delete[], so a pointer must go back by the route it came from. Allocation
 * does not throw here: running out of memory shows as a null text or a false result. Replacement
 * buffers are filled before the old ones are released, which lets a source overlap the target.
 */
#include "bookengine/reader/ReaderTypes.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include <unicode/ustring.h>
#include <unicode/utypes.h>

namespace {

// Texts are allocated with the plain allocation functions, as the other side
// of the interface frees them.
char16_t* allocateUnits(uint64_t n) {
    // The count is 64-bit so that a caller's "+ 1" cannot wrap: 0xFFFFFFFF units plus a terminator
    // arrives as 0x100000000 and is refused. At the limit the size is 0x7FFFFFFE bytes, which
    // still fits a 32-bit size_t.
    if (n == 0 || n > 0x3FFFFFFFull)
        return nullptr;
    return static_cast<char16_t*>(
        ::operator new(static_cast<size_t>(n) * sizeof(char16_t), std::nothrow));
}

char16_t* emptyText() {
    char16_t* text = allocateUnits(1);
    if (text)
        text[0] = 0;
    return text;
}

char16_t* copyUnits(uint32_t n, const char16_t* text) {
    char16_t* copy = allocateUnits(static_cast<uint64_t>(n) + 1);
    if (!copy)
        return nullptr;
    if (n && text)
        std::memcpy(copy, text, n * sizeof(char16_t));
    // With a null text the terminator goes to the front, since the units after it were never
    // filled: n = 5 and null gives an empty text in a six-unit buffer.
    copy[text ? n : 0] = 0;
    return copy;
}

uint16_t le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint16_t be16(const uint8_t* p) {
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
int32_t le32(const uint8_t* p) {
    // Each byte is widened to unsigned before its shift, so a high top byte never shifts into the
    // sign bit of an int. FC FF FF FF gives -4, as in the height of a top-down BMP.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) |
                                (static_cast<uint32_t>(p[3]) << 24));
}

// JPEG frame headers use C0 to CF, except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
// coding conditioning), which carry no picture size.
bool isFrameMarker(uint8_t marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

} // namespace

// --- WideCString -----------------------------------------------------------

WideCString::WideCString() : m_text(emptyText()) {}

WideCString::WideCString(const char16_t* text)
    : m_text(text ? copyUnits(wideTextLength(text), text) : emptyText()) {}

// A negative n counts as 0 and gives the empty text; it does not mean "up to the terminator" as it
// does in wideTextEquals.
WideCString::WideCString(int n, const char16_t* text)
    : m_text(copyUnits(n > 0 ? static_cast<uint32_t>(n) : 0, text)) {}

WideCString::WideCString(const WideCString& other)
    : m_text(copyUnits(other.length(), other.m_text)) {}

WideCString::~WideCString() {
    ::operator delete(m_text);
    m_text = nullptr;
}

const char16_t* WideCString::assign(int n, const char16_t* text) {
    // The copy is made before the old text goes, so a text inside this
    // string's own buffer is safe.
    char16_t* copy = copyUnits(n > 0 ? static_cast<uint32_t>(n) : 0, text);
    ::operator delete(m_text);
    m_text = copy;
    return m_text;
}

const char16_t* WideCString::assign(const char16_t* text) {
    if (!text)
        return assign(0, nullptr);
    // Only the start of the own buffer is caught here. A pointer further inside it goes on to the
    // copying overload, which reads it before the old buffer is freed.
    if (text == m_text)
        return m_text;
    return assign(static_cast<int>(wideTextLength(text)), text);
}

const char16_t* WideCString::assign(const WideCString& other) {
    if (other.m_text == m_text)
        return m_text;
    return assign(other.m_text);
}

bool WideCString::append(const WideCString& other) {
    const uint32_t extra = other.length();
    if (extra == 0)
        return true;
    const uint32_t own = length();
    // The old buffer must stay until both copies are done, because other may be this same string:
    // "ab" appended to itself has own = 2 and extra = 2, takes five units and becomes "abab".
    char16_t* joined = allocateUnits(static_cast<uint64_t>(own) + extra + 1);
    if (!joined)
        return false;
    if (own)
        std::memcpy(joined, m_text, own * sizeof(char16_t));
    std::memcpy(joined + own, other.m_text, extra * sizeof(char16_t));
    joined[own + extra] = 0;
    ::operator delete(m_text);
    m_text = joined;
    return true;
}

char16_t* WideCString::take() {
    char16_t* text = m_text;
    // The caller gets the old text even if this allocation fails; the string then holds null until
    // something is assigned to it.
    m_text = emptyText();
    return text;
}

bool WideCString::equals(const WideCString& other) const {
    // This shortcut also decides the null case: a string without a buffer equals itself, but
    // wideTextEquals reports it as different from others.
    if (&other == this)
        return true;
    return wideTextEquals(-1, m_text, other.m_text);
}

bool WideCString::startsWith(const WideCString& other) const {
    if (!m_text || !other.m_text)
        return false;
    const uint32_t n = length();
    // The length test comes first so that memcmp cannot read past the other text. "ab" against
    // "abc" passes with 3 >= 2, "abc" against "ab" stops at 2 >= 3, and an empty text is a prefix
    // of every non-null one.
    return other.length() >= n && std::memcmp(m_text, other.m_text, n * sizeof(char16_t)) == 0;
}

void freeWideText(char16_t* text) {
    ::operator delete(text);
}

// --- Wide-text functions ---------------------------------------------------

bool wideTextEquals(int n, const char16_t* a, const char16_t* b) {
    if (!a || !b)
        return false;
    if (n < 0) {
        // No separate length test is needed: for "ab" and "abc" the terminator meets 'c' and the
        // texts differ.
        for (;; ++a, ++b) {
            if (*a != *b)
                return false;
            if (*a == 0)
                return true;
        }
    }
    for (int i = 0; i < n; ++i) {
        // A terminator within the first n units fails even when both texts end there, so "ab" and
        // "ab" with n = 3 are not equal. With n = 0 two non-null texts are equal.
        if (a[i] == 0 || b[i] == 0 || a[i] != b[i])
            return false;
    }
    return true;
}

void copyWideText(char16_t* destination, const char16_t* text, uint32_t n) {
    if (!destination || !text)
        return;
    // The two ranges may overlap. The destination needs room for n + 1 units, and the source is
    // not searched for an earlier terminator.
    std::memmove(destination, text, n * sizeof(char16_t));
    destination[n] = 0;
}

bool parseWholeInt(const char16_t* text, int32_t* out) {
    if (!text || !out)
        return false;
    ScopedUtf8Text utf8(text);
    const char* start = utf8.text();
    if (!start)
        return false;
    const char* digits = start;
    // Skips the same white space and sign that strtoll accepts in the C locale, only to check that
    // a digit follows.
    while (*digits == ' ' || (*digits >= '\t' && *digits <= '\r'))
        ++digits;
    if (*digits == '+' || *digits == '-')
        ++digits;
    if (*digits < '0' || *digits > '9')
        return false; // no digits: strtoll would skip nothing and succeed on nothing
    char* end = nullptr;
    errno = 0;
    // Parsing restarts at the beginning so that the sign counts. "12x" and "12 " fail because end
    // is not at the terminator, and 2147483648 fits a long long but fails the range test; *out is
    // untouched in these cases.
    const long long value = std::strtoll(start, &end, 10);
    if (errno == ERANGE || *end != 0 || value < INT32_MIN || value > INT32_MAX)
        return false;
    *out = static_cast<int32_t>(value);
    return true;
}

char16_t* utf8ToWide(const char* text) {
    if (!text)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // The first pass has no buffer and only measures, so an overflow status is its normal outcome.
    // Any other failure leaves length 0 and leads to an empty text.
    u_strFromUTF8Lenient(nullptr, 0, &length, text, -1, &status);
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR)
        length = 0;
    char16_t* result = new (std::nothrow) char16_t[static_cast<size_t>(length) + 1];
    if (!result)
        return nullptr;
    // ICU functions do nothing when handed a failure status, so the overflow from measuring must
    // be cleared before the real conversion.
    status = U_ZERO_ERROR;
    u_strFromUTF8Lenient(reinterpret_cast<UChar*>(result), length + 1, nullptr, text, -1, &status);
    if (U_FAILURE(status))
        result[0] = 0;
    result[length] = 0;
    return result;
}

char* wideToUtf8(const char16_t* text) {
    if (!text)
        return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    const UChar* source = reinterpret_cast<const UChar*>(text);
    // Measures and then converts as utf8ToWide does, but the length is in bytes: one unit holding
    // U+00E9 needs 2 bytes and an array of 3.
    u_strToUTF8(nullptr, 0, &length, source, -1, &status);
    if (U_FAILURE(status) && status != U_BUFFER_OVERFLOW_ERROR)
        length = 0;
    char* result = new (std::nothrow) char[static_cast<size_t>(length) + 1];
    if (!result)
        return nullptr;
    status = U_ZERO_ERROR;
    u_strToUTF8(result, length + 1, nullptr, source, -1, &status);
    if (U_FAILURE(status))
        result[0] = 0;
    result[length] = 0;
    return result;
}

ScopedWideText::ScopedWideText(const char* utf8) : m_text(utf8ToWide(utf8)) {
    // A null input or a failed allocation leaves text() null, so users of the holder test it, as
    // parseWholeInt does.
    m_owns = m_text != nullptr;
}

ScopedWideText::~ScopedWideText() {
    if (m_owns)
        delete[] m_text;
}

ScopedUtf8Text::ScopedUtf8Text(const char16_t* text) : m_text(wideToUtf8(text)) {
    m_owns = m_text != nullptr;
}

ScopedUtf8Text::~ScopedUtf8Text() {
    if (m_owns)
        delete[] m_text;
}

// --- ByteData --------------------------------------------------------------

ByteData::ByteData(int n, const void* bytes) {
    // The field initialisers have already set the block to null, so assign has nothing to release.
    // Its result is dropped here; a failed copy shows as size 0.
    assign(n, bytes);
}

ByteData::ByteData(const char* text) {
    assign(text);
}

ByteData::~ByteData() {
    delete[] m_data;
}

bool ByteData::assign(int n, const void* bytes) {
    // For the held block n is ignored and the length stays as it is.
    if (bytes && bytes == m_data)
        return true;
    uint8_t* copy = nullptr;
    if (n > 0 && bytes) {
        copy = new (std::nothrow) uint8_t[static_cast<size_t>(n)];
        if (copy)
            std::memcpy(copy, bytes, static_cast<size_t>(n));
    }
    delete[] m_data;
    m_data = copy;
    m_length = copy ? n : 0;
    // False means only that a wanted copy could not be allocated. Asking for no bytes, or passing
    // null, empties the block and succeeds.
    return copy || n <= 0 || !bytes;
}

bool ByteData::assign(const char* text) {
    if (!text)
        return true;
    const size_t n = std::strlen(text);
    // Checked before the narrowing to int; a longer text leaves the block as it was.
    if (n > INT32_MAX)
        return false;
    return assign(static_cast<int>(n), text);
}

bool ByteData::assignFrom(IByteData& other) {
    return assign(other.size(), other.data());
}

void ByteData::adopt(uint8_t* block, int n) {
    // Taking the held block again may only change the length, since deleting it would leave m_data
    // pointing at freed memory.
    if (block == m_data) {
        m_length = block ? n : 0;
        return;
    }
    delete[] m_data;
    m_data = block;
    m_length = block && n > 0 ? n : 0;
}

// --- ImageInfo -------------------------------------------------------------

ImageInfo* ImageInfo::probe(IByteData* source) {
    if (!source)
        return nullptr;
    if (source->size() <= 0) {
        delete source;
        return nullptr;
    }
    ImageInfo* info = new (std::nothrow) ImageInfo(source);
    if (!info) {
        delete source;
        return nullptr;
    }
    if (!info->parse()) {
        // The info already owns the source, and its destructor releases it; a second delete here
        // would free it twice.
        delete info;
        return nullptr;
    }
    return info;
}

ImageInfo::~ImageInfo() {
    delete m_source;
}

bool ImageInfo::parse() {
    const uint8_t* bytes = m_source->data();
    const int32_t size = m_source->size();
    if (!bytes || size < 4)
        return false;
    // The height ends at byte 25, so at least 26 bytes are needed; the GIF test below likewise
    // needs 10 for a size that ends at byte 9.
    if (bytes[0] == 'B' && bytes[1] == 'M' && size > 25) {
        m_width = le32(bytes + 18);
        m_height = le32(bytes + 22);
        m_type = kImageBmp;
        return true;
    }
    if (bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F' && size > 9) {
        m_width = le16(bytes + 6);
        m_height = le16(bytes + 8);
        m_type = kImageGif;
        return true;
    }
    if (bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF && (bytes[3] & 0xF0) == 0xE0 &&
        size > 5) {
        // Walk the segments after the APPn segment up to a frame header.
        int64_t at = 4 + static_cast<int64_t>(be16(bytes + 4));
        // A segment length counts its own two bytes but not the marker, so an APP0 length of 16
        // puts the next marker at 4 + 16 = 20. Four bytes must remain for a marker and its length.
        while (at + 4 <= size) {
            const uint8_t* p = bytes + at;
            if (p[0] == 0xFF) {
                // End of image or start of scan: compressed data follows a scan header, so no
                // further segment can be stepped to by length.
                if (p[1] == 0xD9 || p[1] == 0xDA)
                    break;
                // The size fields end at p[8], hence the nine bytes that must be present. The
                // height is stored before the width.
                if (isFrameMarker(p[1]) && be16(p + 2) >= 8 && at + 9 <= size) {
                    m_height = be16(p + 5);
                    m_width = be16(p + 7);
                    m_type = kImageJpeg;
                    return true;
                }
            }
            // Moves over the marker and the segment, so a length of 67 advances 69 bytes. Even a
            // length of 0 advances 2, which keeps the loop finite.
            at += static_cast<int64_t>(be16(p + 2)) + 2;
        }
        return false;
    }
    return false;
}

bool ImageInfo::fitsWithin(int32_t maxSide, uint64_t* pixels) const {
    // Widened before the negation because the magnitude of INT32_MIN does not fit 32 bits. A 400
    // by -300 picture gives 120000 pixels; when the answer is false *pixels is not written.
    const int64_t w = m_width < 0 ? -static_cast<int64_t>(m_width) : m_width;
    const int64_t h = m_height < 0 ? -static_cast<int64_t>(m_height) : m_height;
    if (w == 0 || h == 0 || w > maxSide || h > maxSide)
        return false;
    if (pixels)
        *pixels = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    return true;
}
