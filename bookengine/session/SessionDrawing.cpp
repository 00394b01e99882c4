// The screens of the open book drawn into pictures for the client: the
// screen laid out at an offset, its picture, the cover image and the form
// fields redrawn into the picture shown.

#include "bookengine/session/SessionDrawing.h"

#include "bookengine/layout/CoverControl.h"
#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/layout/PageRecord.h"
#include "bookengine/layout/PageStep.h"
#include "bookengine/layout/PopupWindow.h"
#include "bookengine/layout/ScreenLayout.h"
#include "bookengine/layout/WindowFrame.h"
#include "bookengine/session/FormField.h"
#include "bookengine/session/HtmlForm.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/SelectListField.h"
#include "bookengine/session/SessionDocument.h"
#include "bookengine/session/SessionEvents.h"

#include <memory>
#include <new>

SessionDrawing::SessionDrawing(DrawingSite& site) : m_site(site) {}

// The window frame may still hold a pointer to the member m_fieldRedraws; dropping the laid-out
// screen takes that listener off before the member is destroyed.
SessionDrawing::~SessionDrawing() {
    dropLaidOut();
}

// A picture of the cover handed out earlier, or held as m_picture, has its own reference and
// outlives this.
void SessionDrawing::dropCoverImage() {
    m_coverImage.release();
}

// The listener is stopped first because that step copies the pixels under a painted popup back
// into m_picture, which must still be held then.
void SessionDrawing::dropLaidOut() {
    stopListeningForFieldRedraws();
    m_laid = false;
    m_laidCover = false;
    m_laidOffset = 0;
    m_laidStart = 0;
    m_picture.release();
}

namespace {

// The screen of the page that starts at the position, when laid out.
ScreenLayout* screenStartingAt(LayoutContext& layout, uint32_t position) {
    ScreenLayout* screen = nullptr;
    return layout.screenForPosition(PageStep::kSame, position, &screen) ? screen : nullptr;
}

} // namespace

// Gives -1 without a laid-out text and 0 for the cover, which has no text position. Before any
// layoutPage the layout's current position stands in.
int32_t SessionDrawing::screenStartPosition() const {
    if (!m_site.document().hasText() || !layout())
        return -1;
    if (m_laidCover)
        return 0;
    return static_cast<int32_t>(m_laid ? m_laidStart : layout()->currentPosition());
}

int32_t SessionDrawing::screenEndPosition() const {
    if (!m_site.document().hasText() || !layout())
        return -1;
    if (m_laidCover)
        return 0;
    const uint32_t start = m_laid ? m_laidStart : layout()->currentPosition();
    PageRecord* record = layout()->findPageRecord(start, PageStep::kSame);
    if (!record)
        return -1;
    // A contentEnd of ~0u means the record has no end of its own, so the start of the following
    // page is used. A page at 1200 without an end, followed by one at 1850, ends at 1850; if no
    // page follows, the result is -1.
    if (record->contentEnd != ~0u)
        return static_cast<int32_t>(record->contentEnd);
    PageRecord* next = layout()->findPageRecord(start, PageStep::kScreenForward);
    return next ? static_cast<int32_t>(next->start) : -1;
}

const DisplayList* SessionDrawing::displayList() const {
    if (!m_laid || !layout())
        return nullptr;
    static const DisplayList kEmpty;
    // The cover has no items, so it answers with a shared empty list; null is left to mean that no
    // screen is available.
    if (m_laidCover)
        return &kEmpty;
    // The screen is looked up by its start on each call, because no pointer into the layout is
    // kept between calls.
    ScreenLayout* screen = screenStartingAt(*layout(), m_laidStart);
    return screen ? &screen->list() : nullptr;
}

