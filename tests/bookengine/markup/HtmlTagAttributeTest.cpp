// The attribute accessors every tag reader shares: the first attribute of a
// kind answers, and a kind the tag lacks clears the output.

#include <gtest/gtest.h>

#include <vector>

#include "bookengine/markup/AttributeValue.h"
#include "bookengine/markup/HtmlNameIds.h"
#include "bookengine/markup/HtmlTokenizer.h"

namespace {

// Checks the text and number accessors that a tag inherits from HtmlTag, without reading any HTML.
// The tag here holds a fixed attribute list, which leaves the class only through attributeCount
// and attributeAt, so the test's order of attributes alone decides what the accessors find.
class ListedTag : public HtmlTag {
public:
    explicit ListedTag(std::vector<HtmlAttribute> attributes)
        : m_attributes(std::move(attributes)) {}
    bool sourcePosition(int32_t* position) override {
        *position = 0;
        return true;
    }
    uint32_t tagKind(bool* endTag, bool* emptyTag) override {
        *endTag = *emptyTag = false;
        return kHtmlP;
    }
    uint32_t attributeCount() override { return static_cast<uint32_t>(m_attributes.size()); }
    const HtmlAttribute* attributeAt(uint32_t index) override {
        // An index past the list gives null instead of reading beyond the vector.
        return index < m_attributes.size() ? &m_attributes[index] : nullptr;
    }

private:
    std::vector<HtmlAttribute> m_attributes;
};

HtmlAttribute attribute(uint32_t id, const char16_t* value) {
    HtmlAttribute a;
    a.nameId = id;
    a.value = WideString(value);
    a.valueRead = true;
    return a;
}

TEST(HtmlTagAttributes, TheFirstOfAKindAnswersAndAMissingOneClearsTheOutput) {
    // HREF and WIDTH each stand twice with different values, so an accessor that took the last one
    // would give b.htm.
    ListedTag tag({attribute(kHtmlHref, u"a.htm"), attribute(kHtmlWidth, u"12"),
                   attribute(kHtmlWidth, u"30"), attribute(kHtmlHref, u"b.htm")});
    WideString text(u"left over");
    EXPECT_TRUE(tag.attributeText(kHtmlHref, text));
    EXPECT_EQ(text.compare(WideString(u"a.htm")), 0);
    EXPECT_FALSE(tag.attributeText(kHtmlSrc, text));
    EXPECT_TRUE(text.isEmpty());

    int32_t value = -7;
    int32_t expected = 0;
    // The wanted number comes from the parser itself, given the first WIDTH's text, so the test
    // needs no knowledge of how a width is encoded.
    ASSERT_TRUE(parseAttributeValue(kHtmlWidth, u"12", 2, &expected));
    EXPECT_TRUE(tag.attributeValue(kHtmlWidth, &value));
    EXPECT_EQ(value, expected);
    EXPECT_FALSE(tag.attributeValue(kHtmlSrc, &value));

    ListedTag bare({});
    text = WideString(u"x");
    EXPECT_FALSE(bare.attributeText(kHtmlHref, text));
    EXPECT_TRUE(text.isEmpty());
}

} // namespace
