/*
 * Holds text as raw bytes together with a code page that says how to read them, and converts,
 * scans, edits and searches it in that form. A read window and a cursor sit beside the bytes:
 * appendBytes and appendChar leave the window alone, find moves it, and assign and compare look
 * only at what it covers. Counting, comparing, find and replace decode through stepAt. Failed
 * buffer allocations and encoding mismatches go to m_error through setError. Buffers made here
 * keep at least two bytes spare past the length, which wideText and narrowText need for their
 * terminators.
 */
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/CharProperties.h"

#include "bookengine/base/CodePage.h"
#include "bookengine/base/DebugTrace.h"

#include <cstring>
#include <new>
#include <vector>

namespace {

// Spare bytes added by grow, so that a run of short appends does not reallocate each time. Growing
// for 10 bytes gives a capacity of 32, which then serves lengths up to 30, as two bytes stay
// reserved for the terminator.
constexpr uint32_t kHeadroom = 22;
// The largest value of a signed 32-bit integer, so that a byte length also fits the signed cursor
// and positions.
constexpr uint64_t kMaxBytes = 0x7FFFFFFFull;

// Gives null for a size of zero, for one above the limit and when memory runs out. Callers pass
// 64-bit sums so that adding the spare bytes cannot wrap before the limit is tested.
uint8_t* allocateBytes(uint64_t n) {
    if (n == 0 || n > kMaxBytes)
        return nullptr;
    return new (std::nothrow) uint8_t[static_cast<size_t>(n)];
}

// Only A to Z change, 0x41 becoming 0x61; accented and non-Latin letters keep their case and so
// still differ in comparisons that ignore case.
uint32_t foldAscii(uint32_t c) {
    return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
}

} // namespace

// Sorts a page by how its characters are stepped over. A page not listed here, such as 1252,
// counts as single byte, so a new multi-byte page must be added here and in trailByteCount.
uint32_t encodingKindOf(int32_t codePage) {
    switch (codePage) {
    case -1:
        return kEncodingNone;
    case 65002:
        return kEncodingUnits;
    case 932:
    case 936:
    case 949:
    case 950:
    case 50220:
    case 51932:
    case 52936:
    case 65000:
    case 65001:
        return kEncodingMultiByte;
    default:
        return kEncodingSingleByte;
    }
}

EncodedString::EncodedString(const char16_t* text) {
    fromWideText(text);
}

// A null pointer gives an empty text that is still marked as UTF-8, so that characters can be
// appended to it at once.
EncodedString::EncodedString(const char* text) {
    if (text)
        setText(reinterpret_cast<const uint8_t*>(text), static_cast<uint32_t>(std::strlen(text)),
                kCodePageUtf8);
    else
        setCodePage(kCodePageUtf8);
}

// Null is accepted: the length is then 0, and setBytes refuses a null pointer only when bytes are
// expected.
void EncodedString::fromCp1252(const char* text) {
    const uint32_t length = text ? static_cast<uint32_t>(std::strlen(text)) : 0;
    setText(reinterpret_cast<const uint8_t*>(text), length, kCodePage1252);
}

// Counts units up to the terminating zero and stores two bytes for each. Null drops the buffer and
// keeps only the encoding, without touching the recorded error or the cursor.
void EncodedString::fromWideText(const char16_t* text) {
    uint32_t units = 0;
    if (text)
        while (text[units])
            ++units;
    if (!text) {
        freeData();
        m_length = 0;
        m_readPosition = m_readLimit = 0;
        setCodePage(kCodePageUtf16);
        return;
    }
    setText(reinterpret_cast<const uint8_t*>(text), units * 2, kCodePageUtf16);
}

void EncodedString::freeBuffer(uint8_t* data, uint32_t capacity) const {
    if (!data)
        return;
    if (m_wipe)
        std::memset(data, 0, capacity);
    delete[] data;
}

// The wipe flag is cleared only after freeBuffer has read it. grow and replaceData call freeBuffer
// directly instead, because there the text lives on and must keep its flag.
void EncodedString::freeData() {
    freeBuffer(m_data, m_capacity);
    m_data = nullptr;
    m_capacity = 0;
    m_wipe = 0;
}

// A quiet text neither records nor reports the error, so its callers have to go by the return
// values and not by m_error.
void EncodedString::setError(int32_t code) {
    if (m_quiet)
        return;
    m_error = code;
    traceReport(code);
}

int32_t EncodedString::registerTraceRow(const EncodedString& text) {
    DebugTrace* sink = DebugTrace::current();
    return sink ? sink->registerText(text) : -1;
}

// Copies only the window of the other text, which becomes the whole of this one: a window from 4
// to 10 gives 6 bytes with the window at 0 to 6. An empty or invalid window gives an empty text.
// The other's recorded error and cursor are not taken over.
void EncodedString::assign(const EncodedString& other) {
    if (&other == this)
        return;
    const uint32_t n =
        other.m_readLimit > other.m_readPosition && other.m_readLimit <= other.m_length
            ? other.m_readLimit - other.m_readPosition
            : 0;
    uint8_t* data = nullptr;
    // An empty window over an existing buffer still gets a two-byte buffer, so that wideText and
    // narrowText return an empty string for the copy and not null.
    if (n > 0 || other.m_data) {
        data = allocateBytes(static_cast<uint64_t>(n) + 2);
        if (!data) {
            setError(kTextErrorMemory);
            return;
        }
        if (n)
            std::memcpy(data, other.m_data + other.m_readPosition, n);
    }
    // The old buffer goes only after the copy has succeeded, so a failed allocation leaves this
    // text as it was. freeData also clears m_wipe, which is why the flag is set after it.
    freeData();
    m_data = data;
    m_capacity = data ? n + 2 : 0;
    m_length = n;
    m_readPosition = 0;
    m_readLimit = n;
    m_kind = other.m_kind;
    m_codePage = other.m_codePage;
    m_wipe = other.m_wipe;
    m_traceRow = other.m_traceRow;
    m_error = 0;
    m_scanState = 0;
    m_cursor = -1;
    m_step = 0;
}

