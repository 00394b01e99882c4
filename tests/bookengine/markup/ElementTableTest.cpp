// The element table: runs of words per open element, texts by index, the
// stored tag view, its saved form and the damaged forms load refuses.

#include "bookengine/markup/ElementTable.h"
#include "bookengine/base/ByteStream.h"
#include "bookengine/markup/AttributeValue.h"
#include "bookengine/markup/HtmlNames.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using markuptest::FakeTag;

// Copies the table's words out, so that a whole layout can be compared in one expectation.
std::vector<uint32_t> wordsOf(const ElementTable& table) {
    std::vector<uint32_t> words;
    for (uint32_t i = 0; i < table.wordCount(); ++i)
        words.push_back(table.wordAt(i));
    return words;
}

// Goes back to the start first, as the stream has just been written. Stops when fewer than four
// bytes are left.
std::vector<uint32_t> streamWords(ByteStream& stream) {
    std::vector<uint32_t> words;
    stream.rewind();
    for (uint32_t w = 0; stream.remaining() >= 4 && stream.readUInt32(&w);)
        words.push_back(w);
    return words;
}

// BODY at 0, then a P at 6 with ALIGN=center and ID=x.
void fill(ElementTable& table) {
    FakeTag body(kHtmlBody, {}, 0);
    // ALIGN is given twice: "center" converts to 3, "up" does not convert, so just two of the
    // three attributes are stored.
    FakeTag p(kHtmlP, {{kHtmlAlign, u"center"}, {kHtmlId, u"x"}, {kHtmlAlign, u"up"}}, 6);
    ElementState bodyState;
    ElementState pState;
    // Set by hand to match the ALIGN, because addElement is given the state as well as the tag.
    pState.format.alignment = 3;
    ASSERT_TRUE(table.addElement(body, bodyState));
    ASSERT_TRUE(table.addElement(p, pState));
}

