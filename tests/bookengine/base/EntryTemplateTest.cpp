/*
 * Checks how a template string is split into fixed text, fields and replacements. The parser hands
 * each word to the formatter's resolveField, which fills a six-word descriptor or rejects the
 * name; TestTemplate supplies that answer and can also refuse memory. The parse helper feeds in
 * the text with an optional key field, and itemsOf copies the result out for comparison. A final
 * table covers the ordering of a text against the word orth.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bookengine/base/EntryTemplate.h"

namespace {

// A formatter of the tests: "hw" and "headword" are one field, "pos" and
// "gram" two more; any other name is unknown.
class TestTemplate : public EntryTemplate {
public:
    bool refuseStore = false;
    intptr_t seenValue = 0;
    void* seenPointer = nullptr;

    // The result is inverted from what one might expect: true means the name is unknown, false
    // means the descriptor has been filled.
    bool resolveField(intptr_t value, void* pointer, const char16_t* name, int32_t length,
                      int32_t descriptor[6]) override {
        seenValue = value;
        seenPointer = pointer;
        const std::u16string text(name, static_cast<size_t>(length));
        int id = 0;
        if (text == u"hw" || text == u"headword")
            id = 1;
        else if (text == u"pos")
            id = 2;
        else if (text == u"gram")
            id = 3;
        else
            return true;
        // For hw and headword the words differ only in the length, 2 against 8. That word does not
        // take part in the comparison, so the two names count as the same field.
        descriptor[0] = 0x100 | id;
        descriptor[1] = static_cast<int32_t>(text.size()); // ignored by the comparison
        descriptor[2] = id;
        descriptor[3] = 1;
        descriptor[4] = 7;
        descriptor[5] = 0;
        return false;
    }

protected:
    // Returning null lets a test drive the parser into its out-of-memory path.
    char16_t* allocateStore(int32_t units) override {
        return refuseStore ? nullptr : EntryTemplate::allocateStore(units);
    }
};

struct Item {
    int kind;
    std::u16string text;
};

// Item text is a pointer with a length, so it is copied by length and outlives the template.
std::vector<Item> itemsOf(const EntryTemplate& t) {
    std::vector<Item> out;
    for (uint32_t i = 0; i < t.itemCount(); ++i)
        out.push_back({t.item(i).kind,
                       std::u16string(t.item(i).text, static_cast<size_t>(t.item(i).length))});
    return out;
}

// The 5 and the address of t are passed through to resolveField, where a test checks that they
// arrive unchanged.
int parse(TestTemplate& t, const std::u16string& text, const char16_t* key = nullptr) {
    const int32_t keyLength = key ? static_cast<int32_t>(std::u16string(key).size()) : 0;
    return t.parse(text.data(), static_cast<int32_t>(text.size()), 5, &t, key, keyLength);
}

constexpr int F = TemplateItem::FixedText;
constexpr int D = TemplateItem::Field;
constexpr int R = TemplateItem::Replacement;

TEST(EntryTemplate, ParsesTheTemplateShapes) {
    // Quotes protect plain text, a doubled apostrophe stands for one inside or outside quotes, and
    // bars right after a field enclose its replacement. A bar after a space, as in "hw |pos",
    // opens nothing: it becomes text and the status is 2, with the items still filled.
    struct Case {
        std::u16string text;
        int status;
        std::vector<Item> items;
    } cases[] = {
        {u"hw", 0, {{D, u"hw"}}},
        {u"'see: 'hw", 0, {{F, u"see: "}, {D, u"hw"}}},
        {u"hw|word|", 0, {{D, u"hw"}, {R, u"word"}}},
        {u"hw|'a|b'|", 0, {{D, u"hw"}, {R, u"a|b"}}},
        {u"hw |pos", 2, {{D, u"hw"}, {F, u" |"}, {D, u"pos"}}},
        {u"it''s", 1, {}}, // "it" is not a field
        {u"hw'' ", 0, {{D, u"hw"}, {F, u"' "}}},
        {u"hw' x''y'", 0, {{D, u"hw"}, {F, u" x'y"}}},
        {u"1. hw", 0, {{F, u"1. "}, {D, u"hw"}}},
        {u"hw, (pos)", 0, {{D, u"hw"}, {F, u", ("}, {D, u"pos"}, {F, u")"}}},
        {u"hw ''", 0, {{D, u"hw"}, {F, u" '"}}},
        {u"", 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        TestTemplate t;
        EXPECT_EQ(parse(t, c.text), c.status);
        // Status 1 is failure, so there are no items to compare.
        if (c.status == 1)
            continue;
        const std::vector<Item> got = itemsOf(t);
        ASSERT_EQ(got.size(), c.items.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].kind, c.items[i].kind) << i;
            EXPECT_TRUE(got[i].text == c.items[i].text) << i;
        }
    }
}

TEST(EntryTemplate, SyntaxErrorsAndUnknownFieldsFail) {
    const std::u16string bad[] = {
        u"hw|word",    // replacement never closed
        u"hw 'open",   // quote never closed
        u"hw '",       // single apostrophe as the last character
        u"hw unknown", // field the formatter does not know
        u"hw|'a|",     // quote inside the replacement never closed
    };
    for (const std::u16string& text : bad) {
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        TestTemplate t;
        EXPECT_EQ(parse(t, text), 1);
    }
    TestTemplate t;
    // The text itself is valid here; an unknown key is enough to fail the parse.
    EXPECT_EQ(parse(t, u"hw pos", u"nothing"), 1); // unknown key field
}

TEST(EntryTemplate, TextItemsCarryThePreviousFieldsWords) {
    TestTemplate t;
    ASSERT_EQ(parse(t, u"- pos|x|"), 0);
    ASSERT_EQ(t.itemCount(), 3u);
    // Text ahead of the first field has no words to take over and gets defaults, with 22 in word
    // 4.
    EXPECT_EQ(t.item(0).field[4], 22); // before any field
    EXPECT_EQ(t.item(0).field[0], 0);
    // The replacement carries the words of pos, id 2 among them, except that word 3 is 0 where the
    // field itself has 1.
    EXPECT_EQ(t.item(2).field[2], 2);
    EXPECT_EQ(t.item(2).field[3], 0);
    EXPECT_EQ(t.item(1).field[3], 1);
    EXPECT_EQ(t.seenValue, 5);
    EXPECT_EQ(t.seenPointer, &t);
}

TEST(EntryTemplate, KeyFieldLinksItsFirstAndLastItems) {
    TestTemplate t;
    ASSERT_EQ(parse(t, u"hw pos", u"hw"), 0);
    // The key occurs once, so there is no pair to link and each item keeps -1.
    for (uint32_t i = 0; i < t.itemCount(); ++i)
        EXPECT_EQ(t.item(i).link, -1);

    // The separators are items too, so the fields sit at 0, 2 and 4. The key headword matches hw
    // as well, and the first and last matches hold each other's index.
    ASSERT_EQ(parse(t, u"hw, pos, headword", u"headword"), 0);
    ASSERT_EQ(t.itemCount(), 5u);
    EXPECT_EQ(t.item(0).link, 4);
    EXPECT_EQ(t.item(4).link, 0);
    EXPECT_EQ(t.item(2).link, -1);
}

TEST(EntryTemplate, AFailedStoreAllocationFails) {
    TestTemplate t;
    t.refuseStore = true;
    EXPECT_EQ(parse(t, u"hw"), 1);
    // A failed parse leaves the count at 0, so a loop over the items stays valid.
    EXPECT_EQ(t.itemCount(), 0u);
}

TEST(CompareWithOrth, OrdersAgainstOrth) {
    // 0 is equal, 1 means the text sorts after orth and 2 before it. A shorter prefix such as ort
    // comes before, and so does Orth, since capitals have lower codes.
    struct {
        std::u16string text;
        int result;
    } cases[] = {{u"orth", 0}, {u"ort", 2}, {u"orthx", 1}, {u"Orth", 2},
                 {u"os", 1},   {u"", 2},    {u"orta", 2}};
    for (const auto& c : cases)
        EXPECT_EQ(compareWithOrth(c.text.data(), static_cast<int32_t>(c.text.size())), c.result)
            << std::string(c.text.begin(), c.text.end());
}

} // namespace