// Replaces the content with a copy that has no encoding yet. The copy is made before the old
// buffer is freed, so the bytes may lie in this text's own buffer. With n at 0 no buffer remains,
// and wideText then returns null.
void EncodedString::setBytes(uint32_t n, const uint8_t* bytes) {
    if (!bytes && n > 0) {
        setError(kTextErrorNullBytes);
        return;
    }
    uint8_t* data = nullptr;
    if (n > 0) {
        data = allocateBytes(static_cast<uint64_t>(n) + 2);
        if (!data) {
            setError(kTextErrorMemory);
            return;
        }
        std::memcpy(data, bytes, n);
    }
    freeData();
    m_data = data;
    m_capacity = data ? n + 2 : 0;
    m_length = n;
    m_kind = kEncodingNone;
    m_codePage = -1;
    m_readPosition = 0;
    m_readLimit = n;
    m_error = 0;
    m_scanState = 0;
    m_cursor = -1;
    m_step = 0;
}

// The order matters: setBytes resets the encoding to none, so the page must be set after it.
void EncodedString::setText(const uint8_t* bytes, uint32_t n, int32_t codePage) {
    setBytes(n, bytes);
    setCodePage(codePage);
}

// Changes only how the bytes are read, not the bytes themselves; convert is the method that
// rewrites them.
void EncodedString::setCodePage(int32_t codePage) {
    m_codePage = codePage;
    m_kind = encodingKindOf(codePage);
}

// Keeps the buffer, its capacity, the encoding and the wipe flag, so the text can be refilled
// without allocating.
void EncodedString::clear() {
    m_length = 0;
    m_readPosition = 0;
    m_readLimit = 0;
    m_error = 0;
    m_scanState = 0;
    m_cursor = -1;
    m_step = 1;
    m_traceRow = -1;
}

// Needs n to be at least the current length, as all current bytes are copied into the new block.
// When allocation fails the old block stays in use. Pointers obtained earlier from wideText,
// narrowText or lockBytes are invalid after success.
bool EncodedString::grow(uint32_t n) {
    uint8_t* data = allocateBytes(static_cast<uint64_t>(n) + kHeadroom);
    if (!data) {
        setError(kTextErrorMemory);
        return false;
    }
    if (m_length)
        std::memcpy(data, m_data, m_length);
    freeBuffer(m_data, m_capacity);
    m_data = data;
    m_capacity = n + kHeadroom;
    return true;
}

// The two extra bytes are the room for a 16-bit terminator. The length does not change here.
bool EncodedString::reserveBytes(uint32_t n) {
    if (static_cast<uint64_t>(m_capacity) < static_cast<uint64_t>(n) + 2)
        return grow(n);
    return true;
}

// For 16-bit units 100 characters reserve 200 bytes. In other encodings one byte per character is
// reserved, which for multi-byte text is only a minimum; later appends grow the buffer as needed.
bool EncodedString::reserveChars(uint32_t n) {
    uint64_t bytes = m_kind == kEncodingUnits ? 2ull * n : n;
    if (bytes > kMaxBytes) {
        setError(kTextErrorMemory);
        return false;
    }
    return reserveBytes(static_cast<uint32_t>(bytes));
}

// Sets the length to n at once and selects everything. Bytes past the old length have no defined
// value until they are written. An error recorded earlier makes the result null even though the
// length has already changed.
uint8_t* EncodedString::lockBytes(uint32_t n) {
    if (!reserveBytes(n))
        return nullptr;
    m_length = n;
    m_readPosition = 0;
    m_readLimit = n;
    return m_error ? nullptr : m_data;
}

// Keeps only the window and moves it to the front; bytes after it are dropped as well. With a
// length of 12 and a window from 4 to 10, the length becomes 6, a cursor at 7 becomes 3, one at 2
// becomes -1 and one at 11 becomes 6. An empty window has the effect of clear.
void EncodedString::discardRead() {
    if (m_readPosition >= m_readLimit || m_readLimit > m_length) {
        m_length = 0;
        m_readPosition = m_readLimit = 0;
        m_error = 0;
        m_scanState = 0;
        m_cursor = -1;
        m_step = 1;
        m_traceRow = -1;
        return;
    }
    const uint32_t start = m_readPosition;
    const uint32_t size = m_readLimit - m_readPosition;
    // Source and target may overlap, which memcpy does not allow.
    std::memmove(m_data, m_data + start, size);
    m_length = size;
    m_readPosition = 0;
    m_readLimit = size;
    if (m_cursor != -1) {
        // Tested first, because the unsigned subtraction in the next test would wrap for a cursor
        // before the window.
        if (static_cast<uint32_t>(m_cursor) < start)
            m_cursor = -1;
        else if (static_cast<uint32_t>(m_cursor) - start >= size)
            m_cursor = static_cast<int32_t>(size);
        else
            m_cursor -= static_cast<int32_t>(start);
    }
}