// Builds a small table and checks its words, the ways to walk and query it, and what popping and
// an oversized element do.
TEST(ElementTable, RunsAttributesAndStates) {
    ElementTable table;
    fill(table);
    // A header holds the tag id at the bottom, the length of the run in words from bit 16 and the
    // number of texts from bit 24. The P takes 6 words: header, position, two for the converted
    // ALIGN (its id marked with 0xFFFF above, then the value), one for the ID text, and the header
    // again as trailer.
    const uint32_t pHeader = 31u | 6u << 16 | 1u << 24;
    const uint32_t bodyHeader = 2u | 3u << 16;
    // An ALIGN of "up" does not convert and is left out.
    EXPECT_EQ(wordsOf(table),
              (std::vector<uint32_t>{bodyHeader, 0, bodyHeader, pHeader, 6,
                                     kHtmlAlign | 0xFFFF0000u, 3, kHtmlId, pHeader}));
    EXPECT_EQ(table.elementCount(), 2u);
    uint32_t p = 0;
    ASSERT_TRUE(table.lastElement(&p));
    // Elements are named by the index of their header word; the BODY fills words 0 to 2, so the P
    // starts at 3.
    EXPECT_EQ(p, 3u);
    uint32_t next = 0;
    EXPECT_TRUE(table.nextElement(0, &next));
    EXPECT_EQ(next, 3u);
    EXPECT_FALSE(table.nextElement(3, &next));
    uint32_t previous = 9;
    EXPECT_TRUE(table.previousElement(3, &previous));
    EXPECT_EQ(previous, 0u);
    EXPECT_FALSE(table.previousElement(0, &previous));
    EXPECT_EQ(table.tagIdAt(p), static_cast<uint32_t>(kHtmlP));
    EXPECT_EQ(table.positionAt(p), 6);
    EXPECT_EQ(table.attributeCountAt(p), 2u);
    int32_t value = 0;
    EXPECT_TRUE(table.findAttributeValue(p, kHtmlAlign, &value));
    EXPECT_EQ(value, 3);
    WideString text;
    EXPECT_TRUE(table.findAttributeText(p, kHtmlId, text));
    EXPECT_EQ(text, WideString(u"x"));
    EXPECT_FALSE(table.findAttributeText(0, kHtmlId, text));
    EXPECT_FALSE(table.findAttributeValue(p, kHtmlWidth, &value));

    // Reads a stored element through the tag interface. Both flags start as true to show that the
    // call clears them.
    StoredTag tag(table, p);
    bool end = true;
    bool empty = true;
    EXPECT_EQ(tag.tagKind(&end, &empty), static_cast<uint32_t>(kHtmlP));
    EXPECT_FALSE(end || empty);
    EXPECT_EQ(tag.attributeCount(), 2u);
    // The raw attribute is not available from a stored element, only its converted value or its
    // text.
    EXPECT_EQ(tag.attributeAt(0), nullptr);
    EXPECT_TRUE(tag.attributeValue(kHtmlAlign, &value)); // stored, not converted again
    EXPECT_EQ(value, 3);

    // Counted from the innermost element outwards: 0 is the P, 1 the BODY, and past the outermost
    // there is null.
    ASSERT_NE(table.ancestorState(0), nullptr);
    EXPECT_EQ(table.ancestorState(0)->format.alignment, 3);
    EXPECT_EQ(table.ancestorState(1)->format.alignment, 0);
    EXPECT_EQ(table.ancestorState(2), nullptr);

    uint32_t form = 0;
    EXPECT_FALSE(table.findFormElement(&form));
    FakeTag formTag(kHtmlForm, {{kHtmlAction, u"go"}}, 20);
    ASSERT_TRUE(table.addElement(formTag, ElementState()));
    EXPECT_TRUE(table.findFormElement(&form));
    // 3 words of BODY and 6 of P come before it.
    EXPECT_EQ(form, 9u);
    EXPECT_EQ(table.textCount(), 2u);
    // Popping an element drops its texts too, which leaves only the P's "x".
    table.popElementFor(kHtmlForm);
    EXPECT_EQ(table.textCount(), 1u);
    table.popElement();
    table.popElement();
    EXPECT_TRUE(table.isEmpty());
    table.popElementFor(kHtmlHtml); // nothing to pop
    EXPECT_TRUE(table.isEmpty());

    // 126 converted attributes fill a run of 255 words; 127 do not fit.
    std::vector<std::pair<uint32_t, std::u16string>> many(126, {kHtmlBorder, u"1"});
    FakeTag full(kHtmlTable, many);
    EXPECT_TRUE(table.addElement(full, ElementState()));
    // 126 pairs make 252 words, and header, position and trailer make 255, the most the eight bits
    // between the length and the text count can hold. One more pair would need 257.
    EXPECT_EQ(table.runLengthAt(0), 255u);
    many.push_back({kHtmlBorder, u"1"});
    FakeTag over(kHtmlTable, many);
    EXPECT_FALSE(table.addElement(over, ElementState()));
    // The refused element left nothing behind.
    EXPECT_EQ(table.elementCount(), 1u);
}

TEST(ElementTable, SavedFormRoundTrips) {
    ElementTable empty;
    FakeTag body(kHtmlBody, {{kHtmlBgcolor, u"red"}}, 0);
    ASSERT_TRUE(empty.addElement(body, ElementState()));
    ByteStream noTexts;
    ASSERT_TRUE(empty.save(noTexts));
    const uint32_t header = 2u | 5u << 16;
    // The saved form is the word count, the words, the number of texts, their total units and
    // 65002; with no texts nothing follows.
    EXPECT_EQ(streamWords(noTexts), (std::vector<uint32_t>{5, header, 0, kHtmlBgcolor | 0xFFFF0000u,
                                                           0x000000FF, header, 0, 0, 65002}));

    ElementTable table;
    fill(table);
    FakeTag a(kHtmlA, {{kHtmlHref, u"abc"}, {kHtmlTitle, u"t"}}, 30);
    ElementState aState;
    ASSERT_TRUE(table.addElement(a, aState));
    ByteStream saved;
    ASSERT_TRUE(table.save(saved));
    // Words, counts, 5 units of text (10 bytes, 2 of padding), 3 lengths.
    EXPECT_EQ(saved.length(), 4 + 4 * table.wordCount() + 12 + 12 + 12);

    BaseState base;
    ElementTable loaded;
    saved.rewind();
    // The states are not part of the saved words, which is why load needs the base to work them
    // out.
    ASSERT_TRUE(loaded.load(saved, base));
    EXPECT_EQ(wordsOf(loaded), wordsOf(table));
    uint32_t last = 0;
    ASSERT_TRUE(loaded.lastElement(&last));
    WideString text;
    EXPECT_TRUE(loaded.findAttributeText(last, kHtmlHref, text));
    EXPECT_EQ(text, WideString(u"abc"));
    EXPECT_TRUE(loaded.findAttributeText(last, kHtmlTitle, text));
    EXPECT_EQ(text, WideString(u"t"));
    // The states are resolved again: the P's ALIGN centres it.
    ASSERT_NE(loaded.ancestorState(1), nullptr);
    EXPECT_EQ(loaded.ancestorState(1)->format.alignment, 3);

    ElementTable copy;
    ASSERT_TRUE(copy.assign(loaded));
    EXPECT_EQ(wordsOf(copy), wordsOf(table));
    EXPECT_EQ(copy.textCount(), 3u);
}

