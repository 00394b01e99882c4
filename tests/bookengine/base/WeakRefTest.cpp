/*
 * Tests links that register with a list and learn when it goes away, and a table of registrations
 * built on such a list. Clearing or destroying the list detaches its links, so alive() turns
 * false; a link that is unlinked, reset or destroyed repairs its neighbours.
 */
#include <gtest/gtest.h>

#include "bookengine/base/WeakRef.h"

namespace {

TEST(WeakRef, ClearingAListClearsEveryLink) {
    WeakRefList list;
    WeakRef a, b, c;
    a.attach(&list);
    b.attach(&list);
    c.attach(&list);
    // A new link goes to the front, so the last one attached comes first.
    EXPECT_EQ(list.first(), &c);
    list.clear();
    EXPECT_TRUE(list.empty());
    for (WeakRef* link : {&a, &b, &c}) {
        EXPECT_EQ(link->list(), nullptr);
        EXPECT_EQ(link->next(), nullptr);
        EXPECT_EQ(link->previous(), nullptr);
    }
    // A cleared list takes no new links: attaching to it leaves the link dead and the list empty.
    WeakRef late;
    late.attach(&list);
    EXPECT_FALSE(late.alive());
    EXPECT_TRUE(list.empty());
}

TEST(WeakRef, UnlinkingFromAnyPlaceKeepsTheListWhole) {
    WeakRefList list;
    WeakRef a, b, c;
    a.attach(&list);
    b.attach(&list);
    c.attach(&list); // list: c b a
    // Removing the middle link must join its two neighbours in both directions.
    b.unlink();
    EXPECT_EQ(c.next(), &a);
    EXPECT_EQ(a.previous(), &c);
    c.unlink();
    EXPECT_EQ(list.first(), &a);
    EXPECT_EQ(a.previous(), nullptr);
    a.unlink();
    EXPECT_TRUE(list.empty());
    a.unlink(); // not registered: nothing
    EXPECT_TRUE(list.empty());
}

TEST(WeakRef, ALinkLeavesItsListWhenItGoesOutOfScope) {
    WeakRefList list;
    WeakRef outer(&list);
    {
        WeakRef inner(&list);
        EXPECT_EQ(list.first(), &inner);
    }
    EXPECT_EQ(list.first(), &outer);
    EXPECT_EQ(outer.previous(), nullptr);
    outer.reset(nullptr);
    EXPECT_TRUE(list.empty());
}

TEST(WeakRef, AGuardedCallSeesItsTargetGo) {
    // On the heap, so that it can be destroyed while the guard still exists.
    auto* target = new WeakRefList;
    WeakRef guard(target);
    delete target; // destroyed during the call: its destructor clears the list
    EXPECT_FALSE(guard.alive());
}

// The table finds a row by its object's address; the payload tells two rows of the same object
// apart.
struct Registration {
    void* object = nullptr;
    int payload = 0;
    bool dead = false;
};

TEST(HandleTable, RemovingAHandleTwiceRemovesOneRegistration) {
    int x = 0, y = 0;
    auto table = std::make_unique<HandleTable<Registration>>();
    table->add({&x, 1, false});
    table->add({&y, 2, false});
    table->add({&x, 3, false});
    WeakRef guard(&table->list());
    intptr_t handle = reinterpret_cast<intptr_t>(&x);
    intptr_t copy = handle;
    // Removes the first row that matches, payload 1, and sets the handle to -1 so that it cannot
    // remove the second one.
    table->remove(handle);
    EXPECT_EQ(handle, -1);
    ASSERT_EQ(table->count(), 2u);
    EXPECT_EQ(table->registrations().at(0).payload, 2);
    EXPECT_EQ(table->registrations().at(1).payload, 3);
    table->removeIfSet(handle); // -1: nothing
    EXPECT_EQ(table->count(), 2u);
    // An address that was never added matches no row.
    intptr_t absent = reinterpret_cast<intptr_t>(&guard);
    table->remove(absent);
    EXPECT_EQ(table->count(), 2u);
    // The copy still holds the address, so it removes the other row of x.
    table->removeIfSet(copy);
    EXPECT_EQ(table->count(), 1u);
    table.reset();
    EXPECT_FALSE(guard.alive());
}

} // namespace