// Only the sign of the offset counts: -5 steps back one screen just as -2 does. Once the previous
// result has been dropped, a failure leaves nothing laid out, and screenPicture then gives null.
bool SessionDrawing::layoutPage(int32_t offset) {
    if (!m_site.document().hasText() || !layout() || !window() || !settings())
        return false;
    const int32_t which = offset == 0  ? PageStep::kSame
                          : offset < 0 ? PageStep::kScreenBack
                                       : PageStep::kScreenForward;
    // The same request again keeps m_picture and the field changes noted for it. A text page must
    // still be found in the layout at its start, otherwise it is laid out anew.
    if (m_laid && m_laidOffset == which &&
        (m_laidCover || screenStartingAt(*layout(), m_laidStart)))
        return true;
    dropLaidOut();
    const uint32_t current = layout()->currentPosition();
    ScreenLayout* screen = nullptr;
    if (m_site.document().isShowingCover()) {
        // Nothing comes before the cover, so a step back from it fails.
        if (which < 0)
            return false;
        if (which == PageStep::kSame) {
            m_laid = m_laidCover = true;
            return true;
        }
        // The first page follows the cover.
        if (!layout()->layoutScreenAt(PageStep::kSame, &screen))
            return false;
    } else if (which == PageStep::kSame) {
        if (!layout()->layoutScreenAt(PageStep::kSame, &screen))
            return false;
    } else {
        // A step back from the first page leads to the cover if the book has one. m_laidStart
        // stays at the 0 that dropLaidOut set, as the cover is no screen of the layout.
        if (which < 0 && current <= layout()->firstPageStart()) {
            if (!m_site.hasCover())
                return false;
            m_laid = m_laidCover = true;
            m_laidOffset = which;
            return true;
        }
        if (!layout()->prepareScreen(which))
            return false;
        if (!layout()->layoutScreenAt(which, &screen) && which < 0) {
            // The page laid out backwards from a page reached by position
            // is known by its own start only.
            PageRecord* record = layout()->currentPageRecord();
            PageRecord* before = nullptr;
            if (!record || !layout()->layoutPreviousScreen(*record, &before) || !before)
                return false;
            // The earlier page's start is enough to find its screen; it is laid out at that start
            // only when the layout does not have it yet.
            const uint32_t start = before->start;
            if (!layout()->screenForPosition(PageStep::kSame, start, &screen))
                screen = layout()->layoutScreenAtStart(start);
        }
    }
    if (!screen)
        return false;
    // The start is kept rather than the screen itself: the picture, the item list and the end
    // position are all found again from it.
    m_laidStart = screen->pageStart();
    m_laid = true;
    m_laidOffset = which;
    return true;
}

// Makes a picture of the view's size filled with the background colour. The caller must have
// checked the window and settings, and takes over the reference returned. A bitmap that gets no
// surface is returned unpainted; null means only that the allocation failed.
ScreenPicture* SessionDrawing::drawCover() {
    auto* picture = new (std::nothrow) ScreenPicture();
    if (!picture)
        return nullptr;
    const int32_t width = m_site.viewSize().width;
    const int32_t height = m_site.viewSize().height;
    window()->makeBitmapSurface(&picture->bitmap(), Size{width, height});
    if (picture->bitmap().hasSurface()) {
        window()->attachTargetContext(&picture->bitmap());
        window()->beginPaint(0);
        // The mask keeps the low 24 bits, so a setting of 0xFF336699 fills with 0x336699.
        window()->setFillColor(settings()->backgroundColour() & 0xFFFFFF);
        window()->setLineColor(kTransparentColour);
        // The rectangle reaches one pixel past the bitmap to the right and below: a 600 by 800
        // view is drawn as 601 by 801, which puts the far edges outside the picture.
        window()->drawRect(Rect{0, 0, width + 1, height + 1}, true);
        window()->endPaint();
        window()->detachTargetContext();
    }
    return picture;
}

