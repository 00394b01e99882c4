/*
 * Presents plain text as markup tokens by running a small state machine over a lexer. m_state
 * describes the token just given, not the next one, and tokenKind and tagKind answer from it, with
 * m_text deciding between word and space while reading. In kReading, nextToken first tries readRun
 * on the current chunk and otherwise calls read, which tries scanToken and then the lexer's
 * automaton; the other states go through nextMarkupToken. The reading paths must split the text
 * alike and advance m_column alike, because tab expansion depends on that column. End of input and
 * a failed allocation both lead to kEnded, so the closing tags still follow.
 */
#include "bookengine/markup/TextTokenizer.h"

#include "bookengine/base/ByteStream.h"
#include "bookengine/markup/AutomatonTables.h"
#include "bookengine/markup/HtmlNames.h"
#include "bookengine/markup/TokenText.h"

namespace {

using namespace automaton;

enum Instruction : int { iSpaces, iTabs, iLineEnd, iWord, kInstructionCount };

// The rows stand in the order of Instruction, whose values serve as indexes both in the automaton
// and in endScannedToken; reorder the two together.
const LexerInstruction kInstructions[kInstructionCount] = {
    {1, kPlainSpaces, 0, 0, {}},
    {1, kPlainTabs, 0, 0, {}},
    {1, kPlainLineEnd, 0, 0, {}},
    {1, kPlainWord, 0, 0, {}},
};

enum Column : uint32_t { kTab, kLf, kControl, kCr, kSpace, kPrintable, kColumnCount };

// Everything from '!' upwards is kPrintable, characters beyond ASCII included, so a no-break space
// is part of a word here and not a space.
uint32_t column(unsigned c) {
    switch (c) {
    case '\t':
        return kTab;
    case '\n':
        return kLf;
    case '\r':
        return kCr;
    case ' ':
        return kSpace;
    default:
        return c < '!' ? kControl : kPrintable;
    }
}

struct PlainAutomaton {
    Builder b;
    LexerTables tables;

    PlainAutomaton() {
        b.addMode(0, kColumnCount, 6, column);
        // 0: start; a control character is a lexical error.
        b.set(0, 0, kTab, 3);
        b.set(0, 0, kLf, 5);
        b.set(0, 0, kCr, 4);
        b.set(0, 0, kSpace, 2);
        b.set(0, 0, kPrintable, 1);
        // 1: a word.
        b.set(0, 1, kPrintable, 1);
        b.endAction(0, 1, token(iWord));
        // 2: spaces; 3: whitespace with a tab.
        b.set(0, 2, kSpace, 2);
        // One tab turns the whole run into kPlainTabs: state 3 has no way back to 2, so space,
        // tab, space is a single token.
        b.set(0, 2, kTab, 3);
        b.endAction(0, 2, token(iSpaces));
        b.set(0, 3, kSpace, 3);
        b.set(0, 3, kTab, 3);
        b.endAction(0, 3, token(iTabs));
        // 4: CR, with an LF after it; 5: LF, with a CR after it.
        b.set(0, 4, kLf, token(iLineEnd));
        b.endAction(0, 4, token(iLineEnd));
        b.set(0, 5, kCr, token(iLineEnd));
        b.endAction(0, 5, token(iLineEnd));
        tables = b.tables(0, kInstructions, kInstructionCount);
    }
};

// A line's column is at most 8 per character read since the last seek.
constexpr uint32_t kColumnsPerChar = 8;

} // namespace

const LexerTables& plainTextAutomaton() {
    static const PlainAutomaton automaton;
    return automaton.tables;
}

bool expandTabs(const WideString& text, uint32_t startColumn, WideString& out) {
    out.setEmpty();
    const uint32_t tabs = text.countChar('\t');
    // A tab becomes at most 8 spaces in place of one character, hence 7 more for each.
    if (!out.reserve(text.length() + 7 * tabs))
        return false;
    uint32_t column = startColumn;
    for (uint32_t i = 0; i < text.length(); ++i) {
        const char16_t c = text.data()[i];
        if (c == '\t') {
            // Between 1 and 8: column 7 gives 1 space, while column 8, already on a stop, gives 8.
            const uint32_t spaces = 8 - column % 8;
            if (!out.appendFill(u' ', spaces))
                return false;
            column += spaces;
        } else {
            if (!out.append(&c, 1))
                return false;
            ++column;
        }
    }
    return true;
}

