#include "bookengine/session/ReadingSession.h"

#include "bookengine/base/ByteStream.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/layout/DisplayList.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/reader/BookSource.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/SessionLayout.h"
#include "bookengine/session/VelaBookType.h"
#include "bookengine/vela/VelaBook.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

// ---- ScreenPicture ----

void ScreenPicture::release() {
    if (--m_references == 0)
        delete this;
}

bool ScreenPicture::draw(HDC context, int32_t x, int32_t y, int32_t width, int32_t height) {
    const Size own = size();
    if (!context || width <= 0 || height <= 0 || own.width <= 0 || own.height <= 0)
        return false;
    if (width == own.width && height == own.height)
        return BitBlt(context, x, y, width, height, m_bitmap.dc, 0, 0, SRCCOPY) != 0;
    // Scaled: through the pixels, nearest neighbour.
    std::vector<uint8_t> pixels;
    try {
        pixels.resize(static_cast<size_t>(own.width) * own.height * 4);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!OffscreenBitmap::copyPixels(own.width, own.height, pixels.data(), &m_bitmap))
        return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = own.width;
    info.bmiHeader.biHeight = -own.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return StretchDIBits(context, x, y, width, height, 0, 0, own.width, own.height, pixels.data(),
                         &info, DIB_RGB_COLORS, SRCCOPY) != 0;
}

bool ScreenPicture::renderInto(uint8_t* pixels, int32_t width, int32_t height) {
    const Size own = size();
    if (!pixels || width <= 0 || height <= 0 || own.width <= 0 || own.height <= 0)
        return false;
    std::vector<uint8_t> source;
    try {
        source.resize(static_cast<size_t>(own.width) * own.height * 4);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!OffscreenBitmap::copyPixels(own.width, own.height, source.data(), &m_bitmap))
        return false;
    for (int32_t row = 0; row < height; ++row) {
        uint8_t* out = pixels + static_cast<size_t>(row) * width * 4;
        for (int32_t col = 0; col < width; ++col, out += 4) {
            if (row < own.height && col < own.width) {
                const uint8_t* in =
                    source.data() + (static_cast<size_t>(row) * own.width + col) * 4;
                out[0] = in[2]; // the surface holds blue, green, red
                out[1] = in[1];
                out[2] = in[0];
            } else {
                out[0] = out[1] = out[2] = 255;
            }
            out[3] = 255;
        }
    }
    return true;
}

// ---- ReadingSession ----

ReadingSession::ReadingSession() = default;

ReadingSession::~ReadingSession() {
    closeBook();
    m_layout.reset();
}

void ReadingSession::setSettings(ReaderSettings* settings) {
    m_settings = settings;
    if (m_layout)
        m_layout->setSettings(settings);
    refreshView();
}

bool ReadingSession::openBookFile(const char16_t* path) {
    if (!path || !m_window || !m_settings)
        return false;
    VelaBook* book = nullptr;
    RecordDatabase* database = nullptr;
    if (openVelaBook(&book, path, &database) != 0 || !book)
        return false;
    closeBook(); // the book open so far stays when the new one fails to open
    SessionLayout* layout = this->layout();
    auto* source = new (std::nothrow) BookFileSource(book, true);
    auto* list = new (std::nothrow) DisplayList();
    if (!layout || !source || !list) {
        if (source)
            source->release(); // deletes the book
        else
            delete book;
        delete list;
        return false;
    }
    m_book = book;
    m_source = source;
    layout->setBook(book);
    m_list.reset(list);
    m_current = 0;
    m_coverShown = false;
    return true;
}

SessionLayout* ReadingSession::layout() {
    if (!m_layout && m_window && m_settings)
        m_layout.reset(new (std::nothrow) SessionLayout(nullptr, m_window, m_settings));
    return m_layout.get();
}

void ReadingSession::closeBook() {
    dropLaidOut();
    if (m_layout)
        m_layout->setBook(nullptr);
    m_list.reset();
    if (m_source)
        m_source->release(); // deletes the book
    m_source = nullptr;
    m_book = nullptr;
    m_current = 0;
    m_coverShown = false;
}

