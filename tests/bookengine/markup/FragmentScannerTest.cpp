// The fragment scanner over plain text and HTML, forward and backward, from
// sources cut at many places.

#include "bookengine/markup/FragmentScanner.h"
#include "bookengine/markup/TextGaps.h"
#include "tests/bookengine/markup/MarkupTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using markuptest::CountingSource;
using markuptest::printable;

struct Seen {
    std::string text;
    int32_t start;
    int32_t end;
    bool operator==(const Seen& o) const {
        return text == o.text && start == o.start && end == o.end;
    }
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << s.text << "@" << s.start << "-" << s.end;
}

void take(FragmentScanner& scanner, std::vector<Seen>& out) {
    for (uint32_t i = 0; i < scanner.count(); ++i) {
        const TextFragment& f = scanner.fragment(i);
        out.push_back({printable(f.text), f.start, f.end});
    }
}

std::vector<Seen> forward(FragmentScanner& scanner, int32_t from = 0) {
    std::vector<Seen> out;
    scanner.seek(from);
    for (int guard = 0; guard < 1000 && scanner.nextBatch(); ++guard)
        take(scanner, out);
    return out;
}

std::vector<Seen> backward(FragmentScanner& scanner) {
    std::vector<Seen> out;
    scanner.seek(scanner.endPosition());
    for (int guard = 0; guard < 1000 && scanner.previousBatch(); ++guard) {
        std::vector<Seen> batch;
        take(scanner, batch);
        out.insert(out.begin(), batch.begin(), batch.end());
    }
    return out;
}

std::vector<std::string> textsOf(const std::vector<Seen>& seen) {
    std::vector<std::string> out;
    for (const Seen& s : seen)
        out.push_back(s.text);
    return out;
}

TEST(FragmentScanner, PlainTextWords) {
    CountingSource source(u"one two\tthree\r\nfour", 5, 1);
    FragmentScanner scanner(&source);
    ASSERT_TRUE(scanner.hasMatcher());
    const std::vector<Seen> seen = forward(scanner);
    const std::vector<Seen> expected = {
        {"one", 0, 2}, {"two", 4, 6}, {"three", 8, 12}, {"four", 15, 18}};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(backward(scanner), expected);
    EXPECT_TRUE(scanner.atStart());
    // Inside a word: the next word.
    EXPECT_EQ(textsOf(forward(scanner, 5)), (std::vector<std::string>{"three", "four"}));

    CountingSource other(u"x", 1, 7); // neither plain text nor HTML
    FragmentScanner none(&other);
    EXPECT_FALSE(none.hasMatcher());
    EXPECT_FALSE(none.nextBatch());
}

TEST(FragmentScanner, HtmlSeparatorsAndHiddenContent) {
    const std::u16string html =
        u"<html><head><title>Head</title></head><body><p>alpha <b>be</b>ta</p><p>gamma</p>"
        u"<script>var x = 1 < 2;</script><select><option>opt</select><textarea>tt</textarea>"
        u"d&eacute;lta&nbsp;omega<!-- hidden --></body></html>";
    const std::vector<std::string> expected = {"alpha", "beta", "gamma", "d\\u{E9}lta", "omega"};
    for (uint32_t step : {1u, 3u, 7u, 64u, 4096u}) {
        CountingSource source(html, step, 2);
        FragmentScanner scanner(&source);
        const std::vector<Seen> seen = forward(scanner);
        EXPECT_EQ(textsOf(seen), expected) << step;
        ASSERT_EQ(seen.size(), expected.size());
        EXPECT_EQ(seen[0].start, static_cast<int32_t>(html.find(u"alpha")));
        EXPECT_EQ(seen[0].end, seen[0].start + 4);
        EXPECT_EQ(seen[1].start, static_cast<int32_t>(html.find(u"be<")));
        EXPECT_EQ(seen[1].end, static_cast<int32_t>(html.find(u"ta</p>")) + 1);
        EXPECT_EQ(backward(scanner), seen) << step;
        // A position inside a word stands before the next one.
        EXPECT_EQ(textsOf(forward(scanner, static_cast<int32_t>(html.find(u"lpha")))),
                  (std::vector<std::string>(expected.begin() + 1, expected.end())))
            << step;
    }
}

