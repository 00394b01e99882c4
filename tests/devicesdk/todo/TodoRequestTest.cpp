#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "devicesdk/common/DefaultServiceHosts.h"
#include "devicesdk/common/SoftwareVersion.h"
#include "devicesdk/common/SoftwareVersions.h"
#include "devicesdk/common/WebRequest.h"
#include "devicesdk/todo/GetTodoItemsRequest.h"
#include "devicesdk/todo/RemoveTodoItemRequest.h"
#include "devicesdk/todo/TodoItem.h"
#include "tests/devicesdk/support/CapturingLogOutput.h"

using TarvelDevice::Common::DefaultServiceHosts;
using TarvelDevice::Common::LogLevelError;
using TarvelDevice::Common::LogLevelInfo;
using TarvelDevice::Common::LogLevelWarn;
using TarvelDevice::Common::SoftwareVersion;
using TarvelDevice::Common::SoftwareVersions;
using TarvelDevice::Common::WebRequest;
using TarvelDevice::Common::Testing::CapturingLogOutput;
using namespace TarvelDevice::Todo;

namespace {

class TodoRequestTest : public ::testing::Test {
protected:
    void SetUp() override { DefaultServiceHosts::setDefault("host.todo", "127.0.0.1:8443"); }
    void TearDown() override { DefaultServiceHosts::resetDefaults(); }

    static std::string body(const WebRequest* request) {
        return std::string(request->getBody(), request->getBodyLength());
    }

