#include "bookengine/session/VelaPage.h"
#include "bookengine/base/CharProperties.h"

#include "bookengine/base/ByteStream.h"
#include "bookengine/base/LinkTarget.h"
#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/ImageObject.h"
#include "bookengine/reader/PagePixels.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/vela/VelaBook.h"

#include <new>
#include <vector>

// The page's repaint callback: scrollable blocks tell it when they scroll.
// The repaint callback the page's scrollable blocks call: it asks the view
// context to paint.
class VelaPage::Repaint : public IScrollSink {
public:
    explicit Repaint(IViewPaint* context) : m_context(context) {}
    void scrolled(int32_t, int32_t) override {
        if (m_context)
            m_context->paint();
    }

private:
    IViewPaint* m_context;
};

// What the walk over a display list carries from entry to entry.
struct VelaPage::Walk {
    BookSource* book = nullptr;
    int32_t encoding = 65001;
    bool blockFlag = false;       // handed to the next scrollable block
    bool lineStart = true;        // the next item begins a line
    bool wordOpen = false;        // the last run ended inside a word
    PageWord* lastWord = nullptr; // the last text word
    bool hasLastBox = false;
    Box lastBox;                   // the last line box of the last item
    std::vector<PageWord*> blocks; // open boxes (null: one that does not scroll)
};

namespace {

// The length of the units in the book's text units: UTF-8 bytes, 16-bit
// units, or one a character for the 8-bit code pages.
int64_t bookUnits(const char16_t* text, uint32_t n, int32_t encoding) {
    if (encoding == 65002)
        return n;
    int64_t units = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const char16_t c = text[i];
        const bool pair =
            c >= 0xD800 && c < 0xDC00 && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000;
        if (encoding != 65001)
            units += 1;
        else if (pair)
            units += 4;
        else
            units += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (pair)
            ++i;
    }
    return units;
}

// True when the box shares no row with the other.
bool onAnotherLine(const Box& box, const Box& other) {
    return int64_t(box.y) >= int64_t(other.y) + other.height ||
           int64_t(box.y) + box.height <= int64_t(other.y);
}

} // namespace

VelaPage::VelaPage(ReadingSession* session, int32_t pageNumber, IViewPaint* viewContext)
    : m_session(session), m_pageNumber(pageNumber), m_viewContext(viewContext),
      m_repaint(new Repaint(viewContext)) {}

VelaPage::~VelaPage() {
    m_region.reset();
    m_link.release();
    // The items are destroyed by PageBase after the callback they may name;
    // none of them calls it while being destroyed.
    clearWords();
    clearRegions();
    m_repaint.reset();
}

ReadingSession* VelaPage::shownSession() {
    if (!m_session || !m_session->hasBook())
        return nullptr;
    // The session lays the screen out only when another one is laid out.
    if (!m_session->drawing().layoutPage(m_pageNumber) || !m_session->drawing().displayList())
        return nullptr;
    return m_session;
}

bool VelaPage::draw(HDC context, int32_t x, int32_t y, int32_t width, int32_t height) {
    ReadingSession* session = shownSession();
    if (!session || !context)
        return false;
    RefPtr<ScreenPicture> picture = adoptRef(session->drawing().screenPicture());
    return picture && picture->draw(context, x, y, width, height);
}

bool VelaPage::renderToImage(PageImage* image, int32_t pixelFormat) {
    if (!image || image->isEmpty() || pixelFormat < 0 || pixelFormat > PageImage::kMaxFormat)
        return false;
    ReadingSession* session = shownSession();
    if (!session)
        return false;
    RefPtr<ScreenPicture> picture = adoptRef(session->drawing().screenPicture());
    if (!picture || !picture->renderInto(image->pixels(), image->width(), image->height()))
        return false;
    image->setFormat(0);
    return convertPixelFormat(image, pixelFormat, image->width(), image->height());
}

BookPosition VelaPage::startPosition() {
    if (!words().isEmpty())
        return words().at(0)->start();
    return m_session ? BookPosition(m_session->currentPosition()) : kNoBookPosition;
}

