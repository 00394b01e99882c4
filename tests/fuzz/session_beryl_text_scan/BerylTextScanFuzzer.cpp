// A Beryl book file made of the input, its text scanned as the search and
// the word list scan it: forward from the start over at most 256 words,
// back a few, from the end, and from a position in the middle. Every word
// handed out has a label, and a scan without a book is at its end. The file
// lives in memory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bookengine/reader/BerylLinkTarget.h"
#include "bookengine/session/BerylTextScan.h"
#include "tests/fuzz/support/FuzzFile.h"

namespace {

using fuzzsupport::check;

volatile uint64_t g_sink = 0;

void take(BerylTextScan& scan) {
    if (BerylLinkTarget* word = scan.current()) {
        check(word->label() != nullptr);
        g_sink =
            g_sink + word->target().value() + std::char_traits<char16_t>::length(word->label());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (256u << 10))
        return 0;
    static const std::string path = fuzzsupport::scratchPath("beryl-text-scan", ".zbk");
    if (!fuzzsupport::writeInput(path, data, size))
        return 0;
    const std::u16string wide = fuzzsupport::widePath(path);
    BerylTextScan scan(wide.c_str());
    if (!scan.hasBook()) {
        check(scan.atEnd());
        scan.next();
        scan.toEnd();
        return 0;
    }
    scan.toStart();
    int64_t middle = 0;
    for (int i = 0; i < 256 && !scan.atEnd(); ++i) {
        take(scan);
        if (i == 16)
            if (BerylLinkTarget* word = scan.current())
                middle = word->target().value();
        scan.next();
    }
    for (int i = 0; i < 8; ++i) {
        scan.previous();
        take(scan);
    }
    scan.toEnd();
    for (int i = 0; i < 4 && !scan.atEnd(); ++i) {
        take(scan);
        scan.previous();
    }
    scan.seek(BookPosition(middle));
    for (int i = 0; i < 8 && !scan.atEnd(); ++i) {
        take(scan);
        scan.next();
    }
    return 0;
}
