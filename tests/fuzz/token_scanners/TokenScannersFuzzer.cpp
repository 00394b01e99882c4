// The token scanners over a text of the input in a code page its first
// byte chooses: at every character the cursor steps to, the identifier,
// digit and reference-name scanners leave the cursor where it was and a
// read window inside the text that holds only what each may take; blanks
// are skipped now and then. The rest of the input is looked up in the
// entity fallbacks (the row a search of the whole table finds) and
// reversed.
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/TokenScanners.h"
#include "tests/fuzz/support/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using fuzzsupport::check;

constexpr int32_t kCodePages[] = {1252, 65001, 65002, 932, 936, 949, 950, 50220};

bool isLetter(uint32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool isDigit(uint32_t c) {
    return c >= '0' && c <= '9';
}

// The characters of the text's read window, read from the same bytes in
// another string (a copy would hold the window alone).
std::vector<uint32_t> windowChars(const EncodedString& text, EncodedString& same) {
    std::vector<uint32_t> out;
    int32_t at = static_cast<int32_t>(text.readPosition());
    uint8_t step = 0;
    while (at >= 0 && static_cast<uint32_t>(at) < text.readLimit() && out.size() < 4096) {
        out.push_back(same.charAtPosition(at, step));
        step = 0;
        const int32_t before = at;
        same.nextChar(at, step);
        if (at <= before)
            break;
    }
    return out;
}

void checkWindow(const EncodedString& text, int32_t cursor, uint8_t step) {
    check(text.cursor() == cursor && text.step() == step);
    check(text.readPosition() <= text.readLimit() && text.readLimit() <= text.length());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > 8192)
        return 0;
    const int32_t codePage = kCodePages[data[0] % 8];
    const uint8_t skipEvery = data[1] % 8;
    const size_t textLength = size > 2 ? (size - 2) * 3 / 4 : 0;
    const uint8_t* bytes = data + 2;
    EncodedString text;
    text.setQuiet(true);
    text.setText(bytes, static_cast<uint32_t>(textLength), codePage);
    EncodedString same;
    same.setText(bytes, static_cast<uint32_t>(textLength), codePage);
    for (uint32_t steps = 0; steps < 2048; ++steps) {
        const int32_t cursor = text.cursor();
        const uint8_t step = text.step();
        if (text.isOk()) {
            scanIdentifierToken(text);
            checkWindow(text, cursor, step);
            const std::vector<uint32_t> name = windowChars(text, same);
            for (size_t i = 0; i < name.size(); ++i)
                check(isLetter(name[i]) || (i > 0 && isDigit(name[i])));
            scanDigitsToken(text);
            checkWindow(text, cursor, step);
            for (uint32_t c : windowChars(text, same))
                check(isDigit(c));
            const bool stopped = scanReferenceName(text);
            checkWindow(text, cursor, step);
            if (stopped) {
                check(text.windowIsEmpty());
            } else {
                for (uint32_t c : windowChars(text, same))
                    check(c != ';' && c != '&');
                uint8_t limitStep = 0;
                check(same.charAtPosition(static_cast<int32_t>(text.readLimit()), limitStep) ==
                      ';');
            }
        }
        if (skipEvery && steps % skipEvery == 0)
            skipBlanks(text);
        else
            text.scanNext();
        if (text.scanState() == kScanAtEnd || text.cursor() < 0 ||
            static_cast<uint32_t>(text.cursor()) >= text.length())
            break;
        text.clearErrors();
    }

    for (size_t at = 2 + textLength; at + 1 < size; at += 2) {
        const uint32_t character = data[at] | (uint32_t(data[at + 1]) << 8);
        int expected = 0;
        for (int row = 1; row < kEntityFallbackRows; ++row)
            if (kEntityFallbacks[row].character == character)
                expected = row;
        check(entityFallbackIndex(character) == expected);
        check(kEntityFallbacks[expected].length <= 4);
    }
    const uint32_t rest = static_cast<uint32_t>(size - 2 - textLength);
    std::vector<uint8_t> reversed(rest + 1, 0xAA);
    reverseBytes(reversed.data(), rest, data + 2 + textLength);
    for (uint32_t i = 0; i < rest; ++i)
        check(reversed[rest - 1 - i] == data[2 + textLength + i]);
    check(reversed[rest] == 0xAA);
    return 0;
}
