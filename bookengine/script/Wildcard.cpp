/*
 * Searches a text from its start for the first wildcard character and counts the characters passed
 * on the way.
 */
#include "bookengine/script/Wildcard.h"

#include "bookengine/base/EncodedString.h"

bool findWildcard(EncodedString& text, uint32_t* count) {
    uint32_t before = 0;
    bool found = false;
    int32_t position = -1;
    uint8_t step = 0;
    const int32_t scanState = text.scanState();
    for (;;) {
        const uint32_t c = text.nextChar(position, step);
        if (position < 0 || static_cast<uint32_t>(position) >= text.length() || !text.isOk())
            break;
        if (isWildcardChar(c)) {
            found = true;
            break;
        }
        ++before;
    }
    // Running off the end is ours, not the caller's.
    if (scanState == 0)
        text.clearScanState();
    // For "ab*c" the count is 2 and the answer true; for "abc" it is 3 and false.
    if (count)
        *count = before;
    return found;
}
