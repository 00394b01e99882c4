// The window's listener lists: adding, removing, and removal while a
// dispatch runs.

#include <gtest/gtest.h>

#include "bookengine/layout/HandlerList.h"

namespace {

struct Counter : Handler {
    int handle(const void*) override {
        ++calls;
        if (list && removeSelf)
            list->remove(this);
        return calls;
    }
    HandlerList* list = nullptr;
    bool removeSelf = false;
    int calls = 0;
};

TEST(HandlerList, AddRemoveAndRemovalDuringDispatch) {
    HandlerList list;
    Counter a, b, c;
    b.list = &list;
    b.removeSelf = true;
    ASSERT_TRUE(list.add(&a));
    ASSERT_TRUE(list.add(&b));
    ASSERT_TRUE(list.add(&c));
    EXPECT_TRUE(list.contains(&b));
    EXPECT_EQ(list.dispatch(nullptr), 1);
    EXPECT_FALSE(list.isBusy());
    EXPECT_EQ(list.count(), 2u); // compacted after the dispatch
    EXPECT_FALSE(list.contains(&b));
    list.dispatch(nullptr);
    EXPECT_EQ(b.calls, 1); // not called again
    EXPECT_EQ(a.calls, 2);
    EXPECT_FALSE(list.remove(&b));
    EXPECT_TRUE(list.remove(&a));
    EXPECT_EQ(list.count(), 1u);
}

} // namespace