// Writes the terminator just past the length, without counting it. The result points into this
// text's buffer, so it holds only until the buffer is replaced, and the next append overwrites the
// terminator.
const char16_t* EncodedString::wideText() {
    if (!m_data)
        return nullptr;
    m_data[m_length] = 0;
    m_data[m_length + 1] = 0;
    return reinterpret_cast<const char16_t*>(m_data);
}

const char* EncodedString::narrowText() {
    if (!m_data)
        return nullptr;
    m_data[m_length] = 0;
    return reinterpret_cast<const char*>(m_data);
}

// An empty text takes on the encoding of what is appended; otherwise the encodings must agree, as
// nothing is converted here. The window is not widened, so a caller that wants the new bytes in it
// has to select them.
void EncodedString::appendBytes(int32_t codePage, const uint8_t* bytes, uint32_t n) {
    if (n == 0)
        return;
    const uint32_t kind = encodingKindOf(codePage);
    if (m_length == 0)
        setCodePage(codePage);
    const bool same = kind == m_kind && codePage == m_codePage;
    // Units without a stated page accept units of page 65002, though the two page numbers differ.
    const bool units =
        m_kind == kEncodingUnits && (m_codePage == -1 || m_codePage == 65002) && codePage == 65002;
    if (!same && !units) {
        setError(kTextErrorMixedEncoding);
        return;
    }
    const uint64_t total = static_cast<uint64_t>(m_length) + n;
    // Checked with the headroom included, so that the sum formed in grow stays within the limit
    // and in 32 bits.
    if (total + kHeadroom > kMaxBytes) {
        setError(kTextErrorMemory);
        return;
    }
    // The bytes may be this text's own (a window appended to itself).
    const bool own = m_data && bytes >= m_data && bytes < m_data + m_capacity;
    // Growing frees the old block, which would leave a pointer into it dangling. The source is
    // therefore kept as an offset and turned back into a pointer once the new block is in place.
    const size_t offset = own ? static_cast<size_t>(bytes - m_data) : 0;
    if (!reserveBytes(static_cast<uint32_t>(total)))
        return;
    if (own)
        bytes = m_data + offset;
    std::memmove(m_data + m_length, bytes, n);
    m_length = static_cast<uint32_t>(total);
}

// Follows the same cases as appendChar, so a change to what is written there has to be made here
// too. A code point beyond U+FFFF, for example, takes two UTF-16 units and so 4 bytes.
uint32_t EncodedString::encodedSize(uint32_t codePoint) const {
    switch (m_kind) {
    case kEncodingSingleByte:
        return 1;
    case kEncodingUnits:
        return m_codePage == 65002 ? 2 * utf16UnitCount(codePoint) : 2;
    case kEncodingMultiByte:
        if (m_codePage == kCodePageUtf8)
            return utf8CharLength(codePoint);
        if (m_codePage == kCodePageUtf16)
            return 2 * utf16UnitCount(codePoint);
        return codePoint < 256 ? 1 : 2;
    default:
        return 1;
    }
}

void EncodedString::appendChar(uint32_t codePoint) {
    // Four bytes cover the longest cases, a four-byte UTF-8 sequence and a UTF-16 surrogate pair.
    uint8_t bytes[4];
    uint32_t n = 0;
    switch (m_kind) {
    case kEncodingSingleByte:
        // Only the low 8 bits are kept: 0x141 is stored as 0x41. No mapping to the page takes
        // place.
        bytes[n++] = static_cast<uint8_t>(codePoint);
        break;
    case kEncodingUnits:
    case kEncodingMultiByte:
        if (m_kind == kEncodingMultiByte && m_codePage == kCodePageUtf8) {
            n = encodeUtf8Char(codePoint, bytes);
        } else if (m_codePage == kCodePageUtf16) {
            char16_t units[2];
            uint32_t count = utf16Encode(codePoint, units);
            for (uint32_t i = 0; i < count; ++i) {
                // Units are stored low byte first, as stepAt reads them: 0x20AC becomes AC 20.
                bytes[n++] = static_cast<uint8_t>(units[i] & 0xFF);
                bytes[n++] = static_cast<uint8_t>(units[i] >> 8);
            }
        } else if (m_kind == kEncodingUnits) {
            bytes[n++] = static_cast<uint8_t>(codePoint & 0xFF);
            bytes[n++] = static_cast<uint8_t>((codePoint >> 8) & 0xFF);
        } else if (codePoint < 256) {
            bytes[n++] = static_cast<uint8_t>(codePoint);
        } else {
            // In the other multi-byte pages the value is the character's own two-byte code and not
            // a Unicode code point. It is stored high byte first, so 0x8140 becomes 81 40, which
            // stepAt joins into 0x8140 again.
            bytes[n++] = static_cast<uint8_t>((codePoint >> 8) & 0xFF);
            bytes[n++] = static_cast<uint8_t>(codePoint & 0xFF);
        }
        break;
    default:
        setError(kTextErrorNoEncoding);
        bytes[n++] = static_cast<uint8_t>(codePoint);
        break;
    }
    const uint64_t total = static_cast<uint64_t>(m_length) + n;
    if (total + kHeadroom > kMaxBytes) {
        setError(kTextErrorMemory);
        return;
    }
    if (!reserveBytes(static_cast<uint32_t>(total)))
        return;
    std::memcpy(m_data + m_length, bytes, n);
    m_length = static_cast<uint32_t>(total);
}

