/*
 * Provides two views that show overlay images rendered by a Beryl viewer: a footnote popup that
 * can be paged, and a single enlarged item. Each open() starts the viewer, finds the container in
 * the book, sizes the window and renders; a failure on the way gives null. The popup view keeps
 * its current, next and previous images ready by stepping the one viewer forth and back and
 * restoring it from the saved row and history. The page state it hands to its pages is a small XML
 * text with hexadecimal values, which readSnapshotValue() can read back.
 */
#include "bookengine/session/BerylSnapshot.h"

#include "bookengine/base/CharProperties.h"
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/beryl/BylBook.h"
#include "bookengine/beryl/BylCallback.h"
#include "bookengine/beryl/BylCanvas.h"
#include "bookengine/beryl/BylPage.h"
#include "bookengine/beryl/BylPageModel.h"
#include "bookengine/beryl/BylStylesheet.h"
#include "bookengine/beryl/BylViewer.h"
#include "bookengine/script/Utf8TextSink.h"
#include "bookengine/script/XmlMatcher.h"
#include "bookengine/session/BerylPage.h"

#include <algorithm>
#include <exception>
#include <string>

namespace {
// Digits come out lowest first and are then written in reverse: 26 gives 'a', then '1', and is
// appended as "1a". The do loop makes zero come out as "0" instead of nothing, and 16 places are
// enough for 64 bits.
void appendHex(std::string& out, uint64_t value) {
    char digits[16];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value);
    while (n > 0)
        out.push_back(digits[--n]);
}

// The name is written without escaping, so it must be a valid element name. With value 26 and name
// footnoteId the result is <footnoteId>1a</footnoteId>.
void appendElement(std::string& out, const char* name, uint64_t value) {
    out += '<';
    out += name;
    out += '>';
    appendHex(out, value);
    out += "</";
    out += name;
    out += '>';
}

// The reverse of appendHex(): "1a" gives 1, then 1 * 16 + 10 = 26. An empty text or a character
// that is not a hex digit fails, and out is written only on success.
bool readHex(const WideString& text, uint64_t* out) {
    if (text.length() == 0)
        return false;
    uint64_t value = 0;
    uint32_t significant = 0;
    for (uint32_t i = 0; i < text.length(); ++i) {
        const char16_t c = text.data()[i];
        const int d = hexValue(c);
        if (d < 0)
            return false;
        const uint32_t digit = static_cast<uint32_t>(d);
        // Leading zeros are not counted, so a padded number of any length is accepted while its
        // value still fits.
        if (significant > 0 || digit != 0)
            ++significant;
        if (significant > 16)
            return false; // would not fit in 64 bits
        value = (value << 4) | digit;
    }
    *out = value;
    return true;
}
} // namespace

// The caller owns the result, which may be null. Ids are written as unsigned, so -1 becomes
// sixteen f digits, and the cast in readSnapshotValue() turns them back into -1.
IByteData* makePageSnapshot(int64_t footnoteId, const BookPosition& sourcePosition) {
    std::string text = "<pageSnapshot>";
    appendElement(text, "footnoteId", static_cast<uint64_t>(footnoteId));
    // Without a valid source position the element is left out altogether.
    if (sourcePosition.isValid())
        appendElement(text, "sourcePagePositionId", static_cast<uint64_t>(sourcePosition.value()));
    text += "</pageSnapshot>";
    ByteData* data = new ByteData;
    if (!data->assign(static_cast<int>(text.size()), text.data())) {
        delete data;
        return nullptr;
    }
    return data;
}

// Describes the expected tree, a pageSnapshot root with one child of the wanted name, and lets the
// parser fill the child's text while the bytes are fed through the sink. value is written only
// when everything succeeded, so a caller's default survives a failure.
bool readSnapshotValue(IByteData* data, const char16_t* elementName, int64_t* value) {
    if (!data || !elementName || !value)
        return false;
    const uint8_t* bytes = data->data();
    const int32_t size = data->size();
    if (!bytes || size <= 0)
        return false;
    XmlWriter document;
    XmlElement* root = document.root().addChild();
    if (!root)
        return false;
    root->name = WideString(u"pageSnapshot");
    XmlElement* child = root->addChild();
    if (!child)
        return false;
    child->name = WideString(elementName);
    WideString text;
    if (!child->collectTextInto(&text))
        return false;
    Utf8TextSink sink(&document);
    if (!sink.begin())
        return false;
    const bool fed = sink.write(bytes, static_cast<uint32_t>(size));
    // end() stands first in the test so that the sink is closed even when write() failed.
    if (!sink.end() || !fed)
        return false;
    uint64_t number = 0;
    if (!readHex(text, &number))
        return false;
    *value = static_cast<int64_t>(number);
    return true;
}