TEST(FragmentScanner, BatchesOfLongTextMeetBothWays) {
    std::u16string html = u"<html><body>";
    std::vector<std::string> expected;
    for (int i = 0; i < 2500; ++i) {
        const std::string word = "w" + std::to_string(i);
        expected.push_back(word);
        html += markuptest::u16(word) + (i % 7 == 0 ? u"<p>" : i % 5 == 0 ? u"\r\n" : u" ");
    }
    html += u"</body></html>";
    CountingSource source(html, 1000, 2);
    FragmentScanner scanner(&source);
    std::vector<Seen> seen;
    scanner.seek(0);
    uint32_t batches = 0;
    while (scanner.nextBatch()) {
        ++batches;
        if (scanner.count() > 0) {
            EXPECT_GE(scanner.fragment(0).start, scanner.batchStart());
            EXPECT_LT(scanner.fragment(0).start,
                      scanner.batchStart() + FragmentScanner::kBatchSpan);
        }
        take(scanner, seen);
    }
    EXPECT_GT(batches, 3u);
    EXPECT_TRUE(scanner.atEnd());
    EXPECT_EQ(textsOf(seen), expected);
    EXPECT_EQ(backward(scanner), seen);
    EXPECT_TRUE(scanner.atStart());
    EXPECT_FALSE(scanner.previousBatch());
}

// Long stretches without tags: a run of words, a word of 12,000 letters, a
// paragraph break, words on lines, and CJK text without spaces. A seek
// anywhere stands before the first fragment that starts at or after the
// position, and finding the boundary before it reads each chunk a few times,
// not once for every step back.
TEST(FragmentScanner, SeeksThroughLongTextWithFewTags) {
    std::u16string html = u"<html><body>";
    for (int i = 0; html.size() < 6000; ++i)
        html += markuptest::u16("w" + std::to_string(i)) + (i % 50 == 49 ? u"<b>x</b> " : u" ");
    const int32_t longWord = static_cast<int32_t>(html.size());
    html += std::u16string(12000, u'x');
    const int32_t longWordEnd = static_cast<int32_t>(html.size());
    html += u"<p>";
    for (int i = 0; html.size() < 24000; ++i)
        html += markuptest::u16("v" + std::to_string(i)) + (i % 9 == 8 ? u"\r\n" : u" ");
    const int32_t cjk = static_cast<int32_t>(html.size());
    for (int i = 0; i < 3000; ++i)
        html += static_cast<char16_t>(0x4E00 + i % 500);
    html += u" end</body></html>";

    constexpr uint32_t kStep = 64;
    CountingSource source(html, kStep, 2);
    FragmentScanner scanner(&source);
    const std::vector<Seen> all = forward(scanner);
    ASSERT_GT(all.size(), 2000u);
    EXPECT_EQ(backward(scanner), all);

    std::vector<int32_t> positions = {
        longWord - 1, longWord, longWord + 1, longWordEnd - 1,           longWordEnd,
        cjk - 1,      cjk,      cjk + 1500,   scanner.endPosition() - 1, scanner.endPosition()};
    for (int32_t p = 0; p < scanner.endPosition(); p += 97)
        positions.push_back(p);
    const uint64_t chunks = html.size() / kStep + 1;
    for (int32_t p : positions) {
        auto expected = all.begin();
        while (expected != all.end() && expected->start < p)
            ++expected;
        source.resetCounts();
        scanner.seek(p);
        EXPECT_LE(source.fetches(), 3 * chunks) << p;
        if (expected == all.end()) {
            EXPECT_TRUE(!scanner.nextBatch() || scanner.count() == 0) << p;
            continue;
        }
        ASSERT_TRUE(scanner.nextBatch()) << p;
        ASSERT_GT(scanner.count(), 0u) << p;
        const TextFragment& f = scanner.fragment(0);
        EXPECT_EQ((Seen{printable(f.text), f.start, f.end}), *expected) << p;
    }
}

// Where a step back from a batch start lands, seek by seek as the scanner
// steps, each seek made by a scanner of its own.
int32_t freshStepBack(BookSource& source, int32_t batchStart) {
    int32_t seekPosition = batchStart;
    for (;;) {
        seekPosition = seekPosition < FragmentScanner::kBatchSpan + 1
                           ? 0
                           : seekPosition - FragmentScanner::kBatchSpan;
        FragmentScanner fresh(&source);
        fresh.seek(seekPosition);
        if (fresh.batchStart() < batchStart || seekPosition == 0)
            return fresh.batchStart();
    }
}

