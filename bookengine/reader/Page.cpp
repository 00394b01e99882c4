/*
 * Holds the words and regions of a laid-out page and answers hit tests, position lookups, text
 * extraction and highlight boxes from them. Words and regions go in through addWord and addRegion,
 * and the page deletes them when it is cleared or destroyed. Point queries scan all words through
 * nearestWordIndex, while range queries go through rangeIndices to the binary search in
 * findWordByPosition. That search needs the words appended in ascending book order and relies on
 * the start and end positions that the derived page supplies.
 */
#include "bookengine/reader/Page.h"

#include <algorithm>
#include <string>

namespace {
// Returned by both text() methods when nothing is stored, so their callers never get a null
// pointer.
const char16_t kEmptyText[] = u"";
} // namespace

// Link kinds 12 and 13 share one region kind and differ only in the value, 0 or 1. The value is
// reset first, so every other outcome reports 0, including a link of kind 13 that carries its own
// text.
int32_t regionKindForLink(int32_t linkKind, bool carriesOwnText, int32_t* value) {
    if (value)
        *value = 0;
    if (carriesOwnText)
        return kRegionOwnTextLink;
    switch (linkKind) {
    case 1:
        return kRegionTextLink;
    case 3:
        return kRegionPositionLink;
    case 4:
        return kRegionOtherTextLink;
    case 12:
        return kRegionTwoValuedLink;
    case 13:
        if (value)
            *value = 1;
        return kRegionTwoValuedLink;
    default:
        return 0;
    }
}

// Without bytes, or with a negative size, no block is made and data() answers null.
PageState::PageState(const BookPosition& position, int32_t size, const void* bytes)
    : m_position(position) {
    if (bytes && size >= 0)
        m_data = new ByteData(size, bytes);
}

// data() only lends the block out, so it must not be used after the state is gone.
PageState::~PageState() {
    delete m_data;
}

// Every constructor stores a first line box, which is what lets extendBox call back() without
// checking for an empty list.
PageWord::PageWord(int32_t kind, const BookPosition& start, const BookPosition& end, const Box& box,
                   bool newLine)
    : m_kind(kind), m_start(start), m_end(end), m_box(box) {
    m_lineBoxes.push_back(LineBox{box, newLine});
}

PageWord::PageWord(const char16_t* text, uint32_t length, const BookPosition& start,
                   const BookPosition& end, const Box& box, bool newLine)
    : m_kind(kPageWordText), m_start(start), m_end(end), m_box(box),
      m_text(static_cast<int>(length), text) {
    m_lineBoxes.push_back(LineBox{box, newLine});
}

// A null text becomes length 0 here, so its length is never measured.
PageWord* PageWord::makeText(const char16_t* text, const BookPosition& start,
                             const BookPosition& end, const Box& box, bool newLine) {
    return new PageWord(text, text ? wideTextLength(text) : 0, start, end, box, newLine);
}

PageWord* PageWord::makeText(const char16_t* text, uint32_t length, const BookPosition& start,
                             const BookPosition& end, const Box& box, bool newLine) {
    return new PageWord(text, length, start, end, box, newLine);
}

// Words made any other way keep record number -1.
PageWord* PageWord::makeRecord(int32_t kind, int32_t recordNumber, const BookPosition& start,
                               const BookPosition& end, const Box& box, bool newLine) {
    PageWord* word = new PageWord(kind, start, end, box, newLine);
    word->m_recordNumber = recordNumber;
    return word;
}

// The sink is only borrowed and must outlive the word or at least its last scrollBy. The new-line
// flag has no effect on highlights, since rangeBoxes skips this kind.
PageWord* PageWord::makeScrollable(const BookPosition& start, const BookPosition& end,
                                   const Box& box, int32_t contentWidth, int32_t contentHeight,
                                   IScrollSink* sink) {
    PageWord* word = new PageWord(kPageWordScrollable, start, end, box, true);
    word->m_contentWidth = contentWidth;
    word->m_contentHeight = contentHeight;
    word->m_sink = sink;
    return word;
}

// The class inherits IPageItemFace once through each face, so the cast must name the face to pick
// the right base subobject. The caller has to cast back to that same face; casting to another one
// would give a wrong pointer.
IPageItemFace* PageWord::queryKind(int32_t kind) {
    if (kind != m_kind)
        return nullptr;
    switch (kind) {
    case kPageWordText:
        return static_cast<IPageWordText*>(this);
    case kPageWordEmbedded:
    case kPageWordPictureKind2:
    case kPageWordPictureKind1:
        return static_cast<IPageWordRecord*>(this);
    case kPageWordScrollable:
        return static_cast<IScrollableBlock*>(this);
    default:
        return nullptr;
    }
}

const char16_t* PageWord::text() {
    return m_text.text() ? m_text.text() : kEmptyText;
}

bool PageWord::appendText(const char16_t* more) {
    return m_text.append(WideCString(more));
}