// Makes the picture on the first request after a layout and keeps it; later requests only bring
// its form fields up to date. The caller gets a reference of its own, while m_picture keeps
// another for the next request.
ScreenPicture* SessionDrawing::screenPicture() {
    if (!m_picture && m_laid && m_site.document().hasText() && layout() && window() && settings()) {
        if (m_laidCover) {
            // The book's cover picture, else the page background.
            ensureCoverImage();
            // The cached cover image is shared, not copied, so dropping either reference leaves
            // the other valid.
            m_picture = m_coverImage;
            if (!m_picture)
                m_picture.adopt(drawCover());
        } else if (layout()->drawScreen(m_laidStart, nullptr, false)) {
            OffscreenBitmap* cached = layout()->pageObjectAt(m_laidStart, 0);
            if (cached)
                m_picture.adopt(new (std::nothrow) ScreenPicture(cached));
            if (cached && !m_picture)
                OffscreenBitmap::release(cached);
            // The client shows the page drawn at the current position: its
            // screen becomes shown, so its form fields take the pointer and
            // the host's next turn sends its objects the shown event. From
            // now on what its fields redraw reaches the picture.
            if (m_laidOffset == 0) {
                if (m_picture)
                    listenForFieldRedraws();
                layout()->setScreenState(m_laidStart, kScreenShown);
            }
        }
    } else if (m_picture &&
               (!m_fieldRedraws.area.isEmpty() || !m_popupCovered.isEmpty() || fieldPopupOpen())) {
        paintRedrawnFields();
    }
    return RefPtr<ScreenPicture>(m_picture).take();
}

// ---- form fields redrawn into the page's picture ----

int SessionDrawing::FieldRedraws::handle(const void* argument) {
    // Changes are only gathered here, into one area; painting waits until the picture is asked for
    // again.
    if (argument)
        area.unite(*static_cast<const Rect*>(argument));
    return 0;
}

void SessionDrawing::listenForFieldRedraws() {
    WindowFrame* frame = window() ? window()->frame() : nullptr;
    // When the frame is the one already listened to, the registration stays and only the noted
    // area is reset: the picture just made holds the fields as they are now.
    if (frame != m_fieldRedraws.frame) {
        stopListeningForFieldRedraws();
        // The frame is remembered only if it accepted the listener, so that stopping removes just
        // what was really added.
        if (frame && frame->addListener(&m_fieldRedraws))
            m_fieldRedraws.frame = frame;
    }
    m_fieldRedraws.area = Rect{};
}

void SessionDrawing::stopListeningForFieldRedraws() {
    if (m_fieldRedraws.frame)
        m_fieldRedraws.frame->removeListener(&m_fieldRedraws);
    m_fieldRedraws.frame = nullptr;
    // The layout keeps the page's bitmap: it must not keep the popup.
    Rect area;
    // This must run before m_popupUnder is released, as the covered pixels come from there. The
    // area it reports is not used: no field is painted again at this point.
    uncoverFieldPopup(area);
    m_popupUnder.release();
    m_fieldRedraws.area = Rect{};
}

namespace {

// The shown drop-downs of the forms whose list is open in a popup.
template <class Visit> void forOpenPopups(HtmlFormList& forms, Visit visit) {
    for (uint32_t i = 0; i < forms.formCount(); ++i) {
        HtmlForm* form = forms.form(i);
        for (uint32_t j = 0; form && j < form->entryCount(); ++j) {
            // The cast gives null for a null field as well as for another kind of field, so
            // entries without a field need no check of their own.
            auto* dropDown = dynamic_cast<DropDownField*>(form->entry(j).field);
            PopupWindow* popup = dropDown ? dropDown->list().popup() : nullptr;
            if (popup && popup->isShown() && dropDown->isShown())
                visit(*popup);
        }
    }
}

} // namespace

bool SessionDrawing::fieldPopupOpen() {
    bool open = false;
    forOpenPopups(m_site.pageFormList(), [&open](PopupWindow&) { open = true; });
    return open;
}

bool SessionDrawing::uncoverFieldPopup(Rect& area) {
    const Rect covered = m_popupCovered;
    // Cleared before the checks, so a covered area is put back at most once.
    m_popupCovered = Rect{};
    if (covered.isEmpty() || !m_picture || !m_popupUnder)
        return false;
    OffscreenBitmap::blitSameRect(covered.x, covered.y, covered.width, covered.height,
                                  m_popupUnder.get(), m_picture->bitmap().dc());
    area.unite(covered);
    return true;
}