// A radix outside 2 to 36 appends nothing. Digits come out lowest first and are appended in
// reverse: 254 in radix 16 yields E, then F, and is written as FE.
void EncodedString::appendNumber(uint32_t value, uint32_t radix) {
    if (radix < 2 || radix > 36)
        return;
    // A 32-bit value in radix 2 has at most 32 digits, so the array suffices for every accepted
    // radix.
    char digits[32];
    uint32_t n = 0;
    // The body runs before the test so that zero still gives one digit.
    do {
        uint32_t d = value % radix;
        digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
        value /= radix;
    } while (value);
    while (n > 0)
        appendChar(static_cast<uint8_t>(digits[--n]));
}

// Stops at a recorded memory error, including one from before the call, instead of retrying for
// each remaining zero.
void EncodedString::appendZeros(uint32_t n) {
    for (uint32_t i = 0; i < n && m_error != kTextErrorMemory; ++i)
        appendChar('0');
}

// Two is a minimum width: 7 gives 07, while 123 is written in full.
void EncodedString::appendTwoDigits(uint32_t value) {
    if (value < 10)
        appendChar('0');
    appendNumber(value, 10);
}

// The wipe flag is handed on even when the window is empty. Unlike appendWindowOf, this leaves the
// receiver's window as it was.
void EncodedString::appendWindowTo(EncodedString& other) const {
    if (m_readLimit > m_readPosition && m_readLimit <= m_length)
        other.appendBytes(m_codePage, m_data + m_readPosition, m_readLimit - m_readPosition);
    if (m_wipe)
        other.m_wipe = 1;
}

void EncodedString::appendWindowOf(const EncodedString& other) {
    if (other.m_readLimit > other.m_readPosition && other.m_readLimit <= other.m_length)
        appendBytes(other.m_codePage, other.m_data + other.m_readPosition,
                    other.m_readLimit - other.m_readPosition);
    if (other.m_wipe)
        m_wipe = 1;
    selectAll();
}

// Takes ownership of data, which must come from new[] and must not be the present buffer, as that
// one is freed first. The capacity has to leave two bytes past the length, and the caller must put
// the window and cursor right.
bool EncodedString::replaceData(uint8_t* data, uint32_t length, uint32_t capacity) {
    freeBuffer(m_data, m_capacity);
    m_data = data;
    m_length = length;
    m_capacity = capacity;
    return true;
}

// Goes through 16-bit units: the source is widened first unless it is units already, then copied
// or narrowed to the target page. The result is built in a separate buffer, so a failure leaves
// bytes and encoding unchanged.
bool EncodedString::convert(uint32_t kind, int32_t codePage) {
    if (kind == m_kind && codePage == m_codePage) {
        selectAll();
        return true;
    }
    // With the kind unchanged and either page unstated, there is no pair of pages to convert
    // between, so only the label changes and the window stays.
    if (kind == m_kind && (m_codePage == -1 || codePage == -1)) {
        m_codePage = codePage;
        return true;
    }
    if (m_length == 0) {
        m_kind = kind;
        m_codePage = codePage;
        return true;
    }
    if (m_kind == kEncodingNone || kind == kEncodingNone) {
        setError(kTextErrorConversion);
        return false;
    }
    const int32_t sourcePage = m_codePage == -1 ? kCodePageSystem : m_codePage;

    uint8_t* result = nullptr;
    uint32_t resultLength = 0;
    uint32_t resultCapacity = 0;

    // The source as 16-bit units: taken as they are, or converted into
    // `units`, sized by the converter's own measure.
    std::vector<char16_t> converted;
    // Points either into m_data or into converted, so neither may change until the result has been
    // filled.
    const char16_t* units = nullptr;
    uint32_t unitCount = 0;
    // Calls the converter twice, first without a target to learn the size in bytes, then to
    // convert. If 10 bytes are needed, 6 units are allocated and 12 bytes offered; the size that
    // comes back gives the real unit count. A nonzero result counts as failure.
    auto toUnits = [&](int32_t page) -> bool {
        uint32_t needed = 0;
        codePageToWide(m_length, m_data, page, nullptr, &needed);
        if (needed == 0)
            return false;
        try {
            converted.assign(needed / 2 + 1, 0);
        } catch (const std::bad_alloc&) {
            setError(kTextErrorMemory);
            return false;
        }
        uint32_t size = static_cast<uint32_t>(converted.size() * 2);
        if (codePageToWide(m_length, m_data, page, converted.data(), &size))
            return false;
        units = converted.data();
        unitCount = size / 2;
        return true;
    };

    if (kind == kEncodingUnits) {
        if (m_kind == kEncodingUnits) {
            units = reinterpret_cast<const char16_t*>(m_data);
            unitCount = m_length / 2;
        } else if (!toUnits(sourcePage)) {
            // Running out of memory is not a matter of the page, so the second attempt with the
            // system page is made only for other failures.
            if (m_error == kTextErrorMemory)
                return false;
            setError(kTextErrorCodePage);
            if (!toUnits(kCodePageSystem)) {
                if (m_error != kTextErrorMemory)
                    setError(kTextErrorConversion);
                return false;
            }
        }
        const uint64_t bytes = 2ull * unitCount;
        result = allocateBytes(bytes + 2);
        if (!result) {
            setError(kTextErrorMemory);
            return false;
        }
        if (bytes)
            std::memcpy(result, units, static_cast<size_t>(bytes));
        resultLength = static_cast<uint32_t>(bytes);
        resultCapacity = resultLength + 2;
    } else {
        if (m_kind == kEncodingUnits) {
            units = reinterpret_cast<const char16_t*>(m_data);
            unitCount = m_length / 2;
        } else if (!toUnits(sourcePage)) {
            if (m_error != kTextErrorMemory)
                setError(kTextErrorConversion);
            return false;
        }
        const int32_t targetPage = codePage == -1 ? kCodePageSystem : codePage;
        uint32_t needed = 0;
        bool lossy = false;
        if (unitCount > 0)
            wideToCodePage(&needed, targetPage, units, unitCount * 2, nullptr, nullptr);
        // Units that need no bytes at all in the target mean that the converter could not handle
        // them.
        if (unitCount > 0 && needed == 0) {
            setError(kTextErrorConversion);
            return false;
        }
        result = allocateBytes(static_cast<uint64_t>(needed) + 2);
        if (!result) {
            setError(kTextErrorMemory);
            return false;
        }
        uint32_t size = needed;
        if (unitCount > 0 &&
            wideToCodePage(&size, targetPage, units, unitCount * 2, result, &lossy)) {
            delete[] result;
            setError(kTextErrorConversion);
            return false;
        }
        // The length is what the second call reported, while the capacity keeps the size that was
        // measured and allocated.
        resultLength = unitCount > 0 ? size : 0;
        resultCapacity = needed + 2;
        // Characters the target page cannot hold do not make the conversion fail; they are only
        // flagged in the scan state.
        if (lossy) {
            m_scanState = kScanLostChars;
            if (!m_quiet && DebugTrace::current())
                traceReport2(3, static_cast<uint32_t>(m_traceRow));
        }
    }

    // Any recorded error discards the result, including one from before this call or the page
    // error set ahead of the second attempt. The new buffer is not yet owned by the text and must
    // be freed here.
    if (m_error) {
        delete[] result;
        return false;
    }
    replaceData(result, resultLength, resultCapacity);
    selectAll();
    m_kind = kind;
    m_codePage = codePage;
    return true;
}