// A source whose first chunk holds no unit (as a record that decodes to a lone
// lead byte does) and that gives no chunk for the rest of that chunk's span:
// reading from the start ends at once, though text follows the span.
class EmptyFirstChunkSource : public CountingSource {
public:
    static constexpr int32_t kSpan = 8;
    explicit EmptyFirstChunkSource(std::u16string text)
        : CountingSource(std::move(text), kSpan, 2) {}
    bool textChunkAt(int32_t position, TextChunk* chunk, int32_t layer, int32_t mode) override {
        if (position >= kSpan)
            return CountingSource::textChunkAt(position, chunk, layer, mode);
        if (!CountingSource::textChunkAt(0, chunk, layer, mode))
            return false;
        chunk->textUnits = 1;
        chunk->length = 0;
        return true;
    }
};

// Stepping back from the end, where reading from the text's start stops short
// of the body start's text, ends at the start (as the forward walk finds
// nothing either) instead of seeking the start again for ever.
TEST(FragmentScanner, StepsBackToTheStartWhenReadingFromItFindsNothing) {
    std::u16string html = u"<p>";
    for (int i = 0; i < 80; ++i)
        html += markuptest::u16("w" + std::to_string(i)) + u" ";
    html += u"</p>";
    EmptyFirstChunkSource source(html);
    FragmentScanner scanner(&source);
    EXPECT_TRUE(forward(scanner).empty());
    EXPECT_FALSE(textsOf(forward(scanner, 300)).empty()); // the text is there
    EXPECT_TRUE(backward(scanner).empty());
    EXPECT_TRUE(scanner.atStart());
    EXPECT_FALSE(scanner.previousBatch());
}

// Long words (no separator for thousands of positions) where the batches step
// back: each batch begins where seeks made afresh put it and holds the
// fragments before the next one.
TEST(FragmentScanner, StepsBackOverLongWordsAsFreshSeeksDo) {
    auto words = [](int count) {
        std::u16string out;
        for (int i = 0; i < count; ++i)
            out += markuptest::u16("w" + std::to_string(i)) + (i % 9 == 8 ? u"<p>" : u" ");
        return out;
    };
    const std::u16string body = u"<html><body>";
    const std::u16string end = u"</body></html>";
    const std::u16string texts[] = {
        body + words(300) + std::u16string(60000, u'x') + u"<p>" + words(300) + end,
        body + std::u16string(20000, u'y') + u" tail" + end,
        body + words(40) + std::u16string(15000, u'z') + end,
        body + std::u16string(5000, u'a') + u"<b>" + std::u16string(7000, u'b') + u"</b>" +
            std::u16string(9000, u'c') + u"\r\n" + words(20) + std::u16string(4097, u'd') + end,
        body + words(2000) + end,
    };
    constexpr uint32_t kStep = 64;
    for (const std::u16string& html : texts) {
        CountingSource source(html, kStep, 2);
        CountingSource freshSource(html, kStep, 2);
        FragmentScanner scanner(&source);
        const std::vector<Seen> all = forward(scanner);
        ASSERT_FALSE(all.empty());
        scanner.seek(scanner.endPosition());
        std::vector<Seen> seen;
        for (int guard = 0; guard < 1000; ++guard) {
            const int32_t before = scanner.batchStart();
            if (!scanner.previousBatch())
                break;
            EXPECT_EQ(scanner.batchStart(), freshStepBack(freshSource, before)) << before;
            std::vector<Seen> batch;
            take(scanner, batch);
            std::vector<Seen> expected;
            for (const Seen& s : all)
                if (s.start >= scanner.batchStart() && s.start < before)
                    expected.push_back(s);
            EXPECT_EQ(batch, expected) << before;
            seen.insert(seen.begin(), batch.begin(), batch.end());
        }
        EXPECT_EQ(seen, all);
    }
}

// Seeks in any order answer as a scanner that never sought before does,
// whether or not a seek stands on the search steps of the one before it.
TEST(FragmentScanner, SeeksInAnyOrderLandAsFreshSeeksDo) {
    std::u16string html = u"<html><body>";
    for (int i = 0; i < 600; ++i) {
        html += markuptest::u16("w" + std::to_string(i));
        html += i % 37 == 0 ? std::u16string(1500 + i, u'q') : u"";
        html += i % 11 == 0 ? u"<b>" : i % 13 == 0 ? u"</p>" : i % 17 == 0 ? u"&nbsp;" : u" ";
    }
    html += u"</body></html>";
    CountingSource source(html, 50, 2);
    FragmentScanner scanner(&source);
    const int32_t length = scanner.endPosition();
    std::vector<int32_t> positions;
    uint32_t seed = 7;
    for (int i = 0; i < 60; ++i) {
        seed = seed * 1103515245u + 12345u;
        const int32_t p = static_cast<int32_t>(seed % static_cast<uint32_t>(length));
        positions.push_back(p);
        for (int32_t back : {256, 512, 4096, 4096 * 3, 100, 256 * 40})
            positions.push_back(p - back);
    }
    for (int32_t p : positions) {
        FragmentScanner fresh(&source);
        fresh.seek(p);
        scanner.seek(p);
        ASSERT_EQ(scanner.batchStart(), fresh.batchStart()) << p;
        ASSERT_EQ(scanner.atEnd(), fresh.atEnd()) << p;
        ASSERT_EQ(scanner.atStart(), fresh.atStart()) << p;
        ASSERT_EQ(scanner.nextBatch(), fresh.nextBatch()) << p;
        std::vector<Seen> got, expected;
        take(scanner, got);
        take(fresh, expected);
        ASSERT_EQ(got, expected) << p;
    }
}