namespace {
// The container of a footnote or item id: page number, then the container's
// node index on that page. Null when either is missing.
std::shared_ptr<BylReader::Container> findContainer(BylReader::BYLBook* book, int32_t pageNumber,
                                                    int32_t containerId) {
    if (!book)
        return nullptr;
    std::shared_ptr<BylReader::AbstractPage> page = book->page(pageNumber, false);
    if (!page)
        return nullptr;
    return page->containerForNode(containerId);
}

// The viewer lays out only the area inside the margins: 800 wide with a margin of 40 gives 720.
// Margins that use up the whole size give 0 and not a negative window. rebuildItems() adds the
// margins back to the word boxes.
void setWindowFromSettings(BylReader::Viewer& viewer, IViewSettings& s) {
    const int64_t w = int64_t{s.width()} - 2 * int64_t{s.horizontalMargin()};
    const int64_t h = int64_t{s.height()} - 2 * int64_t{s.verticalMargin()};
    viewer.setWindowSize(static_cast<int32_t>(std::clamp<int64_t>(w, 0, INT32_MAX)),
                         static_cast<int32_t>(std::clamp<int64_t>(h, 0, INT32_MAX)));
}
} // namespace

// ---- BerylSnapshotView

BerylSnapshotView::BerylSnapshotView(IDocument* document) : BerylViewBase(document) {}

// The pages point to this view's settings and to the book, so they go before the viewer is
// released.
BerylSnapshotView::~BerylSnapshotView() {
    m_currentImage.reset();
    m_previousImage.reset();
    m_nextImage.reset();
    m_viewer.reset();
}

BerylSnapshotView* BerylSnapshotView::open(IDocument* document,
                                           const std::shared_ptr<BylReader::BYLBook>& sharedBook,
                                           int64_t footnoteId, IViewSettings* settings,
                                           const BookPosition& sourcePosition) {
    BylReader::BYLBook* book = sharedBook.get();
    if (!book || !settings || !isValidViewSettings(*settings))
        return nullptr;
    // Owns the half-built view, so each early return and each exception deletes it; release()
    // hands it over only after the pages are rendered.
    std::unique_ptr<BerylSnapshotView> view(new BerylSnapshotView(document));
    try {
        view->m_footnoteId = footnoteId;
        if (!view->startViewer(sharedBook, *settings))
            return nullptr;
        std::unique_ptr<IByteData> snapshot(makePageSnapshot(footnoteId, sourcePosition));
        if (!snapshot)
            return nullptr;
        // The pages are given the view's own m_settings, not the caller's object, because they
        // keep the pointer. Each page copies the snapshot, which may therefore end with this
        // function.
        view->m_currentImage.reset(new BerylImagePage(&view->m_settings, book, snapshot.get(), 0));
        view->m_previousImage.reset(new BerylImagePage(&view->m_settings, book, snapshot.get(), 0));
        view->m_nextImage.reset(new BerylImagePage(&view->m_settings, book, snapshot.get(), 0));
        // Splits the id into page (upper half) and container (lower half): 12884901893 is page 3,
        // container 5. The unsigned casts keep the sign of a negative id out of the shift.
        const int32_t pageNumber = static_cast<int32_t>(static_cast<uint64_t>(footnoteId) >> 32);
        const int32_t containerId = static_cast<int32_t>(static_cast<uint32_t>(footnoteId));
        std::shared_ptr<BylReader::Container> container =
            findContainer(book, pageNumber, containerId);
        if (!container)
            return nullptr;
        // Kept for the life of the view, since each return to a saved row shows the same items
        // again.
        view->m_popupItems = {container};
        setWindowFromSettings(*view->m_viewer, view->m_settings);
        view->m_viewer->showPopup(view->m_popupItems);
        if (!view->m_viewer->hasOverlay())
            return nullptr;
        view->renderPages();
        return view.release();
    } catch (const std::exception& e) {
        BylReader::log(BylReader::LogKind::Error, "Opening the footnote view: ", e.what());
        return nullptr;
    }
}

