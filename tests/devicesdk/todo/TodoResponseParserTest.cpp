/*
 * Checks two streaming XML response parsers, one that hands to-do items to a collection and one
 * that reads the outcome of a removal. The tests build headers with a chosen status, push a body
 * through the parser in the order beginParse, body chunks, endParse, and then look at the parse
 * error and the parsed response. Items reach the collection while the body is still being read,
 * whereas the response object appears once endParse has run. An error reported by the service
 * counts as a successful parse and is found inside the response; malformed XML or a bad HTTP
 * status gives a parse error and no response.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devicesdk/common/ICollection.h"
#include "devicesdk/common/WebResponseHeaders.h"
#include "devicesdk/todo/GetTodoItemsResponseParser.h"
#include "devicesdk/todo/RemoveTodoItemResponseParser.h"
#include "tests/devicesdk/support/CapturingLogOutput.h"

using TarvelDevice::Common::ICollection;
using TarvelDevice::Common::LogLevelInfo;
using TarvelDevice::Common::ParseErrorHttpStatus;
using TarvelDevice::Common::ParseErrorMalformedResponse;
using TarvelDevice::Common::ParseErrorNone;
using TarvelDevice::Common::WebResponseHeaders;
using TarvelDevice::Common::WebResponseParser;
using TarvelDevice::Common::Testing::CapturingLogOutput;
using namespace TarvelDevice::Todo;

namespace {

// Stands in for the caller's collection and keeps the items in arrival order, so tests can check
// them by index and count them between chunks. Adding reports success without looking for
// duplicates, and remove refuses everything.
class RecordingCollection : public virtual ICollection<TodoItem> {
public:
    bool add(TodoItem item) override {
        items.push_back(item);
        return true;
    }
    bool remove(TodoItem) override { return false; }
    void clear() override { items.clear(); }

    std::vector<TodoItem> items;
};

// A getItems answer as the service sends it: indented, with the commands the program
// acts on and one it does not know.
const char kGetItems[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<response>
  <items>
    <item action="UPLOAD" type="LOGS" key="metrics-1" priority="2" sequence="7">
      <value>upload</value>
    </item>
    <item action="SND" type="SCFG" key="update-238" priority="1" sequence="3" url="https://downloads.example/setup.exe" is_incremental="true">
      <title>Software update</title>
      <description>Version 238</description>
      <is_multimedia_enabled>true</is_multimedia_enabled>
    </item>
    <item action="SET" type="NEWT" key="k3"><title>Settings</title><full>1</full><anonymous>1</anonymous></item>
    <item key="bare"/>
  </items>
  <next_pull_time>2026-03-08T09:00:00Z</next_pull_time>
</response>
)";

WebResponseHeaders headersWithStatus(uint32_t status) {
    WebResponseHeaders headers;
    headers.setStatusCode(status);
    headers.addHeader("Content-Type", "text/xml");
    return headers;
}

// Runs one whole parse with the body as a single chunk. The body is passed on only if the parser
// asks for it after seeing the headers, but endParse is called either way, so a refused status
// still goes through the full sequence. The result of endParse is dropped here because callers
// read it through getParseError.
void feed(WebResponseParser& parser, const std::string& body, uint32_t status = 200) {
    parser.beginParse(headersWithStatus(status));
    if (parser.shouldParseBody()) {
        parser.parseBodyChunk(body.data(), static_cast<uint32_t>(body.size()));
    }
    parser.endParse();
}

} // namespace

TEST(GetTodoItemsResponseParserTest, ReadsARealisticDocument) {
    RecordingCollection collection;
    GetTodoItemsResponseParser parser(&collection);
    feed(parser, kGetItems);
    ASSERT_EQ(ParseErrorNone, parser.getParseError());
    // Has to be an ASSERT: the lines below dereference the response, and a null one would crash
    // the test program instead of failing this test.
    ASSERT_NE(nullptr, parser.getParsedResponse());
    EXPECT_STREQ("2026-03-08T09:00:00Z", parser.getParsedResponse()->getNextPullTime());
    EXPECT_EQ(nullptr, parser.getParsedResponse()->getError());

    // Stops the test before the indexing below if fewer items arrived, since operator[] on a
    // vector does not check its range.
    ASSERT_EQ(4u, collection.items.size());
    const TodoItem& upload = collection.items[0];
    EXPECT_EQ(UPLOAD, upload.getAction());
    EXPECT_EQ(LOGS, upload.getType());
    EXPECT_STREQ("metrics-1", upload.getKey());
    EXPECT_EQ(2u, upload.getPriority());
    EXPECT_EQ(7, upload.getSequence());
    EXPECT_STREQ("upload", upload.getValue());
    // The first item has no is_incremental attribute, so the flag is expected to default to false.
    EXPECT_FALSE(upload.isIncremental());

    const TodoItem& update = collection.items[1];
    EXPECT_EQ(SND, update.getAction());
    EXPECT_EQ(SCFG, update.getType());
    EXPECT_STREQ("https://downloads.example/setup.exe", update.getURL());
    EXPECT_TRUE(update.isIncremental());
    EXPECT_TRUE(update.isMultimediaEnabled());
    // This item carries both a title and a description, and the later element's text is expected
    // from getTitle and getValue alike.
    EXPECT_STREQ("Version 238", update.getTitle());
    EXPECT_STREQ("Version 238", update.getValue());

    // A type the program does not know must not lose the item: the enum falls back to unknown
    // while the raw text NEWT stays readable. Its flags are written as 1 rather than true, and
    // both spellings have to count as set.
    const TodoItem& unknown = collection.items[2];
    EXPECT_EQ(SET, unknown.getAction());
    EXPECT_EQ(TodoTypeUnknown, unknown.getType());
    EXPECT_STREQ("NEWT", unknown.getTypeString());
    EXPECT_STREQ("Settings", unknown.getValue());
    EXPECT_TRUE(unknown.isFull());
    EXPECT_TRUE(unknown.isAnonymous());

    // With nothing but a key, absent texts read as empty strings rather than null, and the
    // priority as 0.
    const TodoItem& bare = collection.items[3];
    EXPECT_STREQ("bare", bare.getKey());
    EXPECT_EQ(TodoActionUnknown, bare.getAction());
    EXPECT_STREQ("", bare.getActionString());
    EXPECT_EQ(0u, bare.getPriority());
    EXPECT_STREQ("", bare.getValue());
}

TEST(GetTodoItemsResponseParserTest, ItemsArriveDuringTheChunkThatCompletesThem) {
    const std::string body = kGetItems;
    // Ten characters past the start of the second item, the cut falls after "<item acti", in the
    // middle of an attribute name. The parser must therefore carry a half-read tag over to the
    // next chunk.
    const size_t secondItem = body.find("<item action=\"SND\"") + 10;
    RecordingCollection collection;
    GetTodoItemsResponseParser parser(&collection);
    parser.beginParse(headersWithStatus(200));
    parser.parseBodyChunk(body.data(), static_cast<uint32_t>(secondItem));
    // The first item's end tag lies before the cut, so that item must already be delivered.
    EXPECT_EQ(1u, collection.items.size());
    parser.parseBodyChunk(body.data() + secondItem,
                          static_cast<uint32_t>(body.size() - secondItem));
    EXPECT_EQ(4u, collection.items.size());
    // All four items are in, yet the response stays null until endParse has accepted the document
    // as complete.
    EXPECT_EQ(nullptr, parser.getParsedResponse());
    EXPECT_EQ(ParseErrorNone, parser.endParse());
    EXPECT_NE(nullptr, parser.getParsedResponse());
}

// A null collection is a permitted argument: the items go nowhere, but the document is still
// parsed to its end and the next pull time is kept.
TEST(GetTodoItemsResponseParserTest, WithoutACollectionTheItemsAreDropped) {
    GetTodoItemsResponseParser parser(nullptr);
    feed(parser, kGetItems);
    EXPECT_EQ(ParseErrorNone, parser.getParseError());
    ASSERT_NE(nullptr, parser.getParsedResponse());
    EXPECT_STREQ("2026-03-08T09:00:00Z", parser.getParsedResponse()->getNextPullTime());
}

TEST(GetTodoItemsResponseParserTest, ErrorDocument) {
    // Created before the parse so that the message logged during it is captured.
    CapturingLogOutput log;
    RecordingCollection collection;
    GetTodoItemsResponseParser parser(&collection);
    feed(parser, "<error><message>Internal failure</message></error>");
    // The body is well-formed XML, so parsing succeeds and the service's failure shows up as the
    // response's error instead.
    EXPECT_EQ(ParseErrorNone, parser.getParseError());
    ASSERT_NE(nullptr, parser.getParsedResponse());
    ASSERT_NE(nullptr, parser.getParsedResponse()->getError());
    EXPECT_EQ(GetTodoItemsServiceError, parser.getParsedResponse()->getError()->getType());
    EXPECT_STREQ("", parser.getParsedResponse()->getNextPullTime());
    EXPECT_TRUE(collection.items.empty());
    EXPECT_TRUE(log.has(LogLevelInfo, "GetTodoItemsResponseParser: endParse: received an error "
                                      "response from the server."));
}

// Items delivered before a failure are not taken back. In the first two cases the item with key
// "a" is complete before the XML breaks, so one is kept although there is no response. With status
// 500 the same item is not delivered, even though its body is well formed.
TEST(GetTodoItemsResponseParserTest, FailuresGiveNoResponse) {
    const struct {
        const char* body;
        uint32_t status;
        TarvelDevice::Common::ParseError error;
        size_t itemsKept;
    } cases[] = {
        {"<response><items><item key=\"a\"/><item", 200, ParseErrorMalformedResponse, 1},
        {"<response><items><item key=\"a\"/></itemz>", 200, ParseErrorMalformedResponse, 1},
        {"", 200, ParseErrorMalformedResponse, 0},
        {"not xml", 200, ParseErrorMalformedResponse, 0},
        {"<response><items><item key=\"a\"/></items></response>", 500, ParseErrorHttpStatus, 0},
    };
    for (const auto& c : cases) {
        RecordingCollection collection;
        GetTodoItemsResponseParser parser(&collection);
        feed(parser, c.body, c.status);
        EXPECT_EQ(c.error, parser.getParseError()) << c.body;
        EXPECT_EQ(nullptr, parser.getParsedResponse()) << c.body;
        EXPECT_EQ(c.itemsKept, collection.items.size()) << c.body;
    }
}

// Success needs a status element directly under response whose text is exactly SUCCESS. Lower
// case, a leading space, another word, an empty response, or the status nested inside result all
// give a service error. Whitespace between elements, as in the second case, does no harm.
TEST(RemoveTodoItemResponseParserTest, OnlyTheExactSuccessStatusSucceeds) {
    const struct {
        const char* body;
        bool success;
    } cases[] = {
        {"<?xml version=\"1.0\"?><response><status>SUCCESS</status></response>", true},
        {"<response>\n  <status>SUCCESS</status>\n</response>\n", true},
        {"<response><status>success</status></response>", false},
        {"<response><status> SUCCESS</status></response>", false},
        {"<response><status>FAILED</status></response>", false},
        {"<response/>", false},
        {"<response><result><status>SUCCESS</status></result></response>", false},
        {"<error><message>no such item</message></error>", false},
    };
    for (const auto& c : cases) {
        CapturingLogOutput log;
        RemoveTodoItemResponseParser parser;
        feed(parser, c.body);
        EXPECT_EQ(ParseErrorNone, parser.getParseError()) << c.body;
        ASSERT_NE(nullptr, parser.getParsedResponse()) << c.body;
        const RemoveTodoItemError* error = parser.getParsedResponse()->getError();
        // A null error is how the response expresses success, so the two sides must agree in each
        // case.
        EXPECT_EQ(c.success, error == nullptr) << c.body;
        if (error != nullptr) {
            EXPECT_EQ(RemoveTodoItemServiceError, error->getType());
            EXPECT_TRUE(log.has(LogLevelInfo, "RemoveTodoItemResponseParser: endParse: received "
                                              "an error response from the server."));
        }
    }
}

TEST(RemoveTodoItemResponseParserTest, FailuresGiveNoResponse) {
    // make_pair turns the string literals into const char pointers, giving the entries one common
    // type despite their different lengths, which the braced list needs.
    for (const auto& c :
         {std::make_pair("<response><status>SUCCESS", 200u), std::make_pair("", 200u),
          std::make_pair("<response><status>SUCCESS</status></response>", 404u)}) {
        RemoveTodoItemResponseParser parser;
        feed(parser, c.first, c.second);
        // The expected error follows from the status: 200 leaves only the broken body to blame,
        // while 404 must be reported as an HTTP error even though its body says SUCCESS.
        EXPECT_EQ(c.second == 200u ? ParseErrorMalformedResponse : ParseErrorHttpStatus,
                  parser.getParseError())
            << c.first;
        EXPECT_EQ(nullptr, parser.getParsedResponse()) << c.first;
    }
}
