/*
 * Gives pictures, rules, media elements and log markers one common way to be measured, placed and
 * drawn. A BookImage is built from a record's stream, probed once for format and size, and then
 * answers sizing calls from those stored numbers; its bytes are taken again only while it draws.
 * Audio and video objects wrap such a picture as a poster and pass sizing and drawing on to it,
 * with a default size as the lower bound. Activating them hands the media record to the host's
 * client callbacks, if there are any. Factories return null on failure and otherwise pass one
 * reference to the caller.
 */
#include "bookengine/layout/FlowObjects.h"

#include "bookengine/base/BookResource.h"
#include "bookengine/graphics/ImageDecoder.h"
#include "bookengine/layout/ImageOpener.h"
#include "bookengine/layout/LayoutHost.h"
#include "bookengine/layout/UsageLog.h"
#include "bookengine/layout/Window.h"
#include "bookengine/reader/ReaderClientCallbacks.h"

#include <algorithm>
#include <limits>
#include <new>

namespace {

// Saturates instead of wrapping, so a 64-bit product that is too large for a box side ends at the
// 32-bit limit.
int32_t clamp32(int64_t v) {
    return static_cast<int32_t>(
        std::max<int64_t>(std::numeric_limits<int32_t>::min(),
                          std::min<int64_t>(std::numeric_limits<int32_t>::max(), v)));
}

} // namespace

// ---- BookImage ----

BookImage* BookImage::fromRecord(ImageOpener* source, int32_t record) {
    if (!source)
        return nullptr;
    RefPtr<BookResource> stream = adoptRef(source->openRecord(record));
    if (!stream)
        return nullptr;
    RefPtr<BookImage> image = adoptRef(create(stream.get()));
    if (!image)
        return nullptr;
    // The source's address is copied first and the fragment set afterwards; in the other order the
    // copy would overwrite the record's fragment.
    if (const OebUrl* address = source->address())
        image->m_address = *address;
    if (!image->m_address.setDollarFragment(record))
        return nullptr;
    // take() gives the reference to the caller; on the earlier returns the RefPtr drops it and the
    // image goes away.
    return image.take();
}

BookImage* BookImage::create(BookResource* stream) {
    if (!stream)
        return nullptr;
    RefPtr<BookImage> image = adoptRef(new (std::nothrow) BookImage);
    if (!image)
        return nullptr;
    // assign takes a reference of its own, so the caller keeps and must still drop the one it
    // holds. The stream has to be set before the probe, which reads through it.
    image->m_stream.assign(stream);
    if (!image->probeFormat())
        return nullptr;
    return image.take();
}

// Defined here, where BookResource is a complete type, because destroying m_stream drops a
// reference to it.
BookImage::~BookImage() = default;

// The outputs are cleared first, so a failed call leaves null and 0. Success needs a stream, a
// successful data call and a non-null pointer. Callers in this class pair each call with
// releasePictureBytes, even after a failure.
bool BookImage::pictureBytes(const uint8_t*& bytes, uint32_t& length) {
    bytes = nullptr;
    length = 0;
    return m_stream && m_stream->data(&bytes, &length) && bytes;
}

void BookImage::releasePictureBytes(const uint8_t*, uint32_t) {
    if (m_stream)
        m_stream->releaseData();
}

bool BookImage::probeFormat() {
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    bool accepted = false;
    if (pictureBytes(bytes, length)) {
        ImageDecoder decoder;
        decoder.open(bytes, length, true);
        accepted = decoder.isSound() && decoder.m_width > 0 && decoder.m_height > 0;
        if (accepted) {
            const uint8_t code = decoder.m_format == ImageDecoder::kGif   ? kGif
                                 : decoder.m_format == ImageDecoder::kBmp ? kBmp
                                                                          : kJpeg;
            // Only the low three bits hold the format, the part format() reads back; the other
            // flag bits are kept.
            m_flags = static_cast<uint8_t>((m_flags & ~7u) | code);
            m_width = decoder.m_width;
            m_height = decoder.m_height;
        }
    }
    // The bytes go back before the stream may be dropped, since releasing them goes through
    // m_stream.
    releasePictureBytes(bytes, length);
    if (!accepted)
        m_stream.release();
    return accepted;
}

// The size comes from the probe, so no decoding happens here. The answer is false once the stream
// is gone.
bool BookImage::naturalSize(Size& size, bool& scalable) {
    size = Size{m_width, m_height};
    scalable = true;
    return m_stream != nullptr;
}

