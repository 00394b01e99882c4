/*
 * Checks a text scan over a book by comparing it with the book's own markup and with simple linear
 * searches. Each test writes a book into a temporary folder, opens it, and copies the fragments
 * met on a forward walk into a list. That list is the reference: backward walks, seeks, single
 * steps and moves by a fraction of the book's length must all agree with it. The first tests drive
 * the scan directly; the last ones go through an opened document, whose fixture collects the
 * reference list before each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bookengine/base/WideString.h"
#include "bookengine/reader/BerylLinkTarget.h"
#include "bookengine/reader/IDocument.h"
#include "bookengine/reader/TextScan.h"
#include "bookengine/session/VelaBookType.h"
#include "bookengine/session/VelaTextScan.h"
#include "tests/bookengine/session/ScanTestSupport.h"

namespace {

// A copy of one scanned word with its byte range in the markup. Both ends are inclusive, so the
// length is end - start + 1: a five-byte word that starts at 52 ends at 56.
struct Fragment {
    std::string text;
    int64_t start;
    int64_t end;
    bool operator==(const Fragment& o) const {
        return text == o.text && start == o.start && end == o.end;
    }
};

// Labels are UTF-16 while positions count bytes of the markup, so texts are compared as UTF-8. An
// accented letter such as U+00E9 is one unit in the label but two bytes in the book.
std::string utf8(const char16_t* text) {
    WideString w(text);
    std::string out;
    w.toUtf8(out);
    return out;
}

// Copies the values out of the current target, so the result stays valid after the scan moves on.
// It is only meaningful while the scan stands on a fragment.
Fragment currentOf(ITextScan& scan) {
    BerylLinkTarget* t = scan.current();
    return {utf8(t->label()), t->target().value(), t->secondPosition().value()};
}

// A scan without fragments is at its end straight after toStart(), so the result is then empty.
std::vector<Fragment> walkForward(ITextScan& scan) {
    std::vector<Fragment> out;
    for (scan.toStart(); !scan.atEnd(); scan.next())
        out.push_back(currentOf(scan));
    return out;
}

// atEnd() also turns true when the scan steps off the front, so the same condition ends this walk.
// Inserting at the front puts the list in ascending order, ready to compare directly with
// walkForward().
std::vector<Fragment> walkBackward(ITextScan& scan) {
    std::vector<Fragment> out;
    for (scan.toEnd(); !scan.atEnd(); scan.previous())
        out.insert(out.begin(), currentOf(scan));
    return out;
}

// The parameter is a name that markupFor() turns into markup; each case writes its book into a
// folder of its own.
class TextScanBooks : public ::testing::TestWithParam<const char*> {
protected:
    fixtures::TempFolder folder;
};

// "short" has a title that must not show up as words, plus a double space and a line break between
// words. "multibyte" has two- and three-byte characters and text outside the paragraph. Any name
// not listed here gets the unbroken prose.
std::string markupFor(const std::string& name) {
    if (name == "short")
        return "<html><head><title>Not Shown</title></head><body><p>Hello world.</p>"
               "<p>Second  paragraph\nhere</p></body></html>";
    if (name == "multibyte")
        return "<html><body><p>caf\xC3\xA9 na\xC3\xAFve</p> \xE6\x97\xA5\xE6\x9C\xAC "
               "\xC3\xA9t\xC3\xA9</body></html>";
    if (name == "long")
        return scantest::longMarkup(30000);
    // One long paragraph: no markup for many batches.
    return "<html><body><p>" + fixtures::generateProse(20000, 3) + "</p></body></html>";
}

// Forward and backward walks meet the same fragments, in ascending order,
// each holding exactly the book's bytes from its first to its last
// position, and together they are the book's words.
TEST_P(TextScanBooks, WalksMeetTheBooksWords) {
    const std::string markup = markupFor(GetParam());
    const std::string path = folder.path("book.velabook");
    ASSERT_TRUE(scantest::writeTextBook(path, markup));
    VelaTextScan scan(scantest::widen(path).c_str());
    ASSERT_TRUE(scan.isOpen());

    const std::vector<Fragment> forward = walkForward(scan);
    std::vector<std::string> words;
    for (size_t i = 0; i < forward.size(); ++i) {
        const Fragment& f = forward[i];
        words.push_back(f.text);
        // Equality is allowed because a one-byte word starts and ends at the same position.
        ASSERT_LE(f.start, f.end) << i;
        if (i > 0) {
            ASSERT_LT(forward[i - 1].end, f.start) << i;
        }
        // The end is inclusive, so it must stay below the size; this also keeps the substr() below
        // within the markup.
        ASSERT_LT(f.end, static_cast<int64_t>(markup.size()));
        EXPECT_EQ(
            markup.substr(static_cast<size_t>(f.start), static_cast<size_t>(f.end - f.start + 1)),
            f.text)
            << i;
    }
    // The checks in the loop would still pass if the scan skipped a word; comparing the whole list
    // catches that.
    EXPECT_EQ(words, scantest::visibleWords(markup));
    EXPECT_EQ(walkBackward(scan), forward);
}

INSTANTIATE_TEST_SUITE_P(Books, TextScanBooks,
                         ::testing::Values("short", "multibyte", "long", "unbroken"));

TEST(VelaTextScan, EndsAndSteppingBackAndForth) {
    fixtures::TempFolder folder;
    const std::string markup = scantest::longMarkup(12000);
    const std::string path = folder.path("book.velabook");
    ASSERT_TRUE(scantest::writeTextBook(path, markup));
    VelaTextScan scan(scantest::widen(path).c_str());
    const std::vector<Fragment> all = walkForward(scan);
    ASSERT_GT(all.size(), 100u);

    // Before the first fragment: at end; the next step is the first again.
    scan.toStart();
    EXPECT_EQ(currentOf(scan), all.front());
    scan.previous();
    EXPECT_TRUE(scan.atEnd());
    // A second step off the front must not add up: the single next() below still has to reach the
    // first fragment.
    scan.previous();
    EXPECT_TRUE(scan.atEnd());
    scan.next();
    ASSERT_FALSE(scan.atEnd());
    EXPECT_EQ(currentOf(scan), all.front());

    // Past the last: at end; a step back is the last again.
    scan.toEnd();
    EXPECT_EQ(currentOf(scan), all.back());
    scan.next();
    EXPECT_TRUE(scan.atEnd());
    scan.next();
    EXPECT_TRUE(scan.atEnd());
    scan.previous();
    ASSERT_FALSE(scan.atEnd());
    EXPECT_EQ(currentOf(scan), all.back());

    // next then previous comes back, across batch boundaries too.
    scan.toStart();
    // Each round steps forward, back and forward again, a net move of one, so the scan enters
    // round i standing on all[i]. Writing the bound as i + 1 keeps all[i + 1] in range.
    for (size_t i = 0; i + 1 < all.size(); ++i) {
        scan.next();
        ASSERT_EQ(currentOf(scan), all[i + 1]) << i;
        scan.previous();
        ASSERT_EQ(currentOf(scan), all[i]) << i;
        scan.next();
    }
}

TEST(VelaTextScan, SeekStandsOnTheFirstFragmentAtOrAfterThePosition) {
    fixtures::TempFolder folder;
    const std::string markup = scantest::longMarkup(12000);
    const std::string path = folder.path("book.velabook");
    ASSERT_TRUE(scantest::writeTextBook(path, markup));
    VelaTextScan scan(scantest::widen(path).c_str());
    const std::vector<Fragment> all = walkForward(scan);
    ASSERT_FALSE(all.empty());

    // Covers a position before the book, starts, places inside and just past a fragment, and both
    // sides of 4096. The last entry is the final start, the highest position that still has a
    // fragment to stand on.
    std::vector<int64_t> positions = {-5,
                                      0,
                                      1,
                                      all[10].start,
                                      all[10].start + 1,
                                      all[10].end,
                                      all[200 % all.size()].end + 1,
                                      4095,
                                      4096,
                                      4097,
                                      8191,
                                      all.back().start};
    for (int64_t p : positions) {
        // Counts the fragments that start before p, which is the index of the first one at or
        // after it. With starts 52 and 58, p = 53 gives 1: a position inside a word leads to the
        // next word, not to the one containing it.
        size_t expected = 0;
        while (expected < all.size() && all[expected].start < p)
            ++expected;
        scan.seek(BookPosition(p));
        ASSERT_FALSE(scan.atEnd()) << p;
        EXPECT_EQ(currentOf(scan), all[expected]) << p;
        // The walk goes on from there, both ways.
        if (expected > 0) {
            // Skipped for the first fragment, where a step back would leave the scan at its end.
            scan.previous();
            EXPECT_EQ(currentOf(scan), all[expected - 1]) << p;
        }
    }
    // Past the last fragment's start: nothing is left.
    scan.seek(BookPosition(all.back().start + 1));
    EXPECT_TRUE(scan.atEnd());
    scan.seek(BookPosition(static_cast<int64_t>(markup.size()) * 10));
    EXPECT_TRUE(scan.atEnd());
    scan.previous();
    EXPECT_EQ(currentOf(scan), all.back());
}

TEST(VelaTextScan, NoBookGivesAnEmptyScan) {
    fixtures::TempFolder folder;
    const std::string path = folder.path("not-a-book.txt");
    // The loop below tries two ways to have no book: a file that exists but holds plain text, and
    // a path with no file.
    ASSERT_TRUE(
        scantest::writeFile(path, fixtures::bytesOf("just some words, no record database")));
    for (const std::string& p : {path, folder.path("missing.velabook")}) {
        VelaTextScan scan(scantest::widen(p).c_str());
        EXPECT_FALSE(scan.isOpen());
        EXPECT_TRUE(scan.atEnd());
        scan.toStart();
        EXPECT_TRUE(scan.atEnd());
        // Moves and seeks on a scan that is not open must leave it at its end.
        scan.next();
        scan.previous();
        scan.seek(BookPosition(3));
        scan.toEnd();
        EXPECT_TRUE(scan.atEnd());
        // Even with no book, current() gives an object; the invalid target is what tells that
        // there is no fragment.
        ASSERT_NE(scan.current(), nullptr);
        EXPECT_FALSE(scan.current()->target().isValid());
    }
    VelaTextScan none(nullptr);
    EXPECT_TRUE(none.atEnd());
}

// Being open and having fragments are separate: this book opens, but its only paragraph holds a
// space.
TEST(VelaTextScan, BookWithoutWords) {
    fixtures::TempFolder folder;
    const std::string path = folder.path("empty.velabook");
    ASSERT_TRUE(scantest::writeTextBook(path, "<html><body><p> </p><hr/></body></html>"));
    VelaTextScan scan(scantest::widen(path).c_str());
    EXPECT_TRUE(scan.isOpen());
    scan.toStart();
    EXPECT_TRUE(scan.atEnd());
    scan.toEnd();
    EXPECT_TRUE(scan.atEnd());
}

// Markup put together from pieces that stress where reading can start
// again: skipped elements whose content holds "<" and ">", comments and
// declarations next to words, ">" and "&" in running text, words longer than
// a token, ideographs, a head in the middle of the body. Whatever the
// fragments are, walking forward, walking backward and seeking agree.
TEST(VelaTextScan, GeneratedMarkupWalksAgree) {
    static const char* const kPieces[] = {
        "word ",
        "<p>",
        "</p>",
        "<b>",
        "</b>",
        " ",
        "\n",
        "&amp;",
        "&#65;",
        "x>y ",
        ">>",
        "&",
        "<script>if (a<b) c();</script>",
        "<!-- c <b> -->",
        "<!DOCTYPE x>",
        "<?pi x?>",
        "<br/>",
        "\xE6\x97\xA5\xE6\x9C\xAC",
        "caf\xC3\xA9 ",
        "averyveryverylongwordthatexceedsthirtycharacterscertainly ",
        "<a href=\"x y\">",
        "</a>",
        "<head><title>T</title></head>",
        "<body>",
        "<style>a>b{}</style>",
        "<select><option>o</option></select>"};
    fixtures::TempFolder folder;
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        // The standard fixes the sequence mt19937 yields for a seed, so the seed printed with a
        // failure is enough to build the same markup again.
        std::mt19937 random(seed);
        std::string markup;
        // Between 200 and 3199 pieces.
        const size_t count = 200 + random() % 3000;
        for (size_t i = 0; i < count; ++i)
            markup += kPieces[random() % (sizeof kPieces / sizeof kPieces[0])];
        const std::string path = folder.path("generated" + std::to_string(seed));
        ASSERT_TRUE(scantest::writeTextBook(path, markup));
        VelaTextScan scan(scantest::widen(path).c_str());
        const std::vector<Fragment> forward = walkForward(scan);
        ASSERT_FALSE(forward.empty()) << seed;
        for (size_t i = 1; i < forward.size(); ++i)
            ASSERT_LT(forward[i - 1].end, forward[i].start) << seed << " " << i;
        ASSERT_EQ(walkBackward(scan), forward) << seed;
        for (int k = 0; k < 20; ++k) {
            // The + 1 lets p equal the markup's size, a position past every fragment.
            const int64_t p = static_cast<int64_t>(random() % (markup.size() + 1));
            size_t expected = 0;
            while (expected < forward.size() && forward[expected].start < p)
                ++expected;
            scan.seek(BookPosition(p));
            // No fragment starts at or after p, so the seek must leave the scan at its end.
            if (expected == forward.size()) {
                EXPECT_TRUE(scan.atEnd()) << seed << " " << p;
                continue;
            }
            ASSERT_FALSE(scan.atEnd()) << seed << " " << p;
            EXPECT_EQ(currentOf(scan), forward[expected]) << seed << " " << p;
        }
    }
}

// ---------------------------------------------------------------------------
// The document's slots

class VelaDocumentScan : public ::testing::Test {
protected:
    void SetUp() override {
        markup = scantest::longMarkup(12000);
        path = folder.path("book.velabook");
        ASSERT_TRUE(scantest::writeTextBook(path, markup));
        // Starts at a value other than the expected 0, so the check below passes only if
        // openDocument() wrote the status.
        int32_t status = -1;
        document.reset(type.openDocument(scantest::widen(path).c_str(), &status));
        ASSERT_EQ(status, 0);
        ASSERT_NE(document, nullptr);
        std::unique_ptr<ITextScan> scan(document->openTextScan());
        ASSERT_NE(scan, nullptr);
        fragments = walkForward(*scan);
        // Also guarantees that the tests may index the sixth fragment and the third from the end.
        ASSERT_GT(fragments.size(), 100u);
        length = static_cast<int64_t>(markup.size());
    }

    fixtures::TempFolder folder;
    std::string markup;
    std::string path;
    // Members are destroyed in reverse order, so the document goes before the type that opened it
    // and before the folder holding its file.
    VelaBookType type;
    std::unique_ptr<IDocument> document;
    std::vector<Fragment> fragments;
    int64_t length = 0;
};

TEST_F(VelaDocumentScan, FractionsOutsideTheRulesGiveNoPosition) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Fractions beyond 1 in size, NaN and the infinities are refused, and so are starting
    // positions outside the book. The latter are paired with fractions pointing inward, so a
    // target that would land inside the book does not rescue them.
    const struct {
        int64_t position;
        float fraction;
    } cases[] = {{100, 1.5f}, {100, -1.01f}, {100, nan}, {100, inf},
                 {100, -inf}, {-1, 0.1f},    {-5, 0.1f}, {length + 1, -0.1f}};
    for (const auto& c : cases)
        EXPECT_FALSE(document->moveByFraction(BookPosition(c.position), c.fraction).isValid())
            << c.position << " " << c.fraction;
    // A zero move gives the position back as it is, without shifting it to a fragment's edge.
    EXPECT_EQ(document->moveByFraction(BookPosition(1234), 0.0f), BookPosition(1234));
}

TEST_F(VelaDocumentScan, ForwardMovesEndOnTheFragmentAtTheTarget) {
    for (float fraction : {0.01f, 0.1f, 0.25f, 0.5f, 1.0f}) {
        const int64_t from = fragments[5].start;
        const BookPosition moved = document->moveByFraction(BookPosition(from), fraction);
        ASSERT_TRUE(moved.isValid()) << fraction;
        // The cast drops the fractional part. From 100 in a book of 12000 bytes, 0.25 gives 3100;
        // 1.0 would give 12100 and is cut to 12000 below.
        int64_t target = from + static_cast<int64_t>(fraction * static_cast<double>(length));
        if (target > length)
            target = length;
        // The last fragment that starts at or before the target, by its end.
        const Fragment* expected = nullptr;
        // There is no early exit, so the last match stays.
        for (const Fragment& f : fragments)
            if (f.start <= target)
                expected = &f;
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(moved.value(), expected->end) << fraction;
        EXPECT_GT(moved.value(), from);
    }
}

TEST_F(VelaDocumentScan, BackwardMovesStartOnTheFragmentAtTheTarget) {
    for (float fraction : {-0.01f, -0.1f, -0.5f, -1.0f}) {
        // Starts near the end of the book so that the smaller steps have room; -1.0 reaches below
        // zero and is cut to 0.
        const int64_t from = fragments[fragments.size() - 3].start;
        const BookPosition moved = document->moveByFraction(BookPosition(from), fraction);
        ASSERT_TRUE(moved.isValid()) << fraction;
        int64_t target = from + static_cast<int64_t>(fraction * static_cast<double>(length));
        if (target < 0)
            target = 0;
        const Fragment* expected = nullptr;
        // The test for null keeps the first match, the mirror of the forward case.
        for (const Fragment& f : fragments)
            if (!expected && f.start >= target)
                expected = &f;
        ASSERT_NE(expected, nullptr);
        // A backward move answers with the fragment's start, where a forward one answers with its
        // end.
        EXPECT_EQ(moved.value(), expected->start) << fraction;
        EXPECT_LT(moved.value(), from);
    }
    // From the first fragment there is nowhere to go back to.
    EXPECT_FALSE(document->moveByFraction(BookPosition(fragments.front().start), -0.5f).isValid());
}

} // namespace
