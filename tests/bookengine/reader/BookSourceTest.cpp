// The guide reader over chunk sources and VELA books (references, title,
// language, the start-reading place and its inference, the table-of-contents
// flag), the file source with each byte-order mark, and the chunk source
// over a producer that grows its pieces.

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/LanguageTable.h"
#include "bookengine/base/LinkTarget.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/base/Win32File.h"
#include "bookengine/markup/ChunkBookSource.h"
#include "bookengine/markup/GuideReader.h"
#include "bookengine/reader/FileBookSource.h"
#include "bookengine/reader/IBookInfo.h"
#include "bookengine/reader/ScriptEventSink.h"
#include "bookengine/registry/BookTypeRegistry.h"
#include "bookengine/vela/VelaBook.h"
#include "bookengine/vela/VelaBookInfo.h"
#include "tests/bookengine/vela/VelaTestSupport.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using fixtures::Bytes;

namespace {

// Makes text printable in failure messages and comparable with plain literals; characters outside
// ASCII become '?'.
std::string narrow(const WideString& text) {
    std::string out;
    for (uint32_t i = 0; i < text.length(); ++i)
        out += text.data()[i] < 128 ? static_cast<char>(text.data()[i]) : '?';
    return out;
}

WideString wideOf(const std::string& text) {
    return WideString(static_cast<int>(text.size()), text.data());
}

// A producer whose pieces arrive one per call; a status or a run of empty
// calls can be asked for.
class GrowingProducer : public ScriptEventSink {
public:
    // failAt is the number of the piece, counted from 0, at which the status is reported instead
    // of the piece; -1 matches none. stall takes precedence over both.
    GrowingProducer(std::vector<std::string> pieces, int32_t failAt = -1, bool stall = false)
        : m_pending(std::move(pieces)), m_failAt(failAt), m_stall(stall) {}
    // Counts deletions so that a test can tell when the source has let go of its producer.
    ~GrowingProducer() override { ++destroyed; }
    // Adds at most one piece per call and sets finished in the same call as the last piece. With
    // {"abc", "defg", "", "hi"} the third call adds an empty piece and the fourth adds "hi" and
    // finishes; with no pieces the first call finishes at once.
    void produceMore(int32_t* status, bool* finished) override {
        ++m_calls;
        *status = 0;
        *finished = false;
        if (m_stall)
            return; // adds nothing, never finishes
        // Leaves m_next where it is and finished false, so repeated calls would report the same
        // status again.
        if (static_cast<int32_t>(m_next) == m_failAt) {
            *status = 5;
            return;
        }
        if (m_next < m_pending.size())
            m_pieces.append(wideOf(m_pending[m_next++]));
        *finished = m_next >= m_pending.size();
    }
    bool startTargetName(WideString& name) override {
        name = WideString(u"anchor");
        return true;
    }
    // Hands out the producer's own array. A source that deletes the producer and still serves text
    // has to take the pieces over first.
    TypedSegmentedArray<WideString>& producedPieces() override { return m_pieces; }

