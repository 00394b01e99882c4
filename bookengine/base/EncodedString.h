#pragma once
// Byte text that knows its encoding: a growable buffer with an encoding kind
// and code page, a read window, a character cursor and an error state.

#include <cstdint>

#include "bookengine/base/CharProperties.h"

class OebUrl;

// Encoding kinds.
constexpr uint32_t kEncodingNone = 0;
constexpr uint32_t kEncodingSingleByte = 1;
constexpr uint32_t kEncodingUnits = 2;
constexpr uint32_t kEncodingMultiByte = 3;

// Error codes.
constexpr int32_t kTextErrorMemory = 3;
constexpr int32_t kTextErrorNullBytes = 4;
constexpr int32_t kTextErrorNoEncoding = 5;
constexpr int32_t kTextErrorConversion = 6;
constexpr int32_t kTextErrorPosition = 8;
constexpr int32_t kTextErrorCodePage = 10;
constexpr int32_t kTextErrorMixedEncoding = 11;

// Scan states.
constexpr int32_t kScanAtEnd = 2;
constexpr int32_t kScanLostChars = 3;

uint32_t encodingKindOf(int32_t codePage);

struct EncodedStringMark {
    uint32_t readPosition;
    uint32_t readLimit;
    int32_t cursor;
    uint8_t step;
};

class EncodedString {
public:
    EncodedString() = default;
    explicit EncodedString(const char16_t* text); // 16-bit text, code page 65002
    explicit EncodedString(const char* text);     // UTF-8 text, code page 65001
    EncodedString(const EncodedString& other) { assign(other); }
    EncodedString& operator=(const EncodedString& other) {
        assign(other);
        return *this;
    }
    ~EncodedString() { freeData(); }

    // Construction and storage.
    void fromWideText(const char16_t* text);
    // The bytes up to the NUL, as Windows-1252 text (empty for null).
    void fromCp1252(const char* text);
    void freeData();
    void assign(const EncodedString& other);
    void setBytes(uint32_t n, const uint8_t* bytes);
    void setText(const uint8_t* bytes, uint32_t n, int32_t codePage);
    void setCodePage(int32_t codePage);
    void clear();
    bool grow(uint32_t n);
    bool reserveBytes(uint32_t n);
    bool reserveChars(uint32_t n);
    uint8_t* lockBytes(uint32_t n);
    void discardRead();
    const char16_t* wideText();
    const char* narrowText();

    // Appending.
    void appendBytes(int32_t codePage, const uint8_t* bytes, uint32_t n);
    void appendChar(uint32_t codePoint);
    uint32_t encodedSize(uint32_t codePoint) const;
    void appendNumber(uint32_t value, uint32_t radix);
    void appendZeros(uint32_t n);
    void appendTwoDigits(uint32_t value);
    void appendWindowTo(EncodedString& other) const;
    void appendWindowOf(const EncodedString& other);

    // Conversion.
    bool convert(uint32_t kind, int32_t codePage);
    bool toUtf16() { return convert(kEncodingUnits, 65002); }
    void adoptEncodingOf(const EncodedString& other);

    // Cursor and characters.
    uint32_t charAtPosition(int32_t position, uint8_t& step);
    uint32_t nextChar(int32_t& position, uint8_t& step);
    uint32_t scanNext() { return nextChar(m_cursor, m_step); }
    uint32_t scanChar() { return charAtPosition(m_cursor, m_step); }
    uint32_t charCount() const;
    uint32_t selectChars(uint32_t first, uint32_t last);
    bool isBlank() const;
    uint32_t toInt(uint32_t radix) const;
    // Bytes that follow a lead byte in this text's code page (error 6 for a
    // multi-byte code page without a rule).
    uint32_t trailByteCount(uint8_t lead);

