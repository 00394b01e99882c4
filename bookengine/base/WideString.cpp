/*
 * Holds 16-bit text as a window, m_start and m_length, onto a buffer that several strings can
 * share. Edits in place first go through reserve, which hands back a private buffer with enough
 * room, so other holders of the old buffer keep their text. Edits that could fail halfway build a
 * second string and assign it at the end, which leaves the old text intact on failure. Conversions
 * to and from other encodings go through EncodedString. The pool at the end packs short texts into
 * one block and turns each string into a window onto it.
 */
#include "bookengine/base/WideString.h"

#include "bookengine/base/CharProperties.h"
#include "bookengine/base/CodePage.h"
#include "bookengine/base/Cp1252Mapping.h"
#include "bookengine/base/EncodedString.h"

#include <cassert>
#include <cstring>
#include <memory>
#include <new>

namespace {

// 0x3FFFFFFF units, or 2147483646 bytes. Callers add lengths in 64 bits and compare with this
// before narrowing to 32 bits.
constexpr uint64_t kMaxUnits = 0x7FFFFFFFull / 2; // allocations stay below 2^31 bytes

// Gives uninitialised units, or null for zero, for more than kMaxUnits and when memory runs out;
// callers treat all three as failure.
char16_t* allocateUnits(uint64_t n) {
    if (n == 0 || n > kMaxUnits)
        return nullptr;
    return new (std::nothrow) char16_t[static_cast<size_t>(n)];
}

bool keptByEscape(char16_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '-':
    case '_':
    case '.':
    case '!':
    case '~':
    case '*':
    case '\'':
    case '(':
    case ')':
        return true;
    default:
        // Units above 0xFF are kept as they are, because an escape has two hex digits and cannot
        // express them.
        return c > 0xFF;
    }
}

// Parses units as an unsigned number in radix (2^32 - 1 at most).
bool parseUnsigned(const char16_t* p, uint32_t n, uint32_t radix, uint32_t* out) {
    if (radix == 0)
        return false;
    // The 64-bit value cannot wrap: it is at most 2^32 - 1 before each step and the radix fits 32
    // bits, so the check after the addition catches every overflow.
    uint64_t value = 0;
    for (uint32_t i = 0; i < n; ++i) {
        char16_t c = p[i];
        uint32_t digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'Z')
            digit = c - 'A' + 10;
        else
            return false;
        if (digit >= radix)
            return false;
        value = value * radix + digit;
        if (value > 0xFFFFFFFFull)
            return false;
    }
    *out = static_cast<uint32_t>(value);
    // An empty run writes 0 but still counts as a failure; the earlier failures leave *out
    // untouched.
    return n > 0;
}

} // namespace

uint32_t wideTextLength(const char16_t* text) {
    uint32_t n = 0;
    if (text)
        while (text[n])
            ++n;
    return n;
}

// The result of append is dropped here, so a failed allocation leaves an empty string;
// makeWideString reports it instead.
WideString::WideString(const char16_t* text) {
    append(text, wideTextLength(text));
}

WideString::WideString(int n, const char* bytes) {
    if (n <= 0 || !bytes)
        return;
    char16_t* out = nullptr;
    if (!lockBuffer(static_cast<uint32_t>(n), &out))
        return;
    // Each byte becomes one unit from 0 to 255. Going through unsigned char prevents sign
    // extension: byte 0xE9 gives 0x00E9, not 0xFFE9.
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(bytes[i]);
}

bool makeWideString(WideString& out, const char16_t* text) {
    out.clear();
    return out.append(text, wideTextLength(text));
}

void WideString::freeBuffer(WideStringBuffer* buffer) {
    if (buffer->ownsData)
        delete[] buffer->data;
    delete buffer;
}

// Tells append and insert that their source may move or be freed once they touch the buffer. For
// an owned buffer the whole capacity counts, not just this string's window, since the source can
// be another part of the same storage.
bool WideString::pointsIntoBuffer(const char16_t* text) const {
    if (!m_buffer || !text)
        return false;
    const char16_t* begin = m_buffer->data;
    const char16_t* end = begin + (m_buffer->ownsData ? m_buffer->capacity : m_start + m_length);
    return text >= begin && text < end;
}

