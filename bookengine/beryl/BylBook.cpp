/*
 * Opens a book container and hands out its pages, words, images and glyph outlines, loading
 * records on demand. The constructor reads just the metadata; LoadDetails later fills the
 * dictionary, page table, stylesheet and labels, and the lookups that need them call it first.
 * Pages and glyph sets are kept in strong caches, images in weak ones that last as long as
 * somebody holds the image. Lookups mark the pages and glyph sets they return as touched, and the
 * release methods use those marks to decide what stays. The word iterator walks over text-only
 * pages and releases chunks whenever it changes page.
 */
#include "bookengine/beryl/BylBook.h"

#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BinXMLReader.h"
#include "bookengine/beryl/BylPage.h"
#include "bookengine/beryl/CDrawJPEGImage.h"
#include "bookengine/beryl/CDrawVectorImage.h"

#include <algorithm>
#include <climits>
#include <new>

namespace BylReader {

// Skips leading white space, takes one sign and stops at the first character that is not a digit,
// so " -12ab" gives -12. Text without a leading number gives 0, which callers cannot tell from a
// written 0.
int32_t leadingDecimal(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    // The cap is one above INT32_MAX so that the most negative 32-bit number can still be reached;
    // the clamp below brings a positive overflow back into range.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t{INT32_MAX} + 1);
    value = negative ? -value : value;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

Img::Img(const char* kind, int32_t index, std::unique_ptr<CDraw::Image> image, const Rect& box)
    : kind(kind), index(index), image(std::move(image)), x(box.x), y(box.y), width(box.width),
      height(box.height) {}

Img::~Img() = default;

// The tables and the document get a pointer to m_dictionary, so the dictionary must stay in place
// as long as they are in use.
Book::Book() : m_tables(&m_dictionary), m_document(&m_dictionary) {}

Book::~Book() = default;

// Narrows the work to the pages around both positions and passes start and end on to each page,
// which gets the whole range rather than its own part. Pages are loaded in full here.
void Book::writeText(std::ostream& stream, int32_t start, int32_t end) {
    const int32_t first = pageForPosition(start);
    const int32_t last = pageForPosition(end);
    log(LogKind::Debug, " pages ", start, "->", first, " => ", end, "->", last);
    // Only the numbers that have a "pages" row are visited.
    for (auto it = m_pageRefs.lower_bound(std::max(first, 1));
         it != m_pageRefs.end() && it->first <= last; ++it)
        if (std::shared_ptr<AbstractPage> p = page(it->first, false))
            p->writeText(stream, start, end);
}

// base is the id of the first glyph in the set; a glyph's row is its id minus base.
BYLBook::BYLGlyphs::BYLGlyphs(BinXML::Dictionary* dictionary, int32_t base)
    : dictionary(dictionary), tables(dictionary), glyphTable(&tables.table("glyph")), base(base) {}

// Has to run after the tables have been read. The column numbers are looked up by name once, so
// that glyph lookups can go by number. The table pointers lead into this set's own tables.
void BYLBook::BYLGlyphs::findColumns() {
    glyphTable = &tables.table("glyph");
    vertexTable = &tables.table("vtx");
    lengthTable = &tables.table("len");
    vtxColumn = glyphTable->column("vtx");
    lenColumn = glyphTable->column("len");
    wColumn = glyphTable->column("w");
    hColumn = glyphTable->column("h");
    dpiColumn = glyphTable->column("dpi");
    xColumn = vertexTable->column("x");
    yColumn = vertexTable->column("y");
    nColumn = lengthTable->column("n");
}

// Estimates the memory from the cell data at 4 bytes a cell: 5 columns and 256 rows count as 5120
// bytes.
int64_t BYLBook::BYLGlyphs::size() const {
    int64_t total = 0;
    for (const auto& t : tables.tables())
        total += int64_t{t.second.columnCount()} * t.second.rowCount() * 4;
    return total;
}

BYLBook::BYLBook(BinXML::Stream& file) : m_container(file) {
    const int32_t records = m_container.recordCount("metadata");
    for (int32_t i = 0; i < records; ++i) {
        std::shared_ptr<BinXML::Stream> s = m_container.chunk("metadata", i);
        BinXML::Reader reader(*s);
        const int32_t pairs = reader.readCount(2);
        for (int32_t p = 0; p < pairs; ++p) {
            // The key is read in a statement of its own because it comes first in the stream, and
            // an assignment evaluates its right side before the left. A key that occurs again
            // replaces the earlier value.
            std::string key = reader.readString();
            m_metadata[std::move(key)] = reader.readString();
        }
    }
    m_container.freeOpenChunks();
    // A provisional count of the page records. LoadDetails replaces it with the highest page
    // number.
    m_pageCount = m_container.recordCount("page");
}

BYLBook::~BYLBook() = default;

std::string BYLBook::metadata(const std::string& key) const {
    auto it = m_metadata.find(key);
    return it == m_metadata.end() ? std::string() : it->second;
}

bool BYLBook::hasMetadata(const std::string& key) const {
    return m_metadata.count(key) != 0;
}

// Runs once, on the first call that needs more than metadata. The flag is set at the very end, so
// an exception that escapes from here leaves it unset and the next call starts over. Errors caught
// inside are logged instead, and the book goes on with what was read.
void BYLBook::LoadDetails() {
    if (m_detailsLoaded)
        return;
    log(LogKind::Debug, "BYLBook::LoadDetails");
    // A run after a failed one starts from nothing.
    m_tables = BinXML::TableSet(&m_dictionary);
    m_document = BinXML::Document(&m_dictionary);
    m_pageRefs.clear();
    m_pageLabels.clear();
    m_labelPages.clear();
    m_stylesheet = MatchRule();
    try {
        // The dictionary has to be read before the document and the tables, which were built on
        // it. Those two then come from the same stream, in this order.
        std::shared_ptr<BinXML::Stream> dict = m_container.chunk("dict", 0);
        BinXML::Reader dictReader(*dict);
        m_dictionary.read(dictReader);
        std::shared_ptr<BinXML::Stream> other = m_container.chunk("other", 0);
        BinXML::Reader otherReader(*other);
        m_document.read(otherReader);
        m_tables.read(otherReader);
    } catch (const std::exception& e) {
        log(LogKind::Error, "Could not load top-level data:", e.what());
    }

    // The count becomes the highest id and not the number of rows: ids 1, 2 and 5 give 5. Numbers
    // in between may therefore have no page, and loops should step with nextPageNumber or walk
    // m_pageRefs.
    m_pageCount = 0;
    BinXML::Table& pages = m_tables.table("pages");
    const int32_t idColumn = pages.column("id");
    const int32_t refColumn = pages.column("ref");
    for (int32_t row = 0; row < pages.rowCount(); ++row) {
        const int32_t id = pages.cell(row, idColumn);
        m_pageCount = std::max(m_pageCount, id);
        m_pageRefs[id] = pages.cell(row, refColumn);
    }

    try {
        for (const BinXML::NodeRef& child : m_document.root().children()) {
            if (child.name() != "stylesheet")
                continue;
            log(LogKind::Debug, "Loading book stylesheet");
            // Caught for each stylesheet node, so one that fails does not keep the following ones
            // from loading.
            try {
                loadStylesheetNode(m_stylesheet, child);
            } catch (const std::exception& e) {
                log(LogKind::Error, "Got exception: ", e.what());
            }
        }
    } catch (const std::exception& e) {
        log(LogKind::Error, "Got exception: ", e.what());
    }

    m_container.freeOpenChunks();

    BinXML::Table& original = m_tables.table("original");
    const int32_t numberColumn = original.column("pnum");
    const int32_t labelColumn = original.column("pid");
    for (int32_t row = 0; row < original.rowCount(); ++row) {
        const int32_t number = original.cell(row, numberColumn);
        // Several pages may carry the same label, so the way back from a label keeps a list of
        // numbers in row order.
        const std::string& label = original.cellText(row, labelColumn);
        m_pageLabels[number] = label;
        m_labelPages[label].push_back(number);
    }
    m_detailsLoaded = true;
}

// Does not load the details itself, so the answer can change once LoadDetails has run.
int32_t BYLBook::pageCount() {
    return m_pageCount;
}

// Finds the page on which a position lies, from the table of start positions. With starts 0, 500
// and 900 for pages 1, 2 and 3, position 600 gives page 2. The last matching row wins, which
// relies on rows in ascending order.
int32_t BYLBook::pageForPosition(int32_t position) {
    LoadDetails();
    BinXML::Table& starts = m_tables.table("startID");
    const int32_t idColumn = starts.column("id");
    const int32_t pageColumn = starts.column("page");
    int32_t result = -1;
    if (starts.rowCount() > 0) {
        for (int32_t row = 0; row < starts.rowCount(); ++row)
            if (starts.cell(row, idColumn) <= position)
                result = starts.cell(row, pageColumn);
    } else {
        // Built from the pages' start positions, page by page; the rows are
        // kept only once every page has given its start.
        std::vector<std::pair<int32_t, int32_t>> rows;
        // Costly, as it loads each page in full, but later calls find the rows in the table.
        for (int32_t d = nextPageNumber(0); d > 0; d = nextPageNumber(d)) {
            std::shared_ptr<AbstractPage> p = page(d, false);
            const int32_t s = p ? p->startPosition() : 0;
            rows.emplace_back(s, d);
            // Keeps the walk from holding the whole book: the page just opened was touched and
            // stays, while earlier ones go unless they were touched again.
            releaseChunks(false);
            if (s <= position)
                result = d;
        }
        for (const auto& r : rows) {
            const int32_t row = starts.addRow();
            starts.cell(row, idColumn) = r.first;
            starts.cell(row, pageColumn) = r.second;
        }
    }
    return result >= 0 ? result : pageCount();
}

// The next number that has a row, or -1 at the end. With pages 1, 2 and 5, the one after 2 is 5.
// Passing 0 gives the first page.
int32_t BYLBook::nextPageNumber(int32_t page) {
    LoadDetails();
    auto it = m_pageRefs.upper_bound(std::max(page, 0));
    if (it == m_pageRefs.end() || it->first > m_pageCount)
        return -1;
    return it->first;
}

// The nearest lower number that has a row, or -1. With pages 1, 2 and 5, the one before 5 is 2,
// and any number beyond the end gives 5.
int32_t BYLBook::previousPageNumber(int32_t page) {
    LoadDetails();
    // The guard on INT32_MAX keeps the + 1 from overflowing.
    auto it = m_pageRefs.lower_bound(
        std::min(page, m_pageCount == INT32_MAX ? INT32_MAX : m_pageCount + 1));
    if (it == m_pageRefs.begin())
        return -1;
    --it;
    return it->first >= 1 ? it->first : -1;
}

// Zero in m_bookLength means not known yet. A length stated in the metadata wins and spares
// loading the details; otherwise the end of the last page is used.
int32_t BYLBook::bookLength() {
    if (m_bookLength != 0)
        return m_bookLength;
    const int32_t stated = leadingDecimal(metadata("bookLength"));
    if (stated != 0) {
        m_bookLength = stated;
        return stated;
    }
    LoadDetails();
    std::shared_ptr<AbstractPage> last = page(pageCount(), true);
    if (!last) {
        log(LogKind::Warning, "Could not get last page");
        return INT32_MAX;
    }
    m_bookLength = last->endPosition();
    return m_bookLength;
}

// Unlike page(), this does not throw standard exceptions on: a page that is missing or fails to
// load gives 0, the same as a start at 0.
int32_t BYLBook::pageStartPosition(int32_t number) {
    try {
        std::shared_ptr<AbstractPage> p = page(number, true);
        return p ? p->startPosition() : 0;
    } catch (const std::exception& e) {
        log(LogKind::Error, "Got exception ", e.what());
        return 0;
    }
}

// The common path of page() and fetchPage(). It maps the number to a record, tries the caches,
// then the remembered failures, and builds the page last. Null without a failure text means that
// the number has no row. When failure is given, a build error with a text is reported there
// instead of being thrown.
std::shared_ptr<AbstractPage> BYLBook::lookupPage(int32_t number, bool textOnly, bool finish,
                                                  std::optional<std::string>* failure) {
    LoadDetails();
    auto mapped = m_pageRefs.find(number);
    if (mapped == m_pageRefs.end())
        return nullptr;
    const int32_t ref = mapped->second;
    std::shared_ptr<AbstractPage> found;
    // A full page also serves a text-only request, but a text-only page does not serve a full one.
    auto full = m_fullPages.find(ref);
    if (full != m_fullPages.end())
        found = full->second;
    if (!found && textOnly) {
        auto text = m_textPages.find(ref);
        if (text != m_textPages.end())
            found = text->second;
    }
    if (!found) {
        // A build that failed is not tried again until releaseChunks(true) clears the list. The
        // key includes textOnly, since one kind of page may fail where the other builds.
        auto failed = m_failedPages.find({ref, textOnly});
        if (failed != m_failedPages.end()) {
            if (failure && failed->second.text) {
                *failure = failed->second.text;
                return nullptr;
            }
            // Reached when the caller gave no place for the text, or when the failure was not a
            // std::exception and has no text.
            std::rethrow_exception(failed->second.error);
        }
        log(LogKind::Debug, "Loading page ", ref);
        // Outside the try block: an error in fetching the record is thrown even if failure is
        // given, and it is not remembered.
        std::shared_ptr<BinXML::Stream> stream = m_container.chunk("page", ref);
        try {
            found = std::make_shared<BYLPage>(*this, *stream, m_dictionary, number, textOnly);
        } catch (const std::bad_alloc&) {
            // Running out of memory says nothing about the page, so it is not remembered and a
            // later call may succeed. This handler must stand before the one for std::exception,
            // its base class.
            m_container.releaseChunk("page", ref);
            throw;
        } catch (const std::exception& e) {
            // The exception itself is kept too, so that later callers get the original type
            // rethrown. The record is released on this path as on the successful one.
            m_failedPages[{ref, textOnly}] = FailedBuild{std::current_exception(), e.what()};
            m_container.releaseChunk("page", ref);
            if (!failure)
                throw;
            *failure = e.what();
            return nullptr;
        } catch (...) {
            m_failedPages[{ref, textOnly}] = FailedBuild{std::current_exception(), std::nullopt};
            m_container.releaseChunk("page", ref);
            throw;
        }
        // Cached before it is finished, so a page that refers back to it
        // finds it instead of building it again.
        (textOnly ? m_textPages : m_fullPages)[ref] = found;
        m_container.releaseChunk("page", ref);
    }
    // Done for cached pages as well, or a page in steady use would be dropped at the next release.
    markTouched(found.get());
    // fetchPage leaves a page unfinished in the cache; the first page() call that meets it
    // finishes it here.
    if (finish && !found->finished())
        found->finish();
    return found;
}

std::shared_ptr<AbstractPage> BYLBook::page(int32_t number, bool textOnly) {
    return lookupPage(number, textOnly, true);
}

std::shared_ptr<AbstractPage> BYLBook::fetchPage(int32_t number, bool textOnly) {
    return lookupPage(number, textOnly, false);
}

std::shared_ptr<AbstractPage> BYLBook::fetchPage(int32_t number, bool textOnly,
                                                 std::optional<std::string>& failure) {
    return lookupPage(number, textOnly, false, &failure);
}

// The iterator keeps a plain pointer to the book, so the book has to outlive it.
std::shared_ptr<Book::WordIter> BYLBook::wordIterator() {
    return std::make_shared<BYLIter>(*this);
}

// The same walk as in Book, but text-only pages are enough here.
void BYLBook::writeText(std::ostream& stream, int32_t start, int32_t end) {
    const int32_t first = pageForPosition(start);
    const int32_t last = pageForPosition(end);
    for (auto it = m_pageRefs.lower_bound(std::max(first, 1));
         it != m_pageRefs.end() && it->first <= last; ++it)
        if (std::shared_ptr<AbstractPage> p = page(it->first, true))
            p->writeText(stream, start, end);
}

std::shared_ptr<Container> BYLBook::pageItem(int32_t number, int32_t node) {
    std::shared_ptr<AbstractPage> p = page(number, false);
    return p ? p->containerForNode(node) : nullptr;
}

MatchRule& BYLBook::stylesheet() {
    LoadDetails();
    return m_stylesheet;
}

// Starts on page 1. If that page is missing or has no words, next() moves on to the first word
// with text.
BYLBook::BYLIter::BYLIter(BYLBook& book) : m_book(&book) {
    m_page = book.page(1, true);
    if (!m_page || m_page->wordCount() == 0)
        next();
}

// Two resting places are invalid on purpose: index -1 before the first word and index wordCount
// after the last. Stepping back the other way from them leads into the book again.
bool BYLBook::BYLIter::isValid() {
    return m_page && m_index >= 0 && m_index < m_page->wordCount();
}

bool BYLBook::BYLIter::isTextWord() {
    return isValid() && !m_page->wordText(m_index).empty();
}

std::string BYLBook::BYLIter::text() {
    return isValid() ? m_page->wordText(m_index) : std::string();
}

int32_t BYLBook::BYLIter::position() {
    return isValid() ? m_page->wordPosition(m_index) : -1;
}

// The new page is stored before the release. The iterator's own reference keeps it alive whatever
// the cache drops, and pages left behind can go.
void BYLBook::BYLIter::moveTo(int32_t number, std::shared_ptr<AbstractPage> page, int32_t index) {
    m_pageNumber = number;
    m_page = std::move(page);
    m_index = index;
    m_book->releaseChunks(false);
}

// Goes to the next entry, with or without text, passing over pages that are missing or empty.
// False means the end, where the iterator rests just behind the last entry.
bool BYLBook::BYLIter::stepForward() {
    if (m_page && m_index + 1 < m_page->wordCount()) {
        ++m_index;
        return true;
    }
    for (int32_t n = m_book->nextPageNumber(m_pageNumber); n > 0; n = m_book->nextPageNumber(n)) {
        std::shared_ptr<AbstractPage> p = m_book->page(n, true);
        if (p && p->wordCount() > 0) {
            moveTo(n, std::move(p), 0);
            return true;
        }
    }
    // The word count is read before p is moved away, since p is empty afterwards.
    const int32_t last = m_book->pageCount();
    std::shared_ptr<AbstractPage> p = m_book->page(last, true);
    const int32_t end = p ? p->wordCount() : 0;
    moveTo(last, std::move(p), end);
    return false;
}

// The mirror of stepForward: it enters an earlier page at its last entry, and at the start of the
// book it rests at index -1 of page 1.
bool BYLBook::BYLIter::stepBack() {
    if (m_page && m_index > 0) {
        // The index can be wordCount, one past the end; the step back then lands on the last word.
        m_index = std::min(m_index, m_page->wordCount()) - 1;
        return true;
    }
    for (int32_t n = m_book->previousPageNumber(m_pageNumber); n > 0;
         n = m_book->previousPageNumber(n)) {
        std::shared_ptr<AbstractPage> p = m_book->page(n, true);
        if (p && p->wordCount() > 0) {
            const int32_t lastIndex = p->wordCount() - 1;
            moveTo(n, std::move(p), lastIndex);
            return true;
        }
    }
    moveTo(1, m_book->page(1, true), -1);
    return false;
}

// Entries with empty text are stepped over, so true means that text() has something to return.
bool BYLBook::BYLIter::next() {
    while (stepForward())
        if (isTextWord())
            return true;
    return false;
}

bool BYLBook::BYLIter::previous() {
    while (stepBack())
        if (isTextWord())
            return true;
    return false;
}

// Lands on the first word with text at or after position. On a page with words at 100, 110 and
// 120, seeking 105 gives 110, and seeking 130 goes on to the next page that has text. If nothing
// follows, the iterator ends up invalid.
void BYLBook::BYLIter::seek(int32_t position) {
    const int32_t number = m_book->pageForPosition(position);
    m_pageNumber = number;
    m_page = m_book->page(number, true);
    m_index = 0;
    if (!m_page || m_page->wordCount() == 0) {
        next();
        return;
    }
    for (int32_t i = 0; i < m_page->wordCount(); ++i) {
        const int32_t p = m_page->wordPosition(i);
        // A position of -1 marks an entry that has none and cannot be compared.
        if (p != -1 && p >= position && !m_page->wordText(i).empty()) {
            m_index = i;
            m_book->releaseChunks(false);
            return;
        }
    }
    // From the last entry, next() leaves the page, so its words are not looked at twice.
    m_index = m_page->wordCount() - 1;
    next();
}

// Numbers beyond the end get the label of the last page. A page without a label is shown by its
// number.
std::string BYLBook::pageLabel(int32_t page) {
    if (page > pageCount())
        page = pageCount();
    auto it = m_pageLabels.find(page);
    return it != m_pageLabels.end() ? it->second : std::to_string(page);
}

// The first page with the label wins. An unknown label is read as a number, so "12" gives 12, and
// text without a leading number gives 0.
int32_t BYLBook::pageForLabel(const std::string& label) {
    auto it = m_labelPages.find(label);
    if (it == m_labelPages.end())
        return leadingDecimal(label);
    return it->second.empty() ? 0 : it->second.front();
}

// Takes image record 0 as the cover; an empty string means that there are no images.
std::string BYLBook::coverData() {
    if (m_container.recordCount("img") == 0)
        return std::string();
    std::string data = m_container.chunkData("img", 0);
    m_container.releaseChunk("img", 0);
    return data;
}

// Prefers the colour record and falls back to the plain one, both under the same index. An index
// that fits neither gives an empty string.
std::string BYLBook::imageData(int32_t index) {
    const char* type = nullptr;
    if (m_container.recordCount("color") > 0 && index < m_container.recordCount("color") &&
        m_container.colorRecordPresent(index))
        type = "color";
    else if (index >= 0 && index < m_container.recordCount("img"))
        type = "img";
    if (!type)
        return std::string();
    std::string data = m_container.chunkData(type, index);
    m_container.releaseChunk(type, index);
    return data;
}

int64_t BYLBook::glyphCacheSize() const {
    int64_t total = 0;
    for (const auto& entry : m_glyphSets)
        total += entry.second->size();
    return total;
}

// Keeps the entries touched since the last trim or release, or none if all is set. Entries that
// are dropped live on while a caller still holds them.
template <class Map> void BYLBook::trimShared(Map& map, bool all) {
    Map kept;
    for (auto& entry : map) {
        const void* identity = entry.second.get();
        if (!all && entry.second && m_touched.count(identity))
            kept.insert(entry);
        // A kept entry loses its mark too and has to be used again to survive the next trim.
        // Removing the marks of dropped ones matters because a new object may get the same
        // address.
        m_touched.erase(identity);
    }
    m_lastTouched = nullptr;
    map.swap(kept);
}

// A set covers 256 glyph ids: glyph 700 is in set 2, whose base is 512, at row 188. Ids outside
// the stored sets give null. They count as an access but not as a miss.
std::shared_ptr<BYLBook::BYLGlyphs> BYLBook::glyphSet(int32_t glyphId) {
    ++m_glyphAccess;
    const int32_t k = glyphId >> 8;
    auto it = m_glyphSets.find(k);
    if (it == m_glyphSets.end() && k >= 0 && k < m_container.recordCount("glyphs")) {
        ++m_glyphMiss;
        // Room is made in two stages: first the sets not used lately go, then, if that is not
        // enough, the rest. The check comes before loading, so the new set can take the cache over
        // the budget.
        if (glyphCacheSize() > m_glyphBudget)
            trimShared(m_glyphSets, false);
        if (glyphCacheSize() > m_glyphBudget)
            trimShared(m_glyphSets, true);
        std::shared_ptr<BinXML::Stream> s = m_container.chunk("glyphs", k);
        BinXML::Reader reader(*s);
        // The marker and the string stand before the tables; the string is read just to get past
        // it.
        reader.expectSentinel('g');
        reader.readString();
        auto set = std::make_shared<BYLGlyphs>(&m_dictionary, 256 * k);
        set->tables.read(reader);
        set->findColumns();
        // Entered after reading and column lookup are done, so an exception before this point
        // leaves no half-filled set in the cache.
        it = m_glyphSets.emplace(k, std::move(set)).first;
        m_container.releaseChunk("glyphs", k);
    }
    if (it == m_glyphSets.end())
        return nullptr;
    markTouched(it->second.get());
    return it->second;
}

// Scales the stored size by 1440 / dpi: a width of 100 at dpi 600 gives 240. False means that the
// glyph is not in the set or has values that cannot be used.
bool BYLBook::boxOf(BYLGlyphs& set, int32_t glyphId, Rect& box) {
    BinXML::Table& glyphs = *set.glyphTable;
    const int64_t row = int64_t{glyphId} - set.base;
    if (row < 0 || row >= glyphs.rowCount())
        return false;
    const int32_t r = static_cast<int32_t>(row);
    const int64_t w = glyphs.cell(r, set.wColumn);
    const int64_t h = glyphs.cell(r, set.hColumn);
    const int64_t dpi = glyphs.cell(r, set.dpiColumn);
    if (dpi <= 0 || w < 0 || h < 0)
        return false;
    // Multiplying in 64 bits before dividing keeps the precision and cannot overflow; the result
    // is then cut to 32 bits.
    box = Rect(0, 0, static_cast<int32_t>(std::min<int64_t>(w * 1440 / dpi, INT32_MAX)),
               static_cast<int32_t>(std::min<int64_t>(h * 1440 / dpi, INT32_MAX)));
    return true;
}

Rect BYLBook::glyphBox(int32_t glyphId) {
    std::shared_ptr<BYLGlyphs> set = glyphSet(glyphId);
    Rect box;
    if (!set || !boxOf(*set, glyphId, box)) {
        log(LogKind::Warning, "Attempted to get size of nonexistent glyph ", glyphId);
        return Rect();
    }
    return box;
}

// Collects the points and contour ends of one glyph. The glyph row stores where its part of the
// vertex and length tables starts, and the part ends where that of the next row starts. With
// starts 0 and 12, the first glyph has points 0 to 11.
std::unique_ptr<CDraw::Image> BYLBook::buildOutline(BYLGlyphs& set, int32_t glyphId) {
    BinXML::Table& glyphs = *set.glyphTable;
    const int64_t row = int64_t{glyphId} - set.base;
    if (row < 0 || row >= glyphs.rowCount())
        return nullptr;
    const int32_t r = static_cast<int32_t>(row);
    BinXML::Table& vertices = *set.vertexTable;
    BinXML::Table& lengths = *set.lengthTable;
    const int32_t vtxColumn = set.vtxColumn;
    const int32_t lenColumn = set.lenColumn;
    // The last glyph has no next row, so its parts run to the end of the tables.
    const bool last = r + 1 >= glyphs.rowCount();
    const int64_t p0 = glyphs.cell(r, vtxColumn);
    const int64_t p1 = last ? vertices.rowCount() : glyphs.cell(r + 1, vtxColumn);
    const int64_t c0 = glyphs.cell(r, lenColumn);
    const int64_t c1 = last ? lengths.rowCount() : glyphs.cell(r + 1, lenColumn);
    // Starts that run backwards or past the tables are refused here. The loops and the reserve
    // sizes below depend on that.
    if (p0 < 0 || p0 > p1 || p1 > vertices.rowCount() || c0 < 0 || c0 > c1 ||
        c1 > lengths.rowCount())
        return nullptr;
    const int32_t w = glyphs.cell(r, set.wColumn);
    const int32_t h = glyphs.cell(r, set.hColumn);
    if (w < 0 || h < 0)
        return nullptr;

    std::vector<Point> points;
    points.reserve(static_cast<size_t>(p1 - p0));
    const int32_t xColumn = set.xColumn;
    const int32_t yColumn = set.yColumn;
    for (int64_t p = p0; p < p1; ++p) {
        Point point;
        point.x = vertices.cell(static_cast<int32_t>(p), xColumn);
        point.y = vertices.cell(static_cast<int32_t>(p), yColumn);
        points.push_back(point);
    }
    std::vector<uint16_t> ends;
    ends.reserve(static_cast<size_t>(c1 - c0));
    const int32_t nColumn = set.nColumn;
    for (int64_t c = c0; c < c1; ++c)
        ends.push_back(static_cast<uint16_t>(lengths.cell(static_cast<int32_t>(c), nColumn)));
    // The rasteriser trusts the contour ends: they are checked here.
    if (!CDraw::VectorImage::contourEndsValid(ends, points.size()))
        return nullptr;
    return std::make_unique<CDraw::VectorImage>(h, glyphId, w, std::move(points), std::move(ends));
}

// Returns the same object as long as somebody holds it, and builds a new one afterwards. Null
// means that the glyph's set, outline or box could not be had.
std::shared_ptr<Img> BYLBook::glyphImage(int32_t glyphId, int32_t) {
    auto cached = m_glyphImages.find(glyphId);
    if (cached != m_glyphImages.end()) {
        if (std::shared_ptr<Img> live = cached->second.lock())
            return live;
        m_glyphImages.erase(cached);
    }
    std::shared_ptr<BYLGlyphs> set = glyphSet(glyphId);
    if (!set) {
        log(LogKind::Warning, "Requested nonexistent chunk for glyph ", glyphId);
        return nullptr;
    }
    markTouched(set.get());
    std::unique_ptr<CDraw::Image> outline = buildOutline(*set, glyphId);
    Rect box;
    if (!outline || !boxOf(*set, glyphId, box)) {
        log(LogKind::Warning, "Requested nonexistent glyph ", glyphId);
        return nullptr;
    }
    auto img = std::make_shared<Img>("vector", glyphId, std::move(outline), box);
    // A weak entry: the image belongs to the callers, not to the book.
    m_glyphImages[glyphId] = img;
    return img;
}

// Loads and decodes one record and enters it in the weak cache. The record is released before the
// result is tested, so this happens for a failed decode too. Failures are not remembered.
std::shared_ptr<Img> BYLBook::decodeImage(const char* type, int32_t index) {
    std::string data = m_container.chunkData(type, index);
    std::unique_ptr<CDraw::JPEGImage> picture(CDraw::JPEGImage::create(data));
    m_container.releaseChunk(type, index);
    if (!picture)
        return nullptr;
    picture->setMultiply(false);
    auto img = std::make_shared<Img>("raster", index, std::move(picture), Rect());
    m_images[index] = img;
    return img;
}

std::shared_ptr<Img> BYLBook::image(int32_t index) {
    if (index < 0 || index >= m_container.recordCount("img"))
        return nullptr;
    auto cached = m_images.find(index);
    if (cached != m_images.end())
        if (std::shared_ptr<Img> live = cached->second.lock())
            return live;
    return decodeImage("img", index);
}

// A book without colour records, or with a gap at this index, falls back to the plain image. An
// index beyond the colour records gives null, with no fallback.
std::shared_ptr<Img> BYLBook::colorImage(int32_t index) {
    const int32_t colors = m_container.recordCount("color");
    if (colors == 0)
        return image(index);
    if (index < 0 || index >= colors)
        return nullptr;
    if (!m_container.colorRecordPresent(index))
        return image(index);
    auto cached = m_images.find(index);
    if (cached != m_images.end())
        if (std::shared_ptr<Img> live = cached->second.lock())
            return live;
    return decodeImage("color", index);
}

// Covers the full pages; text-only pages are left to releaseChunks.
void BYLBook::releasePageChunks(bool all) {
    trimShared(m_fullPages, all);
}

// Drops the pages not touched since the previous call, or all of them. Glyph sets stay, as
// glyphSet trims them by size, but they lose their touch marks here.
void BYLBook::releaseChunks(bool all) {
    const size_t pagesBefore = m_fullPages.size() + m_textPages.size();
    const size_t glyphSets = m_glyphSets.size();
    // Removes the marks of full pages alone, so those of the text-only pages are still there for
    // the loop below.
    releasePageChunks(all);
    PageCache kept;
    if (!all)
        for (auto& entry : m_textPages)
            if (entry.second && m_touched.count(entry.second.get()))
                kept.insert(entry);
    m_textPages.swap(kept);
    // A full release also forgets failed builds, which gives those pages a new try.
    if (all)
        m_failedPages.clear();
    m_touched.clear();
    m_lastTouched = nullptr;
    log(LogKind::Debug, "retaining ", m_fullPages.size() + m_textPages.size(), "/", pagesBefore,
        " page chunks and ", m_glyphSets.size(), "/", glyphSets, " glyph chunks");
    // Removes entries whose image is gone; without this the weak maps would keep growing. It comes
    // after the full pages are trimmed, so images that died with them are cleared in the same
    // call.
    auto dropDead = [](auto& cache) {
        for (auto it = cache.begin(); it != cache.end();)
            it = it->second.expired() ? cache.erase(it) : std::next(it);
    };
    dropDead(m_images);
    dropDead(m_glyphImages);
    m_container.freeOpenChunks();
}

// Image sizes count just the images still held by somebody. The two glyph counters run on and are
// not reset here.
std::map<std::string, int64_t> BYLBook::cacheStatistics() {
    auto liveSize = [](const auto& cache) {
        int64_t total = 0;
        for (const auto& entry : cache)
            if (std::shared_ptr<Img> img = entry.second.lock())
                total += img->image ? img->image->dataSize() : 0;
        return total;
    };
    std::map<std::string, int64_t> statistics;
    statistics["glyph_chunk_size"] = glyphCacheSize();
    statistics["glyph_vertex_size"] = liveSize(m_glyphImages);
    statistics["image_data_size"] = liveSize(m_images);
    statistics["glyphCacheAccess"] = m_glyphAccess;
    statistics["glyphCacheMiss"] = m_glyphMiss;
    return statistics;
}

} // namespace BylReader