TextTokenizer::TextTokenizer() : m_space(u" ") {
    m_lexer.setTables(plainTextAutomaton());
}

TextTokenizer::~TextTokenizer() {
    m_text.clear();
}

void TextTokenizer::open(BookSource* source, int32_t argument) {
    m_text.clear();
    m_source = source;
    m_argument = argument;
    m_lexer.attach(source, argument);
    seek(0, false);
}

// m_source is kept, so sourcePosition still returns true after this.
void TextTokenizer::close() {
    m_lexer.releaseChunks(m_lexer.currentEntry());
}

bool TextTokenizer::sourcePosition(int32_t* position) {
    if (!position)
        return false;
    *position = m_lexer.currentPosition();
    return m_source != nullptr;
}

// Moves only the lexer. State, column and text stay as they were, unlike after seek.
void TextTokenizer::setInputPosition(int32_t position) {
    m_lexer.setInputPosition(position);
}

bool TextTokenizer::seek(int32_t position, bool resynchronise) {
    if (position < 0)
        position = 0;
    m_text.clear();
    m_lexer.clearPending();
    // Position 0 replays the HTML and BODY start tags; any other position goes straight into the
    // text.
    m_state = position != 0 ? kReading : kStart;
    // The column counts from the seek point even in the middle of a line, so tabs further on are
    // expanded relative to it.
    m_column = 0;
    m_lexer.setInputPosition(position);
    if (resynchronise && position != 0) {
        // The partial word at the position is dropped.
        uint16_t code = 0;
        // Whatever token starts here is dropped, and neither state nor column takes account of it;
        // the column stays 0.
        m_lexer.nextToken(&code, kTextBudget);
        m_lexer.clearPending();
    }
    return true;
}

uint32_t TextTokenizer::tagKind(bool* endTag, bool* emptyTag) {
    bool end = false;
    bool empty = false;
    uint32_t id = 0;
    switch (m_state) {
    case kAfterHtml:
        id = kHtmlHtml;
        break;
    case kAfterBody:
        id = kHtmlBody;
        break;
    // kEnded is entered when reading stops and is itself the end tag BODY; the next call moves on
    // to the end tag HTML.
    case kEnded:
        id = kHtmlBody;
        end = true;
        break;
    case kAfterEndBody:
        id = kHtmlHtml;
        end = true;
        break;
    case kAfterBreak:
        id = kHtmlBr;
        empty = true;
        break;
    default:
        break;
    }
    if (endTag)
        *endTag = end;
    if (emptyTag)
        *emptyTag = empty;
    return id;
}

int32_t TextTokenizer::tokenKind() {
    switch (m_state) {
    case kAfterHtml:
    case kAfterBody:
    case kEnded:
    case kAfterEndBody:
    case kAfterBreak:
        return kHtmlTokenTag;
    // Words and single spaces both leave the state at kReading, so only the text tells them apart.
    case kReading:
        // A word's first character is above U+0020; a text of spaces's is
        // not, and no text is left after a seek.
        return m_text.isEmpty() || m_text.data()[0] <= ' ' ? kHtmlTokenSpace : kHtmlTokenText;
    // The text holds nothing but spaces, yet counts as text; the whitespace token is the one that
    // follows.
    case kSpacePending:
        return kHtmlTokenText;
    case kAfterSpace:
        return kHtmlTokenSpace;
    default:
        return kHtmlTokenEnd;
    }
}

// The commonest tokens, a word and a single space, read straight from the
// current chunk without read's general path (which leaves nothing pending in
// the lexer): the token's kind, or kHtmlTokenNone with nothing read for
// anything else, and whenever no chunk is current.
__attribute__((always_inline)) inline int32_t TextTokenizer::readRun() {
    const char16_t* p = nullptr;
    const uint32_t count = m_lexer.currentChunkRest(&p);
    if (count == 0)
        return kHtmlTokenNone;
    const char16_t c = p[0];
    if (c > ' ') {
        constexpr uint32_t kBudget = kTextBudget;
        const uint32_t n = printableRunLength(p, count, count < kBudget ? count : kBudget);
        if (n == count && n < kBudget)
            return kHtmlTokenNone; // the word may go on in the next chunk
        // A full budget is accepted even at the chunk's edge, and the remainder becomes the next
        // token: 70 printable characters inside one chunk come as 30, 30 and 10.
        m_column += n;
        m_lexer.takeChunkToken(n, m_text);
        return kHtmlTokenText;
    }
    // The next character must be known: a further space or tab would make this a longer run, which
    // read has to split or expand.
    if (c == ' ' && count > 1 && p[1] != ' ' && p[1] != '\t') {
        ++m_column;
        m_lexer.takeChunkToken(1, m_text);
        return kHtmlTokenSpace;
    }
    return kHtmlTokenNone;
}

