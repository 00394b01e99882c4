#include "devicesdk/todo/TodoItem.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "devicesdk/common/NullCollection.h"
#include "devicesdk/common/XMLNode.h"
#include "devicesdk/common/XMLParser.h"
#include "devicesdk/common/XMLParserHelpers.h"

using TarvelDevice::Common::NullCollection;
using TarvelDevice::Common::XMLNode;
using TarvelDevice::Common::XMLParser;
using TarvelDevice::Common::XMLParserHelpers;
using namespace TarvelDevice::Todo;

namespace {

// Parses one element and builds the item from it while the tree is alive.
TodoItem itemFrom(const std::string& xml) {
    XMLParser parser;
    EXPECT_TRUE(parser.parseChunk(xml.data(), static_cast<uint32_t>(xml.size())));
    XMLNode* document = parser.parseEndOfDocument();
    // ASSERT macros can't be used in a function that returns a value, so the null document is
    // reported with EXPECT and then handled by hand.
    EXPECT_NE(document, nullptr);
    if (document == nullptr) {
        return TodoItem();
    }
    // The parser is destroyed on return while the tests go on reading the item, so the item must
    // not point into the tree.
    return TodoItem(XMLParserHelpers::findExactlyOneChild(document, "item"));
}

} // namespace

TEST(TodoItemTest, DefaultsOfANewItem) {
    // An item built from a null node must look the same as a default one, so both go through the
    // same checks.
    for (const TodoItem& item : {TodoItem(), TodoItem(nullptr)}) {
        EXPECT_EQ(TodoActionUnknown, item.getAction());
        EXPECT_EQ(TodoTypeUnknown, item.getType());
        EXPECT_STREQ("", item.getActionString());
        EXPECT_STREQ("", item.getTypeString());
        EXPECT_EQ(0u, item.getPriority());
        EXPECT_EQ(0, item.getSequence());
        EXPECT_FALSE(item.isIncremental());
        EXPECT_FALSE(item.isMultimediaEnabled());
        EXPECT_FALSE(item.isFull());
        EXPECT_FALSE(item.isAnonymous());
        EXPECT_STREQ("", item.getKey());
        EXPECT_STREQ("", item.getURL());
        EXPECT_STREQ("", item.getTitle());
        EXPECT_STREQ("", item.getValue());
    }
}

TEST(TodoItemTest, ActionAndTypeTables) {
    const char* actions[] = {"GET", "UPD_ANOT", "UPD_LPRD", "DEL",
                             "SND", "SET",      "UPLOAD",   "DOWNLOAD"};
    // Each name's position in the table is the enum value expected for it, so GET is 0 and SND is
    // 4. The order must follow the enum, and the loop bound must match the table's length.
    for (int i = 0; i < 8; ++i) {
        TodoItem item;
        item.setActionString(actions[i]);
        EXPECT_EQ(i, item.getAction()) << actions[i];
    }
    const char* types[] = {"EBOK", "EBSP", "PSNL", "NAMS", "CMND", "WIRL",
                           "ACSR", "SNAP", "SCFG", "CRED", "LOGS"};
    // The same scheme as above with eleven names: EBOK is 0, PSNL is 2 and LOGS is 10.
    for (int i = 0; i < 11; ++i) {
        TodoItem item;
        item.setTypeString(types[i]);
        EXPECT_EQ(i, item.getType()) << types[i];
    }

    TodoItem item;
    // Matching is case-sensitive. An unmatched name gives the Unknown value, but the text is kept
    // as received, so it can still be passed on.
    item.setActionString("snd");
    item.setTypeString("psnl");
    EXPECT_EQ(TodoActionUnknown, item.getAction());
    EXPECT_STREQ("snd", item.getActionString());
    EXPECT_EQ(TodoTypeUnknown, item.getType());
    EXPECT_STREQ("psnl", item.getTypeString());
    item.setActionString(nullptr);
    EXPECT_STREQ("", item.getActionString());
    EXPECT_EQ(TodoActionUnknown, item.getAction());
}

TEST(TodoItemTest, ReadsTheAttributes) {
    const TodoItem item = itemFrom("<item action=\"SND\" type=\"PSNL\" key=\"k1\" priority=\"5\" "
                                   "sequence=\"12\" url=\"https://h/u\" is_incremental=\"true\"/>");
    EXPECT_EQ(SND, item.getAction());
    EXPECT_EQ(PSNL, item.getType());
    EXPECT_STREQ("k1", item.getKey());
    EXPECT_EQ(5u, item.getPriority());
    EXPECT_EQ(12, item.getSequence());
    EXPECT_STREQ("https://h/u", item.getURL());
    EXPECT_TRUE(item.isIncremental());
}

