/*
 * Formats numbered engine reports into UTF-16 lines and appends them to a size-limited trace file.
 * The trace helpers pass a code to the current sink, whose report methods filter it under the
 * lock; formatReport then gathers pointers to text pieces and writePieces sends them to the file.
 * Sinks form a chain through m_previous, so destroy them in reverse order of creation.
 * registerText must run before a report2 that names its row, as formatReport only looks the row
 * up. The lock is recursive because formatting calls rowText and writePieces, which take it again.
 */
#include "bookengine/base/DebugTrace.h"

#include "bookengine/base/CodePage.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/WideString.h"

#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<DebugTrace*> g_current{nullptr};

const char16_t* const kDigits[10] = {u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9"};
const char16_t kSpace[] = u" ";
const char16_t kOpenQuote[] = u" \"";
const char16_t kCloseQuote[] = u"\"";
const char16_t kTextJoin[] = u": ";
const char16_t kBytes[] = u" bytes";
const char16_t kKiB[] = u" KiB";
const char16_t kMiB[] = u" MiB";
const char16_t kLineEnd[] = u"\n";

struct KnownMessage {
    int operation;
    int32_t code;
    const char16_t* text;
};

// The codes the base types report; every other code gets a numbered text.
const KnownMessage kKnown[] = {
    {1, 3, u"Out of memory for a text"},       {1, 4, u"Text bytes expected, none given"},
    {1, 5, u"Text has no encoding"},           {1, 6, u"Text conversion failed"},
    {1, 8, u"Text position outside the text"}, {1, 10, u"Code page not available"},
    {1, 11, u"Texts of different encodings"},  {1, 14, u"Out of memory for a text list"},
    {2, 3, u"Characters lost converting"},
};

// Codes of the first operation whose first number is a byte count.
bool isMemoryCode(int32_t code) {
    return code == 3 || code == 14;
}

// The statics are built once, on the first call, even when several threads arrive together.
// Numbered texts fill the slots first and kKnown overwrites some of them, so a kKnown entry needs
// an operation of 1 to 3 and a code below that operation's count. The tables do not change
// afterwards, which keeps the pointers from messageText valid.
std::vector<std::u16string>& messageTable(int operation) {
    static std::vector<std::u16string> tables[3];
    static const bool built = [] {
        const int32_t counts[3] = {DebugTrace::kReportCodes, DebugTrace::kReport2Codes,
                                   DebugTrace::kReport3Codes};
        for (int op = 0; op < 3; ++op) {
            tables[op].resize(static_cast<size_t>(counts[op]));
            for (int32_t code = 0; code < counts[op]; ++code) {
                std::string text =
                    "Engine report " + std::to_string(op + 1) + "." + std::to_string(code);
                tables[op][static_cast<size_t>(code)] = std::u16string(text.begin(), text.end());
            }
        }
        for (const KnownMessage& known : kKnown)
            tables[known.operation - 1][static_cast<size_t>(known.code)] = known.text;
        return true;
    }();
    (void)built;
    return tables[operation - 1];
}

} // namespace

// The pieces of one line: pointers to fixed texts, row texts, the report's
// own texts and digits.
struct DebugTrace::Line {
    // Only pointers are stored, so a piece must stay unchanged until writePieces has run. The
    // longest report takes 39 of the 48 slots: the message, three numbers of a space and ten
    // digits, two joined texts and the line end.
    const char16_t* pieces[kMaxPieces];
    uint32_t count = 0;

    void add(const char16_t* piece) {
        if (piece && count < kMaxPieces - 1) // room is kept for the line end
            pieces[count++] = piece;
    }
    // Fixed-width decimal digits (at least width of them).
    void addNumber(uint32_t value, uint32_t width) {
        // Ten places hold the largest 32-bit value, 4294967295. Digits are collected lowest first
        // and added in reverse: 42 with width 7 is stored as 2, 4 and five zeros and comes out as
        // 0000042.
        uint8_t digits[10];
        uint32_t n = 0;
        do {
            digits[n++] = static_cast<uint8_t>(value % 10);
            value /= 10;
        } while (value);
        while (n < width && n < 10)
            digits[n++] = 0;
        while (n)
            add(kDigits[digits[--n]]);
    }
    void addByteCount(uint32_t value) {
        if (value <= 1024) {
            addNumber(value, 1);
            add(kBytes);
        } else if (value < 1049600) {
            // Division drops the remainder, so 2047 prints as 1 KiB. MiB starts at 1025 KiB:
            // 1048576 still prints as 1024 KiB, 1049600 as 1 MiB.
            addNumber(value / 1024, 1);
            add(kKiB);
        } else {
            addNumber(value / 1048576, 1);
            add(kMiB);
        }
    }
    void end() { pieces[count++] = kLineEnd; }
};

