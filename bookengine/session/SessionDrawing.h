#pragma once
// The screens of a reading session's open book drawn into pictures for the
// client: the screen laid out at an offset from the current one, its
// picture, the pictures beside it for a page animation and the cover image
// kept between page turns.
//
// A form field redraws itself on the window (typed text, a choice), not in
// the picture the client draws. While the picture of the page shown is
// kept, the window frame's changed areas are noted, and the shown fields
// within them are painted into the picture the next time it is asked for:
// the page is neither laid out nor drawn again. An open drop-down list
// draws in a popup of its own: it is painted over the picture in the same
// step, and what it covered is kept to be put back when it closes.
//
// The drawing reaches the session through a DrawingSite only.

#include "bookengine/base/Rect.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/layout/HandlerList.h"
#include "bookengine/session/ScreenPicture.h"
#include "bookengine/session/SessionPartSite.h"

#include <cstdint>

class CoverControl;
class DisplayList;
class HtmlFormList;
class OffscreenBitmap;
class SessionLayoutContext;
class WindowFrame;

// What the drawing is given by the session whose screens it draws besides
// what every part is (the window and settings of its setup): the page
// layout of the document shown, the sizes to draw at, the page's forms and
// the book's cover.
class DrawingSite : public SessionPartSite {
public:
    // The page layout of the book shown; null before the book page was
    // first needed.
    virtual SessionLayoutContext* layout() const = 0;
    // The size every layout of the session is given, and the session's area
    // (empty before it has one).
    virtual const Size& viewSize() const = 0;
    virtual const Rect& bounds() const = 0;
    // The page's forms, whose fields redraw themselves on the window.
    virtual HtmlFormList& pageFormList() = 0;

    // ---- the cover ----
    // Whether the book has a real cover, with the record before its
    // picture; whether it had one when last asked; the cover page of that
    // record (null when its picture does not open).
    virtual bool findCover(int32_t& record) = 0;
    virtual bool hadCover() const = 0;
    virtual bool hasCover() = 0;
    virtual CoverControl* makeCoverPage(int32_t coverRecord) = 0;
};

class SessionDrawing {
public:
    explicit SessionDrawing(DrawingSite& site);
    ~SessionDrawing();
    SessionDrawing(const SessionDrawing&) = delete;
    SessionDrawing& operator=(const SessionDrawing&) = delete;

    // Lays out the screen at the offset from the current one (0, -2, +2)
    // unless it is the laid-out screen already; false when there is no such
    // screen or no book.
    bool layoutPage(int32_t offset);
    int32_t laidOutOffset() const { return m_laidOffset; }
    // The laid-out screen and its picture forgotten.
    void dropLaidOut();
    // The items of the laid-out screen, or null before any layout.
    const DisplayList* displayList() const;
    // The start and end of the laid-out screen, -1 with no book.
    int32_t screenStartPosition() const;
    int32_t screenEndPosition() const;
    // The picture of the laid-out screen with one reference for the caller,
    // or null.
    ScreenPicture* screenPicture();

    // The cached cover image at the session's bounds: made when missing or
    // when the bounds changed; none for a book without a real cover.
    void ensureCoverImage();
    void dropCoverImage();
    // The picture next to the page on screen for the client's page
    // animation (-2 before, 0 on screen, 2 after), with a reference for the
    // caller; null when there is none.
    ScreenPicture* adjacentPage(int32_t which);
    // Makes sure of that picture; view event 4 when the one on screen was
    // made now.
    void prepareAdjacentPage(int32_t which);

private:
    // The window frame's changed areas while the picture shown is kept.
    class FieldRedraws : public Handler {
    public:
        int handle(const void* argument) override;
        WindowFrame* frame = nullptr; // the frame listened to, or none
        Rect area;
    };

    // The page background as a picture, for a cover without one.
    ScreenPicture* drawCover();
    void listenForFieldRedraws();
    void stopListeningForFieldRedraws();
    void paintRedrawnFields();
    // Puts back the picture a painted popup covered, noting the area for
    // the fields; true when there was one.
    bool uncoverFieldPopup(Rect& area);
    bool fieldPopupOpen();

    // What the site gives, by name.
    SessionLayoutContext* layout() const { return m_site.layout(); }
    GdiWindow* window() const { return m_site.setup().window; }
    ReaderSettings* settings() const { return m_site.setup().settings; }

    DrawingSite& m_site; // the owner
    // The screen the last layoutPage laid out: the cover, or the page at
    // that offset from the current one.
    bool m_laid = false;
    bool m_laidCover = false;
    int32_t m_laidOffset = 0;
    uint32_t m_laidStart = 0;
    RefPtr<ScreenPicture> m_picture;
    FieldRedraws m_fieldRedraws;
    RefPtr<OffscreenBitmap> m_popupUnder; // the picture under the popup
    Rect m_popupCovered;                  // where a popup was painted
    // The cover drawn at a size, kept between page turns.
    RefPtr<ScreenPicture> m_coverImage;
    Rect m_coverImageRect;
};
