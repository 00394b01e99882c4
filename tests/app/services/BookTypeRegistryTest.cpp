/*
 * Drives BookTypeRegistry with hand-made book types, to pin the order in which types are asked,
 * the status the caller is left with and who deletes what. A FakeType logs its name whenever it is
 * asked and hands out a FakeBook when the path's end matches. Both add to counters kept in the
 * test body, which is how deletions are seen from outside. Those locals are declared ahead of the
 * registry and the books, so they are still there when the destructors write to them.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bookengine/reader/IBookInfo.h"
#include "bookengine/reader/IBookType.h"
#include "bookengine/registry/BookTypeRegistry.h"

namespace {

// A book that answers its title and author and counts its own deletion.
class FakeBook : public IBookInfo {
public:
    FakeBook(std::u16string title, std::u16string author, int* deleted)
        : m_title(std::move(title)), m_author(std::move(author)), m_deleted(deleted) {}
    // Runs when the test's unique_ptr<IBookInfo> lets go, so the count relies on the interface's
    // virtual destructor; the counter must be non-null and still alive.
    ~FakeBook() override { ++*m_deleted; }
    // The pointer reaches into m_title and is good only while the book lives.
    const char16_t* title() override { return m_title.c_str(); }
    const char16_t* author() override { return m_author.c_str(); }
    // From here on the answers are fixed; the tests read only title and author.
    const char16_t* publisher() override { return u""; }
    const char16_t* publicationDate() override { return u""; }
    const char16_t* catalogueId() override { return u""; }
    const char16_t* uniqueId() override { return u""; }
    const char16_t* language() override { return u""; }
    const char16_t* mimeType() override { return u""; }
    char16_t* metadataText(int32_t) override { return nullptr; }
    char16_t* namedMetadataText(const char16_t*) override { return nullptr; }
    int32_t* metadataInt(int32_t) override { return nullptr; }
    int32_t* namedMetadataInt(const char16_t*) override { return nullptr; }
    IByteData* metadataData(int32_t) override { return nullptr; }
    IByteData* namedPosition(const char16_t*) override { return nullptr; }
    bool isSample() override { return false; }
    bool secondFlag() override { return false; }
    float clippingLimit() override { return -1.1f; }
    float rangeFraction(const BookPosition&, const BookPosition&) override { return -1.1f; }
    int64_t bookLength() override { return 0; }
    int64_t locationOf(const BookPosition&) override { return -1; }
    IByteData* cover() override { return nullptr; }
    bool hasCover() override { return false; }
    bool hasTocPage() override { return false; }
    bool isDictionary() override { return false; }
    bool formatFlagA() override { return false; }
    bool formatFlagB() override { return false; }

private:
    std::u16string m_title;
    std::u16string m_author;
    int* m_deleted;
};

// Opens files whose path ends in its suffix; otherwise answers its refusal status. Its books
// count their deletion in the test's counter, which outlives the type.
class FakeType : public IBookType {
public:
    // Its books count their deletion in booksDeleted, which outlives the type.
    FakeType(std::u16string suffix, int32_t refusal, std::vector<std::string>* asked,
             std::string name, int* deleted, int* booksDeleted)
        : m_suffix(std::move(suffix)), m_refusal(refusal), m_asked(asked), m_name(std::move(name)),
          m_deleted(deleted), m_booksDeleted(booksDeleted) {}
    ~FakeType() override { ++*m_deleted; }
    IBookInfo* openBook(const char16_t* path, int32_t* status) override {
        // Logged before the path is looked at, so a type that refuses shows up in the log too.
        m_asked->push_back(m_name);
        // Building a u16string from a null pointer is undefined, so a null path is treated as an
        // empty one.
        const std::u16string text = path != nullptr ? path : u"";
        // The length test must come first: for a path shorter than the suffix the unsigned
        // subtraction would wrap and compare would throw. For "a.vela" and ".vela" it compares
        // from position 6 - 5 = 1.
        if (text.size() >= m_suffix.size() &&
            text.compare(text.size() - m_suffix.size(), m_suffix.size(), m_suffix) == 0) {
            *status = BookOpenSucceeded;
            // The caller owns the book; the type keeps no pointer to it.
            return new FakeBook(u"Title of " + text, u"Author", m_booksDeleted);
        }
        *status = m_refusal;
        return nullptr;
    }
    IDocument* openDocument(const char16_t*, int32_t* status) override {
        *status = BookOpenNotThisType;
        return nullptr;
    }

private:
    std::u16string m_suffix;
    int32_t m_refusal;
    std::vector<std::string>* m_asked;
    std::string m_name;
    int* m_deleted;
    int* m_booksDeleted;
};

TEST(BookTypeRegistryTest, EmptyRegistryLeavesTheStatusAlone) {
    BookTypeRegistry registry(BookTypeRegistry::Empty::Types);
    EXPECT_EQ(registry.count(), 0);
    // A value no type here writes, so finding it unchanged shows that the registry set no status
    // of its own.
    int32_t status = 77;
    EXPECT_EQ(registry.openBook(u"/tmp/book.vela", &status), nullptr);
    EXPECT_EQ(status, 77);
    EXPECT_EQ(registry.bookTypeAt(0), nullptr);
}

TEST(BookTypeRegistryTest, AsksTypesInOrderUntilOneOpensTheFile) {
    std::vector<std::string> asked;
    int typesDeleted = 0;
    int booksDeleted = 0;
    auto registry = std::make_unique<BookTypeRegistry>(BookTypeRegistry::Empty::Types);
    auto* first =
        new FakeType(u".vela", BookOpenNotThisType, &asked, "first", &typesDeleted, &booksDeleted);
    // Refuses with a different status than the first type, so the last lookup can tell whose
    // answer was kept.
    auto* second =
        new FakeType(u".zbk", BookOpenFailed, &asked, "second", &typesDeleted, &booksDeleted);
    registry->append(first);
    // A null type is dropped rather than stored, hence the count of 2 after three appends.
    registry->append(nullptr);
    registry->append(second);
    ASSERT_EQ(registry->count(), 2);

    int32_t status = 9;
    std::unique_ptr<IBookInfo> vela(registry->openBook(u"a.vela", &status));
    ASSERT_NE(vela, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(asked, (std::vector<std::string>{"first"}));

    asked.clear();
    // The first type writes its refusal before the second opens the file, so the 0 below shows
    // that success replaces an earlier refusal.
    std::unique_ptr<IBookInfo> zbk(registry->openBook(u"b.zbk", &status));
    ASSERT_NE(zbk, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(asked, (std::vector<std::string>{"first", "second"}));

    // No type takes it: the last type's status stands.
    asked.clear();
    EXPECT_EQ(registry->openBook(u"c.prc", &status), nullptr);
    EXPECT_EQ(status, BookOpenFailed);
    EXPECT_EQ(asked, (std::vector<std::string>{"first", "second"}));
    // FakeType writes through status unchecked, so this also requires that the registry never
    // passes a null status on to its types.
    EXPECT_EQ(registry->openBook(nullptr, nullptr), nullptr);

    // The books outlive the registry, which deletes only its types.
    registry.reset();
    // Both types were handed over by append, so the test must not delete first or second itself.
    EXPECT_EQ(typesDeleted, 2);
    EXPECT_EQ(booksDeleted, 0);
    EXPECT_EQ(std::u16string(vela->title()), u"Title of a.vela");
    EXPECT_EQ(std::u16string(zbk->author()), u"Author");
    vela.reset();
    zbk.reset();
    EXPECT_EQ(booksDeleted, 2);
}

} // namespace