void WideString::substringFrom(uint32_t index, WideString& out) const {
    assert(index <= m_length);
    substring(out, index, m_length - index);
}

// Wraps the caller's text without copying it, and freeBuffer will not delete it, so the text must
// outlive its use here or be copied by ownAttachedText. The buffer record is allocated before the
// old one is released, so a failure changes nothing.
bool WideString::attach(char16_t* text, uint32_t n) {
    auto* buffer = new (std::nothrow) WideStringBuffer{1, 0, text, n};
    if (!buffer)
        return false;
    releaseBuffer();
    m_buffer = buffer;
    m_start = 0;
    m_length = n;
    return true;
}

// Copies the attached text into the existing buffer record instead of making a new one. The whole
// capacity is copied from its beginning, so m_start, and the window of any other string on this
// record, stays valid.
bool WideString::ownAttachedText() {
    if (!m_buffer || m_buffer->ownsData)
        return true;
    const uint32_t units = m_buffer->capacity;
    // An empty text still gets one unit, because allocateUnits refuses zero.
    char16_t* data = allocateUnits(units ? units : 1);
    if (!data)
        return false;
    if (units && m_buffer->data)
        std::memcpy(data, m_buffer->data, units * sizeof(char16_t));
    m_buffer->data = data;
    m_buffer->ownsData = 1;
    m_buffer->capacity = units ? units : 1;
    return true;
}

// Makes the buffer private with room for n units after m_start, never fewer than the current
// length; reserve(0) therefore just means "make it writable". Pointers taken from data() before
// the call may be stale after it. On failure the string is unchanged.
bool WideString::reserve(uint32_t n) {
    if (n < m_length)
        n = m_length;
    if (isWritable()) {
        // The units before m_start count as used. With start 10, length 5 and capacity 16, a
        // request for 8 needs 18, so a new 8-unit block is made and the text moves to its front.
        if (m_buffer->capacity < static_cast<uint64_t>(n) + static_cast<uint32_t>(m_start)) {
            char16_t* data = allocateUnits(n);
            if (!data)
                return false;
            if (m_length)
                std::memcpy(data, m_buffer->data + m_start, m_length * sizeof(char16_t));
            delete[] m_buffer->data;
            m_buffer->data = data;
            m_buffer->capacity = n;
            m_start = 0;
        }
        return true;
    }
    // With no text and no room requested there is nothing to copy, so success here can leave
    // m_buffer null.
    if (n == 0)
        return true;
    char16_t* data = allocateUnits(n);
    if (!data)
        return false;
    auto* buffer = new (std::nothrow) WideStringBuffer{1, 1, data, n};
    if (!buffer) {
        delete[] data;
        return false;
    }
    uint32_t length = m_length;
    if (length)
        std::memcpy(data, m_buffer->data + m_start, length * sizeof(char16_t));
    // Released only after the copy, since the old buffer is the source of the text.
    releaseBuffer();
    m_buffer = buffer;
    m_start = 0;
    m_length = length;
    return true;
}

// Gives the string storage of its own. When that fails the text is dropped rather than left on the
// shared buffer, so false means the string is now empty.
bool WideString::detach() {
    if (reserve(0))
        return true;
    releaseBuffer();
    return false;
}

// Prepares n units for the caller to fill directly. The length grows to n at once, and units
// beyond the old text hold no defined value until they are written.
bool WideString::lockBuffer(uint32_t n, char16_t** out) {
    if (!reserve(n)) {
        *out = nullptr;
        return false;
    }
    return writablePointer(n, out);
}

// Expects reserve to have run first. The length is raised to n but never lowered, and n of 0
// succeeds with a null pointer.
bool WideString::writablePointer(uint32_t n, char16_t** out) {
    if (n == 0 || !m_buffer) {
        *out = nullptr;
        return n == 0;
    }
    assert(isWritable() && m_buffer->capacity >= n + static_cast<uint32_t>(m_start));
    if (m_length < n)
        m_length = n;
    *out = m_buffer->data + m_start;
    return true;
}