// Each stream breaks one rule of the saved form. Load has to refuse it and also drop what the
// table held before.
TEST(ElementTable, DamagedFormsLeaveItEmpty) {
    auto stream = [](std::vector<uint32_t> words) {
        auto s = std::make_unique<ByteStream>();
        for (uint32_t w : words)
            s->writeUInt32(w);
        return s;
    };
    const uint32_t body = 2u | 3u << 16;
    const uint32_t p = 31u | 3u << 16;
    // A run of 4 words that claims one text.
    const uint32_t bodyText = 2u | 4u << 16 | 1u << 24;
    std::vector<std::unique_ptr<ByteStream>> bad;
    bad.push_back(stream({3, p, 0, p, 0, 0, 65002}));           // first is a P
    bad.push_back(stream({2, 1u | 3u << 16, 0}));               // words beyond the data
    bad.push_back(stream({3, 2u, 0, 2u, 0, 0, 65002}));         // a run of length 0
    bad.push_back(stream({3, body, 0, body | 1, 0, 0, 65002})); // trailer unlike header
    bad.push_back(stream({3, 210u | 3u << 16, 0, 210u | 3u << 16, 0, 0, 65002})); // no such tag
    bad.push_back(stream({3, kHtmlAlign | 3u << 16, 0, kHtmlAlign | 3u << 16, 0, 0, 65002}));
    bad.push_back(stream({5, 2u | 5u << 16, 0, kHtmlP | 0xFFFF0000u, 1, 2u | 5u << 16, 0, 0,
                          65002})); // an attribute that is a tag
    bad.push_back(stream({4, bodyText, 0, kHtmlId, bodyText, 0, 0, 65002})); // no such text
    // The texts have 2 units in all, but the length given for the only one is 5.
    bad.push_back(stream({4, bodyText, 0, kHtmlId, bodyText, 1, 2, 65002, 0x41004200u, 5}));
    // Claims far more text than the stream holds, so the count must be checked against what is
    // left before it is used.
    bad.push_back(stream({4, bodyText, 0, kHtmlId, bodyText, 1, 0x7FFFFFFF, 65002}));
    bad.push_back(stream({0, 0x7FFFFFFF, 0, 65002}));
    // 1025 open elements of 3 words each, one more than the limit, with each run correct in
    // itself.
    std::vector<uint32_t> deep = {3 * 1025};
    for (uint32_t i = 0; i < 1025; ++i)
        deep.insert(deep.end(), {body, i, body});
    deep.insert(deep.end(), {0, 0, 65002});
    bad.push_back(stream(deep)); // deeper than the limit
    BaseState base;
    for (size_t i = 0; i < bad.size(); ++i) {
        ElementTable table;
        // Filled first, so that an empty table afterwards proves load cleared it.
        fill(table);
        bad[i]->rewind();
        EXPECT_FALSE(table.load(*bad[i], base)) << i;
        EXPECT_TRUE(table.isEmpty()) << i;
        EXPECT_EQ(table.textCount(), 0u) << i;
    }
    // The limit itself loads.
    deep = {3 * 1024};
    for (uint32_t i = 0; i < 1024; ++i)
        deep.insert(deep.end(), {body, i, body});
    deep.insert(deep.end(), {0, 0, 65002});
    ElementTable table;
    EXPECT_TRUE(table.load(*stream(deep), base));
    EXPECT_EQ(table.elementCount(), 1024u);
}

} // namespace
