#pragma once
// Book markup as a token stream: text, whitespace and tags, each tag with its
// name id, end and empty flags and its attributes.
//
// HtmlTokenizer here is a direct scanner over a BookSource: it reads text
// runs (of at most 30 characters), whitespace runs and tags with quoted or
// bare attribute values, decodes character references, drops tags whose
// name is not a tag name, skips comments, processing instructions,
// declarations and CDATA sections and gives SCRIPT content as raw text. It
// does not repair the nesting of elements (no implied end tags). Positions
// are the source's text positions.

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/reader/BookSource.h"

#include <cstdint>

class ByteStream;

struct HtmlAttribute {
    WideString value;
    uint32_t nameId = 0;
    bool valueRead = false;
};

// Token kinds of nextToken.
enum HtmlTokenKind : int32_t {
    kHtmlTokenEnd = 0,
    kHtmlTokenText = 1,
    kHtmlTokenTag = 2,
    kHtmlTokenSpace = 3,
    kHtmlTokenNone = 4,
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
    HtmlTokenizer();
    ~HtmlTokenizer() override;

    bool sourcePosition(int32_t* position) override;
    uint32_t tagKind(bool* endTag, bool* emptyTag) override;
    uint32_t attributeCount() override { return m_attributes.count(); }
    const HtmlAttribute* attributeAt(uint32_t index) override;

    // Drops the token state and reads on from position (0 is the start of
    // the document). resynchronise is accepted; this scanner starts at the
    // position as it is.
    bool seek(int32_t position, bool resynchronise) override;
    void setInputPosition(int32_t position) override;
    void seekWithin(int32_t position) override;
    void open(BookSource* source, int32_t argument) override;
    void close() override;
    int32_t nextToken() override;
    int32_t tokenKind() override { return m_kind; }
    const WideString& tokenText() override { return m_text; }
    // After a start tag: reads up to the end tag that balances it and gives
    // its id (0 at the end of input); after an end or empty tag its own id.
    uint32_t skipElement() override;
    BookSource* inputSource() override { return m_source; }
    int32_t inputMode() override { return m_argument; }
    // Position, then an empty element stack and end-tag queue (big-endian).
    bool saveState(ByteStream& stream) override;
    bool restoreState(ByteStream& stream) override;

    // The longest text run one token carries.
    static constexpr uint32_t kTextRun = 30;

private:
    int32_t peek(uint32_t ahead = 0);
    void advance(uint32_t n = 1);
    bool loadChunkAt(int32_t position);
    void releaseChunk();
    int32_t currentPosition();
    bool readTag();
    void skipPast(const char16_t* terminator, uint32_t length);
    bool readAttributeValue(WideString& value);
    bool readReference(WideString& out);
    void readRawText();

    BookSource* m_source = nullptr;
    int32_t m_argument = 0;
    TextChunk m_chunk;
    bool m_hasChunk = false;
    uint32_t m_index = 0;       // next unit within the chunk
    int32_t m_nextPosition = 0; // where to read when no chunk is held
    bool m_atEnd = false;

    int32_t m_kind = kHtmlTokenNone;
    uint32_t m_tagId = 0;
    bool m_endTag = false;
    bool m_emptyTag = false;
    bool m_inScript = false;
    WideString m_text;
    TypedSegmentedArray<HtmlAttribute> m_attributes;
    int32_t m_rereadLimit = 0;
};
