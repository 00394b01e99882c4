#pragma once
// The engine's process-wide diagnostic sink. The base types report error
// codes to the current sink; none is installed by the program, so reports
// are dropped at the cost of one pointer test. A sink turns a report into a
// line of UTF-16 pieces and writes it to its trace file. Books on several
// threads report to the one sink: its reports, rows and writes take its lock.

#include "bookengine/base/Win32File.h"

#include <cstdint>
#include <memory>
#include <mutex>

class EncodedString;

class DebugTrace {
public:
    // -1 marks an absent number argument.
    static constexpr uint32_t kNoNumber = 0xFFFFFFFFu;
    // Codes each report operation knows (0 .. count - 1).
    static constexpr int32_t kReportCodes = 285;
    static constexpr int32_t kReport2Codes = 139;
    static constexpr int32_t kReport3Codes = 82;
    // The text table: rows of at most kRowUnits - 1 units and a terminator.
    static constexpr int32_t kRows = 400;
    static constexpr int32_t kRowUnits = 300;
    static constexpr uint32_t kDefaultSizeLimit = 1u << 20;

    // Row states.
    static constexpr uint8_t kRowFree = 0;
    static constexpr uint8_t kRowHeld = 1;
    static constexpr uint8_t kRowInUse = 2;

    // Installs this sink as the current one, without a trace file (reports
    // are formatted and handed to writePieces, which writes nothing).
    DebugTrace();
    // Installs this sink and appends its lines to the file at logPath; the
    // file is emptied before a line once it has reached sizeLimit bytes.
    DebugTrace(const EncodedString& logPath, uint32_t sizeLimit);
    // Restores the sink that was current before and closes the file.
    virtual ~DebugTrace();

    DebugTrace(const DebugTrace&) = delete;
    DebugTrace& operator=(const DebugTrace&) = delete;

    static DebugTrace* current();
    static void setCurrent(DebugTrace* sink);

    // The three report operations: a code, three numbers (kNoNumber when
    // absent) and two texts (may be null). The first number of the second
    // operation names a row of the text table (the text a report is about).
    virtual void report(int32_t code, uint32_t a, uint32_t b, uint32_t c, const char16_t* text1,
                        const char16_t* text2);
    virtual void report2(int32_t code, uint32_t a, uint32_t b, uint32_t c, const char16_t* text1,
                         const char16_t* text2);
    virtual void report3(int32_t code, uint32_t a, uint32_t b, uint32_t c, const char16_t* text1,
                         const char16_t* text2);
    // Writes NUL-terminated UTF-16 pieces, without their terminators, to the
    // trace file.
    virtual void writePieces(const char16_t* const* pieces, uint32_t count);
    // True for codes an operation drops.
    virtual bool dropReport2(int32_t code) { return code == 2 || code == 27; }
    virtual bool dropReport(int32_t code) { return code == 91; }
    virtual bool dropReport3(int32_t) { return false; }

    // Stores a copy of a text (its read window, at most kRowUnits - 1 units)
    // in the text table and gives its row, or -1 when it cannot.
    virtual int32_t registerText(const EncodedString& text);

    // The text of a row in use, or null.
    const char16_t* rowText(int32_t row) const;
    uint8_t rowState(int32_t row) const;
    // Marks a row in use as held: it is reused only when no row is free or
    // in use.
    void holdRow(int32_t row);

    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isLogOpen() const { return m_logOpen; }

    // The message text of a code of an operation (1, 2 or 3), or null.
    static const char16_t* messageText(int operation, int32_t code);

protected:
    DebugTrace* previous() const { return m_previous; }

private:
    static constexpr uint32_t kMaxPieces = 48;
    struct Line;

    void formatReport(int operation, int32_t code, uint32_t a, uint32_t b, uint32_t c,
                      const char16_t* text1, const char16_t* text2);
    bool ensureTable();

    std::unique_ptr<char16_t[]> m_table; // kRows x kRowUnits, made on first use
    uint8_t m_rowStates[kRows] = {};
    int32_t m_inUseCursor = 0;
    int32_t m_heldCursor = 0;
    Win32File m_log;
    mutable std::recursive_mutex m_lock;
    bool m_enabled = true;
    bool m_logOpen = false;
    uint32_t m_sizeLimit = kDefaultSizeLimit;
    DebugTrace* m_previous;
};

// Report helpers used by the base types: nothing happens without a sink.
void traceReport(int32_t code);
void traceReport2(int32_t code, uint32_t a);
