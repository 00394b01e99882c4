// The Beryl reader against a model of its own: generated books (metadata
// records, "pages" tables with gaps and repeated numbers, page labels, start
// tables present, out of order or missing, top-level documents whose
// stylesheet branches may loop or nest too deep, and pages of word rows
// under trees of regions, pictures, line-break nodes and identifier
// restarts) whose pages, identifiers and words the model works out from the
// book's records alone. It says which page holds each position, where each
// page starts, the label of each page and the page of each label, the words
// a word walk meets forward and back from any position, the text of a
// position range, and the style rules the sound stylesheet branches give.
//
// PWG_BERYL_ORACLE_BOOKS sets how many books are made (3000 by default),
// PWG_BERYL_ORACLE_SEED the first seed.

#include "bookengine/beryl/BylBook.h"
#include "bookengine/beryl/BylStylesheet.h"
#include "tests/fixtures/beryl/BerylFixtures.h"
#include "tests/fixtures/beryl/MemoryBook.h"
#include "tests/fixtures/beryl/QuietLog.h"
#include "tests/support/SeededRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using BerylFixtures::BinXMLWriter;
using BerylFixtures::BookBuilder;
using BerylFixtures::PageBuilder;
using pwgtest::SeededRandom;

namespace {

// ---------------------------------------------------------------------------
// The model of a page: its node tree and word rows

struct ModelNode {
    std::string name;      // "page", "region", "img", "lb"
    bool hasWords = false; // carries "firstWord" and "lastWord"
    int32_t firstWord = 0;
    int32_t lastWord = 0;
    int32_t startId = 0; // "startID"; 0: none
    std::vector<int32_t> children;
};

struct ModelRow {
    std::string text;
    int32_t id = -1;
};

struct ModelPage {
    int32_t startId = 0;
    std::vector<ModelNode> nodes; // node 0 is the root
    std::vector<ModelRow> rows;

    // Identifiers as page building hands them out: from the root's start,
    // depth first, a node's pictures (one identifier each, none made in a
    // text-only page) and child regions before its own word range; a node
    // with a start takes it up; a childless node without a word range makes
    // nothing.
    void assignIds() {
        int32_t counter = startId;
        for (int32_t child : nodes[0].children)
            walk(child, counter);
    }
    void walk(int32_t index, int32_t& counter) {
        const ModelNode& node = nodes[static_cast<size_t>(index)];
        if (node.name == "lb" || node.name == "img")
            return;
        if (node.children.empty() && !node.hasWords)
            return;
        if (node.startId != 0)
            counter = node.startId;
        for (int32_t child : node.children) {
            const std::string& name = nodes[static_cast<size_t>(child)].name;
            if (name == "img")
                ++counter;
            else if (name != "lb")
                walk(child, counter);
        }
        if (node.hasWords)
            for (int32_t row = node.firstWord; row < node.lastWord; ++row)
                rows[static_cast<size_t>(row)].id = counter++;
    }

