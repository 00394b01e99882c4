// Every token of the input read as plain text, then again from a position
// inside it, and a state saved halfway and restored in a second tokenizer
// that must give the same tokens.
#include "bookengine/base/ByteStream.h"
#include "bookengine/markup/TextTokenizer.h"
#include "tests/fuzz/support/FuzzFile.h"
#include "tests/fuzz/support/MarkupFuzz.h"

#include <string>

namespace {

std::u16string readAll(TextTokenizer& tokenizer, uint32_t most) {
    std::u16string out;
    for (uint32_t guard = 0; guard < most; ++guard) {
        const int32_t kind = tokenizer.nextToken();
        if (kind == kHtmlTokenEnd)
            break;
        out += static_cast<char16_t>(kind);
        const WideString& t = tokenizer.tokenText();
        if (kind == kHtmlTokenText || kind == kHtmlTokenSpace)
            out.append(t.data() ? t.data() : u"", t.length());
        fuzzsupport::check(tokenizer.column() <= 0x7FFFFFFF);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536)
        return 0;
    const std::u16string text = fuzzsupport::unitsOf(data + 1, size - 1);
    markuptest::CountingSource source(text, fuzzsupport::chunkStep(data, size), 1);
    TextTokenizer tokenizer;
    tokenizer.open(&source, 0);
    readAll(tokenizer, 200000);
    tokenizer.seek(static_cast<int32_t>(text.size() / 3), true);
    readAll(tokenizer, 50);
    ByteStream state;
    fuzzsupport::check(tokenizer.saveState(state));
    const std::u16string rest = readAll(tokenizer, 200000);
    TextTokenizer other;
    other.open(&source, 0);
    fuzzsupport::check(other.restoreState(state));
    fuzzsupport::check(readAll(other, 200000) == rest);
    return 0;
}
