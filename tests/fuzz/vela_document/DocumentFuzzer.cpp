// A VELA book file made of the input, opened as a document and used through
// the reader interface the way a reader does: its table of contents walked,
// a few words looked up in its dictionaries and a position moved by a
// fraction; or its text scanned; or a view paged a few screens forward and
// back, each page's words read and one page rendered. The input's length
// (modulo three) chooses which, so each input does a third of the work and
// every service is reached. The file lives in memory.
#include "bookengine/reader/BerylLinkTarget.h"
#include "bookengine/reader/Dictionary.h"
#include "bookengine/reader/IDocument.h"
#include "bookengine/reader/IView.h"
#include "bookengine/reader/Page.h"
#include "bookengine/reader/PagePixels.h"
#include "bookengine/reader/ReaderIndex.h"
#include "bookengine/reader/TextScan.h"
#include "bookengine/reader/ViewSettings.h"
#include "bookengine/session/VelaBookType.h"
#include "tests/fuzz/support/FuzzFile.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using fuzzsupport::check;

volatile uint32_t g_sink = 0;

void walkEnumerator(IIndexEnumerator* e, int budget) {
    if (!e)
        return;
    for (int i = 0; i < budget; ++i) {
        if (IndexEntryInfo* info = e->entryInfo())
            g_sink = g_sink + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(info) & 1);
        e->siblingCount();
        e->indexInSiblings();
        if (e->hasChildren() && e->toFirstChild())
            continue;
        if (!e->toNextSibling() && !(e->hasParent() && e->toParent() && e->toNextSibling()))
            break;
    }
    delete e;
}

void tableOfContents(IDocument& document) {
    std::unique_ptr<ITableOfContents> toc(document.tableOfContents());
    if (!toc)
        return;
    walkEnumerator(toc->rootEnumerator(), 32);
    const int32_t count = toc->topLevelCount();
    for (int32_t i = 0; i < count && i < 4; ++i)
        walkEnumerator(toc->topLevelEntry(i), 4);
    walkEnumerator(toc->enumeratorAt(BookPosition(0)), 4);
}

void textScan(IDocument& document) {
    std::unique_ptr<ITextScan> scan(document.openTextScan());
    if (!scan)
        return;
    scan->toStart();
    for (int i = 0; i < 64 && !scan->atEnd(); ++i) {
        if (BerylLinkTarget* fragment = scan->current())
            g_sink = g_sink + static_cast<uint32_t>(reinterpret_cast<uintptr_t>(fragment) & 1);
        scan->next();
    }
    scan->toEnd();
    for (int i = 0; i < 8 && !scan->atEnd(); ++i)
        scan->previous();
    scan->seek(BookPosition(100));
}

void dictionaries(IDocument& document) {
    std::unique_ptr<IDictionaryList> list(document.dictionaries());
    if (!list)
        return;
    for (int32_t i = 0; i < list->count() && i < 2; ++i) {
        IDictionary* dictionary = list->at(i);
        if (!dictionary)
            continue;
        check(dictionary->inputLanguage() != nullptr);
        for (const char16_t* word : {u"the", u"river", u"ri*", u"\u65E5\u672C", u""}) {
            std::unique_ptr<TocEntryList> entries(dictionary->lookup(word));
            if (entries)
                g_sink = g_sink + static_cast<uint32_t>(entries->count());
        }
    }
}

void readPage(IPage* page) {
    if (!page)
        return;
    for (int32_t i = 0; i < page->words().count(); ++i) {
        IPageWord* word = page->words().at(i);
        check(word->start().value() <= word->end().value());
        if (auto* text = dynamic_cast<IPageWordText*>(word->queryKind(kPageWordText)))
            check(text->text() != nullptr);
    }
    for (int32_t i = 0; i < page->regions().count(); ++i)
        g_sink = g_sink + static_cast<uint32_t>(page->regions().at(i)->kind());
    page->nearestWord(40, 40, kPageWordBoxKinds);
    std::unique_ptr<PageBoxList> boxes(
        page->rangeBoxes(page->startPosition(), page->endPosition()));
    std::unique_ptr<WideCString> text(
        page->rangeText(page->startPosition(), page->endPosition(), 50));
}

void view(IDocument& document) {
    ViewSettings settings;
    settings.setWidth(160);
    settings.setHeight(120);
    settings.setHorizontalMargin(4);
    settings.setVerticalMargin(4);
    settings.setFontSize(10.0f);
    std::unique_ptr<IView> view(document.openView(&settings, 0));
    if (!view)
        return;
    view->setNeighbourPagesEnabled(1);
    readPage(view->currentPage());
    for (int i = 0; i < 4 && view->goForward(); ++i)
        readPage(view->currentPage());
    readPage(view->nextPage());
    readPage(view->previousPage());
    view->goBack();
    PageImage image(160, 120);
    view->currentPage()->renderToImage(&image, 3);
    std::unique_ptr<IPageState> state(view->currentPage()->pageState());
    view->goToTocPage();
    view->goToPageNumber(3);
    if (state)
        view->followLink(state.get());
    view->goToCover();
}

} // namespace

// The drawing stand-in's screen (which the reader's font setup reaches)
// is made the view's size: a full-size screen is a 3 MB fill the pages never
// draw into.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("PWG_SCREEN_SIZE", "160x120", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (256u << 10))
        return 0;
    static const std::string path = fuzzsupport::scratchPath("vela-document", ".vela");
    if (!fuzzsupport::writeInput(path, data, size))
        return 0;
    const std::u16string wide = fuzzsupport::widePath(path);
    int32_t status = -1;
    std::unique_ptr<IDocument> document(VelaBookType().openDocument(wide.c_str(), &status));
    check((status == 0) == (document != nullptr));
    if (document) {
        switch (size % 3) {
        case 0:
            tableOfContents(*document);
            dictionaries(*document);
            document->moveByFraction(BookPosition(0), 0.5f);
            break;
        case 1:
            textScan(*document);
            break;
        default:
            view(*document);
            break;
        }
    }
    std::remove(path.c_str());
    return 0;
}
