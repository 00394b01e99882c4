#pragma once
// Beryl books for the view tests, written to files: pages of paragraphs of
// square-glyph words (144 units, 8 to a row 200 apart, rows 300 apart) and,
// on the first page, a link to a place in the book over two words, an
// external link, a store link, a footnote reference with its footnote and a
// zoomable figure region.

#include "bookengine/reader/ViewSettings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class IDocument;

namespace ViewFixtures {

struct BookSpec {
    std::vector<int32_t> pages{1, 2, 3};
    int paragraphs = 6;
    int wordsPerPara = 60;
    // The first page's links, footnote and figure.
    bool extras = false;
    int footnoteWords = 6;
    // Metadata pairs; "fontSize" 170 unless given (a viewer font size of
    // 100 at the default settings font size of 20).
    std::vector<std::pair<std::string, std::string>> metadata;
    // The page roots' startID: firstStart + (index - 1) * startStep (a
    // negative step makes identifiers go backwards from page to page).
    int32_t firstStart = 0;
    int32_t startStep = 1000;
};

// What the extras page holds.
struct Extras {
    int32_t footnoteNode = 0; // node index of the footnote region on page 1
    int32_t figureNode = 0;   // node index of the figure region
    int32_t directPage = 1;   // the in-book link's target
    int32_t directId = 0;
    std::string externalHref = "http://example.invalid/other";
    std::string detailHref = "https://store.invalid/anchor/detailPageEbook.xml?asin=1";
};

struct BookFile {
    explicit BookFile(const BookSpec& spec);
    ~BookFile();
    BookFile(const BookFile&) = delete;
    BookFile& operator=(const BookFile&) = delete;

    std::string path;
    std::u16string widePath;
    Extras extras;
    // Word ids of the book in reading order (words with text).
    std::vector<int32_t> wordIds;
    std::unique_ptr<IDocument> document;
};

// Settings of a 320 x 240 window without margins.
ViewSettings smallSettings();

} // namespace ViewFixtures