DebugTrace::DebugTrace() : m_previous(g_current) {
    g_current = this;
}

DebugTrace::DebugTrace(const EncodedString& logPath, uint32_t sizeLimit)
    : m_sizeLimit(sizeLimit), m_previous(g_current) {
    g_current = this;
    if (m_log.open(logPath, kOpenWrite | kOpenAlways | kOpenShareRead)) {
        // New lines go after those already in the file. If the open fails, the sink stays
        // installed and writePieces returns without writing.
        m_log.seek(0, FILE_END);
        m_logOpen = true;
    }
}

DebugTrace::~DebugTrace() {
    DebugTrace* self = this;
    // The previous sink comes back only if this one is still current; a sink put in place since
    // then by setCurrent stays.
    g_current.compare_exchange_strong(self, m_previous);
    m_log.close();
}

DebugTrace* DebugTrace::current() {
    return g_current;
}

void DebugTrace::setCurrent(DebugTrace* sink) {
    g_current = sink;
}

const char16_t* DebugTrace::messageText(int operation, int32_t code) {
    if (operation < 1 || operation > 3 || code < 0)
        return nullptr;
    const std::vector<std::u16string>& table = messageTable(operation);
    if (static_cast<size_t>(code) >= table.size())
        return nullptr;
    return table[static_cast<size_t>(code)].c_str();
}

void DebugTrace::report(int32_t code, uint32_t a, uint32_t b, uint32_t c, const char16_t* text1,
                        const char16_t* text2) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    // The range test comes before the virtual dropReport, so an override sees only codes 0 to 284.
    if (!m_enabled || code < 0 || code >= kReportCodes || dropReport(code))
        return;
    formatReport(1, code, a, b, c, text1, text2);
}

void DebugTrace::report2(int32_t code, uint32_t a, uint32_t b, uint32_t c, const char16_t* text1,
                         const char16_t* text2) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_enabled || code < 0 || code >= kReport2Codes || dropReport2(code))
        return;
    formatReport(2, code, a, b, c, text1, text2);
}

void DebugTrace::report3(int32_t code, uint32_t a, uint32_t b, uint32_t c, const char16_t* text1,
                         const char16_t* text2) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_enabled || code < 0 || code >= kReport3Codes || dropReport3(code))
        return;
    formatReport(3, code, a, b, c, text1, text2);
}

void DebugTrace::formatReport(int operation, int32_t code, uint32_t a, uint32_t b, uint32_t c,
                              const char16_t* text1, const char16_t* text2) {
    Line line;
    line.add(messageText(operation, code));
    const uint32_t numbers[3] = {a, b, c};
    for (int i = 0; i < 3; ++i) {
        const uint32_t n = numbers[i];
        if (n == kNoNumber)
            continue;
        // Here the number is a row index, not a value to print. Code 3 with a row holding abc
        // gives: Characters lost converting "abc". A row without text adds nothing.
        if (i == 0 && operation == 2) {
            if (const char16_t* text = rowText(static_cast<int32_t>(n))) {
                line.add(kOpenQuote);
                line.add(text);
                line.add(kCloseQuote);
            }
            continue;
        }
        line.add(kSpace);
        // Code 3 with 2048 ends in 2 KiB, while code 8 with 12 ends in 0000012.
        if (i == 0 && operation == 1 && isMemoryCode(code))
            line.addByteCount(n);
        else
            line.addNumber(n, 7);
    }
    for (const char16_t* text : {text1, text2}) {
        if (text) {
            line.add(kTextJoin);
            line.add(text);
        }
    }
    line.end();
    writePieces(line.pieces, line.count);
}

void DebugTrace::writePieces(const char16_t* const* pieces, uint32_t count) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!m_logOpen)
        return;
    // The size is tested once, before the first piece, so emptying the file does not split a line,
    // and the file can pass the limit by up to one line.
    if (m_log.size() >= static_cast<int64_t>(m_sizeLimit)) {
        m_log.seek(0, FILE_BEGIN);
        m_log.truncate(0);
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t n = wideTextLength(pieces[i]);
        if (n)
            m_log.write(pieces[i], n * sizeof(char16_t));
    }
}

bool DebugTrace::ensureTable() {
    // When memory runs out m_table stays null and the next call tries again. The new units are
    // uninitialised; m_rowStates keeps rowText away from rows not yet written.
    if (!m_table)
        m_table.reset(new (std::nothrow) char16_t[static_cast<size_t>(kRows) * kRowUnits]);
    return m_table != nullptr;
}

