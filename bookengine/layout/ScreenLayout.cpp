#include "bookengine/layout/ScreenLayout.h"

#include "bookengine/layout/AnnotationCursor.h"
#include "bookengine/layout/OffscreenBitmap.h"
#include "bookengine/layout/PageRecord.h"

ScreenLayout::ScreenLayout() : mark(&list), cursor(&list), deferredMark(&list) {
    pendingFrame.setKind(RectRegion::kNoFrame);
}

ScreenLayout::~ScreenLayout() = default;

void ScreenLayout::reset() {
    state = kScreenNone;
    pageRecord = nullptr;
    laidOut = 0;
    scrollBox = 0;
    contentHeight = 0;
    list.clear();
    mark.reset(&list);
    anchorA.clear();
    anchorB.clear();
    selectionRegion.reset();
    unitStart = 0;
    unitEnd = 0;
    cursor.reset(&list);
    freeHotspots();
    annotationCursor.reset();
    cachedRendering.release();
    drawn = 0;
    pageColour = 0xFFFFFF;
    drawStyle = TextStyle();
    pendingFrame.reset();
    pendingFrame.setKind(RectRegion::kNoFrame);
    pendingFrame.setLink(nullptr);
    pendingFrame.setObject(nullptr);
    marginBarDrawn = 0;
    drawingBox = 0;
    deferredMark.reset(&list);
    cornerBookmark = ~0u;
}

bool ScreenLayout::hasContent() const {
    return list.entryCount() != 0 || hotspotCount != 0 || cachedRendering != nullptr;
}

uint32_t ScreenLayout::pageStart() const {
    return pageRecord ? pageRecord->start : ~0u;
}
