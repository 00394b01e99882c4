// Controls and containers through recording controls: pointer routing and
// capture, layers, activation, focus, key routing, and handlers that destroy
// what is delivering their event.

#include <gtest/gtest.h>

#include "bookengine/layout/Control.h"
#include "bookengine/layout/HandlerList.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A leaf that records what reaches it, inside a rectangle.
class Recorder : public Control {
public:
    Recorder(std::string name, Rect rect, int32_t layer = 0, int32_t priority = -128)
        : m_name(std::move(name)), m_rect(rect), m_layer(layer), m_priority(priority) {}
    ~Recorder() override { detachFromParent(); }

    bool hitTest(const Point& p) override { return m_rect.containsPoint(p); }
    bool pointerDown(const Point&) override { return note("down"); }
    bool pointerMove(int32_t, const Point&) override { return note("move"); }
    bool pointerUp(const Point&) override { return note("up"); }
    bool setFocus(bool take) override {
        note(take ? "focus+" : "focus-");
        return take && takesFocus;
    }
    bool handleKey(const KeyEvent& event) override {
        note("key");
        if (onKey)
            return onKey(event);
        return takesKeys;
    }
    void paint(const Rect*) override { note("paint"); }
    void focusChanged(bool gained) override { note(gained ? "gained" : "lost"); }
    Rect layOut(const Rect& available) override { return available; }
    bool intersects(const Rect& area) override {
        return !m_rect.isEmpty() &&
               area.overlaps(Point{m_rect.x, m_rect.y}, Size{m_rect.width, m_rect.height});
    }
    int32_t layer() override { return m_layer; }
    int32_t pointerPriority() override { return m_priority; }
    void onActivationChanged(bool active) override { note(active ? "active" : "inactive"); }

    bool note(const char* what) {
        if (log)
            *log += m_name + ":" + what + " ";
        return true;
    }

    std::string* log = nullptr;
    bool takesFocus = true;
    bool takesKeys = false;
    std::function<bool(const KeyEvent&)> onKey;

private:
    std::string m_name;
    Rect m_rect;
    int32_t m_layer;
    int32_t m_priority;
};

class Box : public ContainerControl {
public:
    ~Box() override { detachFromParent(); }
    Rect layOut(const Rect& available) override { return ContainerControl::layOut(available); }
};

struct Tree : ::testing::Test {
    Box root;
    std::string log;
    Recorder* make(const char* name, Rect rect, int32_t layer = 0, int32_t priority = -128) {
        auto* r = new Recorder(name, rect, layer, priority);
        r->log = &log;
        EXPECT_TRUE(r->setParent(&root));
        owned.emplace_back(r);
        return r;
    }
    std::vector<std::unique_ptr<Recorder>> owned;
};

TEST_F(Tree, LayersOrderPaintingAndHitTestingAndPriorityComesFirst) {
    Recorder* back = make("back", Rect{0, 0, 50, 50}, 5);
    Recorder* first = make("first", Rect{0, 0, 50, 50});
    Recorder* second = make("second", Rect{0, 0, 50, 50});
    // Higher layers further back; among equal layers the newest first.
    ASSERT_EQ(root.childCount(), 3u);
    EXPECT_EQ(root.child(0), back);
    EXPECT_EQ(root.child(1), second);
    EXPECT_EQ(root.child(2), first);
    root.paint(nullptr);
    EXPECT_EQ(log, "back:paint second:paint first:paint ");
    // Hit testing goes front-most first: the child painted last.
    Control* target = nullptr;
    EXPECT_TRUE(root.findTarget(Point{5, 5}, target, false));
    EXPECT_EQ(target, first);
    // A child with a priority above -128 takes the pointer from further back.
    Recorder* eager = make("eager", Rect{0, 0, 10, 10}, 9, 0);
    EXPECT_TRUE(root.findTarget(Point{5, 5}, target, false));
    EXPECT_EQ(target, eager);
    // setParent to the same parent changes nothing.
    EXPECT_TRUE(first->setParent(&root));
    EXPECT_EQ(root.childCount(), 4u);
    // A painting area passes over the children it does not concern.
    log.clear();
    const Rect corner{40, 40, 5, 5};
    root.paint(&corner);
    EXPECT_EQ(log, "back:paint second:paint first:paint ");
}