    // A container's items are its own word rows; its children are the
    // region nodes under it that make a container.
    bool makesContainer(int32_t index) const {
        const ModelNode& node = nodes[static_cast<size_t>(index)];
        if (node.name == "lb" || node.name == "img")
            return false;
        return !node.children.empty() || node.hasWords;
    }
    std::vector<int32_t> containerChildren(int32_t index) const {
        std::vector<int32_t> out;
        for (int32_t child : nodes[static_cast<size_t>(index)].children)
            if (makesContainer(child))
                out.push_back(child);
        return out;
    }
    // The word rows of a container's own items.
    std::vector<int32_t> items(int32_t index) const {
        std::vector<int32_t> out;
        const ModelNode& node = nodes[static_cast<size_t>(index)];
        if (index != 0 && node.hasWords)
            for (int32_t row = node.firstWord; row < node.lastWord; ++row)
                out.push_back(row);
        return out;
    }
    int32_t idOf(int32_t row) const { return rows[static_cast<size_t>(row)].id; }
    // The first identifier of a tree: the first child that has one, and the
    // first own item, the smaller of the two.
    int32_t firstId(int32_t index) const {
        int32_t result = -1;
        for (int32_t child : containerChildren(index)) {
            result = firstId(child);
            if (result >= 0)
                break;
        }
        const std::vector<int32_t> own = items(index);
        if (own.empty())
            return result;
        return result >= 0 ? std::min(result, idOf(own.front())) : idOf(own.front());
    }
    // The last: children from the last back, the largest up to the first
    // that has one, and the last own item, the larger.
    int32_t lastId(int32_t index) const {
        int32_t result = -1;
        const std::vector<int32_t> children = containerChildren(index);
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            const int32_t r = lastId(*it);
            result = std::max(result, r);
            if (r >= 0)
                break;
        }
        const std::vector<int32_t> own = items(index);
        return own.empty() ? result : std::max(result, idOf(own.back()));
    }
    // The own items in the range with a blank between them, the children,
    // and a line end after own items; nothing for a tree wholly outside.
    void writeText(int32_t index, int32_t from, int32_t to, std::string& out) const {
        if (lastId(index) < from || to < firstId(index))
            return;
        bool wrote = false;
        for (int32_t row : items(index)) {
            if (idOf(row) < from || idOf(row) > to)
                continue;
            if (wrote)
                out += ' ';
            out += rows[static_cast<size_t>(row)].text;
            wrote = true;
        }
        for (int32_t child : containerChildren(index))
            writeText(child, from, to, out);
        if (wrote)
            out += '\n';
    }
};

const char* const kWords[] = {"alpha", "beta", "gamma", "delta", "epsilon",
                              "zeta",  "eta",  "theta", "iota",  "kappa"};

ModelPage generatePage(SeededRandom& random, int32_t startId, bool emptyWords) {
    ModelPage page;
    page.startId = startId;
    const int32_t wordCount = random.between(0, 12);
    for (int32_t i = 0; i < wordCount; ++i)
        page.rows.push_back({emptyWords && random.chance(15) ? "" : kWords[random.below(10)], -1});
    page.nodes.push_back({"page", false, 0, 0, startId, {}});
    // The rows are cut into runs, one a region; the regions hang under the
    // root or under a region made before them, in any order among their
    // siblings, with pictures, line-break nodes and empty regions beside.
    const int32_t regions = random.between(1, 5);
    std::vector<int32_t> cuts = {0, wordCount};
    for (int32_t i = 1; i < regions; ++i)
        cuts.push_back(random.between(0, wordCount));
    std::sort(cuts.begin(), cuts.end());
    std::vector<int32_t> made;
    for (int32_t r = 0; r < regions; ++r) {
        ModelNode node{
            "region", true, cuts[static_cast<size_t>(r)], cuts[static_cast<size_t>(r) + 1], 0, {}};
        if (random.chance(8))
            node.startId = startId + 200 + random.between(0, 200);
        page.nodes.push_back(node);
        made.push_back(static_cast<int32_t>(page.nodes.size()) - 1);
    }
    std::vector<int32_t> order = made;
    for (size_t i = order.size(); i > 1; --i)
        std::swap(order[i - 1], order[random.below(static_cast<uint32_t>(i))]);
    for (size_t i = 0; i < order.size(); ++i) {
        int32_t parent = 0;
        if (i > 0 && random.chance(40))
            parent = order[random.below(static_cast<uint32_t>(i))];
        auto& children = page.nodes[static_cast<size_t>(parent)].children;
        children.insert(children.begin() + random.below(static_cast<uint32_t>(children.size()) + 1),
                        order[i]);
    }
    for (int extra = random.between(0, 3); extra > 0; --extra) {
        const char* kinds[] = {"img", "lb", "region"};
        page.nodes.push_back({kinds[random.below(3)], false, 0, 0, 0, {}});
        const int32_t index = static_cast<int32_t>(page.nodes.size()) - 1;
        const int32_t parent =
            random.chance(50) ? 0 : made[random.below(static_cast<uint32_t>(made.size()))];
        auto& children = page.nodes[static_cast<size_t>(parent)].children;
        children.insert(children.begin() + random.below(static_cast<uint32_t>(children.size()) + 1),
                        index);
    }
    page.assignIds();
    return page;
}

