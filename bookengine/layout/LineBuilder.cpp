/*
 * Breaks a stream of display items into lines: words, gaps, objects and breaks are taken one by
 * one from the page's list, and the tokenizer is read further whenever the list runs out.
 * buildLine carries its progress in a LineState, and a copy of that state goes into the ring of
 * break candidates before a word or object is entered, so an overflow can be undone by restoring
 * it. LineMetrics gathers heights until finish turns them into a baseline and a line height, which
 * is then tested against the LineBox. The mark and the box move on just when the line fits; the
 * edits made to the list stay in either case.
 */
#include "bookengine/layout/LineBuilder.h"

#include "bookengine/base/CharProperties.h"
#include "bookengine/layout/ImageObject.h"
#include "bookengine/layout/LineBuilder.h"

#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/Window.h"
#include "bookengine/markup/ElementStyle.h"
#include "bookengine/markup/HtmlTokenizer.h"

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
// Adding or dropping a code stops the build here until the count is changed as well. The order is
// not checked: a code out of sequence would make binary_search miss entries without any error.
static_assert(std::size(kNoBreakBefore) == 53, "53 characters");
static_assert(std::size(kNoBreakAfter) == 42, "42 characters");

// The top bit of firstLineIndent is a switch and the bits below it are the length. The bit has to
// be masked off before the length is resolved.
constexpr uint32_t kIndentEveryOtherLine = 0x80000000u;

} // namespace

// BreakCandidateRing::choose asks this about the first character of a word, and breaksNotAfter
// about the last character of the word before it. A break between two words needs both answers to
// be false.
bool breaksNotBefore(char16_t c) {
    return std::binary_search(std::begin(kNoBreakBefore), std::end(kNoBreakBefore), c);
}

bool breaksNotAfter(char16_t c) {
    return std::binary_search(std::begin(kNoBreakAfter), std::end(kNoBreakAfter), c);
}

// ---- LineBox ----

int32_t LineBox::remainingHeight() const {
    // A full box reports no room, so a later line with a height above zero does not fit unless it
    // is the first in the box. A line of height 0 still passes the test in buildLine.
    if (full)
        return 0;
    // The result can be negative, because the first line of a box is accepted whatever its height.
    // With height 100, 90 used and a pending margin of 15 it is -5.
    return static_cast<int32_t>(int64_t(height) - usedHeight - pendingMargin());
}

// The y given here already includes the pending margin, just as advance will count it. buildLine
// therefore takes the origin before it advances the box; afterwards it would point below the line.
Point LineBox::nextLineOrigin(int32_t offset) const {
    return Point{x + offset, y + usedHeight + pendingMargin()};
}

// The pending margin is spent by the first line placed after it: 100 used, a margin of 10 and a
// line of 20 give 130. The margins are cleared after the sum, or the next line would be charged
// for them again.
void LineBox::advance(int32_t lineHeight) {
    usedHeight += pendingMargin() + lineHeight;
    marginBefore = 0;
    marginAfter = 0;
}

// Leaves the full mark as it is, so a box that was marked full goes on reporting no remaining
// height.
void LineBox::reset(int32_t used) {
    usedHeight = used;
    marginBefore = 0;
    marginAfter = 0;
}

// ---- IndentState ----

int32_t IndentState::apply(int32_t boxWidth) {
    // When the indents and border do not fit in the box, both indents are dropped together rather
    // than shortened: a box of 100 with indents of 60 and 50 gives a line of 100. Indents that add
    // up to exactly the box stay and leave a width of 0. The border is 2 for each side and comes
    // off in either case.
    available = boxWidth;
    const int32_t border = bordered ? 4 : 0;
    if (int64_t(boxWidth) - left - right - border < 0) {
        left = 0;
        right = 0;
    }
    return boxWidth - left - right - border;
}

// The two flags work as an exclusive or. With a margin of 40 and an indent of 20, the first line
// starts at 60 and the others at 40; with the top bit set, the first starts at 40 and the others
// at 60. A negative sum is raised to 0. The width is not worked out here, so apply has to follow,
// as it does in buildLine.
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
    // The extra spacing and the upper four flag bits outlive a reset; the collected heights and
    // the lower four bits do not. They are saved first because the whole object is overwritten.
    const int32_t spacing = extraSpacing;
    const uint8_t kept = flags & 0xF0;
    *this = LineMetrics();
    extraSpacing = spacing;
    flags = kept;
}

// Ascent and descent are raised separately, so fonts of different sizes share one baseline and the
// line may take its ascent from one font and its descent from another.
void LineMetrics::addFont(int32_t ascent, int32_t descent) {
    fontAscent = std::max(fontAscent, ascent);
    fontDescent = std::max(fontDescent, descent);
}

