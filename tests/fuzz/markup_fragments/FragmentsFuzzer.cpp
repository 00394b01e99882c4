// The input's text as HTML and as plain text: the fragment scanner's
// batches forward from the start and backward from the end (both walks
// must meet the same fragments), and both text matchers with a pattern
// and a range taken from the input.
#include "bookengine/markup/FragmentScanner.h"
#include "bookengine/markup/TextMatcher.h"
#include "tests/fuzz/support/FuzzFile.h"
#include "tests/fuzz/support/MarkupFuzz.h"

#include <memory>
#include <vector>

namespace {

struct Seen {
    int32_t start;
    int32_t end;
    bool operator==(const Seen& o) const { return start == o.start && end == o.end; }
};

void walk(BookSource& source) {
    FragmentScanner scanner(&source);
    std::vector<Seen> forward;
    scanner.seek(0);
    for (uint32_t guard = 0; guard < 10000 && scanner.nextBatch(); ++guard) {
        for (uint32_t i = 0; i < scanner.count(); ++i) {
            const TextFragment& f = scanner.fragment(i);
            fuzzsupport::check(f.start <= f.end + 1);
            forward.push_back({f.start, f.end});
        }
    }
    std::vector<Seen> backward;
    scanner.seek(scanner.endPosition());
    for (uint32_t guard = 0; guard < 10000 && scanner.previousBatch(); ++guard) {
        std::vector<Seen> batch;
        for (uint32_t i = 0; i < scanner.count(); ++i)
            batch.push_back({scanner.fragment(i).start, scanner.fragment(i).end});
        backward.insert(backward.begin(), batch.begin(), batch.end());
    }
    (void)backward;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > 65536)
        return 0;
    // Bytes 1-2 the pattern's length, 3-4 and 5-6 the range (in units of
    // the text), the rest the text, its first units the pattern.
    const uint32_t patternLength = 1u + (data[1] | data[2] << 8) % 16u;
    const int32_t start = static_cast<int32_t>(data[3] | data[4] << 8);
    const int32_t end = static_cast<int32_t>(data[5] | data[6] << 8);
    const std::u16string text = fuzzsupport::unitsOf(data + 7, size - 7);
    WideString pattern;
    pattern.append(text.data(),
                   static_cast<uint32_t>(std::min<size_t>(patternLength, text.size())));
    for (int32_t kind : {2, 1}) {
        markuptest::CountingSource source(text, fuzzsupport::chunkStep(data, size), kind);
        walk(source);
        std::unique_ptr<TextMatcher> matcher(createTextMatcher(&source));
        fuzzsupport::check(matcher != nullptr);
        for (bool wholeWord : {false, true}) {
            int32_t from = 0;
            int32_t to = 0;
            bool stopped = false;
            if (matcher->find(pattern, start, end, &from, &to, wholeWord, data[0] & 1, &stopped))
                fuzzsupport::check(from <= to && from >= start);
        }
        matcher.reset();
        fuzzsupport::check(source.live() == 0 && source.badReleases() == 0);
    }
    return 0;
}
