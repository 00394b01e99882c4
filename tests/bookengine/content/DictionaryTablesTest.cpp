/*
 * Checks the tables that can be reached from a dictionary's main index, and the lookups that use
 * them to get from an inflected word to its headword. The fixture opens two index tables through
 * one source: main, which has the companion, inflection and naming links, and extra, which serves
 * as the counterexample for several of the calls. Tables are reference counted, so a table that a
 * test obtains from a find function is released by that test, and the fixture gives back its own
 * two before the source is torn down. Expected record numbers come from the list kept when the
 * fixture file was written.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "bookengine/content/ContentSource.h"
#include "bookengine/content/DictionaryTables.h"
#include "bookengine/content/IndexTable.h"
#include "tests/bookengine/content/TablesTestSupport.h"

using namespace tablestest;

namespace {

class DictionaryTables : public DictionarySourceTest {
protected:
    void SetUp() override {
        DictionarySourceTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the code below would go on to use a source that may not exist.
        if (HasFatalFailure())
            return;
        main = toIndexTable(source->openResource(wide("special_table=default")));
        ASSERT_NE(main, nullptr);
        extra = toIndexTable(
            source->openResource(wide("tableid=" + std::to_string(file.written.records[kExtra]))));
        ASSERT_NE(extra, nullptr);
    }
    // This runs even when SetUp stopped early, hence the null checks. The tables are released
    // before the base class takes down the source they came from.
    void TearDown() override {
        if (main)
            main->release();
        if (extra)
            extra->release();
        DictionarySourceTest::TearDown();
    }
    // The check is not fatal, as the function has to return a value. A missing headword fails the
    // test and yields a default position.
    IndexPosition headword(const std::string& key) {
        IndexPosition position;
        EXPECT_TRUE(main->reader()->findText(wide(key), &position, true));
        return position;
    }

    IndexTable* main = nullptr;
    IndexTable* extra = nullptr;
};

TEST_F(DictionaryTables, CompanionIsTheIndexAfterTheMainIndexRecords) {
    // Header, two data records and a CNCX record: the companion follows.
    IndexTable* companion = findCompanionIndexTable(main);
    ASSERT_NE(companion, nullptr);
    EXPECT_EQ(companion->reader()->headerRecordNumber(), file.written.records[kCompanion]);
    EXPECT_EQ(utf8(companion->params()),
              "tableid=" + std::to_string(file.written.records[kCompanion]));
    // Asked again, the registry gives the same table.
    IndexTable* again = findCompanionIndexTable(main);
    // The second call hands out a reference of its own, so the one table is released twice.
    EXPECT_EQ(again, companion);
    again->release();
    companion->release();
    // An index that announces none has none.
    EXPECT_EQ(findCompanionIndexTable(extra), nullptr);
    EXPECT_EQ(findCompanionIndexTable(nullptr), nullptr);
}

TEST_F(DictionaryTables, NamingTableIsAskedForEachTime) {
    IndexTable* naming = findNamingTable(main);
    ASSERT_NE(naming, nullptr);
    EXPECT_EQ(naming->reader()->headerRecordNumber(), file.written.records[kNames]);
    IndexTable* again = findNamingTable(extra);
    EXPECT_EQ(again, naming);
    // One reference for each of the two calls and none besides, so nothing else keeps the naming
    // table alive once both are released.
    EXPECT_EQ(naming->references(), 2);
    again->release();
    naming->release();
}

TEST_F(DictionaryTables, InflectionRulesAndForms) {
    WideString rule;
    inflectionRuleText(main, 0, rule);
    // The hex escape ends before the "s" because that is no hex digit. A letter from a to f there
    // would be swallowed into the escape.
    EXPECT_EQ(utf8(rule), std::string("\x02s"));
    // The string still holds the text of rule 0, so the empty result shows that a failing call
    // clears its output.
    inflectionRuleText(main, 3, rule); // past the end
    EXPECT_TRUE(rule.isEmpty());
    inflectionRuleText(extra, 0, rule); // no inflection table
    EXPECT_TRUE(rule.isEmpty());

    // Rules 0 to 2 exist. Number 3 is the first past the end and -1 stands for no entry; both must
    // give an empty form.
    struct Case {
        int32_t rule;
        const char* word;
        const char* form;
    } cases[] = {
        {0, "cat", "cats"}, {1, "fly", "flies"}, {2, "dog", "dogx"}, {3, "cat", ""}, // past the end
        {-1, "cat", ""},                                                             // no entry
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rule) + c.word);
        // Filled beforehand so that the cases expecting "" prove the output is cleared and not
        // merely left alone.
        WideString out(u"stale");
        inflectedFormText(c.rule, main, headword(c.word), out);
        EXPECT_EQ(utf8(out), c.form);
    }
    WideString out(u"stale");
    inflectedFormText(0, extra, headword("cat"), out);
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(DictionaryTables, FormNumbers) {
    // "po" is the start of "poss" and still gives -1: a form has to match over its whole length.
    struct Case {
        int32_t rule;
        const char* form;
        int32_t number;
    } cases[] = {
        {0, "pl", 7},  {0, "poss", 9}, {0, "po", -1}, {0, "", -1}, {1, "pl", -1}, // no forms
        {2, "pl", -1}, // forms without numbers
        {5, "pl", -1}, // past the end
    };
    // The byte version and the 16-bit version are asked the same question and must agree.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rule) + c.form);
        const std::string f = c.form;
        EXPECT_EQ(findInflectionForm(main, c.rule, reinterpret_cast<const uint8_t*>(f.data()),
                                     static_cast<uint32_t>(f.size())),
                  c.number);
        const WideString w = wide(f);
        EXPECT_EQ(findInflectionFormText(w.data(), w.length(), main, c.rule), c.number);
    }
    // Text outside code page 1252 does not convert.
    const char16_t ideograph[] = {0x4E00, 's'};
    EXPECT_EQ(findInflectionFormText(ideograph, 2, main, 0), -1);
    EXPECT_EQ(findInflectionForm(extra, 0, reinterpret_cast<const uint8_t*>("pl"), 2), -1);
}

TEST_F(DictionaryTables, InflectionAwareLookup) {
    std::vector<IndexSearchResult> results;
    const std::string word = "cats";
    lookupWithInflection(main, reinterpret_cast<const uint8_t*>(word.data()),
                         static_cast<uint32_t>(word.size()), results, false, 65001);
    // The results may contain other entries too, so the test looks for the headword's position and
    // does not fix the count or the order.
    bool foundCat = false;
    for (const IndexSearchResult& r : results)
        foundCat = foundCat || r.position == headword("cat");
    EXPECT_TRUE(foundCat);

    // 16-bit text as well.
    results.clear();
    const WideString flies = wide("flies");
    // The length is given in bytes, while the string counts 16-bit units, hence the factor of two.
    lookupWithInflection(main, reinterpret_cast<const uint8_t*>(flies.data()), flies.length() * 2,
                         results, false, 65002);
    bool foundFly = false;
    for (const IndexSearchResult& r : results)
        foundFly = foundFly || r.position == headword("fly");
    EXPECT_TRUE(foundFly);

    // Only the main index searches.
    results.clear();
    EXPECT_FALSE(lookupWithInflection(extra, reinterpret_cast<const uint8_t*>(word.data()),
                                      static_cast<uint32_t>(word.size()), results, false, 65001));
    EXPECT_TRUE(results.empty());
}

TEST_F(DictionaryTables, KeyTablesResolveOnce) {
    KeyTableList list;
    EXPECT_EQ(resolveKeyTable(main, wide("keys"), list), 0);
    EXPECT_EQ(resolveKeyTable(extra, wide("keys"), list), 0);
    ASSERT_EQ(list.count(), 1u);
    EXPECT_EQ(list.table(0)->reader()->headerRecordNumber(), file.written.records[kKeys]);
    // The second resolve found the table already in the list and left no extra reference behind.
    EXPECT_EQ(list.table(0)->references(), 1);
    EXPECT_EQ(resolveKeyTable(main, wide("missing"), list), -1);
    EXPECT_EQ(list.count(), 1u);
}

// The three entries lie in two data records, two in the first and one in the second, so entry 2
// becomes {2, 0}. Of the numbers outside the range, -1 alone means no position; -2 and 3 both
// count as past the end.
TEST_F(DictionaryTables, EntryNumbersToPositions) {
    IndexReader* reader = main->reader();
    EXPECT_EQ(entryNumberToPosition(*reader, -1), kNoIndexPosition);
    EXPECT_EQ(entryNumberToPosition(*reader, -2), kIndexPastEnd);
    EXPECT_EQ(entryNumberToPosition(*reader, 3), kIndexPastEnd);
    EXPECT_EQ(entryNumberToPosition(*reader, 2), (IndexPosition{2, 0}));
    EXPECT_EQ(entryNumberToPosition(*reader, 1), (IndexPosition{1, 1}));
}

TEST_F(DictionaryTables, InflectedSearchGivesPositions) {
    std::vector<IndexPosition> positions{kNoIndexPosition}; // appended to
    main->searchInflected(wide("flies"), false, positions);
    // The position put in beforehand plus at least one hit.
    ASSERT_GE(positions.size(), 2u);
    EXPECT_EQ(positions[0], kNoIndexPosition);
    EXPECT_NE(std::find(positions.begin(), positions.end(), headword("fly")), positions.end());
    positions.clear();
    EXPECT_FALSE(extra->searchInflected(wide("alpha"), false, positions));
    EXPECT_TRUE(positions.empty());
}

TEST_F(DictionaryTables, FormsOfAText) {
    // The state starts without a forms table. Until one is attached, findForms returns true, its
    // result for nothing found.
    LookupState state;
    std::vector<IndexPosition> forms;
    EXPECT_TRUE(findForms(state, wide("cats"), forms)); // no forms table yet
    attachFormsTable(state, source);
    ASSERT_NE(state.formsTable, nullptr);
    EXPECT_EQ(state.formsTable->reader()->headerRecordNumber(), file.written.records[kForms]);

    EXPECT_FALSE(findForms(state, wide("cats"), forms));
    // Both entries are in the first data record, so one text can lead to several forms.
    EXPECT_EQ(forms, (std::vector<IndexPosition>{{1, 0}, {1, 1}}));
    forms.clear();
    EXPECT_FALSE(findForms(state, wide("flies"), forms));
    EXPECT_EQ(forms.size(), 1u);
    forms.clear();
    const char16_t ideograph[] = {0x4E00, 0};
    // A text that is no listed form, an empty one and an ideograph are refused alike, and none of
    // them adds a position.
    for (const WideString& text : {wide("cat"), wide(""), WideString(ideograph)})
        EXPECT_TRUE(findForms(state, text, forms));
    EXPECT_TRUE(forms.empty());

    // Attached again, the state holds the same table, once.
    IndexTable* first = state.formsTable;
    attachFormsTable(state, source);
    EXPECT_EQ(state.formsTable, first);
    EXPECT_EQ(state.formsTable->references(), 1);
}

} // namespace
