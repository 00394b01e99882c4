// The layout runs: a screen run fills the columns of a screen with lines, the
// first-page search finds where the body begins, cached pages are styled
// again after a settings change.

#include "bookengine/layout/LayoutRuns.h"
#include "bookengine/layout/ImageObject.h"

#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/LineBuilder.h"
#include "bookengine/layout/PageStep.h"
#include "bookengine/layout/UsageLog.h"
#include "bookengine/layout/Window.h"
#include "bookengine/markup/HtmlNameIds.h"
#include "bookengine/markup/HtmlTokenizer.h"

#include <algorithm>

namespace {

constexpr uint32_t kMaxLogHosts = 64;

} // namespace

// Reads tokens from the start of the source until the first BODY start tag and turns the
// tokenizer's state there into the record of page 1. Without a BODY the search ends when the
// countdown reaches 0 or the source ends, and the result is false: 100 texts or counted tags
// outside METADATA are enough. When hosts are collected, reading goes on behind the BODY tag under
// the same countdown.
bool LayoutRuns::firstPageSearch(PageRecord& record) {
    if (!m_context.tokenizer())
        return false;
    m_context.tokenizer()->seek(0, true);
    record.reset();
    // Cleared before the scan because this flag is also the result: it must tell what this search
    // found, not an earlier one. It also keeps a second BODY from overwriting the record.
    m_context.records().setFirstValid(false);
    if (m_context.links().usageLog && m_context.collectHosts())
        m_context.links().usageLog->clearLogHosts();

    // Text outside METADATA counts down; a LOGHOST restarts the count at 8.
    int32_t countdown = 100;
    bool inMetadata = false;
    uint32_t hosts = 0;
    while (countdown > 0) {
        int32_t position = 0;
        m_context.tokenizer()->sourcePosition(&position);
        const int32_t kind = m_context.tokenizer()->nextToken();
        if (kind == kHtmlTokenEnd)
            break;
        // Blank tokens leave the countdown alone, so long stretches of white space do not shorten
        // the search.
        if (kind == kHtmlTokenNone || kind == kHtmlTokenSpace)
            continue;
        if (kind == kHtmlTokenText || kind == kHtmlTokenBreakText) {
            if (!inMetadata)
                --countdown;
            continue;
        }
        if (kind != kHtmlTokenTag)
            return false;
        bool endTag = false;
        bool emptyTag = false;
        const uint32_t id = m_context.tokenizer()->tagKind(&endTag, &emptyTag);
        if (!m_context.firstRecordValid() && id == kHtmlBody && !endTag) {
            // The state and the start position are both taken after the BODY tag was read, so a
            // layout that restores them goes on with the body's content.
            if (!m_context.tokenizer()->saveState(record.savedState))
                return false;
            int32_t start = 0;
            m_context.tokenizer()->sourcePosition(&start);
            record.start = static_cast<uint32_t>(start);
            // Elsewhere linkEnd holds the start of the page a record was reached from. The first
            // page has none before it and points at itself.
            record.linkEnd = record.start;
            record.elements.addElement(*m_context.tokenizer(), m_context.baseState().state);
            record.attributes.pageColour = kColourUnset;
            record.style = m_context.baseState().state.style;
            record.format = m_context.baseState().state.format;
            record.pageNumber = 1;
            m_context.records().setFirstValid(true);
            if (!m_context.collectHosts())
                break;
            continue;
        }
        if (id == kHtmlReference || id == kHtmlGuide)
            continue;
        if (id == kHtmlMetadata) {
            inMetadata = !endTag;
            continue;
        }
        // At most 64 hosts are taken: each restarts the countdown, so an
        // unbounded run of them would keep the search reading to the end.
        // Any further one counts down as other elements do.
        WideString url;
        // The URL is read last, only when the other conditions hold. A LOGHOST without one is not
        // taken and counts down like any other tag.
        if (id == kHtmlLoghost && m_context.links().usageLog && !endTag && hosts < kMaxLogHosts &&
            m_context.tokenizer()->attributeText(kHtmlUrl, url)) {
            WideString prefix;
            m_context.tokenizer()->attributeText(kHtmlPrefix, prefix);
            int32_t encoding = 2;
            // A failed read may have changed the variable, so the default is set again.
            if (!m_context.tokenizer()->attributeValue(kHtmlEncoding, &encoding))
                encoding = 2;
            m_context.links().usageLog->addLogHost(url, prefix, encoding);
            ++hosts;
            // This can raise or lower the count: at 3 it goes back up to 8, at 90 it drops to 8. A
            // BODY not yet found must then come within the next eight counted tokens, unless
            // another host follows.
            countdown = 8;
            continue;
        }
        if (!inMetadata)
            --countdown;
    }
    return m_context.firstRecordValid();
}