// Adds n units, which may come from this very string. On failure the text is unchanged.
bool WideString::append(const char16_t* text, uint32_t n) {
    if (n == 0)
        return true;
    const uint64_t total = static_cast<uint64_t>(m_length) + n;
    if (total > kMaxUnits)
        return false;
    std::unique_ptr<char16_t[]> copy;
    if (pointsIntoBuffer(text)) {
        // The text lies in this string's own storage, which reserve may free.
        copy.reset(new (std::nothrow) char16_t[n]);
        if (!copy)
            return false;
        std::memcpy(copy.get(), text, n * sizeof(char16_t));
        text = copy.get();
    }
    // Reserves exactly the new total with no spare room, so a loop of small appends should reserve
    // its final size beforehand.
    if (!reserve(static_cast<uint32_t>(total)))
        return false;
    std::memcpy(m_buffer->data + m_start + m_length, text, n * sizeof(char16_t));
    m_length = static_cast<uint32_t>(total);
    return true;
}

bool WideString::append(const WideString& other) {
    return append(other.data(), other.m_length);
}

bool WideString::appendRange(uint32_t n, const WideString& other, uint32_t index) {
    assert(static_cast<uint64_t>(index) + n <= other.m_length);
    if (n == 0)
        return true;
    return append(other.data() + index, n);
}

bool WideString::appendFill(char16_t unit, uint32_t n) {
    if (n == 0)
        return true;
    const uint64_t total = static_cast<uint64_t>(m_length) + n;
    if (total > kMaxUnits || !reserve(static_cast<uint32_t>(total)))
        return false;
    char16_t* out = m_buffer->data + m_start + m_length;
    for (uint32_t i = 0; i < n; ++i)
        out[i] = unit;
    m_length = static_cast<uint32_t>(total);
    return true;
}

bool WideString::appendChar(uint32_t codePoint) {
    char16_t units[2];
    uint32_t n = utf16Encode(codePoint, units);
    return append(units, n);
}

// Fills the array from its end, lowest digit first. For 255 in radix 16, F goes to index 31 and
// then to 30, and two units are appended from index 30. The 32 places fit the longest case, radix
// 2, and the do loop makes 0 print as "0".
bool WideString::appendNumber(uint32_t value, uint32_t radix) {
    assert(radix >= 2 && radix <= 36);
    if (radix < 2 || radix > 36)
        return false;
    char16_t digits[32];
    uint32_t n = 0;
    do {
        uint32_t d = value % radix;
        digits[31 - n++] = static_cast<char16_t>(d < 10 ? '0' + d : 'A' + d - 10);
        value /= radix;
    } while (value);
    return append(digits + 32 - n, n);
}

bool WideString::appendInt(int32_t value) {
    // Negating in unsigned arithmetic avoids signed overflow: -2147483648 gives the magnitude
    // 2147483648.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : value;
    if (value < 0) {
        // Sign and digits are two appends, so they go to a copy first; a failure of the second
        // cannot leave a lone "-" behind.
        WideString copy(*this);
        if (!copy.append(u"-", 1) || !copy.appendNumber(magnitude, 10))
            return false;
        return assign(copy);
    }
    return appendNumber(magnitude, 10);
}

bool WideString::insert(uint32_t index, const char16_t* text, uint32_t n) {
    assert(index <= m_length);
    if (n == 0)
        return true;
    const uint64_t total = static_cast<uint64_t>(m_length) + n;
    if (total > kMaxUnits)
        return false;
    std::unique_ptr<char16_t[]> copy;
    // Both reserve and the shift of the tail below could disturb a source inside this string, so
    // it is copied out first.
    if (pointsIntoBuffer(text)) {
        copy.reset(new (std::nothrow) char16_t[n]);
        if (!copy)
            return false;
        std::memcpy(copy.get(), text, n * sizeof(char16_t));
        text = copy.get();
    }
    if (!reserve(static_cast<uint32_t>(total)))
        return false;
    char16_t* p = m_buffer->data + m_start;
    // Source and target overlap, hence memmove. Inserting "XY" at 1 in "abcd" moves "bcd" to index
    // 3 and then fills 1 and 2, giving "aXYbcd".
    std::memmove(p + index + n, p + index, (m_length - index) * sizeof(char16_t));
    std::memcpy(p + index, text, n * sizeof(char16_t));
    m_length = static_cast<uint32_t>(total);
    return true;
}

