#pragma once

#include <cstdint>

// The numbered parameters of the platform object: sizes, margins and
// distances the engine's views ask for by number. The Spare values are in
// the generic table but nothing here reads them.
enum class PlatformMetric : int32_t {
    SmallestFontSize = 1,
    LargestFontSize = 2,
    DefaultFontSize = 3,
    ListFontSize = 4,
    FontSizeStep = 5,
    Spare6 = 6,
    DefaultHorizontalMargin = 7,
    DefaultVerticalMargin = 8,
    MarkBarWidth = 9,     // a margin-bar mark, one third of its hotspot
    MarkSquareSide = 10,  // a mark's square and the bookmark corner
    CornerMarkInset = 11, // the bookmark corner from the view's top right
    ProgressStripThickness = 12,
    ProgressBarHeight = 13,
    Spare14 = 14,
    ProgressHitMargin = 15,
    DrawingMarkColumnWidth = 16,
    DrawingBandHeight = 17,
    Spare19 = 19,
    Spare20 = 20,
    Spare23 = 23,
    DragDistance = 24,
    RowPadding = 44, // list rows and the drop-down's text part
    Spare45 = 45,
    PreviewLines = 46,
    PreviewColumns = 47,
    ListMinimumLines = 48,
    ListMaximumLines = 49,
    LinkSearchRadius = 51,
};