// Mode 0 fills all columns of the screen, mode 1 builds a single line in the first column. Next is
// filled only on success with text left over. On failure the shown record keeps its contents, but
// the content height of the screen may already have changed.
bool LayoutRuns::layoutScreen(ScreenLayout& screen, PageRecord& next, bool& moreText,
                              bool& passedTopBreak, int32_t mode) {
    moreText = false;
    passedTopBreak = false;
    const Rect& first = m_context.column(0);
    if (first.width <= 0 || first.height <= 0 || !screen.pageRecord() || !m_context.tokenizer())
        return false;
    PageRecord& shown = *screen.pageRecord();
    // The run works on a copy: the screen and the next record get their
    // parts only when it succeeds.
    PageRecord working;
    if (!working.copyFrom(shown) || !working.ensureList())
        return false;
    working.hardBreak = 0;
    working.selectedHotspot = -1;

    // From here on nothing returns early: failures travel in ok, so that the tokenizer is closed
    // and endPaint matches this call on every path.
    m_context.beginPaint(1);
    LayoutRunState page{&working, working.list.get(), false};
    working.list->setAttributes(&shown.attributes);
    moreText = true;
    screen.setContentHeight(0);
    // The copied list can already hold items that were read ahead for this page. The mark starts
    // at the first of them, so they are laid out before new ones are read.
    DisplayListMark mark(working.list.get());
    bool ok = true;
    const uint32_t columns = mode == 1 ? 1 : m_context.columnCount();
    for (uint32_t i = 0; i < columns && moreText && ok; ++i) {
        const Rect& rect = m_context.column(i);
        LineBox box(rect.x, rect.y, rect.width, rect.height);
        const uint32_t before = working.start;
        bool passed = false;
        ok = layoutColumn(page, box, mark, moreText, passed, mode);
        passedTopBreak = passedTopBreak || passed;
        screen.setContentHeight(std::max(screen.contentHeight(), box.usedWithMargin()));
        // A column that ends beyond a boundary ends the screen too. With two columns, the second
        // then stays empty and its text opens the next screen.
        if (moreText && !m_context.noBoundaryBetween(working.start, before))
            break;
    }
    if (ok && moreText)
        ok = finishPage(page, mark);

    if (ok) {
        if (mode == 0)
            screen.setContentHeight(screen.contentHeight() + 1);
        DisplayList& list = *working.list;
        // With every item used, the list ends at its last entry. The generated flag is masked out
        // of that position to leave a plain source position.
        if (mark.atEnd() && list.entryCount() != 0)
            list.setEndPosition(list.entry(list.entryCount() - 1).position & ~kDisplayGenerated);
        // The items before the mark stay with the screen; the rest begin the
        // next page.
        screen.list().clear();
        // The list is both the source and the receiver of the second part. The screen's old list
        // is already cleared at this point, so a failed split leaves nothing to show and the
        // screen is reset.
        if (!DisplayList::splitAt(list, screen.list(), list, mark)) {
            m_context.hideAndReset(screen);
            ok = false;
        }
    }
    if (ok) {
        working.list->shrink();
        screen.mark().reset(&screen.list());
        screen.setLaidOut(1);
        if (moreText) {
            // A full screen after page 4 gives page 5. A line step keeps the number but never goes
            // below 2, since 1 belongs to the first page: from page 1 it gives 2, from page 4 it
            // stays 4.
            working.pageNumber =
                mode == 0 ? shown.pageNumber + 1 : std::max(working.pageNumber, int32_t{2});
            m_context.records().stamp(working);
            working.attributes = shown.attributes;
            // The link leads back to the page this one was reached from, together with the kind of
            // step that led here.
            working.linkEnd = shown.start;
            working.linkDirection = mode == 0 ? PageStep::kScreenForward : PageStep::kLineForward;
            // The end is not known until the new page is laid out itself; the end of this function
            // then fills it in for the page shown.
            working.contentEnd = ~0u;
            working.oneWay = 0;
            if (mode == 1)
                working.lineHeight = screen.contentHeight();
            // During the run the list pointed at the attributes of the shown record. The next
            // record has its own copy and must not keep a pointer into another record.
            working.list->setAttributes(nullptr);
            next.moveFrom(working);
            // A page numbered beyond the remembered last page proves that one is not the last:
            // with 12 remembered and 13 reached, it is forgotten. The comparison is unsigned, so a
            // negative number counts as very large and is kept.
            if (static_cast<uint32_t>(m_context.lastPageNumber()) <
                static_cast<uint32_t>(next.pageNumber))
                m_context.records().forgetLastPage();
        } else {
            m_context.records().setLastPage(shown.pageNumber, shown.start);
        }
        uint32_t firstPosition = 0;
        // Only the success of the call matters here. A screen without any source position leaves
        // contentEnd as it was.
        if (screen.list().firstSourcePosition(&firstPosition))
            shown.contentEnd = screen.list().endPosition();
    }
    m_context.tokenizer()->close();
    m_context.endPaint();
    return ok;
}

