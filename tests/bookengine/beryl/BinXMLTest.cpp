#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BinXMLChunkFile.h"
#include "bookengine/beryl/BinXMLDocument.h"
#include "bookengine/beryl/BinXMLExceptions.h"
#include "bookengine/beryl/BinXMLReader.h"
#include "bookengine/beryl/BinXMLStream.h"
#include "tests/fixtures/beryl/BerylFixtures.h"
#include "tests/fixtures/beryl/QuietLog.h"

#include <gtest/gtest.h>

#include <functional>

#include <climits>
#include <string>
#include <vector>

using namespace BinXML;
using BerylFixtures::BinXMLWriter;
using BerylFixtures::Record;

namespace {

std::vector<uint8_t> bytesOf(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// Quiet logging for the tests that provoke errors on purpose.
using BerylFixtures::QuietLog;

} // namespace

TEST(BinXMLReader, VarintForms) {
    struct Case {
        std::string bytes;
        int32_t value;
    } cases[] = {
        {"\x05", 5},
        {std::string("\x81\x00", 2), 128},
        {"\xFF\x05", -5},
        {std::string("\xFF\x81\x00", 3), -128},
        {std::string("\xFF\x00", 2), 0},
        {"\xFF\xFF\x7F", -16383},
        {std::string("\x80\x80\x05", 3), 5}, // padded
        {"\x87\xFF\xFF\xFF\x7F", INT32_MAX},
        {std::string("\xFF\x88\x80\x80\x80\x00", 6), INT32_MIN},
        // Longer encodings wrap in 32 bits.
        {std::string("\x90\x80\x80\x80\x01", 5), 1},
    };
    for (const Case& c : cases) {
        MemoryStream s(bytesOf(c.bytes));
        Reader r(s);
        EXPECT_EQ(r.readVarint(), c.value) << testing::PrintToString(c.bytes);
        EXPECT_EQ(s.tell(), static_cast<int64_t>(c.bytes.size()));
    }
    // The writer's forms read back, padded or not, including a value whose
    // first group byte would look like the sign marker.
    for (int32_t v : {0, 1, 127, 128, 16256, 16383, -1, -16384, INT32_MAX, INT32_MIN}) {
        for (int pad : {0, 2}) {
            BinXMLWriter w;
            w.varint(v, pad);
            MemoryStream s(bytesOf(w.bytes));
            EXPECT_EQ(Reader(s).readVarint(), v) << v << " pad " << pad;
        }
    }
}

TEST(BinXMLReader, TruncationAndSentinels) {
    for (std::string bytes : {std::string(), std::string("\x81"), std::string("\xFF")}) {
        MemoryStream s(bytesOf(bytes));
        EXPECT_THROW(Reader(s).readVarint(), TruncatedFileException);
    }
    QuietLog quiet;
    {
        MemoryStream s(bytesOf(" \n\tv"));
        EXPECT_NO_THROW(Reader(s).expectSentinel('v'));
    }
    {
        MemoryStream s(bytesOf("xyz"));
        try {
            Reader(s).expectSentinel('v');
            FAIL();
        } catch (const InvalidSentinelException& e) {
            EXPECT_STREQ(e.what(), "Invalid sentinel byte: x (expected v) at byte 1");
        }
    }
    {
        MemoryStream s(bytesOf("  "));
        try {
            Reader(s).expectSentinel('v');
            FAIL();
        } catch (const InvalidSentinelException& e) {
            EXPECT_STREQ(e.what(), "Invalid sentinel byte:  (expected v) at byte -1");
        }
    }
}

TEST(BinXMLReader, IntegerArrays) {
    struct Case {
        int32_t flags;
        std::optional<int32_t> base;
        std::vector<int32_t> stored, expected;
    } cases[] = {
        {0, std::nullopt, {}, {}},
        {1, 3, {3, 4, 5}, {0, 1, 2}},
        {2, std::nullopt, {1, 1, 1}, {1, 2, 3}},
        {4, std::nullopt, {1, 1, 1}, {1, 3, 6}},
        {0, std::nullopt, {-5, 300, 0}, {-5, 300, 0}},
        // Sums wrap in 32 bits.
        {2, std::nullopt, {INT32_MAX, 1}, {INT32_MAX, INT32_MIN}},
    };
    for (const Case& c : cases) {
        BinXMLWriter w;
        w.rawIntArray(static_cast<int32_t>(c.stored.size()), c.flags, c.base, c.stored);
        w.raw("tail");
        MemoryStream s(bytesOf(w.bytes));
        std::vector<int32_t> values{99};
        Reader(s).readIntArray(values);
        EXPECT_EQ(values, c.expected);
        // Exactly the array is consumed.
        EXPECT_EQ(s.remaining(), 4);
    }
    // Larger than a decoding batch, with multi-byte values across batch ends.
    std::vector<int32_t> big;
    for (int i = 0; i < 100000; ++i)
        big.push_back(i * 37 - 50000);
    for (int rounds : {0, 1, 3}) {
        BinXMLWriter w;
        w.intArray(big, rounds, 7);
        MemoryStream s(bytesOf(w.bytes));
        std::vector<int32_t> values;
        Reader(s).readIntArray(values);
        EXPECT_EQ(values, big) << rounds;
    }
}

TEST(BinXMLReader, RefusesCountsTheDataCannotHold) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    auto array = [](int32_t count) {
        BinXMLWriter w;
        w.sentinel('v').varint(count).varint(0).raw("\x01\x02");
        return w.bytes;
    };
    auto string = [](int32_t length) {
        BinXMLWriter w;
        w.varint(length).raw("abc");
        return w.bytes;
    };
    const Case cases[] = {{"array 2^31-1", array(INT32_MAX)}, {"array -1", array(-1)},
                          {"array 3 of 2", array(3)},         {"string 2^31-1", string(INT32_MAX)},
                          {"string -1", string(-1)},          {"string 4 of 3", string(4)}};
    for (const Case& c : cases) {
        MemoryStream s(bytesOf(c.bytes));
        Reader r(s);
        std::vector<int32_t> values;
        if (c.bytes[0] == 'v')
            EXPECT_THROW(r.readIntArray(values), TruncatedFileException) << c.what;
        else
            EXPECT_THROW(r.readString(), TruncatedFileException) << c.what;
    }
    // A multi-byte value cut short by the end of the data.
    MemoryStream s(bytesOf(std::string("v\x02\x00\x01\x81", 5)));
    std::vector<int32_t> values;
    EXPECT_THROW(Reader(s).readIntArray(values), TruncatedFileException);
}

