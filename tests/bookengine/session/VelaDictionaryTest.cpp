/*
 * Checks dictionary look-up by word, look-up by entry identifier, and the test for wildcards in a
 * search word. For the word tests a description is written out as a book in a temporary folder,
 * opened, searched, and the resulting list flattened into plain rows. Expected positions are
 * worked out from the word's number in the fixture's list, so words, numbers and text ranges have
 * to stay in step. The headword tests build index records in memory instead, which lets them set
 * each tag by hand.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/WideString.h"
#include "bookengine/content/DictionaryIdLookup.h"
#include "bookengine/content/DictionaryTables.h"
#include "bookengine/reader/Dictionary.h"
#include "bookengine/reader/IDocument.h"
#include "bookengine/reader/ReaderIndex.h"
#include "bookengine/script/Wildcard.h"
#include "bookengine/session/VelaBookType.h"
#include "bookengine/session/VelaDictionary.h"
#include "bookengine/vela/IndexReader.h"
#include "bookengine/vela/VelaBook.h"
#include "tests/bookengine/session/ScanTestSupport.h"
#include "tests/bookengine/vela/IndexTestSupport.h"

namespace {

using fixtures::DictionaryBookSpec;
using fixtures::InflectionKind;
using fixtures::MainEntry;

std::string utf8(const char16_t* text) {
    WideString w(text);
    std::string out;
    w.toUtf8(out);
    return out;
}

// data() may be null for an empty string, and building a std::u16string from null is undefined
// even at length 0, so an empty literal takes its place.
std::u16string utf16(const std::string& text) {
    WideString w;
    w.fromUtf8(text);
    return std::u16string(w.data() ? w.data() : u"", w.length());
}

// Takes the empty case apart for the same reason as utf16(): no string is built from a null
// pointer.
std::u16string units(const WideString& w) {
    return w.isEmpty() ? std::u16string() : std::u16string(w.data(), w.length());
}

// Plain copies of an entry's values, so they can be compared after the list that held the entry is
// gone.
struct Result {
    std::string text;
    std::string forms;
    int64_t start;
    int64_t end; // -1: no position
};

// Reads the list without taking it over and keeps its order. The caller must make sure it isn't
// null.
std::vector<Result> resultsOf(TocEntryList* list) {
    std::vector<Result> out;
    for (int32_t i = 0; i < list->count(); ++i) {
        TocEntry* e = list->at(i);
        // The end is asked for its value only after isValid(); an entry without a length has a
        // start but no end.
        out.push_back({utf8(e->text()), utf8(e->secondText()), e->start().value(),
                       e->end().isValid() ? e->end().value() : -1});
    }
    return out;
}

class DictionaryBooks : public ::testing::Test {
protected:
    // Uses EXPECT because ASSERT macros need a function that returns void. The default name is
    // shared, so a second write in one test goes to the same path.
    std::string write(const DictionaryBookSpec& spec, const std::string& name = "dict.velabook") {
        const std::string path = folder.path(name);
        EXPECT_TRUE(fixtures::writeDictionaryBook(path, spec).written);
        return path;
    }
    // A dictionary opened on a book written from the description.
    std::unique_ptr<VelaDictionary> open(const DictionaryBookSpec& spec) {
        auto dictionary = std::make_unique<VelaDictionary>();
        EXPECT_TRUE(dictionary->open(scantest::widen(write(spec)).c_str()));
        return dictionary;
    }
    // Tells two outcomes apart: a null list is reported as a failure, while an empty list is a
    // normal answer for an unknown word. The test goes on with no results after a null list.
    std::vector<Result> lookup(VelaDictionary& dictionary, const std::string& word) {
        std::unique_ptr<TocEntryList> list(dictionary.lookup(utf16(word).c_str()));
        if (!list) {
            ADD_FAILURE() << "no list for " << word;
            return {};
        }
        return resultsOf(list.get());
    }

    fixtures::TempFolder folder;
};

// The output language stays US English; what varies is the language searched in and the way
// inflections are stored.
DictionaryBookSpec languageSpec(uint16_t language, InflectionKind kind) {
    DictionaryBookSpec spec;
    spec.inputLanguage = language;
    spec.outputLanguage = 0x409;
    spec.inflection = kind;
    return spec;
}

// Entry i of the fixture covers text [10 i, 10 i + 10).
constexpr int64_t startOf(int i) {
    return 10 * i;
}

TEST_F(DictionaryBooks, WordsAndInflectedForms) {
    struct Case {
        uint16_t language;
        InflectionKind kind;
        const char* word;
        std::vector<Result> expected; // in the search's order
    };
    // Numbers are asked for by word and not written down, so a change in the fixture's word list
    // doesn't upset the expected positions.
    const int cat = fixtures::dictionaryWordNumber("cat");
    const int color = fixtures::dictionaryWordNumber("color");
    const int fly = fixtures::dictionaryWordNumber("fly");
    const int hund = fixtures::dictionaryWordNumber("hund");
    const int homme = fixtures::dictionaryWordNumber("homme");
    // "flies" appears with both ways of storing inflections and must give the same entry.
    // "l'homme" appears with French and English, which shows that dropping the article depends on
    // the input language.
    const std::vector<Case> cases = {
        // The entry whose headword is the word shows its headword; entries
        // reached another way show no first text.
        {0x409, InflectionKind::Rules, "cat", {{"cat", "", startOf(cat), startOf(cat) + 10}}},
        {0x409, InflectionKind::Rules, "cats", {{"", "", startOf(cat), startOf(cat) + 10}}},
        {0x409, InflectionKind::Rules, "flies", {{"", "", startOf(fly), startOf(fly) + 10}}},
        {0x409, InflectionKind::Suffix, "flies", {{"", "", startOf(fly), startOf(fly) + 10}}},
        // Both "colour" entries redirect to "color": one result.
        {0x409, InflectionKind::Rules, "colour", {{"", "", startOf(color), startOf(color) + 10}}},
        {0x409,
         InflectionKind::Rules,
         "color",
         {{"color", "", startOf(color), startOf(color) + 10}}},
        // German: an ending that applies to the headword's class only.
        {0x407, InflectionKind::Suffix, "hunden", {{"", "", startOf(hund), startOf(hund) + 10}}},
        {0x407, InflectionKind::Suffix, "hund", {{"hund", "", startOf(hund), startOf(hund) + 10}}},
        // French: an elided article is dropped; not in English.
        {0x40C, InflectionKind::Rules, "l'homme", {{"", "", startOf(homme), startOf(homme) + 10}}},
        {0x409, InflectionKind::Rules, "l'homme", {}},
        // Unknown words: an empty list.
        {0x409, InflectionKind::Rules, "zebra", {}},
        {0x407, InflectionKind::Suffix, "katzen", {}},
    };
    for (const Case& c : cases) {
        auto dictionary = open(languageSpec(c.language, c.kind));
        const std::vector<Result> got = lookup(*dictionary, c.word);
        // The sizes must match before the loop, which indexes both vectors with the same i.
        ASSERT_EQ(got.size(), c.expected.size()) << c.word << " " << c.language;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, c.expected[i].text) << c.word;
            EXPECT_EQ(got[i].forms, c.expected[i].forms) << c.word;
            EXPECT_EQ(got[i].start, c.expected[i].start) << c.word;
            EXPECT_EQ(got[i].end, c.expected[i].end) << c.word;
        }
    }
}

TEST_F(DictionaryBooks, GermanCompoundFindsBothParts) {
    auto dictionary = open(languageSpec(0x407, InflectionKind::Suffix));
    std::vector<int64_t> starts;
    for (const Result& r : lookup(*dictionary, "hundhaus")) {
        // Neither part is the word that was looked up, so both results come without a headword.
        EXPECT_EQ(r.text, "");
        starts.push_back(r.start);
    }
    // The test doesn't fix which part is found first. Sorted by start, "haus" must come before
    // "hund", as their numbers in the word list do.
    std::sort(starts.begin(), starts.end());
    EXPECT_EQ(starts, (std::vector<int64_t>{startOf(fixtures::dictionaryWordNumber("haus")),
                                            startOf(fixtures::dictionaryWordNumber("hund"))}));
}

TEST_F(DictionaryBooks, CjkWords) {
    // Two ideographs given as UTF-8 bytes, U+65E5 and U+672C, so the value doesn't hang on the
    // source file's character set.
    const std::string nihon = "\xE6\x97\xA5\xE6\x9C\xAC";
    const int64_t start = startOf(fixtures::dictionaryWordNumber(nihon));
    {
        // Japanese: the word itself, and a reading through the third index.
        auto dictionary = open(languageSpec(0x411, InflectionKind::None));
        std::vector<Result> got = lookup(*dictionary, nihon);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].text, nihon);
        EXPECT_EQ(got[0].start, start);
        got = lookup(*dictionary, "\xE3\x81\xAB\xE3\x81\xBB\xE3\x82\x93"); // にほん
        ASSERT_EQ(got.size(), 1u);
        // Found through its reading and not as the headword, so the first text is empty though the
        // entry is the same.
        EXPECT_EQ(got[0].text, "");
        EXPECT_EQ(got[0].start, start);
    }
    // An ideograph in a dictionary of another language: nothing, at once.
    auto english = open(languageSpec(0x409, InflectionKind::Rules));
    EXPECT_TRUE(lookup(*english, nihon).empty());
    // "cat" alone would be found; one ideograph anywhere in the word is enough to stop the search.
    EXPECT_TRUE(lookup(*english, "cat\xE6\x97\xA5").empty());
}

TEST_F(DictionaryBooks, WildcardWordsRunTheSearchWithoutInflections) {
    // "ca*t" takes the rule that removes a final s, as "cat" does.
    DictionaryBookSpec spec;
    // The last two numbers are start and length, so in the results below 0 stands for "ca*t" and
    // 10 for "cat".
    spec.words = {{"ca*t", -1, {}, {5}, 0, 10}, {"cat", -1, {}, {5}, 10, 10}};
    auto dictionary = open(spec);
    const struct {
        const char* word;
        std::vector<int64_t> starts;
    } cases[] = {
        {"cats", {10}},           // inflected: found
        {"ca*ts", {}},            // a wildcard: no inflection search
        {"ca*t", {0}},            // the word itself still is
        {"ca\xEF\xBC\x8Ats", {}}, // full-width asterisk
    };
    for (const auto& c : cases) {
        std::vector<int64_t> starts;
        // The start alone is enough to tell the two entries apart.
        for (const Result& r : lookup(*dictionary, c.word))
            starts.push_back(r.start);
        EXPECT_EQ(starts, c.starts) << c.word;
    }
}

TEST_F(DictionaryBooks, FormsAndMissingLength) {
    // Tag 40 lists inflection entries: 0 "en", 1 "ies", 2 "s"; there is no 9.
    // Three or more values take a size integer behind the control byte, and
    // the tags after them (start, length) must still be found.
    const struct {
        // "kind" shows that the forms keep their stored order and that a repeated 2 is listed
        // twice. For "dog" the one number has no entry, so the whole text stays empty, brackets
        // included.
        const char* word;
        std::vector<uint32_t> forms;
        // -1 stands for an entry without a length, whose end is then expected to be missing.
        int64_t length;
        const char* expected;
    } cases[] = {
        {"cat", {0, 2}, 10, " (en, s)"},
        {"fly", {0, 1, 2}, 10, " (en, ies, s)"},
        {"kind", {2, 1, 0, 2}, 7, " (s, ies, en, s)"},
        {"dog", {9}, -1, ""},
    };
    DictionaryBookSpec spec = languageSpec(0x409, InflectionKind::Suffix);
    for (const auto& c : cases) {
        // A word's number is also its index in spec.words, so this changes the entry in place. All
        // changes have to be made before open() below, which writes the book once for all four
        // cases.
        MainEntry& entry = spec.words[static_cast<size_t>(fixtures::dictionaryWordNumber(c.word))];
        entry.classes = c.forms;
        entry.length = c.length;
    }
    auto dictionary = open(spec);
    for (const auto& c : cases) {
        const int64_t start = startOf(fixtures::dictionaryWordNumber(c.word));
        const std::vector<Result> got = lookup(*dictionary, c.word);
        ASSERT_EQ(got.size(), 1u) << c.word;
        EXPECT_EQ(got[0].text, c.word);
        EXPECT_EQ(got[0].forms, c.expected) << c.word;
        EXPECT_EQ(got[0].start, start) << c.word;
        // For "kind" the end is the start plus 7; this fails if the size integer before its four
        // forms is misread.
        EXPECT_EQ(got[0].end, c.length < 0 ? -1 : start + c.length) << c.word;
    }
}

TEST_F(DictionaryBooks, LanguagesOpenAndClose) {
    auto dictionary = open(languageSpec(0x40C, InflectionKind::Rules));
    // 0x40C gives a bare language name, while 0x409 gives one with a region.
    EXPECT_EQ(utf8(dictionary->inputLanguage()), "fr");
    EXPECT_EQ(utf8(dictionary->outputLanguage()), "en-us");
    EXPECT_EQ(dictionary->inputLanguageId(), 0x40C);

    dictionary->close();
    EXPECT_EQ(dictionary->inputLanguageId(), 0);
    // A closed dictionary answers with null and not with an empty list, which is how a caller can
    // tell it from an unknown word.
    EXPECT_EQ(dictionary->lookup(u"cat"), nullptr);

    // A file that is no book leaves the dictionary closed.
    const std::string junk = folder.path("junk.velabook");
    // Asserted, so that the failed open below is due to the file's content and not to a file that
    // isn't there.
    ASSERT_TRUE(scantest::writeFile(junk, fixtures::bytesOf("no record database here")));
    EXPECT_FALSE(dictionary->open(scantest::widen(junk).c_str()));
    EXPECT_FALSE(dictionary->open(nullptr));
    EXPECT_EQ(dictionary->lookup(u"cat"), nullptr);

    // And it opens again.
    EXPECT_TRUE(dictionary->open(
        scantest::widen(write(languageSpec(0x409, InflectionKind::Rules), "again.velabook"))
            .c_str()));
    EXPECT_EQ(lookup(*dictionary, "cat").size(), 1u);
}

TEST_F(DictionaryBooks, DocumentListsItsDictionary) {
    VelaBookType type;
    int32_t status = -1;
    const std::string path = write(languageSpec(0x409, InflectionKind::Rules));
    std::unique_ptr<IDocument> document(type.openDocument(scantest::widen(path).c_str(), &status));
    ASSERT_NE(document, nullptr);
    // The caller owns the list, while the dictionary from at() stays with the list and must not be
    // deleted. Indexes outside 0 to count() - 1 give null.
    std::unique_ptr<IDictionaryList> list(document->dictionaries());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 1);
    EXPECT_EQ(list->at(1), nullptr);
    EXPECT_EQ(list->at(-1), nullptr);
    // The dictionary can be searched straight away, without an open() call by the caller.
    std::unique_ptr<TocEntryList> entries(list->at(0)->lookup(u"dog"));
    ASSERT_NE(entries, nullptr);
    EXPECT_EQ(entries->count(), 1);

    // A book that is no dictionary has none.
    const std::string plain = folder.path("plain.velabook");
    ASSERT_TRUE(scantest::writeTextBook(plain, "<html><body>words</body></html>"));
    std::unique_ptr<IDocument> book(type.openDocument(scantest::widen(plain).c_str(), &status));
    ASSERT_NE(book, nullptr);
    // The answer is null and not an empty list, so callers must test the pointer before they ask
    // for a count.
    EXPECT_EQ(book->dictionaries(), nullptr);
}

// ---------------------------------------------------------------------------
// Look-up by identifier

TEST_F(DictionaryBooks, EntryTextByIdentifier) {
    const std::string path = write(DictionaryBookSpec());
    // Declared before the reader and the look-up, so it is destroyed after both.
    std::unique_ptr<VelaBook> book = fixtures::openVelaBookFile(path);
    ASSERT_NE(book, nullptr);
    IndexReader main;
    ASSERT_TRUE(book->openIndexByKind(0, main));
    DictionaryIdLookup lookup(&main, nullptr);

    WideString out;
    // The look-up wants a record and entry pair, so the running word number is converted first.
    lookup.readEntryById(out, entryNumberToPosition(main, fixtures::dictionaryWordNumber("dog")),
                         WideString());
    EXPECT_EQ(units(out), u"dog");
    lookup.readEntryKey(out, entryNumberToPosition(main, fixtures::dictionaryWordNumber("haus")));
    EXPECT_EQ(units(out), u"haus");

    // The two marker values, a number past the last entry, and pairs in which one half is out of
    // range. {9999, 0} and {1, 9999} show that record and entry each need a check of their own.
    const IndexPosition bad[] = {kNoIndexPosition, kIndexPastEnd,
                                 entryNumberToPosition(main, 10000), IndexPosition{9999, 0},
                                 IndexPosition{1, 9999}};
    for (const IndexPosition& p : bad) {
        // Emptied first, so the text of an earlier read can't pass for the answer of this one.
        out.setEmpty();
        lookup.readEntryById(out, p, WideString());
        EXPECT_EQ(units(out), kIncorrectIdentifierText) << p.record << " " << p.entry;
        lookup.readEntryKey(out, p);
        EXPECT_EQ(units(out), kIncorrectIdentifierText);
    }

    // Without an open index nothing resolves.
    IndexReader closed;
    DictionaryIdLookup none(&closed, nullptr);
    none.readEntryById(out, IndexPosition{1, 0}, WideString());
    EXPECT_EQ(units(out), kIncorrectIdentifierText);
}

// Headwords: tag 3 counts leading characters that are not shown, bits 5-8
// of tag 4 give the homograph number; tag 5 names a template.
TEST(DictionaryIdLookupHeadwords, PrefixAndHomographMark) {
    // The number is (flags >> 5) & 15. 1 to 3 become superscript digits, as 2 << 5 = 64 gives 2;
    // higher ones go in brackets, as 7 << 5 | 3 = 227 gives 7 with the low bits ignored. "ex-wife"
    // loses 3 characters and leaves "wife"; "fish" loses all 4, so just the mark remains.
    const struct {
        const char* key;
        int32_t prefix; // -1: no tag 3
        int32_t flags;  // -1: no tag 4
        int32_t templ;  // -1: no tag 5
        const char16_t* withMark;
        const char16_t* withoutMark;
    } cases[] = {
        {"apple", -1, 2 << 5, -1, u"apple\u00B2", u"apple"},
        {"bark", -1, 7 << 5 | 3, -1, u"bark (7)", u"bark"},
        {"cat", -1, -1, -1, u"cat", u"cat"},
        {"dog", -1, 1 << 5, -1, u"dog\u00B9", u"dog"},
        {"ex-wife", 3, 3 << 5, -1, u"wife\u00B3", u"wife"},
        {"fish", 4, 15 << 5, -1, u" (15)", u""},
        // A template whose CNCX text the index does not hold.
        {"gnu", -1, -1, 0, u"error:incorrect identifier", u"gnu"},
    };
    fixtures::IndxSpec spec;
    spec.collationTable = fixtures::identityCollation();
    // Each row gives a tag, its values per entry and its bit in the control byte; the last row
    // ends the table.
    spec.tags = {{3, 1, 0x01, 0}, {4, 1, 0x02, 0}, {5, 1, 0x04, 0}, {0, 0, 0, 1}};
    for (const auto& c : cases) {
        // Sets the bit of each tag the case has and collects the values in the order of the tag
        // table, since the values carry no tag number of their own. "ex-wife" gets control 3 with
        // the values 3 and 96, "cat" gets control 0 and no values.
        uint32_t control = 0;
        std::vector<uint32_t> values;
        if (c.prefix >= 0) {
            control |= 1;
            values.push_back(static_cast<uint32_t>(c.prefix));
        }
        if (c.flags >= 0) {
            control |= 2;
            values.push_back(static_cast<uint32_t>(c.flags));
        }
        if (c.templ >= 0) {
            control |= 4;
            values.push_back(static_cast<uint32_t>(c.templ));
        }
        // The control byte goes first and the encoded values follow it.
        fixtures::Bytes data = fixtures::tagData({control}, {});
        for (uint32_t v : values) {
            fixtures::Bytes one = fixtures::tagData({}, {v});
            data.insert(data.end(), one.begin(), one.end());
        }
        spec.entries.push_back({fixtures::bytesOf(c.key), data});
    }
    // The reader works on this database, so it has to stay alive until the reader is closed.
    std::unique_ptr<RecordDatabase> database =
        indextest::makeDatabase(fixtures::writeIndxRecords(spec));
    IndexReader reader;
    // open() reports an error by a true result, the reverse of openIndexByKind() above.
    ASSERT_FALSE(reader.open(database.get(), 0));
    DictionaryIdLookup lookup(&reader, nullptr);
    int32_t n = 0;
    for (const auto& c : cases) {
        // Entries were added in the order of the cases, so the running count is also the entry
        // number.
        const IndexPosition p = entryNumberToPosition(reader, n++);
        WideString out;
        lookup.readEntryById(out, p, WideString());
        EXPECT_EQ(units(out), c.withMark) << c.key;
        // Tells about the entry just read by readEntryById(), so it is asked before the next read.
        // For "gnu" it is true although the template's text can't be found.
        EXPECT_EQ(lookup.hasTemplate(), c.templ >= 0) << c.key;
        lookup.readEntryKey(out, p);
        // readEntryKey() drops the hidden prefix as well but adds no mark and uses no template, so
        // "gnu" is still readable here.
        EXPECT_EQ(units(out), c.withoutMark) << c.key;
    }
    reader.close();
}

// ---------------------------------------------------------------------------
// The wildcard test

TEST(FindWildcard, CountsTheCharactersBeforeTheFirst) {
    // With no wildcard the count is the length of the whole text, 3 for "abc". It counts
    // characters, not bytes: in the last case 5 bytes stand before the asterisk but the count is
    // 3. Full-width forms of both signs count as wildcards too.
    const struct {
        const char* utf8;
        bool found;
        uint32_t count;
    } cases[] = {
        {"ab*c", true, 2},
        {"abc", false, 3},
        {"?", true, 0},
        {"", false, 0},
        {"x\xEF\xBC\x8A", true, 1},
        {"\xEF\xBC\x9F", true, 0},
        {"a?b*", true, 1},
        {"\xC3\xA9t\xC3\xA9*", true, 3},
    };
    for (const auto& c : cases) {
        // Both as 16-bit and as UTF-8 text.
        EncodedString wide(utf16(c.utf8).c_str());
        EncodedString narrow(c.utf8);
        for (EncodedString* text : {&wide, &narrow}) {
            // A marker that none of the cases expects, so a count of 0 has to come from the call.
            uint32_t count = 99;
            EXPECT_EQ(findWildcard(*text, &count), c.found) << c.utf8;
            EXPECT_EQ(count, c.count) << c.utf8;
            // The call must leave the text as if no scan had begun, with state 0 and cursor -1, so
            // that a later scan starts from the first character.
            EXPECT_EQ(text->scanState(), 0) << c.utf8;
            EXPECT_EQ(text->cursor(), -1) << c.utf8;
        }
    }
}

} // namespace