// Needs an open overlay on entry and leaves the viewer on the same row. There is only one overlay
// at a time, so each picture is copied into its page before the viewer moves on.
void BerylSnapshotView::renderPages() {
    BylReader::Viewer& v = *m_viewer;
    // Row and history are saved before any step, because the steps below change them in the viewer
    // and the history is needed to go back.
    m_popupRow = v.popupRow();
    m_popupRowHistory = v.popupRowHistory();
    m_currentImage->setImage(v.overlayLines(), v.overlayImage());
    v.nextScreen();
    if (v.hasOverlay())
        m_nextImage->setImage(v.overlayLines(), v.overlayImage());
    else
        m_nextImage->setImage({}, nullptr);
    // Returns to the saved row first; otherwise previousScreen() would start from the next page,
    // or from a popup that has already closed.
    v.showPopupAt(m_popupItems, m_popupRow, m_popupRowHistory);
    v.previousScreen();
    if (v.hasOverlay())
        m_previousImage->setImage(v.overlayLines(), v.overlayImage());
    else
        m_previousImage->setImage({}, nullptr);
    v.showPopupAt(m_popupItems, m_popupRow, m_popupRowHistory);
}

IPage* BerylSnapshotView::currentPage() {
    return m_currentImage.get();
}

// The page stays owned by the view, and its content is replaced at the next renderPages().
IPage* BerylSnapshotView::nextPage() {
    return m_nextImage && m_nextImage->hasImage() ? m_nextImage.get() : nullptr;
}

IPage* BerylSnapshotView::previousPage() {
    return m_previousImage && m_previousImage->hasImage() ? m_previousImage.get() : nullptr;
}

bool BerylSnapshotView::canGoForward() {
    return m_nextImage && m_nextImage->hasImage();
}

bool BerylSnapshotView::canGoBack() {
    return m_previousImage && m_previousImage->hasImage();
}

bool BerylSnapshotView::page(bool forward) {
    if (!m_viewer)
        return false;
    try {
        if (forward)
            m_viewer->nextScreen();
        else
            m_viewer->previousScreen();
        // The step stayed inside the popup, so renderPages() takes the new row as current and
        // prepares its neighbours. Listeners are told only after that, when the pages can be
        // asked.
        if (m_viewer->hasOverlay()) {
            renderPages();
            tellPageListeners();
            return true;
        }
        // Stepping past either end closes the overlay, so the popup is opened again where it was.
        m_viewer->showPopupAt(m_popupItems, m_popupRow, m_popupRowHistory);
    } catch (const std::exception&) {
        // The popup is put back at the last saved row here too. A second failure is swallowed, and
        // the caller just gets false.
        try {
            m_viewer->showPopupAt(m_popupItems, m_popupRow, m_popupRowHistory);
        } catch (const std::exception&) {
        }
    }
    return false;
}

bool BerylSnapshotView::goForward() {
    return page(true);
}

bool BerylSnapshotView::goBack() {
    return page(false);
}

bool BerylSnapshotView::applySettings(IViewSettings* settings) {
    const SettingsChange change = takeSettings(settings);
    // Settings equal to the present ones count as success without any rendering or notice; other
    // outcomes except Applied are failures.
    if (change != SettingsChange::Applied)
        return change == SettingsChange::Unchanged;
    try {
        // Shows the popup again at the same row under the new settings, after which all three
        // images are made anew.
        m_viewer->showPopupAt(m_popupItems, m_popupRow, m_popupRowHistory);
        if (m_viewer->hasOverlay())
            renderPages();
    } catch (const std::exception&) {
        return false;
    }
    tellPageListeners();
    return true;
}

// ---- BerylSecondaryView

BerylSecondaryView::BerylSecondaryView(IDocument* document) : BerylViewBase(document) {}

BerylSecondaryView::~BerylSecondaryView() {
    m_imagePage.reset();
    m_viewer.reset();
}

BerylSecondaryView* BerylSecondaryView::open(IDocument* document,
                                             const std::shared_ptr<BylReader::BYLBook>& sharedBook,
                                             int32_t containerId, int32_t pageNumber,
                                             IViewSettings* settings) {
    BylReader::BYLBook* book = sharedBook.get();
    if (!book || !settings || !isValidViewSettings(*settings))
        return nullptr;
    std::unique_ptr<BerylSecondaryView> view(new BerylSecondaryView(document));
    try {
        if (!view->startViewer(sharedBook, *settings))
            return nullptr;
        view->m_imagePage.reset(new BerylImagePage(&view->m_settings, book, nullptr, 0));
        view->m_item = findContainer(book, pageNumber, containerId);
        if (!view->m_item)
            return nullptr;
        setWindowFromSettings(*view->m_viewer, view->m_settings);
        // renderItem() catches a failed zoom itself, so open() can still return a view, whose page
        // then holds no image.
        view->renderItem();
        return view.release();
    } catch (const std::exception& e) {
        BylReader::log(BylReader::LogKind::Error, "Opening the item view: ", e.what());
        return nullptr;
    }
}

