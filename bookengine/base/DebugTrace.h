#pragma once
// The engine's process-wide diagnostic sink. The base types report error
// codes to the current sink; none is installed by default, so reports are
// dropped at the cost of one pointer test.

#include <cstdint>

class EncodedString;

class DebugTrace {
public:
    // -1 marks an absent number argument.
    static constexpr uint32_t kNoNumber = 0xFFFFFFFFu;

    // Installs this sink as the current one; the destructor restores the
    // sink that was current before.
    DebugTrace();
    virtual ~DebugTrace();

    DebugTrace(const DebugTrace&) = delete;
    DebugTrace& operator=(const DebugTrace&) = delete;

    static DebugTrace* current();
    static void setCurrent(DebugTrace* sink);

    // The three report operations: a code, three numbers (kNoNumber when
    // absent; a number may name a row of the text table) and two texts.
    virtual void report(int32_t code, uint32_t a, uint32_t b, uint32_t c, const char16_t* text1,
                        const char16_t* text2) = 0;
    virtual void report2(int32_t code, uint32_t a, uint32_t b, uint32_t c,
                         const char16_t* text1, const char16_t* text2) = 0;
    virtual void report3(int32_t code, uint32_t a, uint32_t b, uint32_t c,
                         const char16_t* text1, const char16_t* text2) = 0;

    // Stores a copy of a text in the sink's text table and gives its row,
    // or -1 when it cannot.
    virtual int32_t registerText(const EncodedString& text);

protected:
    DebugTrace* previous() const { return m_previous; }

private:
    DebugTrace* m_previous;
};

// Report helpers used by the base types: nothing happens without a sink.
void traceReport(int32_t code);
void traceReport2(int32_t code, uint32_t a);
