#pragma once
// The listener a layout context tells its owner through (the reading
// session); it has a header of its own so the owner need not see the whole
// context.

// What a context tells its owner, in slot order. The layout context itself
// raises 0, 2, 3 and 5; the owner raises the others through the same
// listener for its own events. The defaults do nothing.
class LayoutListener {
public:
    virtual ~LayoutListener() = default;
    virtual void layoutReset() {}     // 0: after open
    virtual void documentClosing() {} // 1: the document is being closed
    virtual void positionChanged() {} // 2: the current position moved
    // 3: a screen went to the shown state; wasHidden is false when it had no
    // state yet. The answer is setScreenState's.
    virtual bool screenShown(bool wasHidden) {
        (void)wasHidden;
        return true;
    }
    virtual void pageImageMade() {}  // 4: a picture of a page was made
    virtual void screenHidden() {}   // 5
    virtual void documentLoaded() {} // 6: a document finished loading
};