    // Makes an item from raw texts. The type and action needn't be known names, which the encoding
    // test uses to send "newt" and "snd".
    static TodoItem item(const char* type, const char* action, const char* key) {
        TodoItem item;
        item.setTypeString(type);
        item.setActionString(action);
        item.setKey(key);
        return item;
    }
};

// Every expected fetch body starts with this declaration, and the root element follows it with no
// line break.
const char kProlog[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

} // namespace

TEST_F(TodoRequestTest, MinimalFetchBody) {
    CapturingLogOutput log;
    GetTodoItemsRequest fetch;
    // The pull reason is the one setting a fetch needs. The time offset is written as 0 even when
    // it was never set, while the two revision elements are left out.
    ASSERT_TRUE(fetch.setPullReason(Poll));
    WebRequest* request = fetch.getWebRequest();
    ASSERT_NE(nullptr, request);
    EXPECT_EQ(std::string(kProlog) + "<request><parameters><device_lto>0</device_lto>"
                                     "<reason>Poll</reason></parameters></request>",
              body(request));
    EXPECT_STREQ("POST", request->getVerbAsString());
    EXPECT_STREQ("https://127.0.0.1:8443/MerloTodoListProxy/getItems", request->getUrl());
    EXPECT_TRUE(request->getAuthenticationRequired());
    ASSERT_EQ(2, request->getNumHeaders());
    EXPECT_STREQ("Content-Type", request->getHeaderName(0));
    EXPECT_STREQ("text/xml", request->getHeaderValue(0));
    EXPECT_STREQ("Expect", request->getHeaderName(1));
    EXPECT_STREQ("", request->getHeaderValue(1));
    // Missing software versions lead to a warning but don't stop the build.
    EXPECT_TRUE(log.has(LogLevelWarn, "TarvelDevice::Todo::addSoftwareVersions: passed null "
                                      "software version. Could not add."));
    EXPECT_TRUE(log.has(LogLevelInfo, "TarvelDevice::Todo::GetTodoItemsRequest::getWebRequest: A "
                                      "web request has been constructed."));
}

TEST_F(TodoRequestTest, FullFetchBody) {
    SoftwareVersions versions;
    ASSERT_TRUE(versions.addVersion("app", "1.0.1"));
    // Holds the two characters that need escaping inside an attribute: & comes out as &amp; and
    // the double quote as &quot;.
    ASSERT_TRUE(versions.addVersion("a&b", "2\""));
    GetTodoItemsRequest fetch;
    fetch.setVersionNumber(SoftwareVersion("237"));
    fetch.setPatchNumber(SoftwareVersion("4"));
    fetch.setSoftwareVersions(versions);
    ASSERT_TRUE(fetch.setLocalTimeOffset(-60));
    ASSERT_TRUE(fetch.setPullReason(Customer));
    WebRequest* request = fetch.getWebRequest();
    ASSERT_NE(nullptr, request);
    // The elements have a fixed order: both revisions, offset and reason inside parameters, then
    // softwareVersions as its sibling. That order isn't the one in which the setters were called.
    EXPECT_EQ(std::string(kProlog) +
                  "<request><parameters><software_rev>237</software_rev><patch_rev>4</patch_rev>"
                  "<device_lto>-60</device_lto><reason>Customer</reason></parameters>"
                  "<softwareVersions><softwareVersion name=\"app\" value=\"1.0.1\"/>"
                  "<softwareVersion name=\"a&amp;b\" value=\"2&quot;\"/></softwareVersions>"
                  "</request>",
              body(request));
}

TEST_F(TodoRequestTest, EmptyVersionListWritesNoElement) {
    GetTodoItemsRequest fetch;
    // A list that is set but holds no versions leaves out the softwareVersions element instead of
    // writing an empty one.
    fetch.setSoftwareVersions(SoftwareVersions());
    ASSERT_TRUE(fetch.setPullReason(TPH));
    ASSERT_NE(nullptr, fetch.getWebRequest());
    EXPECT_EQ(std::string(kProlog) + "<request><parameters><device_lto>0</device_lto>"
                                     "<reason>TPH</reason></parameters></request>",
              body(fetch.getWebRequest()));
}

TEST_F(TodoRequestTest, FetchSettersRefuseOutOfRangeValues) {
    CapturingLogOutput log;
    GetTodoItemsRequest fetch;
    // A new request has no pull reason, so it is invalid and getWebRequest returns null. The same
    // object builds further down, once a reason is set, so the failure leaves nothing behind.
    EXPECT_FALSE(fetch.isValid());
    EXPECT_EQ(nullptr, fetch.getWebRequest());
    EXPECT_TRUE(log.has(LogLevelWarn, "TarvelDevice::Todo::GetTodoItemsRequest::isValid: returning "
                                      "false because a valid pull reason was not set."));
    EXPECT_TRUE(log.has(LogLevelError,
                        "TarvelDevice::Todo::GetTodoItemsRequest::getWebRequest: Cannot construct "
                        "a WebRequest because the GetTodoItemsRequest is invalid. (See previous "
                        "warnings from GetTodoItemsRequest::isValid for details.)"));

    // 0 and 6 are refused, and the reason counts as unset afterwards, as the isValid check below
    // shows.
    EXPECT_FALSE(fetch.setPullReason(static_cast<PullReason>(0)));
    EXPECT_FALSE(fetch.setPullReason(static_cast<PullReason>(6)));
    EXPECT_TRUE(log.has(LogLevelError, "TarvelDevice::Todo::GetTodoItemsRequest::setPullReason: "
                                       "Invalid pull reason. Cannot be set."));
    EXPECT_FALSE(fetch.isValid());

    // The limits themselves are accepted and one step beyond is refused. The last accepted value
    // is -1440, and it is what the body at the end contains, so the refused 1441 and -1441 didn't
    // overwrite it.
    EXPECT_TRUE(fetch.setLocalTimeOffset(1440));
    EXPECT_TRUE(fetch.setLocalTimeOffset(-1440));
    EXPECT_FALSE(fetch.setLocalTimeOffset(1441));
    EXPECT_FALSE(fetch.setLocalTimeOffset(-1441));
    EXPECT_TRUE(log.has(LogLevelError,
                        "TarvelDevice::Todo::GetTodoItemsRequest::"
                        "setLocalTimeOffset: offset is out of range. Cannot be set."));

    // The refusals show in the log and in the final body, which has no software_rev or patch_rev
    // element.
    fetch.setVersionNumber(SoftwareVersion());
    fetch.setPatchNumber(SoftwareVersion());
    EXPECT_TRUE(log.has(LogLevelError, "TarvelDevice::Todo::GetTodoItemsRequest::setVersionNumber: "
                                       "version number is invalid. Cannot be set."));
    EXPECT_TRUE(log.has(LogLevelError, "TarvelDevice::Todo::GetTodoItemsRequest::setPatchNumber: "
                                       "patch number is invalid. Cannot be set."));

    ASSERT_TRUE(fetch.setPullReason(Scheduled));
    ASSERT_NE(nullptr, fetch.getWebRequest());
    EXPECT_EQ(std::string(kProlog) + "<request><parameters><device_lto>-1440</device_lto>"
                                     "<reason>Scheduled</reason></parameters></request>",
              body(fetch.getWebRequest()));
}

TEST_F(TodoRequestTest, FetchRequestIsBuiltOnce) {
    GetTodoItemsRequest fetch;
    ASSERT_TRUE(fetch.setPullReason(Poll));
    WebRequest* request = fetch.getWebRequest();
    ASSERT_NE(nullptr, request);
    // The setter still returns true after the build, but the finished body keeps Poll. A different
    // reason needs a new request object, or a copy taken before the build.
    ASSERT_TRUE(fetch.setPullReason(NetworkStartup));
    EXPECT_EQ(request, fetch.getWebRequest());
    EXPECT_NE(std::string::npos, body(request).find("<reason>Poll</reason>"));
}

TEST_F(TodoRequestTest, CopyingABuiltFetchCopiesItsWebRequest) {
    // Held through a pointer so that the original can be destroyed in the middle of the test.
    auto original = std::make_unique<GetTodoItemsRequest>();
    ASSERT_TRUE(original->setPullReason(Poll));
    WebRequest* built = original->getWebRequest();
    ASSERT_NE(nullptr, built);
    // A string of its own, so it can still be compared after the original and its request are
    // gone.
    const std::string expected = body(built);

    GetTodoItemsRequest copy(*original);
    GetTodoItemsRequest assigned;
    // Gives the target a different reason first, so the check also shows that assignment replaces
    // what was there.
    ASSERT_TRUE(assigned.setPullReason(Customer));
    assigned = *original;

    for (GetTodoItemsRequest* request : {&copy, &assigned}) {
        WebRequest* own = request->getWebRequest();
        ASSERT_NE(nullptr, own);
        // A different pointer with an equal body means that each copy has its own WebRequest, not
        // a shared one.
        EXPECT_NE(built, own);
        EXPECT_EQ(expected, body(own));
    }
    copy.getWebRequest()->setHeader("X-Copy", "1");
    // The header added to the copy must not show in the original's request. This is the last use
    // of built, which goes away with the original below.
    EXPECT_EQ(nullptr, built->getHeaderByName("X-Copy"));

    // The copies own their requests: they outlive the original.
    original.reset();
    EXPECT_EQ(expected, body(copy.getWebRequest()));
    EXPECT_EQ(expected, body(assigned.getWebRequest()));
}

TEST_F(TodoRequestTest, CopyingAnUnbuiltFetchCopiesTheSettings) {
    GetTodoItemsRequest original;
    original.setVersionNumber(SoftwareVersion("237"));
    ASSERT_TRUE(original.setLocalTimeOffset(90));
    ASSERT_TRUE(original.setPullReason(Customer));
    GetTodoItemsRequest copy(original);
    // Changed after the copy was taken and before either object is built. The copy must still say
    // Customer, along with version 237 and offset 90.
    ASSERT_TRUE(original.setPullReason(Poll));
    ASSERT_NE(nullptr, copy.getWebRequest());
    EXPECT_EQ(std::string(kProlog) + "<request><parameters><software_rev>237</software_rev>"
                                     "<device_lto>90</device_lto><reason>Customer</reason>"
                                     "</parameters></request>",
              body(copy.getWebRequest()));
}

TEST_F(TodoRequestTest, RemoveQueryForEachStatus) {
    // FAILED is the one status whose query gets a failure_code parameter, and it gets it even when
    // no code was set.
    const struct {
        TodoItemStatus status;
        const char* query;
    } cases[] = {
        {COMPLETED, "type=PSNL&action=SND&key=k1&complete_status=COMPLETED"},
        {FAILED, "type=PSNL&action=SND&key=k1&complete_status=FAILED&failure_code="},
        {UNRECOGNIZED, "type=PSNL&action=SND&key=k1&complete_status=UNRECOGNIZED"},
        {DEDUPED, "type=PSNL&action=SND&key=k1&complete_status=DEDUPED"},
        {FAIL_NORETRY, "type=PSNL&action=SND&key=k1&complete_status=FAIL_NORETRY"},
    };
    for (const auto& c : cases) {
        // Created anew for each row, so a message from an earlier status can't satisfy the check
        // below.
        CapturingLogOutput log;
        RemoveTodoItemRequest remove;
        remove.setTodoItem(item("PSNL", "SND", "k1"));
        ASSERT_TRUE(remove.setStatus(c.status));
        WebRequest* request = remove.getWebRequest();
        ASSERT_NE(nullptr, request);
        EXPECT_EQ(std::string("https://127.0.0.1:8443/MerloTodoListProxy/removeItems?") + c.query,
                  request->getUrl());
        EXPECT_STREQ("GET", request->getVerbAsString());
        EXPECT_TRUE(request->getAuthenticationRequired());
        // Everything travels in the query, so the GET has no body and no Content-Type header.
        EXPECT_EQ(0u, request->getBodyLength());
        ASSERT_EQ(1, request->getNumHeaders());
        EXPECT_STREQ("Expect", request->getHeaderName(0));
        EXPECT_STREQ("", request->getHeaderValue(0));
        const std::string query = c.query;
        // 16 is the length of "complete_status=", so start is the first character of the status.
        // In the FAILED row the parameter begins at 28 and start is 44.
        const size_t start = query.find("complete_status=") + 16;
        // For FAILED the next & is at 50, giving substr(44, 6). In the other rows find returns
        // npos, and substr cuts the huge count at the end of the string.
        const std::string statusText = query.substr(start, query.find('&', start) - start);
        EXPECT_TRUE(log.has(LogLevelInfo, "RemoveTodoItemRequest: A web request has been "
                                          "constructed with:\ntype: PSNL\naction: SND\nkey: "
                                          "k1\nStatus: " +
                                              statusText));
    }
}

TEST_F(TodoRequestTest, RemoveCarriesTheReceivedTextsEncoded) {
    RemoveTodoItemRequest remove;
    // Type and action go out as received although neither is a known name. In the key, the space
    // becomes %20, & becomes %26 and = becomes %3D; the slash stays, and é becomes its two UTF-8
    // bytes, %C3%A9.
    remove.setTodoItem(item("newt", "snd", "a b&c=d/é"));
    ASSERT_TRUE(remove.setStatus(FAILED));
    ASSERT_TRUE(remove.setFailureCode("E 42"));
    ASSERT_TRUE(remove.setFailureCode(""));
    // The last accepted code is the one sent. Its & must be encoded as %26, or the text after it
    // would read as a new parameter.
    ASSERT_TRUE(remove.setFailureCode("E 42&x"));
    WebRequest* request = remove.getWebRequest();
    ASSERT_NE(nullptr, request);
    EXPECT_STREQ("/MerloTodoListProxy/removeItems?type=newt&action=snd&key=a%20b%26c%3Dd/%C3%A9"
                 "&complete_status=FAILED&failure_code=E%2042%26x",
                 request->getPathAndQueryString());
    // Comes after the build, so it has no effect on the request, which is returned again
    // unchanged.
    remove.setTodoItem(item("EBOK", "GET", "other"));
    EXPECT_EQ(request, remove.getWebRequest());
}

TEST_F(TodoRequestTest, RemoveNeedsAnItemAndAStatus) {
    CapturingLogOutput log;
    RemoveTodoItemRequest remove;
    // With neither item nor status set, the warning looked for is the one about the item; the
    // status warning is checked after an item has been given.
    EXPECT_FALSE(remove.isValid());
    EXPECT_TRUE(log.has(LogLevelWarn, "RemoveTodoItemRequest: isValid: returning false because a "
                                      "valid item has not been set."));
    // A default item counts as set: isValid asks whether an item was given, not whether it has a
    // type, action or key.
    remove.setTodoItem(TodoItem());
    EXPECT_FALSE(remove.isValid());
    EXPECT_TRUE(log.has(LogLevelWarn, "RemoveTodoItemRequest: isValid: returning false because a "
                                      "valid status has not been set."));
    EXPECT_EQ(nullptr, remove.getWebRequest());
    EXPECT_TRUE(log.has(LogLevelError, "RemoveTodoItemRequest: getWebRequest: Cannot construct a "
                                       "WebRequest because the RemoveTodoItemRequest is invalid. "
                                       "(See previous warnings from RemoveTodoItemRequest::isValid "
                                       "for details.)"));

    // 5 and -1 are refused and the status stays unset, so the request is still invalid afterwards.
    EXPECT_FALSE(remove.setStatus(static_cast<TodoItemStatus>(5)));
    EXPECT_FALSE(remove.setStatus(static_cast<TodoItemStatus>(-1)));
    EXPECT_TRUE(log.has(LogLevelError,
                        "RemoveTodoItemRequest: setStatus: Unsupported status. Status not set."));
    EXPECT_FALSE(remove.isValid());

    EXPECT_FALSE(remove.setFailureCode(nullptr));
    EXPECT_TRUE(log.has(LogLevelInfo, "RemoveTodoItemRequest: isValidFailureCode: returning false "
                                      "because failure code is null."));
    EXPECT_TRUE(log.has(LogLevelError, "RemoveTodoItemRequest: setFailureCode: Given failure code "
                                       "is invalid. Cannot be set."));
    EXPECT_TRUE(RemoveTodoItemRequest::isValidFailureCode(""));

    // An item and a status are enough. The refused failure code doesn't block the build, and the
    // parameter is absent because the status is COMPLETED. The type, action and key parameters are
    // written even for a default item.
    ASSERT_TRUE(remove.setStatus(COMPLETED));
    WebRequest* request = remove.getWebRequest();
    ASSERT_NE(nullptr, request);
    EXPECT_STREQ("/MerloTodoListProxy/removeItems?type=&action=&key=&complete_status=COMPLETED",
                 request->getPathAndQueryString());
}
