/*
 * Tests for the path an HTTP response takes: a case-insensitive header store, the begin, chunk,
 * end protocol of the response parser base class, and two readers that turn an XML error document
 * into a typed error object. The parser tests drive a subclass with scripted hooks, whose call
 * counters show whether the base class reached a hook or stopped short of it. Log lines and their
 * levels count as behaviour here, so a capturing sink has to exist before the calls whose output
 * is checked. The error readers get the root element of a tree that must stay alive while they
 * read it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "devicesdk/common/LumoraWebserviceErrorParser.h"
#include "devicesdk/common/VRDSErrorParser.h"
#include "devicesdk/common/WebResponseHeaders.h"
#include "devicesdk/common/WebResponseParser.h"
#include "devicesdk/common/XMLNode.h"
#include "devicesdk/common/XMLParser.h"
#include "tests/devicesdk/support/CapturingLogOutput.h"

using namespace TarvelDevice::Common;
using TarvelDevice::Common::Testing::CapturingLogOutput;

// Names are folded to lower case when stored, and lookup ignores case. The two spellings of
// Content-Type therefore share one slot: three additions leave two headers, and the later value
// replaces the earlier one.
TEST(WebResponseHeaders, LowerCasedNamesLastValueWins) {
    WebResponseHeaders headers;
    EXPECT_EQ(headers.getStatusCode(), 200u);
    EXPECT_EQ(headers.getNumHeaders(), 0u);
    headers.addHeader("Content-Type", "text/xml");
    headers.addHeader("X-QEL-Warn", "stale");
    headers.addHeader("content-type", "application/xml");
    ASSERT_EQ(headers.getNumHeaders(), 2u);
    // The indexes seen here fit both insertion order and alphabetical order, so this test does not
    // settle which of the two the container keeps.
    EXPECT_STREQ(headers.getHeaderName(0), "content-type");
    EXPECT_STREQ(headers.getHeaderValue(0), "application/xml");
    EXPECT_STREQ(headers.getHeaderName(1), "x-qel-warn");
    EXPECT_STREQ(headers.getHeaderByName("CONTENT-TYPE"), "application/xml");
    EXPECT_EQ(headers.getHeaderByName("missing"), nullptr);
    EXPECT_EQ(headers.getHeaderByName(nullptr), nullptr);

    CapturingLogOutput sink;
    // A null name or a null value is refused with one log line each, hence the count of 2 below.
    // Nothing is stored, so index 2 is still one past the end and yields null.
    headers.addHeader(nullptr, "v");
    headers.addHeader("n", nullptr);
    EXPECT_EQ(sink.count("WebResponseHeaders: addHeader: Header cannot be added. Name or value "
                         "was null."),
              2);
    EXPECT_EQ(headers.getHeaderName(2), nullptr);
    EXPECT_EQ(headers.getHeaderValue(2), nullptr);
    EXPECT_TRUE(sink.contains("WebResponseHeaders: getHeaderName: index out of range"));
    EXPECT_TRUE(sink.contains("WebResponseHeaders: getHeaderValue: index out of range"));

    headers.setStatusCode(404);
    // The copy is taken while there are two headers. Adding a third to the source must leave the
    // copy at 2, which would fail if the two objects shared storage.
    WebResponseHeaders copy(headers);
    headers.addHeader("later", "1");
    EXPECT_EQ(copy.getStatusCode(), 404u);
    EXPECT_EQ(copy.getNumHeaders(), 2u);
    WebResponseHeaders assigned;
    assigned = headers;
    EXPECT_EQ(assigned.getNumHeaders(), 3u);
}

namespace {

// A parser whose hooks are scripted by the test.
class ScriptedParser : public WebResponseParser {
public:
    ScriptedParser() : WebResponseParser("ScriptedParser") {}

    // Becomes the result of internalBeginParse. True means the subclass wants to read the body of
    // an HTTP error itself, so the base class records no ParseErrorHttpStatus.
    bool takeOverErrors = false;
    // Raised from the chunk hook after the bytes are appended, so body also holds the chunk that
    // failed.
    ParseError errorOnChunk = ParseErrorNone;
    ParseError errorOnEnd = ParseErrorNone;
    int beginCalls = 0;
    int chunkCalls = 0;
    int endCalls = 0;
    std::string body;

    using WebResponseParser::getState;
    using WebResponseParser::setParseError;

protected:
    bool internalBeginParse(const WebResponseHeaders&) override {
        ++beginCalls;
        return takeOverErrors;
    }
    void internalParseBodyChunk(const char* bytes, uint32_t length) override {
        ++chunkCalls;
        // Uses the explicit length, because a chunk is a byte range and need not end in a zero
        // byte.
        body.append(bytes, length);
        if (errorOnChunk != ParseErrorNone) {
            setParseError(errorOnChunk);
        }
    }
    void internalEndParse() override {
        ++endCalls;
        if (errorOnEnd != ParseErrorNone) {
            setParseError(errorOnEnd);
        }
    }
};

// Callers pass the result straight to beginParse. That temporary dies at the end of the call
// statement, so the headers can be used only during beginParse.
WebResponseHeaders withStatus(uint32_t status) {
    WebResponseHeaders headers;
    headers.setStatusCode(status);
    return headers;
}

} // namespace

TEST(WebResponseParser, SuccessfulResponse) {
    CapturingLogOutput sink;
    ScriptedParser parser;
    parser.beginParse(withStatus(200));
    EXPECT_EQ(parser.getState(), WebResponseParser::StateBegun);
    EXPECT_EQ(parser.parseBodyChunk("ab", 2), ParseErrorNone);
    EXPECT_EQ(parser.parseBodyChunk("c", 1), ParseErrorNone);
    EXPECT_EQ(parser.endParse(), ParseErrorNone);
    EXPECT_EQ(parser.getState(), WebResponseParser::StateEnded);
    EXPECT_EQ(parser.body, "abc");
    EXPECT_EQ(parser.endCalls, 1);
    // A clean run has to log nothing at all, which is why the sink is created before the parser
    // does any work.
    EXPECT_TRUE(sink.m_lines.empty());
}

TEST(WebResponseParser, HttpErrorNotTakenOverStopsTheBody) {
    CapturingLogOutput sink;
    ScriptedParser parser;
    // With takeOverErrors left false, a 404 turns into a parse error inside beginParse, before any
    // body arrives.
    parser.beginParse(withStatus(404));
    EXPECT_EQ(parser.getParseError(), ParseErrorHttpStatus);
    EXPECT_FALSE(parser.shouldParseBody());
    EXPECT_EQ(sink.levelOf("ScriptedParser: HTTP Error: 404"), LogLevelInfo);
    // One refused chunk produces two separate complaints, one about shouldParseBody and one about
    // the earlier error, and the hook is not run.
    EXPECT_EQ(parser.parseBodyChunk("x", 1), ParseErrorHttpStatus);
    EXPECT_TRUE(sink.contains("ScriptedParser: shouldParseBody is false. parseBodyChunk should "
                              "not be called"));
    EXPECT_TRUE(sink.contains("ScriptedParser: parseBodyChunk: called after another method "
                              "returned a parse error."));
    EXPECT_EQ(parser.chunkCalls, 0);
    EXPECT_EQ(parser.endParse(), ParseErrorHttpStatus);
    EXPECT_EQ(parser.endCalls, 0);
    // After an HTTP error the parser reaches its ended state even though no chunk was accepted.
    // Without an error, begin followed directly by end stays in the begun state.
    EXPECT_EQ(parser.getState(), WebResponseParser::StateEnded);
}

TEST(WebResponseParser, HttpErrorTakenOverKeepsTheBodyFlowing) {
    CapturingLogOutput sink;
    ScriptedParser parser;
    parser.takeOverErrors = true;
    parser.beginParse(withStatus(500));
    // The status is still logged when the subclass takes over, but it no longer counts as a parse
    // error, so chunks reach the hook.
    EXPECT_EQ(parser.getParseError(), ParseErrorNone);
    EXPECT_TRUE(parser.shouldParseBody());
    EXPECT_TRUE(sink.contains("HTTP Error: 500"));
    EXPECT_EQ(parser.parseBodyChunk("e", 1), ParseErrorNone);
    EXPECT_EQ(parser.chunkCalls, 1);
}

TEST(WebResponseParser, EndWithoutBodyReportsMalformedDocument) {
    CapturingLogOutput sink;
    ScriptedParser parser;
    // The end hook runs even when no chunk came, which lets a subclass report an empty body as
    // malformed.
    parser.errorOnEnd = ParseErrorMalformedResponse;
    parser.beginParse(withStatus(200));
    EXPECT_EQ(parser.endParse(), ParseErrorMalformedResponse);
    EXPECT_EQ(sink.levelOf("ScriptedParser: endParse called before parseBodyChunk. Confirm that "
                           "this is by design."),
              LogLevelWarn);
    EXPECT_EQ(sink.levelOf("ScriptedParser: endParse: Malformed response. Confirm all received"),
              LogLevelError);
    // An end before any body leaves the parser in its begun state.
    EXPECT_EQ(parser.getState(), WebResponseParser::StateBegun);
}

TEST(WebResponseParser, MalformedChunkStopsLaterHooks) {
    CapturingLogOutput sink;
    ScriptedParser parser;
    parser.errorOnChunk = ParseErrorMalformedResponse;
    parser.beginParse(withStatus(200));
    EXPECT_EQ(parser.parseBodyChunk("x", 1), ParseErrorMalformedResponse);
    // A malformed chunk is logged at info level, while a malformed document found by endParse is
    // logged as an error.
    EXPECT_EQ(sink.levelOf("ScriptedParser: parseBodyChunk: Malformed response. confirm all"),
              LogLevelInfo);
    EXPECT_EQ(parser.parseBodyChunk("y", 1), ParseErrorMalformedResponse);
    // The first chunk ran the hook that raised the error. The second was turned away before the
    // hook, so the counter stays at 1 and endParse skips its hook as well.
    EXPECT_EQ(parser.chunkCalls, 1);
    EXPECT_EQ(parser.endParse(), ParseErrorMalformedResponse);
    EXPECT_EQ(parser.endCalls, 0);
    EXPECT_TRUE(sink.contains("ScriptedParser: endParse: called after another method returned a "
                              "parse error."));
}

// Each row runs its steps on a fresh parser and checks the final state and the error line. A
// repeated begin does not rewind: Begin, Chunk, Begin stays in StateBody. With an HTTP error the
// chunk is refused, so Begin, Chunk stays in StateBegun.
TEST(WebResponseParser, StateTable) {
    enum Step { Begin, Chunk, End };
    struct Case {
        std::vector<Step> steps;
        bool httpError;
        WebResponseParser::WebResponseParserState finalState;
        const char* line; // expected error line, or null for none
    };
    using S = WebResponseParser;
    const Case cases[] = {
        {{Begin}, false, S::StateBegun, nullptr},
        {{Chunk}, false, S::StateNone, "ScriptedParser: parseBodyChunk called before beginParse"},
        {{End}, false, S::StateNone, "ScriptedParser: endParse called before beginParse"},
        {{Begin, Begin}, false, S::StateBegun, "beginParse has been called more than once."},
        {{Begin, Chunk, Begin}, false, S::StateBody, "beginParse has been called more than once."},
        {{Begin, Chunk, End, Begin}, false, S::StateEnded, "called more than once."},
        {{Begin, Chunk}, false, S::StateBody, nullptr},
        {{Begin, Chunk}, true, S::StateBegun, "shouldParseBody is false. parseBodyChunk should"},
        {{Begin, End}, false, S::StateBegun, nullptr},
        {{Begin, End}, true, S::StateEnded, nullptr},
        {{Begin, Chunk, Chunk, End}, false, S::StateEnded, nullptr},
        {{Begin, Chunk, End, Chunk}, false, S::StateEnded, "parseBodyChunk called after endParse"},
        {{Begin, Chunk, End, End}, false, S::StateEnded, nullptr},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        // Only error lines are captured. Begin, End also logs a warning about the missing body,
        // which would otherwise break the rows that expect no line.
        CapturingLogOutput sink(LogLevelError);
        ScriptedParser parser;
        for (Step step : c.steps) {
            if (step == Begin) {
                parser.beginParse(withStatus(c.httpError ? 404 : 200));
            } else if (step == Chunk) {
                parser.parseBodyChunk("x", 1);
            } else {
                parser.endParse();
            }
        }
        EXPECT_EQ(parser.getState(), c.finalState) << "case " << i;
        // Rows with an HTTP error and no expected line check the state alone.
        if (c.line != nullptr) {
            EXPECT_TRUE(sink.contains(c.line)) << "case " << i;
        } else if (!c.httpError) {
            // The message operands are evaluated only when the check fails, and then m_lines has
            // at least one entry, so indexing element 0 is valid.
            EXPECT_TRUE(sink.m_lines.empty()) << "case " << i << ": " << sink.m_lines[0].text;
        }
    }
}

// A call out of order is logged but sets no parse error. That is why the hooks keep running here,
// whereas a recorded parse error blocks them.
TEST(WebResponseParser, StepsGoOnAfterAStateComplaint) {
    CapturingLogOutput sink;
    ScriptedParser parser;
    // Out of order: the hook still runs.
    EXPECT_EQ(parser.parseBodyChunk("x", 1), ParseErrorNone);
    EXPECT_EQ(parser.chunkCalls, 1);
    parser.beginParse(withStatus(200));
    parser.beginParse(withStatus(200));
    EXPECT_EQ(parser.beginCalls, 2);
}

TEST(WebResponseParser, LastParseErrorWins) {
    CapturingLogOutput sink;
    ScriptedParser parser;
    // The first call is silent because no error was set before it. The second replaces 3 with 0,
    // which clears the error and logs both numbers.
    EXPECT_TRUE(parser.setParseError(ParseErrorMalformedResponse));
    EXPECT_FALSE(sink.contains("setParseError"));
    EXPECT_TRUE(parser.setParseError(ParseErrorNone));
    EXPECT_EQ(parser.getParseError(), ParseErrorNone);
    EXPECT_EQ(sink.levelOf("ScriptedParser: setParseError has been called more than once.  Was 3, "
                           "Now 0."),
              LogLevelInfo);
}

namespace {

// Parses a whole document; the parser keeps the tree.
struct ParsedDocument {
    explicit ParsedDocument(const std::string& xml) {
        // The result is ignored on purpose of the callers' check: a failed chunk makes
        // parseEndOfDocument return null, and the tests assert on document.
        parser.parseChunk(xml.data(), static_cast<uint32_t>(xml.size()));
        document = parser.parseEndOfDocument();
    }
    XMLParser parser;
    // Borrowed from parser, so it is not deleted here and must not be used once this object is
    // gone.
    XMLNode* document = nullptr;
};

} // namespace

// The reader's own precedence decides, not document order: FileNotFoundError wins although
// InternalError precedes it. A name that occurs twice does not count as a match, so two
// InvalidOrder children give UnrecognizedError. An empty container is also unrecognized, while two
// containers or none give no error object.
TEST(ServiceErrorParsers, LumoraWebserviceError) {
    struct Case {
        const char* xml;
        int expected; // -1 for no error object
    };
    const Case cases[] = {
        {"<r><LumoraWebServicesError><InvalidOrder/><UnknownError/></LumoraWebServicesError></r>",
         InvalidOrder},
        {"<r><LumoraWebServicesError><InvalidOrder/><InvalidOrder/></LumoraWebServicesError></r>",
         UnrecognizedError},
        {"<r><LumoraWebServicesError><InternalError>x</InternalError><FileNotFoundError/>"
         "</LumoraWebServicesError></r>",
         FileNotFoundError},
        {"<r><LumoraWebServicesError><DuplicateDeviceName/></LumoraWebServicesError></r>",
         DuplicateDeviceName},
        {"<r><LumoraWebServicesError/></r>", UnrecognizedError},
        {"<r><LumoraWebServicesError/><LumoraWebServicesError/></r>", -1},
        {"<r><other/></r>", -1},
    };
    for (const Case& c : cases) {
        ParsedDocument parsed(c.xml);
        ASSERT_NE(parsed.document, nullptr) << c.xml;
        // Child 0 of the document node is the root element, which is the node the reader expects.
        const XMLNode* root = parsed.document->getChild(0);
        // The reader hands over a new object, and the unique_ptr frees it at the end of each
        // iteration.
        std::unique_ptr<LumoraWebserviceError> error(LumoraWebserviceErrorParser::parseError(root));
        if (c.expected < 0) {
            EXPECT_EQ(error, nullptr) << c.xml;
        } else {
            ASSERT_NE(error, nullptr) << c.xml;
            EXPECT_EQ(error->getErrorType(), c.expected) << c.xml;
        }
    }
    EXPECT_EQ(LumoraWebserviceErrorParser::parseError(nullptr), nullptr);
}

// A specific child wins over message, even when message comes first. Message alone gives
// VrdsMessage, an unknown child gives VrdsUnrecognized, and a response without an error element
// gives no object.
TEST(ServiceErrorParsers, VRDSError) {
    struct Case {
        const char* xml;
        int expected;
    };
    const Case cases[] = {
        {"<response><error><customer_not_found/></error></response>", VrdsCustomerNotFound},
        {"<response><error><message>m</message><duplicate_account_name/></error></response>",
         VrdsDuplicateAccountName},
        {"<response><error><device_already_registered/></error></response>",
         VrdsDeviceAlreadyRegistered},
        {"<response><error><message>text</message></error></response>", VrdsMessage},
        {"<response><error><other/></error></response>", VrdsUnrecognized},
        {"<response><ok/></response>", -1},
    };
    for (const Case& c : cases) {
        ParsedDocument parsed(c.xml);
        ASSERT_NE(parsed.document, nullptr) << c.xml;
        std::unique_ptr<VRDSError> error(VRDSErrorParser::parseError(parsed.document->getChild(0)));
        if (c.expected < 0) {
            EXPECT_EQ(error, nullptr) << c.xml;
        } else {
            ASSERT_NE(error, nullptr) << c.xml;
            EXPECT_EQ(error->getErrorType(), c.expected) << c.xml;
        }
    }
}
