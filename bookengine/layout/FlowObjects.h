#pragma once
// The objects of the text flow that are not form fields: book pictures
// (BookImage), horizontal rules, audio and video elements, and the invisible
// markers of elements whose displays the usage log counts.

#include "bookengine/base/OebUrl.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/base/WideString.h"
#include "bookengine/layout/ImageObject.h"

#include <cstdint>

class BookResource;
class ImageOpener;
class LayoutHost;
class UsageLog;

// A GIF, BMP or JPEG picture of a book record.
class BookImage : public ImageObject {
public:
    // Picture formats of the flags.
    static constexpr uint8_t kBmp = 1;
    static constexpr uint8_t kGif = 2;
    static constexpr uint8_t kJpeg = 3;

    // The picture of the source's record, addressed as the source with the
    // fragment "$" and the record number; null without the record or for a
    // picture that is not sound. The source's stream reference is dropped
    // either way.
    static BookImage* fromRecord(ImageOpener* source, int32_t record);
    // A picture over the stream (a reference is taken); null when the
    // stream holds no sound picture.
    static BookImage* create(BookResource* stream);

    int32_t kind() override { return kPicture; }
    // The picture drawn into the rectangle through the window.
    bool draw(Window* window, const Rect& rect, int32_t flags) override;
    bool naturalSize(Size& size, bool& scalable) override;
    // Shrinks the box to the picture's proportions (computed in 64 bits).
    void fitTo(Size& size, int32_t flag) override;
    void placed(int32_t flag, const Size& finalSize, const TextStyle* lineStyle) override;
    void setBounds(const Rect& rect, uint32_t colour) override;
    // The address with its fragment; false for kinds 0 and 2.
    bool targetUrl(WideString* text) override;

    // The picture's bytes, taken for a probe or a draw and given back.
    virtual bool pictureBytes(const uint8_t*& bytes, uint32_t& length);
    virtual void releasePictureBytes(const uint8_t* bytes, uint32_t length);

    // The decoder's sound check; on acceptance the format and size are
    // kept. A side of 0 is refused: fitting divides by the sides. On
    // failure the stream is dropped.
    bool probeFormat();

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    uint8_t format() const { return m_flags & 7; }
    OebUrl& url() { return m_address; }
    const Rect& placement() const { return m_placement; }

protected:
    BookImage() = default;
    ~BookImage() override;

private:
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint8_t m_flags = 0;
    RefPtr<BookResource> m_stream;
    OebUrl m_address;
    Rect m_placement;
};

// A horizontal rule: a two-tone line across its share of the rectangle.
class RuleObject : public ImageObject {
public:
    static constexpr uint32_t kDefaultSize = 0x2000005F; // 95 percent

    RuleObject() = default;
    int32_t kind() override { return kRule; }
    bool draw(Window* window, const Rect& rect, int32_t flags) override;
    bool naturalSize(Size& size, bool& scalable) override;

    // The line colour as given; the shadow with each channel halved.
    void setColour(uint32_t colour);
    void setSizeWord(uint32_t word) { m_sizeWord = word; }
    uint32_t firstColour() const { return m_firstColour; }
    uint32_t secondColour() const { return m_secondColour; }

private:
    uint32_t m_sizeWord = kDefaultSize;
    uint32_t m_firstColour = 0x808080;
    uint32_t m_secondColour = 0x404040;
};

// What audio and video objects share: a poster picture, the media record,
// the placement and the default size; activation plays the record through
// the client callbacks of the host's session.
class MediaObject : public virtual ImageObject {
public:
    bool naturalSize(Size& size, bool& scalable) override;
    void fitTo(Size& size, int32_t flag) override;
    void placed(int32_t flag, const Size& finalSize, const TextStyle* lineStyle) override;
    void setBounds(const Rect& rect, uint32_t colour) override;
    int32_t mediaRecord() override { return m_mediaRecord; }
    Control* control() override { return nullptr; }

    BookImage* poster() const { return m_poster.get(); }
    const Rect& placement() const { return m_placement; }

protected:
    MediaObject(RefPtr<BookImage> poster, int32_t mediaRecord, const Size& defaultSize,
                LayoutHost* host);
    ~MediaObject() override;
    // Draws the poster; without one the answer is withoutPoster.
    bool drawPoster(Window* window, const Rect& rect, bool withoutPoster);

    RefPtr<BookImage> m_poster;
    int32_t m_mediaRecord;
    Rect m_placement;
    Size m_defaultSize;
    LayoutHost* m_host; // not owned
};

class AudioObject : public MediaObject {
public:
    // The poster is the picture of the picture record (none for -1); null
    // when there is neither a poster nor a media record.
    static AudioObject* create(int32_t pictureRecord, ImageOpener* source, int32_t mediaRecord,
                               const Size& defaultSize, LayoutHost* host);

    int32_t kind() override { return kAudio; }
    bool draw(Window* window, const Rect& rect, int32_t flags) override;
    bool isInteractive() override { return m_mediaRecord != -1; }
    bool targetUrl(WideString*) override { return m_mediaRecord != -1; }
    void activate(ReaderClientHost* session, int32_t unused) override;

private:
    using MediaObject::MediaObject;
};

class VideoObject : public MediaObject {
public:
    // Null without a media record, or when the poster's picture cannot be
    // made.
    static VideoObject* create(int32_t mediaRecord, ImageOpener* source, const Size& defaultSize,
                               int32_t pictureRecord, bool controls, LayoutHost* host);

    int32_t kind() override { return kVideo; }
    bool draw(Window* window, const Rect& rect, int32_t flags) override;
    bool isInteractive() override { return m_controls; }
    bool targetUrl(WideString*) override { return m_controls; }
    void activate(ReaderClientHost* session, int32_t unused) override;

private:
    VideoObject(RefPtr<BookImage> poster, int32_t mediaRecord, const Size& defaultSize,
                LayoutHost* host, bool controls)
        : MediaObject(std::move(poster), mediaRecord, defaultSize, host), m_controls(controls) {}
    bool m_controls;
};

// The invisible marker of an element whose displays the usage log counts.
class LogMarker : public ImageObject {
public:
    LogMarker(const WideString& text, UsageLog* log);
    int32_t kind() override { return kControlOrMarker; }
    // Counts one display of the text; paints nothing.
    bool draw(Window* window, const Rect& rect, int32_t flags) override;
    bool naturalSize(Size& size, bool& scalable) override;
    const WideString& text() const { return m_text; }

private:
    WideString m_text;
    UsageLog* m_log; // not owned
};
