/*
 * Implements the shared book info rules that need more than a field access: cover ownership, and
 * arithmetic that checks positions against the book length set beforehand.
 */
#include "bookengine/reader/BookInfo.h"

BookInfo::~BookInfo() {
    delete m_cover;
    m_cover = nullptr;
}

void BookInfo::setClippingPercentage(int64_t n) {
    // 25 is stored as 0.25; -1 or 101 changes nothing.
    if (n >= 0 && n <= 100)
        m_clippingLimit = static_cast<float>(n) / 100.0f;
}

void BookInfo::setCover(IByteData* cover) {
    // Without this test, setting the current cover again would delete it and keep a dangling
    // pointer.
    if (cover == m_cover)
        return;
    delete m_cover;
    m_cover = cover;
}

IByteData* BookInfo::standardNamedPosition(const char16_t* name) const {
    if (wideTextEquals(-1, name, u"StartPositionId"))
        return BookPosition::valueToByteData(0);
    if (wideTextEquals(-1, name, u"EndPositionId"))
        return BookPosition::valueToByteData(m_bookLength);
    return nullptr;
}

float BookInfo::fractionBetween(const BookPosition& start, const BookPosition& end) const {
    auto inside = [this](const BookPosition& p) {
        return p.isValid() && p.value() >= 0 && p.value() <= m_bookLength;
    };
    if (m_bookLength <= 0 || !inside(start) || !inside(end))
        return kNoClippingLimit;
    return static_cast<float>(static_cast<double>(end.value() - start.value()) /
                              static_cast<double>(m_bookLength));
}

int64_t BookInfo::locationFor(const BookPosition& position, int64_t multiplier,
                              int64_t divisor) const {
    const int64_t p = position.value();
    if (!position.isValid() || p < 0 || p > m_bookLength || divisor == 0)
        return kNoPosition;
    // Integer division rounds down and locations count from 1: position 299 with multiplier 1 and
    // divisor 150 gives 1 + 1 = 2.
    return p * multiplier / divisor + 1;
}
