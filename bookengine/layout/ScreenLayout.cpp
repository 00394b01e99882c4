#include "bookengine/layout/ScreenLayout.h"

#include "bookengine/layout/PageRecord.h"

ScreenLayout::ScreenLayout() : mark(&list), cursor(&list) {}

ScreenLayout::~ScreenLayout() = default;

void ScreenLayout::reset() {
    state = kScreenNone;
    pageRecord = nullptr;
    hotspotsBuilt = 0;
    hotspotCount = 0;
    laidOut = 0;
    scrollBox = 0;
    contentHeight = 0;
    list.clear();
    mark.reset(&list);
    anchorA.clear();
    anchorB.clear();
    selectionBounds = Rect(-10000, -10000, 20000, 20000);
    unitStart = 0;
    unitEnd = 0;
    cursor.reset(&list);
    selectedHotspot = -1;
    // Page drawing makes the annotation cursor and the cached rendering and
    // gives them back before a screen is reset; the screen only forgets them.
    annotationCursor = nullptr;
    cachedRendering = nullptr;
}

bool ScreenLayout::hasContent() const {
    return list.entryCount() != 0 || hotspotCount != 0 || cachedRendering != nullptr;
}

uint32_t ScreenLayout::pageStart() const {
    return pageRecord ? pageRecord->start : ~0u;
}
