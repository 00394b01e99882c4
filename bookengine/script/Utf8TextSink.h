#pragma once
// The UTF-8 input side of the XML reader: a streaming parser of well-formed
// UTF-8 XML that takes its bytes in pieces and reports elements, attributes
// and text (character and entity references decoded) to its document
// handler. Comments, processing instructions, the XML declaration and
// document type or other "<!" declarations are skipped; CDATA sections are
// text. Whether an end tag closes the open element and what text may stand
// outside the document element are the handler's to decide. The first
// error stops the parse: every later write answers false, and end fails.

#include "bookengine/base/CodePage.h"
#include "bookengine/base/Lexer.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/TextSink.h"
#include "bookengine/base/WideString.h"

#include <cstdint>
#include <string>
#include <vector>

class XmlWriter;

// Parse states.
constexpr uint8_t kXmlStateContent = 0;
constexpr uint8_t kXmlStateSkipping = 1;
constexpr uint8_t kXmlStateTagOpen = 2;
constexpr uint8_t kXmlStateElementName = 3;
constexpr uint8_t kXmlStateAttributeName = 4;
constexpr uint8_t kXmlStateEquals = 5;
constexpr uint8_t kXmlStateCdata = 6;
constexpr uint8_t kXmlStateIdle = 7; // before begin, and once finished

// Error codes.
constexpr int32_t kXmlErrorMemory = 1;
constexpr int32_t kXmlErrorUtf8 = 2;
constexpr int32_t kXmlErrorToken = 3;
constexpr int32_t kXmlErrorName = 4;
constexpr int32_t kXmlErrorEquals = 5;
constexpr int32_t kXmlErrorQuote = 6;
constexpr int32_t kXmlErrorEntity = 7;
constexpr int32_t kXmlErrorUnfinished = 8;
constexpr int32_t kXmlErrorRefused = 9;
constexpr int32_t kXmlErrorTooDeep = 10; // more than kXmlMaxDepth open elements
constexpr int32_t kXmlErrorTooLong = 11; // a name or attribute value above kXmlMaxToken

constexpr uint32_t kXmlMaxDepth = 1024;
constexpr uint32_t kXmlMaxToken = 1u << 20;

class Utf8TextSink : public TextSink {
public:
    explicit Utf8TextSink(XmlWriter* handler);
    ~Utf8TextSink() override;
    Utf8TextSink(const Utf8TextSink&) = delete;
    Utf8TextSink& operator=(const Utf8TextSink&) = delete;

    // Starts a document; false when the handler refuses to begin. Without
    // a handler every event is refused.
    bool begin() override;
    // true when all bytes were accepted (a count of 0 is); the first error
    // stops the parse and every later write answers false.
    bool write(const uint8_t* bytes, uint32_t count) override;
    // true when the input formed one complete, well-formed document.
    bool end() override;
    // Sets error 9 and ends.
    void abort() override;

    // The pieces of text pending for the current token or value.
    // Stops the input: state idle, lexer mode 4, uncommitted pieces dropped.
    void finish();
    // Releases every piece; committed count and count 0.
    void clear();
    // Releases the pieces after the committed count.
    void dropUncommitted();
    // Appends source[from, to) as a new piece, less its last overlap units;
    // an overlap above the range's length trims the excess from the end of
    // the pending pieces instead (whole pieces dropped as needed). With
    // commit every pending piece becomes committed. false (and error 1)
    // when the piece can't be stored.
    bool appendRange(const WideString& source, uint32_t from, uint32_t to, bool commit,
                     uint32_t overlap);

    uint8_t parseState() const { return m_state; }
    int32_t error() const { return m_error; }
    bool isFinished() const { return m_state == kXmlStateIdle; }
    bool inEndTag() const { return m_endTag; }
    uint32_t pieceCount() const { return m_pieces.count(); }
    uint32_t committedCount() const { return m_committed; }
    const WideString& piece(uint32_t i) const { return m_pieces.at(i); }
    Lexer& lexer() { return m_lexer; }
    XmlWriter* handler() const { return m_handler; }
    // Bytes of an incomplete UTF-8 sequence kept for the next write.
    const uint8_t* carriedBytes(uint32_t* count) const {
        *count = m_carryCount;
        return m_carry;
    }

private:
    enum class Step : uint8_t;

    void trimPieces(uint32_t units);
    bool fail(int32_t code);
    bool feedChar(uint32_t c);
    // Takes whole the run of characters at bytes[*at] that the current step
    // would take one by one without any other effect; *at moves past it.
    bool takeRun(const uint8_t* bytes, uint32_t count, uint32_t* at);
    bool takeName(const uint8_t* bytes, uint32_t count, uint32_t* at);
    // A whole start or end tag, or a reference, that lies in the bytes and
    // needs nothing the parser does apart; otherwise nothing is taken.
    bool takeTag(const uint8_t* bytes, uint32_t count, uint32_t* at);
    bool takeReference(const uint8_t* bytes, uint32_t count, uint32_t* at);
    bool flushText();
    // Content text is handed on in pieces of bounded length.
    bool addText(uint32_t c);
    bool emitStart(bool empty);
    bool emitEnd();   // the end of the element named by m_element
    bool reportEnd(); // the end of the element named by m_endName
    bool decodeReference(uint32_t* c);
    bool endReference();
    bool appendToken(std::u16string& into, uint32_t c);
    // The attribute list's strings keep their buffers from tag to tag.
    void recycleAttributes();
    WideString* newAttribute(); // appended to the list, empty
    bool pushAttribute(const std::u16string& text);
    void go(Step step);

    XmlWriter* m_handler;
    uint8_t m_carry[6] = {};
    uint32_t m_carryCount = 0;
    CodePageInfo m_inputPage;
    CodePageInfo m_textPage;
    Lexer m_lexer;
    TypedSegmentedArray<WideString> m_pieces;
    uint32_t m_committed = 0;
    uint8_t m_state = kXmlStateIdle;
    bool m_endTag = false;
    int32_t m_error = 0;

    // The parser's finer position inside the constructs of parse state.
    Step m_step;
    Step m_referenceReturn;
    WideString m_text;          // content not yet reported
    std::u16string m_element;   // name of the tag being read
    std::u16string m_name;      // attribute name being read
    std::u16string m_value;     // attribute value being read
    std::u16string m_reference; // inside "&...;"
    std::vector<WideString> m_attributes;
    std::vector<WideString> m_spareTexts; // emptied strings of earlier tags
    WideString m_endName;                 // the name an end tag hands over
    uint32_t m_depth = 0;                 // open elements
    uint32_t m_quote = 0;
    uint32_t m_matched = 0; // characters of a fixed text matched so far
    bool m_seenRoot = false;
};