std::string pageRecord(BookBuilder& builder, const ModelPage& page) {
    PageBuilder p(builder);
    for (const ModelRow& row : page.rows)
        p.word(row.text);
    for (const ModelNode& node : page.nodes) {
        std::vector<std::pair<std::string, int32_t>> ints;
        if (node.hasWords) {
            ints.emplace_back("firstWord", node.firstWord);
            ints.emplace_back("lastWord", node.lastWord);
        }
        if (node.startId != 0)
            ints.emplace_back("startID", node.startId);
        if (node.name == "img")
            ints = {{"src", 0}, {"x", 10}, {"y", 10}, {"w", 100}, {"h", 100}};
        p.node(node.name, ints, node.children);
    }
    p.setRoot(0);
    return p.build();
}

// ---------------------------------------------------------------------------
// The model of a book

enum class Branch { Sound, Cycle, OwnChild, Deep, RootLoop, NoRoot };

struct ModelBook {
    std::map<std::string, std::string> metadata;
    int32_t pageRecords = 0;
    std::map<int32_t, int32_t> pageRefs;                 // "pages": number -> record
    std::vector<ModelPage> records;                      // by page record
    std::vector<std::pair<int32_t, std::string>> labels; // "original" rows
    std::vector<std::pair<int32_t, int32_t>> starts;     // "startID" rows (id, page)
    Branch branch = Branch::Sound;
    std::vector<std::string> styleTypes; // the sound stylesheets' types
    bool emptyWords = false;

    int32_t pageCount() const { return pageRefs.empty() ? 0 : pageRefs.rbegin()->first; }
    const ModelPage* page(int32_t number) const {
        auto it = pageRefs.find(number);
        return it == pageRefs.end() ? nullptr : &records[static_cast<size_t>(it->second)];
    }
    int32_t pageStart(int32_t number) const {
        const ModelPage* p = page(number);
        return p ? p->startId : 0;
    }
    // The last start row at or before the position gives its page (the
    // rows in their stored order); without rows, the last page starting at
    // or before it; none: the page count.
    int32_t pageForPosition(int32_t position) const {
        int32_t result = -1;
        if (!starts.empty()) {
            for (const auto& row : starts)
                if (row.first <= position)
                    result = row.second;
        } else {
            for (const auto& entry : pageRefs)
                if (page(entry.first)->startId <= position)
                    result = entry.first;
        }
        return result >= 0 ? result : pageCount();
    }
    std::string pageLabel(int32_t number) const {
        number = std::min(number, pageCount());
        std::string label;
        bool found = false;
        for (const auto& row : labels)
            if (row.first == number) {
                label = row.second;
                found = true;
            }
        return found ? label : std::to_string(number);
    }
    int32_t pageForLabel(const std::string& text) const {
        for (const auto& row : labels)
            if (row.second == text)
                return row.first;
        int32_t value = 0;
        for (char c : text) {
            if (c < '0' || c > '9')
                break;
            value = value * 10 + (c - '0');
        }
        return value;
    }
    // Every word row of the book in order: pages by number, rows in order.
    struct Place {
        int32_t page;
        int32_t row;
        std::string text;
        int32_t id;
    };
    std::vector<Place> places() const {
        std::vector<Place> out;
        for (const auto& entry : pageRefs) {
            const ModelPage& p = records[static_cast<size_t>(entry.second)];
            for (size_t r = 0; r < p.rows.size(); ++r)
                out.push_back({entry.first, static_cast<int32_t>(r), p.rows[r].text, p.rows[r].id});
        }
        return out;
    }
    // The words a walk meets after a seek: the first word of the position's
    // page (rows in order) that has a text and lies at or after the
    // position, else the first worded one of the pages after; then every
    // word with a text after it.
    std::vector<std::pair<std::string, int32_t>> walkFrom(int32_t position) const {
        const std::vector<Place> all = places();
        const int32_t pageNumber = pageForPosition(position);
        size_t at = all.size();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].page == pageNumber && !all[i].text.empty() && all[i].id >= position) {
                at = i;
                break;
            }
        if (at == all.size())
            for (size_t i = 0; i < all.size(); ++i)
                if (all[i].page > pageNumber && !all[i].text.empty()) {
                    at = i;
                    break;
                }
        std::vector<std::pair<std::string, int32_t>> out;
        for (size_t i = at; i < all.size(); ++i)
            if (!all[i].text.empty())
                out.emplace_back(all[i].text, all[i].id);
        return out;
    }
    std::string writeText(int32_t start, int32_t end) const {
        std::string out;
        const int32_t last = pageForPosition(end);
        for (int32_t d = pageForPosition(start); d <= last; ++d)
            if (const ModelPage* p = page(d))
                p->writeText(0, start, end, out);
        return out;
    }
};