TEST(TodoItemTest, NumbersReadLikeAtoiAndSaturateOutOfRange) {
    // Each text is read once as priority and once as sequence. Leading blanks and a plus sign are
    // skipped and reading stops at the first non-digit, so "  +42x" gives 42. Priority behaves
    // like the signed result converted to unsigned: -5 becomes 4294967296 - 5 = 4294967291, and
    // 2147483648 is capped at 2147483647 although it would fit in a uint32_t.
    const struct {
        const char* text;
        uint32_t priority;
        int32_t sequence;
    } cases[] = {
        {"7", 7u, 7},
        {"  +42x", 42u, 42},
        {"abc", 0u, 0},
        {"", 0u, 0},
        {"-5", 4294967291u, -5},
        {"2147483647", 2147483647u, INT32_MAX},
        {"2147483648", 2147483647u, INT32_MAX},
        {"99999999999999999999999", 2147483647u, INT32_MAX},
        {"-2147483648", 2147483648u, INT32_MIN},
        {"-99999999999999999999999", 2147483648u, INT32_MIN},
    };
    for (const auto& c : cases) {
        const std::string text = c.text;
        const TodoItem item =
            itemFrom("<item priority=\"" + text + "\" sequence=\"" + text + "\"/>");
        EXPECT_EQ(c.priority, item.getPriority()) << "'" << text << "'";
        EXPECT_EQ(c.sequence, item.getSequence()) << "'" << text << "'";
    }
    // A missing attribute reads as 0, the same as text without digits.
    const TodoItem missing = itemFrom("<item/>");
    EXPECT_EQ(0u, missing.getPriority());
    EXPECT_EQ(0, missing.getSequence());
}

TEST(TodoItemTest, ChildElements) {
    const TodoItem item = itemFrom("<item><value>v</value><title>t</title>"
                                   "<description>d</description>"
                                   "<is_multimedia_enabled>true</is_multimedia_enabled>"
                                   "<anonymous>1</anonymous><full>1</full><other>x</other></item>");
    EXPECT_STREQ("v", item.getValue());
    // Both title and description are present, and the text of description, the later one, is what
    // getTitle returns. The unknown element other has no effect.
    EXPECT_STREQ("d", item.getTitle());
    EXPECT_TRUE(item.isMultimediaEnabled());
    EXPECT_TRUE(item.isAnonymous());
    EXPECT_TRUE(item.isFull());

    // Each flag has its own spelling for true. is_multimedia_enabled takes "true" and not "1",
    // while anonymous and full take "1" and not "true". is_incremental counts as an attribute, as
    // in ReadsTheAttributes, but not as a child element.
    const TodoItem strict = itemFrom("<item><is_multimedia_enabled>1</is_multimedia_enabled>"
                                     "<anonymous>true</anonymous><full>true</full>"
                                     "<is_incremental>true</is_incremental></item>");
    EXPECT_FALSE(strict.isMultimediaEnabled());
    EXPECT_FALSE(strict.isAnonymous());
    EXPECT_FALSE(strict.isFull());
    EXPECT_FALSE(strict.isIncremental());
}

TEST(TodoItemTest, ValueFallsBackToTheTitle) {
    EXPECT_STREQ("t", itemFrom("<item><title>t</title></item>").getValue());
    // Text directly inside the element is a title too, but never replaces one.
    const TodoItem text = itemFrom("<item>plain<title>t</title></item>");
    EXPECT_STREQ("t", text.getTitle());
    // Of two pieces of direct text the first one stays: "one" becomes the title, "two" is ignored,
    // and the value falls back to "one".
    const TodoItem first = itemFrom("<item><b/>one<c/>two</item>");
    EXPECT_STREQ("one", first.getTitle());
    EXPECT_STREQ("one", first.getValue());
    // An element whose first child is not text changes nothing.
    const TodoItem nested = itemFrom("<item><value><b>x</b></value><title/></item>");
    EXPECT_STREQ("", nested.getValue());
}

TEST(TodoItemTest, CopiesAreIndependent) {
    TodoItem original;
    original.setKey("k");
    original.setTitle("t");
    original.setPriority(3);
    // Copy construction is checked by changing the copy, and assignment by changing the original,
    // so shared storage would show in either direction.
    TodoItem copy(original);
    copy.setKey("changed");
    copy.setPriority(9);
    EXPECT_STREQ("k", original.getKey());
    EXPECT_EQ(3u, original.getPriority());

    TodoItem assigned;
    assigned = original;
    original.setTitle("other");
    EXPECT_STREQ("t", assigned.getTitle());
    EXPECT_STREQ("k", assigned.getKey());
}

TEST(TodoItemTest, NullCollectionAcceptsAndKeepsNothing) {
    // instance gives the same object on each call. clear has no result to check and just has to
    // return.
    NullCollection<TodoItem>& collection = NullCollection<TodoItem>::instance();
    EXPECT_EQ(&collection, &NullCollection<TodoItem>::instance());
    TodoItem item;
    EXPECT_TRUE(collection.add(item));
    EXPECT_TRUE(collection.remove(item));
    collection.clear();
}