bool WideString::remove(uint32_t index, uint32_t n) {
    assert(static_cast<uint64_t>(index) + n <= m_length);
    if (n == 0)
        return true;
    // Cutting at either end only narrows the window, so no units move and a shared buffer can stay
    // shared.
    if (index + n == m_length) {
        substring(*this, 0, index);
        return true;
    }
    if (index == 0) {
        substring(*this, n, m_length - n);
        return true;
    }
    if (isWritable()) {
        char16_t* p = m_buffer->data + m_start;
        std::memmove(p + index, p + index + n, (m_length - index - n) * sizeof(char16_t));
        m_length -= n;
        return true;
    }
    // The buffer may be in use elsewhere, so the two remaining parts are joined in a new string
    // instead of closing the gap in place.
    WideString rebuilt;
    if (!rebuilt.reserve(m_length - n) || !rebuilt.append(data(), index) ||
        !rebuilt.append(data() + index + n, m_length - index - n))
        return false;
    return assign(rebuilt);
}

bool WideString::replaceChar(char16_t from, char16_t to, uint32_t max) {
    if (from == to || max == 0)
        return true;
    // The search reads only, so a string without a match is not given a private copy for nothing.
    uint32_t first = 0;
    while (first < m_length && data()[first] != from)
        ++first;
    if (first == m_length)
        return true;
    if (!reserve(0))
        return false;
    // Taken after reserve, which may have moved the text. The index in first stays valid because
    // it counts from the window's start.
    char16_t* p = m_buffer->data + m_start;
    uint32_t replaced = 0;
    for (uint32_t i = first; i < m_length && replaced < max; ++i) {
        if (p[i] == from) {
            p[i] = to;
            ++replaced;
        }
    }
    return true;
}

bool WideString::removeQuestionMarks() {
    if (countChar('?') == 0)
        return true;
    if (isWritable()) {
        char16_t* p = m_buffer->data + m_start;
        // The write index o never passes the read index i, so the text can be compacted in place.
        uint32_t o = 0;
        for (uint32_t i = 0; i < m_length; ++i)
            if (p[i] != '?')
                p[o++] = p[i];
        m_length = o;
        if (m_length == 0)
            releaseBuffer();
        return true;
    }
    WideString rebuilt;
    if (!rebuilt.reserve(m_length))
        return false;
    for (uint32_t i = 0; i < m_length; ++i)
        if (data()[i] != '?' && !rebuilt.append(data() + i, 1))
            return false;
    return assign(rebuilt);
}

// Leading space always goes, trailing space only with bothEnds. The buffer is not written; the
// string becomes a narrower window.
void WideString::trim(bool bothEnds) {
    const char16_t* p = data();
    uint32_t begin = 0;
    uint32_t end = m_length;
    while (begin < end && isTrimSpace(p[begin]))
        ++begin;
    if (bothEnds)
        while (end > begin && isTrimSpace(p[end - 1]))
            --end;
    if (begin == 0 && end == m_length)
        return;
    substring(*this, begin, end - begin);
}

// Maps one 16-bit unit to one unit, so the length stays the same and the reserve covers the whole
// result.
bool WideString::toLowerCase() {
    if (m_length == 0)
        return true;
    WideString result;
    if (!result.reserve(m_length))
        return false;
    const char16_t* p = data();
    for (uint32_t i = 0; i < m_length; ++i) {
        const char16_t unit = toLowerUnicode(p[i]);
        if (!result.append(&unit, 1))
            return false;
    }
    return assign(result);
}

