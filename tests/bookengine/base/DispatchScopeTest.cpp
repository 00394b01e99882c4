/*
 * Tests deferred deletion: destroyWhenIdle deletes an object at once when no DispatchScope is
 * open, and otherwise queues it until the outermost scope closes. The queue is then flushed in the
 * order of the requests, and requests made by destructors during the flush join its end. Tracked
 * objects write their names to a log when destroyed, so comparing the log shows both the order and
 * that nothing was deleted twice.
 */
#include <gtest/gtest.h>

#include "bookengine/base/DispatchScope.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Records its destruction in a shared log; optionally asks for more
// destruction (or opens a scope) from its destructor.
struct Tracked {
    Tracked(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    virtual ~Tracked() {
        // Logged before anything is handed on, so a name comes ahead of those its destructor
        // releases.
        log.push_back(name);
        if (selfAgain)
            destroyWhenIdle(this);
        // Closing this scope inside a destructor must not start a flush of its own while one is
        // already running.
        if (nestedScope) {
            DispatchScope inner;
            if (next)
                destroyWhenIdle(std::exchange(next, nullptr));
        } else if (next) {
            destroyWhenIdle(std::exchange(next, nullptr));
        }
    }
    std::vector<std::string>& log;
    std::string name;
    Tracked* next = nullptr;
    bool selfAgain = false;
    bool nestedScope = false;
};

struct Base {
    virtual ~Base() = default;
    int padding = 0;
};
// Base comes first, so the Tracked part lies at a different address within the same object.
// Comparing plain pointer values would take the two for separate objects and delete twice.
struct Derived : Base, Tracked {
    using Tracked::Tracked;
};

TEST(DispatchScope, DeletesAtOnceWhenNoScopeIsOpen) {
    std::vector<std::string> log;
    EXPECT_FALSE(DispatchScope::isOpen());
    destroyWhenIdle(new Tracked(log, "a"));
    destroyWhenIdle(std::make_unique<Tracked>(log, "b"));
    destroyWhenIdle(static_cast<Tracked*>(nullptr));
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
}

TEST(DispatchScope, DefersToTheOutermostScopeInRequestOrder) {
    std::vector<std::string> log;
    auto* a = new Tracked(log, "a");
    auto* b = new Tracked(log, "b");
    {
        DispatchScope outer;
        {
            DispatchScope inner;
            EXPECT_EQ(DispatchScope::depth(), 2);
            // b is requested before a although it was created later, so the log shows request
            // order, not creation order.
            destroyWhenIdle(b);
            destroyWhenIdle(a);
            destroyWhenIdle(b); // asked twice: deleted once
        }
        // The object survives the inner scope: an outer frame may use it.
        EXPECT_TRUE(log.empty());
        EXPECT_TRUE(pendingDestruction(a));
        EXPECT_TRUE(pendingDestruction(b));
        EXPECT_EQ(b->name, "b");
    }
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a"}));
    EXPECT_FALSE(DispatchScope::isOpen());
    EXPECT_EQ(DispatchScope::depth(), 0);
}

TEST(DispatchScope, DestructionAskedForDuringTheFlushRunsInTheSameFlush) {
    // Each case: the first object's destructor hands over the second, with
    // or without opening a scope of its own; both go in one flush, in order.
    for (bool nested : {false, true}) {
        std::vector<std::string> log;
        auto* first = new Tracked(log, "first");
        auto* second = new Tracked(log, "second");
        auto* third = new Tracked(log, "third");
        first->next = second;
        first->nestedScope = nested;
        {
            DispatchScope scope;
            destroyWhenIdle(first);
            destroyWhenIdle(third);
        }
        // third was queued before first's destructor ran, so second goes behind it. A flush
        // started by the nested scope would have put second ahead of third.
        EXPECT_EQ(log, (std::vector<std::string>{"first", "third", "second"})) << nested;
        EXPECT_FALSE(DispatchScope::isOpen());
    }
}

TEST(DispatchScope, ADestructorAskingForItselfAgainIsIgnored) {
    std::vector<std::string> log;
    auto* now = new Tracked(log, "now");
    now->selfAgain = true;
    // No scope is open here, so the repeated request arrives in the middle of an immediate
    // deletion; the second half repeats the case during a flush.
    destroyWhenIdle(now);
    auto* later = new Tracked(log, "later");
    later->selfAgain = true;
    {
        DispatchScope scope;
        destroyWhenIdle(later);
    }
    EXPECT_EQ(log, (std::vector<std::string>{"now", "later"}));
}

TEST(DispatchScope, KnowsAnObjectWhicheverBaseItIsSeenThrough) {
    std::vector<std::string> log;
    auto* object = new Derived(log, "derived");
    Base* asBase = object;
    Tracked* asTracked = object;
    ASSERT_NE(static_cast<void*>(asBase), static_cast<void*>(asTracked));
    {
        DispatchScope scope;
        destroyWhenIdle(asBase);
        EXPECT_TRUE(pendingDestruction(asTracked));
        destroyWhenIdle(asTracked); // the same object: not queued again
        EXPECT_FALSE(pendingDestruction(static_cast<Tracked*>(nullptr)));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"derived"}));
}

TEST(DispatchScope, NothingWaitsOnceTheFlushHasRun) {
    std::vector<std::string> log;
    {
        DispatchScope scope;
        destroyWhenIdle(new Tracked(log, "old"));
    }
    // The allocator may give fresh the address that old had. An entry left over from the flush
    // would make it look queued already, and the request below would be ignored.
    auto* fresh = new Tracked(log, "fresh");
    EXPECT_FALSE(pendingDestruction(fresh));
    {
        DispatchScope scope;
        destroyWhenIdle(fresh);
        EXPECT_TRUE(pendingDestruction(fresh));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"old", "fresh"}));
}

} // namespace