// A long text that gives chunks only in a few islands (as a book whose
// records are missing or short gives); elsewhere no chunk, and the source
// tells its gaps when asked to.
class IslandSource : public CountingSource, public TextGaps {
public:
    struct Island {
        int32_t start;
        std::u16string text;
    };
    IslandSource(int32_t length, const std::vector<Island>& islands, int32_t kind)
        : CountingSource(textOf(length, islands), 64, kind) {
        for (const Island& i : islands)
            m_islands.push_back({i.start, i.start + static_cast<int32_t>(i.text.size())});
    }
    bool textChunkAt(int32_t position, TextChunk* chunk, int32_t layer, int32_t mode) override {
        if (!inIsland(position)) {
            ++m_gapAsks;
            return false;
        }
        if (!CountingSource::textChunkAt(position, chunk, layer, mode))
            return false;
        // The chunk keeps to its island.
        for (const auto& [from, to] : m_islands) {
            if (position >= from && position < to) {
                const int32_t start = std::max(chunk->start, from);
                const int32_t end =
                    std::min(chunk->start + static_cast<int32_t>(chunk->length), to);
                chunk->text += start - chunk->start;
                chunk->start = chunk->cacheStart = start;
                chunk->length = chunk->textUnits = static_cast<uint32_t>(end - start);
            }
        }
        return true;
    }
    bool textGapAt(int32_t position, int32_t* first) override {
        if (!m_tellsGaps || position < 0 || inIsland(position))
            return false;
        int32_t from = 0;
        for (const auto& [start, end] : m_islands)
            if (end <= position)
                from = std::max(from, end);
        *first = from;
        return true;
    }
    void tellGaps(bool tells) { m_tellsGaps = tells; }
    uint64_t gapAsks() const { return m_gapAsks; }

private:
    static std::u16string textOf(int32_t length, const std::vector<Island>& islands) {
        std::u16string text(static_cast<size_t>(length), u'?');
        for (const Island& i : islands)
            text.replace(static_cast<size_t>(i.start), i.text.size(), i.text);
        return text;
    }
    bool inIsland(int32_t position) const {
        for (const auto& [start, end] : m_islands)
            if (position >= start && position < end)
                return true;
        return false;
    }

    std::vector<std::pair<int32_t, int32_t>> m_islands;
    bool m_tellsGaps = true;
    uint64_t m_gapAsks = 0;
};

