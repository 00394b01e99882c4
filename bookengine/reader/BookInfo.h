#pragma once
// The common base of the formats' book infos: every field both formats have,
// with the slots that only read them. The format classes fill the fields
// when the book is opened and implement the remaining slots.

#include "bookengine/reader/BookPosition.h"
#include "bookengine/reader/IBookInfo.h"
#include "bookengine/reader/ReaderTypes.h"

#include <cstdint>

// No clipping limit known.
constexpr float kNoClippingLimit = -1.1f;

class BookInfo : public virtual IBookInfo {
public:
    BookInfo() = default;
    // Destroys the cover, then the texts.
    ~BookInfo() override;
    BookInfo(const BookInfo&) = delete;
    BookInfo& operator=(const BookInfo&) = delete;

    const char16_t* title() override { return m_title.text(); }
    const char16_t* author() override { return m_author.text(); }
    const char16_t* publisher() override { return m_publisher.text(); }
    const char16_t* publicationDate() override { return m_publicationDate.text(); }
    const char16_t* catalogueId() override { return m_catalogueId.text(); }
    const char16_t* uniqueId() override { return m_uniqueId.text(); }
    const char16_t* language() override { return m_language.text(); }
    const char16_t* mimeType() override { return m_mimeType.text(); }
    bool isSample() override { return m_sample; }
    bool secondFlag() override { return m_secondFlag; }
    float clippingLimit() override { return m_clippingLimit; }
    int64_t bookLength() override { return m_bookLength; }
    IByteData* cover() override { return m_cover; }
    bool hasCover() override { return m_cover != nullptr; }
    bool hasTocPage() override { return m_hasTocPage; }
    bool isDictionary() override { return m_isDictionary; }

    // Each text setter stores a copy (null gives the empty text; the field's
    // own text changes nothing).
    void setTitle(const char16_t* text) { m_title.assign(text); }
    void setAuthor(const char16_t* text) { m_author.assign(text); }
    void setPublisher(const char16_t* text) { m_publisher.assign(text); }
    void setPublicationDate(const char16_t* text) { m_publicationDate.assign(text); }
    void setCatalogueId(const char16_t* text) { m_catalogueId.assign(text); }
    void setUniqueId(const char16_t* text) { m_uniqueId.assign(text); }
    void setLanguage(const char16_t* text) { m_language.assign(text); }
    void setMimeType(const char16_t* text) { m_mimeType.assign(text); }
    void setSample(bool sample) { m_sample = sample; }
    void setSecondFlag(bool flag) { m_secondFlag = flag; }
    void setClippingLimit(float limit) { m_clippingLimit = limit; }
    // n / 100 for a stated percentage of 0 to 100; other values keep the
    // limit as it is.
    void setClippingPercentage(int64_t n);
    void setBookLength(int64_t length) { m_bookLength = length; }
    // Takes ownership; the previous cover is destroyed (null clears it).
    void setCover(IByteData* cover);
    void setHasTocPage(bool flag) { m_hasTocPage = flag; }
    void setIsDictionary(bool flag) { m_isDictionary = flag; }

protected:
    // The rules the formats share for slots 13, 17 and 19.
    // "StartPositionId" gives position 0 and "EndPositionId" the book length,
    // in the 8-byte form; other names give null.
    IByteData* standardNamedPosition(const char16_t* name) const;
    // (end - start) / book length; kNoClippingLimit's -1.1 when the length is
    // not positive or a position is invalid or outside 0 to the length.
    float fractionBetween(const BookPosition& start, const BookPosition& end) const;
    // position x multiplier / divisor + 1, or no position outside 0 to the
    // book length.
    int64_t locationFor(const BookPosition& position, int64_t multiplier, int64_t divisor) const;

private:
    WideCString m_title;
    WideCString m_author;
    WideCString m_publisher;
    WideCString m_publicationDate;
    WideCString m_catalogueId;
    WideCString m_uniqueId;
    WideCString m_language;
    WideCString m_mimeType;
    bool m_sample = false;
    bool m_secondFlag = false;
    float m_clippingLimit = kNoClippingLimit;
    int64_t m_bookLength = 0;
    IByteData* m_cover = nullptr;
    bool m_hasTocPage = false;
    bool m_isDictionary = false;
};