// Encoding writes two hex digits per escaped unit, so a space gives "%20". Decoding turns "+" into
// a space and each escape into one unit from 0 to 255, without joining UTF-8 sequences. Text that
// needs no change returns early without allocating.
bool WideString::urlEscape(bool encode, bool /*component*/) {
    // Only the component form is used by the engine; it serves both.
    const char16_t* p = data();
    uint32_t i = 0;
    if (encode) {
        while (i < m_length && keptByEscape(p[i]))
            ++i;
    } else {
        while (i < m_length && p[i] != '+' && p[i] != '%')
            ++i;
    }
    if (i == m_length)
        return true;
    WideString result;
    // A starting size for encoding, not a bound: append grows the result when more than a quarter
    // of the units need escapes.
    const uint64_t room = encode ? static_cast<uint64_t>(m_length) * 3 / 2 : m_length;
    if (room > kMaxUnits || !result.reserve(static_cast<uint32_t>(room)) || !result.append(p, i))
        return false;
    static const char16_t kHex[] = u"0123456789ABCDEF";
    for (; i < m_length; ++i) {
        char16_t c = p[i];
        if (encode) {
            if (keptByEscape(c)) {
                if (!result.append(&c, 1))
                    return false;
            } else {
                // Here c is at most 0xFF, since keptByEscape accepts everything above, so c >> 4
                // stays within the 16 digits.
                char16_t escape[3] = {'%', kHex[c >> 4], kHex[c & 15]};
                if (!result.append(escape, 3))
                    return false;
            }
            continue;
        }
        if (c == '+') {
            c = ' ';
        } else if (c == '%') {
            if (m_length - i <= 2) {
                // Too short to be an escape: the "%" is dropped.
                continue;
            }
            int high = hexValue(p[i + 1]);
            int low = hexValue(p[i + 2]);
            // Bad hex digits fail the whole call and leave this string as it was.
            if (high < 0 || low < 0)
                return false;
            // "%41" gives 4 * 16 + 1 = 65, the letter A. The two digits are skipped here and the
            // "%" by the loop.
            c = static_cast<char16_t>(high * 16 + low);
            i += 2;
        }
        if (!result.append(&c, 1))
            return false;
    }
    return assign(result);
}

bool WideString::assignUnits(uint32_t n, const char16_t* text) {
    // A buffer nothing else shares takes the text in place when it has the
    // room and is not much larger, so that a string decoded into again and
    // again keeps one buffer.
    if (n != 0 && isWritable() && n <= m_buffer->capacity &&
        m_buffer->capacity <= 2 * static_cast<uint64_t>(n) + 64) {
        // Writes at the buffer's beginning, not at m_start, because the capacity check counts from
        // there. memmove allows text to lie in this same buffer. For 10 units a capacity of up to
        // 84 is reused.
        std::memmove(m_buffer->data, text, n * sizeof(char16_t));
        m_start = 0;
        m_length = n;
        return true;
    }
    WideString copy;
    if (!copy.append(text, n))
        return false;
    return assign(copy);
}

// Replaces %1 to %9 with arguments 0 to 8 and %0 with argument 9; a number with no argument gives
// nothing. "%%" gives one "%", and any other pair is copied unchanged. With "ten" as argument,
// "50%% of %1" gives "50% of ten". The result is assigned last, after all reading is done.
bool WideString::formatArgs(const WideString* arguments, uint32_t count, WideString& out) const {
    uint64_t total = m_length;
    for (uint32_t k = 0; k < count; ++k)
        total += arguments[k].m_length;
    if (total > kMaxUnits)
        return false;
    WideString result;
    if (!result.reserve(static_cast<uint32_t>(total)))
        return false;
    const char16_t* p = data();
    // Start of the literal text not yet copied; it is flushed in one piece when a placeholder or
    // "%%" is met.
    uint32_t segment = 0;
    uint32_t i = 0;
    while (i < m_length) {
        if (p[i] != '%' || i + 1 >= m_length) {
            ++i;
            continue;
        }
        char16_t next = p[i + 1];
        if (isDigitChar(next)) {
            uint32_t which = next == '0' ? 9 : static_cast<uint32_t>(next - '1');
            if (!result.append(p + segment, i - segment))
                return false;
            if (which < count && !result.append(arguments[which]))
                return false;
            segment = i + 2;
        } else if (next == '%') {
            // Copies up to and including the first "%"; the segment then restarts after the
            // second.
            if (!result.append(p + segment, i + 1 - segment))
                return false;
            segment = i + 2;
        }
        i += 2;
    }
    if (!result.append(p + segment, m_length - segment))
        return false;
    return out.assign(result);
}

// Orders by 16-bit unit value. When one text begins with the other, the shorter comes first, but
// with prefix set a string that starts with text counts as equal: "abc" against "ab" gives 0,
// while "ab" against "abc" still gives -1.
int WideString::compareText(const char16_t* text, uint32_t n, bool prefix) const {
    const uint32_t common = n < m_length ? n : m_length;
    const char16_t* p = data();
    if (text != p) {
        for (uint32_t i = 0; i < common; ++i) {
            if (p[i] != text[i])
                return p[i] > text[i] ? 1 : -1;
        }
    }
    if (n > m_length)
        return -1;
    if (m_length > n)
        return prefix ? 0 : 1;
    return 0;
}