ModelBook generateBook(SeededRandom& random, BookBuilder& builder) {
    ModelBook book;
    for (int m = random.between(0, 3); m > 0; --m) {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (int k = random.between(0, 3); k > 0; --k) {
            const char* keys[] = {"Title", "Authors", "bookLength", "Sample"};
            const char* values[] = {"A", "B. Writer", "1200", "0", "77 words", "x"};
            pairs.emplace_back(keys[random.below(4)], values[random.below(6)]);
        }
        for (const auto& pair : pairs)
            book.metadata[pair.first] = pair.second;
        builder.addMetadataRecord(pairs);
    }
    book.emptyWords = random.chance(25);
    // Pages 1..n, some numbers left out (only where a start table places the
    // pages), some listed twice (the later row holds).
    const bool startTable = random.chance(60);
    const int32_t numbers = random.chance(5) ? 0 : random.between(1, 8);
    int32_t nextStart = random.between(0, 3) * 100;
    std::vector<std::pair<int32_t, int32_t>> rows;
    for (int32_t number = 1; number <= numbers; ++number) {
        if (number > 1 && startTable && random.chance(20))
            continue;
        book.records.push_back(generatePage(random, nextStart, book.emptyWords));
        rows.emplace_back(number, static_cast<int32_t>(book.records.size()) - 1);
        nextStart += 1000;
    }
    if (rows.size() > 1 && random.chance(20)) {
        // A repeated number takes another page's record.
        const auto& other = rows[random.below(static_cast<uint32_t>(rows.size()))];
        rows.emplace_back(rows[random.below(static_cast<uint32_t>(rows.size()))].first,
                          other.second);
    }
    for (const auto& row : rows) {
        builder.addPage(row.first, row.second);
        book.pageRefs[row.first] = row.second;
    }
    for (const ModelPage& page : book.records)
        builder.addPageRecord(pageRecord(builder, page));
    book.pageRecords = static_cast<int32_t>(book.records.size());
    if (startTable) {
        for (const auto& entry : book.pageRefs)
            book.starts.emplace_back(book.page(entry.first)->startId, entry.first);
        if (random.chance(20) && book.starts.size() > 1)
            std::swap(book.starts.front(), book.starts.back());
        for (const auto& row : book.starts)
            builder.addStart(row.first, row.second);
    }
    const char* labelTexts[] = {"i", "ii", "iii", "iv", "12a", "7", "x"};
    for (int k = random.between(0, 4); k > 0 && numbers > 0; --k) {
        const int32_t number = random.between(1, numbers + 1);
        const std::string label = labelTexts[random.below(7)];
        book.labels.emplace_back(number, label);
        builder.addLabel(number, label);
    }

    // The top-level document: sound stylesheets, and a branch that may loop
    // or nest too deep among them.
    auto n =
        [&](const std::string& name, std::vector<std::pair<std::string, std::string>> attributes,
            std::vector<int32_t> children) { return builder.element(name, attributes, children); };
    std::vector<BinXMLWriter::Node> nodes = {n("book", {}, {})};
    const int sound = random.between(0, 3);
    const Branch kinds[] = {Branch::Sound, Branch::Cycle,    Branch::OwnChild,
                            Branch::Deep,  Branch::RootLoop, Branch::NoRoot};
    book.branch = random.chance(50) ? Branch::Sound : kinds[random.between(1, 5)];
    const int badAt = random.between(0, sound);
    for (int s = 0; s <= sound; ++s) {
        if (s == badAt && book.branch != Branch::Sound && book.branch != Branch::NoRoot) {
            const int32_t bad = static_cast<int32_t>(nodes.size());
            nodes.push_back(n("stylesheet", {}, {}));
            nodes[0].children.push_back(bad);
            switch (book.branch) {
            case Branch::Cycle:
                nodes[static_cast<size_t>(bad)].children = {bad + 1};
                nodes.push_back(n("stylesheet", {}, {bad}));
                break;
            case Branch::OwnChild:
                nodes[static_cast<size_t>(bad)].children = {bad};
                break;
            case Branch::Deep: {
                const int32_t depth = random.between(256, 400);
                nodes[static_cast<size_t>(bad)].children = {bad + 1};
                for (int32_t i = 1; i <= depth; ++i)
                    nodes.push_back(n("stylesheet", {}, {i < depth ? bad + i + 1 : bad + i}));
                nodes.back().children.clear();
                break;
            }
            case Branch::RootLoop:
                nodes[static_cast<size_t>(bad)].children = {0};
                break;
            default:
                break;
            }
        }
        if (s == sound)
            break;
        const std::string type = "t" + std::to_string(s);
        const int32_t sheet = static_cast<int32_t>(nodes.size());
        nodes.push_back(n("stylesheet", {}, {sheet + 1}));
        nodes.push_back(n("style", {{"type", type}}, {sheet + 2}));
        nodes.push_back(n("rule", {{"attr", "a" + std::to_string(s)}, {"value", "v" + type}}, {}));
        nodes[0].children.push_back(sheet);
        book.styleTypes.push_back(type);
    }
    const int32_t root = book.branch == Branch::NoRoot ? static_cast<int32_t>(nodes.size()) + 3 : 0;
    if (book.branch == Branch::NoRoot)
        book.styleTypes.clear(); // an "empty" root has no stylesheet
    builder.setOtherDocument(nodes, root);
    return book;
}