int32_t TextTokenizer::nextToken() {
    if (m_state == kReading) {
        if (const int32_t kind = readRun(); kind != kHtmlTokenNone)
            return kind;
        return read();
    }
    return nextMarkupToken();
}

int32_t TextTokenizer::nextMarkupToken() {
    switch (m_state) {
    case kStart:
        m_state = kAfterHtml;
        m_text.clear();
        break;
    case kAfterHtml:
        m_state = kAfterBody;
        break;
    case kAfterBody:
    case kAfterBreak:
    case kAfterSpace:
    case kReading:
        // Set before read, because read may replace it with kAfterBreak, kSpacePending,
        // kAfterSpace or kEnded, and a word leaves it as it is.
        m_state = kReading;
        return read();
    case kEnded:
        m_state = kAfterEndBody;
        break;
    case kAfterEndBody:
        m_state = kDone;
        break;
    case kSpacePending:
        // The last space of a run is counted only now, when it is given; readToken counted the
        // ones before it.
        ++m_column;
        m_state = kAfterSpace;
        m_text = m_space;
        break;
    // kDone stays as it is, so further calls keep returning kHtmlTokenEnd.
    default:
        break;
    }
    return tokenKind();
}

// A token of the plain-text automaton read straight from the current chunk:
// false when the chunk ends before the token does, and for a control
// character (a lexical error), which the lexer reads.
__attribute__((always_inline)) inline bool TextTokenizer::scanToken(uint16_t* code) {
    uint32_t count = 0;
    const char16_t* p = m_lexer.scannable(&count);
    if (!p)
        return false;
    constexpr uint32_t kBudget = kTextBudget;
    const uint32_t limit = count < kBudget ? count : kBudget;
    const char16_t c = p[0];
    uint32_t n = 1;
    int32_t instruction = iWord;
    if (c > ' ') {
        n = printableRunLength(p, count, limit);
        *code = kPlainWord;
    } else if (c == ' ' || c == '\t') {
        bool tab = c == '\t';
        // The run is cut at the budget too. 40 spaces well inside a chunk make tokens of 30 and
        // 10, which callers see as a text of 29, a space, a text of 9 and a space.
        while (n < limit && (p[n] == ' ' || p[n] == '\t')) {
            tab = tab || p[n] == '\t';
            ++n;
        }
        instruction = tab ? iTabs : iSpaces;
        *code = tab ? kPlainTabs : kPlainSpaces;
    } else if (c == '\r' || c == '\n') {
        if (count < 2)
            return false; // its pair may start the next chunk
        if (p[1] == (c == '\r' ? '\n' : '\r'))
            n = 2;
        m_lexer.endScannedToken(n, iLineEnd);
        *code = kPlainLineEnd;
        return true;
    } else {
        return false;
    }
    if (n == count && n < kBudget)
        return false; // the run may go on in the next chunk
    m_lexer.endScannedToken(n, instruction);
    return true;
}

int32_t TextTokenizer::read() {
    const int32_t kind = readToken();
    // Only after readToken, which still takes the pending pieces into m_text; readRun relies on
    // nothing being left.
    m_lexer.clearPending();
    return kind;
}

