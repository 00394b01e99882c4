#pragma once
// The table-driven scanner under the engine's tokenizers: a tokenizer hands
// it one automaton per lexer mode and an instruction list; the lexer
// classifies characters, follows the transitions and reports which
// instruction a finished token selects.
//
// Its input is a text source read in chunks: the characters of the current
// token are kept as pieces that share the chunks' memory (no copy), so a
// chunk stays loaded while a piece, or any string made from one, holds it.
// Before a chunk that something still shares is given back, the sharers are
// given a copy of its text.

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/TextSource.h"
#include "bookengine/base/WideString.h"

#include <cstdint>
#include <map>
#include <vector>

// Character classes beyond the 7-bit ones (which are their own value).
constexpr unsigned kLexerClassOther = 128; // also the continuation units of a character
constexpr unsigned kLexerClassCjk = 129;   // CJK characters and U+200C

// Instruction flag: switch to targetMode before the instruction applies.
constexpr uint16_t kLexerSwitchMode = 0x20;

struct LexerInstruction {
    uint16_t flags; // kLexerSwitchMode, plus 1 = final, 0 = not final, above 1 = invalid
    uint16_t operation;
    uint8_t value;
    uint8_t targetMode;
    uint8_t extra[2];
};
static_assert(sizeof(LexerInstruction) == 8, "instructions are 8 bytes");

// One automaton per mode. Transition table of mode m: rowCounts[m] rows of
// rowWidths[m] signed bytes; for state s and class c the entry at
// classMaps[m][c] + s * rowWidth is the next state (0 or more), -1 (stop
// before the character) or -k for k >= 2 (a token selecting instruction
// k - 2). The last column of each row is the row's default result.
struct LexerTables {
    uint32_t modeCount = 0;
    const int8_t* const* transitions = nullptr;
    const uint8_t* const* classMaps = nullptr; // 256 bytes each
    const int32_t* rowWidths = nullptr;
    const uint32_t* rowCounts = nullptr;
    uint32_t startMode = 0;
    const LexerInstruction* instructions = nullptr;
    uint32_t instructionCount = 0;
    // Set by checkLexerTables for tables found sound: setTables takes them
    // without walking them again.
    bool checked = false;
};

// Whether the description's class maps and states stay inside its tables
// (what setTables requires); marks them checked when they do.
bool checkLexerTables(LexerTables& tables);

// A chunk of the source's text that the lexer holds: the source's chunk
// and a string referring to its text without a copy. In use while the
// chunk's text is set.
struct SourceChunk {
    TextChunk chunk;
    WideString text;
    bool inUse() const { return chunk.text != nullptr; }
};

class Lexer {
public:
    // Results of nextToken.
    static constexpr int32_t kToken = 0;
    static constexpr int32_t kNoToken = 1; // a lexical error, or the budget ran out
    static constexpr int32_t kEndOfInput = 2;
    static constexpr int32_t kOutOfMemory = 3;

    Lexer();
    virtual ~Lexer();
    Lexer(const Lexer&) = delete;
    Lexer& operator=(const Lexer&) = delete;

    // Installs the tables (owned by the tokenizer; they must outlive the
    // lexer's use of them) and selects the start mode. A description whose
    // class maps or states point outside their tables is refused (false) and
    // leaves the lexer without tables; one marked checked is taken as sound.
    bool setTables(const LexerTables& tables);
    // Loads a mode's tables; nothing when it is current or does not exist.
    void selectMode(uint32_t mode) {
        if (mode != m_mode && mode < m_modeCount)
            loadMode(mode);
    }

    // Runs the automaton from the kept state over text[position, length):
    // see the source for the rules. Gives true when the scan ended (a token,
    // a stop, or the budget used up), false when it waits for more text.
    // position and budget (characters) move past what was consumed; the
    // result is lastResult(): the instruction number of the token, or -1.
    bool scan(const char16_t* text, uint32_t& position, uint32_t length, int32_t& budget);

    // Instruction n: switches mode first when it says so, then reports
    // whether it is final and its operation code. false for an invalid
    // instruction or number.
    bool instructionAt(uint32_t n, bool* final, uint16_t* operation);