// A search that finds nothing gives the length, as indexOf does. If either string is empty the
// answer is 0, and a start at or past the end is returned as it came.
uint32_t WideString::find(const WideString& other, uint32_t from) const {
    if (m_length == 0 || other.m_length == 0)
        return 0;
    if (from >= m_length)
        return from;
    const char16_t* p = data();
    const char16_t* needle = other.data();
    for (uint32_t i = from; i < m_length; ++i) {
        if (p[i] != needle[0])
            continue;
        // Near the end the piece is shorter than the searched text, so compareText gives nonzero
        // and no partial match is reported.
        uint32_t run = m_length - i < other.m_length ? m_length - i : other.m_length;
        WideString piece;
        substring(piece, i, run);
        if (piece.compareText(needle, other.m_length, false) == 0)
            return i;
    }
    return m_length;
}

// Searches from up to but not including end; a negative end means the whole text, and a larger one
// is cut to the length. *index is written only on a match.
bool WideString::findChar(uint32_t from, uint8_t c, uint32_t* index, int32_t end) const {
    uint32_t limit = end < 0 ? m_length : static_cast<uint32_t>(end);
    if (limit > m_length)
        limit = m_length;
    const char16_t* p = data();
    for (uint32_t i = from; i < limit; ++i) {
        if (p[i] == c) {
            *index = i;
            return true;
        }
    }
    return false;
}

uint32_t WideString::indexOf(uint8_t c, uint32_t from) const {
    uint32_t index;
    return findChar(from, c, &index) ? index : m_length;
}

uint32_t WideString::countChar(uint8_t c) const {
    uint32_t n = 0;
    const char16_t* p = data();
    for (uint32_t i = 0; i < m_length; ++i)
        if (p[i] == c)
            ++n;
    return n;
}

bool WideString::charAt(uint32_t index, char16_t* out) const {
    assert(index < m_length);
    *out = data()[index];
    return true;
}

char16_t WideString::firstChar() const {
    assert(m_length > 0);
    return m_length ? data()[0] : 0;
}

char16_t WideString::lastChar() const {
    return m_length ? data()[m_length - 1] : 0;
}

// Copies what fits and returns false if the text was cut. With terminate, one place is kept for
// the zero: "abcd" into 4 units gives "abc" plus the zero, because 5 were needed.
bool WideString::copyOut(uint32_t n, char16_t* buffer, bool terminate) const {
    if (n == 0)
        return false;
    const uint64_t needed = static_cast<uint64_t>(m_length) + (terminate ? 1 : 0);
    const bool fits = needed <= n;
    uint32_t units = fits ? m_length : (terminate ? n - 1 : n);
    if (units)
        std::memcpy(buffer, data(), units * sizeof(char16_t));
    if (terminate)
        buffer[units] = 0;
    return fits;
}

// Keeps only the low byte of each unit and writes no terminator, so the caller must know the
// length.
bool WideString::copyOutNarrow(uint32_t n, char* buffer) const {
    if (n == 0)
        return false;
    uint32_t units = m_length < n ? m_length : n;
    const char16_t* p = data();
    for (uint32_t i = 0; i < units; ++i)
        buffer[i] = static_cast<char>(p[i] & 0xFF);
    return units == m_length;
}

// The caller owns the result and frees it with delete[].
char16_t* WideString::toNewCString() const {
    auto* text = new (std::nothrow) char16_t[static_cast<size_t>(m_length) + 1];
    if (!text)
        return nullptr;
    if (m_length)
        std::memcpy(text, data(), m_length * sizeof(char16_t));
    text[m_length] = 0;
    return text;
}

bool WideString::toUnsigned(uint32_t radix, uint32_t* out) const {
    if (radix == 0)
        return false;
    if (m_length == 0) {
        *out = 0;
        return false;
    }
    return parseUnsigned(data(), m_length, radix, out);
}

