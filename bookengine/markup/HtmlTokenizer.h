#pragma once
// Book markup as a token stream: text, whitespace and tags, each tag with its
// name id, end and empty flags and its attributes.
//
// HtmlTokenizer reads HTML through a table-driven lexer (the HTML automaton,
// fed chunk by chunk by the lexer's input), turns its raw tokens into tags
// with attributes, decodes character references in text, keeps the stack of
// open elements and repairs the nesting: implied end tags are reported before
// the tag that implies them, misplaced tags are dropped, so that every start
// tag it reports is eventually matched by an end tag (elements still open at
// the end of the input stay open). Positions are the source's text
// positions.
//
// Reading:
//     HtmlTokenizer tokenizer;
//     tokenizer.open(source, 0);
//     tokenizer.seek(0, true);
//     for (;;) {
//         int32_t at = 0;
//         tokenizer.sourcePosition(&at);       // where the token starts
//         const int32_t kind = tokenizer.nextToken();
//         if (kind == kHtmlTokenNone) continue; // read again
//         if (kind == kHtmlTokenEnd) break;
//         ... tokenText(), tagKind(), attributeText() ...
//     }

#include "bookengine/base/Lexer.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/markup/MarkupLexer.h"
#include "bookengine/reader/BookSource.h"

#include <cstdint>

class ByteStream;

struct HtmlAttribute {
    WideString value;
    uint32_t nameId = 0;
    bool valueRead = false; // it got a value, or turned out to have none
};

// Token kinds of nextToken.
enum HtmlTokenKind : int32_t {
    kHtmlTokenEnd = 0,
    kHtmlTokenText = 1,
    kHtmlTokenTag = 2,
    kHtmlTokenSpace = 3,
    kHtmlTokenNone = 4,      // no token yet: read again, ignore the token text
    kHtmlTokenBreakText = 5, // one break-anywhere character (U+200C, CJK)
};

class HtmlTag {
public:
    virtual ~HtmlTag(); // 0
    // The text position of the next character to read (read it before
    // nextToken for the token's start).
    virtual bool sourcePosition(int32_t* position) = 0; // 1
    // The name id of the current tag (0 when the last token was no tag).
    virtual uint32_t tagKind(bool* endTag, bool* emptyTag) = 0;   // 2
    virtual uint32_t attributeCount() = 0;                        // 3
    virtual const HtmlAttribute* attributeAt(uint32_t index) = 0; // 4
    // The first attribute with that id: its text (emptied and false without).
    virtual bool attributeText(uint32_t nameId, WideString& text); // 5
    // Its text converted by parseAttributeValue.
    virtual bool attributeValue(uint32_t nameId, int32_t* value); // 6
};

// The operations both tokenizers (HTML and plain text) give their readers.
class MarkupTokenizer : public HtmlTag {
public:
    // Drops the token state and reads on from position: 0 is the start of
    // the document (no element open); any other position is taken to lie
    // inside BODY. With resynchronise the reading moves on to the next
    // token boundary first.
    virtual bool seek(int32_t position, bool resynchronise) = 0; // 7
    // The next character to read; nothing else changes.
    virtual void setInputPosition(int32_t position) = 0; // 8
    // Re-reads from an earlier position of the same input (see the HTML
    // tokenizer).
    virtual void seekWithin(int32_t position) = 0;               // 9
    virtual void open(BookSource* source, int32_t argument) = 0; // 10
    // Gives back the source's chunks the tokenizer no longer reads.
    virtual void close() = 0;                       // 11
    virtual int32_t nextToken() = 0;                // 12
    virtual int32_t tokenKind() = 0;                // 13
    virtual const WideString& tokenText() = 0;      // 14
    virtual uint32_t skipElement() = 0;             // 15
    virtual BookSource* inputSource() = 0;          // 16
    virtual int32_t inputMode() = 0;                // 17
    virtual bool saveState(ByteStream& stream) = 0; // 18
    // Reads what saveState wrote; false (and the tokenizer left at the
    // start of the document) for damaged data.
    virtual bool restoreState(ByteStream& stream) = 0; // 19
};

class HtmlTokenizer : public MarkupTokenizer {
public:
    // The longest text run one token carries, and the longest other raw
    // token (a comment, a CDATA section, a piece of script text).
    static constexpr int32_t kTextBudget = 30;
    static constexpr int32_t kMarkupBudget = 255;
    // The most elements open at once; deeper start tags are dropped.
    static constexpr uint32_t kMaxDepth = 1024;
    // Texts joined into one token at most (a word with references).
    static constexpr uint32_t kMaxJoins = 5;

    HtmlTokenizer();
    ~HtmlTokenizer() override;

    bool sourcePosition(int32_t* position) override;
    uint32_t tagKind(bool* endTag, bool* emptyTag) override;
    uint32_t attributeCount() override;
    const HtmlAttribute* attributeAt(uint32_t index) override;

