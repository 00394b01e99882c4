/*
 * Paints a picture scaled down and centred over a background, and turns forward keys and a few
 * commands into calls on the host. setImage supplies the picture's size and layOut the area, in
 * either order; each runs refit, which centres the picture once both are known. paint only reads
 * the resulting fit and draws to the window or to a bitmap the control keeps. The saved state is a
 * bare marker, so restoring it only checks it and changes nothing in the control.
 */
#include "bookengine/layout/CoverControl.h"

#include "bookengine/base/ByteStream.h"
#include "bookengine/layout/FlowObjects.h"
#include "bookengine/layout/KeyCode.h"
#include "bookengine/layout/LayoutHost.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/layout/Window.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

const uint8_t kTag[4] = {'C', 'O', 'V', 'R'};
constexpr uint32_t kVersion = 1;

// Saturates a 64-bit result instead of letting it wrap when it does not fit in 32 bits.
int32_t clamp32(int64_t v) {
    return static_cast<int32_t>(
        std::max<int64_t>(std::numeric_limits<int32_t>::min(),
                          std::min<int64_t>(std::numeric_limits<int32_t>::max(), v)));
}

} // namespace

CoverControl::CoverControl(Window* window, LayoutHost* host) : m_window(window), m_host(host) {}

CoverControl::~CoverControl() {
    detachFromParent();
}

bool CoverControl::setImage(BookImage* given) {
    RefPtr<BookImage> picture = adoptRef(given);
    if (!picture)
        return true;
    Size size;
    bool scalable = false;
    m_hasPicture = picture->naturalSize(size, scalable) && size.width > 0 && size.height > 0;
    if (m_hasPicture) {
        m_picture = picture;
        m_fit.pictureKnown = true;
        m_fit.pictureWidth = size.width;
        m_fit.pictureHeight = size.height;
        // Before the first layOut the area is 0 by 0, so centring stays off; layOut switches it on
        // and fits again.
        m_fit.enabled = m_fit.areaKnown;
        m_fit.x = m_fit.y = 0;
        refit();
    }
    return !m_hasPicture;
}

BookImage* CoverControl::image() {
    // The temporary copy adds a reference and take hands that one over, so m_picture keeps its
    // own.
    return RefPtr<BookImage>(m_picture).take();
}

OffscreenBitmap* CoverControl::takeOffscreen() {
    return RefPtr<OffscreenBitmap>(m_offscreen).take();
}

void CoverControl::refit() {
    Fit& f = m_fit;
    if (!f.pictureKnown || f.pictureWidth <= 0 || f.pictureHeight <= 0)
        return;
    // The products below can exceed 32 bits, so they are formed in 64.
    const int64_t pw = f.pictureWidth, ph = f.pictureHeight;
    const int64_t aw = f.areaWidth, ah = f.areaHeight;
    // The side with the smaller ratio decides the size. A 1200 by 1200 picture in a 600 by 800
    // area gives sx 128 and sy 170, so it is drawn 600 by 600, at x 0 and y 100. A picture that
    // fits both ways keeps its size and is not enlarged.
    if (aw < pw || ah < ph) {
        const int64_t sx = aw * 256 / pw;
        const int64_t sy = ah * 256 / ph;
        if (sx < sy) {
            f.scale = clamp32(sx);
            f.drawnWidth = clamp32(aw);
            f.drawnHeight = clamp32(aw * ph / pw);
        } else {
            f.scale = clamp32(sy);
            f.drawnWidth = clamp32(pw * ah / ph);
            f.drawnHeight = clamp32(ah);
        }
    } else {
        f.scale = 256;
        f.drawnWidth = f.pictureWidth;
        f.drawnHeight = f.pictureHeight;
    }
    if (!f.enabled)
        return;
    auto centre = [](int32_t area, int32_t drawn, int32_t& offset) {
        // Ratios equal after rounding down can leave the width slightly too large: 1000 by 1000 in
        // 500 by 501 gives 128 twice and a drawn width of 501. The offset is then held between
        // area minus drawn and 0, and paint cuts off the excess.
        if (drawn > area)
            offset = std::max(area - drawn, std::min(offset, 0));
        else
            offset = static_cast<int32_t>((int64_t{area} - drawn) / 2);
    };
    centre(f.areaWidth, f.drawnWidth, f.x);
    centre(f.areaHeight, f.drawnHeight, f.y);
}