// Fills one column from the record's saved state, or from its start position when no items are
// waiting. A box that is already full returns true and leaves moreText unchanged.
bool LayoutRuns::layoutColumn(LayoutRunState& page, LineBox& box, DisplayListMark& mark,
                              bool& moreText, bool& passedTopBreak, int32_t mode) {
    passedTopBreak = false;
    if (box.full || box.remainingHeight() <= 0)
        return true;
    PageRecord& record = *page.record;
    record.savedState.rewind();
    m_context.tokenizer()->restoreState(record.savedState);
    // Waiting items were read before the state was saved, so the tokenizer must stay behind them;
    // moving it back to the start would read them a second time.
    if (!record.list || record.list->entryCount() == 0)
        m_context.tokenizer()->seekWithin(static_cast<int32_t>(record.start));
    m_context.applyTextStyle(record.style);
    bool firstInBox = box.usedHeight == 0;
    const bool ok = buildLines(page, box, mark, firstInBox, passedTopBreak, mode);
    // The end of the text is recognised by the mark resting on a flow end item. Anything else
    // under the mark, or nothing at all, means there is more.
    const BreakItem* item =
        mark.currentKind() == kDisplayBreakItem ? mark.entryOf<BreakItem>() : nullptr;
    moreText = !(item && item->type == BreakItem::kFlowEnd);
    return ok;
}

// Each pass builds one table step or one line. The loop ends when something no longer fits, a step
// fails, the box has no height left or, outside mode 0, after the first line produced.
bool LayoutRuns::buildLines(LayoutRunState& page, LineBox& box, DisplayListMark& mark,
                            bool& firstInBox, bool& passedTopBreak, int32_t mode) {
    bool producedAny = false;
    for (;;) {
        const uint32_t before = page.record->start;
        bool fits = false;
        bool produced = false;
        bool ok = false;
        if (mark.currentKind() == kDisplayTableStart)
            ok = m_context.tables().tableStep(mark, page, box, fits, firstInBox, mode, produced);
        // Also reached when a table step fails: the item is then tried as an ordinary line.
        if (!ok) {
            bool passed = false;
            ok = m_context.buildLine(page, box, mark, firstInBox, fits, produced, passed);
            passedTopBreak = passedTopBreak || passed;
        }
        // A line that did not move the record's start does not count in mode 1. Otherwise the line
        // step could end with a next record that starts where this one does.
        if (mode == 1 && page.record->start == before)
            produced = false;
        producedAny = producedAny || produced;
        if (!fits || !ok || box.remainingHeight() <= 0 || (mode != 0 && producedAny))
            return ok;
    }
}

// Takes the items between the last line and the next visible content off the list and keeps their
// effect in the record, so that the next page opens with real content and the right style. The
// loop has no step of its own: it relies on removeAt leaving the mark on the following item or at
// the end.
bool LayoutRuns::finishPage(LayoutRunState& page, DisplayListMark& mark) {
    PageRecord& record = *page.record;
    DisplayList& list = *page.list;
    for (;;) {
        if (mark.atEnd()) {
            page.styleChanged = false;
            if (!m_context.lines().readItemAt(page, mark))
                return false;
            if (page.styleChanged)
                m_context.applyTextStyle(record.style);
        }
        const int32_t kind = mark.currentKind();
        if (kind == kDisplayParagraphFormat) {
            const ParagraphFormat* format = mark.entryOf<ParagraphFormat>();
            // A format that starts a paragraph stays in the list, so the next page's layout still
            // meets the paragraph start. Other formats only update the record.
            if (!format || (format->flags & kParagraphStarts))
                break;
            record.format = *format;
            list.removeAt(mark);
        } else if (kind == kDisplayBreakItem) {
            const BreakItem* item = mark.entryOf<BreakItem>();
            if (!item)
                break;
            // The break is used up here and remembered as hardBreak. Two page breaks with nothing
            // but removable items between them therefore lead to one new page, not to an empty one
            // as well.
            if (item->type == BreakItem::kPageBreak)
                record.hardBreak = 1;
            else if (item->type != BreakItem::kParagraphEnd && item->type != BreakItem::kSpace &&
                     item->type != BreakItem::kHyphen)
                break;
            list.removeAt(mark);
        } else if (kind == kDisplayTextStyle) {
            const TextStyle* style = mark.entryOf<TextStyle>();
            if (!style)
                break;
            record.style = *style;
            list.removeAt(mark);
        } else {
            break;
        }
    }
    record.start = mark.atEnd() ? list.endPosition() : mark.currentPosition();
    // The state is saved behind the items read ahead. Those stay in the list, and the two together
    // are what the next column or page continues from.
    clearSavedState(record.savedState);
    return m_context.tokenizer()->saveState(record.savedState);
}

