#include "bookengine/base/GuideReader.h"

// The guide walk needs the HTML tokenizer, which joins the engine next; until
// then a book has no guide and its text is taken as plain.
bool parseGuideReferences(BookSource&, TypedSegmentedArray<BookLocation>&, WideString*, uint16_t*,
                          bool) {
    return true;
}

bool detectHtmlText(BookSource&, bool* isHtml) {
    if (isHtml)
        *isHtml = false;
    return true;
}
