#pragma once
// The page-image book over one BinXML container: the metadata map read at
// construction, the top-level data loaded on first need, and the glyph sets,
// outlines and pictures with their caches.

#include "bookengine/base/Rect.h"
#include "bookengine/beryl/BinXMLChunkFile.h"
#include "bookengine/beryl/BinXMLDocument.h"
#include "bookengine/beryl/BylStylesheet.h"

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace CDraw {
class Image;
}

namespace BylReader {

// A page of the page model, built from a "page" record.
class AbstractPage;
class Container;

// A drawable glyph outline ("vector") or picture ("raster").
struct Img {
    Img(const char* kind, int32_t index, std::unique_ptr<CDraw::Image> image, const Rect& box);
    ~Img();

    const char* kind;
    // The picture index or glyph id.
    int32_t index;
    std::unique_ptr<CDraw::Image> image;
    // All 0 for pictures; for glyphs 0, 0, width, height in 1/1440 inch.
    int32_t x, y, width, height;
};

class Book {
public:
    Book();
    virtual ~Book();
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    // Walks the text words of the book page by page; positions are item
    // identifiers.
    class WordIter {
    public:
        WordIter() = default;
        WordIter(const WordIter&) = delete;
        WordIter& operator=(const WordIter&) = delete;
        virtual ~WordIter() = default;
        virtual void seek(int32_t position) = 0;
        virtual std::string text() = 0;
        virtual int32_t position() = 0;
        virtual bool next() = 0;
        virtual bool previous() = 0;
        virtual bool isValid() = 0;
    };

    virtual int32_t pageCount() = 0;
    // Page and glyph coordinates are in these units.
    virtual int32_t unitsPerInch() = 0;
    virtual void releaseChunks(bool all) = 0;
    virtual void releasePageChunks(bool all) = 0;
    virtual int32_t pageForPosition(int32_t position) = 0;
    virtual std::shared_ptr<WordIter> wordIterator() = 0;
    // The texts of the items from start to end, from full pages.
    virtual void writeText(std::ostream& stream, int32_t start, int32_t end);
    // The container a page builds for a node of its tree; null when none.
    virtual std::shared_ptr<Container> pageItem(int32_t page, int32_t node) = 0;
    virtual MatchRule& stylesheet() = 0;
    virtual std::string pageLabel(int32_t page) = 0;
    virtual int32_t pageForLabel(const std::string& label) = 0;
    virtual std::map<std::string, int64_t> cacheStatistics() = 0;
    virtual std::shared_ptr<Img> image(int32_t index) = 0;
    virtual std::shared_ptr<Img> colorImage(int32_t index) = 0;
    virtual std::shared_ptr<Img> glyphImage(int32_t glyphId, int32_t scale) = 0;
    virtual Rect glyphBox(int32_t glyphId) = 0;
    // A finished page; null for a number without a "pages" row.
    virtual std::shared_ptr<AbstractPage> page(int32_t number, bool textOnly) = 0;

    BinXML::Dictionary& dictionary() { return m_dictionary; }
    BinXML::TableSet& tables() { return m_tables; }
    BinXML::Document& document() { return m_document; }

protected:
    BinXML::Dictionary m_dictionary;
    BinXML::TableSet m_tables;
    BinXML::Document m_document;
    std::map<std::string, std::string> m_metadata;
    MatchRule m_stylesheet;
    std::map<int32_t, int32_t> m_pageRefs;
    std::map<int32_t, std::string> m_pageLabels;
    std::map<std::string, std::vector<int32_t>> m_labelPages;
    // 0 while not known.
    int32_t m_bookLength = 0;
};

class BYLBook : public Book {
public:
    // The glyph tables of one "glyphs" record: glyph ids base to base + 255.
    class BYLGlyphs {
    public:
        BYLGlyphs(BinXML::Dictionary* dictionary, int32_t base);
        // glyphTable points into tables.
        BYLGlyphs(const BYLGlyphs&) = delete;
        BYLGlyphs& operator=(const BYLGlyphs&) = delete;
        BinXML::Dictionary* dictionary;
        BinXML::TableSet tables;
        BinXML::Table* glyphTable;
        int32_t base;
        // Column count x row count x 4 over its tables.
        int64_t size() const;
        // Looks the columns up once the tables are read.
        void findColumns();

        BinXML::Table* vertexTable = nullptr;
        BinXML::Table* lengthTable = nullptr;
        int32_t vtxColumn = 0, lenColumn = 0, wColumn = 0, hColumn = 0, dpiColumn = 0;
        int32_t xColumn = 0, yColumn = 0, nColumn = 0;
    };

    // The text words of the book, page by page, over text-only pages.
    class BYLIter : public WordIter {
    public:
        // Starts at the first text word of page 1 or after it.
        explicit BYLIter(BYLBook& book);
        void seek(int32_t position) override;
        std::string text() override;
        int32_t position() override;
        bool next() override;
        bool previous() override;
        bool isValid() override;

    private:
        bool isTextWord();
        bool stepForward();
        bool stepBack();
        void moveTo(int32_t number, std::shared_ptr<AbstractPage> page, int32_t index);

        BYLBook* m_book;
        int32_t m_pageNumber = 1;
        int32_t m_index = 0;
        std::shared_ptr<AbstractPage> m_page;
    };