// Lays out the page that holds the position and stores the record of the page after it. Off screen
// it builds one line in a spare screen that is dropped on return, so only what the records learned
// remains. On screen there is nothing to do when the position is already shown.
bool LayoutRuns::layoutNextPage(uint32_t position, bool offScreen) {
    ScreenLayout* shown = nullptr;
    if (!offScreen && m_context.screenForPosition(PageStep::kSame, position, &shown))
        return true;
    ScreenLayout spare;
    ScreenLayout& target = offScreen ? spare : m_context.screen(m_context.chooseScreen());
    target.setPageRecord(m_context.findPageRecord(position, PageStep::kSame));
    if (!target.pageRecord())
        return false;
    PageRecord next;
    bool moreText = false;
    bool passedTopBreak = false;
    const bool ok = layoutScreen(target, next, moreText, passedTopBreak, offScreen ? 1 : 0);
    if (ok) {
        // A next record that cannot be stored is treated like the end of the text: the page just
        // laid out becomes the last one known.
        if (!moreText || !m_context.storePageRecord(next)) {
            m_context.records().setLastPage(target.pageRecord()->pageNumber,
                                            target.pageRecord()->start);
        }
    } else if (offScreen) {
        spare.reset();
    } else {
        m_context.hideAndReset(target);
    }
    m_context.rewindTokenizer();
    return ok;
}

// Measures the items of a laid out page again with the current fonts. Items are neither added nor
// moved; just space widths, text runs and font sized objects change.
void LayoutRuns::restylePage(PageRecord& record) {
    if (!record.list || !m_context.drawTarget())
        return;
    // A running copy, because record.style must remain the style at the start of the page.
    TextStyle style = record.style;
    bool due = true;
    int32_t spaceWidth = 0;
    // A style is selected only once something has to be measured with it. Three style items in a
    // row followed by a text run cost one selection, that of the third.
    const auto selectDue = [&]() {
        if (!due)
            return;
        m_context.applyTextStyle(style);
        Size size;
        spaceWidth = m_context.drawTarget()->measureText(u" ", 1, size) ? size.width : 0;
        due = false;
    };
    for (DisplayListMark mark(record.list.get()); !mark.atEnd(); mark.next()) {
        switch (mark.currentKind()) {
        case kDisplayBreakItem:
            if (BreakItem* item = mark.entryOf<BreakItem>()) {
                selectDue();
                if (item->type == BreakItem::kSpace)
                    item->parameter0 = static_cast<uint8_t>(spaceWidth);
            }
            break;
        case kDisplayTextRun:
            if (TextRun* run = mark.entryOf<TextRun>()) {
                selectDue();
                run->measure(*m_context.drawTarget());
            }
            break;
        case kDisplayTextStyle:
            if (const TextStyle* next = mark.entryOf<TextStyle>()) {
                style = *next;
                due = true;
            }
            break;
        case kDisplayEmbeddedItem:
            if (EmbeddedItem* item = mark.entryOf<EmbeddedItem>()) {
                if ((item->flags & EmbeddedItem::kFontSized) && item->object) {
                    const uint8_t font[3] = {
                        static_cast<uint8_t>(m_context.settings().baseFontSize), 128,
                        m_context.settings().face};
                    item->object->setFont(font);
                    Size size;
                    bool scalable = false;
                    int32_t flag = 0;
                    int32_t value = 0;
                    Size pair;
                    // When measuring fails, the item keeps its former width and height.
                    if (item->object->measure(size, scalable, m_context.drawTarget(), flag, value,
                                              pair)) {
                        item->width = size.width;
                        item->height = size.height;
                    }
                }
            }
            break;
        default:
            break;
        }
    }
}