Rect CoverControl::layOut(const Rect& available) {
    m_fit.areaKnown = true;
    m_fit.areaWidth = available.width;
    m_fit.areaHeight = available.height;
    m_fit.enabled = m_fit.pictureKnown;
    m_fit.x = m_fit.y = 0;
    refit();
    m_rect = available;
    setLaidOut(true);
    // The empty rectangle tells the container that nothing is left for children laid out later.
    return Rect{};
}

bool CoverControl::intersects(const Rect& area) {
    return m_rect.overlaps(Point{area.x, area.y}, Size{area.width, area.height});
}

void CoverControl::paint(const Rect* area) {
    if (area && !intersects(*area))
        return;
    Window* window = m_window;
    if (!window)
        return;
    DispatchScope scope;
    if (m_offscreenMode && !m_offscreen) {
        m_offscreen.adopt(new (std::nothrow) OffscreenBitmap);
        const Rect where = area ? *area : m_rect;
        if (!m_offscreen ||
            !window->makeBitmapSurface(m_offscreen.get(), Size{where.width, where.height})) {
            m_offscreen.release();
            return;
        }
    }
    // The bitmap must be the target before beginPaint and stay so until endPaint has run.
    if (m_offscreenMode)
        window->attachTargetContext(m_offscreen.get());
    window->beginPaint(0);
    window->setFillColor(m_background);
    window->setLineColor(m_background);
    window->drawRect(m_rect, true);
    if (m_picture) {
        window->setClipBounds(m_rect);
        Rect shown{m_fit.x, m_fit.y, m_fit.drawnWidth, m_fit.drawnHeight};
        Rect cut;
        // The fit is relative to the area's own corner, so the cut is made there first and then
        // moved by the control's position.
        Rect::intersect(shown, Rect{0, 0, m_fit.areaWidth, m_fit.areaHeight}, cut);
        cut.x += m_rect.x;
        cut.y += m_rect.y;
        window->setFillColor(0xFF000000u);
        window->setLineColor(0);
        window->drawRect(cut, false);
        // One unit on each side is left for the border: a cut of 600 by 600 leaves 598 by 598 for
        // the picture.
        const Rect inner{cut.x + 1, cut.y + 1, cut.width - 2, cut.height - 2};
        m_picture->draw(window, inner, 0);
    }
    // Lifts the clip again, so that it does not limit what is drawn in the window afterwards.
    window->setClipBounds(kUnboundedRect);
    window->endPaint();
    if (m_offscreenMode)
        window->detachTargetContext();
}

bool CoverControl::saveState(ByteStream& stream) {
    return stream.writeBytes(4, kTag) && stream.writeUInt32(kVersion);
}

bool CoverControl::restoreState(ByteStream& stream) {
    // The state is 8 bytes, a 4-byte tag and a 32-bit version; a shorter rest is refused before
    // anything is read.
    if (stream.remaining() < 8)
        return false;
    uint8_t tag[4];
    uint32_t version = 0;
    if (!stream.read(tag, 4) || !stream.readUInt32(&version))
        return false;
    return std::memcmp(tag, kTag, 4) == 0 && version == kVersion;
}

bool CoverControl::handleKey(const KeyEvent& event) {
    const uint32_t key = event.keyCode(KeyEvent::kCoverColumn);
    if (key == KeyCode::kCommand) {
        const uint32_t command = event.commandCode();
        if (!m_host || command == KeyEvent::kNoCommand)
            return false;
        // Commands the cover does not carry out itself go to the host, and the key counts as
        // handled either way.
        if (isCommandEnabled(static_cast<int32_t>(command)))
            executeCommand(static_cast<int32_t>(command));
        else
            m_host->executeCommand(static_cast<int32_t>(command), false);
        return true;
    }
    switch (key) {
    case KeyCode::kPageForward:
    case KeyCode::kLineForward:
    case KeyCode::kThreeLinesForward:
    case KeyCode::kRowForward:
    case KeyCode::kRowForwardStep:
        executeCommand(ReaderCommand::kNextScreen);
        return true;
    default:
        return false;
    }
}

void CoverControl::executeCommand(int32_t command) {
    if (!m_host)
        return;
    if (command == ReaderCommand::kBackToOtherAddress || command == ReaderCommand::kNextScreen)
        m_host->leaveCoverView();
    else if (command == ReaderCommand::kBack)
        m_host->goBack();
}