// ---------------------------------------------------------------------------
// The comparison

std::vector<std::pair<std::string, int32_t>> walkForward(BylReader::Book::WordIter& words) {
    std::vector<std::pair<std::string, int32_t>> out;
    for (int guard = 0; words.isValid() && guard < 10000; ++guard) {
        out.emplace_back(words.text(), words.position());
        if (!words.next())
            break;
    }
    return out;
}

void compareBook(const ModelBook& model, BylReader::BYLBook& book, SeededRandom& random,
                 const std::string& label) {
    EXPECT_EQ(book.pageCount(), model.pageRecords) << label << ": pages before the details";
    for (const char* key : {"Title", "Authors", "bookLength", "Sample"}) {
        auto it = model.metadata.find(key);
        EXPECT_EQ(book.metadata(key), it == model.metadata.end() ? "" : it->second)
            << label << ": " << key;
    }
    book.LoadDetails();
    ASSERT_EQ(book.pageCount(), model.pageCount()) << label;
    for (int32_t number = 0; number <= model.pageCount() + 1; ++number) {
        EXPECT_EQ(book.page(number, true) != nullptr, model.page(number) != nullptr)
            << label << ": page " << number;
        EXPECT_EQ(book.pageStartPosition(number), model.pageStart(number))
            << label << ": the start of page " << number;
        EXPECT_EQ(book.pageLabel(number), model.pageLabel(number))
            << label << ": the label of page " << number;
    }
    for (const char* text : {"i", "ii", "iv", "12a", "7", "x", "nothing"})
        EXPECT_EQ(book.pageForLabel(text), model.pageForLabel(text)) << label << ": " << text;
    std::vector<int32_t> positions = {-1, 0, INT32_MAX};
    for (const auto& entry : model.pageRefs) {
        const int32_t start = model.pageStart(entry.first);
        for (int32_t delta : {-1, 0, 1, 2, 500})
            positions.push_back(start + delta);
    }
    for (int32_t position : positions)
        EXPECT_EQ(book.pageForPosition(position), model.pageForPosition(position))
            << label << ": the page of " << position;
    for (const std::string& type : model.styleTypes) {
        const std::string n = type.substr(1);
        EXPECT_EQ(book.stylesheet().match({{"type", type}}),
                  (BylReader::AttributeMap{{"a" + n, "v" + type}}))
            << label << ": the style of " << type;
    }
    if (model.pageCount() == 0 || !model.page(1))
        return;
    // Word walks: from the start, from positions in and around the pages,
    // and back from the end.
    {
        std::shared_ptr<BylReader::Book::WordIter> words = book.wordIterator();
        std::vector<std::pair<std::string, int32_t>> expected;
        const std::vector<ModelBook::Place> all = model.places();
        size_t at = 0;
        if (!model.page(1)->rows.empty()) {
            expected.emplace_back(all[0].text, all[0].id);
            at = 1;
        }
        for (; at < all.size(); ++at)
            if (!all[at].text.empty())
                expected.emplace_back(all[at].text, all[at].id);
        EXPECT_EQ(walkForward(*words), expected) << label << ": the walk from the start";
        EXPECT_FALSE(words->isValid()) << label;
        std::vector<std::pair<std::string, int32_t>> back;
        for (int guard = 0; words->previous() && guard < 10000; ++guard)
            back.emplace_back(words->text(), words->position());
        std::vector<std::pair<std::string, int32_t>> reversed;
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (!it->text.empty())
                reversed.emplace_back(it->text, it->id);
        EXPECT_EQ(back, reversed) << label << ": the walk back from the end";
    }
    for (int i = 0; i < 4; ++i) {
        const int32_t position = positions[random.below(static_cast<uint32_t>(positions.size()))];
        std::shared_ptr<BylReader::Book::WordIter> words = book.wordIterator();
        words->seek(position);
        EXPECT_EQ(walkForward(*words), model.walkFrom(position))
            << label << ": the walk from " << position;
    }
    if (model.emptyWords)
        return; // where an empty word stands among the written ones is not said
    for (int i = 0; i < 4; ++i) {
        int32_t start = positions[random.below(static_cast<uint32_t>(positions.size()))];
        int32_t end = positions[random.below(static_cast<uint32_t>(positions.size()))];
        if (start > end)
            std::swap(start, end);
        std::ostringstream text;
        book.writeText(text, start, end);
        EXPECT_EQ(text.str(), model.writeText(start, end))
            << label << ": the text of [" << start << ", " << end << "]";
    }
}