int32_t TextTokenizer::readToken() {
    for (;;) {
        uint16_t code = 0;
        const int32_t result =
            scanToken(&code) ? Lexer::kToken : m_lexer.nextToken(&code, kTextBudget);
        if (result == Lexer::kEndOfInput || result == Lexer::kOutOfMemory) {
            m_state = kEnded;
            m_text.clear();
            return tokenKind();
        }
        if (result == Lexer::kNoToken) {
            // The character yields no token and no column, but it still splits a word: "a",
            // U+0001, "b" gives the words "a" and "b" with no space between them.
            m_lexer.skipChar(); // a control character
            continue;
        }
        switch (code) {
        case kPlainSpaces: {
            uint32_t n = 0;
            if (!m_lexer.singlePiece(&n))
                n = m_lexer.pendingTextLength();
            // The state stays kReading here; tokenKind recognises the space by m_text.
            if (n <= 1) {
                ++m_column;
                m_text = m_space;
                return kHtmlTokenSpace;
            }
            m_text.setEmpty();
            // All but the last space go out as text and the last as whitespace, so 5 spaces give a
            // text of 4 and then one space.
            if (!m_text.appendFill(u' ', n - 1)) {
                m_state = kEnded;
                return tokenKind();
            }
            m_column += n - 1;
            m_state = kSpacePending;
            return tokenKind();
        }
        case kPlainTabs: {
            WideString run;
            WideString expanded;
            // The run is expanded from the column where it starts. At column 3 a tab becomes 5
            // spaces: a text of 4 brings the column to 7, and the pending space to 8.
            if (!readTokenText(m_lexer, run, false, false, false) ||
                !expandTabs(run, m_column, expanded)) {
                m_state = kEnded;
                return tokenKind();
            }
            // A lone tab at column 7, for example, is worth one space and has nothing to split
            // off.
            if (expanded.length() <= 1) {
                ++m_column;
                m_text = m_space;
                m_state = kAfterSpace;
                return tokenKind();
            }
            expanded.substring(m_text, 0, expanded.length() - 1);
            m_column += m_text.length();
            m_state = kSpacePending;
            return tokenKind();
        }
        case kPlainLineEnd:
            m_state = kAfterBreak;
            // Each line starts again at column 0, which keeps tab stops relative to the line.
            m_column = 0;
            m_text.clear();
            return tokenKind();
        case kPlainWord:
            // A word within one chunk shares it as it stands.
            if (uint32_t n = 0; m_lexer.singlePiece(&n) && n > 0) {
                m_lexer.singlePieceSubstring(m_text, 0, n);
            } else if (!readTokenText(m_lexer, m_text, false, false, false)) {
                m_state = kEnded;
                return tokenKind();
            }
            // Counted in UTF-16 units, as expandTabs does.
            m_column += m_text.length();
            return kHtmlTokenText;
        default:
            continue;
        }
    }
}

uint32_t TextTokenizer::skipElement() {
    bool end = false;
    bool empty = false;
    const uint32_t id = tagKind(&end, &empty);
    if (tokenKind() != kHtmlTokenTag)
        return 0;
    // An end tag or the empty BR has no content, so nothing is read.
    if (end || empty)
        return id;
    for (;;) {
        const int32_t kind = nextToken();
        if (kind == kHtmlTokenEnd)
            return 0;
        // tagKind is called first and writes end, which the last operand then reads; keep this
        // order. A start tag BODY ends at the state kEnded.
        if (kind == kHtmlTokenTag && tagKind(&end, nullptr) == id && end)
            return id;
    }
}

// The text is not saved. After a restore tokenText is empty until the next token, but a pending
// space survives through the state.
bool TextTokenizer::saveState(ByteStream& stream) {
    stream.writeUInt32(static_cast<uint32_t>(m_lexer.currentPosition()));
    stream.writeUInt32(m_state);
    stream.writeUInt32(m_column);
    return stream.ok();
}

bool TextTokenizer::restoreState(ByteStream& stream) {
    uint32_t position = 0;
    uint32_t state = 0;
    uint32_t column = 0;
    const int32_t end = m_source ? m_source->textLength() : -1;
    const bool read = stream.remaining() >= 12 && stream.readUInt32(&position) &&
                      stream.readUInt32(&state) && stream.readUInt32(&column);
    // An unknown text length skips the upper check on the position. The product is taken in 64
    // bits, as 8 times the largest position does not fit in 32; at position 10 a column up to 88
    // is accepted. A refused record leaves the tokenizer at the start.
    if (!read || state >= kStateCount || position > INT32_MAX ||
        (end >= 0 && position > static_cast<uint32_t>(end)) ||
        column > static_cast<uint64_t>(position) * kColumnsPerChar + kColumnsPerChar) {
        seek(0, false);
        return false;
    }
    m_text.clear();
    m_lexer.clearPending();
    // Not done through seek, which would reset the state and the column.
    m_lexer.setInputPosition(static_cast<int32_t>(position));
    m_state = state;
    m_column = column;
    return true;
}