// Works in a fixed order: the old popup is taken off, the fields in the changed area are painted,
// and open popups go on top. Called only while m_picture is held.
void SessionDrawing::paintRedrawnFields() {
    // The noted area is taken and emptied before painting, so a change reported while the fields
    // paint is kept for the next request.
    Rect area = m_fieldRedraws.area;
    m_fieldRedraws.area = Rect{};
    OffscreenBitmap& bitmap = m_picture->bitmap();
    if (!window() || !bitmap.hasSurface())
        return;
    // A popup painted before is taken off first; the fields it covered
    // paint again below.
    uncoverFieldPopup(area);
    // Only the fields paint, each where it meets the area and only while
    // shown: the page under them is in the picture already.
    OffscreenBitmap* previousTarget = window()->offscreen();
    window()->attachTargetContext(&bitmap);
    if (!area.isEmpty()) {
        window()->beginPaint(0);
        for (uint32_t i = 0; i < m_site.pageFormList().formCount(); ++i) {
            HtmlForm* form = m_site.pageFormList().form(i);
            for (uint32_t j = 0; form && j < form->entryCount(); ++j) {
                FormField* field = form->entry(j).field;
                if (Control* control = field ? field->control() : nullptr)
                    control->paint(&area);
            }
        }
        window()->endPaint();
    }
    // An open popup goes over the fields, and what it covers is kept.
    forOpenPopups(m_site.pageFormList(), [&](PopupWindow& popup) {
        Rect place;
        // Only the part of the popup inside the picture is saved: with a picture 600 wide, a popup
        // at x 550 that is 100 wide keeps 50 columns.
        if (!Rect::intersect(popup.placeRect(), Rect{0, 0, bitmap.width(), bitmap.height()},
                             place) ||
            place.isEmpty())
            return;
        // The bitmap is as large as the whole picture, so the same coordinates serve for saving
        // and putting back, and later popups can reuse it.
        if (!m_popupUnder) {
            m_popupUnder = adoptRef(new (std::nothrow) OffscreenBitmap());
            if (m_popupUnder && !window()->makeBitmapSurface(m_popupUnder.get(),
                                                             Size{bitmap.width(), bitmap.height()}))
                m_popupUnder.release();
        }
        // Without room to save what lies beneath, the popup is not painted at all, since it could
        // not be taken off again.
        if (!m_popupUnder || !m_popupUnder->hasSurface() ||
            OffscreenBitmap::size(m_popupUnder.get()).width < bitmap.width() ||
            OffscreenBitmap::size(m_popupUnder.get()).height < bitmap.height())
            return;
        // The pixels are saved before the popup paints over them; afterwards they would be lost.
        OffscreenBitmap::blitSameRect(place.x, place.y, place.width, place.height, &bitmap,
                                      m_popupUnder->dc());
        m_popupCovered.unite(place);
        // The popup draws into the picture just this once, then returns to the target it had.
        OffscreenBitmap* popupTarget = popup.offscreen();
        popup.attachTargetContext(&bitmap);
        popup.paint(nullptr);
        if (popupTarget)
            popup.attachTargetContext(popupTarget);
        else
            popup.detachTargetContext();
    });
    if (previousTarget)
        window()->attachTargetContext(previousTarget);
    else
        window()->detachTargetContext();
}

// ---- the cover image ----