// Bytes are rewritten only when one side holds 16-bit units and the other does not. Between two
// byte encodings only the label changes, and between two texts of units nothing does.
void EncodedString::adoptEncodingOf(const EncodedString& other) {
    const bool thisUnits = m_kind == kEncodingUnits;
    const bool otherUnits = other.m_kind == kEncodingUnits;
    if (thisUnits && !otherUnits) {
        convert(kEncodingSingleByte, kCodePageSystem);
        m_kind = other.m_kind;
        m_codePage = other.m_codePage;
    } else if (otherUnits && !thisUnits) {
        m_kind = kEncodingSingleByte;
        m_codePage = kCodePageSystem;
        convert(kEncodingUnits, kCodePageUtf16);
    } else if (!thisUnits && !otherUnits) {
        m_kind = other.m_kind;
        m_codePage = other.m_codePage;
    }
}

// Tells how many bytes follow a lead byte. In page 932, 0x83 has one and 0x41 none. A page without
// a case here records an error and is stepped through one byte at a time.
uint32_t EncodedString::trailByteCount(uint8_t lead) {
    switch (m_codePage) {
    case 932:
        return ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) ? 1 : 0;
    case 936:
        return (lead >= 0xA1 && lead <= 0xFE) ? 1 : 0;
    case 949:
    case 950:
        return (lead >= 0x81 && lead <= 0xFE) ? 1 : 0;
    case 51932:
        if (lead == 0x8F)
            return 2;
        return (lead == 0x8E || (lead >= 0xA1 && lead <= 0xFE)) ? 1 : 0;
    case 65001:
        return utf8SequenceLength(lead) - 1;
    case -1:
        return 0;
    default:
        setError(kTextErrorConversion);
        return 0;
    }
}

// Decodes one character and returns how many bytes to move on. The position must be below the
// length, since the first byte is read unchecked and the remaining count is unsigned. Where
// hasChar comes back false, the bytes are to be passed over without counting a character.
uint32_t EncodedString::stepAt(uint32_t position, uint32_t* value, bool* hasChar) const {
    const uint32_t left = m_length - position;
    const uint8_t* p = m_data + position;
    *hasChar = true;
    switch (m_kind) {
    case kEncodingSingleByte:
        *value = p[0];
        return 1;
    case kEncodingUnits:
        if (left < 2) {
            // A lone last byte is no unit.
            *value = 0;
            *hasChar = false;
            return 1;
        }
        *value = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8);
        return 2;
    case kEncodingMultiByte: {
        if (m_codePage == kCodePageUtf8) {
            Utf8Step step = stepUtf8(m_data, m_length, position);
            // nextChar and charAtPosition keep the step in 8 bits, where a length of 256 would
            // turn into 0.
            if (step.length > 255)
                step.length = 255;
            *value = step.codePoint;
            *hasChar = step.hasChar;
            return step.length;
        }
        // trailByteCount can record an error, so even a const scan such as charCount may set
        // m_error.
        uint32_t trail = const_cast<EncodedString*>(this)->trailByteCount(p[0]);
        uint32_t length = trail + 1;
        // A lead byte whose trail bytes are cut off by the end of the text is taken alone, so that
        // the scan never runs past the buffer.
        if (length > left)
            length = left;
        if (length == 2)
            *value = p[0] * 256u + p[1];
        else
            *value = p[0];
        return length;
    }
    default:
        *value = 0;
        *hasChar = false;
        return 1;
    }
}