// With content 500 wide in a box of 200, maxX is 300, so scrolling right by 100 from 250 stops at
// 300. An unknown direction returns before anything is stored or the sink is told; a known one
// tells the sink even if the offsets stay the same.
void PageWord::scrollBy(int32_t distance, int32_t direction) {
    // 64-bit sums so that no distance wraps an offset round; a content no
    // larger than its box does not scroll.
    const int64_t maxX = std::max<int64_t>(0, int64_t(m_contentWidth) - m_box.width);
    const int64_t maxY = std::max<int64_t>(0, int64_t(m_contentHeight) - m_box.height);
    int64_t x = m_scrollX;
    int64_t y = m_scrollY;
    switch (direction) {
    case 0:
        x = std::min(x + distance, maxX);
        break;
    case 1:
        x = std::max<int64_t>(x - distance, 0);
        break;
    case 2:
        y = std::min(y + distance, maxY);
        break;
    case 3:
        y = std::max<int64_t>(y - distance, 0);
        break;
    default:
        return;
    }
    // The cases above limit one side only. A negative distance moves the opposite way and could
    // pass the other limit, which this clamp catches.
    m_scrollX = static_cast<int32_t>(std::clamp<int64_t>(x, 0, maxX));
    m_scrollY = static_cast<int32_t>(std::clamp<int64_t>(y, 0, maxY));
    if (m_sink)
        m_sink->scrolled(m_scrollX, m_scrollY);
}

// Box::unite grows its second argument, so m_box becomes the bounding box of all lines while each
// line keeps its own box for rangeBoxes.
void PageWord::addLineBox(const Box& box) {
    m_lineBoxes.push_back(LineBox{box, true});
    Box::unite(box, m_box);
}

void PageWord::extendBox(const Box& box) {
    Box::unite(box, m_box);
    Box::unite(box, m_lineBoxes.back().box);
}

PageRegion::PageRegion(int32_t kind, const BookPosition& start, const BookPosition& end)
    : m_kind(kind), m_start(start), m_end(end) {}

// As with PageWord::queryKind, the result must be cast back to the face that belongs to the kind.
// Value and picture id share one field, so a region holds only one of them.
IPageItemFace* PageRegion::queryKind(int32_t kind) {
    if (kind != m_kind)
        return nullptr;
    switch (kind) {
    case kRegionPositionLink:
        return static_cast<IRegionPosition*>(this);
    case kRegionTextLink:
    case kRegionOtherTextLink:
    case kRegionOwnTextLink:
        return static_cast<IRegionText*>(this);
    case kRegionPopupLink:
    case kRegionTwoValuedLink:
        return static_cast<IRegionValue*>(this);
    case kRegionZoomablePicture:
        return static_cast<IRegionPicture*>(this);
    default:
        return nullptr;
    }
}

const char16_t* PageRegion::text() {
    return m_text.text() ? m_text.text() : kEmptyText;
}

// Only grows the range: 10 to 20 extended by 5 to 15 becomes 5 to 20. An invalid argument leaves
// its end as it was.
void PageRegion::extend(const BookPosition& start, const BookPosition& end) {
    if (start.isValid() && (!m_start.isValid() || start < m_start))
        m_start = start;
    if (end.isValid() && (!m_end.isValid() || end > m_end))
        m_end = end;
}

PageBase::~PageBase() {
    clearWords();
    clearRegions();
}

// The list holds bare pointers, so the words are deleted before it is emptied. Pointers handed out
// earlier by wordAt or words() dangle afterwards.
void PageBase::clearWords() {
    for (int32_t i = 0; i < m_words.count(); ++i)
        delete m_words.at(i);
    m_words.clear();
}

void PageBase::clearRegions() {
    for (int32_t i = 0; i < m_regions.count(); ++i)
        delete m_regions.at(i);
    m_regions.clear();
}

// Ownership passes in either case, so the caller must not delete the word, nor use it unless it
// knows the append succeeded. Null is ignored.
void PageBase::addWord(IPageWord* word) {
    if (word && !m_words.append(word))
        delete word;
}

void PageBase::addRegion(IPageRegion* region) {
    if (region && !m_regions.append(region))
        delete region;
}

// Linear scan over the words whose kind shares a bit with the mask. If two boxes lie equally near,
// kind 1 wins over kind 2, and between equal kinds the earlier word stays. When nothing matches,
// the distance is left at 0xFFFFFFFF.
int32_t PageBase::nearestWordIndex(int32_t x, int32_t y, int32_t kindMask, uint32_t* distance) {
    uint32_t best = 0xFFFFFFFFu;
    int32_t result = -1;
    int32_t bestKind = 0;
    for (int32_t i = 0; i < m_words.count(); ++i) {
        IPageWord* word = m_words.at(i);
        const int32_t kind = word->kind();
        if ((kind & kindMask) == 0)
            continue;
        const uint32_t d = word->box().squaredDistance(x, y);
        // A matching word is always taken when there is none yet, so that
        // a word at the saturated distance is still found.
        if (result < 0 || d < best || (d == best && kind < bestKind)) {
            best = d;
            result = i;
            bestKind = kind;
        }
    }
    if (distance)
        *distance = best;
    return result;
}

