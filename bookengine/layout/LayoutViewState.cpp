// The layout's part of a view-state record: the current page's start, its
// scroll offsets and selected hotspot and, for a book whose tokenizer seeks,
// the tokenizer state and open elements at the page start, so that the page
// comes back exactly without laying out the text before it. A record that
// cannot be used is never an error: the page is laid out at its position.

#include "bookengine/layout/LayoutViewState.h"
#include "bookengine/layout/AnnotationStore.h"

#include "bookengine/layout/LayoutContext.h"
#include "bookengine/layout/PageStep.h"
#include "bookengine/layout/ViewStateBlock.h"
#include "bookengine/markup/HtmlNameIds.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/reader/BookSource.h"

bool LayoutViewState::saveViewState(ByteStream& stream, PagePair& pair) {
    PageRecord* current = m_context.currentPageRecord();
    if (!current)
        return false;
    BookSource* book = m_context.bookSource();
    if (!book && m_context.tokenizer())
        book = m_context.tokenizer()->inputSource();
    // Only a book that seeks can start a tokenizer from a saved state; the
    // others are replayed from the first page.
    const bool withoutDetails = !book || book->cannotSeek();
    return writeViewStateRecord(*current, m_context.layoutParameter(), withoutDetails, stream,
                                pair);
}

bool LayoutViewState::remakeOpenTable(PageRecord& record) {
    const ElementTable& elements = record.elements;
    uint32_t index = 0;
    bool found = false;
    uint32_t table = 0;
    for (bool more = elements.lastElement(&index); more;) {
        if (elements.tagIdAt(index) == kHtmlTable) {
            table = index;
            found = true;
            break;
        }
        uint32_t previous = 0;
        more = elements.previousElement(index, &previous);
        index = previous;
    }
    if (!found)
        return true;
    if (!record.ensureList())
        return false;
    // The TABLE, then its TR and TD when they are open inside it.
    uint32_t wanted = kHtmlTable;
    for (index = table;;) {
        const uint32_t id = elements.tagIdAt(index);
        if (id == wanted) {
            StoredTag tag(elements, index);
            const int32_t position = elements.positionAt(index);
            if (!m_context.elements().handleTableElement(*record.list,
                                                         static_cast<uint32_t>(position), id, tag))
                return false;
            if (wanted == kHtmlTd)
                break;
            wanted = wanted == kHtmlTable ? kHtmlTr : kHtmlTd;
        }
        uint32_t next = 0;
        if (!elements.nextElement(index, &next))
            break;
        index = next;
    }
    return true;
}

bool LayoutViewState::restoreViewState(const PagePair& pair, ByteStream& stream) {
    const uint32_t old = m_context.shownPosition();
    if (PageRecord* known = m_context.records().match(pair.start, PageStep::kSame)) {
        m_context.records().stamp(*known);
        if (known->start != old)
            m_context.setScreenState(old, kScreenHidden);
        m_context.setCurrentPosition(known->start);
        m_context.listener().positionChanged();
        return true;
    }

    m_context.freeMemory();
    PageRecord record;
    bool withoutDetails = false;
    const bool read =
        stream.remaining() != 0 && readViewStateRecord(record, stream, m_context.layoutParameter(),
                                                       m_context.baseState(), pair, withoutDetails);
    bool tableNeeded = true;
    if (!read || withoutDetails) {
        // Laid out at the stored position. A record without a tokenizer
        // state still gives the page's hotspot and box offsets.
        int32_t hotspot = -1;
        TypedSegmentedArray<ScrollBoxEntry> boxes{4};
        if (read) {
            hotspot = record.selectedHotspot;
            for (uint32_t i = 0; i < record.boxes.count(); ++i)
                boxes.append(record.boxes.at(i));
        }
        record.reset();
        PagePair at = pair;
        if (!m_context.layoutPage(at, record, 1))
            return false;
        record.selectedHotspot = hotspot;
        record.boxes.freeBlocks();
        for (uint32_t i = 0; i < boxes.count(); ++i)
            record.boxes.append(boxes.at(i));
        tableNeeded = !read;
    }
    if (tableNeeded && !remakeOpenTable(record))
        return false;

    m_context.records().stamp(record);
    record.attributes.pageColour = kColourUnset;
    const uint32_t start = record.start;
    const int32_t hotspot = record.selectedHotspot;
    record.selectedHotspot = -1;
    if (!m_context.storePageRecord(record))
        return false;
    if (start != old)
        m_context.setScreenState(old, kScreenHidden);
    m_context.setCurrentPosition(start);
    // Below -1 counts as none; past the page's hotspots it is the last one
    // once the page is drawn and its hotspots are known.
    m_context.selectHotspot(hotspot);
    m_context.listener().positionChanged();
    return true;
}

int32_t LayoutViewState::checkAnnotationHeader() {
    const int32_t parameter = m_context.layoutParameter();
    if (!m_context.links().annotations)
        return parameter;
    const int32_t stored = m_context.links().annotations->getLayoutMode();
    if (sameLayoutMode(static_cast<uint32_t>(stored), parameter))
        return stored;
    m_context.links().annotations->resetForLayoutMode();
    m_context.links().annotations->setLayoutMode(parameter);
    if (BookSource* book = m_context.bookSource())
        book->setCachedValue(0);
    return parameter;
}