// Reads without moving. A step of 0 asks for the character's length to be filled in; another value
// is left alone. Since 0 is also the value of a zero character, the end shows only in the scan
// state.
uint32_t EncodedString::charAtPosition(int32_t position, uint8_t& step) {
    if (position == -1) {
        if (m_length)
            setError(kTextErrorPosition);
        else
            m_scanState = kScanAtEnd;
        return 0;
    }
    if (position < 0 || static_cast<uint32_t>(position) >= m_length) {
        m_scanState = kScanAtEnd;
        return 0;
    }
    if (m_kind == kEncodingNone) {
        setError(kTextErrorNoEncoding);
        return 0;
    }
    uint32_t value;
    bool hasChar;
    uint32_t length = stepAt(static_cast<uint32_t>(position), &value, &hasChar);
    if (step == 0)
        step = static_cast<uint8_t>(length);
    return value;
}

// Moves first and then reads, so -1 stands before the first character. In the UTF-8 bytes 61 C3 A9
// the positions are 0 with step 1, then 1 with step 2, and then 3, the end, with step 0.
uint32_t EncodedString::nextChar(int32_t& position, uint8_t& step) {
    if (m_length == 0) {
        m_scanState = kScanAtEnd;
        if (position == -1)
            position = 0;
        return 0;
    }
    if (m_kind == kEncodingNone) {
        setError(kTextErrorNoEncoding);
        return 0;
    }
    // 64 bits, so that a position near the limit plus a step cannot overflow.
    int64_t next;
    if (position < 0) {
        next = 0;
    } else if (static_cast<uint32_t>(position) >= m_length) {
        next = m_length;
    } else {
        uint32_t advance;
        if (m_kind == kEncodingSingleByte) {
            advance = 1;
        } else if (m_kind == kEncodingUnits) {
            advance = 2;
        } else {
            uint32_t value;
            bool hasChar;
            // The step from the previous call saves decoding the character again. Whoever changes
            // the position must therefore set the step to 0, or a stale length would land inside a
            // character.
            advance = step ? step : stepAt(static_cast<uint32_t>(position), &value, &hasChar);
        }
        next = static_cast<int64_t>(position) + advance;
    }
    if (next >= m_length) {
        m_scanState = kScanAtEnd;
        position = static_cast<int32_t>(m_length);
        step = 0;
        return 0;
    }
    position = static_cast<int32_t>(next);
    uint32_t value;
    bool hasChar;
    step = static_cast<uint8_t>(stepAt(static_cast<uint32_t>(position), &value, &hasChar));
    return value;
}

// Constant time for the fixed-width kinds, where an odd last byte of units is not counted;
// multi-byte text is walked from its start on each call.
uint32_t EncodedString::charCount() const {
    switch (m_kind) {
    case kEncodingSingleByte:
        return m_length;
    case kEncodingUnits:
        return m_length / 2;
    case kEncodingMultiByte: {
        uint32_t count = 0;
        uint32_t position = 0;
        while (position < m_length) {
            uint32_t value;
            bool hasChar;
            position += stepAt(position, &value, &hasChar);
            if (hasChar)
                ++count;
        }
        return count;
    }
    default:
        return 0;
    }
}

// Clamping the limit before the position ensures position <= limit <= length. With 10 bytes, a
// request for 12 to 20 gives an empty window at 10. The offsets are bytes and are not aligned to
// characters.
void EncodedString::selectBytes(uint32_t position, uint32_t limit) {
    if (limit > m_length)
        limit = m_length;
    if (position > limit)
        position = limit;
    m_readPosition = position;
    m_readLimit = limit;
}

// Selects the characters from first up to but not including last, and returns how many there were.
// In the UTF-8 text 61 C3 A9 62, characters 1 to 2 give the byte window 1 to 3 and a count of 1.
uint32_t EncodedString::selectChars(uint32_t first, uint32_t last) {
    if (last < first)
        last = first;
    switch (m_kind) {
    case kEncodingSingleByte:
        selectBytes(first, last);
        return m_readLimit - m_readPosition;
    case kEncodingUnits: {
        // Doubled in 64 bits, as a large index would wrap in 32 and select the wrong place.
        const uint64_t start = 2ull * first;
        const uint64_t end = 2ull * last;
        selectBytes(start > m_length ? m_length : static_cast<uint32_t>(start),
                    end > m_length ? m_length : static_cast<uint32_t>(end));
        return (m_readLimit - m_readPosition) / 2;
    }
    case kEncodingMultiByte: {
        uint32_t position = 0;
        uint32_t index = 0;
        // Both ends start at the text's end, so a first index beyond the last character leaves an
        // empty window there.
        uint32_t start = m_length;
        uint32_t end = m_length;
        bool started = false;
        while (position < m_length) {
            if (!started && index == first) {
                start = position;
                started = true;
            }
            if (index == last) {
                end = position;
                break;
            }
            uint32_t value;
            bool hasChar;
            position += stepAt(position, &value, &hasChar);
            if (hasChar)
                ++index;
        }
        if (!started && index == first)
            start = position;
        selectBytes(start, end);
        // If the text ran out before last, only the characters present count: asking for 1 to 9 of
        // three characters returns 2.
        const uint32_t windowEnd = index < last ? index : last;
        return windowEnd > first ? windowEnd - first : 0;
    }
    default:
        setError(kTextErrorNoEncoding);
        return 0;
    }
}

// Looks at the window only, and an empty window is blank. Units are tested whole; in other
// encodings each byte is tested by itself without decoding.
bool EncodedString::isBlank() const {
    if (m_kind == kEncodingUnits) {
        for (uint32_t i = m_readPosition; i + 1 < m_readLimit; i += 2) {
            uint32_t unit = m_data[i] | (static_cast<uint32_t>(m_data[i + 1]) << 8);
            if (!isSpaceChar(unit))
                return false;
        }
        return true;
    }
    for (uint32_t i = m_readPosition; i < m_readLimit; ++i)
        if (!isSpaceChar(m_data[i]))
            return false;
    return true;
}

