// The screens of the open book drawn into pictures for the client: the
// screen laid out at an offset, its picture, the cover image and the form
// fields redrawn into the picture shown.

#include "bookengine/session/ReadingSession.h"

#include "bookengine/layout/CoverControl.h"
#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/layout/PageRecord.h"
#include "bookengine/layout/PopupWindow.h"
#include "bookengine/layout/ScreenLayout.h"
#include "bookengine/layout/WindowFrame.h"
#include "bookengine/session/FormField.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/SelectListField.h"

#include <memory>
#include <new>

void ReadingSession::dropLaidOut() {
    stopListeningForFieldRedraws();
    m_laid = false;
    m_laidCover = false;
    m_laidOffset = 0;
    m_laidStart = 0;
    if (m_picture) {
        m_picture->release();
        m_picture = nullptr;
    }
}

namespace {

// The screen of the page that starts at the position, when laid out.
ScreenLayout* screenStartingAt(LayoutContext& layout, uint32_t position) {
    ScreenLayout* screen = nullptr;
    return layout.screenForPosition(0, position, &screen) ? screen : nullptr;
}

} // namespace

int32_t ReadingSession::screenStartPosition() const {
    if (!hasText() || !m_layout)
        return -1;
    if (m_laidCover)
        return 0;
    return static_cast<int32_t>(m_laid ? m_laidStart : m_layout->currentPosition());
}

int32_t ReadingSession::screenEndPosition() const {
    if (!hasText() || !m_layout)
        return -1;
    if (m_laidCover)
        return 0;
    const uint32_t start = m_laid ? m_laidStart : m_layout->currentPosition();
    PageRecord* record = m_layout->findPageRecord(start, 0);
    if (!record)
        return -1;
    if (record->contentEnd != ~0u)
        return static_cast<int32_t>(record->contentEnd);
    PageRecord* next = m_layout->findPageRecord(start, 2);
    return next ? static_cast<int32_t>(next->start) : -1;
}

const DisplayList* ReadingSession::displayList() const {
    if (!m_laid || !m_layout)
        return nullptr;
    static const DisplayList kEmpty;
    if (m_laidCover)
        return &kEmpty;
    ScreenLayout* screen = screenStartingAt(*m_layout, m_laidStart);
    return screen ? &screen->list : nullptr;
}

bool ReadingSession::layoutPage(int32_t offset) {
    if (!hasText() || !m_layout || !m_window || !m_settings)
        return false;
    const int32_t which = offset == 0 ? 0 : (offset < 0 ? -2 : 2);
    if (m_laid && m_laidOffset == which &&
        (m_laidCover || screenStartingAt(*m_layout, m_laidStart)))
        return true;
    dropLaidOut();
    const uint32_t current = m_layout->currentPosition();
    ScreenLayout* screen = nullptr;
    if (coverShown()) {
        if (which < 0)
            return false;
        if (which == 0) {
            m_laid = m_laidCover = true;
            return true;
        }
        // The first page follows the cover.
        if (!m_layout->layoutScreenAt(0, &screen))
            return false;
    } else if (which == 0) {
        if (!m_layout->layoutScreenAt(0, &screen))
            return false;
    } else {
        if (which < 0 && current <= m_layout->firstPageStart()) {
            if (!hasCover())
                return false;
            m_laid = m_laidCover = true;
            m_laidOffset = which;
            return true;
        }
        if (!m_layout->prepareScreen(which))
            return false;
        if (!m_layout->layoutScreenAt(which, &screen) && which < 0) {
            // The page laid out backwards from a page reached by position
            // is known by its own start only.
            PageRecord* record = m_layout->currentPageRecord();
            PageRecord* before = nullptr;
            if (!record || !m_layout->layoutPreviousScreen(*record, &before) || !before)
                return false;
            const uint32_t start = before->start;
            if (!m_layout->screenForPosition(0, start, &screen))
                screen = m_layout->layoutScreenAtStart(start);
        }
    }
    if (!screen)
        return false;
    m_laidStart = screen->pageStart();
    m_laid = true;
    m_laidOffset = which;
    return true;
}

ScreenPicture* ReadingSession::drawCover() {
    auto* picture = new (std::nothrow) ScreenPicture();
    if (!picture)
        return nullptr;
    const int32_t width = m_viewSize.width;
    const int32_t height = m_viewSize.height;
    m_window->createSurface(&picture->bitmap(), Size{width, height});
    if (picture->bitmap().hasSurface()) {
        m_window->attachOffscreen(&picture->bitmap());
        m_window->beginPaint(0);
        m_window->setFillColor(m_settings->backgroundColour() & 0xFFFFFF);
        m_window->setLineColor(kTransparentColour);
        m_window->drawRect(Rect{0, 0, width + 1, height + 1}, true);
        m_window->endPaint();
        m_window->detachOffscreen();
    }
    return picture;
}