TEST(BinXMLStructures, DictionaryIndexesAndStableTexts) {
    Dictionary fresh;
    EXPECT_EQ(fresh.size(), 1);
    EXPECT_EQ(fresh.indexOf(""), 0);

    BinXMLWriter w;
    w.dictionary({"", "a", "b", "a"});
    MemoryStream s(bytesOf(w.bytes));
    Reader r(s);
    Dictionary d;
    d.read(r);
    EXPECT_EQ(d.size(), 4);
    EXPECT_EQ(d.indexOf("a"), 3); // a duplicate maps to its last index
    const std::string& b = d.text(2);
    for (int i = 0; i < 1000; ++i)
        d.indexOf("text " + std::to_string(i));
    EXPECT_EQ(b, "b"); // still valid after the dictionary grew
    EXPECT_EQ(d.indexOf("c"), 1004);
    EXPECT_EQ(d.text(-1), "");
    EXPECT_EQ(d.text(5000), "");

    BinXMLWriter huge;
    huge.varint(INT32_MAX).string("x");
    MemoryStream hs(bytesOf(huge.bytes));
    Reader hr(hs);
    EXPECT_THROW(d.read(hr), TruncatedFileException);
}

TEST(BinXMLStructures, DocumentNodesAndReferences) {
    Dictionary d;
    const int32_t root = d.indexOf("root"), child = d.indexOf("child"), key = d.indexOf("key"),
                  value = d.indexOf("value");
    BinXMLWriter w;
    w.document({{root, {{key, value}, {key, root}}, {1, 2}}, {child, {}, {}}, {child, {}, {9}}}, 0);
    MemoryStream s(bytesOf(w.bytes));
    Reader r(s);
    Document doc(&d);
    doc.read(r);
    NodeRef top = doc.root();
    EXPECT_EQ(top.name(), "root");
    EXPECT_EQ(top.attribute(key), "value"); // the first of a repeated key
    EXPECT_EQ(top.attribute(value), "");
    ASSERT_EQ(top.children().size(), 2u);
    EXPECT_EQ(top.children()[0].name(), "child");
    // A child index outside the list raises when the children are asked for.
    EXPECT_THROW(doc.node(2).children(), InvalidNodeException);
    EXPECT_THROW(doc.node(3), InvalidNodeException);
    EXPECT_THROW(doc.node(-1), InvalidNodeException);
    EXPECT_FALSE(top.hasAttribute(child));
    EXPECT_EQ(top.attributeValueIndex(child), 0);

    // An out-of-range root gets an "empty" node.
    BinXMLWriter w2;
    w2.document({{root, {}, {}}}, 5);
    MemoryStream s2(bytesOf(w2.bytes));
    Reader r2(s2);
    Document doc2(&d);
    doc2.read(r2);
    EXPECT_EQ(doc2.root().name(), "empty");
    EXPECT_EQ(doc2.nodeCount(), 2);
}

