/*
 * Sets a screen up and returns it to a free one for reuse. The constructor and reset bind the same
 * three marks to the screen's own item list, and both give the pending frame the kind that means
 * there is none. reset also drops the rendering and the annotation cursor that drawing kept.
 */
#include "bookengine/layout/ScreenLayout.h"

#include "bookengine/layout/AnnotationCursor.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/layout/PageRecord.h"

ScreenLayout::ScreenLayout() : m_mark(&m_list) {
    m_selection.cursor.reset(&m_list);
    m_drawing.deferredMark.reset(&m_list);
    m_drawing.pendingFrame.setKind(RectRegion::kNoFrame);
}

ScreenLayout::~ScreenLayout() = default;

void ScreenLayout::reset() {
    m_state = kScreenNone;
    m_pageRecord = nullptr;
    m_laidOut = 0;
    m_scrollBox = 0;
    m_contentHeight = 0;
    m_list.clear();
    m_mark.reset(&m_list);
    ScreenSelection& selection = m_selection;
    selection.anchorA.clear();
    selection.anchorB.clear();
    selection.region.reset();
    selection.unitStart = 0;
    selection.unitEnd = 0;
    selection.cursor.reset(&m_list);
    freeHotspots();
    ScreenDrawing& drawing = m_drawing;
    drawing.annotationCursor.reset();
    drawing.cachedRendering.release();
    drawing.drawn = 0;
    drawing.pageColour = 0xFFFFFF;
    drawing.drawStyle = TextStyle();
    drawing.pendingFrame.reset();
    // RectRegion::reset leaves kind 0 and keeps the link and the object, so the kind is set again
    // here and both references are dropped one by one.
    drawing.pendingFrame.setKind(RectRegion::kNoFrame);
    drawing.pendingFrame.setLink(nullptr);
    drawing.pendingFrame.setObject(nullptr);
    drawing.marginBarDrawn = 0;
    drawing.drawingBox = 0;
    drawing.deferredMark.reset(&m_list);
    drawing.cornerBookmark = ~0u;
}

bool ScreenLayout::hasContent() const {
    return m_list.entryCount() != 0 || m_hotspotCount != 0 || m_drawing.cachedRendering != nullptr;
}

uint32_t ScreenLayout::pageStart() const {
    return m_pageRecord ? m_pageRecord->start : ~0u;
}