IPageWord* PageBase::wordAt(int32_t x, int32_t y, int32_t kindMask) {
    uint32_t distance = 0;
    const int32_t index = nearestWordIndex(x, y, kindMask, &distance);
    // Only distance 0 counts as a hit; nearestWord takes the same index at any distance.
    return index >= 0 && distance == 0 ? m_words.at(index) : nullptr;
}

IPageWord* PageBase::nearestWord(int32_t x, int32_t y, int32_t kindMask) {
    const int32_t index = nearestWordIndex(x, y, kindMask, nullptr);
    return index >= 0 ? m_words.at(index) : nullptr;
}

// With words covering 10 to 14 and 20 to 24, position 17 lies in neither. The search ends with low
// 1 and high 0, so the answer is index 0 with after true and 1 with after false.
int32_t PageBase::findWordByPosition(const BookPosition& position, bool after) {
    if (position < startPosition() || position > endPosition())
        return -1;
    int32_t low = 0;
    int32_t high = m_words.count() - 1;
    while (low <= high) {
        const int32_t middle = low + (high - low) / 2;
        IPageWord* word = m_words.at(middle);
        const BookPosition start = word->start();
        if (start <= position && position <= word->end())
            return middle;
        if (position > start)
            low = middle + 1;
        else
            high = middle - 1;
    }
    // low is the first word after the position, high the last before it.
    if (after)
        return high >= 0 ? high : -1;
    return low < m_words.count() ? low : -1;
}

// Turns a position range into inclusive word indices, cutting it to the page. The ends are taken
// by value because a range given backwards is swapped here.
bool PageBase::rangeIndices(BookPosition start, BookPosition end, int32_t* first, int32_t* last) {
    const BookPosition pageStart = startPosition();
    const BookPosition pageEnd = endPosition();
    // Testing both ends against the same side works before the swap, whichever order they came in.
    if ((start < pageStart && end < pageStart) || (start > pageEnd && end > pageEnd))
        return false;
    if (end < start)
        std::swap(start, end);
    *first = start > pageStart ? findWordByPosition(start, false) : 0;
    *last = end < pageEnd ? findWordByPosition(end, true) : m_words.count() - 1;
    // A range that falls between two words gives a first index above the last: 16 to 18 between
    // words 10 to 14 and 20 to 24 yields 1 and 0, and is refused.
    return *first >= 0 && *last >= 0 && *last >= *first;
}

// Always answers a new string that the caller must delete, left as constructed when the range
// holds no words. A maxWords of 0 means no limit and a negative one yields no text. Only text
// words count towards the limit, so pictures in between do not use it up.
WideCString* PageBase::rangeText(const BookPosition& start, const BookPosition& end,
                                 int32_t maxWords) {
    WideCString* result = new WideCString();
    int32_t first = 0;
    int32_t last = 0;
    if (m_words.isEmpty() || maxWords < 0 || !rangeIndices(start, end, &first, &last))
        return result;
    const int32_t limit = maxWords == 0 ? m_words.count() : maxWords;
    // The words' texts joined by single spaces, copied out once.
    std::u16string joined;
    int32_t contributed = 0;
    for (int32_t i = first; i <= last && contributed < limit; ++i) {
        IPageWord* word = m_words.at(i);
        if (word->kind() != kPageWordText)
            continue;
        IPageItemFace* face = word->queryKind(kPageWordText);
        if (!face)
            continue;
        if (contributed > 0)
            joined += u' ';
        if (const char16_t* text = static_cast<IPageWordText*>(face)->text())
            joined += text;
        ++contributed;
    }
    result->assign(static_cast<int>(joined.size()), joined.data());
    return result;
}

// Merges the boxes of neighbouring words into one box per line, so that a highlight has no gaps
// between words. The caller owns the list, which is empty when the range covers nothing.
PageBoxList* PageBase::rangeBoxes(const BookPosition& start, const BookPosition& end) {
    PageBoxList* result = new PageBoxList();
    int32_t first = 0;
    int32_t last = 0;
    if (m_words.isEmpty() || !rangeIndices(start, end, &first, &last))
        return result;
    // The line being gathered. A box flagged as a new line pushes it out and starts the next:
    // boxes flagged false, false, true give two results, the first covering two boxes. An empty
    // pending box is replaced, never output.
    Box pending;
    auto take = [&](const Box& box, bool newLine) {
        if (newLine) {
            if (!pending.isEmpty())
                result->push_back(pending);
            pending = box;
        } else if (!pending.isEmpty()) {
            Box::unite(box, pending);
        } else {
            pending = box;
        }
    };
    for (int32_t i = first; i <= last; ++i) {
        IPageWord* word = m_words.at(i);
        if ((word->kind() & kPageWordBoxKinds) == 0)
            continue;
        // Words of other implementations give their one box, on the line
        // of the words before it.
        if (PageWord* built = dynamic_cast<PageWord*>(word)) {
            // Line boxes are taken one by one because the overall box of a word divided over lines
            // would span both lines at once.
            for (const PageWord::LineBox& line : built->lineBoxes())
                take(line.box, line.newLine);
        } else {
            take(word->box(), false);
        }
    }
    // The last line has no new-line box after it to push it out.
    if (!pending.isEmpty())
        result->push_back(pending);
    return result;
}