std::string describe(const ModelBook& model) {
    const char* branches[] = {"sound", "cycle", "own child", "deep", "root loop", "no root"};
    std::string out =
        std::string("top-level document ") + branches[static_cast<int>(model.branch)] + ", pages";
    for (const auto& entry : model.pageRefs)
        out += " " + std::to_string(entry.first) + ":" + std::to_string(entry.second);
    out += model.starts.empty() ? ", no start table" : ", a start table";
    return out;
}

TEST(BerylReaderOracle, GeneratedBooksReadAsTheModelSays) {
    BerylFixtures::QuietLog quiet;
    const uint32_t books = pwgtest::settingOr("PWG_BERYL_ORACLE_BOOKS", 3000);
    const uint32_t seed = pwgtest::settingOr("PWG_BERYL_ORACLE_SEED", 1);
    for (uint32_t n = 0; n < books; ++n) {
        SeededRandom random(seed + n);
        BookBuilder builder;
        const ModelBook model = generateBook(random, builder);
        builder.setCompress(random.chance(30));
        const std::string label = "book " + std::to_string(seed + n) + " (" + describe(model) + ")";
        BerylFixtures::MemoryBook opened(builder.build());
        compareBook(model, *opened.book, random, label);
        if (HasFailure())
            break; // one book's disagreements are enough to read
    }
}

} // namespace