// Stepping back through gaps that span hundreds of steps gives the batches a
// scanner that seeks every step gives (the same starts, fragments and ends,
// islands found or stepped over alike), and asks the source for a
// position in a gap a few times a gap instead of once a step.
TEST(FragmentScanner, StepsBackThroughGapsAsSeekingEveryStepDoes) {
    auto words = [](const char* stem, int count, bool html) {
        std::u16string out;
        for (int i = 0; i < count; ++i)
            out += markuptest::u16(stem + std::to_string(i)) + (html && i % 6 == 5 ? u"<p>"
                                                                : i % 4 == 3       ? u"\n"
                                                                                   : u" ");
        return out;
    };
    for (const int32_t kind : {1, 2}) {
        const bool html = kind == 2;
        const std::u16string head = html ? u"<html><body>" : u"";
        const std::vector<IslandSource::Island> islands = {
            {0, head + words("a", 90, html)},
            {40000, words("b", 8, html)},     // shorter than a step
            {44000, words("c", 700, html)},   // longer than a batch
            {1500000, words("d", 30, html)},  // after a gap of many steps
            {1500700, u"e1 e2"},              // a gap shorter than a step
            {2999000, words("f", 40, html)}}; // near the end
        IslandSource told(3000000, islands, kind);
        IslandSource untold(3000000, islands, kind);
        untold.tellGaps(false);
        FragmentScanner scanner(&told, &told);
        FragmentScanner reference(&untold, nullptr);
        for (const int32_t from : {3000000, 2999100, 1600000, 1500650, 44100, 41000}) {
            scanner.seek(from);
            reference.seek(from);
            told.resetCounts();
            const uint64_t toldAsks = told.gapAsks();
            const uint64_t untoldAsks = untold.gapAsks();
            for (int guard = 0; guard < 100; ++guard) {
                const bool stepped = scanner.previousBatch();
                ASSERT_EQ(stepped, reference.previousBatch()) << kind << " " << from;
                ASSERT_EQ(scanner.batchStart(), reference.batchStart()) << kind << " " << from;
                ASSERT_EQ(scanner.atStart(), reference.atStart()) << kind << " " << from;
                ASSERT_EQ(scanner.atEnd(), reference.atEnd()) << kind << " " << from;
                std::vector<Seen> got, expected;
                take(scanner, got);
                take(reference, expected);
                ASSERT_EQ(got, expected) << kind << " " << from;
                if (!stepped)
                    break;
            }
            EXPECT_TRUE(scanner.atStart()) << kind << " " << from;
            // Each gap is asked for a few times, not once for each of its steps.
            if (from > 1500000) {
                EXPECT_GT(untold.gapAsks() - untoldAsks, 300u) << kind << " " << from;
                EXPECT_LT(told.gapAsks() - toldAsks, 40u) << kind << " " << from;
            }
        }
        // Forward from a seek into a gap's island and on reads as before.
        for (const int32_t from : {1500010, 40005, 2999500}) {
            scanner.seek(from);
            reference.seek(from);
            ASSERT_EQ(scanner.nextBatch(), reference.nextBatch()) << kind << " " << from;
            std::vector<Seen> got, expected;
            take(scanner, got);
            take(reference, expected);
            EXPECT_EQ(got, expected) << kind << " " << from;
        }
    }
}

// A batch read only in part (up to a fragment asked for) and then left for
// the next batch, the one before, or its end, gives what a batch read whole
// gives: the same batches, fragments and ends, over plain text and HTML.
TEST(FragmentScanner, BatchesReadInPartMeetTheWholeOnes) {
    std::u16string html = u"<html><body>";
    std::u16string plain;
    for (int i = 0; i < 3000; ++i) {
        const std::u16string word = markuptest::u16("w" + std::to_string(i));
        html += word + (i % 7 == 0 ? u"<p>" : i % 97 == 0 ? u"<script>x y</script>" : u" ");
        plain += word + (i % 11 == 0 ? u"\r\n" : u" ");
    }
    html += u"</body></html>";
    for (const auto& [text, kind] : {std::pair{html, 2}, std::pair{plain, 1}}) {
        CountingSource source(text, 100, kind);
        CountingSource referenceSource(text, 100, kind);
        FragmentScanner scanner(&source);
        FragmentScanner reference(&referenceSource);
        for (const uint32_t part : {0u, 1u, 5u, 300u, 100000u}) {
            for (const int32_t from : {0, 7, 5000, 20000}) {
                scanner.seek(from);
                reference.seek(from);
                for (int step = 0; step < 12; ++step) {
                    // Forward twice, back once, and so on.
                    const bool back = step % 3 == 2;
                    const bool moved = back ? scanner.previousBatch() : scanner.nextBatch();
                    ASSERT_EQ(moved, back ? reference.previousBatch() : reference.nextBatch())
                        << kind << " " << part << " " << from << " " << step;
                    ASSERT_EQ(scanner.batchStart(), reference.batchStart());
                    ASSERT_EQ(scanner.atStart(), reference.atStart());
                    for (uint32_t i = 0; i < part && scanner.hasFragment(i); ++i) {
                        ASSERT_LT(i, reference.count());
                        const TextFragment& f = scanner.fragment(i);
                        const TextFragment& g = reference.fragment(i);
                        ASSERT_EQ((Seen{printable(f.text), f.start, f.end}),
                                  (Seen{printable(g.text), g.start, g.end}))
                            << kind << " " << part << " " << from << " " << step << " " << i;
                    }
                    ASSERT_EQ(scanner.hasFragment(part), part < reference.count());
                    if (step % 4 == 3) {
                        ASSERT_EQ(scanner.atEnd(), reference.atEnd());
                        ASSERT_EQ(scanner.count(), reference.count());
                    }
                }
            }
        }
    }
}

} // namespace