    static constexpr int64_t kGlyphBudget = 0x80000;

    // Reads the container header and the "metadata" records of an open
    // stream, which the book does not own. Container exceptions propagate.
    explicit BYLBook(BinXML::Stream& file);
    ~BYLBook() override;

    // The value of a key; empty for an absent key (which is not added).
    std::string metadata(const std::string& key) const;
    bool hasMetadata(const std::string& key) const;
    const std::map<std::string, std::string>& metadataMap() const { return m_metadata; }
    // Loads the dictionary, the top-level document and tables, the page and
    // label maps; once, unless a step fails.
    void LoadDetails();
    // The stated "bookLength", else the end position of the last page.
    int32_t bookLength();
    // The start position of a page; 0 when there is none or it fails.
    int32_t pageStartPosition(int32_t page);
    // The nearest number after (before) page that has a "pages" row, within
    // 1 to pageCount; -1 when there is none.
    int32_t nextPageNumber(int32_t page);
    int32_t previousPageNumber(int32_t page);
    // A page as a page's own building needs it: built and cached, not yet
    // finished (the book finishes it before handing it to anyone else).
    std::shared_ptr<AbstractPage> fetchPage(int32_t number, bool textOnly);
    // The same, but a page whose record fails to build with a standard
    // exception gives null and the exception's text in failure instead of
    // raising it again.
    std::shared_ptr<AbstractPage> fetchPage(int32_t number, bool textOnly,
                                            std::optional<std::string>& failure);
    // The content of "img" record 0, or empty.
    std::string coverData();
    // The "color" record of the index when it holds data, else the "img"
    // record, else empty.
    std::string imageData(int32_t index);
    std::shared_ptr<BYLGlyphs> glyphSet(int32_t glyphId);
    void markTouched(const void* object) {
        if (object != m_lastTouched)
            m_touched.insert(object);
        m_lastTouched = object;
    }
    BinXML::ChunkFile& container() { return m_container; }

    int32_t pageCount() override;
    int32_t unitsPerInch() override { return 1440; }
    void releaseChunks(bool all) override;
    void releasePageChunks(bool all) override;
    int32_t pageForPosition(int32_t position) override;
    std::shared_ptr<WordIter> wordIterator() override;
    // From text-only pages, without a log line.
    void writeText(std::ostream& stream, int32_t start, int32_t end) override;
    std::shared_ptr<Container> pageItem(int32_t page, int32_t node) override;
    MatchRule& stylesheet() override;
    std::string pageLabel(int32_t page) override;
    int32_t pageForLabel(const std::string& label) override;
    std::map<std::string, int64_t> cacheStatistics() override;
    std::shared_ptr<Img> image(int32_t index) override;
    std::shared_ptr<Img> colorImage(int32_t index) override;
    std::shared_ptr<Img> glyphImage(int32_t glyphId, int32_t scale) override;
    Rect glyphBox(int32_t glyphId) override;
    std::shared_ptr<AbstractPage> page(int32_t number, bool textOnly) override;

protected:
    // A build failure goes to failure (see fetchPage) when it is given.
    std::shared_ptr<AbstractPage> lookupPage(int32_t number, bool textOnly, bool finish,
                                             std::optional<std::string>* failure = nullptr);

    using PageCache = std::map<int32_t, std::shared_ptr<AbstractPage>>;

    template <class Map> void trimShared(Map& map, bool all);
    int64_t glyphCacheSize() const;
    // The box of a glyph of a set; false for a nonexistent glyph.
    bool boxOf(BYLGlyphs& set, int32_t glyphId, Rect& box);
    std::unique_ptr<CDraw::Image> buildOutline(BYLGlyphs& set, int32_t glyphId);
    std::shared_ptr<Img> decodeImage(const char* type, int32_t index);

    bool m_detailsLoaded = false;
    BinXML::ChunkFile m_container;
    std::unordered_set<const void*> m_touched;
    // The object marked last (cleared whenever the set loses members), so
    // repeated marks of one glyph set stay cheap.
    const void* m_lastTouched = nullptr;
    PageCache m_fullPages;
    PageCache m_textPages;
    // The failures of page builds, by record and text-only flag: a page
    // asked for again fails the same way without its record being read
    // again, until all chunks are released (a retry then reads afresh). An
    // allocation failure is not kept.
    struct FailedBuild {
        std::exception_ptr error;
        // The text of a standard exception.
        std::optional<std::string> text;
    };
    std::map<std::pair<int32_t, bool>, FailedBuild> m_failedPages;
    // Looked up for every glyph of every word a page builds.
    std::unordered_map<int32_t, std::weak_ptr<Img>> m_glyphImages;
    std::map<int32_t, std::weak_ptr<Img>> m_images;
    int32_t m_pageCount = 0;
    std::map<int32_t, std::shared_ptr<BYLGlyphs>> m_glyphSets;
    int64_t m_glyphBudget = kGlyphBudget;
    int32_t m_glyphAccess = 0;
    int32_t m_glyphMiss = 0;
};

// The leading decimal integer of a text (0 when there is none), clamped to
// 32 bits.
int32_t leadingDecimal(const std::string& text);

} // namespace BylReader