// Accepts a sign followed by optional space. The magnitude may not exceed 2147483647 for either
// sign, and a sign with no digits fails.
bool WideString::toInt(int32_t* out, uint32_t radix) const {
    if (m_length == 0)
        return false;
    const char16_t* p = data();
    uint32_t value = 0;
    if (p[0] != '+' && p[0] != '-') {
        if (!parseUnsigned(p, m_length, radix, &value) || value > 0x7FFFFFFFu)
            return false;
        *out = static_cast<int32_t>(value);
        return true;
    }
    uint32_t i = 1;
    while (i < m_length && isTrimSpace(p[i]))
        ++i;
    if (radix == 0 || !parseUnsigned(p + i, m_length - i, radix, &value) || value > 0x7FFFFFFFu)
        return false;
    *out = p[0] == '-' ? -static_cast<int32_t>(value) : static_cast<int32_t>(value);
    return true;
}

bool WideString::toEncodedString(EncodedString& out) const {
    // EncodedString counts bytes, so the length is doubled here and halved again in assign.
    out.setText(reinterpret_cast<const uint8_t*>(data()), m_length * 2, kCodePageUtf16);
    return out.isOk();
}

bool WideString::assign(const EncodedString& source) {
    if (source.readLimit() <= source.readPosition() || source.length() == 0) {
        releaseBuffer();
        return true;
    }
    // toUtf16 converts in place and the source is const, so a copy is converted. An empty source
    // gives an empty string and true, whereas a text that converts to nothing gives an empty
    // string and false.
    EncodedString copy(source);
    if (!copy.toUtf16())
        return false;
    const uint32_t units = copy.length() / 2;
    if (units == 0) {
        releaseBuffer();
        return false;
    }
    if (!assignUnits(units, reinterpret_cast<const char16_t*>(copy.data())))
        return false;
    return true;
}

// There is no result to test: a failed conversion leaves out empty, just as empty text does.
void WideString::toUtf8(std::string& out) const {
    out.clear();
    if (m_length == 0)
        return;
    EncodedString text;
    if (!toEncodedString(text) || !text.convert(3, kCodePageUtf8))
        return;
    out.assign(reinterpret_cast<const char*>(text.data()), text.length());
}

bool WideString::fromUtf8(const std::string& text) {
    EncodedString encoded;
    encoded.setText(reinterpret_cast<const uint8_t*>(text.data()),
                    static_cast<uint32_t>(text.size()), kCodePageUtf8);
    return assign(encoded);
}

// A size of zero or less turns packing off, and store then gives each string its own storage.
void WideStringPool::reset(int32_t blockSize) {
    m_block.clear();
    m_blockData = nullptr;
    m_used = 0;
    m_blockSize = blockSize > 0 ? blockSize : 0;
}

void WideStringPool::store(WideString& text) {
    // Already a window onto the current block; storing it again would only use up room.
    if (text.m_buffer && text.m_buffer == m_block.m_buffer)
        return;
    const uint32_t n = text.length();
    if (n == 0)
        return;
    // A text as large as a block or larger is not packed. It gets its own copy, and is emptied if
    // that fails.
    if (m_blockSize <= 0 || n >= static_cast<uint32_t>(m_blockSize)) {
        if (!text.detach())
            text.clear();
        return;
    }
    // The remainder of a block is given up when the next text does not fit: with a block of 100
    // and 95 used, 10 units start a new one. Clearing drops only the pool's share, so strings
    // stored earlier keep the old block alive.
    if (m_block.m_buffer && static_cast<uint32_t>(m_blockSize - m_used) < n) {
        m_block.clear();
        m_blockData = nullptr;
    }
    if (!m_block.m_buffer) {
        char16_t* data = nullptr;
        // Locking the full size also sets the block's length to m_blockSize, which keeps every
        // later substring range inside it.
        if (!m_block.lockBuffer(static_cast<uint32_t>(m_blockSize), &data)) {
            m_block.clear();
            if (!text.detach())
                text.clear();
            return;
        }
        m_blockData = data;
        m_used = 0;
    }
    // Writes through the saved pointer, because another lockBuffer on a block already shared with
    // strings could move the pool to a new copy. Units from m_used on belong to no stored string
    // yet, so earlier texts are not touched.
    std::memcpy(m_blockData + m_used, text.data(), n * sizeof(char16_t));
    // Only after the copy may text let go of its old buffer, which was the source.
    m_block.substring(text, static_cast<uint32_t>(m_used), n);
    m_used += static_cast<int32_t>(n);
}
