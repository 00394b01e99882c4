#pragma once
// The listener a layout context tells its owner through (the reading
// session); it has a header of its own so the owner need not see the whole
// context.

// What a context tells its owner. The defaults do nothing.
class LayoutListener {
public:
    virtual ~LayoutListener() = default;
    virtual void layoutReset() {}     // 0: after open
    virtual void reserved1() {}       // 1
    virtual void positionChanged() {} // 2: the current position moved
    // 3: a screen went to the shown state; wasHidden is false when it had no
    // state yet. The answer is setScreenState's.
    virtual bool screenShown(bool wasHidden) {
        (void)wasHidden;
        return true;
    }
    virtual void reserved4() {}    // 4
    virtual void screenHidden() {} // 5
    virtual void reserved6() {}    // 6
};