ScreenPicture* ReadingSession::screenPicture() {
    if (!m_picture && m_laid && hasText() && m_layout && m_window && m_settings) {
        if (m_laidCover) {
            // The book's cover picture, else the page background.
            ensureCoverImage();
            m_picture = m_coverImage;
            if (m_picture)
                m_picture->addRef();
            else
                m_picture = drawCover();
        } else if (m_layout->drawScreen(m_laidStart, nullptr, false)) {
            OffscreenBitmap* cached = m_layout->pageObjectAt(m_laidStart, 0);
            if (cached)
                m_picture = new (std::nothrow) ScreenPicture(cached);
            if (cached && !m_picture)
                OffscreenBitmap::release(cached);
            // The client shows the page drawn at the current position: its
            // screen becomes shown, so its form fields take the pointer and
            // the host's next turn sends its objects the shown event. From
            // now on what its fields redraw reaches the picture.
            if (m_laidOffset == 0) {
                if (m_picture)
                    listenForFieldRedraws();
                m_layout->setScreenState(m_laidStart, kScreenShown);
            }
        }
    } else if (m_picture && (!m_fieldRedraws.area.isEmpty() || !m_fieldRedraws.covered.isEmpty() ||
                             fieldPopupOpen())) {
        paintRedrawnFields();
    }
    if (!m_picture)
        return nullptr;
    m_picture->addRef();
    return m_picture;
}

// ---- form fields redrawn into the page's picture ----

int ReadingSession::FieldRedraws::handle(const void* argument) {
    if (argument)
        area.unite(*static_cast<const Rect*>(argument));
    return 0;
}

void ReadingSession::listenForFieldRedraws() {
    WindowFrame* frame = m_window ? m_window->frame() : nullptr;
    if (frame != m_fieldRedraws.frame) {
        stopListeningForFieldRedraws();
        if (frame && frame->listeners.add(&m_fieldRedraws))
            m_fieldRedraws.frame = frame;
    }
    m_fieldRedraws.area = Rect{};
}

void ReadingSession::stopListeningForFieldRedraws() {
    if (m_fieldRedraws.frame)
        m_fieldRedraws.frame->listeners.remove(&m_fieldRedraws);
    m_fieldRedraws.frame = nullptr;
    // The layout keeps the page's bitmap: it must not keep the popup.
    Rect area;
    uncoverFieldPopup(area);
    OffscreenBitmap::release(m_fieldRedraws.under);
    m_fieldRedraws.area = Rect{};
}

namespace {

// The shown drop-downs of the forms whose list is open in a popup.
template <class Visit> void forOpenPopups(HtmlFormList& forms, Visit visit) {
    for (uint32_t i = 0; i < forms.formCount(); ++i) {
        HtmlForm* form = forms.form(i);
        for (uint32_t j = 0; form && j < form->entryCount(); ++j) {
            auto* dropDown = dynamic_cast<DropDownField*>(form->entry(j).field);
            PopupWindow* popup = dropDown ? dropDown->list().popup() : nullptr;
            if (popup && popup->isShown() && dropDown->isShown())
                visit(*popup);
        }
    }
}

} // namespace

bool ReadingSession::fieldPopupOpen() {
    bool open = false;
    forOpenPopups(m_forms, [&open](PopupWindow&) { open = true; });
    return open;
}

bool ReadingSession::uncoverFieldPopup(Rect& area) {
    const Rect covered = m_fieldRedraws.covered;
    m_fieldRedraws.covered = Rect{};
    if (covered.isEmpty() || !m_picture || !m_fieldRedraws.under)
        return false;
    OffscreenBitmap::blitSameRect(covered.x, covered.y, covered.width, covered.height,
                                  m_fieldRedraws.under, m_picture->bitmap().dc);
    area.unite(covered);
    return true;
}