    // Shared by all tests of the program run, so a test that checks it sets it to 0 first.
    static int destroyed;
    int m_calls = 0;

private:
    std::vector<std::string> m_pending;
    size_t m_next = 0;
    int32_t m_failAt;
    bool m_stall;
    TypedSegmentedArray<WideString> m_pieces;
};
int GrowingProducer::destroyed = 0;

// Cuts the text into pieces of 97 characters, which split tags at arbitrary places, so a reader of
// markup has to join them. A text of 10000 characters gives 104 pieces, an empty one gives none.
std::unique_ptr<ChunkBookSource> chunkSource(const std::string& text) {
    std::vector<std::string> pieces;
    for (size_t at = 0; at < text.size(); at += 97)
        pieces.push_back(text.substr(at, 97));
    auto source = std::make_unique<ChunkBookSource>();
    // The source takes over the producer and deletes it.
    source->setUp(new GrowingProducer(pieces), nullptr, false);
    return source;
}

// "toc"/"start" guides in texts of 10000 characters.
std::string guideHtml(const std::string& references, const std::string& body, size_t length) {
    // The title has two spaces and an entity, and the metadata element a position of its own, so
    // the tests can see how each is read.
    std::string html = "<html><head><guide>" + references +
                       "</guide><dc:title>The  Guide&amp;Title</dc:title><dc:language>de"
                       "</dc:language><metadata href=\"info\" filepos=42 /></head><body>" +
                       body;
    // Pads with spaces to exactly length characters, but would cut the text if the markup were
    // longer. Callers can rely on the next character appended standing at position length.
    html.resize(length, ' ');
    return html;
}

// One guide reference in plain types. target is a text position, or -1 for a link by href and -2
// for a script.
struct Reference {
    std::string type;
    std::string title;
    int32_t target;
};

// Reads the guide and copies the list into plain values. title and language may be null when a
// test does not need them, and infer allows a start-reading place to be worked out from the links.
std::vector<Reference> referencesOf(BookSource& source, WideString* title = nullptr,
                                    uint16_t* language = nullptr, bool infer = true) {
    TypedSegmentedArray<BookLocation> list(4);
    // An EXPECT, because the ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(parseGuideReferences(source, list, title, language, infer));
    std::vector<Reference> out;
    for (uint32_t i = 0; i < list.count(); ++i)
        out.push_back({narrow(list.at(i).name), narrow(list.at(i).value), list.at(i).position});
    return out;
}

TEST(GuideReader, ReferencesTitleLanguageAndStartReading) {
    auto source =
        chunkSource(guideHtml("<reference type=\"toc\" title=\"Contents\" filepos=0000000500 />"
                              "<reference type=\"start\" title=\"Go\" filepos=0000001000 />"
                              "<reference type=\"cover\" href=\"cover.html\" />"
                              "<reference type=\"script\" onclick=\"x()\" />"
                              "<reference type=\"nothing\" />",
                              "", 10000));
    WideString title;
    uint16_t language = 0;
    const auto refs = referencesOf(*source, &title, &language);
    // Five references go in and four stay, since "nothing" has no target. The metadata element
    // adds "eBook Info" and the start reference adds "start_reading", which makes six.
    ASSERT_EQ(refs.size(), 6u);
    EXPECT_EQ(refs[0].type, "toc");
    EXPECT_EQ(refs[0].title, "Contents");
    EXPECT_EQ(refs[0].target, 500);
    EXPECT_EQ(refs[1].target, 1000);
    EXPECT_EQ(refs[2].target, -1);
    EXPECT_EQ(refs[3].target, -2);
    EXPECT_EQ(refs[4].type, "eBook Info");
    EXPECT_EQ(refs[4].target, 42);
    // Takes the position of the "start" reference but not its title "Go".
    EXPECT_EQ(refs[5].type, "start_reading");
    EXPECT_EQ(refs[5].title, "");
    EXPECT_EQ(refs[5].target, 1000);
    // The two spaces have become one and the entity a plain character.
    EXPECT_EQ(narrow(title), "The Guide&Title");
    EXPECT_EQ(language, languageIdForCode(u"de", 2));
}

// Each text is 10000 characters long, with a list of links at the place the guide names as table
// of contents. The first link in the order of the text that lies in range becomes the start. With
// the contents at 6000, links 0 and 7000 are passed over and 4800 is taken before 300 is reached.
// With the contents at 1000, link 800 lies before them and 6000 in the second half, so neither is
// used.
TEST(GuideReader, StartReadingInferredFromTheTableOfContents) {
    struct Case {
        const char* label;
        size_t tocAt;
        std::vector<int32_t> links;
        int32_t expected; // -1: none
    };
    const Case cases[] = {
        {"toc in the second half", 6000, {0, 7000, 4800, 300}, 4800},
        {"toc in the first half skips links before it", 1000, {800, 1200}, 1200},
        {"no link in range", 1000, {800, 6000}, -1},
    };
    for (const Case& c : cases) {
        std::string body;
        // The same number is the reference's target and the length of the padded head, so the
        // links begin exactly where the reference points.
        std::string html = guideHtml(
            "<reference type=\"toc\" filepos=" + std::to_string(c.tocAt) + ">", "", c.tocAt);
        std::string links;
        for (int32_t link : c.links)
            links += "<a filepos=" + std::to_string(link) + ">x</a> ";
        html += links;
        // Fixes the total length, and with it the middle at 5000 that the cases are built around.
        html.resize(10000, ' ');
        auto source = chunkSource(html);
        const auto refs = referencesOf(*source);
        // An inferred place is added at the end of the list, so looking at the last entry is
        // enough.
        const bool found = !refs.empty() && refs.back().type == "start_reading";
        EXPECT_EQ(found, c.expected != -1) << c.label;
        if (found) {
            EXPECT_EQ(refs.back().target, c.expected) << c.label;
        }
        // Without inference nothing is added.
        auto again = chunkSource(html);
        const auto plain = referencesOf(*again, nullptr, nullptr, false);
        EXPECT_TRUE(plain.empty() || plain.back().type != "start_reading") << c.label;
    }
}

// Text counts as HTML when the html tag comes first, with a comment and spaces allowed before it.
// Words or another tag in front make it plain text, and so does an empty text.
TEST(GuideReader, DetectsHtmlAndLeavesPlainTextAlone) {
    struct Case {
        const char* text;
        bool html;
    };
    for (const Case& c : {Case{"<!-- c --> <html><body>x", true}, Case{"plain <html>", false},
                          Case{"<body><html>", false}, Case{"", false}}) {
        auto source = chunkSource(c.text);
        // Starts with the wrong answer, so a call that never writes the flag fails the test. The
        // return value reports that the check worked, not what it found.
        bool html = !c.html;
        EXPECT_TRUE(detectHtmlText(*source, &html));
        EXPECT_EQ(html, c.html) << c.text;
    }
}

class VelaGuideTest : public ::testing::Test {
protected:
    velatest::TempFolder m_folder;
};

TEST_F(VelaGuideTest, TableOfContentsFlagAndTheNamedStart) {
    fixtures::VelaBookSpec spec;
    spec.text =
        guideHtml("<reference type=\"toc\" title=\"Table\" filepos=0000002000 />", "", 9000);
    // The guide has no start reference and the text no links to infer one from, so the start at
    // position 0 checked below rests on this header record.
    spec.extraExth = {{116, fixtures::exthNumber(0)}};
    spec.fullName.clear();
    const std::string path = m_folder.write("guide.vela", fixtures::buildVelaBook(spec).file());
    // Widens byte by byte, which is right for an ASCII path.
    const std::u16string wide(path.begin(), path.end());
    BookTypeRegistry registry;
    int32_t status = -1;
    std::unique_ptr<IBookInfo> info(registry.openBook(wide.c_str(), &status));
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->hasTocPage());