void SessionDrawing::ensureCoverImage() {
    // Drawn at the session's bounds, at the view's size until it has some.
    const Rect area = m_site.bounds().width > 0 && m_site.bounds().height > 0
                          ? Rect{0, 0, m_site.bounds().width, m_site.bounds().height}
                          : Rect{0, 0, m_site.viewSize().width, m_site.viewSize().height};
    // An image of another size is of no use: when the bounds turn from 600 by 800 to 800 by 600,
    // the cover is drawn again.
    if (m_coverImage && !(m_coverImageRect == area))
        m_coverImage.release();
    if (m_coverImage)
        return;
    int32_t record = -1;
    if (!m_site.findCover(record))
        return;
    // The cover page is a temporary control owned here. Its bitmap is taken out of it before it is
    // deleted, and the ScreenPicture then holds that bitmap.
    std::unique_ptr<CoverControl> cover(m_site.makeCoverPage(record));
    if (!cover)
        return;
    cover->setOffscreenMode(true);
    cover->layOut(area);
    cover->paint(nullptr);
    OffscreenBitmap* drawn = cover->takeOffscreen();
    if (!drawn)
        return;
    m_coverImage.adopt(new (std::nothrow) ScreenPicture(drawn));
    if (!m_coverImage) {
        OffscreenBitmap::release(drawn);
        return;
    }
    m_coverImageRect = area;
}

// Hands out only pages already drawn; prepareAdjacentPage is what draws a missing one. Only the
// cover image may be made here. On the cover, -2 gives null.
ScreenPicture* SessionDrawing::adjacentPage(int32_t which) {
    const bool onCover = m_site.document().isShowingCover();
    if (which == PageStep::kSame && onCover) {
        ensureCoverImage();
        return RefPtr<ScreenPicture>(m_coverImage).take();
    }
    if (which == PageStep::kScreenBack && !onCover && layout() && m_site.hadCover() &&
        layout()->currentPosition() <= layout()->firstPageStart()) {
        ensureCoverImage();
        return RefPtr<ScreenPicture>(m_coverImage).take();
    }
    if (layout() && (onCover ? which == PageStep::kScreenForward
                             : (which == PageStep::kScreenBack || which == PageStep::kSame ||
                                which == PageStep::kScreenForward))) {
        // On the cover the page after it is the layout's current one.
        const int32_t direction = onCover ? PageStep::kSame : which;
        OffscreenBitmap* cached = layout()->pageObjectAt(layout()->currentPosition(), direction);
        if (!cached)
            return nullptr;
        auto* picture = new (std::nothrow) ScreenPicture(cached);
        if (!picture)
            OffscreenBitmap::release(cached);
        return picture;
    }
    return nullptr;
}

void SessionDrawing::prepareAdjacentPage(int32_t which) {
    const bool onCover = m_site.document().isShowingCover();
    if (which == PageStep::kScreenBack && !onCover && layout() &&
        m_site.document().showsBookPage() &&
        layout()->currentPosition() <= layout()->firstPageStart()) {
        ensureCoverImage();
        return;
    }
    if (!layout() || (onCover && which != PageStep::kScreenForward) ||
        (!onCover && !m_site.document().showsBookPage()))
        return;
    const int32_t direction = onCover ? PageStep::kSame : which;
    const uint32_t position = layout()->currentPosition();
    // Only whether the picture exists matters here, so the reference is given back at once.
    OffscreenBitmap* before = layout()->pageObjectAt(position, direction);
    const bool missing = before == nullptr;
    OffscreenBitmap::release(before);
    if (!missing)
        return;
    // Drawing a page can lead to the session being asked to go away; the scope puts that off until
    // this method is done with the site.
    DispatchScope scope;
    if (direction == PageStep::kSame) {
        layout()->prepareCurrentPage();
    } else if (layout()->prepareScreen(direction)) {
        // The screen beside is laid out; its picture is drawn offscreen.
        if (PageRecord* beside = layout()->findPageRecord(position, direction)) {
            // The call is made for the bitmap the layout keeps; the reference it returns is not
            // needed.
            OffscreenBitmap* drawn = layout()->ensurePageObject(beside->start);
            OffscreenBitmap::release(drawn);
        }
    }
    // A window closed by the page's drawing has no layout left.
    if (!layout() || direction != PageStep::kSame || onCover)
        return;
    // The layout is asked again, so the event is raised only if preparing the page really left a
    // picture.
    OffscreenBitmap* made = layout()->pageObjectAt(position, PageStep::kSame);
    if (made) {
        OffscreenBitmap::release(made);
        m_site.events().raiseEvent(SessionEvent::PageImageMade, false);
    }
}