void ReadingSession::dropLaidOut() {
    m_laidIndex = -1;
    m_laidOffset = 0;
    if (m_list)
        m_list->clear();
    if (m_picture) {
        m_picture->release();
        m_picture = nullptr;
    }
}

int32_t ReadingSession::currentPosition() const {
    if (!m_book || !m_layout)
        return -1;
    if (m_coverShown)
        return 0;
    return m_layout->screenStart(m_current);
}

int32_t ReadingSession::screenStartPosition() const {
    if (!m_book || !m_layout)
        return -1;
    if (m_laidIndex == -2)
        return 0;
    return m_layout->screenStart(m_laidIndex >= 0 ? m_laidIndex : m_current);
}

int32_t ReadingSession::screenEndPosition() const {
    if (!m_book || !m_layout)
        return -1;
    if (m_laidIndex == -2)
        return 0;
    return m_layout->screenEnd(m_laidIndex >= 0 ? m_laidIndex : m_current);
}

int32_t ReadingSession::screenIndexOf(int32_t position) {
    return m_layout ? m_layout->screenIndexOf(position) : -1;
}

bool ReadingSession::layoutScreen(int32_t index) {
    if (index == m_laidIndex)
        return true;
    dropLaidOut();
    // Only the items now: the picture is drawn when it is first asked for,
    // as most laid-out screens are read and never shown.
    if (index == -2)
        m_list->clear();
    else if (!m_layout->layoutScreen(index, m_list.get(), nullptr)) {
        m_list->clear();
        return false;
    }
    m_laidIndex = index;
    return true;
}

ScreenPicture* ReadingSession::drawLaidOut() {
    auto* picture = new (std::nothrow) ScreenPicture();
    if (!picture)
        return nullptr;
    const int32_t width = m_layout->viewWidth();
    const int32_t height = m_layout->viewHeight();
    m_window->createSurface(&picture->bitmap(), Size{width, height});
    if (m_laidIndex == -2) {
        // The cover screen: the background (its picture is drawn by the
        // cover page of the full session).
        if (picture->bitmap().hasSurface()) {
            m_window->attachOffscreen(&picture->bitmap());
            m_window->beginPaint(0);
            m_window->setFillColor(m_settings->backgroundColour & 0xFFFFFF);
            m_window->setLineColor(kTransparentColour);
            m_window->drawRect(Rect{0, 0, width + 1, height + 1}, true);
            m_window->endPaint();
            m_window->detachOffscreen();
        }
    } else if (!m_layout->layoutScreen(m_laidIndex, nullptr, picture)) {
        picture->release();
        return nullptr;
    }
    return picture;
}

bool ReadingSession::layoutPage(int32_t offset) {
    if (!m_book || !m_layout || !m_window || !m_settings)
        return false;
    int32_t index;
    if (offset == 0) {
        index = m_coverShown ? -2 : m_current;
    } else if (offset < 0) {
        if (m_coverShown)
            return false;
        if (m_current == 0) {
            if (!hasCover())
                return false;
            index = -2;
        } else {
            index = m_current - 1;
        }
    } else {
        index = m_coverShown ? 0 : m_current + 1;
        if (m_layout->screenStart(index) < 0)
            return false;
    }
    if (!layoutScreen(index))
        return false;
    m_laidOffset = offset == 0 ? 0 : (offset < 0 ? -2 : 2);
    return true;
}

ScreenPicture* ReadingSession::screenPicture() {
    if (!m_picture && m_laidIndex != -1 && m_book && m_layout && m_window && m_settings)
        m_picture = drawLaidOut();
    if (!m_picture)
        return nullptr;
    m_picture->addRef();
    return m_picture;
}

bool ReadingSession::writeViewState(ByteStream& stream) {
    const int32_t position = currentPosition();
    if (position < 0)
        return false;
    return stream.writeUInt32(static_cast<uint32_t>(position));
}

