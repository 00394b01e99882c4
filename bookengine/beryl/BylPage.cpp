/*
 * Turns one binary page record into a tree of containers, words, pictures and links, and ties that
 * tree to the pages it continues on or points to. The BYLPage constructor reads the tables, then
 * the node document, builds the tree from the root and at last makes the word rows the tree did
 * not reach. finish() then joins split words, continued paragraphs and link targets, in that
 * order, and drops the glyph table. Identifiers come from one running counter, so the order in
 * which things are made decides their numbers. The per-row and per-node caches let the later steps
 * find the same objects the tree holds.
 */
#include "bookengine/beryl/BylPage.h"

#include "bookengine/base/ClampedMath.h"
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BinXMLExceptions.h"
#include "bookengine/beryl/BinXMLReader.h"
#include "bookengine/beryl/BylBook.h"
#include "bookengine/beryl/BylViewerFlag.h"

#include <algorithm>
#include <climits>
#include <deque>
#include <optional>
#include <unordered_set>

namespace BylReader {

namespace {

// Stops at INT32_MAX, since overflowing a signed integer is undefined; from there on identifiers
// repeat instead of turning negative.
void advance(int32_t& counter) {
    if (counter < INT32_MAX)
        ++counter;
}

// Whether target can be reached from from through children and
// continuations; a walk that grows too large counts as reaching it.
bool reaches(const Container* from, const Container* target) {
    // Giving up counts as reaching the target, so linkParagraphs() refuses the continuation rather
    // than risk a cycle. The size is tested after a node's children are queued, so the set can
    // pass the limit by one node's fan-out.
    constexpr size_t kMaxWalk = 1 << 16;
    std::unordered_set<const Container*> seen{from};
    std::deque<const Container*> queue{from};
    while (!queue.empty()) {
        const Container* c = queue.front();
        queue.pop_front();
        if (c == target)
            return true;
        // Nodes are marked as seen when queued, not when taken out, so a container shared by
        // several parents enters the queue once and a loop cannot keep the walk going. A null
        // continuation is dropped here.
        auto visit = [&](const Container* next) {
            if (next && seen.insert(next).second)
                queue.push_back(next);
        };
        for (const auto& child : c->children)
            visit(child.get());
        visit(c->continuation.get());
        if (seen.size() > kMaxWalk)
            return true;
    }
    return false;
}

// A cell of a row that may lie outside its table reads as 0.
int32_t cellOrZero(const BinXML::Table& table, int32_t row, int32_t column) {
    if (row < 0 || row >= table.rowCount())
        return 0;
    return table.cell(row, column);
}

const std::string& textOrEmpty(const BinXML::Table& table, int32_t row, int32_t column) {
    // Static, because the function returns a reference that must outlive the call.
    static const std::string empty;
    if (row < 0 || row >= table.rowCount())
        return empty;
    return table.cellText(row, column);
}

} // namespace

// The word and glyph table pointers are taken while the tables are still empty. The code relies on
// those table objects staying in place when the record is read into m_tables and when finish()
// later empties the glyph table by assignment.
AbstractPage::AbstractPage(BYLBook& book, BinXML::Dictionary& dictionary, int32_t pageNumber,
                           bool textOnly)
    : m_book(&book), m_dictionary(&dictionary), m_pageNumber(pageNumber), m_tables(&dictionary),
      m_nodes(&dictionary), m_wordTable(&m_tables.table("word")),
      m_glyphTable(&m_tables.table("glyph")), m_textOnly(textOnly) {
    BinXML::Dictionary& d = dictionary;
    // Attribute names are turned into dictionary indexes once, so later lookups compare integers.
    // The values are matched to the fields of m_keys by position, so the order here must follow
    // the order of their declaration.
    m_keys = {d.indexOf("x"),        d.indexOf("y"),          d.indexOf("w"),
              d.indexOf("h"),        d.indexOf("startID"),    d.indexOf("firstWord"),
              d.indexOf("lastWord"), d.indexOf("firstGlyph"), d.indexOf("lastGlyph"),
              d.indexOf("bl"),       d.indexOf("src"),        d.indexOf("id"),
              d.indexOf("type"),     d.indexOf("class")};
}

// A popup container can hold, at some depth, the very link that points to it, and such a ring of
// shared pointers would not free itself. Dropping the popup breaks the ring; the weak pointers
// keep this list from prolonging a link's life.
AbstractPage::~AbstractPage() {
    for (const std::weak_ptr<Link>& weak : m_popupLinks)
        if (std::shared_ptr<Link> link = weak.lock())
            link->popup.reset();
}

// One allowance covers the whole page, drawn on for glyphs, drawables and containers alike.
// Reaching exactly zero still passes; the next unit throws and abandons the work under way.
void AbstractPage::spend(int64_t amount) {
    m_budget -= amount;
    if (m_budget < 0)
        throw Exception("Page record too complex");
}

// Gives a half-open range inside 0..rows, whatever the record holds. With 100 rows, (-2, 900)
// becomes (0, 100), and the reversed pair (5, 3) becomes the empty range (5, 5).
std::pair<int32_t, int32_t> AbstractPage::clampRange(int64_t first, int64_t last, int32_t rows) {
    first = std::clamp<int64_t>(first, 0, rows);
    last = std::clamp<int64_t>(last, 0, rows);
    if (first > last)
        last = first;
    return {static_cast<int32_t>(first), static_cast<int32_t>(last)};
}

// Tells an attribute stored as 0 from one that is absent, which intAttribute() cannot do.
bool AbstractPage::hasAttribute(int32_t node, int32_t key) const {
    return const_cast<BinXML::Document&>(m_nodes).nodeData(node).attributes.count(key) != 0;
}

// An absent attribute reads as 0, so callers that treat 0 as "not given" need no separate test.
int32_t AbstractPage::intAttribute(int32_t node, int32_t key) const {
    const auto& attributes = const_cast<BinXML::Document&>(m_nodes).nodeData(node).attributes;
    auto it = attributes.find(key);
    return it == attributes.end() ? 0 : it->second;
}

// The stored integer is an index into the dictionary's texts. An absent attribute therefore looks
// up entry 0.
const std::string& AbstractPage::textAttribute(int32_t node, int32_t key) const {
    return m_dictionary->text(intAttribute(node, key));
}

int32_t AbstractPage::wordCount() const {
    return m_wordTable->rowCount();
}

// Goes through drawable(), so asking for a row not yet made creates it and gives it an identifier
// from the counter as it stands.
std::string AbstractPage::wordText(int32_t row) {
    std::shared_ptr<Drawable> d = drawable(row);
    return d ? d->text() : std::string();
}

// Returns the identifier of the row's drawable, or -1 when the row lies outside the word table.
int32_t AbstractPage::wordPosition(int32_t row) {
    std::shared_ptr<Drawable> d = drawable(row);
    return d ? d->id : -1;
}

// Callers clamp against m_glyphRows, the count at load time, but the table itself may have been
// emptied since, by text-only loading or finish(). Clamping again to the present row count makes
// such a late call add no glyphs instead of reading past the end.
void AbstractPage::readGlyphs(Word& word, int32_t first, int32_t last) {
    const BinXML::Table& glyphs = *m_glyphTable;
    last = std::min(last, glyphs.rowCount());
    if (first >= last)
        return;
    // Charged before the reserve, so a range too large for the budget throws before memory is
    // taken for it.
    spend(last - first);
    word.glyphs.reserve(static_cast<size_t>(last - first) + 1);
    for (int32_t g = first; g < last; ++g) {
        const int32_t glyphId = glyphs.cell(g, m_glyphIdColumn);
        std::shared_ptr<Img> img = m_book->glyphImage(glyphId, glyphs.cell(g, m_scaleColumn));
        // Without a picture the glyph still gets its box from the book, so the word keeps its
        // extent and addGlyph() receives a null image.
        const Rect box =
            img ? Rect(img->x, img->y, img->width, img->height) : m_book->glyphBox(glyphId);
        // The glyph's position and its box offset are added in 64 bits and then clamped, so
        // extreme values in the record cannot overflow.
        word.addGlyph(Rect(clamp32(int64_t{glyphs.cell(g, m_xColumn)} + box.x),
                           clamp32(int64_t{glyphs.cell(g, m_yColumn)} + box.y), box.width,
                           box.height),
                      std::move(img));
    }
}

// Makes the drawable for a word row on first request and hands out the same one later. Link rows
// differ: until the page is built, each request makes a new Link, so two containers covering the
// same row get separate links. Returns null for a row outside the table.
std::shared_ptr<Drawable> AbstractPage::drawable(int32_t row) {
    const BinXML::Table& words = *m_wordTable;
    if (row < 0 || row >= words.rowCount())
        return nullptr;
    const size_t r = static_cast<size_t>(row);
    if (m_drawableCache.size() < static_cast<size_t>(words.rowCount())) {
        m_drawableCache.resize(static_cast<size_t>(words.rowCount()));
        m_lastLinks.resize(static_cast<size_t>(words.rowCount()));
    }
    if (m_drawableCache[r])
        return m_drawableCache[r];
    // Once the page is built a link row keeps the last link made for it.
    if (m_built && m_lastLinks[r])
        return m_lastLinks[r];
    // A row stores just its first glyph; its range ends where the next row's begins. Rows starting
    // at 10 and 14 give the first one glyphs 10 to 13. The last row runs to m_glyphRows, which
    // stays valid after the glyph table is emptied.
    const int32_t first = words.cell(row, m_firstGlyphColumn);
    const int32_t last =
        row + 1 < words.rowCount() ? words.cell(row + 1, m_firstGlyphColumn) : m_glyphRows;
    const std::string& text = words.cellText(row, m_ocrTextColumn);

    // The marker text counts as a line break only when the row has no glyphs; a row with glyphs
    // and the same text becomes an ordinary word.
    if (last == first && text == "_lb_") {
        auto lineBreak = std::make_shared<LineBreak>(m_idCounter);
        m_drawableCache[r] = lineBreak;
        return lineBreak;
    }
    // The link identifier is 1-based and signed: 3 takes its label from row 2 of the links table,
    // while a negative one, a closing marker, gets an empty label. With 0 the row falls through
    // and becomes a word.
    const int32_t linkId = words.cell(row, m_linkIdColumn);
    if (text == "_link_" && linkId != 0) {
        spend(1);
        BinXML::Table& links = m_tables.table("links");
        const int32_t titleColumn = links.column("title");
        std::string label =
            linkId >= 1 ? textOrEmpty(links, linkId - 1, titleColumn) : std::string();
        auto link = std::make_shared<Link>(std::move(label), m_idCounter);
        // The target is not looked up here, since that can load other pages; resolveLinks() works
        // through this queue later.
        if (!m_linksResolved)
            m_pendingLinks.emplace_back(linkId, link);
        // Links are left out of m_drawableCache, so this entry is what tells completeRows() that
        // the row has been made. A later link for the same row replaces it.
        m_lastLinks[r] = link;
        return link;
    }
    auto word = std::make_shared<Word>(m_idCounter, text);
    if (!m_textOnly) {
        const auto range = clampRange(first, last, m_glyphRows);
        readGlyphs(*word, range.first, range.second);
        // The stored baseline is in page coordinates and the word keeps it relative to the top of
        // its box: 120 with a box top of 100 gives 20. Zero means none was given, and without
        // glyphs there is no box to measure from.
        const int32_t bl = words.cell(row, m_baselineColumn);
        if (range.first < range.second && bl != 0)
            word->baseline = clamp32(int64_t{bl} - word->box.y);
    }
    m_drawableCache[r] = word;
    return word;
}

bool AbstractPage::regionHasLink(const BinXML::NodeRef& ref) {
    // Memoised: a node shared by many regions is walked once. The document
    // reader refuses the links that loop or nest deeper than 256, so the
    // recursion is bounded.
    const int32_t node = ref.index();
    const BinXML::Node& data = m_nodes.nodeData(node);
    // Three states per node: 0 not yet examined, 1 no link, 2 has a link.
    if (m_regionHasLink.size() < static_cast<size_t>(m_nodes.nodeCount()))
        m_regionHasLink.resize(static_cast<size_t>(m_nodes.nodeCount()), 0);
    if (m_regionHasLink[static_cast<size_t>(node)] != 0)
        return m_regionHasLink[static_cast<size_t>(node)] == 2;
    bool result = false;
    if (!data.children.empty() || hasAttribute(node, m_keys.lastWord)) {
        // Built once, as running counts: entry r holds the number of link rows before row r. With
        // links in rows 2 and 5, the range 2 to 5 compares entry 5 (1) with entry 2 (0) and finds
        // one, while 3 to 5 compares 1 with 1 and finds none. The extra entry lets a range end at
        // the row count.
        if (m_linkRowsBefore.empty()) {
            const BinXML::Table& words = *m_wordTable;
            m_linkRowsBefore.assign(static_cast<size_t>(words.rowCount()) + 1, 0);
            for (int32_t r = 0; r < words.rowCount(); ++r)
                m_linkRowsBefore[static_cast<size_t>(r) + 1] =
                    m_linkRowsBefore[static_cast<size_t>(r)] +
                    (words.cellText(r, m_ocrTextColumn) == "_link_" ? 1 : 0);
        }
        const auto range = clampRange(intAttribute(node, m_keys.firstWord),
                                      intAttribute(node, m_keys.lastWord), wordCount());
        result = m_linkRowsBefore[static_cast<size_t>(range.second)] >
                 m_linkRowsBefore[static_cast<size_t>(range.first)];
        if (!result)
            for (const BinXML::NodeRef& child : ref.children())
                if (regionHasLink(child)) {
                    result = true;
                    break;
                }
    }
    m_regionHasLink[static_cast<size_t>(node)] = result ? 2 : 1;
    return result;
}

// For callers that look up a node without attaching it to a parent, and so need not know whether
// it was just made.
std::shared_ptr<Container> AbstractPage::container(const BinXML::NodeRef& node) {
    bool fresh = false;
    return containerOf(node, fresh);
}

// Sets fresh only when this call made the container. Child nodes are built first, then the node's
// words, then its glyph run, and identifiers are handed out in that order. A node with no children
// and neither a word nor a glyph range yields null, which is not cached but decided anew each
// time.
std::shared_ptr<Container> AbstractPage::containerOf(const BinXML::NodeRef& node, bool& fresh) {
    fresh = false;
    const int32_t index = node.index();
    const BinXML::Node& data = m_nodes.nodeData(index);
    if (m_containerCache.size() < static_cast<size_t>(m_nodes.nodeCount()))
        m_containerCache.resize(static_cast<size_t>(m_nodes.nodeCount()));
    if (m_containerCache[static_cast<size_t>(index)])
        return m_containerCache[static_cast<size_t>(index)];
    if (data.children.empty() && !hasAttribute(index, m_keys.lastWord) &&
        !hasAttribute(index, m_keys.lastGlyph))
        return nullptr;

    const std::string& name = node.name();
    auto c = std::make_shared<Container>(name);
    if (name == "region" && textAttribute(index, m_keys.type) == "tocentry" && regionHasLink(node))
        c->linkRegion = true;
    c->attributes["_tag"] = name;
    if (!textAttribute(index, m_keys.type).empty())
        c->attributes["type"] = textAttribute(index, m_keys.type);
    if (!textAttribute(index, m_keys.klass).empty())
        c->attributes["class"] = textAttribute(index, m_keys.klass);
    if (intAttribute(index, m_keys.id) != 0)
        c->idText = textAttribute(index, m_keys.id);
    c->row = index;
    // A node may restart the numbering for itself and what follows it; 0 or an absent value lets
    // the count run on.
    const int32_t start = intAttribute(index, m_keys.startID);
    if (start != 0)
        m_idCounter = start;

    // The document reader refuses the links that loop or nest deeper than
    // 256, so this recursion ends on a shallow stack.
    for (const BinXML::NodeRef& child : node.children()) {
        // Line break nodes are passed over without taking an identifier. Picture nodes become
        // drawables of this container and are never built as containers, even when no picture
        // could be made.
        const std::string& childName = child.name();
        if (childName == "lb")
            continue;
        if (childName == "img") {
            if (std::shared_ptr<Image> image = makeImage(child)) {
                spend(1);
                c->addDrawable(std::move(image));
            }
            continue;
        }
        bool childFresh = false;
        std::shared_ptr<Container> made = containerOf(child, childFresh);
        // A node listed under two parents joins the tree under the first
        // only, so every walk of the tree stays linear.
        if (made && childFresh) {
            spend(1);
            c->addChild(std::move(made));
        }
    }
    // The range is clamped to the word table, so drawable() below cannot return null for lack of a
    // row.
    const auto words = clampRange(intAttribute(index, m_keys.firstWord),
                                  intAttribute(index, m_keys.lastWord), wordCount());
    for (int32_t row = words.first; row < words.second; ++row) {
        spend(1);
        c->addDrawable(drawable(row));
    }
    const int32_t firstGlyph = intAttribute(index, m_keys.firstGlyph);
    const int32_t lastGlyph = intAttribute(index, m_keys.lastGlyph);
    if (firstGlyph != 0 || lastGlyph != 0) {
        if (m_textOnly) {
            // The glyph-run word is not made, but its identifier is taken.
            advance(m_idCounter);
        } else {
            // A glyph run belongs to the node itself, not to a word row, so its word has no text
            // and is not in the row cache. The node's own baseline is made relative to the box as
            // in drawable().
            auto word = std::make_shared<Word>(m_idCounter, std::string());
            const auto range = clampRange(firstGlyph, lastGlyph, m_glyphRows);
            readGlyphs(*word, range.first, range.second);
            const int32_t bl = intAttribute(index, m_keys.bl);
            if (range.first < range.second && bl != 0)
                word->baseline = clamp32(int64_t{bl} - word->box.y);
            spend(1);
            c->addDrawable(std::move(word));
        }
    }
    // Stored only once complete, so an exception part-way leaves no half-filled container to be
    // found later.
    m_containerCache[static_cast<size_t>(index)] = c;
    fresh = true;
    return c;
}

// Serves node indexes read from other tables or other pages, hence the range check. It can also
// build a node the tree has not reached, which draws on the counter and the budget.
std::shared_ptr<Container> AbstractPage::containerForNode(int32_t index) {
    if (index < 0 || index >= m_nodes.nodeCount())
        return nullptr;
    return container(BinXML::NodeRef(&m_nodes, index));
}

std::shared_ptr<Page> AbstractPage::buildPage(const BinXML::NodeRef& rootNode) {
    const int32_t index = rootNode.index();
    // An absent or tiny size is raised to 10, so the page always has a positive width and height.
    auto page = std::make_shared<Page>(std::max(intAttribute(index, m_keys.w), 10),
                                       std::max(intAttribute(index, m_keys.h), 10));
    const std::string& name = rootNode.name();
    page->attributes["_tag"] = name;
    if (!textAttribute(index, m_keys.type).empty())
        page->attributes["type"] = textAttribute(index, m_keys.type);
    if (!textAttribute(index, m_keys.klass).empty())
        page->attributes["class"] = textAttribute(index, m_keys.klass);
    // As in containerOf(), only children made by this very call are attached, so a node reached
    // earlier through another parent is not listed twice.
    for (const BinXML::NodeRef& child : rootNode.children()) {
        bool fresh = false;
        std::shared_ptr<Container> made = containerOf(child, fresh);
        if (made && fresh) {
            spend(1);
            page->addChild(std::move(made));
        }
    }
    return page;
}

std::shared_ptr<Image> AbstractPage::makeImage(const BinXML::NodeRef& node) {
    // The identifier is reserved whether or not a picture is made.
    int32_t reserved = m_idCounter;
    // Text-only pages must number their drawables like full ones: Link::setTarget() reads a
    // target's identifier from a text-only page and stores it for use as the link's destination.
    advance(m_idCounter);
    const int32_t index = node.index();
    if (m_textOnly || !hasAttribute(index, m_keys.src))
        return nullptr;
    const int32_t source = intAttribute(index, m_keys.src);
    std::shared_ptr<Img> img =
        viewerInstanceCreated() ? m_book->colorImage(source) : m_book->image(source);
    if (!img)
        return nullptr;
    const Rect rect(intAttribute(index, m_keys.x), intAttribute(index, m_keys.y),
                    intAttribute(index, m_keys.w), intAttribute(index, m_keys.h));
    return std::make_shared<Image>(rect, reserved, std::move(img));
}

// Rows outside the tree can still be the target of a link or a word stem, so they are made too.
// This has to follow buildPage(), so that the tree's own drawables are numbered first. Setting
// m_built afterwards makes drawable() return a link row's existing link from then on.
void AbstractPage::completeRows() {
    m_drawableCache.resize(static_cast<size_t>(wordCount()));
    m_lastLinks.resize(static_cast<size_t>(wordCount()));
    for (int32_t row = 0; row < wordCount(); ++row)
        if (!m_drawableCache[static_cast<size_t>(row)] && !m_lastLinks[static_cast<size_t>(row)])
            drawable(row);
    m_built = true;
}

// A failed load may arrive as a message or as an exception; both are logged and become null, so
// one missing neighbour does not stop this page. A page delivered along with a message is
// discarded.
std::shared_ptr<AbstractPage> AbstractPage::stemPage(int32_t number) {
    std::optional<std::string> failure;
    try {
        std::shared_ptr<AbstractPage> page = m_book->fetchPage(number, m_textOnly, failure);
        if (!failure)
            return page;
    } catch (const std::exception& e) {
        failure = e.what();
    }
    log(LogKind::Error, "Got exception ", *failure);
    return nullptr;
}

void AbstractPage::resolveWordStems() {
    if (m_wordStemsResolved)
        return;
    // Set before the work, because loading a stem page may lead back to this one; the second call
    // then returns at once.
    m_wordStemsResolved = true;
    BinXML::Table& dehyphen = m_tables.table("dehyphen");
    const int32_t rootColumn = dehyphen.column("rootID");
    const int32_t pageColumn = dehyphen.column("stemPage");
    const int32_t stemColumn = dehyphen.column("stemID");
    const int32_t offsetColumn = dehyphen.column("sh");
    for (int32_t r = 0; r < dehyphen.rowCount(); ++r) {
        const int32_t rootRow = dehyphen.cell(r, rootColumn);
        const int32_t stemNumber = dehyphen.cell(r, pageColumn);
        const int32_t stemRow = dehyphen.cell(r, stemColumn);
        std::shared_ptr<Word> root = std::dynamic_pointer_cast<Word>(drawable(rootRow));
        if (!root)
            log(LogKind::Warning, "Couldn't get root word ", rootRow);
        std::shared_ptr<AbstractPage> page = stemPage(stemNumber);
        if (!page)
            log(LogKind::Warning, "Couldn't get stem page ", stemNumber);
        if (!root || !page)
            continue;
        // The stem must be a word, not a link or a line break, and must differ from the root, or
        // the word would continue into itself. setContinuation() can also refuse the pair, which
        // is reported the same way.
        std::shared_ptr<Word> stem = std::dynamic_pointer_cast<Word>(page->drawable(stemRow));
        if (!stem || stem == root || !root->setContinuation(stem, dehyphen.cell(r, offsetColumn)))
            log(LogKind::Warning, "Couldn't get stem word ", stemRow);
    }
    BinXML::Table& stems = m_tables.table("wordStems");
    const int32_t stemsColumn = stems.column("stemID");
    for (int32_t r = 0; r < stems.rowCount(); ++r)
        if (auto word = std::dynamic_pointer_cast<Word>(drawable(stems.cell(r, stemsColumn))))
            word->hidden = true;
    // Neither table is needed again, as the flag set at the top keeps this method from running
    // twice.
    m_tables.table("dehyphen") = BinXML::Table(m_dictionary);
    m_tables.table("wordStems") = BinXML::Table(m_dictionary);
}

// Handles the continuations listed on this one page and appends to work the pages whose own
// continuations must be followed next. A row that cannot be resolved is logged and skipped.
void AbstractPage::linkParagraphs(std::vector<std::shared_ptr<AbstractPage>>& work) {
    BinXML::Table& cont = m_tables.table("paraCont");
    const int32_t rootColumn = cont.column("rootID");
    const int32_t pageColumn = cont.column("stemPage");
    const int32_t stemColumn = cont.column("stemID");
    for (int32_t r = 0; r < cont.rowCount(); ++r) {
        const int32_t rootNode = cont.cell(r, rootColumn);
        const int32_t stemNumber = cont.cell(r, pageColumn);
        const int32_t stemNode = cont.cell(r, stemColumn);
        std::shared_ptr<Container> root = containerForNode(rootNode);
        if (!root)
            log(LogKind::Warning, "Couldn't get root para ", rootNode);
        std::shared_ptr<AbstractPage> page = stemPage(stemNumber);
        if (!page)
            log(LogKind::Warning, "Couldn't get stem page ", stemNumber);
        if (!root || !page)
            continue;
        // The stem becomes reachable from this page's tree, so its words and links must be
        // resolved too; both calls return at once if that has been done.
        page->resolveWordStems();
        page->resolveLinks();
        std::shared_ptr<Container> stem = page->containerForNode(stemNode);
        // A continuation that leads back to its paragraph would hold itself.
        if (stem && !reaches(stem.get(), root.get())) {
            root->continuation = stem;
            // Marks the paragraph as reached through its root on another page.
            stem->proxied = true;
        } else {
            log(LogKind::Warning, "Couldn't get stem para ", stemNode);
        }
        if (page->m_paraStemsResolved)
            continue;
        BinXML::Table& next = page->m_tables.table("paraCont");
        const int32_t nextRoot = next.column("rootID");
        // The other page is followed only if this same paragraph runs on from there. When a
        // paragraph goes from page 1 to 2 to 3, page 2 is queued because it lists the stem as a
        // root; page 3 is linked but not queued.
        for (int32_t n = 0; n < next.rowCount(); ++n)
            if (next.cell(n, nextRoot) == stemNode) {
                work.push_back(page);
                break;
            }
    }
}

void AbstractPage::resolveParaStems() {
    if (m_paraStemsResolved)
        return;
    // A paragraph is followed from page to page with a work list, so a long
    // chain never nests calls; each page is handled once.
    std::vector<std::shared_ptr<AbstractPage>> work;
    // These raw pointers stay valid because work owns the pages until the method ends. The loop
    // goes by index, since the vector grows while it runs, and a page queued twice is skipped by
    // its flag but still counts towards the limit.
    std::vector<AbstractPage*> pending{this};
    for (size_t i = 0; i < pending.size() && i < kMaxChainPages; ++i) {
        AbstractPage* page = pending[i];
        if (page->m_paraStemsResolved)
            continue;
        page->m_paraStemsResolved = true;
        const size_t before = work.size();
        page->linkParagraphs(work);
        for (size_t w = before; w < work.size(); ++w)
            pending.push_back(work[w].get());
        // These paragraphs are marked even if the page on which they start has not been linked.
        BinXML::Table& stems = page->m_tables.table("paraStems");
        const int32_t stemColumn = stems.column("stemID");
        for (int32_t r = 0; r < stems.rowCount(); ++r)
            if (auto c = page->containerForNode(stems.cell(r, stemColumn)))
                c->proxied = true;
        page->m_tables.table("paraCont") = BinXML::Table(m_dictionary);
        page->m_tables.table("paraStems") = BinXML::Table(m_dictionary);
    }
}

void AbstractPage::resolveLinks() {
    if (m_linksResolved)
        return;
    m_linksResolved = true;
    std::vector<std::pair<int32_t, std::shared_ptr<Link>>> pending;
    // Taken over into a local list first, so that loading target pages below cannot disturb the
    // loop.
    pending.swap(m_pendingLinks);
    BinXML::Table& links = m_tables.table("links");
    for (const auto& entry : pending) {
        // The sign says whether the link closes a region and the size gives the 1-based row: 3 and
        // -3 both mean row 2. In 64 bits even the smallest 32-bit value can be negated. A row past
        // the table becomes -1, which setTarget() reads as zeros and empty texts.
        const int64_t n = entry.first;
        const int64_t row = (n < 0 ? -n : n) - 1;
        entry.second->setTarget(*m_book, n < 0, links,
                                row < links.rowCount() ? static_cast<int32_t>(row) : -1);
        if (entry.second->popup)
            m_popupLinks.push_back(entry.second);
    }
}

// The glyph table goes last, because the steps before it can still build containers that read
// glyphs. Calling this again does no resolving, as each step checks its flag.
std::shared_ptr<Page> AbstractPage::finish() {
    m_finished = true;
    resolveWordStems();
    resolveParaStems();
    resolveLinks();
    *m_glyphTable = BinXML::Table(m_dictionary);
    return m_root;
}

void AbstractPage::writeText(std::ostream& stream, int32_t fromId, int32_t toId) const {
    if (m_root)
        m_root->writeText(stream, fromId, toId);
}

void Link::setTarget(BYLBook& book, bool closesRegion, BinXML::Table& links, int32_t linkRow) {
    // A row outside the table reads as zeros and empty texts.
    const int32_t targetPage = cellOrZero(links, linkRow, links.column("page"));
    const std::string& rel = textOrEmpty(links, linkRow, links.column("rel"));
    const std::string& type = textOrEmpty(links, linkRow, links.column("type"));
    const int32_t targetIdCell = cellOrZero(links, linkRow, links.column("id"));
    const int32_t targetRow = cellOrZero(links, linkRow, links.column("row"));
    // Defaults are put in place first, so the early returns below leave a consistent link: the
    // page from the table, identifier 0 and direct set.
    page = targetPage;
    targetId = 0;
    href.clear();
    direct = true;
    // A closing marker stays a closing marker whatever its target gives.
    closes = closesRegion;
    // Stored in the link only at the very end; an external link, a popup that was found and a
    // failed lookup all return with direct still true.
    const bool isDirect = !(rel == "menu" || rel == "popup");
    log(LogKind::Debug, "Link type=", type, " page=", targetPage, " id=", targetIdCell,
        " close=", closesRegion ? 1 : 0, " direct=", isDirect ? 1 : 0);
    int32_t found = 0;
    std::optional<std::string> failure;
    try {
        if (type == "page") {
            found = 0;
        } else if (type == "id") {
            found = targetIdCell;
        } else if (type == "container") {
            // Popups are fetched as a full page, glyphs and pictures included, and the link shares
            // ownership of the container. A container link of another kind, or one whose container
            // is not found, goes on with identifier 0.
            if (rel == "popup") {
                std::shared_ptr<AbstractPage> p = book.fetchPage(targetPage, false, failure);
                std::shared_ptr<Container> c = p ? p->containerForNode(targetRow) : nullptr;
                if (c) {
                    popup = std::move(c);
                    row = targetRow;
                    return;
                }
            }
        } else if (type == "drawable") {
            // Just the identifier is wanted, so the text-only form of the page is enough.
            std::shared_ptr<AbstractPage> p = book.fetchPage(targetPage, true, failure);
            std::shared_ptr<Drawable> d = p ? p->drawable(targetRow) : nullptr;
            if (d)
                found = d->id;
        } else if (type == "external") {
            href = textOrEmpty(links, linkRow, links.column("href"));
            page = 0;
            return;
        } else {
            log(LogKind::Error, "Unhandled link type ", type);
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    if (failure) {
        log(LogKind::Error, "Link target not available: ", *failure);
        return;
    }
    targetId = found;
    direct = isDirect;
}

// The record is read strictly in sequence: marker, a string, the tables, then the nodes. An
// exception anywhere here means that no page object comes into being.
BYLPage::BYLPage(BYLBook& book, BinXML::Stream& record, BinXML::Dictionary& dictionary,
                 int32_t pageNumber, bool textOnly)
    : AbstractPage(book, dictionary, pageNumber, textOnly) {
    BinXML::Reader reader(record);
    reader.expectSentinel('p');
    // Read only to move past it; the value is not used.
    reader.readString();
    m_tables.read(reader);
    BinXML::Table& words = *m_wordTable;
    BinXML::Table& glyphs = *m_glyphTable;
    // Column positions are looked up once the tables have been read, and are kept for the per-row
    // access in drawable() and readGlyphs().
    m_ocrTextColumn = words.column("ocrText");
    m_firstGlyphColumn = words.column("firstGlyph");
    m_linkIdColumn = words.column("link_id");
    m_baselineColumn = words.column("bl");
    m_glyphIdColumn = glyphs.column("glyphID");
    m_xColumn = glyphs.column("x");
    m_yColumn = glyphs.column("y");
    m_scaleColumn = glyphs.column("scale");
    // Saved before the text-only case empties the table: drawable() still needs it as the end of
    // the last row's range, to tell a line break from a word.
    m_glyphRows = glyphs.rowCount();
    if (textOnly)
        glyphs = BinXML::Table(&dictionary);
    m_nodes.read(reader);
    const BinXML::NodeRef rootNode = m_nodes.root();
    m_startId = intAttribute(rootNode.index(), m_keys.startID);
    // The root's start identifier begins the numbering for the whole page; nodes with their own
    // startID reset it on the way.
    m_idCounter = m_startId;
    // Work in proportion to the record: a sane page links each row once.
    m_budget = 8 * (int64_t{words.rowCount()} + m_glyphRows + m_nodes.nodeCount()) + 65536;
    m_root = buildPage(rootNode);
    completeRows();
}

BYLPage::~BYLPage() = default;

} // namespace BylReader