    VelaBook* book = nullptr;
    RecordDatabase* database = nullptr;
    ASSERT_EQ(openVelaBook(&book, wide.c_str(), &database), 0);
    // Deleting the book is enough: database is just a view of what the book was attached to, and
    // must not be deleted as well.
    std::unique_ptr<VelaBook> owner(book);
    EXPECT_EQ(book->textKind(), 2);
    EXPECT_EQ(book->entryCount(2), 3); // toc, eBook Info, start_reading
    BookLocation location;
    // Kind 2 is the guide list; index 2 is its third and last entry.
    ASSERT_TRUE(book->entryAt(2, 2, &location));
    EXPECT_EQ(narrow(location.name), "start_reading");
    EXPECT_EQ(location.position, 0);
    // The title comes from the guide when the header has none.
    WideString title;
    ASSERT_TRUE(book->title(&title));
    EXPECT_EQ(narrow(title), "The Guide&Title");
    WideString shortName;
    ASSERT_TRUE(book->shortName(&shortName));
    // The short name is the first word of the title here.
    EXPECT_EQ(narrow(shortName), "The");
    EXPECT_EQ(book->languageId(), 0x409); // the header's locale wins

    // No guide: no table of contents.
    spec.text = "<html><body>Nothing here</body></html>";
    // The spec is used again with its header record and empty name, so the changed text alone
    // accounts for the different answer.
    const std::string plain = m_folder.write("plain.vela", fixtures::buildVelaBook(spec).file());
    const std::u16string plainWide(plain.begin(), plain.end());
    std::unique_ptr<IBookInfo> none(registry.openBook(plainWide.c_str(), &status));
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->hasTocPage());
}

