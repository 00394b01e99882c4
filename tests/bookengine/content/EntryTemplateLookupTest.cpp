#include "bookengine/content/DictionaryIdLookup.h"

#include "tests/bookengine/vela/IndexTestSupport.h"
#include "tests/fixtures/dictionary/DictionaryFixtures.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using fixtures::Bytes;
using indextest::bytesOf;
using indextest::makeDatabase;

std::string utf8(const WideString& text) {
    std::string out;
    text.toUtf8(out);
    return out;
}

// Templates (CNCX texts of the main index): 0 the headword, " - " and the
// definitions joined by ", "; 1 a column nobody names; 2 and 3 a 100-unit
// literal, an empty column and a literal of 100 or 200 units; 4 the
// headword with a separator.
const std::string kLong100(100, 'a');
const std::string kLong200(200, 'b');

struct Fixture {
    std::vector<uint32_t> at;
    std::vector<Bytes> main;
    std::vector<Bytes> naming;
};

// Main index: tag 4 the flags (homograph in bits 5-8), tag 5 the template,
// tag 6 up to six definitions (CNCX texts). Entries: 0 "able" (homograph
// 2, template 0, three definitions), 1 "bake" (template 1), 2 "cab"
// (template 1), 3 "dab" (homograph 7, no template), 4 "ebb" (template 2),
// 5 "fab" (template 3), 6 "gab" (no flags, no template), 7 "hob"
// (template 4).
Fixture makeFixture() {
    Fixture f;
    fixtures::IndxSpec spec;
    spec.tags = {{4, 1, 0x01, 0}, {5, 1, 0x02, 0}, {6, 1, 0x1C, 0}, {0, 0, 0, 1}};
    spec.collationTable = fixtures::identityCollation();
    spec.cncxRecords = {fixtures::cncxRecord(
        {"orth' - 'defs|, |", "nosuch", "'" + kLong100 + "'defs'" + kLong100 + "'",
         "'" + kLong100 + "'defs'" + kLong200 + "'", "orth|; |", "v0", "v1", "v2"},
        &f.at)};
    const std::vector<uint32_t>& at = f.at;
    spec.entries = {
        {bytesOf("able"),
         fixtures::tagData({0x01 | 0x02 | (3 << 2)}, {2 << 5, at[0], at[5], at[6], at[7]})},
        {bytesOf("bake"), fixtures::tagData({0x02}, {at[1]})},
        {bytesOf("cab"), fixtures::tagData({0x02}, {at[1]})},
        {bytesOf("dab"), fixtures::tagData({0x01}, {7 << 5})},
        {bytesOf("ebb"), fixtures::tagData({0x02}, {at[2]})},
        {bytesOf("fab"), fixtures::tagData({0x02}, {at[3]})},
        {bytesOf("gab"), fixtures::tagData({0}, {})},
        {bytesOf("hob"), fixtures::tagData({0x02}, {at[4]})},
    };
    f.main = fixtures::writeIndxRecords(spec);

    // The naming index: "defs" is tag 6 of index 0 (tag 11: mode, index,
    // tag).
    fixtures::IndxSpec names;
    names.tags = {{11, 3, 0x01, 0}, {0, 0, 0, 1}};
    names.collationTable = fixtures::identityCollation();
    names.entries = {{bytesOf("defs"), fixtures::tagData({0x01}, {0, 0, 6})}};
    f.naming = fixtures::writeIndxRecords(names);
    return f;
}

TEST(EntryTemplateLookupTest, EntriesShownThroughTheirTemplates) {
    const Fixture f = makeFixture();
    auto mainDatabase = makeDatabase(f.main);
    auto namingDatabase = makeDatabase(f.naming);
    IndexReader main;
    IndexReader naming;
    ASSERT_FALSE(main.open(mainDatabase.get(), 0));
    ASSERT_FALSE(naming.open(namingDatabase.get(), 0));
    naming.setBaseRecord(0);
    DictionaryIdLookup lookup(&main, nullptr);
    lookup.setNamingReader(&naming);

    const std::string error = "error:incorrect identifier";
    const struct {
        int32_t entry;
        std::string text;
    } cases[] = {
        {0, "able\u00B2 - v0, v1, v2"},
        // Two entries sharing a template that does not compile.
        {1, error},
        {2, error},
        {0, "able\u00B2 - v0, v1, v2"},
        // No template: the headword with its homograph mark.
        {3, "dab (7)"},
        {6, "gab"},
        // 100 units, nothing, then 56 of 100 units; or none of 200.
        {4, kLong100 + std::string(56, 'a')},
        {5, kLong100},
        // The headword is shown once, separator or not.
        {7, "hob"},
    };
    for (const auto& c : cases) {
        WideString out;
        lookup.readEntryById(out, main.positionOf(c.entry), WideString());
        EXPECT_EQ(utf8(out), c.text) << c.entry;
    }
    WideString out;
    lookup.readEntryById(out, kIndexPastEnd, WideString());
    EXPECT_EQ(utf8(out), error);
    lookup.readEntryKey(out, main.positionOf(0));
    EXPECT_EQ(utf8(out), "able");
}

} // namespace