// The window must hold nothing but digits of the radix, as characters are not checked. Letters of
// either case start at 10, so 1F in radix 16 gives 1, then 1 * 16 + 15 = 31. Values beyond 32 bits
// wrap.
uint32_t EncodedString::toInt(uint32_t radix) const {
    uint32_t value = 0;
    uint32_t position = m_readPosition;
    while (position < m_readLimit && position < m_length) {
        uint32_t c;
        bool hasChar;
        uint32_t step = stepAt(position, &c, &hasChar);
        position += step;
        if (!hasChar)
            continue;
        uint32_t digit = c <= 0x40 ? c - 48 : (c <= 0x60 ? c - 55 : c - 87);
        value = value * radix + digit;
    }
    return value;
}

// Drops what follows the window but keeps what precedes it, and pulls a cursor beyond the new end
// back to it.
void EncodedString::truncateToWindow() {
    if (m_readLimit < m_length)
        m_length = m_readLimit;
    if (m_cursor != -1 && static_cast<uint32_t>(m_cursor) > m_length) {
        m_cursor = static_cast<int32_t>(m_length);
        m_step = 0;
    }
}

void EncodedString::saveWindow(EncodedStringMark& mark) const {
    mark.readPosition = m_readPosition;
    mark.readLimit = m_readLimit;
    mark.cursor = m_cursor;
    mark.step = m_step;
}

// The mark holds offsets and no bytes. If the text has become shorter since, the window is
// clamped, limit first; the cursor comes back as it was saved.
void EncodedString::restoreWindow(const EncodedStringMark& mark) {
    m_readPosition = mark.readPosition;
    m_readLimit = mark.readLimit;
    m_cursor = mark.cursor;
    m_step = mark.step;
    if (m_readLimit > m_length)
        m_readLimit = m_length;
    if (m_readPosition > m_readLimit)
        m_readPosition = m_readLimit;
}

// Gives up the buffer without freeing it. The caller must have taken the pointer beforehand and
// has to release it with delete[].
void EncodedString::detachData() {
    m_data = nullptr;
    m_capacity = 0;
    m_length = 0;
    m_readPosition = m_readLimit = 0;
}

// Compares the two windows by decoded values, so the texts may differ in encoding. The sign is the
// reverse of strcmp: 1 when this text sorts first, -1 when the other does. With prefix set, this
// text may end early: ab against abc gives 0 instead of 1, and abc against ab gives 1 instead of
// -1.
int EncodedString::compare(const EncodedString& other, bool prefix, bool caseSensitive) const {
    if (&other == this)
        return 0;
    uint32_t a = m_readPosition;
    uint32_t b = other.m_readPosition;
    const uint32_t aEnd = m_readLimit < m_length ? m_readLimit : m_length;
    const uint32_t bEnd = other.m_readLimit < other.m_length ? other.m_readLimit : other.m_length;
    while (true) {
        uint32_t ca = 0;
        uint32_t cb = 0;
        bool haveA = false;
        bool haveB = false;
        // Repeats over bytes that hold no character, so that they do not affect the result.
        while (a < aEnd && !haveA)
            a += stepAt(a, &ca, &haveA);
        while (b < bEnd && !haveB)
            b += other.stepAt(b, &cb, &haveB);
        if (!haveA && !haveB)
            return 0;
        if (!haveA)
            return prefix ? 0 : 1; // this text ends first
        if (!haveB)
            return prefix ? 1 : -1; // the other text ends first
        if (!caseSensitive) {
            ca = foldAscii(ca);
            cb = foldAscii(cb);
        }
        if (cb < ca)
            return -1;
        if (cb > ca)
            return 1;
    }
}

// The given text is the left side, so 1 means that it sorts before this one, and prefix asks
// whether this window begins with it. Only ASCII case is ignored.
int EncodedString::compareWide(const char16_t* text, bool prefix) const {
    EncodedString wide(text);
    return wide.compare(*this, prefix, false);
}

namespace {

// Ties a decoded character to its bytes, so that a match found by character index can be turned
// back into a byte window.
struct CharAt {
    uint32_t position;
    uint32_t length;
    uint32_t value;
};

} // namespace

// Searches from the cursor to the end of the text, whatever the window, and respects case. A match
// becomes the window: an in banana gives 1 to 3, and with the cursor at 3 it gives 3 to 5.
// Otherwise the window is left empty at the starting point, except that a recorded error returns
// before touching it. The cursor does not move.
bool EncodedString::find(const EncodedString& pattern) {
    if (m_error || pattern.m_error)
        return false;
    const uint32_t from = m_cursor < 0 ? 0 : static_cast<uint32_t>(m_cursor);
    std::vector<uint32_t> needle;
    for (uint32_t p = pattern.m_readPosition; p < pattern.m_readLimit && p < pattern.m_length;) {
        uint32_t value;
        bool hasChar;
        p += pattern.stepAt(p, &value, &hasChar);
        if (hasChar)
            needle.push_back(value);
    }
    std::vector<CharAt> chars;
    for (uint32_t p = from; p < m_length;) {
        uint32_t value;
        bool hasChar;
        uint32_t length = stepAt(p, &value, &hasChar);
        if (hasChar)
            chars.push_back({p, length, value});
        p += length;
    }
    // An empty pattern is never found, which also keeps countOccurrences from looping without
    // progress.
    if (!needle.empty()) {
        for (size_t i = 0; i + needle.size() <= chars.size(); ++i) {
            size_t k = 0;
            while (k < needle.size() && chars[i + k].value == needle[k])
                ++k;
            if (k == needle.size()) {
                const CharAt& last = chars[i + k - 1];
                m_readPosition = chars[i].position;
                m_readLimit = last.position + last.length;
                if (m_scanState == kScanAtEnd)
                    m_scanState = 0;
                return true;
            }
        }
    }
    const uint32_t at = from < m_length ? from : m_length;
    m_readPosition = at;
    m_readLimit = at;
    return false;
}