TEST_F(Tree, PointerEventsGoToTheChildHitAndAnEngagedChildCapturesThem) {
    Recorder* left = make("left", Rect{0, 0, 10, 10});
    Recorder* right = make("right", Rect{20, 0, 10, 10});
    EXPECT_TRUE(root.pointerDown(Point{5, 5}));
    EXPECT_EQ(log, "left:focus+ left:down ");
    EXPECT_EQ(root.activeChild(), left);
    EXPECT_TRUE(root.activeChildHasFocus());
    log.clear();
    EXPECT_TRUE(root.pointerMove(0, Point{25, 5}));
    EXPECT_EQ(log, "left:focus- right:focus+ right:move ");
    EXPECT_EQ(root.activeChild(), right);
    // Engaged: everything goes to the active child, hit or not.
    left->activate(true);
    EXPECT_TRUE(root.isChildEngaged());
    EXPECT_EQ(root.activeChild(), left);
    log.clear();
    EXPECT_TRUE(root.pointerUp(Point{100, 100}));
    EXPECT_EQ(log, "left:up ");
    left->deactivate(0);
    EXPECT_FALSE(root.isChildEngaged());
    EXPECT_EQ(root.activeChild(), nullptr);
    // A miss with an active child: the container drops it and answers false.
    root.pointerDown(Point{25, 5});
    log.clear();
    EXPECT_FALSE(root.pointerDown(Point{100, 100}));
    EXPECT_EQ(log, "right:focus- ");
    EXPECT_EQ(root.activeChild(), nullptr);
}

TEST_F(Tree, ActivationClimbsToTheRootAndAnotherChildTakesItOver) {
    Box middle;
    ASSERT_TRUE(middle.setParent(&root));
    Recorder leaf("leaf", Rect{0, 0, 5, 5});
    Recorder other("other", Rect{0, 0, 5, 5});
    leaf.log = other.log = &log;
    ASSERT_TRUE(leaf.setParent(&middle));
    ASSERT_TRUE(other.setParent(&middle));
    leaf.activate(true);
    EXPECT_TRUE(leaf.isActive());
    EXPECT_TRUE(middle.isActive());
    EXPECT_TRUE(root.isActive());
    EXPECT_EQ(root.activeChild(), &middle);
    EXPECT_EQ(log, "leaf:focus+ leaf:active ");
    log.clear();
    other.activate(false);
    EXPECT_FALSE(leaf.isActive());
    EXPECT_EQ(middle.activeChild(), &other);
    EXPECT_EQ(log, "leaf:focus- leaf:inactive other:active ");
    // Deactivating the root's active branch reaches down to the leaf.
    log.clear();
    EXPECT_TRUE(middle.deactivate(0));
    EXPECT_FALSE(root.isActive());
    EXPECT_FALSE(middle.isActive());
    other.detachFromParent();
    leaf.detachFromParent();
    middle.detachFromParent();
}

TEST_F(Tree, FocusMovesThroughFocusChildAndRemembersThePreviousControl) {
    Recorder* a = make("a", Rect{0, 0, 5, 5});
    Recorder* b = make("b", Rect{0, 0, 5, 5});
    root.focusChild(a);
    EXPECT_TRUE(a->hasFocus());
    EXPECT_EQ(a->focusHolder(), &root);
    root.focusChild(b);
    EXPECT_FALSE(a->hasFocus());
    EXPECT_EQ(root.focused(), b);
    EXPECT_EQ(root.previousFocus(), a);
    EXPECT_EQ(log, "a:gained a:lost b:gained ");
    // No control is a focus scope: a request has no effect.
    a->requestFocus();
    EXPECT_EQ(root.focused(), b);
    // The previous focus is a weak link.
    owned.erase(owned.begin()); // destroys a
    EXPECT_EQ(root.previousFocus(), nullptr);
    b->dropFocus();
    EXPECT_EQ(root.focused(), nullptr);
    EXPECT_FALSE(b->hasFocus());
}

TEST_F(Tree, KeysGoToTheHandlersLastFirstThenTheFocusedControlAndItsAncestors) {
    Recorder* h1 = make("h1", Rect{});
    Recorder* h2 = make("h2", Rect{});
    Recorder* field = make("field", Rect{});
    root.addKeyHandler(h1, 0);
    root.addKeyHandler(h2, 0);
    root.focusChild(field);
    log.clear();
    EXPECT_FALSE(root.handleKey(KeyEvent{}));
    EXPECT_EQ(log, "h2:key h1:key field:key ");
    // A handler that removes itself: the others are still offered the key once.
    h2->onKey = [&](const KeyEvent&) {
        root.removeKeyHandler(h2);
        return false;
    };
    log.clear();
    root.handleKey(KeyEvent{});
    EXPECT_EQ(log, "h2:key h1:key field:key ");
    EXPECT_EQ(root.keyHandlerCount(), 1u);
    // Detaching a control takes its handler entry from the root.
    h1->detachFromParent();
    EXPECT_EQ(root.keyHandlerCount(), 0u);
}