// Keeps one side of the box and reduces the other. Comparing cross products avoids fractions: for
// a 200 by 100 picture in a 300 by 100 box, 300*100 exceeds 100*200, so the width becomes
// 100*200/100 = 200. In a 200 by 300 box the height becomes 200*100/200 = 100.
void BookImage::fitTo(Size& size, int32_t) {
    // Both sides serve as divisors below.
    if (m_width <= 0 || m_height <= 0)
        return;
    const int64_t w = size.width, h = size.height;
    if (w * m_height > h * m_width)
        size.width = clamp32(h * m_width / m_height);
    else
        size.height = clamp32(w * m_height / m_width);
}

// Records only the size; the position arrives later through setBounds, which replaces the whole
// rectangle.
void BookImage::placed(int32_t, const Size& finalSize, const TextStyle*) {
    m_placement.width = finalSize.width;
    m_placement.height = finalSize.height;
}

void BookImage::setBounds(const Rect& rect, uint32_t) {
    m_placement = rect;
}

bool BookImage::draw(Window* window, const Rect& rect, int32_t) {
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    if (!window || !pictureBytes(bytes, length)) {
        releasePictureBytes(bytes, length);
        return false;
    }
    const bool drawn = window->drawPicture(bytes, rect, rect, length);
    // The bytes must stay held until drawPicture has returned.
    releasePictureBytes(bytes, length);
    return drawn;
}

bool BookImage::targetUrl(WideString* text) {
    if (m_address.kind == OebUrl::kPage || m_address.kind == OebUrl::kNumberedPage)
        return false;
    // A null text asks only whether there is an address to follow; nothing is formatted.
    if (!text)
        return true;
    return OebUrl::formatWithFragment(*text, m_address);
}

// ---- RuleObject ----

void RuleObject::setColour(uint32_t colour) {
    m_firstColour = colour;
    // Each channel is isolated before halving, so a low bit can't slide into the channel beneath
    // it: 0x808080 gives 0x404040, the same pair as the default colours.
    const uint32_t c0 = (colour & 0xFF) >> 1;
    const uint32_t c1 = ((colour >> 8) & 0xFF) >> 1;
    const uint32_t c2 = ((colour >> 16) & 0xFF) >> 1;
    m_secondColour = c0 | (c1 << 8) | (c2 << 16);
}

bool RuleObject::naturalSize(Size& size, bool& scalable) {
    size = Size{0x0FFFFFFF, 4};
    scalable = true;
    return true;
}

bool RuleObject::draw(Window* window, const Rect& rect, int32_t) {
    if (!window)
        return false;
    // Bits 28 and 29 of the size word select the unit and the low 28 bits hold the number. The
    // default 0x2000005F is unit 2, percent, with number 95.
    const uint32_t unit = (m_sizeWord >> 28) & 3;
    const uint32_t number = m_sizeWord & 0x0FFFFFFF;
    int64_t length = 0;
    switch (unit) {
    case 0:
        length = number;
        break;
    case 2:
        length =
            static_cast<int64_t>(number) * static_cast<uint32_t>(std::max(rect.width, 0)) / 100;
        break;
    case 3:
        length = 1;
        break;
    default:
        length = 0; // a font-size length
        break;
    }
    // The line never gets longer than the rectangle, and what is left over is split between both
    // sides. With 95 percent of a width of 200 the length is 190 and the offset 5, so the line
    // runs from x+5 to x+195.
    length = std::min<int64_t>(length, rect.width);
    const int32_t offset = static_cast<int32_t>((rect.width - length) / 2);
    const int32_t y = rect.y + rect.height / 2;
    const Point from{rect.x + offset, y};
    const Point to{rect.x + rect.width - offset, y};
    window->setLineColor(m_firstColour);
    window->drawLine(from, to);
    window->setLineColor(m_secondColour);
    // The second tone lies one unit right and one down, which gives the rule its engraved look.
    window->drawLine(Point{from.x + 1, y + 1}, Point{to.x + 1, y + 1});
    return true;
}

// ---- audio and video ----

MediaObject::MediaObject(RefPtr<BookImage> poster, int32_t mediaRecord, const Size& defaultSize,
                         LayoutHost* host)
    : m_poster(std::move(poster)), m_mediaRecord(mediaRecord), m_defaultSize(defaultSize),
      m_host(host) {}

MediaObject::~MediaObject() = default;