// The pieces cover positions 0 to 3, 3 to 7, nothing, and 7 to 9. A request pulls pieces until the
// position is covered, and the length stays -1 until the producer has finished.
TEST(ChunkBookSource, PullsFromAGrowingProducer) {
    GrowingProducer::destroyed = 0;
    auto* producer = new GrowingProducer({"abc", "defg", "", "hi"});
    ChunkBookSource source;
    source.setUp(producer, nullptr, false);
    EXPECT_EQ(source.textLength(), -1);
    TextChunk chunk;
    ASSERT_TRUE(source.textChunkAt(5, &chunk, 0, 0));
    EXPECT_EQ(chunk.start, 3);
    EXPECT_EQ(std::u16string(chunk.text, chunk.length), u"defg");
    EXPECT_EQ(source.textLength(), -1);
    // Position 7 is the end of "defg", so the source has to go past the empty piece to reach "hi".
    ASSERT_TRUE(source.textChunkAt(7, &chunk, 0, 0));
    EXPECT_EQ(std::u16string(chunk.text, chunk.length), u"hi");
    EXPECT_EQ(GrowingProducer::destroyed, 1);
    EXPECT_EQ(source.textLength(), 9);
    // The producer is gone by now, so this text comes from what the source has kept.
    ASSERT_TRUE(source.textChunkAt(1, &chunk, 0, 0)); // back before the cursor
    EXPECT_EQ(chunk.start, 0);
    EXPECT_FALSE(source.textChunkAt(9, &chunk, 0, 0));
    EXPECT_FALSE(source.textChunkAt(0, &chunk, 0, 1));
    EXPECT_FALSE(source.textChunkAt(0, &chunk, 1, 0)); // a layer without an inner source
    // runEnd goes a number of characters on from a position, 2 + 3 = 5; runStart, despite its
    // name, gives the number of characters between two positions, 7 - 2 = 5.
    EXPECT_EQ(source.runEnd(2, 3, 0), 5);
    EXPECT_EQ(source.runStart(2, 7, 0), 5);
}

// Both ways of stopping early delete the producer and fix the length at what has arrived so far,
// so later calls do not wait for more.
TEST(ChunkBookSource, StatusAndEmptyCallsStopThePull) {
    GrowingProducer::destroyed = 0;
    auto* failing = new GrowingProducer({"one", "two", "three"}, 1);
    ChunkBookSource source;
    source.setUp(failing, nullptr, false);
    TextChunk chunk;
    // Piece 0 covers 0 to 3. Position 4 needs piece 1, where the status comes instead, and "one"
    // stays as the whole text of 3 characters.
    EXPECT_FALSE(source.textChunkAt(4, &chunk, 0, 0));
    EXPECT_EQ(GrowingProducer::destroyed, 1);
    EXPECT_EQ(source.textLength(), 3);

    auto* stalled = new GrowingProducer({}, -1, true);
    ChunkBookSource stalling;
    stalling.setUp(stalled, nullptr, false);
    // The producer never reports an end, so the source itself has to give up after a run of calls
    // that add nothing.
    EXPECT_FALSE(stalling.textChunkAt(0, &chunk, 0, 0));
    EXPECT_EQ(GrowingProducer::destroyed, 2);
    EXPECT_EQ(stalling.textLength(), 0);
}

// The third argument of textChunkAt picks the layer: 0 is the source's own text, 1 the inner
// source's. The inner source is lent, not given, and is declared first so that it outlives the
// outer one.
TEST(ChunkBookSource, LayeredOverAnInnerSource) {
    auto inner = chunkSource("inner text of the layered source");
    inner->textLength();
    ChunkBookSource outer;
    outer.setUp(new GrowingProducer({"outer"}), inner.get(), false);
    EXPECT_EQ(outer.anchorStart(), -1); // the inner source has no anchors
    TextChunk chunk;
    ASSERT_TRUE(outer.textChunkAt(2, &chunk, 1, 0));
    EXPECT_EQ(std::u16string(chunk.text, 5), u"inner");
    outer.releaseTextChunk(chunk.number);
    ASSERT_TRUE(outer.textChunkAt(0, &chunk, 0, 0));
    EXPECT_EQ(std::u16string(chunk.text, chunk.length), u"outer");
    // Counts the outer text alone.
    EXPECT_EQ(outer.textLength(), 5);
}

