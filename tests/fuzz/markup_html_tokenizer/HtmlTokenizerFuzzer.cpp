// Every token of the input read as HTML, with tables needing INLINE and
// without; then once more from a position inside it with resynchronisation,
// skipping the elements it meets.
#include "bookengine/markup/HtmlTokenizer.h"
#include "tests/fuzz/support/FuzzFile.h"
#include "tests/fuzz/support/MarkupFuzz.h"

namespace {

// Reads HTML text made from the input through a tokenizer in two rounds, one with tables needing
// INLINE and one without. Each round reads tokens from the start, checking their kind and the
// nesting depth, then seeks to the middle and reads on, skipping the elements it meets. The
// tokenizer is closed at the end of each round, because the source's counters are checked last and
// must show nothing live.
void readAll(HtmlTokenizer& tokenizer) {
    // Volatile keeps the compiler from dropping the reads of token and attribute text.
    volatile uint32_t sink = 0;
    for (uint32_t guard = 0; guard < 200000; ++guard) {
        const int32_t kind = tokenizer.nextToken();
        if (kind == kHtmlTokenEnd)
            break;
        fuzzsupport::check(kind >= 1 && kind <= 5);
        fuzzsupport::check(tokenizer.openElementCount() <= HtmlTokenizer::kMaxDepth);
        sink = sink + tokenizer.tokenText().length();
        if (kind == kHtmlTokenTag) {
            for (uint32_t i = 0; i < tokenizer.attributeCount(); ++i)
                sink = sink + tokenizer.attributeAt(i)->value.length();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536)
        return 0;
    const std::u16string text = fuzzsupport::unitsOf(data + 1, size - 1);
    markuptest::CountingSource source(text, fuzzsupport::chunkStep(data, size), 2);
    for (bool needInline : {true, false}) {
        HtmlTokenizer tokenizer;
        tokenizer.setTablesNeedInline(needInline);
        tokenizer.open(&source, 0);
        readAll(tokenizer);
        // The half rounds down, so 9 units seek to unit 4; empty text skips this second pass.
        if (!text.empty() && tokenizer.seek(static_cast<int32_t>(text.size() / 2), true)) {
            for (uint32_t guard = 0; guard < 20000; ++guard) {
                const int32_t kind = tokenizer.nextToken();
                if (kind == kHtmlTokenEnd)
                    break;
                if (kind == kHtmlTokenTag)
                    tokenizer.skipElement();
            }
        }
        tokenizer.close();
    }
    fuzzsupport::check(source.live() == 0 && source.badReleases() == 0);
    return 0;
}