BookPosition VelaPage::endPosition() {
    if (!words().isEmpty())
        return words().at(words().count() - 1)->end();
    return m_session ? BookPosition(m_session->currentPosition()) : kNoBookPosition;
}

IPageState* VelaPage::pageState() {
    if (!m_session || !m_session->hasBook())
        return nullptr;
    ByteStream stream;
    if (!m_session->writeViewState(stream) || !stream.ok())
        return nullptr;
    std::vector<uint8_t> bytes(stream.length());
    if (!bytes.empty())
        stream.bytes().read(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    // A neighbour page names its own place: the session's position is the
    // current screen's.
    const BookPosition position =
        m_pageNumber == 0 ? BookPosition(m_session->currentPosition()) : startPosition();
    if (!position.isValid())
        return nullptr;
    return new (std::nothrow) PageState(position, static_cast<int32_t>(bytes.size()), bytes.data());
}

void VelaPage::closeRegion(Walk&) {
    if (m_region) {
        if (m_region->start().isValid() && m_region->end().isValid())
            addRegion(m_region.release()); // the page owns it now
        else
            m_region.reset();
    }
    m_link.release();
}

void VelaPage::openRegion(Walk&, LinkTarget* link) {
    m_link.assign(link);
    int32_t value = 0;
    // Layout links carry no target text of their own beside their kind's.
    const int32_t kind = regionKindForLink(link->kind, false, &value);
    if (kind == 0)
        return;
    auto* region = new (std::nothrow) PageRegion(kind, kNoBookPosition, kNoBookPosition);
    if (!region)
        return;
    switch (kind) {
    case kRegionPositionLink:
        region->setTarget(BookPosition(link->position));
        break;
    case kRegionTextLink:
    case kRegionOtherTextLink:
    case kRegionOwnTextLink: {
        const WideCString text(static_cast<int>(link->text.length()), link->text.data());
        region->setText(text.text());
        break;
    }
    case kRegionTwoValuedLink:
        region->setValue(value);
        break;
    default:
        break;
    }
    m_region.reset(region);
}

void VelaPage::extendRegion(Walk&, const BookPosition& start, const BookPosition& end) {
    if (m_region)
        m_region->extend(start, end);
}

void VelaPage::addTextRun(Walk& walk, uint32_t position, const TextRun& run) {
    const char16_t* text = run.text.data();
    const uint32_t n = run.text.length();
    if (!text || n == 0)
        return;
    int64_t at = position;
    uint32_t i = 0;
    while (i < n) {
        uint32_t j = i;
        if (isSpaceChar(text[i])) {
            while (j < n && isSpaceChar(text[j]))
                ++j;
            at += bookUnits(text + i, j - i, walk.encoding);
            walk.wordOpen = false;
            i = j;
            continue;
        }
        while (j < n && !isSpaceChar(text[j]))
            ++j;
        const int64_t start = at;
        const int64_t end = at + bookUnits(text + i, j - i, walk.encoding) - 1;
        // The run's box divided in proportion to the characters.
        const int32_t x = static_cast<int32_t>(int64_t(run.x) + int64_t(run.width) * i / n);
        const int32_t right = static_cast<int32_t>(int64_t(run.x) + int64_t(run.width) * j / n);
        const Box box(x, run.y, right - x, run.height);
        const bool newLine = walk.lineStart || !walk.hasLastBox || onAnotherLine(box, walk.lastBox);

        if (i == 0 && walk.wordOpen && walk.lastWord && walk.lastWord->end().value() + 1 == start) {
            // The previous run's word goes on.
            const WideCString wordText(static_cast<int>(j - i), text + i);
            walk.lastWord->appendText(wordText.text());
            walk.lastWord->setEnd(BookPosition(end));
            if (newLine)
                walk.lastWord->addLineBox(box);
            else
                walk.lastWord->extendBox(box);
        } else {
            PageWord* word = PageWord::makeText(text + i, j - i, BookPosition(start),
                                                BookPosition(end), box, newLine);
            addWord(word);
            walk.lastWord = word;
        }
        extendRegion(walk, BookPosition(start), BookPosition(end));
        walk.lastBox = box;
        walk.hasLastBox = true;
        walk.lineStart = false;
        walk.wordOpen = true;
        at = end + 1;
        i = j;
    }
}

void VelaPage::addPicture(Walk& walk, uint32_t position, const EmbeddedItem& item) {
    walk.wordOpen = false;
    if (item.record < 0 || !item.object)
        return;
    int32_t kind = 0;
    int32_t value = 0;
    switch (item.object->kind()) {
    case ImageObject::kVideo:
        kind = kPageWordPictureKind1;
        value = item.record - 1;
        break;
    case ImageObject::kAudio:
        kind = kPageWordPictureKind2;
        value = item.record - 1;
        break;
    case ImageObject::kPicture: {
        int32_t number = 0;
        if (!walk.book ||
            !walk.book->imageNumberOfRecord(static_cast<uint32_t>(item.record), &number))
            return;
        kind = kPageWordEmbedded;
        value = number - 1;
        break;
    }
    default:
        return;
    }
    const Box box(item.x, item.y, item.width, item.height);
    const bool newLine = walk.lineStart || !walk.hasLastBox || onAnotherLine(box, walk.lastBox);
    const BookPosition at(position);
    addWord(PageWord::makeRecord(kind, value, at, at, box, newLine));
    extendRegion(walk, at, at);
    walk.lastBox = box;
    walk.hasLastBox = true;
    walk.lineStart = false;
}

void VelaPage::rebuild() {
    clearWords();
    clearRegions();
    ReadingSession* session = shownSession();
    if (!session)
        return;
    // Reading a record raises its kind's count to cover it: the walk needs
    // the list itself.
    auto* list = const_cast<DisplayList*>(session->drawing().displayList());
    VelaBook* book = session->book();
    buildItems(*list, book, book ? book->textEncoding() : 65001);
}

void VelaPage::buildItems(DisplayList& list, BookSource* book, int32_t textEncoding) {
    Walk walk;
    closeRegion(walk);
    walk.book = book;
    walk.encoding = textEncoding;

    for (DisplayListMark mark(&list); !mark.atEnd(); mark.next()) {
        const uint32_t position = mark.currentPosition();
        switch (mark.currentKind()) {
        case kDisplayBreakItem: {
            const BreakItem* item = mark.entryOf<BreakItem>();
            if (!item)
                break;
            if (item->type != BreakItem::kHyphen)
                walk.wordOpen = false;
            if (item->type == BreakItem::kRowEnd) {
                walk.blockFlag = true;
            } else if (item->type == BreakItem::kBoxEnd && !walk.blocks.empty()) {
                if (PageWord* block = walk.blocks.back())
                    block->setEnd(BookPosition(position));
                walk.blocks.pop_back();
            }
            break;
        }
        case kDisplayLineRecord:
            // Flag 0x10 (a look-ahead for the anchors up to the next block
            // boundary) is not needed: every anchor becomes a region below.
            // A word divided over lines goes on after it (positions tell).
            walk.blockFlag = true;
            walk.lineStart = true;
            break;
        case kDisplayTableStart: {
            const TableStart* table = mark.entryOf<TableStart>();
            if (!table)
                break;
            PageWord* block = nullptr;
            if (table->isScrollable()) {
                const Box box(table->visibleX, table->visibleY, table->visibleWidth,
                              table->visibleHeight);
                block =
                    PageWord::makeScrollable(BookPosition(position), BookPosition(position), box,
                                             table->box.width, table->box.height, m_repaint.get());
                addWord(block);
                walk.blockFlag = false;
            }
            walk.blocks.push_back(block);
            walk.wordOpen = false;
            break;
        }
        case kDisplayTextRun:
            if (const TextRun* run = mark.entryOf<TextRun>())
                addTextRun(walk, position, *run);
            break;
        case kDisplayTextStyle: {
            const TextStyle* style = mark.entryOf<TextStyle>();
            if (!style || style->link == m_link.get())
                break; // same link (or still none): the region goes on
            closeRegion(walk);
            if (style->link)
                openRegion(walk, style->link);
            break;
        }
        case kDisplayEmbeddedItem:
            if (const EmbeddedItem* item = mark.entryOf<EmbeddedItem>())
                addPicture(walk, position, *item);
            break;
        default:
            break;
        }
    }
    closeRegion(walk);
}
