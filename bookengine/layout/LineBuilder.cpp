#include "bookengine/layout/LineBuilder.h"

#include "bookengine/markup/ElementStyle.h"

#include <algorithm>
#include <iterator>

namespace {

// Sorted by code, searched by bisection.
constexpr char16_t kNoBreakBefore[] = {
    0x0021, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x007D, 0x00BB, 0x2019,
    0x201B, 0x201D, 0x201F, 0x2027, 0x2035, 0x2036, 0x2037, 0x203A, 0x2040, 0x2046, 0x207E,
    0x208E, 0x2267, 0x226B, 0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015,
    0x3017, 0x3019, 0x301B, 0x301E, 0x302B, 0x302D, 0x3035, 0x309C, 0x30FB, 0xFF01, 0xFF09,
    0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1E, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF63,
};
constexpr char16_t kNoBreakAfter[] = {
    0x0028, 0x005B, 0x007B, 0x00A1, 0x00AB, 0x00B6, 0x00BF, 0x2018, 0x201A, 0x201C, 0x201E,
    0x2032, 0x2033, 0x2034, 0x2039, 0x203F, 0x2045, 0x207D, 0x208D, 0x2266, 0x226A, 0x3008,
    0x300A, 0x300C, 0x300E, 0x3010, 0x3014, 0x3016, 0x3018, 0x301A, 0x301D, 0x302A, 0x302C,
    0x3033, 0x3034, 0x309B, 0x30FC, 0xFF08, 0xFF1C, 0xFF3B, 0xFF5B, 0xFF62,
};
static_assert(std::size(kNoBreakBefore) == 53, "53 characters");
static_assert(std::size(kNoBreakAfter) == 42, "42 characters");

constexpr uint32_t kIndentEveryOtherLine = 0x80000000u;

} // namespace

bool breaksNotBefore(char16_t c) {
    return std::binary_search(std::begin(kNoBreakBefore), std::end(kNoBreakBefore), c);
}

bool breaksNotAfter(char16_t c) {
    return std::binary_search(std::begin(kNoBreakAfter), std::end(kNoBreakAfter), c);
}

// ---- LineBox ----

int32_t LineBox::remainingHeight() const {
    if (full)
        return 0;
    return static_cast<int32_t>(int64_t(height) - usedHeight - pendingMargin());
}

Point LineBox::nextLineOrigin(int32_t offset) const {
    return Point{x + offset, y + usedHeight + pendingMargin()};
}

void LineBox::advance(int32_t lineHeight) {
    usedHeight += pendingMargin() + lineHeight;
    marginBefore = 0;
    marginAfter = 0;
}

void LineBox::reset(int32_t used) {
    usedHeight = used;
    marginBefore = 0;
    marginAfter = 0;
}

// ---- IndentState ----

int32_t IndentState::apply(int32_t boxWidth) {
    available = boxWidth;
    const int32_t border = bordered ? 4 : 0;
    if (int64_t(boxWidth) - left - right - border < 0) {
        left = 0;
        right = 0;
    }
    return boxWidth - left - right - border;
}

void IndentState::fromFormat(int32_t boxWidth, const ParagraphFormat& format, bool firstLine,
                             int32_t fontSize) {
    int64_t indent = resolveIndent(format.leftMargin, fontSize, boxWidth);
    const bool everyOtherLine = (format.firstLineIndent & kIndentEveryOtherLine) != 0;
    if (firstLine != everyOtherLine)
        indent +=
            resolveLength(format.firstLineIndent & ~kIndentEveryOtherLine, fontSize, boxWidth);
    left = static_cast<int32_t>(std::clamp<int64_t>(indent, 0, kMaxResolvedPixels));
    right = resolveIndent(format.rightMargin, fontSize, boxWidth);
    bordered = (format.flags & 0x02) != 0;
}

// ---- LineMetrics ----

void LineMetrics::reset() {
    const int32_t spacing = extraSpacing;
    const uint8_t kept = flags & 0xF0;
    *this = LineMetrics();
    extraSpacing = spacing;
    flags = kept;
}

void LineMetrics::addFont(int32_t ascent, int32_t descent) {
    fontAscent = std::max(fontAscent, ascent);
    fontDescent = std::max(fontDescent, descent);
}

void LineMetrics::addObject(int32_t h, int32_t v, int32_t o, int32_t alignment) {
    const int32_t d = h + 2 * v;
    auto raiseMinimum = [&](uint8_t align) {
        if (d > minimumHeight) {
            minimumHeight = d;
            flags = static_cast<uint8_t>((flags & ~kAlignMask) | align);
        }
    };
    switch (alignment) {
    case 0:
        raiseMinimum(kAlignTop);
        break;
    case 9:
        raiseMinimum(kAlignCentre);
        break;
    case 10:
        raiseMinimum(kAlignBottom);
        break;
    case 1:
        middleExtent = std::max(middleExtent, d);
        break;
    case 4:
        textTopExtent = std::max(textTopExtent, d);
        break;
    default:
        objectAscent = std::max(objectAscent, h + v - o);
        objectDescent = std::max(objectDescent, v + o);
        break;
    }
}

void LineMetrics::finish() {
    int32_t a = objectAscent;
    int32_t b = objectDescent;
    if (flags & kHasText) {
        a = std::max(a, fontAscent);
        b = std::max(b, fontDescent);
        if (fontAscent + b < textTopExtent)
            b = textTopExtent - fontAscent;
        if (middleExtent > 0) {
            const int32_t m = (middleExtent + fontAscent - fontDescent) >> 1;
            a = std::max(a, m);
            b = std::max(b, middleExtent - m);
        }
    } else {
        if (textTopExtent > minimumHeight) {
            minimumHeight = textTopExtent;
            flags = static_cast<uint8_t>((flags & ~kAlignMask) | kAlignTop);
        }
        if (middleExtent > minimumHeight) {
            minimumHeight = middleExtent;
            flags = static_cast<uint8_t>((flags & ~kAlignMask) | kAlignCentre);
        }
        fontAscent = 0;
        fontDescent = 0;
    }
    if (a + b < minimumHeight) {
        switch (flags & kAlignMask) {
        case kAlignTop:
            baseline = a;
            break;
        case kAlignBottom:
            baseline = minimumHeight - b;
            break;
        default:
            baseline = a + (minimumHeight - a - b) / 2;
            break;
        }
        height = minimumHeight;
    } else {
        baseline = a;
        height = a + b;
    }
    height += spaceAbove() + spaceBelow();
    flags |= kFinished;
}

// ---- BreakCandidateRing ----

void BreakCandidateRing::record(const BreakCandidate& candidate) {
    m_entries[m_write] = candidate;
    m_write = (m_write + 1) % kSize;
    if (m_count < kSize)
        ++m_count;
}

void BreakCandidateRing::updateLastChar(char16_t c) {
    if (m_count > 0)
        m_entries[(m_write + kSize - 1) % kSize].lastChar = c;
}

bool BreakCandidateRing::choose(LineState& state) const {
    if (m_count == 0)
        return false;
    const BreakCandidate* chosen = &back(0);
    for (int i = 0; i < m_count; ++i) {
        const BreakCandidate& c = back(i);
        // The word before this one: the older candidate's, or as the line
        // state knew it when the candidate was taken.
        const char16_t before = i + 1 < m_count ? back(i + 1).lastChar : c.state.lastChar;
        if (c.atObject || (!breaksNotBefore(c.firstChar) && !breaksNotAfter(before))) {
            if (!c.state.lineStart)
                chosen = &c;
            break;
        }
    }
    state = chosen->state;
    return true;
}
