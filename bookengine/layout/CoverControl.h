#pragma once
// The cover view: a control that fills its area with the background colour
// and shows the cover picture scaled down to fit, centred, with a thin
// black border; in offscreen mode it renders into a bitmap that the session
// keeps. Its view state is the tag "COVR" and version 1; a few keys leave
// the cover or go back.

#include "bookengine/base/RefPtr.h"
#include "bookengine/layout/Control.h"
#include "bookengine/layout/ReaderCommand.h"
#include "bookengine/layout/ViewStateProvider.h"

#include <cstdint>

class BookImage;
class LayoutHost;
class OffscreenBitmap;

class CoverControl : public ViewStateProvider, public Control {
public:
    struct Fit {
        bool enabled = false;
        bool pictureKnown = false;
        bool areaKnown = false;
        int32_t areaWidth = 0;
        int32_t areaHeight = 0;
        int32_t pictureWidth = 0;
        int32_t pictureHeight = 0;
        int32_t scale = 256; // in 1/256
        int32_t x = 0;
        int32_t y = 0;
        int32_t drawnWidth = 0;
        int32_t drawnHeight = 0;
    };

    CoverControl(Window* window, LayoutHost* host);
    ~CoverControl() override;

    // ---- view state ----
    int32_t stateKind() override { return kCoverPage; }
    int32_t anchorPosition() override { return -1; }
    bool restoreState(ByteStream& stream) override;
    bool saveState(ByteStream& stream) override;
    bool readingFigures(int32_t&, int32_t&, int32_t&) override { return false; }
    void refreshLayout() override {}

    // ---- control ----
    bool hitTest(const Point& point) override { return m_rect.containsPoint(point); }
    bool handleKey(const KeyEvent& event) override;
    void paint(const Rect* area) override;
    void executeCommand(int32_t command) override;
    bool isCommandEnabled(int32_t command) override {
        return command == ReaderCommand::kBackToOtherAddress || command == ReaderCommand::kBack ||
               command == ReaderCommand::kNextScreen;
    }
    // Takes the whole area and fits the picture to it.
    Rect layOut(const Rect& available) override;
    bool intersects(const Rect& area) override;
    int32_t layer() override { return -128; }

    // Takes the picture (the caller's reference is dropped either way);
    // true means failed: no picture, no size or a side of 0.
    bool setImage(BookImage* picture);
    // The picture with a reference for the caller, or null.
    BookImage* image();
    void setBackgroundColour(uint32_t colour) { m_background = colour; }
    void setOffscreenMode(bool on) { m_offscreenMode = on; }
    // The bitmap of the offscreen mode with a reference for the caller.
    OffscreenBitmap* takeOffscreen();

    const Fit& fit() const { return m_fit; }
    const Rect& rect() const { return m_rect; }

private:
    void refit();

    uint32_t m_background = 0xFFFFFF;
    bool m_hasPicture = false;
    Window* m_window; // not owned
    Rect m_rect;
    Fit m_fit;
    LayoutHost* m_host; // not owned
    RefPtr<BookImage> m_picture;
    RefPtr<OffscreenBitmap> m_offscreen;
    bool m_offscreenMode = false;
};