// Counts over the whole text, resuming after each match, so overlaps are not counted: aa occurs
// twice in aaaa but once in aaa. The window and cursor that find needs are put back afterwards.
uint32_t EncodedString::countOccurrences(const EncodedString& pattern) {
    EncodedStringMark mark;
    saveWindow(mark);
    uint32_t count = 0;
    int32_t start = -1;
    while (true) {
        m_cursor = start;
        if (!find(pattern))
            break;
        ++count;
        start = static_cast<int32_t>(m_readLimit);
        if (m_readLimit >= m_length)
            break;
    }
    restoreWindow(mark);
    return count;
}

// Works inside the window and ignores ASCII case, unlike find. A maximum of 0 or less means no
// limit. The replacement's bytes go in unconverted, so it must already be in this text's encoding.
// Returns 0 with the text unchanged when memory runs out.
uint32_t EncodedString::replace(const EncodedString& from, const EncodedString& to,
                                int32_t maximum) {
    const uint32_t windowStart = m_readPosition < m_length ? m_readPosition : m_length;
    const uint32_t windowEnd = m_readLimit < m_length ? m_readLimit : m_length;
    if (windowEnd <= windowStart)
        return 0;
    std::vector<uint32_t> fromChars;
    for (uint32_t p = from.m_readPosition; p < from.m_readLimit && p < from.m_length;) {
        uint32_t value;
        bool hasChar;
        p += from.stepAt(p, &value, &hasChar);
        if (hasChar)
            fromChars.push_back(foldAscii(value));
    }
    const uint8_t* toBytes = to.m_data ? to.m_data + to.m_readPosition : nullptr;
    const uint32_t toLength = to.m_readLimit > to.m_readPosition && to.m_readLimit <= to.m_length
                                  ? to.m_readLimit - to.m_readPosition
                                  : 0;
    // The result is built apart from the text, so from and to may share its buffer: they are read
    // to the end before replaceData frees it.
    std::vector<uint8_t> out;
    try {
        out.reserve(m_length);
        out.insert(out.end(), m_data, m_data + windowStart);
    } catch (const std::bad_alloc&) {
        setError(kTextErrorMemory);
        return 0;
    }
    uint32_t replaced = 0;
    uint32_t p = windowStart;
    try {
        while (p < windowEnd) {
            bool limitReached = maximum > 0 && replaced >= static_cast<uint32_t>(maximum);
            if (!limitReached && !fromChars.empty()) {
                uint32_t q = p;
                size_t k = 0;
                while (k < fromChars.size() && q < windowEnd) {
                    uint32_t value;
                    bool hasChar;
                    q += stepAt(q, &value, &hasChar);
                    if (!hasChar)
                        continue;
                    if (foldAscii(value) != fromChars[k])
                        break;
                    ++k;
                }
                if (k == fromChars.size() && q <= windowEnd) {
                    if (toLength)
                        out.insert(out.end(), toBytes, toBytes + toLength);
                    ++replaced;
                    // Resumes behind the match in the source, so text just put in is not searched
                    // again.
                    p = q;
                    continue;
                }
            }
            uint32_t value;
            bool hasChar;
            uint32_t length = stepAt(p, &value, &hasChar);
            // A character reaching past the window is cut at its end, because the bytes from there
            // on are appended after the loop and would otherwise appear twice.
            if (p + length > windowEnd)
                length = windowEnd - p;
            out.insert(out.end(), m_data + p, m_data + p + length);
            p += length;
        }
        out.insert(out.end(), m_data + windowEnd, m_data + m_length);
    } catch (const std::bad_alloc&) {
        setError(kTextErrorMemory);
        return 0;
    }
    if (out.size() + kHeadroom > kMaxBytes) {
        setError(kTextErrorMemory);
        return 0;
    }
    uint8_t* data = allocateBytes(out.size() + 2);
    if (!data) {
        setError(kTextErrorMemory);
        return 0;
    }
    if (!out.empty())
        std::memcpy(data, out.data(), out.size());
    // Signed, since the text may shrink. Replacing one by 1 in the 7 bytes of one ONE leaves 3
    // bytes, a delta of -4, and the window end moves from 7 to 3.
    const int64_t delta = static_cast<int64_t>(out.size()) - m_length;
    if (from.m_wipe || to.m_wipe)
        m_wipe = 1;
    replaceData(data, static_cast<uint32_t>(out.size()), static_cast<uint32_t>(out.size()) + 2);
    m_readPosition = windowStart;
    m_readLimit = static_cast<uint32_t>(windowEnd + delta);
    if (m_cursor != -1) {
        // A cursor behind the window moves with the text that follows it. One inside goes to the
        // window's start, as its old offset may no longer fall on a character, and one before it
        // stays.
        if (static_cast<uint32_t>(m_cursor) >= windowEnd)
            m_cursor = static_cast<int32_t>(m_cursor + delta);
        else if (static_cast<uint32_t>(m_cursor) >= windowStart)
            m_cursor = static_cast<int32_t>(windowStart);
    }
    m_step = 0;
    m_error = 0;
    m_scanState = 0;
    return replaced;
}