class FileSourceTest : public ::testing::Test {
protected:
    // Writes the bytes to a real file and opens a source on it. The file object goes to the source
    // and is not deleted here. codePage is the one to use when no byte-order mark decides
    // otherwise.
    std::unique_ptr<FileBookSource> open(const std::string& name, const Bytes& bytes,
                                         int32_t codePage = 1252) {
        const std::string path = m_folder.write(name, bytes);
        auto* file = new Win32File();
        EncodedString encoded(path.c_str());
        EXPECT_TRUE(file->open(encoded, kOpenRead | kOpenExisting | kOpenShareRead));
        auto source = std::make_unique<FileBookSource>();
        EXPECT_TRUE(source->open(file, true, WideString(u"name"), codePage));
        return source;
    }
    velatest::TempFolder m_folder;
};

// A mark overrides the code page passed to open, which is 1252 in every case. Its bytes are left
// out of text and length. Both byte orders report 65002, and the units of the second are swapped:
// 0x4E, 0x00 becomes U+4E00.
TEST_F(FileSourceTest, ByteOrderMarksAndChunks) {
    struct Case {
        Bytes bytes;
        int32_t codePage;
        uint32_t skipped;
        // Counts positions, not characters: bytes in UTF-8 text, so "h" and a two-byte letter give
        // 3, but 16-bit units in the two-byte encodings, where "hi" gives 2.
        int32_t length;
        std::u16string start;
    };
    const Case cases[] = {
        {{0xEF, 0xBB, 0xBF, 'h', 0xC3, 0xA9}, 65001, 3, 3, u"h\u00E9"},
        {{0xFF, 0xFE, 'h', 0, 'i', 0}, 65002, 2, 2, u"hi"},
        {{0xFE, 0xFF, 0, 'h', 0x4E, 0x00}, 65002, 2, 2, u"h\u4E00"},
        {{'p', 'l', 0xE9}, 1252, 0, 3, u"pl\u00E9"},
        {{0xFF}, 1252, 0, 1, u"\u00FF"}, // a 1-byte file is never checked for a mark
    };
    int n = 0;
    for (const Case& c : cases) {
        auto source = open("bom" + std::to_string(n++) + ".txt", c.bytes);
        EXPECT_EQ(source->codePage(), c.codePage);
        EXPECT_EQ(source->skippedBytes(), c.skipped);
        EXPECT_EQ(source->textLength(), c.length);
        TextChunk chunk;
        ASSERT_TRUE(source->textChunkAt(0, &chunk, 0, 0));
        // n has already been raised, so a failure shows the case number counted from 1.
        EXPECT_TRUE(std::u16string(chunk.text, chunk.length) == c.start) << n;
        source->releaseTextChunk(chunk.number);
    }
}

