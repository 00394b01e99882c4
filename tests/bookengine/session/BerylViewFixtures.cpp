/*
 * Builds a small book file in the temporary directory for the view tests and opens it as a
 * document. The BookFile constructor lays out words on a grid page by page, writes the file, reads
 * it back once to collect the ids of the shown words, and then opens the document the tests use.
 * Words tracks the rows and glyphs of one page, and the node and link indices it helps produce tie
 * regions, links and extras together. The destructor closes the document and deletes the file.
 */
#include "tests/bookengine/session/BerylViewFixtures.h"

#include "bookengine/beryl/BinXMLStream.h"
#include "bookengine/beryl/BylBook.h"
#include "bookengine/beryl/BylPage.h"
#include "bookengine/beryl/BylPageModel.h"
#include "bookengine/reader/IDocument.h"
#include "bookengine/session/BerylBookType.h"
#include "tests/fixtures/beryl/BerylFixtures.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <unistd.h>

using BerylFixtures::BookBuilder;
using BerylFixtures::PageBuilder;

namespace ViewFixtures {

namespace {
// The process id keeps parallel test runs apart and the counter keeps books within one run apart.
// Only a name is made here, not a file.
std::string tempPath() {
    static std::atomic<int> counter{0};
    const auto dir = std::filesystem::temp_directory_path();
    return (dir /
            ("berylview-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".byl"))
        .string();
}

struct Words {
    PageBuilder& p;
    // Index of the next glyph on the page. Unlike placed it is never rounded up, so it stays in
    // step with the glyphs added.
    int32_t glyphs = 0;
    int32_t placed = 0; // position on the page grid
    // Adds count words on the grid; gives the first and one past the last row.
    std::pair<int32_t, int32_t> add(const std::string& prefix, int count) {
        int32_t first = -1, row = -1;
        for (int i = 0; i < count; ++i, ++placed, ++glyphs) {
            // Eight words to a row, 200 apart, with rows 300 apart: placed 10 lands at x 400, y
            // 300.
            const int32_t x = 200 * (placed % 8), y = 300 * (placed / 8);
            // The word is given the index of the glyph added right after it, so the two calls must
            // stay paired.
            row = p.word(prefix + std::to_string(i), glyphs, 0, y + 144);
            p.glyph(0, x, y);
            if (first < 0)
                first = row;
        }
        return {first, row + 1};
    }
    // A marker takes a row in the word table but no glyph and no grid place, so row numbers run
    // ahead of the word count.
    int32_t marker(int32_t linkId) { return p.word("_link_", glyphs, linkId); }
};
} // namespace

BookFile::BookFile(const BookSpec& spec) : path(tempPath()) {
    BookBuilder b;
    b.addGlyphRecord({BookBuilder::squareGlyph(30, 3)});
    std::vector<std::pair<std::string, std::string>> metadata = spec.metadata;
    bool hasFont = false;
    // The default size is added only when the spec names none, so a test can set its own.
    for (const auto& m : metadata)
        hasFont = hasFont || m.first == "fontSize";
    if (!hasFont)
        metadata.emplace_back("fontSize", "170");
    b.addMetadataRecord(metadata);

    if (spec.extras) {
        // The last argument lists children by their place in the list below, which chains book,
        // stylesheet, style and rule as 0 to 3.
        auto n = [&](const std::string& name,
                     std::vector<std::pair<std::string, std::string>> attrs,
                     std::vector<int32_t> children) { return b.element(name, attrs, children); };
        b.setOtherDocument({n("book", {}, {1}), n("stylesheet", {}, {2}),
                            n("style", {{"type", "figure"}}, {3}),
                            n("rule", {{"attr", "layout"}, {"value", "relative"}}, {})},
                           0);
    }

    // Counts pages in the order given, whatever their numbers, and drives both the extras and the
    // start ids.
    int32_t index = 0;
    for (int32_t number : spec.pages) {
        ++index;
        PageBuilder p(b);
        Words w{p};
        std::vector<int32_t> regions;
        const std::string prefix = "p" + std::to_string(number);
        if (spec.extras && index == 1) {
            // A paragraph with the links, each marker following the word it
            // begins on: [direct: d0] [direct: e0] [external: x0] [store: s0] [footnote: n0].
            const int32_t direct = p.link({"", "", "id", "", extras.directPage, 0, 0});
            const int32_t external = p.link({"", "", "external", extras.externalHref, 0, 0, 0});
            const int32_t store = p.link({"", "", "external", extras.detailHref, 0, 0, 0});
            // The index the next link will get. The footnote link needs its node's index and so is
            // made further down; no other link may be added in between.
            const int32_t footnoteLink = static_cast<int32_t>(p.m_tables["links"]["page"].size());
            auto linked = [&](const std::string& name, int count, int32_t link) {
                const auto first = w.add(name, 1);
                // Link indices start at 0, which has no negative, so they are shifted by one: link
                // 0 opens with 1 and closes with -1.
                w.marker(link + 1);
                if (count > 1)
                    w.add(name + "+", count - 1);
                w.marker(-(link + 1));
                return first.first;
            };
            // Two words, each with its own markers of the same link.
            const int32_t first = linked(prefix + "d", 1, direct);
            linked(prefix + "e", 1, direct);
            linked(prefix + "x", 1, external);
            linked(prefix + "s", 1, store);
            // A single linked word takes three rows, the word and its two markers, so adding 3
            // gives the row past the last. Five such links fill rows 0 to 14, and last is 15.
            const int32_t last = linked(prefix + "n", 1, footnoteLink) + 3;
            regions.push_back(p.node("region", {{"firstWord", first}, {"lastWord", last}}));
            // The footnote, shown only as a popup.
            w.placed = (w.placed / 8 + 1) * 8;
            const auto note = w.add(prefix + "fn", spec.footnoteWords);
            extras.footnoteNode =
                p.node("region", {{"firstWord", note.first}, {"lastWord", note.second}}, {},
                       {{"type", "footnote"}});
            p.link({"", "popup", "container", "", number, 0, extras.footnoteNode});
            regions.push_back(extras.footnoteNode);
            // A figure placed as it stands on the page.
            w.placed = (w.placed / 8 + 1) * 8;
            const int32_t top = 300 * (w.placed / 8);
            // Eight words fill exactly one row, matching the region's width of 8 * 200 = 1600 and
            // height of 300.
            const auto figure = w.add(prefix + "g", 8);
            extras.figureNode = p.node("region",
                                       {{"firstWord", figure.first},
                                        {"lastWord", figure.second},
                                        {"x", 0},
                                        {"y", top},
                                        {"w", 1600},
                                        {"h", 300}},
                                       {}, {{"type", "figure"}});
            regions.push_back(extras.figureNode);
            w.placed = (w.placed / 8 + 1) * 8;
        }
        for (int para = 0; para < spec.paragraphs; ++para) {
            const auto range = w.add(prefix + "w" + std::to_string(para) + "_", spec.wordsPerPara);
            regions.push_back(
                p.node("region", {{"firstWord", range.first}, {"lastWord", range.second}}));
            w.placed = (w.placed / 8 + 1) * 8;
        }
        // Start ids follow page order: with firstStart 4000 and startStep -1000 the third page
        // starts at 2000.
        p.setRoot(p.node("page",
                         {{"startID", spec.firstStart + (index - 1) * spec.startStep},
                          {"w", 1700},
                          {"h", 300 * (w.placed / 8 + 1)}},
                         regions));
        b.addPage(number, b.addPageRecord(p.build()));
    }
    if (!b.writeFile(path))
        throw std::runtime_error("cannot write " + path);
    widePath.assign(path.begin(), path.end());

    // The shown words, in reading order, from the book itself.
    {
        // This reading uses its own stream and book, both closed before the document is opened.
        BinXML::FileStream* stream = nullptr;
        BylReader::BYLBook* book = nullptr;
        if (openBerylBook(widePath.c_str(), &book, &stream) != 0)
            throw std::runtime_error("cannot open " + path);
        for (int32_t n = book->nextPageNumber(0); n > 0; n = book->nextPageNumber(n)) {
            auto page = book->page(n, false);
            // A std::function because the lambda calls itself for child containers.
            std::function<void(const BylReader::Container&)> walk =
                [&](const BylReader::Container& c) {
                    // Leaving here skips the footnote's whole subtree, so wordIds never holds
                    // words shown only in a popup.
                    auto type = c.attributes.find("type");
                    if (type != c.attributes.end() && type->second == "footnote")
                        return;
                    for (const auto& child : c.children)
                        walk(*child);
                    for (const auto& d : c.items)
                        if (d->kind() == 0 && !d->text().empty())
                            wordIds.push_back(d->id);
                };
            if (page && page->root())
                walk(*page->root());
        }
        closeBerylBook(&stream, &book);
        // The walk takes a container's children before its own items, so ids can arrive out of
        // order.
        std::sort(wordIds.begin(), wordIds.end());
    }
    BerylBookType type;
    int32_t status = -1;
    document.reset(type.openDocument(widePath.c_str(), &status));
    if (!document)
        throw std::runtime_error("no document for " + path);
}

BookFile::~BookFile() {
    // Members are destroyed only after this body, so the document is released by hand before its
    // file is removed.
    document.reset();
    std::remove(path.c_str());
}

// Tests that compare pixels create images of this same 320 by 240 size, so a change here must be
// made there too.
ViewSettings smallSettings() {
    ViewSettings s;
    s.setWidth(320);
    s.setHeight(240);
    return s;
}

} // namespace ViewFixtures
