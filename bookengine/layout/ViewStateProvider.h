#pragma once
// The face of page controls whose view state goes into a location stream
// (the book page view, index views, list pages, the audio page, the cover).
// Operations in their order; the deleting destructor comes first.

#include <cstdint>

class ByteStream;

class ViewStateProvider {
public:
    // Kinds.
    static constexpr int32_t kBookPage = 1;
    static constexpr int32_t kIndexView = 2;
    static constexpr int32_t kListPage = 4;
    static constexpr int32_t kAudioPage = 6;
    static constexpr int32_t kCoverPage = 7;

    virtual ~ViewStateProvider() = default;
    // Which page control this is.
    virtual int32_t stateKind() = 0;
    // The current text position, -1 for none.
    virtual int32_t anchorPosition() = 0;
    virtual bool restoreState(ByteStream& stream) = 0;
    virtual bool saveState(ByteStream& stream) = 0;
    // The reading position's figures: the position, the page count and the
    // remaining length (in and out); false when the control has none.
    virtual bool readingFigures(int32_t& position, int32_t& pageCount, int32_t& length) = 0;
    // Applies the reader settings to the control (a layout again).
    virtual void refreshLayout() = 0;
};