// Here h is the object's height, v the space on each side of it and o how far it reaches below the
// baseline. Alignments 0, 9 and 10 just ask for a minimum line height, 1 and 4 are kept until
// finish knows the font, and other values sit on the baseline. For h 30, v 2 and o 5 that gives an
// ascent of 27 and a descent of 7, together the full 34.
void LineMetrics::addObject(int32_t h, int32_t v, int32_t o, int32_t alignment) {
    const int32_t d = h + 2 * v;
    auto raiseMinimum = [&](uint8_t align) {
        // The comparison is strict, so of two equally tall objects the first one decides the
        // alignment.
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

// Text and baseline objects give the extents a and b above and below the baseline; the other
// objects are then fitted around them. It has to run after the last addFont and addObject, since
// buildLine reads the height and baseline from what it leaves.
void LineMetrics::finish() {
    int32_t a = objectAscent;
    int32_t b = objectDescent;
    if (flags & kHasText) {
        a = std::max(a, fontAscent);
        b = std::max(b, fontDescent);
        // An object aligned with the top of the text hangs down from the font's ascent. With an
        // extent of 30, an ascent of 12 and a descent of 4, the part below the baseline grows to
        // 18.
        if (fontAscent + b < textTopExtent)
            b = textTopExtent - fontAscent;
        if (middleExtent > 0) {
            // Centres the object on the middle of the text, not on the baseline. For an extent of
            // 40 with ascent 12 and descent 4, m is 24, so 24 goes above the baseline and 16
            // below; the object's middle lies 4 above the baseline, as the text's does.
            const int32_t m = (middleExtent + fontAscent - fontDescent) >> 1;
            a = std::max(a, m);
            b = std::max(b, middleExtent - m);
        }
    } else {
        // Without text there is no font to align with, so these extents become minimum heights
        // with a matching alignment. Clearing the font values afterwards keeps a line of objects
        // or blanks from being placed by a font nobody sees.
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
    // The spare height goes below, above or on both sides of the content. With a 12, b 4 and a
    // minimum of 40, the baseline is 12 for top, 36 for bottom and 24 for centre.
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
    // The spacing is added after the baseline was set, so the baseline is counted from the top of
    // the content and does not include the space above.
    height += spaceAbove() + spaceBelow();
    flags |= kFinished;
}

// ---- BreakCandidateRing ----

void BreakCandidateRing::record(const BreakCandidate& candidate) {
    push() = candidate;
}

// Once the ring is full, the oldest candidate is overwritten. The slot's state is not cleared, so
// the caller has to fill it in. The characters start out as spaces, which are in neither break
// table, so a candidate taken at an object does not forbid a break after it.
BreakCandidate& BreakCandidateRing::push() {
    BreakCandidate& slot = m_entries[m_write];
    m_write = (m_write + 1) % kSize;
    if (m_count < kSize)
        ++m_count;
    slot.firstChar = u' ';
    slot.lastChar = u' ';
    slot.atObject = false;
    return slot;
}

// A word may consist of several runs, and its candidate was taken at the first of them. Keeping
// the last character current lets choose judge the break after the word by its real end. Adding
// kSize before the subtraction keeps the index from going negative.
void BreakCandidateRing::updateLastChar(char16_t c) {
    if (m_count > 0)
        m_entries[(m_write + kSize - 1) % kSize].lastChar = c;
}

// Looks from the newest candidate to the oldest for the first place where a break is allowed. If
// the newest word begins with a closing bracket, the break moves to before the word ahead of it,
// so the two stay together. When no place qualifies, the newest candidate is taken anyway; false
// means the ring is empty and leaves the state untouched.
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
            // The search ends here even when this candidate stands at the line's start, because
            // going back to it would leave the line empty. The newest candidate is then used.
            if (!c.state.lineStart)
                chosen = &c;
            break;
        }
    }
    state = chosen->state;
    return true;
}

// ---- building a line ----

namespace {

// A run longer than this is measured by growing prefixes until it passes
// the line, so that a word of any length costs about one line's worth of
// measuring.
constexpr uint32_t kLongRun = 256;

// Characters of class 4 do not count as visible, and empty text has none. A line of such runs does
// not get the text flag from them, so finish does not give it the font's height on their account.
bool isVisibleText(const WideString& text) {
    const char16_t* p = text.data();
    for (uint32_t i = 0; i < text.length(); ++i)
        if (charClass(p[i]) != 4)
            return true;
    return false;
}

// The bounds are half the range of int32_t, so that two clamped values can be added or subtracted
// in 32 bits without overflowing.
int32_t clampedSum(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN / 2, INT32_MAX / 2));
}

} // namespace

bool LineBuilder::readMoreItems(LayoutRunState& page) {
    if (!m_context.tokenizer())
        return false;
    int32_t position = 0;
    // The position is asked before the token is read, so handleToken is told where reading began
    // and not where it ended.
    m_context.tokenizer()->sourcePosition(&position);
    return readMoreItemsFrom(page, position);
}

