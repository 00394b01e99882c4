#pragma once
// One page of a page-image book built from its "page" record: the word,
// glyph and link tables, the node tree of regions and pictures, the page
// model made from them (lazily, cached by row and node), and what crosses
// pages: hyphenated words, continued paragraphs and link targets.
//
// Identifiers follow the walk of the node tree from the root's "startID":
// depth first, a node's pictures and child regions before its own word rows,
// its glyph-run word last. Rows the walk never reaches are made when the
// walk ends, in row order, so once built a page's identifiers are fixed; a
// text-only page reserves the identifiers of the pictures and glyph-run words
// it does not make, so it numbers every item as the full page does.

#include "bookengine/beryl/BinXMLDocument.h"
#include "bookengine/beryl/BylPageModel.h"

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace BinXML {
class Stream;
}

namespace BylReader {

class BYLBook;

class AbstractPage {
public:
    // Longest run of pages one paragraph continuation is followed over.
    static constexpr size_t kMaxChainPages = 65536;

    AbstractPage(BYLBook& book, BinXML::Dictionary& dictionary, int32_t pageNumber, bool textOnly);
    AbstractPage(const AbstractPage&) = delete;
    AbstractPage& operator=(const AbstractPage&) = delete;
    // Drops the popup containers of the page's links.
    virtual ~AbstractPage();

    // Resolves the cross-page tables, drops the glyph rows and gives the root.
    std::shared_ptr<Page> finish();
    bool finished() const { return m_finished; }

    // The item of a word row; null outside the word table.
    std::shared_ptr<Drawable> drawable(int32_t row);
    std::string wordText(int32_t row);
    // The identifier of a word row's item, or -1.
    int32_t wordPosition(int32_t row);
    int32_t wordCount() const;
    std::shared_ptr<Container> container(const BinXML::NodeRef& node);
    // Null for an index outside the node tree.
    std::shared_ptr<Container> containerForNode(int32_t index);
    std::shared_ptr<Page> buildPage(const BinXML::NodeRef& rootNode);
    std::shared_ptr<Image> makeImage(const BinXML::NodeRef& node);
    // Each does its work once; the flag is set before the work, so a page
    // reached again through another page is not entered twice.
    void resolveWordStems();
    void resolveParaStems();
    void resolveLinks();

    // The texts of the items from fromId to toId.
    void writeText(std::ostream& stream, int32_t fromId, int32_t toId) const;

    const std::shared_ptr<Page>& root() const { return m_root; }
    int32_t startPosition() const { return m_startId; }
    // One past the last identifier the page took.
    int32_t endPosition() const { return m_idCounter; }
    int32_t pageNumber() const { return m_pageNumber; }
    bool textOnly() const { return m_textOnly; }
    BYLBook& book() const { return *m_book; }
    BinXML::TableSet& tables() { return m_tables; }
    BinXML::Document& nodes() { return m_nodes; }

protected:
    // Work allowed for one page: item and child links, glyph rows and link
    // markers; a record that asks for more is refused.
    void spend(int64_t amount);
    // Makes the rows the walk did not reach, in row order.
    void completeRows();
    int32_t intAttribute(int32_t node, int32_t key) const;
    bool hasAttribute(int32_t node, int32_t key) const;
    const std::string& textAttribute(int32_t node, int32_t key) const;
    // A row range of a table cut to its rows; empty unless first <= last.
    static std::pair<int32_t, int32_t> clampRange(int64_t first, int64_t last, int32_t rows);
    std::shared_ptr<Container> containerOf(const BinXML::NodeRef& node, bool& fresh);
    bool regionHasLink(const BinXML::NodeRef& node);
    void readGlyphs(Word& word, int32_t first, int32_t last);
    // The book's page of a number, built but not finished; a page that fails
    // to build is logged and gives null.
    std::shared_ptr<AbstractPage> stemPage(int32_t number);
    // The rows of this page's "paraCont" table; pages whose paragraphs go on
    // are appended to the work list.
    void linkParagraphs(std::vector<std::shared_ptr<AbstractPage>>& work);

    BYLBook* m_book;
    BinXML::Dictionary* m_dictionary;
    std::shared_ptr<Page> m_root;
    int32_t m_startId = 0;
    int32_t m_idCounter = 0;
    int32_t m_pageNumber;
    BinXML::TableSet m_tables;
    BinXML::Document m_nodes;
    BinXML::Table* m_wordTable;
    BinXML::Table* m_glyphTable;
    bool m_textOnly;
    int32_t m_ocrTextColumn = 0;
    int32_t m_firstGlyphColumn = 0;
    int32_t m_glyphIdColumn = 0;
    int32_t m_xColumn = 0;
    int32_t m_yColumn = 0;
    int32_t m_linkIdColumn = 0;
    int32_t m_baselineColumn = 0;
    int32_t m_scaleColumn = 0;
    // Glyph rows as read: line breaks and glyph ranges are decided alike in
    // full and text-only pages.
    int32_t m_glyphRows = 0;
    // By node index and by word row.
    std::vector<std::shared_ptr<Container>> m_containerCache;
    std::vector<std::shared_ptr<Drawable>> m_drawableCache;
    std::vector<std::pair<int32_t, std::shared_ptr<Link>>> m_pendingLinks;
    bool m_paraStemsResolved = false;
    bool m_wordStemsResolved = false;
    bool m_linksResolved = false;
    bool m_finished = false;
    // Set when the walk and the remaining rows are done.
    bool m_built = false;
    // The last link made for each link row.
    std::vector<std::shared_ptr<Link>> m_lastLinks;
    // Links given a popup container. A popup may hold its own link (a note
    // region that contains its reference, or two notes that refer to each
    // other), so the page lets go of those containers when it is released.
    std::vector<std::weak_ptr<Link>> m_popupLinks;
    // 0 not known, 1 false, 2 true.
    std::vector<int8_t> m_regionHasLink;
    // Link rows up to each word row, made on first need.
    std::vector<int32_t> m_linkRowsBefore;
    int64_t m_budget = 0;
    // Dictionary indexes of the attribute names.
    struct Keys {
        int32_t x, y, w, h, startID, firstWord, lastWord, firstGlyph, lastGlyph, bl, src, id, type,
            klass;
    } m_keys;
};

class BYLPage : public AbstractPage {
public:
    // Reads the record ('p', a string, the tables, the node tree) and walks
    // the tree. Reader exceptions propagate.
    BYLPage(BYLBook& book, BinXML::Stream& record, BinXML::Dictionary& dictionary,
            int32_t pageNumber, bool textOnly);
    ~BYLPage() override;
};

} // namespace BylReader