    // Appends every pending piece to target; false when memory runs out.
    bool joinPending(WideString& target) const;
    // The collected text when it is a single piece: its units and their
    // count (null when nothing or several pieces were collected).
    const char16_t* singlePiece(uint32_t* length) const {
        if (m_spanEntry >= 0 && m_pending.count() == 0) {
            *length = m_spanLength;
            return m_chunks.at(static_cast<uint32_t>(m_spanEntry)).text.data() + m_spanFrom;
        }
        if (m_spanEntry < 0 && m_pending.count() == 1) {
            *length = m_pending.at(0).length();
            return m_pending.at(0).data();
        }
        *length = 0;
        return nullptr;
    }
    // out := n units of the single piece from its unit from, sharing the
    // piece's memory (singlePiece gave it).
    void singlePieceSubstring(WideString& out, uint32_t from, uint32_t n) const {
        if (m_spanEntry >= 0)
            m_chunks.at(static_cast<uint32_t>(m_spanEntry))
                .text.substring(out, m_spanFrom + from, n);
        else
            m_pending.at(0).substring(out, from, n);
    }
    void clearPending() {
        m_spanEntry = -1;
        if (m_pending.count() > 0)
            m_pending.clear();
    }
    uint32_t pendingTextLength() const;

    // 64 bytes, 2 bits per byte value: the units that follow a character's
    // first unit whose low byte is that value (null: none).
    void setLeadUnitTable(const uint8_t* table) { m_leadUnits = table; }
    // The start state, no result.
    void resetState() {
        m_state = 0;
        m_lastResult = -1;
    }

    static unsigned classOf(char16_t unit);

    // Instruction n of the installed list, null past its end.
    const LexerInstruction* instruction(uint32_t n) const {
        return n < m_instructionCount ? &m_instructions[n] : nullptr;
    }

    int32_t lastResult() const { return m_lastResult; }
    int32_t state() const { return m_state; }
    uint32_t mode() const { return m_mode; }
    uint32_t startMode() const { return m_startMode; }
    bool hasTables() const { return m_modeCount != 0; }

    // The collected pieces (the last one made a string of its own first).
    TypedSegmentedArray<WideString>& pending() {
        keepLastPiece();
        return m_pending;
    }
    const TypedSegmentedArray<WideString>& pending() const {
        const_cast<Lexer*>(this)->keepLastPiece();
        return m_pending;
    }
    EncodedString& input() { return m_input; }