// Fits the item into the image less the inset, keeping its proportions, and centres it. Taking 20
// as the inset for the sums, a 420 by 320 image and a 200 by 100 item give 400 by 200 at (10, 60).
// A 100 by 200 item would need a height of 800, so the height is set to 300, the width becomes 150
// and the corner is (135, 10).
bool BerylSecondaryView::placement(int32_t imageWidth, int32_t imageHeight, int32_t itemWidth,
                                   int32_t itemHeight, Rect& out) {
    const int64_t inset = BylReader::Viewer::kZoomInset;
    if (itemWidth <= 0 || itemHeight <= 0 || imageWidth < inset || imageHeight < inset)
        return false;
    // Held in 64 bits because the product with the item's side can exceed 32 bits before the
    // division.
    int64_t aw = imageWidth - inset;
    int64_t th = aw * itemHeight / itemWidth;
    if (imageHeight - inset < th) {
        th = imageHeight - inset;
        aw = th * itemWidth / itemHeight;
    }
    out = Rect(static_cast<int32_t>((imageWidth - aw) / 2),
               static_cast<int32_t>((imageHeight - th) / 2), static_cast<int32_t>(aw),
               static_cast<int32_t>(th));
    return true;
}

namespace {
// Adds the container's own items first and then its children, depth first, to one line. to and
// from stay the same on each level, so the whole tree is mapped by the top item's box.
void collectEntries(const BylReader::Container& c, const Rect& to, const Rect& from,
                    BylReader::ScreenLine& line, int depth) {
    // The page builder keeps container trees shallow; a deeper one is cut.
    if (depth > 256)
        return;
    for (const auto& item : c.items) {
        if (!item)
            continue;
        // Only items of kind 0 and images become words; the rest are left out.
        if (item->kind() != 0 && !item->isImage())
            continue;
        const Rect box = BylReader::mapRect(item->box, to, from);
        BylReader::ScreenWord word;
        word.id = item->id;
        word.x = box.x;
        word.y = box.y;
        word.w = box.width;
        word.h = box.height;
        // The callback is given a plain pointer to the image, which m_item's tree keeps alive
        // while the view uses its lines.
        if (item->isImage())
            word.callbacks.push_back(std::make_shared<BylReader::ImageCallback>(
                static_cast<BylReader::Image*>(item.get())));
        else
            word.text = item->text();
        line.words.push_back(std::move(word));
    }
    for (const auto& child : c.children)
        if (child)
            collectEntries(*child, to, from, line, depth + 1);
}
} // namespace

// Zooms the item in the viewer, then works out where its words lie on the enlarged picture. The
// viewer's overlay supplies the pixels and m_lines the positions.
void BerylSecondaryView::renderItem() {
    BylReader::Viewer& v = *m_viewer;
    try {
        v.zoom(m_item, false);
    } catch (const std::exception& e) {
        BylReader::log(BylReader::LogKind::Error, "Zooming the item: ", e.what());
    }
    // Cleared before anything else can end early, so no words of an earlier size remain.
    m_lines.clear();
    Rect placed;
    if (v.overlayImage() && placement(v.overlayImage()->width(), v.overlayImage()->height(),
                                      m_item->box.width, m_item->box.height, placed)) {
        // The whole item becomes a single line. No callback is added to the line, so the "Go Back"
        // offset in rebuildItems() remains 0 and the pictures are not shifted.
        BylReader::ScreenLine line;
        line.firstId = m_item->firstId();
        line.lastId = m_item->lastId();
        line.x = placed.x;
        line.y = placed.y;
        line.w = placed.width;
        line.h = placed.height;
        line.baseline = placed.y + placed.height;
        collectEntries(*m_item, placed, m_item->box, line, 0);
        if (!line.words.empty())
            m_lines.push_back(std::move(line));
    }
    // Without an overlay the image is null, and the page only marks itself as holding none.
    m_imagePage->setImage(m_lines, v.overlayImage());
}

IPage* BerylSecondaryView::currentPage() {
    return m_imagePage.get();
}

bool BerylSecondaryView::applySettings(IViewSettings* settings) {
    const SettingsChange change = takeSettings(settings);
    if (change != SettingsChange::Applied)
        return change == SettingsChange::Unchanged;
    try {
        // Zooms again under the new settings, so both the image and the word boxes follow the new
        // size.
        renderItem();
    } catch (const std::exception&) {
        return false;
    }
    tellPageListeners();
    return true;
}