// Links that close a cycle or nest too deep are refused where a walk from
// the root meets them: the node they lead to is given as refused, and its
// children are not; every other branch reads as stored.
TEST(BinXMLStructures, DocumentLinksThatLoopOrNestTooDeepAreRefused) {
    Dictionary d;
    // The deepest walk from the root through children(), counted in nodes;
    // -1 when it runs into a refused node.
    std::function<int(const NodeRef&)> depth = [&](const NodeRef& node) {
        if (node.refused()) {
            EXPECT_THROW(node.children(), InvalidNodeException);
            return -1;
        }
        int below = 0;
        for (const NodeRef& child : node.children()) {
            const int d = depth(child);
            if (d < 0)
                return -1;
            below = std::max(below, d);
        }
        return below + 1;
    };
    auto chain = [](int length, int first = 0) {
        std::vector<BinXMLWriter::Node> nodes(static_cast<size_t>(length));
        for (int i = 0; i + 1 < length; ++i)
            nodes[static_cast<size_t>(i)].children = {first + i + 1};
        return nodes;
    };
    // A walk from the root into each of its children in turn.
    auto branches = [&](const std::vector<BinXMLWriter::Node>& nodes, int32_t root) {
        BinXMLWriter w;
        w.document(nodes, root);
        w.sentinel('t'); // what follows the document is still there
        MemoryStream s(bytesOf(w.bytes));
        Reader r(s);
        Document doc(&d);
        doc.read(r);
        EXPECT_EQ(doc.nodeCount(), static_cast<int32_t>(nodes.size()));
        EXPECT_NO_THROW(r.expectSentinel('t'));
        std::vector<int> out;
        for (const NodeRef& child : doc.root().children())
            out.push_back(depth(child));
        return out;
    };
    using Depths = std::vector<int>;
    // Its own child; a cycle of three under the root.
    EXPECT_EQ(branches({{0, {}, {1}}, {0, {}, {1}}}, 0), Depths{-1});
    EXPECT_EQ(branches({{0, {}, {1}}, {0, {}, {2}}, {0, {}, {3}}, {0, {}, {1}}}, 0), Depths{-1});
    // A child that loops back to the root is refused there; its sibling is not.
    EXPECT_EQ(branches({{0, {}, {1, 2}}, {0, {}, {0}}, {0, {}, {}}}, 0), (Depths{-1, 1}));
    // Under a root, a chain of kMaxDepth - 1 nodes is the deepest walk; one
    // node more and the chain is refused at its top, and the sibling after
    // it still reads.
    std::vector<BinXMLWriter::Node> deep = chain(Document::kMaxDepth - 1, 1);
    deep.insert(deep.begin(), BinXMLWriter::Node{0, {}, {1}});
    EXPECT_EQ(branches(deep, 0), Depths{Document::kMaxDepth - 1});
    deep = chain(Document::kMaxDepth, 1);
    deep.insert(deep.begin(), BinXMLWriter::Node{0, {}, {1, Document::kMaxDepth + 1}});
    deep.push_back({0, {}, {}});
    EXPECT_EQ(branches(deep, 0), (Depths{-1, 1}));
    // A shared child is no cycle.
    EXPECT_EQ(branches({{0, {}, {1, 2}}, {0, {}, {2}}, {0, {}, {}}}, 0), (Depths{2, 1}));
    // A walk from any node stays within kMaxDepth nodes, a refused one
    // counting as one: a long chain whose root is its far end is refused at
    // every (kMaxDepth - 1)th link, counted from that end.
    BinXMLWriter w;
    const int32_t length = 3 * Document::kMaxDepth;
    w.document(chain(length), length - 1);
    MemoryStream s(bytesOf(w.bytes));
    Reader r(s);
    Document doc(&d);
    doc.read(r);
    std::function<int(const NodeRef&)> walked = [&](const NodeRef& node) {
        int below = 0;
        if (!node.refused())
            for (const NodeRef& child : node.children())
                below = std::max(below, walked(child));
        return below + 1;
    };
    int most = 0;
    for (int32_t start = 0; start < length; ++start)
        most = std::max(most, walked(doc.node(start)));
    EXPECT_EQ(most, Document::kMaxDepth);
    for (int32_t parent = 0; parent + 1 < length; ++parent)
        EXPECT_EQ(doc.node(parent).children()[0].refused(),
                  parent + 2 < length && (length - 2 - parent) % (Document::kMaxDepth - 1) == 0)
            << parent;
}