    // Input. The source (not owned) is read with the argument as its layer;
    // attaching gives back the chunks of the one before.
    void attach(TextSource* source, int32_t argument);
    TextSource* source() const { return m_source; }
    int32_t sourceArgument() const { return m_argument; }
    // The next character to read is the one at the position; no current
    // chunk (the chunks stay loaded).
    void setInputPosition(int32_t position);
    // The text position of the next character.
    int32_t currentPosition();
    // Where the next character is, turned into its text position later by
    // positionOf (the same position currentPosition gives now).
    struct InputMark {
        int32_t start = 0; // the chunk's start, or the next input position
        uint32_t index = 0;
        bool inChunk = false;
    };
    InputMark inputMark() const {
        if (m_current < 0 || !m_source)
            return {m_nextPosition, 0, false};
        return {m_currentStart, m_index, true};
    }
    int32_t positionOf(const InputMark& mark) const {
        return mark.inChunk
                   ? m_source->runEnd(mark.start, static_cast<int32_t>(mark.index), m_argument)
                   : mark.start;
    }
    // A current chunk exists or one could be loaded.
    bool inputAvailable();
    // A chunk in use that covers the position, or a new one from the source
    // (in the lowest free entry); its entry and the index of the position in
    // it. False when the source has none or memory fails.
    bool findChunk(int32_t position, uint32_t* entry, uint32_t* index);
    // Gives back every chunk in use other than the given entry (-1: none)
    // that nothing else shares.
    void releaseChunks(int32_t except);
    // Up to this many chunks in use, every refill gives back the ones
    // nothing shares any longer; beyond it, a refill looks through them only
    // once their number has doubled since the last look, so that a reader
    // whose strings hold many small chunks does not walk them all per chunk.
    static constexpr uint32_t kChunksAlwaysChecked = 16;
    // Gives back every chunk; chunks still shared are copied for their
    // sharers first (one that cannot be copied is kept).
    void releaseAllChunks();
    // Loads the chunk of the next input position (see the source).
    bool refill();
    // The next character, or -1 at the end of the text; consumes nothing.
    int32_t peekChar() {
        if (m_current < 0 && !refill())
            return -1;
        return m_currentText[m_index];
    }
    // The characters of the current chunk from the next one on (the chunk
    // loaded first) and their count; null at the end of the text.
    const char16_t* peekChunk(uint32_t* count) {
        if (m_current < 0 && !refill())
            return nullptr;
        *count = m_currentLength - m_index;
        return m_currentText + m_index;
    }
    // Consumes n characters of those peekChunk gave (n at most their count).
    void skipInChunk(uint32_t n) {
        m_index += n;
        if (m_index >= m_currentLength)
            m_current = -1;
    }
    // Consumes one character (nothing at the end of the text).
    void skipChar() {
        if (m_current < 0 && !refill())
            return;
        if (++m_index >= m_currentLength)
            m_current = -1;
    }
    // Scans one token from the next character in the current mode: result
    // kToken with the token code of the instruction reached (its mode
    // switch done), kNoToken, kEndOfInput (no character left) or
    // kOutOfMemory. The token's characters become the pending pieces. A
    // token stops after budget characters with the end action of its state.
    int32_t nextToken(uint16_t* code, int32_t budget);
    // Whether the instruction of the last token was final (a token, not
    // skipped text).
    bool lastTokenFinal() const { return m_lastFinal; }
    // Releases and removes the last pending piece.
    void dropLastPiece();
    // Copies the pending pieces into one string of their own (piece 0).
    bool copyPendingPieces();
    // Moves the input back one character and then to the next token
    // boundary forward: after a ">", or at a "<" (at the first whitespace
    // met before it, when there was one), or the end of the text.
    bool resynchronise();
    // How far resynchronise looks for markup past the first whitespace it
    // met before it takes that whitespace as the boundary (a tag is never
    // that long), and the whitespace it looks for.
    static constexpr uint32_t kResyncLookahead = 8192;
    static bool isResyncSpace(int32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    // The chunk of an entry that findChunk gave.
    const TextChunk& chunkOf(uint32_t entry) const { return m_chunks.at(entry).chunk; }
    // The entry of the current chunk, -1 for none.
    int32_t currentEntry() const { return m_current; }
    // The chunks in use (for tests).
    uint32_t chunksInUse() const;

protected:
    void loadMode(uint32_t mode);
    // The default result of a row: its last column.
    int32_t rowDefault(int32_t state) const {
        const int8_t entry = m_transition[state * m_rowWidth + m_rowWidth - 1];
        return entry <= -2 ? -entry - 2 : -1;
    }
    int32_t nextTokenAcrossChunks(uint16_t* code, int32_t budget);
    int32_t finishToken(uint16_t* code);
    void releaseEntry(uint32_t index, bool copyShared);
    // The in-use entry whose chunk covers the position, -1 for none.
    int32_t entryCovering(int32_t position) const;
    void indexEntry(uint32_t index);
    bool appendPiece(const SourceChunk& entry, uint32_t from, uint32_t to);
    bool scanUnits(const char16_t* text, uint32_t& position, uint32_t length, int32_t& budget);
    // The last piece of a token is kept as a span of its chunk until
    // something asks for the pieces as strings, or a chunk may be given
    // back: then it becomes a string sharing the chunk's text.
    void keepLastPiece() {
        if (m_spanEntry >= 0)
            storeLastPiece();
    }
    bool storeLastPiece();

    EncodedString m_input;
    TypedSegmentedArray<WideString> m_pending;
    int32_t m_spanEntry = -1; // chunk entry of the span, -1 for none
    uint32_t m_spanFrom = 0;
    uint32_t m_spanLength = 0;
    TextSource* m_source = nullptr;
    int32_t m_argument = 0;
    TypedSegmentedArray<SourceChunk> m_chunks;
    uint32_t m_inUse = 0; // entries in use
    // The entries in use, by their chunk's start. The chunks a source hands
    // out do not overlap; when two in use do (a kept chunk of a source
    // attached before), covering chunks are looked for entry by entry.
    std::map<int32_t, uint32_t> m_byStart;
    // Nodes of m_byStart whose chunks were given back, reused for the next
    // chunks so that loading a chunk allocates no node.
    std::vector<std::map<int32_t, uint32_t>::node_type> m_spareNodes;
    bool m_overlapping = false;
    std::vector<uint32_t> m_freeEntries;       // a heap, lowest entry first
    uint32_t m_checkAt = kChunksAlwaysChecked; // in use at which refill next checks all
    int32_t m_nextPosition = 0;
    int32_t m_current = -1; // entry of the current chunk
    // The current chunk's text, length and start (meaningful while
    // m_current is set; an entry's string stays where it is while the
    // entry is in use).
    const char16_t* m_currentText = nullptr;
    const WideString* m_currentString = nullptr; // the entry's string of that text
    uint32_t m_currentLength = 0;
    int32_t m_currentStart = 0;
    uint32_t m_index = 0; // next character within it
    bool m_lastFinal = true;
    const uint8_t* m_leadUnits = nullptr;
    const int8_t* m_transition = nullptr;
    const uint8_t* m_classMap = nullptr;
    int32_t m_rowWidth = 0;
    uint32_t m_mode = 0;
    uint32_t m_startMode = 0;
    const int8_t* const* m_transitions = nullptr;
    const uint8_t* const* m_classMaps = nullptr;
    const int32_t* m_rowWidths = nullptr;
    uint32_t m_modeCount = 0;
    const LexerInstruction* m_instructions = nullptr;
    uint32_t m_instructionCount = 0;
    int32_t m_state = 0;
    int32_t m_lastResult = -1;
};