bool ReadingSession::gotoTextPosition(int32_t position) {
    if (!m_book || !m_layout)
        return false;
    const int32_t index = screenIndexOf(position);
    if (index < 0)
        return false;
    m_current = index;
    m_coverShown = false;
    dropLaidOut();
    return true;
}

void ReadingSession::refreshView() {
    if (!m_layout)
        return;
    const int32_t position = m_coverShown ? 0 : currentPosition();
    m_layout->forgetScreens();
    dropLaidOut();
    const int32_t index = position >= 0 ? screenIndexOf(position) : 0;
    m_current = std::max(index, 0);
}

bool ReadingSession::hasNextScreen() {
    if (!m_book || !m_layout)
        return false;
    return m_layout->screenStart(m_coverShown ? 0 : m_current + 1) >= 0;
}

bool ReadingSession::hasPreviousScreen() {
    if (!m_book || !m_layout || m_coverShown)
        return false;
    return m_current > 0 || hasCover();
}

bool ReadingSession::nextScreen() {
    if (!hasNextScreen())
        return false;
    if (m_coverShown)
        m_coverShown = false;
    else
        ++m_current;
    dropLaidOut();
    return true;
}

bool ReadingSession::previousScreen() {
    if (!hasPreviousScreen())
        return false;
    if (m_current > 0)
        --m_current;
    else
        m_coverShown = true;
    dropLaidOut();
    return true;
}

bool ReadingSession::hasCover() {
    int32_t index = -1;
    return m_source && hasBookCover(m_source, &index);
}

bool ReadingSession::showCover() {
    if (!hasCover())
        return false;
    m_coverShown = true;
    m_current = 0;
    dropLaidOut();
    return true;
}

bool ReadingSession::acceptsCommand(int32_t command) {
    switch (command) {
    case 66:
        return hasNextScreen();
    case 67:
        return hasPreviousScreen();
    default:
        return false;
    }
}

bool ReadingSession::performCommand(int32_t command) {
    switch (command) {
    case 66:
        return nextScreen();
    case 67:
        return previousScreen();
    default:
        return false;
    }
}

bool ReadingSession::runWidgetEvent(const WideString& command) {
    uint32_t number = 0;
    if (command.isEmpty() || command.length() > 9 || !command.toUnsigned(10, &number))
        return false;
    const int32_t n = static_cast<int32_t>(number);
    return acceptsCommand(n) && performCommand(n);
}

// ---- PrimaryReadingSession ----

PrimaryReadingSession::~PrimaryReadingSession() = default;

bool PrimaryReadingSession::start(int32_t) {
    if (!settings() || !window())
        return false;
    m_started = true;
    return true;
}

bool PrimaryReadingSession::openEscapedPath(const WideString& escapedPath) {
    if (!m_started || escapedPath.isEmpty())
        return false;
    WideString path(escapedPath);
    if (!path.urlEscape(false, true))
        return false;
    std::unique_ptr<char16_t[]> text(path.toNewCString());
    if (!text)
        return false;
    // A path with a NUL inside is refused rather than cut short.
    if (std::char_traits<char16_t>::length(text.get()) != path.length())
        return false;
    return openBookFile(text.get());
}

void PrimaryReadingSession::startUp() {
    if (hasBook())
        gotoTextPosition(0);
}

bool PrimaryReadingSession::findGuideReference(const char16_t* type, BookLocation* location) {
    if (!book() || !type || !location)
        return false;
    const uint32_t length = static_cast<uint32_t>(std::char_traits<char16_t>::length(type));
    return book()->findTarget(type, length, BookLocation::kGuideReference, location, -1) &&
           location->position >= 0;
}

bool PrimaryReadingSession::gotoContents() {
    BookLocation location;
    return findGuideReference(u"toc", &location) && gotoTextPosition(location.position);
}

bool PrimaryReadingSession::gotoFirstTextPage() {
    if (!book())
        return false;
    const int32_t start = book()->startReadingPosition();
    if (start > 0 && gotoTextPosition(start))
        return true;
    return gotoTextPosition(0);
}

void PrimaryReadingSession::close() {
    closeBook();
}