TEST_F(FileSourceTest, ChunkPlacesNumbersAndUtf8Cuts) {
    // Each round adds 6 bytes that stand for 4 units, and 2000 rounds give exactly 12000 bytes.
    std::string text;
    while (text.size() < 12000)
        text += "abc\xE2\x82\xAC"; // the euro sign at 4095 is cut by the chunk boundary
    const std::string marked = "\xEF\xBB\xBF" + text;
    const Bytes bytes(marked.begin(), marked.end());
    auto source = open("utf8.txt", bytes);
    TextChunk chunk;
    ASSERT_TRUE(source->textChunkAt(5000, &chunk, 0, 0));
    // Positions do not count the three bytes of the mark, and a chunk begins at a multiple of
    // 4096.
    EXPECT_EQ(chunk.start, 4096);
    source->releaseTextChunk(chunk.number);
    // The whole text, chunk by chunk, and the positions through the maps.
    std::u16string joined;
    // Reads at 0, 4096 and 8192. The comparison below fails if the character cut at a boundary is
    // lost or appears in both chunks.
    for (int32_t at = 0; at < source->textLength(); at += FileBookSource::kChunkUnits) {
        ASSERT_TRUE(source->textChunkAt(at, &chunk, 0, 0));
        joined.append(chunk.text, chunk.length);
        source->releaseTextChunk(chunk.number);
    }
    std::u16string expected;
    for (size_t i = 0; i < text.size(); i += 6)
        expected += u"abc\u20AC";
    EXPECT_TRUE(joined == expected);
    // Positions are bytes and counts are units: the first 9 bytes hold a, b, c, the euro sign, a,
    // b, c, which is 7 units. runEnd turns the 7 back into 9.
    EXPECT_EQ(source->runStart(0, 9, 0), 7);
    EXPECT_EQ(source->runEnd(0, 7, 0), 9);
    // One unit from byte 4095 is the euro sign itself, which ends at 4098 in the next chunk. From
    // 4092 to 4098 there are four units.
    EXPECT_EQ(source->runEnd(4095, 1, 0), 4098);
    EXPECT_EQ(source->runStart(4092, 4098, 0), 4);
    EXPECT_FALSE(source->textChunkAt(source->textLength(), &chunk, 0, 0));
    EXPECT_FALSE(source->textChunkAt(0, &chunk, 1, 0));
    BookLocation title;
    ASSERT_TRUE(source->entryAt(0, 3, &title));
    EXPECT_EQ(narrow(title.value), "name");

    // The 65536th chunk gets number 1 again; a number in use is skipped.
    auto plain = open("plain.txt", Bytes(10000, 'x'));
    TextChunk held;
    ASSERT_TRUE(plain->textChunkAt(0, &held, 0, 0));
    EXPECT_EQ(held.number, 1);
    uint32_t last = 0;
    // The numbers 2 to 0xFFFF take 65534 rounds. In the last round 1 would be next but is still
    // held, so 2 comes again. Giving each chunk back is what makes 2 free by then.
    for (uint32_t i = 0; i < 0xFFFF; ++i) {
        ASSERT_TRUE(plain->textChunkAt(5000, &chunk, 0, 0));
        last = chunk.number;
        plain->releaseTextChunk(chunk.number);
    }
    EXPECT_EQ(last, 2u); // 2 .. 0xFFFF, then 1 is in use: 2 again
    plain->releaseTextChunk(held.number);
}

