// Arbitrary bytes as the saved state of both tokenizers and as a saved
// element table; what is accepted is read on, and a loaded table is saved
// and loaded again to the same words.
#include "bookengine/base/ByteStream.h"
#include "bookengine/markup/ElementTable.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "bookengine/markup/TextTokenizer.h"
#include "tests/fuzz/support/FuzzFile.h"
#include "tests/fuzz/support/MarkupFuzz.h"

namespace {

// Feeds the same input bytes to three readers of saved data: the HTML tokenizer, the text
// tokenizer and the element table. Each gets a fresh stream, so what one consumes does not shift
// the next. An accepted state is read on for a bounded number of tokens, and an accepted table
// must survive a save and a second load word for word.
ByteStream streamOf(const uint8_t* data, size_t size) {
    ByteStream stream;
    stream.writeBytes(static_cast<uint32_t>(size), data);
    return stream;
}

void readSome(MarkupTokenizer& tokenizer) {
    for (uint32_t guard = 0; guard < 2000; ++guard) {
        if (tokenizer.nextToken() == kHtmlTokenEnd)
            break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536)
        return 0;
    // The markup is fixed, so only the restored state varies, and it may name positions that have
    // nothing to do with this text.
    static const std::u16string html =
        u"<html><body><div><p align=center>one <b>two</b></p><table inline><tr><td>x</td></tr>"
        u"</table><ul><li>a<li>b</ul>three &amp; four</div></body></html>";
    markuptest::CountingSource source(html, 9, 2);
    {
        HtmlTokenizer tokenizer;
        tokenizer.open(&source, 0);
        ByteStream state = streamOf(data, size);
        if (tokenizer.restoreState(state)) {
            fuzzsupport::check(tokenizer.openElementCount() <= HtmlTokenizer::kMaxDepth);
            readSome(tokenizer);
        } else {
            // A refused state must leave no half-restored element stack behind.
            fuzzsupport::check(tokenizer.openElementCount() == 0);
        }
    }
    {
        TextTokenizer tokenizer;
        tokenizer.open(&source, 0);
        ByteStream state = streamOf(data, size);
        if (tokenizer.restoreState(state))
            readSome(tokenizer);
    }
    ElementTable table;
    BaseState base;
    ByteStream saved = streamOf(data, size);
    if (table.load(saved, base)) {
        fuzzsupport::check(table.elementCount() <= ElementTable::kMaxElements);
        ByteStream again;
        fuzzsupport::check(table.save(again));
        ElementTable copy;
        // The bytes come from save itself here, so a refusal is a failure, unlike the first load.
        fuzzsupport::check(copy.load(again, base));
        fuzzsupport::check(copy.wordCount() == table.wordCount());
        // The word counts were found equal just above, so one index is valid in both tables.
        for (uint32_t i = 0; i < table.wordCount(); ++i)
            fuzzsupport::check(copy.wordAt(i) == table.wordAt(i));
    } else {
        fuzzsupport::check(table.isEmpty() && table.textCount() == 0);
    }
    fuzzsupport::check(source.badReleases() == 0);
    return 0;
}