void ReadingSession::paintRedrawnFields() {
    Rect area = m_fieldRedraws.area;
    m_fieldRedraws.area = Rect{};
    OffscreenBitmap& bitmap = m_picture->bitmap();
    if (!m_window || !bitmap.hasSurface())
        return;
    // A popup painted before is taken off first; the fields it covered
    // paint again below.
    uncoverFieldPopup(area);
    // Only the fields paint, each where it meets the area and only while
    // shown: the page under them is in the picture already.
    OffscreenBitmap* previousTarget = m_window->offscreen();
    m_window->attachOffscreen(&bitmap);
    if (!area.isEmpty()) {
        m_window->beginPaint(0);
        for (uint32_t i = 0; i < m_forms.formCount(); ++i) {
            HtmlForm* form = m_forms.form(i);
            for (uint32_t j = 0; form && j < form->entryCount(); ++j) {
                FormField* field = form->entry(j).field;
                if (Control* control = field ? field->control() : nullptr)
                    control->paint(&area);
            }
        }
        m_window->endPaint();
    }
    // An open popup goes over the fields, and what it covers is kept.
    forOpenPopups(m_forms, [&](PopupWindow& popup) {
        Rect place;
        if (!Rect::intersect(popup.placeRect(), Rect{0, 0, bitmap.width, bitmap.height}, place) ||
            place.isEmpty())
            return;
        if (!m_fieldRedraws.under) {
            m_fieldRedraws.under = new (std::nothrow) OffscreenBitmap();
            if (m_fieldRedraws.under &&
                !m_window->createSurface(m_fieldRedraws.under, Size{bitmap.width, bitmap.height}))
                OffscreenBitmap::release(m_fieldRedraws.under);
        }
        if (!m_fieldRedraws.under || !m_fieldRedraws.under->hasSurface() ||
            OffscreenBitmap::size(m_fieldRedraws.under).width < bitmap.width ||
            OffscreenBitmap::size(m_fieldRedraws.under).height < bitmap.height)
            return;
        OffscreenBitmap::blitSameRect(place.x, place.y, place.width, place.height, &bitmap,
                                      m_fieldRedraws.under->dc);
        m_fieldRedraws.covered.unite(place);
        OffscreenBitmap* popupTarget = popup.offscreen();
        popup.attachOffscreen(&bitmap);
        popup.paint(nullptr);
        if (popupTarget)
            popup.attachOffscreen(popupTarget);
        else
            popup.detachOffscreen();
    });
    if (previousTarget)
        m_window->attachOffscreen(previousTarget);
    else
        m_window->detachOffscreen();
}


void ReadingSession::ensureCoverImage() {
    // Drawn at the session's bounds, at the view's size until it has some.
    const Rect area = m_bounds.width > 0 && m_bounds.height > 0
                          ? Rect{0, 0, m_bounds.width, m_bounds.height}
                          : Rect{0, 0, m_viewSize.width, m_viewSize.height};
    if (m_coverImage && !(m_coverImageRect == area)) {
        m_coverImage->release();
        m_coverImage = nullptr;
    }
    if (m_coverImage)
        return;
    int32_t record = -1;
    m_hasCover = m_source && ::hasBookCover(m_source, &record);
    if (!m_hasCover)
        return;
    std::unique_ptr<CoverControl> cover(makeCoverPage(record));
    if (!cover)
        return;
    cover->setOffscreenMode(true);
    cover->layOut(area);
    cover->paint(nullptr);
    OffscreenBitmap* drawn = cover->takeOffscreen();
    if (!drawn)
        return;
    m_coverImage = new (std::nothrow) ScreenPicture(drawn);
    if (!m_coverImage) {
        OffscreenBitmap::release(drawn);
        return;
    }
    m_coverImageRect = area;
}

ScreenPicture* ReadingSession::adjacentPage(int32_t which) {
    ScreenPicture* picture = nullptr;
    const bool onCover = isShowingCover();
    if (which == 0 && onCover) {
        ensureCoverImage();
        picture = m_coverImage;
    } else if (which == -2 && !onCover && m_layout && m_hasCover &&
               m_layout->currentPosition() <= m_layout->firstPageStart()) {
        ensureCoverImage();
        picture = m_coverImage;
    } else if (m_layout && (onCover ? which == 2 : (which == -2 || which == 0 || which == 2))) {
        // On the cover the page after it is the layout's current one.
        const int32_t direction = onCover ? 0 : which;
        OffscreenBitmap* cached = m_layout->pageObjectAt(m_layout->currentPosition(), direction);
        if (!cached)
            return nullptr;
        picture = new (std::nothrow) ScreenPicture(cached);
        if (!picture)
            OffscreenBitmap::release(cached);
        return picture;
    }
    if (picture)
        picture->addRef();
    return picture;
}

void ReadingSession::prepareAdjacentPage(int32_t which) {
    const bool onCover = isShowingCover();
    if (which == -2 && !onCover && m_layout && showsBookPage() &&
        m_layout->currentPosition() <= m_layout->firstPageStart()) {
        ensureCoverImage();
        return;
    }
    if (!m_layout || (onCover && which != 2) || (!onCover && !showsBookPage()))
        return;
    const int32_t direction = onCover ? 0 : which;
    const uint32_t position = m_layout->currentPosition();
    OffscreenBitmap* before = m_layout->pageObjectAt(position, direction);
    const bool missing = before == nullptr;
    OffscreenBitmap::release(before);
    if (!missing)
        return;
    Guard guard(this);
    if (direction == 0) {
        m_layout->prepareCurrentPage();
    } else if (m_layout->prepareScreen(direction)) {
        // The screen beside is laid out; its picture is drawn offscreen.
        if (PageRecord* beside = m_layout->findPageRecord(position, direction)) {
            OffscreenBitmap* drawn = m_layout->ensurePageObject(beside->start);
            OffscreenBitmap::release(drawn);
        }
    }
    if (!guard.alive() || !m_layout || direction != 0 || onCover)
        return;
    OffscreenBitmap* made = m_layout->pageObjectAt(position, 0);
    if (made) {
        OffscreenBitmap::release(made);
        raiseEvent(SessionEvent::PageImageMade);
    }
}
