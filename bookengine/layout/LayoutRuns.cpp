// The layout runs: a screen run fills the columns of a screen with lines, the
// first-page search finds where the body begins, cached pages are styled
// again after a settings change.

#include "bookengine/layout/ImageObject.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/LineBuilder.h"
#include "bookengine/layout/UsageLog.h"
#include "bookengine/layout/Window.h"
#include "bookengine/markup/HtmlNameIds.h"
#include "bookengine/markup/HtmlTokenizer.h"

#include <algorithm>

namespace {

constexpr uint32_t kMaxLogHosts = 64;

} // namespace

bool LayoutContext::readMoreItems(PageState& page) {
    int32_t position = 0;
    m_tokenizer->sourcePosition(&position);
    while (m_tokenizer->nextToken() == kHtmlTokenNone) {
    }
    return handleToken(page, static_cast<uint32_t>(position));
}

bool LayoutContext::firstPageSearch(PageRecord& record) {
    if (!m_tokenizer)
        return false;
    m_tokenizer->seek(0, true);
    record.reset();
    m_firstValid = 0;
    if (m_usageLog && m_collectHosts)
        m_usageLog->clearLogHosts();

    // Text outside METADATA counts down; a LOGHOST restarts the count at 8.
    int32_t countdown = 100;
    bool inMetadata = false;
    uint32_t hosts = 0;
    while (countdown > 0) {
        int32_t position = 0;
        m_tokenizer->sourcePosition(&position);
        const int32_t kind = m_tokenizer->nextToken();
        if (kind == kHtmlTokenEnd)
            break;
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
        const uint32_t id = m_tokenizer->tagKind(&endTag, &emptyTag);
        if (!m_firstValid && id == kHtmlBody && !endTag) {
            if (!m_tokenizer->saveState(record.savedState))
                return false;
            int32_t start = 0;
            m_tokenizer->sourcePosition(&start);
            record.start = static_cast<uint32_t>(start);
            record.linkEnd = record.start;
            record.elements.addElement(*m_tokenizer, m_base.state);
            record.attributes.pageColour = kColourUnset;
            record.style = m_base.state.style;
            record.format = m_base.state.format;
            record.pageNumber = 1;
            m_firstValid = 1;
            if (!m_collectHosts)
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
        if (id == kHtmlLoghost && m_usageLog && !endTag && hosts < kMaxLogHosts &&
            m_tokenizer->attributeText(kHtmlUrl, url)) {
            WideString prefix;
            m_tokenizer->attributeText(kHtmlPrefix, prefix);
            int32_t encoding = 2;
            if (!m_tokenizer->attributeValue(kHtmlEncoding, &encoding))
                encoding = 2;
            m_usageLog->addLogHost(url, prefix, encoding);
            ++hosts;
            countdown = 8;
            continue;
        }
        if (!inMetadata)
            --countdown;
    }
    return m_firstValid != 0;
}

bool LayoutContext::layoutScreen(ScreenLayout& screen, PageRecord& next, bool& moreText,
                                 bool& passedTopBreak, int32_t mode) {
    (void)screen;
    (void)next;
    (void)mode;
    moreText = false;
    passedTopBreak = false;
    // Screens are laid out once the line builder is in.
    return false;
}

bool LayoutContext::layoutColumn(PageState& page, LineBox& box, DisplayListMark& mark,
                                 bool& moreText, bool& passedTopBreak, int32_t mode) {
    (void)page;
    (void)box;
    (void)mark;
    (void)mode;
    moreText = false;
    passedTopBreak = false;
    return false;
}

bool LayoutContext::buildLines(PageState& page, LineBox& box, DisplayListMark& mark,
                               bool& firstInBox, bool& passedTopBreak, int32_t mode) {
    (void)page;
    (void)box;
    (void)mark;
    (void)firstInBox;
    (void)mode;
    passedTopBreak = false;
    // Lines are built once the line builder is in.
    return false;
}

bool LayoutContext::finishPage(PageState& page, DisplayListMark& mark) {
    (void)page;
    (void)mark;
    return false;
}

bool LayoutContext::layoutNextPage(uint32_t position, bool offScreen) {
    ScreenLayout* shown = nullptr;
    if (!offScreen && screenForPosition(0, position, &shown))
        return true;
    ScreenLayout spare;
    ScreenLayout& target = offScreen ? spare : m_screens[chooseScreen()];
    target.pageRecord = findPageRecord(position, 0);
    if (!target.pageRecord)
        return false;
    PageRecord next;
    bool moreText = false;
    bool passedTopBreak = false;
    const bool ok = layoutScreen(target, next, moreText, passedTopBreak, offScreen ? 1 : 0);
    if (ok) {
        if (!moreText || !storePageRecord(next)) {
            m_lastPageNumber = target.pageRecord->pageNumber;
            m_lastPageStart = target.pageRecord->start;
        }
    } else if (offScreen) {
        spare.reset();
    } else {
        hideAndReset(target);
    }
    rewindTokenizer();
    return ok;
}

void LayoutContext::restylePage(PageRecord& record) {
    // Styles are measured again once text measurement is in.
    (void)record;
}