// Tokens of kind 4 are skipped, and the token after them is still handed on with the position
// given by the caller. The tokenizer is used without a check here; both callers make sure that
// there is one.
bool LineBuilder::readMoreItemsFrom(LayoutRunState& page, int32_t position) {
    while (m_context.tokenizer()->nextToken() == 4) {
    }
    return m_context.handleToken(page, static_cast<uint32_t>(position));
}

bool LineBuilder::readItemAt(LayoutRunState& page, const DisplayListMark& mark) {
    // Several tokens may stand at one position (the end tags a plain text
    // ends with, before its end); a tokenizer that stays put for more than
    // that gives nothing more.
    constexpr int kMostTokensInPlace = 8;
    int32_t before = -1;
    int inPlace = 0;
    while (mark.atEnd()) {
        // The two starting values differ, so the first round does not count as standing still. A
        // tokenizer that reports no position leaves -2 each time and is caught as staying in
        // place. At one position up to eight reads are made before this gives up.
        int32_t position = -2;
        if (!m_context.tokenizer())
            return false;
        m_context.tokenizer()->sourcePosition(&position);
        if (position != before)
            inPlace = 0;
        else if (++inPlace >= kMostTokensInPlace)
            return false;
        before = position;
        // The tokenizer stands where it was just asked.
        if (!readMoreItemsFrom(page, position))
            return false;
    }
    return true;
}

// For a long run the stored width may be that of a prefix, so it is exact just when it does not
// exceed the limit. That is enough for buildLine, which breaks a wider word at once. A run of 1000
// characters is tried at 256, 512 and 1000; testing against half the length keeps the doubling
// from overflowing.
bool LineBuilder::measureRunWithin(TextRun& run, int32_t limit) {
    const uint32_t length = run.text.length();
    if (length <= kLongRun)
        return run.measure(*m_context.drawTarget());
    for (uint32_t n = kLongRun;; n = n > length / 2 ? length : n * 2) {
        Size size;
        if (!m_context.drawTarget()->measureText(run.text.data(), n, size))
            return false;
        run.width = size.width;
        run.height = size.height;
        if (size.width > limit || n == length)
            return true;
    }
}