// With a poster, each side is the larger of the poster's and the default's, so 100 by 50 with a
// default of 300 by 40 gives 300 by 50. Without one the default stands alone and is refused when a
// side is 0.
bool MediaObject::naturalSize(Size& size, bool& scalable) {
    if (m_poster) {
        const bool answer = m_poster->naturalSize(size, scalable);
        size.width = std::max(size.width, m_defaultSize.width);
        size.height = std::max(size.height, m_defaultSize.height);
        return answer;
    }
    size = m_defaultSize;
    scalable = true;
    return m_defaultSize.width != 0 && m_defaultSize.height != 0;
}

void MediaObject::fitTo(Size& size, int32_t flag) {
    if (!m_poster)
        return;
    m_poster->fitTo(size, flag);
    // If either side falls below the default, both sides are replaced, so the poster's proportions
    // are not kept in that case.
    if (size.width < m_defaultSize.width || size.height < m_defaultSize.height)
        size = m_defaultSize;
}

void MediaObject::placed(int32_t, const Size& finalSize, const TextStyle*) {
    m_placement.width = finalSize.width;
    m_placement.height = finalSize.height;
}

void MediaObject::setBounds(const Rect& rect, uint32_t) {
    m_placement = rect;
}

bool MediaObject::drawPoster(Window* window, const Rect& rect, bool withoutPoster) {
    if (!m_poster)
        return withoutPoster;
    Size own;
    bool scalable = false;
    if (!m_poster->naturalSize(own, scalable))
        return false;
    // A rectangle smaller than the poster on either side is handed over whole, and the poster is
    // drawn into that rectangle.
    if (rect.width < own.width || rect.height < own.height)
        return m_poster->draw(window, rect, 0);
    // Otherwise the poster keeps its own size, centred across the default width and standing on
    // the bottom of the default height. A 100 by 50 poster with a default of 300 by 80 moves right
    // by 100 and down by 30.
    Rect at{rect.x, rect.y, own.width, own.height};
    if (m_defaultSize.width > own.width)
        at.x += (m_defaultSize.width - own.width) / 2;
    if (m_defaultSize.height > own.height)
        at.y += m_defaultSize.height - own.height;
    return m_poster->draw(window, at, 0);
}

AudioObject* AudioObject::create(int32_t pictureRecord, ImageOpener* source, int32_t mediaRecord,
                                 const Size& defaultSize, LayoutHost* host) {
    RefPtr<BookImage> poster;
    if (pictureRecord != -1)
        poster.adopt(BookImage::fromRecord(source, pictureRecord));
    // A poster that could not be made is tolerated as long as there is a media record to play.
    if (!poster && mediaRecord == -1)
        return nullptr;
    return new (std::nothrow) AudioObject(std::move(poster), mediaRecord, defaultSize, host);
}

// Having no poster counts as drawn; for video the same case is a failure.
bool AudioObject::draw(Window* window, const Rect& rect, int32_t) {
    return drawPoster(window, rect, true);
}

void AudioObject::activate(ReaderClientHost*, int32_t) {
    if (ReaderClientCallbacks* callbacks = m_host ? m_host->clientCallbacks() : nullptr)
        callbacks->playAudio(m_mediaRecord);
}

VideoObject* VideoObject::create(int32_t mediaRecord, ImageOpener* source, const Size& defaultSize,
                                 int32_t pictureRecord, bool controls, LayoutHost* host) {
    if (mediaRecord == -1)
        return nullptr;
    RefPtr<BookImage> poster = adoptRef(BookImage::fromRecord(source, pictureRecord));
    if (!poster)
        return nullptr;
    return new (std::nothrow)
        VideoObject(std::move(poster), mediaRecord, defaultSize, host, controls);
}

bool VideoObject::draw(Window* window, const Rect& rect, int32_t) {
    return drawPoster(window, rect, false);
}

void VideoObject::activate(ReaderClientHost*, int32_t) {
    if (ReaderClientCallbacks* callbacks = m_host ? m_host->clientCallbacks() : nullptr)
        callbacks->playVideo(m_mediaRecord);
}

// ---- LogMarker ----

LogMarker::LogMarker(const WideString& text, UsageLog* log) : m_text(text), m_log(log) {}

// Takes no room but still answers true, so it reports a valid size of 0 by 0.
bool LogMarker::naturalSize(Size& size, bool& scalable) {
    size = Size{};
    scalable = false;
    return true;
}

// Each call counts once, so the count follows the number of draws, not the number of markers.
// Without a log the call does nothing and still succeeds.
bool LogMarker::draw(Window*, const Rect&, int32_t) {
    if (m_log)
        m_log->countLogAs(m_text);
    return true;
}