    // Accessors.
    const uint8_t* data() const { return m_data; }
    uint32_t length() const { return m_length; }
    uint32_t capacity() const { return m_capacity; }
    int32_t codePage() const { return m_codePage; }
    uint32_t kind() const { return m_kind; }
    int32_t errorCode() const { return m_error; }
    int32_t scanState() const { return m_scanState; }
    uint32_t readPosition() const { return m_readPosition; }
    uint32_t readLimit() const { return m_readLimit; }
    int32_t cursor() const { return m_cursor; }
    uint8_t step() const { return m_step; }
    int32_t traceRow() const { return m_traceRow; }
    bool isEmpty() const { return m_length == 0; }
    bool isOk() const { return m_error == 0; }
    bool isQuiet() const { return m_quiet != 0; }
    void setQuiet(bool quiet) { m_quiet = quiet ? 1 : 0; }
    bool wipeOnFree() const { return m_wipe != 0; }
    void setWipeOnFree(bool wipe) { m_wipe = wipe ? 1 : 0; }
    void setTraceRow(int32_t row) { m_traceRow = row; }
    void clearErrors() {
        m_error = 0;
        m_scanState = 0;
    }
    void clearScanState() { m_scanState = 0; }
    void selectAll() {
        m_readPosition = 0;
        m_readLimit = m_length;
    }
    // Sets the read window to [position, limit), clamped to the text.
    void selectBytes(uint32_t position, uint32_t limit);
    bool windowIsEmpty() const { return m_readPosition >= m_readLimit; }
    bool isInWindow(int32_t position) const {
        return position != -1 && static_cast<uint32_t>(position) >= m_readPosition &&
               static_cast<uint32_t>(position) < m_readLimit;
    }
    void truncateToWindow();
    void saveWindow(EncodedStringMark& mark) const;
    void restoreWindow(const EncodedStringMark& mark);
    void detachData();

    // Records an error code (unless quiet) and reports it to the debug trace.
    void setError(int32_t code);
    // The row of a text in the current debug trace's text table, -1 without
    // a trace.
    static int32_t registerTraceRow(const EncodedString& text);

    // Comparing and searching.
    int compare(const EncodedString& other, bool prefix, bool caseSensitive) const;
    int compareWide(const char16_t* text, bool prefix) const;
    bool equals(const EncodedString& other) const { return compare(other, false, false) == 0; }
    bool equalsWide(const char16_t* text) const { return compareWide(text, false) == 0; }
    bool startsWithWide(const char16_t* text) const { return compareWide(text, true) == 0; }
    bool find(const EncodedString& pattern);
    uint32_t countOccurrences(const EncodedString& pattern);
    uint32_t replace(const EncodedString& from, const EncodedString& to, int32_t maximum);

    // Paths, links and markup (separators "/" and the backslash); written
    // beside the file-path helpers. The selects move the read window only.
    void selectAroundLast(uint32_t c1, uint32_t c2, bool takeAfter, bool skip);
    void selectDirectory();
    void selectExtension(bool withDot);
    void selectBaseName(bool keepDirectory);
    void selectWithoutTrailingBackslash();
    // base loses its last component, one more for each leading ".." of
    // relative, then gets a backslash (when not empty) and relative's rest;
    // false when the joined text holds an error.
    static bool resolveRelativePath(EncodedString& base, const EncodedString& relative);
    // The address written without its query (decoded) as 16-bit text; on
    // failure error 3 (reported unless quiet) and false. Defined with
    // OebUrl.
    bool assignUrl(const OebUrl& url);
    static bool urlEncode(const EncodedString& source, EncodedString& destination);
    static bool xmlEscape(const EncodedString& source, EncodedString& destination);

private:
    // The byte length of the character at position (at least 1, never past
    // the end) and its value; hasChar false for bytes that give none.
    uint32_t stepAt(uint32_t position, uint32_t* value, bool* hasChar) const;
    bool replaceData(uint8_t* data, uint32_t length, uint32_t capacity);
    void freeBuffer(uint8_t* data, uint32_t capacity) const;

    uint8_t m_quiet = 0;
    int32_t m_error = 0;
    int32_t m_scanState = 0;
    uint32_t m_kind = kEncodingNone;
    int32_t m_codePage = -1;
    uint32_t m_readPosition = 0;
    uint32_t m_readLimit = 0;
    int32_t m_cursor = -1;
    int32_t m_traceRow = -1;
    uint8_t m_step = 1;
    uint8_t m_wipe = 0;
    uint32_t m_capacity = 0;
    uint32_t m_length = 0;
    uint8_t* m_data = nullptr;
};
