#pragma once
// The named frames of one level of a book window: the container stacks
// them along one axis (top to bottom by default) and gives each its extent
// by its size rule; a frame may itself be a frame container, which stacks
// its own frames along its own axis. It remembers which descendant took the
// focus last, so that the session finds the frame the reader works in.

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/layout/Control.h"

#include <cstdint>

// The object a frame's control belongs to (the view that embeds it).
class FrameView {
public:
    virtual ~FrameView() = default;
    // The height of the view's current page once it is laid out with that
    // width and the height left; 0 for a view without a layout.
    virtual int32_t setViewSize(int32_t width, int32_t height) {
        (void)width;
        (void)height;
        return 0;
    }
};

// Deletes the control of an owned frame.
class FrameDeleter {
public:
    virtual ~FrameDeleter() = default;
    virtual void deleteFrame(Control* control, bool nested) = 0;
};

class FrameContainer : public ContainerControl, public FrameDeleter {
public:
    // Frame flags.
    static constexpr uint8_t kNested = 1;
    static constexpr uint8_t kNotOwned = 2;
    static constexpr uint8_t kContentSized = 4;
    // Size types.
    static constexpr int32_t kPercent = 0;
    static constexpr int32_t kPixels = 1;
    static constexpr int32_t kUnits = 2;
    static constexpr int32_t kShares = 3;

    struct Frame {
        WideString name;
        uint8_t flags = kNotOwned;
        int32_t size = 1;
        int32_t sizeType = kShares;
        Control* control = nullptr;
        FrameView* view = nullptr;
    };

    FrameContainer();
    // Removes all frames (deleting the owned ones).
    ~FrameContainer() override;

    // Lays the frames out in the area and gives it back whole.
    Rect layOut(const Rect& available) override;
    int32_t layer() override { return 0; }
    // Keeps a weak link to the control that gained the focus (cleared when
    // it loses it), then tells the parent.
    void descendantFocusChanged(Control* control, Control* via, bool gained) override;
    // The container's own deleter: deletes the control.
    void deleteFrame(Control* control, bool nested) override;

    // A frame of one share that the container does not own; the control
    // joins the container's children first. The caller then sets the
    // entry's flags and size. False when the entry cannot be stored.
    bool addFrame(Control* control, FrameView* view, const WideString& name);
    // Nested containers empty themselves and stay; other controls leave
    // their parent; owned frames go to the deleter. The list is emptied.
    void removeAllFrames();
    // The view of the frame that holds the focused control, followed down
    // through nested containers; none when the focus is in no frame.
    FrameView* focusedFrame();

    uint32_t frameCount() const { return m_frames.count(); }
    Frame& frame(uint32_t i) { return m_frames.at(i); }
    void setVertical(bool vertical) { m_vertical = vertical; }
    void setUnit(int32_t unit) { m_unit = unit; }
    int32_t unit() const { return m_unit; }
    void setDeleter(FrameDeleter* deleter) { m_deleter = deleter ? deleter : this; }
    const Rect& area() const { return m_area; }

private:
    FrameDeleter* m_deleter;
    bool m_vertical = true;
    int32_t m_unit = 0;
    Rect m_area;
    ControlLink m_focusLink;
    TypedSegmentedArray<Frame> m_frames;
};
