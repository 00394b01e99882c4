// The page snapshot reader over the input, for both of its element names;
// a footnote id it reads is written again and must read back the same.
#include "bookengine/session/BerylSnapshot.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteData bytes(static_cast<int>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size), data);
    int64_t footnote = 0, source = 0;
    const bool hasFootnote = readSnapshotValue(&bytes, u"footnoteId", &footnote);
    const bool hasSource = readSnapshotValue(&bytes, u"sourcePagePositionId", &source);
    if (hasFootnote) {
        std::unique_ptr<IByteData> again(
            makePageSnapshot(footnote, hasSource ? BookPosition(source) : kNoBookPosition));
        int64_t value = 0;
        if (!again || !readSnapshotValue(again.get(), u"footnoteId", &value) || value != footnote)
            __builtin_trap();
        if (hasSource && source != kNoPosition &&
            (!readSnapshotValue(again.get(), u"sourcePagePositionId", &value) || value != source))
            __builtin_trap();
    }
    return 0;
}