int32_t DebugTrace::registerText(const EncodedString& text) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (!ensureTable())
        return -1;
    const uint32_t start = text.readPosition();
    const uint32_t limit = text.readLimit() < text.length() ? text.readLimit() : text.length();
    // A start at or past the limit gives 0 bytes instead of a wrapped difference, and the row then
    // holds an empty string.
    const uint32_t bytes = limit > start ? limit - start : 0;
    const uint8_t* source = text.data() ? text.data() + start : nullptr;

    // The text as 16-bit units.
    std::vector<char16_t> converted;
    const char16_t* units = nullptr;
    uint32_t unitCount = 0;
    if (text.codePage() == kCodePageUtf16) {
        units = reinterpret_cast<const char16_t*>(source);
        unitCount = bytes / 2;
    } else if (bytes) {
        const int32_t page = text.codePage() == -1 ? kCodePageSystem : text.codePage();
        // Capacities are in bytes, hence capacity / 2 units below. The whole window is converted
        // although at most 299 units are kept, so a long text can fail the first attempt; size
        // then holds the bytes needed for the second.
        uint32_t capacity = page == kCodePageUtf8 ? 900 : 600;
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                converted.assign(capacity / 2 + 1, 0);
            } catch (const std::bad_alloc&) {
                return -1;
            }
            uint32_t size = capacity;
            if (!codePageToWide(bytes, source, page, converted.data(), &size)) {
                units = converted.data();
                unitCount = size / 2;
                break;
            }
            if (attempt == 1 || size <= capacity)
                return -1;   // failed for another reason than room
            capacity = size; // enlarged once
        }
        if (!units)
            return -1;
    }

    int32_t row = -1;
    // Nothing sets a row back to free, so the first 400 texts take rows 0 to 399 in order. Later
    // ones overwrite existing rows.
    for (int32_t i = 0; i < kRows && row < 0; ++i) {
        if (m_rowStates[i] == kRowFree)
            row = i;
    }
    // Round robin over the rows in one state: the cursor moves past the row it gives, so with all
    // rows in use text 401 takes row 0 and text 402 row 1.
    auto fromCursor = [&](int32_t& cursor, uint8_t state) {
        for (int32_t k = 0; k < kRows; ++k) {
            const int32_t i = (cursor + k) % kRows;
            if (m_rowStates[i] == state) {
                cursor = (i + 1) % kRows;
                return i;
            }
        }
        return -1;
    };
    if (row < 0)
        row = fromCursor(m_inUseCursor, kRowInUse);
    if (row < 0)
        row = fromCursor(m_heldCursor, kRowHeld);
    if (row < 0)
        return -1;

    char16_t* out = m_table.get() + static_cast<size_t>(row) * kRowUnits;
    const uint32_t n = unitCount < kRowUnits - 1 ? unitCount : kRowUnits - 1;
    // units can be null when there is nothing to copy.
    if (n)
        std::memcpy(out, units, n * sizeof(char16_t));
    out[n] = 0;
    // A reused held row loses its hold.
    m_rowStates[row] = kRowInUse;
    return row;
}

// The pointer outlives the lock, and registerText may later overwrite the row. formatReport is
// covered because its callers hold the lock until the line is written.
const char16_t* DebugTrace::rowText(int32_t row) const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (row < 0 || row >= kRows || !m_table || m_rowStates[row] == kRowFree)
        return nullptr;
    return m_table.get() + static_cast<size_t>(row) * kRowUnits;
}

uint8_t DebugTrace::rowState(int32_t row) const {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    return row >= 0 && row < kRows ? m_rowStates[row] : kRowFree;
}

void DebugTrace::holdRow(int32_t row) {
    std::lock_guard<std::recursive_mutex> hold(m_lock);
    if (row >= 0 && row < kRows && m_rowStates[row] == kRowInUse)
        m_rowStates[row] = kRowHeld;
}

void traceReport(int32_t code) {
    // The pointer is loaded once, so the test and the call use the same sink even if another
    // thread changes the current one in between.
    if (DebugTrace* sink = g_current)
        sink->report(code, DebugTrace::kNoNumber, DebugTrace::kNoNumber, DebugTrace::kNoNumber,
                     nullptr, nullptr);
}

void traceReport2(int32_t code, uint32_t a) {
    if (DebugTrace* sink = g_current)
        sink->report2(code, a, DebugTrace::kNoNumber, DebugTrace::kNoNumber, nullptr, nullptr);
}