TEST_F(Tree, AKeyHandlerThatDestroysItsControlEndsTheRouting) {
    Recorder* field = make("field", Rect{});
    Recorder* handler = make("handler", Rect{});
    root.addKeyHandler(handler, 0);
    root.focusChild(field);
    handler->onKey = [&](const KeyEvent&) {
        for (auto& control : owned) // both controls go once the key is routed
            destroyWhenIdle(std::move(control));
        owned.clear();
        return false;
    };
    log.clear();
    EXPECT_FALSE(root.handleKey(KeyEvent{}));
    // The field, closing, is not offered the key; its focus goes with it.
    EXPECT_EQ(log, "handler:key field:lost ");
    EXPECT_EQ(root.childCount(), 0u);
    EXPECT_EQ(root.focused(), nullptr);
    EXPECT_EQ(root.keyHandlerCount(), 0u);

    // The focused control destroying its own container.
    auto box = std::make_unique<Box>();
    auto leaf = std::make_unique<Recorder>("leaf", Rect{});
    ASSERT_TRUE(leaf->setParent(box.get()));
    box->focusChild(leaf.get());
    leaf->onKey = [&](const KeyEvent&) {
        destroyWhenIdle(std::move(leaf));
        destroyWhenIdle(std::move(box));
        return false;
    };
    Box* raw = box.get();
    EXPECT_FALSE(raw->handleKey(KeyEvent{}));
    EXPECT_FALSE(box);
    EXPECT_FALSE(DispatchScope::isOpen());
}

TEST_F(Tree, TransformsComposeUpToTheAncestor) {
    struct Shifted : Box {
        void transform(Transform2D& out, bool) override { out = Transform2D{1, 0, 10, 0, 1, -20}; }
    };
    Shifted outer, inner;
    Recorder leaf("leaf", Rect{});
    ASSERT_TRUE(inner.setParent(&outer));
    ASSERT_TRUE(leaf.setParent(&inner));
    // The leaf's own identity, the inner's shift; the outer's own only
    // without stopBelow.
    const Point below = leaf.mapToAncestor(Point{1, 2}, &outer, true);
    const Point through = leaf.mapToAncestor(Point{1, 2}, &outer, false);
    EXPECT_EQ(below.x, 11);
    EXPECT_EQ(below.y, 22);
    EXPECT_EQ(through.x, 21);
    EXPECT_EQ(through.y, 42);
    EXPECT_EQ(leaf.root(), &outer);
    EXPECT_TRUE(leaf.isDescendantOf(&outer));
    leaf.detachFromParent();
    inner.detachFromParent();
}

struct Remover : Handler {
    int handle(const void*) override {
        ++calls;
        if (victim)
            list->remove(victim);
        if (destroyList)
            destroyWhenIdle(std::move(owner));
        return calls;
    }
    HandlerList* list = nullptr;
    Handler* victim = nullptr;
    bool destroyList = false;
    std::unique_ptr<HandlerList>& owner;
    explicit Remover(std::unique_ptr<HandlerList>& o) : owner(o) {}
    int calls = 0;
};

TEST(HandlerListReentry, AListenerRemovingAnotherOrLettingTheListGoEndsCleanly) {
    auto list = std::make_unique<HandlerList>();
    Remover a(list), b(list), c(list);
    a.list = list.get();
    a.victim = &b;
    list->add(&a);
    list->add(&b);
    list->add(&c);
    list->dispatch(nullptr);
    EXPECT_EQ(b.calls, 0);
    EXPECT_EQ(c.calls, 1);
    EXPECT_EQ(list->count(), 2u);
    // The first listener lets the list go: it is deleted once the dispatch
    // is over, the others told first.
    a.victim = nullptr;
    a.destroyList = true;
    HandlerList* raw = list.get();
    raw->dispatch(nullptr);
    EXPECT_FALSE(list);
    EXPECT_EQ(c.calls, 2);
}

} // namespace