    bool seek(int32_t position, bool resynchronise) override;
    void setInputPosition(int32_t position) override;
    // Records the current position as the re-read limit and moves back to
    // the position when it lies before it: until the limit, start tags are
    // reported as they stand (empty, except VIDEO and AUDIO), without the
    // nesting check and without changing the open elements.
    void seekWithin(int32_t position) override;
    void open(BookSource* source, int32_t argument) override;
    void close() override;
    int32_t nextToken() override;
    int32_t tokenKind() override { return m_kind; }
    const WideString& tokenText() override { return m_text; }
    // After a start tag that is neither empty nor an end tag: reads up to
    // the end tag that balances it and gives its id (0 at the end of
    // input); after an end or empty tag its own id.
    uint32_t skipElement() override;
    BookSource* inputSource() override { return m_source; }
    int32_t inputMode() override { return m_argument; }
    // Position, the open elements and the end tags still to report
    // (big-endian words, padded to 4 bytes).
    bool saveState(ByteStream& stream) override;
    bool restoreState(ByteStream& stream) override;

    // The two table options (both on at construction): no TABLE inside an
    // open TABLE, and a TABLE needs an INLINE attribute.
    void setNoNestedTables(bool on) { m_noNestedTables = on; }
    void setTablesNeedInline(bool on) { m_tablesNeedInline = on; }
    bool tablesNeedInline() const { return m_tablesNeedInline; }

    // The open elements, bottom first (for tests and the layout).
    uint32_t openElementCount() const { return m_stack.count(); }
    uint32_t openElementAt(uint32_t index) const { return m_stack.at(index); }

private:
    // Reading states of readToken.
    enum ReadState : uint8_t {
        kContent = 0,
        kTagName = 1,
        kAttribute = 2,
        kAfterAttributeName = 3,
        kValue = 4,
        kCdata = 6,
    };
    // Resume states.
    static constexpr uint8_t kResumeContent = 0;
    static constexpr uint8_t kResumeEndTagName = 1;
    static constexpr uint8_t kResumeRawText = 5;
    static constexpr int32_t kCdataText = 6; // internal kind: dropped

    void reset(int32_t position);
    int32_t deferToken(int32_t result, uint16_t code, int32_t start);
    int32_t readToken();
    bool scanContent(uint16_t* code);
    bool readRun(int32_t* kind);
    bool endRawText(uint32_t cut);
    int32_t joinTest(int32_t kind);
    // m_text in the tokenizer's own buffer, ready for appending (its text
    // kept with keep, else emptied); false when memory runs out.
    bool ownText(bool keep);
    // Empties m_text, keeping its own buffer for the next built text.
    void releaseText();
    // Keeps m_text's own buffer aside before m_text is given other text.
    void stashOwnText();
    bool storeValue(bool decodeAndStrip);
    bool addAttribute(uint32_t id);
    void clearAttributes();
    bool hasAttribute(uint32_t id) const;
    bool nestingCheck(int32_t position);
    void dropTag();
    int32_t reportTag(uint32_t id, bool endTag, bool emptyTag, bool touchStack);
    void failRestore();

    MarkupLexer m_lexer;
    BookSource* m_source = nullptr;
    int32_t m_argument = 0;

    // End tags implied by a tag, reported before it.
    TypedSegmentedArray<uint8_t> m_queue;
    uint32_t m_queueRead = 0;
    int32_t m_queuePosition = 0;
    TypedSegmentedArray<uint8_t> m_stack; // open elements, bottom first

    uint8_t m_resume = kResumeContent;
    bool m_afterRawText = false;
    int32_t m_rawEndPosition = 0; // the "<" of the "</" that ended raw text
    int32_t m_rereadLimit = 0;

    // The last token.
    int32_t m_kind = kHtmlTokenNone;
    uint32_t m_tagId = 0;
    bool m_endTag = false;
    bool m_emptyTag = false;
    bool m_hideAttributes = false; // an implied end tag has none

    // The tag read and accepted but not yet reported (0 for none).
    uint32_t m_heldId = 0;
    bool m_heldEnd = false;
    bool m_heldEmpty = false;
    int32_t m_heldPosition = 0;

    // The tag being read.
    uint8_t m_readState = kContent;
    bool m_skipping = false;
    uint32_t m_readId = 0;
    bool m_readEnd = false;
    bool m_readEmpty = false;

    // A raw token put back while joined text was given first: the lexer's
    // result, its code and where it starts.
    bool m_deferred = false;
    int32_t m_deferredResult = Lexer::kToken;
    uint16_t m_deferredCode = 0;
    int32_t m_deferredPosition = 0;

    TypedSegmentedArray<HtmlAttribute> m_attributes;
    WideString m_text;
    WideString m_spare; // m_text's own buffer while m_text shares a chunk
    bool m_append = false;
    uint32_t m_joins = 0;

    bool m_noNestedTables = true;
    bool m_tablesNeedInline = true;
};