TEST(BinXMLStructures, TablesAndTableSets) {
    Dictionary d;
    const int32_t a = d.indexOf("a"), b = d.indexOf("b"), t1 = d.indexOf("t1");
    BinXMLWriter w;
    // The row count is that of the last column; a shorter column is padded.
    w.tableSet({{t1, {{a, {1, 2, 3, 4}}, {b, {a, b}}}}, {t1, {{a, {7}}, {b, {b, a, 0}}}}});
    MemoryStream s(bytesOf(w.bytes));
    Reader r(s);
    TableSet set(&d);
    set.read(r);
    ASSERT_EQ(set.tables().size(), 1u); // read into the existing table
    Table& t = set.table("t1");
    EXPECT_EQ(t.rowCount(), 3);
    const int32_t ca = t.column("a"), cb = t.column("b");
    EXPECT_EQ(t.cell(0, ca), 7);
    EXPECT_EQ(t.cell(2, ca), 0); // padded
    EXPECT_EQ(t.cellText(0, cb), "b");
    EXPECT_THROW(t.cell(3, ca), CellBoundsException);
    EXPECT_THROW(t.cell(0, 7), CellBoundsException);
    // A missing column is added with row-count zeros.
    const int32_t cc = t.column("c");
    EXPECT_EQ(t.cell(2, cc), 0);
    EXPECT_EQ(t.addRow(), 3);
    EXPECT_EQ(t.cell(3, cb), 0);
    EXPECT_TRUE(set.table("missing").rowCount() == 0);

    BinXMLWriter hostile;
    hostile.sentinel('t').varint(INT32_MAX);
    MemoryStream hs(bytesOf(hostile.bytes));
    Reader hr(hs);
    Table ht(&d);
    EXPECT_THROW(ht.read(hr), TruncatedFileException);
}

TEST(BinXMLChunkFile, HeaderAndRecords) {
    std::string bigText(5000, 'z');
    const std::string file = "\n" + BerylFixtures::buildContainer({
                                        {"meta", "hello"},
                                        {"page", "page zero"},
                                        {"page", "page one", true},
                                        {"page", "page two", false, -3},
                                        {"big", bigText, true},
                                    });
    MemoryStream s(bytesOf(file));
    ChunkFile c(s);
    EXPECT_EQ(c.recordCount("page"), 3);
    EXPECT_EQ(c.recordCount("nothing"), 0);
    EXPECT_FALSE(c.hasRecords("nothing"));
    EXPECT_EQ(c.chunkData("meta", 0), "hello");
    EXPECT_EQ(c.chunkData("page", 1), "page one");
    EXPECT_EQ(c.chunkData("page", 2), "page two"); // stored id -3 answers index 2
    EXPECT_EQ(c.chunkData("big", 0), bigText);
    EXPECT_THROW(c.chunk("page", -1), ChunkBoundsException);
    EXPECT_THROW(c.chunk("page", 3), ChunkBoundsException);
    EXPECT_THROW(c.releaseChunk("page", 3), ChunkBoundsException);

    // A record read twice is the same stream, rewound; released it is read
    // again. A stream a caller holds survives a trim.
    auto first = c.chunk("page", 0);
    first->get();
    auto second = c.chunk("page", 0);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(second->tell(), 0);
    c.freeOpenChunks();
    EXPECT_EQ(first->get(), 'p');
    auto third = c.chunk("page", 0);
    EXPECT_NE(third.get(), first.get());
}