bool LineBuilder::buildLine(LayoutRunState& page, LineBox& box, DisplayListMark& mark,
                            bool& firstInBox, bool& fits, bool& produced, bool& passedTopBreak) {
    fits = false;
    produced = true;
    passedTopBreak = false;
    // The mark has to belong to the page's own list, since the items are inserted and removed
    // through that list at the mark.
    if (!page.list || !page.record || !m_context.drawTarget() || mark.list() != page.list)
        return false;
    DisplayList& list = *page.list;
    PageRecord& record = *page.record;

    // The line's record: the one at the mark, else a new one.
    const DisplayListMark lineMark = mark;
    // The record goes in ahead of the line's items and is filled in at the end. One already at the
    // mark is reused, so building a line again after it did not fit adds no second record. At the
    // end of the list there is no entry to give a position, so the tokenizer's is taken.
    if (lineMark.currentKind() != kDisplayLineRecord) {
        uint32_t position = lineMark.currentEntry();
        int32_t reached = 0;
        if (lineMark.atEnd() && m_context.tokenizer() &&
            m_context.tokenizer()->sourcePosition(&reached))
            position = static_cast<uint32_t>(reached);
        LineRecord fresh;
        fresh.availableWidth = box.width;
        if (!list.insertAt(lineMark, position & ~kDisplayGenerated, fresh, true))
            return false;
    }

    LineState s;
    s.mark = lineMark;
    s.mark.next();
    // The line goes on from the style and format that the last accepted line left in the page
    // record. The indents are first worked out as for a continuing line; a paragraph format with
    // its start bit set changes them to those of a first line.
    s.style = record.style;
    s.format = record.format;
    int32_t fontSize = m_context.fontSizeFor(s.style);
    s.indents.fromFormat(box.width, s.format, false, fontSize);
    s.lineWidth = s.indents.apply(box.width);
    s.remaining = s.lineWidth;
    s.metrics.extraSpacing = m_context.settings().extraLineSpacing;
    m_context.applyTextStyle(s.style);
    bool fontDue = true;
    BreakCandidateRing ring;

    // The word being collected.
    bool wordPending = false;
    int32_t wordWidth = 0;
    DisplayListMark wordStart;
    bool styleInWord = false;
    TextStyle wordStartStyle;
    bool listSeen = false;
    uint16_t listNumber = 0;

    enum class End { kNone, kBreak, kWrapped, kBox };
    End end = End::kNone;
    bool fillsBox = false; // the line ends the box: marked full once it is placed

    // The font is counted when a run or break needs it, not when the style changes, so a style
    // with nothing set in it does not make the line taller.
    auto refreshFont = [&] {
        if (fontDue) {
            s.metrics.addFont(m_context.drawTarget()->ascent(), m_context.drawTarget()->descent());
            fontDue = false;
        }
    };
    auto empty = [&] { return s.remaining == s.lineWidth; };
    // The draw target and fontSize are not part of LineState, so they have to be brought back
    // separately. The restored metrics may not yet include the font of the restored style, so it
    // is marked as due again.
    auto restoreState = [&](const LineState& to) {
        s = to;
        fontSize = m_context.fontSizeFor(s.style);
        m_context.applyTextStyle(s.style);
        fontDue = true;
    };
    // The word overflows at a break or an object: hyphenated into a free
    // quarter of the line, or the line ends at the best candidate. True when
    // the line ended.
    auto settleWord = [&]() -> bool {
        wordPending = false;
        // The word's width is taken off the line here and not when its runs are read, so until
        // then the line still counts as empty. Clearing lineStart also waits until the word is
        // known to stay.
        if (s.remaining >= wordWidth) {
            s.remaining -= wordWidth;
            s.pendingGap = 0;
            s.lineStart = false;
            return false;
        }
        // With a line of 400, hyphenation is tried from 100 free upwards; at 99 the word moves
        // whole. The call works on copies, so a failed try leaves the line state as it was.
        if (4 * int64_t(s.remaining) >= s.lineWidth) {
            DisplayListMark after = s.mark;
            int32_t remaining = s.remaining;
            TextStyle styleAfter = s.style;
            if (m_context.hyphenateWord(wordStartStyle.language, list, wordStart, after, remaining,
                                        styleInWord ? &wordStartStyle : nullptr, styleAfter)) {
                s.mark = after;
                s.remaining = remaining;
                s.style = styleAfter;
                s.pendingGap = 0;
                s.lineStart = false;
                return true;
            }
        }
        LineState chosen;
        // A candidate at the first item behind the line record is refused: going back there would
        // end an empty line, and the next one would start at the same word again.
        if (ring.choose(chosen) && chosen.mark.index() > lineMark.index() + 1) {
            restoreState(chosen);
            list.insertStyleAt(s.mark, s.mark.currentPosition(), s.style);
            return true;
        }
        // Nothing to fall back on: the word stays on the line.
        s.remaining -= wordWidth;
        s.pendingGap = 0;
        s.lineStart = false;
        return false;
    };

    // Each pass moves the mark, removes the item under it, reads more items or ends the line,
    // which is what keeps the loop from standing still.
    while (end == End::kNone) {
        if (s.mark.atEnd()) {
            if (!readItemAt(page, s.mark))
                return false;
            // The items ahead are measured in the style in force at the mark, so that style is
            // applied again when reading further has changed it.
            if (page.styleChanged) {
                page.styleChanged = false;
                m_context.applyTextStyle(s.style);
            }
            continue;
        }
        const int32_t kind = s.mark.currentKind();
        // The item's record, read once: the steps below use it before any
        // edit of the list.
        void* atMark = s.mark.entryOfKind(kind);
        if (!atMark)
            return false; // a mark the list no longer matches: the step is abandoned
        // A pending word is settled where it ends: at a break (not an old
        // hyphen), an object, or the table structure that ends the line.
        const bool endsWord = kind == kDisplayEmbeddedItem || kind == kDisplayTableStart ||
                              (m_context.tables().depth() > 0 &&
                               (kind == kDisplayTableRow || kind == kDisplayTableCell)) ||
                              (kind == kDisplayBreakItem &&
                               static_cast<BreakItem*>(atMark)->type != BreakItem::kHyphen);
        if (wordPending && endsWord) {
            if (settleWord()) {
                end = End::kWrapped;
                break;
            }
            // A hyphenation that ran out of memory half-way may have edited
            // the list.
            atMark = s.mark.entryOfKind(kind);
            if (!atMark)
                return false;
        }

        switch (kind) {
        case kDisplayParagraphFormat: {
            s.format = *static_cast<ParagraphFormat*>(atMark);
            const bool starts = (s.format.flags & 0x01) != 0;
            // The width already used is carried over to the new indents: with 100 used of 400, a
            // new line width of 380 leaves 280.
            const int32_t used = s.lineWidth - s.remaining;
            s.indents.fromFormat(box.width, s.format, starts, fontSize);
            if (starts) {
                // The space is added up, since several paragraph starts can fall on one line when
                // the ends between them are passed over as empty.
                s.metrics.above += resolveLength(s.format.spaceBefore, fontSize, box.height);
                if (s.format.listKind) {
                    // A list paragraph counts as having text even when it is empty, so its line
                    // gets the font's height.
                    s.metrics.flags |= LineMetrics::kHasText;
                    if (listSeen)
                        static_cast<ParagraphFormat*>(atMark)->listNumber = listNumber;
                    listSeen = true;
                    listNumber = s.format.listNumber;
                }
            }
            if ((s.format.flags & 0x06) == 0x06) {
                s.lineFlags |= LineRecord::kTopBorder;
                s.metrics.flags |= LineMetrics::kTopEdge;
            }
            s.lineWidth = s.indents.apply(box.width);
            s.remaining = s.lineWidth - used;
            s.mark.next();
            break;
        }
        case kDisplayPageAttribute: {
            const PageAttribute* attribute = static_cast<PageAttribute*>(atMark);
            if (attribute->isSet && list.attributes())
                list.attributes()->pageColour = attribute->value;
            s.mark.next();
            break;
        }
        case kDisplayBreakItem: {
            refreshFont();
            // Copied because the cases below may remove the item before they are done with its
            // values.
            const BreakItem b = *static_cast<BreakItem*>(atMark);
            // A hyphen left by an earlier hyphenation does not end the word, so the pieces on both
            // sides of it are measured as one word again.
            if (b.type == BreakItem::kHyphen) {
                list.removeAt(s.mark);
                break;
            }
            const bool isEmpty = empty();
            switch (b.type) {
            case BreakItem::kPageBreak:
                s.mark.next();
                // Such a break at the very top of a box is passed over, as it would otherwise
                // leave an empty page; the caller learns of it through passedTopBreak. In other
                // places it ends the line and fills the box.
                if (b.parameter0 && isEmpty && firstInBox) {
                    passedTopBreak = true;
                    break;
                }
                record.hardBreak = 1;
                fillsBox = true;
                end = End::kBreak;
                break;
            case BreakItem::kParagraphEnd:
                s.mark.next();
                if (b.parameter0 && isEmpty)
                    break;
                s.lineFlags |= LineRecord::kEndsParagraph;
                if ((b.parameter1 & 1) && s.indents.bordered)
                    s.metrics.flags |= LineMetrics::kBottomEdge;
                s.metrics.below += resolveLength(s.format.spaceAfter, fontSize, box.height);
                end = End::kBreak;
                break;
            case BreakItem::kLineBreak:
                s.mark.next();
                if (b.parameter0 && isEmpty)
                    break;
                // A break with no object on the baseline counts as text, so a blank line is as
                // high as the font.
                if (!b.parameter0 && s.metrics.objectAscent == 0 && s.metrics.objectDescent == 0)
                    s.metrics.flags |= LineMetrics::kHasText;
                end = End::kBreak;
                break;
            case BreakItem::kBoxEnd:
                // Inside a table the end of the table is the table step's.
                if (m_context.tables().depth() == 0)
                    list.removeAt(s.mark);
                fillsBox = true;
                end = End::kBox;
                break;
            case BreakItem::kRowEnd:
            case BreakItem::kCellEnd:
                if (m_context.tables().depth() == 0) {
                    // A row or cell end outside any table ends nothing (it
                    // would end page after page at the same place).
                    list.removeAt(s.mark);
                    break;
                }
                fillsBox = true;
                end = End::kBreak;
                break;
            case BreakItem::kFlowEnd:
                fillsBox = true;
                end = End::kBreak;
                break;
            case BreakItem::kSpace:
                // Nothing has been placed at the line's start or directly after another gap, so
                // leading gaps vanish and a series of gaps shrinks to one.
                if (s.placed == LinePlaced::kNothing) {
                    list.removeAt(s.mark);
                    break;
                }
                s.remaining -= b.parameter0;
                // Remembered so that a gap at the end of the line can be given back: after a word
                // of 100 and a gap of 5 in a line of 400, the remaining width is 295 but the slack
                // is 300.
                s.pendingGap = b.parameter0;
                ++s.gapCount;
                s.placed = LinePlaced::kNothing;
                s.mark.next();
                break;
            default:
                s.mark.next();
                break;
            }
            break;
        }
        case kDisplayLineRecord:
            list.removeAt(s.mark); // left from an earlier layout
            break;
        case kDisplayTableRow:
        case kDisplayTableCell:
            if (m_context.tables().depth() >
                0) { // the next row or cell of the table being laid out
                fillsBox = true;
                end = End::kBox;
            } else {
                list.removeAt(s.mark); // left from an earlier layout
            }
            break;
        case kDisplayTableStart:
            // With nothing ahead of the table there is no line to show: the record stays without
            // height and produced tells the caller so. Otherwise the text before it becomes a line
            // of its own. The mark is not moved past the table start in either case.
            if (s.placed == LinePlaced::kNothing && s.lineStart) {
                s.metrics.reset();
                s.metrics.extraSpacing = 0;
                produced = false;
            }
            end = End::kBreak;
            break;
        case kDisplayTextRun: {
            refreshFont();
            TextRun* run = static_cast<TextRun*>(atMark);
            if (!measureRunWithin(*run, s.lineWidth))
                run->width = 0;
            const uint32_t length = run->text.length();
            const char16_t first = length ? run->text.data()[0] : u' ';
            const char16_t last = length ? run->text.data()[length - 1] : u' ';
            if (isVisibleText(run->text))
                s.metrics.flags |= LineMetrics::kHasText;
            // Runs that follow each other without a gap, object or break belong to one word, so no
            // candidate is taken between them.
            if (wordPending) {
                wordWidth = clampedSum(int64_t(wordWidth) + run->width);
                ring.updateLastChar(last);
            } else {
                // The state is copied before placed and firstChar are changed, so restoring it
                // gives the line exactly as it was ahead of this word, with the mark on its first
                // run.
                BreakCandidate& candidate = ring.push();
                candidate.state = s;
                candidate.firstChar = first;
                candidate.lastChar = last;
                wordPending = true;
                wordStart = s.mark;
                wordWidth = run->width;
                wordStartStyle = s.style;
                styleInWord = false;
                s.placed = LinePlaced::kText;
                s.firstChar = first;
            }
            s.lastChar = last;
            s.mark.next();
            // Whether the word fits in what is left of the line is decided in settleWord, once its
            // end is known. Here it just has to fit in an empty line.
            if (wordWidth <= s.lineWidth)
                break;
            // Wider than the whole line: broken at once.
            const TextStyle* startStyle = styleInWord ? &wordStartStyle : nullptr;
            DisplayListMark after = s.mark;
            int32_t remaining = s.remaining;
            TextStyle styleAfter = s.style;
            bool broken = m_context.hyphenateWord(wordStartStyle.language, list, wordStart, after,
                                                  remaining, startStyle, styleAfter);
            if (!broken) {
                // The copies are taken afresh because the failed hyphenation may have changed
                // them.
                after = s.mark;
                remaining = s.remaining;
                broken = m_context.splitWordAtChar(wordStartStyle.language, list, wordStart, after,
                                                   remaining, startStyle, styleAfter);
            }
            wordPending = false;
            if (broken) {
                s.mark = after;
                s.remaining = remaining;
                s.style = styleAfter;
                s.pendingGap = 0;
                s.lineStart = false;
                end = End::kWrapped;
                break;
            }
            // Not even its first character fits: the line ends before the
            // word, and an empty line drops the word's text (and goes on).
            const bool dropWord = empty();
            const uint32_t stop = s.mark.index();
            restoreState(ring.back(0).state);
            if (!dropWord) {
                end = End::kWrapped;
                break;
            }
            DisplayListMark m = s.mark;
            // Counts the word's items rather than comparing indices, since removals shift the
            // list. For a run, a style and a run at 5 to 7, stop is 8 and three steps are made;
            // the style stays in the list.
            for (uint32_t n = stop - m.index(); n > 0; --n) {
                if (m.currentKind() == kDisplayTextRun)
                    list.removeAt(m);
                else
                    m.next();
            }
            break;
        }
        case kDisplayTextStyle:
            s.style = *static_cast<TextStyle*>(atMark);
            m_context.applyTextStyle(s.style);
            fontSize = m_context.fontSizeFor(s.style);
            // A style change does not end the word, but hyphenateWord then needs the style the
            // word began with, because s.style already belongs to a later part.
            if (wordPending)
                styleInWord = true;
            fontDue = true;
            s.mark.next();
            break;
        case kDisplayEmbeddedItem: {
            // What came before already overhangs the line, so the object is left for the next one.
            // The gap is given back first: 3 left and a gap of 5 made -2, and become 3 again.
            if (s.remaining < 0) {
                s.remaining += s.pendingGap;
                if (s.pendingGap > 0)
                    --s.gapCount;
                s.pendingGap = 0;
                end = End::kWrapped;
                break;
            }
            BreakCandidate& candidate = ring.push();
            candidate.state = s;
            candidate.atObject = true;
            EmbeddedItem& item = *static_cast<EmbeddedItem*>(atMark);
            s.placed = LinePlaced::kObject;
            if (!item.requestedWidth && !item.requestedHeight) {
                item.width = item.requestedWidth;
                item.height = item.requestedHeight;
                s.mark.next();
                break;
            }
            int32_t w = item.requestedWidth;
            int32_t h = item.requestedHeight;
            const int32_t v = item.verticalSpace;
            if (item.flags & EmbeddedItem::kScalable) {
                const int32_t widest =
                    clampedSum(int64_t(box.width) - 2 * int64_t(item.horizontalSpace));
                if (w > widest) {
                    Size size{widest, h};
                    if (item.object)
                        item.object->fitTo(size, 0);
                    w = std::min(size.width, widest);
                    h = size.height;
                }
                const int64_t room = int64_t(box.height) - box.usedHeight - 2 * int64_t(v) -
                                     ((s.metrics.flags & LineMetrics::kTopEdge) ? 1 : 0) -
                                     ((s.metrics.flags & LineMetrics::kBottomEdge) ? 1 : 0) -
                                     s.metrics.above - s.metrics.below - s.metrics.extraSpacing;
                const int64_t boxRoom = int64_t(box.height) - 2 * int64_t(v);
                // Away from the top, shrinking needs at least 45 percent of the box height: with
                // 800 in all, 360 free is enough and 359 is not. The object then keeps its size
                // and the line fails the fit test. The first line is accepted whatever its height,
                // so there the object is shrunk regardless.
                if (room < h && (firstInBox || room * 100 >= boxRoom * 45)) {
                    // Shrunk to the height left, keeping the object's proportions.
                    Size size{w, clampedSum(room)};
                    if (item.object)
                        item.object->fitTo(size, 0);
                    w = size.width;
                    h = std::min<int64_t>(size.height, room) > 0
                            ? static_cast<int32_t>(std::min<int64_t>(size.height, room))
                            : 1;
                }
            }
            w = std::max(w, 1);
            h = std::max(h, 1);
            item.width = w;
            item.height = h;
            const bool wasEmpty = empty();
            // addObject has no case for 3, so the object is set on the baseline.
            if (wasEmpty && !(item.flags & EmbeddedItem::kInLineFlow))
                item.verticalAlign = 3;
            const int64_t needed = int64_t(w) + 2 * int64_t(item.horizontalSpace);
            if (needed > s.remaining) {
                // If the line holds something, it ends before the object, using the candidate just
                // taken. In an empty line the object is narrowed to the width there is, because
                // moving it on would bring up the same case again on the next line.
                if (!wasEmpty) {
                    restoreState(ring.back(0).state);
                    end = End::kWrapped;
                    break;
                }
                item.width = std::max(s.remaining, 1);
                s.metrics.addObject(h, v, item.baselineOffset, item.verticalAlign);
                s.remaining = 0;
                s.lineStart = false;
                s.mark.next();
                end = End::kWrapped;
                break;
            }
            s.remaining -= static_cast<int32_t>(needed);
            s.lineStart = false;
            s.metrics.addObject(h, v, item.baselineOffset, item.verticalAlign);
            if (item.object)
                item.object->placed(item.flags & EmbeddedItem::kInLineFlow, Size{w, h}, &s.style);
            s.mark.next();
            break;
        }
        default:
            s.mark.next();
            break;
        }
    }

    // The items that trail a line ended by a break.
    LineRecord line;
    line.flags = s.lineFlags;
    bool exhausted = false;
    // Trailing items are gathered just after a break. A wrapped line goes on with the same
    // paragraph, and the end of a box leaves its items to whoever lays out what follows.
    if (end == End::kBreak)
        exhausted = completeLine(page, s.mark, s.indents.bordered, line, s.metrics);
    if (end == End::kWrapped)
        line.flags |= LineRecord::kWrapped;
    if (!(s.metrics.flags & LineMetrics::kHasText))
        line.flags |= LineRecord::kNoVisibleText;
    if (produced)
        s.metrics.finish();
    const int32_t height = produced ? s.metrics.height : 0;

    // Whether it fits, and where the page has got to.
    fits = firstInBox || box.remainingHeight() >= height;
    if (fits) {
        uint32_t reached = s.mark.currentPosition();
        int32_t position = 0;
        if (s.mark.atEnd() && m_context.tokenizer() &&
            m_context.tokenizer()->sourcePosition(&position))
            reached = static_cast<uint32_t>(position);
        record.start = reached;
    }
    // Cleared before it is filled, so without a tokenizer no old state remains. This happens even
    // when the line does not fit, whereas the start, style and format keep their earlier values
    // for a produced line that is refused.
    clearSavedState(record.savedState);
    if (m_context.tokenizer())
        m_context.tokenizer()->saveState(record.savedState);
    if (fits || !produced) {
        record.style = s.style;
        record.format = s.format;
    }
    const Point origin = box.nextLineOrigin(0);
    if (!produced) {
        line = LineRecord();
        line.x = box.x;
        line.y = origin.y;
        line.availableWidth = box.width;
        line.format = s.format;
    } else {
        const int32_t border = s.indents.bordered ? 2 : 0;
        line.x = box.x + s.indents.left + border;
        line.y = origin.y;
        line.availableWidth = s.lineWidth;
        line.height = height;
        line.leftOffset = s.indents.left + border;
        line.rightOffset = s.indents.right + border;
        line.spaceAbove = s.metrics.spaceAbove();
        line.spaceBelow = s.metrics.spaceBelow();
        line.slack = s.remaining + s.pendingGap;
        // With the addition this counts the groups between gaps: two words with one gap give 1
        // plus 1, and with a further gap trailing them 2 plus 0, so a trailing gap does not change
        // the result.
        line.gapCount = s.gapCount + (s.placed == LinePlaced::kNothing ? 0 : 1);
        line.format = s.format;
        if (s.metrics.flags & LineMetrics::kTopEdge)
            line.flags |= LineRecord::kTopBorder;
        if (s.metrics.flags & LineMetrics::kBottomEdge)
            line.flags |= LineRecord::kBottomBorder;
        line.baseline = s.metrics.baseline;
        line.textTop = s.metrics.baseline - s.metrics.fontAscent;
        line.textBottom = s.metrics.baseline + s.metrics.fontDescent;
    }
    // Looked up again through the mark, since the list has been edited since the record was put
    // in. It is stored for a refused line too, and the next attempt reuses the entry.
    if (LineRecord* stored = lineMark.entryOf<LineRecord>())
        *stored = line;
    // A refused line leaves the mark where it was, so the caller can build it again in another
    // box. For an accepted one the paragraph-start bit is cleared, or the next line would be given
    // the first-line indent.
    if (fits) {
        mark = s.mark;
        if (produced) {
            box.advance(height);
            firstInBox = false;
        }
        record.format.flags &= ~0x01;
    }
    // Set last, because a full box reports no remaining height and the line that fills it would
    // fail its own fit test.
    if (fillsBox)
        box.full = true;
    return !exhausted;
}

