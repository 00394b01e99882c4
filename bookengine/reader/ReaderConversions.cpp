/*
 * Copies text between the engine's string types and the interface's wide text. Encoded text
 * already held as 16-bit units is copied directly; other kinds are decoded through their code
 * page.
 */
#include "bookengine/reader/ReaderConversions.h"
#include "bookengine/base/CodePage.h"
#include "bookengine/base/EncodedString.h"

#include <cstring>
#include <new>
#include <string.h> // explicit_bzero

WideCString toWideCString(const WideString& text) {
    if (text.isEmpty())
        return WideCString();
    return WideCString(static_cast<int>(text.length()), text.data());
}

WideCString toWideCString(const EncodedString& text) {
    const uint32_t start = text.readPosition();
    const uint32_t limit = text.readLimit() < text.length() ? text.readLimit() : text.length();
    if (!text.data() || limit <= start)
        return WideCString();
    const uint8_t* bytes = text.data() + start;
    const uint32_t n = limit - start;
    // Whole units only: a window of 7 bytes gives 3 units and the last byte is dropped.
    if (text.kind() == kEncodingUnits)
        return WideCString(static_cast<int>(n / 2), reinterpret_cast<const char16_t*>(bytes));

    const int32_t page = text.codePage() == -1 ? kCodePageSystem : text.codePage();
    uint32_t needed = 0;
    // The first pass has no buffer and only asks for the size in bytes. A need of 10 bytes then
    // allocates 10 / 2 + 1 = 6 units for the second pass.
    codePageToWide(n, bytes, page, nullptr, &needed);
    if (needed == 0 || needed > 0x7FFFFFF0u)
        return WideCString();
    const uint32_t units = needed / 2 + 1;
    char16_t* buffer = new (std::nothrow) char16_t[units];
    if (!buffer)
        return WideCString();
    uint32_t size = units * 2;
    WideCString result;
    // Zero means success; on failure the result stays empty, but the buffer is still wiped if
    // asked and freed.
    if (!codePageToWide(n, bytes, page, buffer, &size))
        result.assign(static_cast<int>(size / 2), buffer);
    // A plain memset just before delete[] could be optimised away.
    if (text.wipeOnFree())
        explicit_bzero(buffer, units * sizeof(char16_t));
    delete[] buffer;
    return result;
}

EncodedString encodedFromWideText(const char16_t* text) {
    EncodedString result;
    result.fromWideText(text);
    return result;
}

WideString makeWideString(const char16_t* text) {
    WideString result;
    makeWideString(result, text);
    return result;
}