// Text positions of UTF-8 text through the chunks' maps, asked in order (as
// a tokenizer asks them) and backwards, and chunks read again while others
// are held, against a plain walk over the bytes.
TEST_F(FileSourceTest, Utf8PositionsAndChunksReadAgain) {
    // One character each of 1, 2, 3 and 4 bytes; the last takes two 16-bit units.
    const char* const characters[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    std::string text;
    std::vector<int32_t> ends{0}; // the byte after each 16-bit unit
    std::u16string units;
    for (uint32_t i = 0; text.size() < 10000; ++i) {
        // The pattern shifts by one every five characters, so chunk boundaries and map entries
        // meet different characters instead of a fixed cycle.
        const std::string c = characters[(i * 7 + i / 5) % 4];
        text += c;
        if (c.size() == 4) {
            // The second character is such a pair: it fills bytes 1 to 5, so ends goes 0, 1, 4, 5.
            ends.push_back(static_cast<int32_t>(text.size()) - 1); // a pair: 3 bytes and 1
            units += u"\U0001F600";
        } else {
            units += c.size() == 1 ? u'a' : c.size() == 2 ? u'\u00E9' : u'\u20AC';
        }
        ends.push_back(static_cast<int32_t>(text.size()));
    }
    const std::string marked = "\xEF\xBB\xBF" + text;
    auto source = open("mixed.txt", Bytes(marked.begin(), marked.end()));
    const int32_t total = static_cast<int32_t>(units.size());
    // Asking in rising order and then in falling order gives the same answers only if a position
    // remembered from the last call does not lead the next one astray.
    for (int32_t k = 0; k <= total; ++k)
        ASSERT_EQ(source->runEnd(0, k, 0), k ? ends[k] : 0) << k;
    for (int32_t k = total; k > 0; --k)
        ASSERT_EQ(source->runEnd(0, k, 0), ends[k]) << k;
    for (int32_t k = 0; k <= total; k += 37) {
        // Leaves out the places just after the second half of a pair, recognised by a step of one
        // byte and a unit from 0xDC00 up.
        if (k == 0 || ends[k] != ends[k - 1] + 1 || units[k - 1] < 0xDC00) {
            ASSERT_EQ(source->runStart(0, ends[k], 0), k) << k;
        }
    }

    // Chunk 1 held while 0 and 2 are read again and again, as several
    // tokenizers over one source read them.
    const auto textOf = [&](int32_t position) {
        // Copies the text before giving the chunk back, since the pointer belongs to the chunk.
        TextChunk chunk;
        EXPECT_TRUE(source->textChunkAt(position, &chunk, 0, 0));
        std::u16string read(chunk.text, chunk.length);
        source->releaseTextChunk(chunk.number);
        return read;
    };
    TextChunk held;
    // Position 5000 lies in the second chunk, which stays held through all rounds while its
    // neighbours come and go.
    ASSERT_TRUE(source->textChunkAt(5000, &held, 0, 0));
    const std::u16string middle(held.text, held.length);
    std::u16string first;
    std::u16string last;
    for (int round = 0; round < 3; ++round) {
        const std::u16string a = textOf(0);
        const std::u16string b = textOf(9000);
        if (round == 0) {
            first = a;
            last = b;
        }
        EXPECT_TRUE(a == first && b == last) << round;
        // Reads the held chunk a second time and gives that use back; the first hold must survive
        // it.
        EXPECT_TRUE(textOf(4100) == middle) << round;
    }
    // The text is a little over 10000 bytes, so three chunks cover it, and together they must give
    // each unit once.
    EXPECT_TRUE(first + middle + last == units);
    source->releaseTextChunk(held.number);
}

// The last two chunks read and given back stay loaded, whatever was read
// between them: the file changed behind the source shows only in a chunk
// that has to be read again.
TEST_F(FileSourceTest, TwoChunksGivenBackStayLoaded) {
    auto source = open("kept.txt", Bytes(3 * FileBookSource::kChunkUnits, 'a'));
    const auto firstUnitOf = [&](int32_t position) {
        TextChunk chunk;
        EXPECT_TRUE(source->textChunkAt(position, &chunk, 0, 0));
        // A failed read does not end the test here, so a null text is answered with 0 instead of
        // being read.
        const char16_t first = chunk.text ? chunk.text[0] : 0;
        source->releaseTextChunk(chunk.number);
        return first;
    };
    EXPECT_EQ(firstUnitOf(0), u'a');
    EXPECT_EQ(firstUnitOf(4096), u'a');
    // The new file has the same size, so the chunks keep their places and just the letter tells
    // old from new.
    m_folder.write("kept.txt", Bytes(3 * FileBookSource::kChunkUnits, 'b'));
    EXPECT_EQ(firstUnitOf(4096), u'a');
    EXPECT_EQ(firstUnitOf(0), u'a');
    // A third chunk takes the place of the one taken longest ago.
    EXPECT_EQ(firstUnitOf(8192), u'b');
    // Chunk 4096 was taken before chunk 0, so 8192 has replaced it: 0 still shows the old letter,
    // and 4096 is read again and shows the new one.
    EXPECT_EQ(firstUnitOf(0), u'a');
    EXPECT_EQ(firstUnitOf(4096), u'b');
}

// The position selects the kind: -2 gives 4, -1 gives 1 and a real position gives 3. The two
// negative values are those the guide reader sets for scripts and for links by href; they carry
// the location's further text instead of a position.
TEST(LinkTargetTest, MadeFromLocations) {
    BookLocation location;
    location.further = WideString(u"end");
    for (int32_t value : {-2, -1, 77}) {
        location.position = value;
        LinkTarget* link = makeLinkTarget(location);
        ASSERT_TRUE(link);
        EXPECT_EQ(link->references(), 1);
        EXPECT_EQ(link->kind, value == -2 ? 4 : value == -1 ? 1 : 3);
        if (value == 77) {
            EXPECT_EQ(link->position, 77);
        } else {
            EXPECT_EQ(narrow(link->text), "end");
        }
        // The count goes from 1 to 2, back to 1 and to 0, so the link must not be touched after
        // the second release.
        link->addRef();
        link->release();
        link->release();
    }
}

} // namespace