TEST(BinXMLChunkFile, EmptyAndBadHeaders) {
    QuietLog quiet;
    // A type count of -1 means none.
    MemoryStream none(bytesOf("BYL0\xFF\x01"
                              "d"));
    ChunkFile empty(none);
    EXPECT_EQ(empty.recordCount("page"), 0);
    for (std::string bytes : {std::string("BYL1\x00"
                                          "d",
                                          6),
                              std::string("BYL0\x01"),
                              std::string("BYL0\x01"
                                          "c\x04page\xFF\x01"
                                          "d"),
                              std::string("BYL0\x01"
                                          "c\x04page\x87\xFF\xFF\xFF\x7F"
                                          "d")}) {
        MemoryStream s(bytesOf(bytes));
        EXPECT_ANY_THROW(ChunkFile c(s)) << testing::PrintToString(bytes);
    }
}

TEST(BinXMLChunkFile, RecordFailures) {
    QuietLog quiet;
    struct Case {
        const char* what;
        Record record;
    };
    Record far{"r", "data"};
    far.declaredOffset = 100000;
    Record negative{"r", "data"};
    negative.declaredOffset = -4;
    Record oversized{"r", "data"};
    oversized.declaredSize = INT32_MAX;
    Record longer{"r", "data"};
    longer.declaredSize = 5;
    Record wrongId{"r", "data", false, 7};
    Record inflatesMore{"r", "0123456789", true};
    inflatesMore.declaredSize = 4;
    Record inflateRatio{"r", "tiny", true};
    inflateRatio.declaredSize = 60 * 1024 * 1024;
    const Case cases[] = {{"offset beyond the file", far},
                          {"negative offset", negative},
                          {"size 2^31-1", oversized},
                          {"size beyond the file", longer},
                          {"wrong id", wrongId},
                          {"inflates beyond its size", inflatesMore},
                          {"size beyond zlib's expansion", inflateRatio}};
    for (const Case& c : cases) {
        const std::string file = BerylFixtures::buildContainer({{"ok", "fine"}, c.record});
        MemoryStream s(bytesOf(file));
        ChunkFile chunks(s);
        EXPECT_ANY_THROW(chunks.chunk("r", 0)) << c.what;
        // The container stays usable.
        EXPECT_EQ(chunks.chunkData("ok", 0), "fine") << c.what;
    }
    Record renamed{"r", "data"};
    std::string file = BerylFixtures::buildContainer({renamed});
    file[file.rfind("\x01r") + 1] = 's';
    MemoryStream s(bytesOf(file));
    ChunkFile chunks(s);
    EXPECT_THROW(chunks.chunk("r", 0), MismatchedChunkException);
}

TEST(BinXMLChunkFile, ShortInflationKeepsTheRecordedSize) {
    Record r{"r", "abc", true};
    r.declaredSize = 10;
    Record color0{"color", ""};
    Record color1{"color", "x"};
    const std::string file = BerylFixtures::buildContainer({r, color0, color1});
    MemoryStream s(bytesOf(file));
    ChunkFile c(s);
    EXPECT_EQ(c.chunkData("r", 0), std::string("abc\0\0\0\0\0\0\0", 10));
    EXPECT_EQ(c.entry("r", 0)->size, 3);
    EXPECT_FALSE(c.colorRecordPresent(0));
    EXPECT_TRUE(c.colorRecordPresent(1));
    EXPECT_FALSE(c.colorRecordPresent(2));
    EXPECT_FALSE(c.colorRecordPresent(-1));
}