// Reads ahead over the items behind a break to learn whether they belong to the finished line,
// then thins them out. Both walks use copies of the mark, so the next line still starts at lineEnd
// and meets whatever is kept. True means that no more items could be read; the thinning is done
// all the same.
bool LineBuilder::completeLine(LayoutRunState& page, DisplayListMark& lineEnd, bool bordered,
                               LineRecord& line, LineMetrics& metrics) {
    DisplayList& list = *page.list;
    // Walk the trailing formats, styles, paragraph ends, spaces and hyphens.
    uint32_t walked = 0;
    // The places are counted from lineEnd and -1 means none was seen, in which case the
    // comparisons below drop nothing. They are signed for that reason.
    int64_t lastFormat = -1, lastParagraphEnd = -1, lastStyle = -1;
    bool exhausted = false;
    DisplayListMark m = lineEnd;
    for (;; ++walked) {
        if (m.atEnd()) {
            if (!readItemAt(page, m)) {
                exhausted = true;
                break;
            }
            if (page.styleChanged) {
                page.styleChanged = false;
                m_context.applyTextStyle(page.record->style);
            }
        }
        const int32_t kind = m.currentKind();
        if (kind == kDisplayParagraphFormat) {
            lastFormat = walked;
        } else if (kind == kDisplayTextStyle) {
            lastStyle = walked;
        } else if (kind == kDisplayBreakItem) {
            const BreakItem* b = m.entryOf<BreakItem>();
            // The page is marked as ending in a hard break now, while the item itself stays in the
            // list and is not counted as walked.
            if (b->type == BreakItem::kPageBreak) {
                page.record->hardBreak = 1;
                break;
            }
            if (b->type == BreakItem::kParagraphEnd) {
                lastParagraphEnd = walked;
                line.flags |= LineRecord::kEndsParagraph;
                // The paragraph end stands behind this line's break, so the bottom edge of its
                // border has to be drawn on this line.
                if ((b->parameter1 & 1) && bordered)
                    metrics.flags |= LineMetrics::kBottomEdge;
            } else if (b->type != BreakItem::kSpace && b->type != BreakItem::kHyphen) {
                break;
            }
        } else {
            break;
        }
        m.next();
    }
    // Drop what the next line does not need.
    DisplayListMark r = lineEnd;
    // For style, paragraph end, format, paragraph end, style, format, the last places are 4 for
    // styles, 5 for formats and 3 for paragraph ends. The first three items go and the rest stay.
    // The counter follows the places of the first walk; after a removal the mark already stands on
    // the next item, so it is not moved.
    for (uint32_t i = 0; i < walked; ++i) {
        const int32_t kind = r.currentKind();
        bool drop = false;
        if (kind == kDisplayTextStyle)
            drop = int64_t(i) < lastStyle;
        else if (lastParagraphEnd >= 0 && kind == kDisplayParagraphFormat)
            drop = int64_t(i) < lastFormat && int64_t(i) < lastParagraphEnd;
        else if (lastParagraphEnd >= 0 && kind == kDisplayBreakItem)
            drop = int64_t(i) < lastParagraphEnd;
        if (drop)
            list.removeAt(r);
        else
            r.next();
    }
    return exhausted;
}
