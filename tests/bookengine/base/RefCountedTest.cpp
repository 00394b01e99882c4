/*
 * Checks the life of counted objects through their handles. A new object starts with one reference
 * of its own; a RefPtr built from a raw pointer adds another, while adoptRef takes over the
 * existing one. A flag set by the destructor shows when the last reference goes. The link tests
 * then use the same handles to check that copying the fields of a LinkTarget leaves both counts
 * alone.
 */
#include "bookengine/base/LinkTarget.h"
#include "bookengine/base/RefPtr.h"

#include <gtest/gtest.h>

namespace {

// The flag is held by reference and must outlive the object. The protected destructor keeps tests
// from deleting the object directly, so it has to go through its references.
class Tracked : public RefCounted {
public:
    explicit Tracked(bool& destroyed) : m_destroyed(destroyed) {}

protected:
    ~Tracked() override { m_destroyed = true; }

private:
    bool& m_destroyed;
};

} // namespace

TEST(RefCountedTest, LastReferenceDestroysThroughTheBase) {
    bool destroyed = false;
    auto* object = new Tracked(destroyed);
    EXPECT_EQ(object->references(), 1);
    {
        RefPtr<Tracked> held(object); // a second reference
        RefPtr<Tracked> copy = held;
        EXPECT_EQ(object->references(), 3);
        copy.assign(object); // assigning what is held keeps it alive
        EXPECT_EQ(object->references(), 3);
    }
    // Both handles are gone, which leaves the reference the object was made with.
    EXPECT_EQ(object->references(), 1);
    EXPECT_FALSE(destroyed);
    // Adopting adds nothing to the count, so this single release brings it to 0.
    RefPtr<Tracked> owner = adoptRef(object);
    owner.release();
    EXPECT_TRUE(destroyed);
}

TEST(RefCountedTest, AdoptRefHoldsTheNewObjectsOwnReference) {
    bool destroyed = false;
    {
        RefPtr<Tracked> held = adoptRef(new Tracked(destroyed));
        EXPECT_EQ(held->references(), 1);
        RefPtr<Tracked> moved = std::move(held);
        EXPECT_EQ(moved->references(), 1);
    }
    EXPECT_TRUE(destroyed);
    EXPECT_FALSE(adoptRef<Tracked>(nullptr));
    // Held as its base, with the same one reference.
    bool baseGone = false;
    {
        RefPtr<RefCounted> base = adoptRef(new Tracked(baseGone));
        EXPECT_EQ(base->references(), 1);
    }
    EXPECT_TRUE(baseGone);
}

TEST(RefCountedTest, LinkCopiesItsFieldsButNotItsCount) {
    RefPtr<LinkTarget> first = adoptRef(new LinkTarget);
    first->kind = LinkTarget::kBookPosition;
    first->position = 42;
    first->title = WideString(u"Title");
    RefPtr<LinkTarget> held = first;

    RefPtr<LinkTarget> second = adoptRef(new LinkTarget);
    second->copyFrom(*first);
    EXPECT_EQ(second->kind, LinkTarget::kBookPosition);
    EXPECT_EQ(second->position, 42);
    EXPECT_TRUE(second->title == first->title);
    // The two references are first and held; a copied count would have given second 2 as well,
    // with only one handle to release it.
    EXPECT_EQ(first->references(), 2);
    EXPECT_EQ(second->references(), 1);
}

TEST(RefCountedTest, DictionaryEntryLinkCarriesTheBookAndTheWord) {
    RefPtr<LinkTarget> link = adoptRef(new LinkTarget);
    EXPECT_TRUE(link->setDictionaryEntry(WideString(u"EN1"), WideString(u"colour"),
                                         WideString(u"color"), WideString(u"color, n."), 17,
                                         0xFC09));
    EXPECT_EQ(link->kind, LinkTarget::kSessionPair);
    // The book and the word looked up are joined by a backtick, while the other spelling goes into
    // the name.
    EXPECT_TRUE(link->text == WideString(u"EN1`colour"));
    EXPECT_EQ(link->position, 17);
    EXPECT_TRUE(link->name == WideString(u"color"));
    EXPECT_TRUE(link->title == WideString(u"color, n."));
    EXPECT_EQ(link->language, 0xFC09);
    RefPtr<LinkTarget> copy = adoptRef(new LinkTarget);
    copy->copyFrom(*link);
    EXPECT_EQ(copy->language, 0xFC09);
}
