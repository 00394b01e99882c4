// The dictionary lookup panel's state block on arbitrary bytes: found in
// the stream as the session finds it (or read straight from the start),
// restored, and a state read whole writes back to a block that reads back
// the same.
#include "bookengine/base/ByteStream.h"
#include "bookengine/layout/ViewStateBlock.h"
#include "bookengine/session/DictionaryLookupResults.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::vector<uint8_t> bytesOf(const ByteStream& stream) {
    std::vector<uint8_t> out(stream.length());
    if (!out.empty())
        stream.bytes().read(0, out.data(), stream.length());
    return out;
}

void readAndRoundTrip(ByteStream& stream) {
    LookupPanelState state;
    if (!readLookupPanelState(stream, state))
        return;
    if (state.shown)
        state.shown->buildSortIndex();
    state.mode &= ~kLookupNotSaved;
    ByteStream first;
    if (!writeLookupPanelState(first, state))
        abort();
    first.skip(12);
    LookupPanelState again;
    if (!readLookupPanelState(first, again))
        abort();
    ByteStream second;
    if (!writeLookupPanelState(second, again) || bytesOf(second) != bytesOf(first))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    ByteStream stream;
    stream.writeBytes(static_cast<uint32_t>(size), data);
    const int64_t offset = findPopupBlock(stream);
    if (offset >= 0) {
        ByteStream found = stream;
        found.rewind();
        if (found.skip(static_cast<uint32_t>(offset)))
            readAndRoundTrip(found);
    }
    stream.rewind();
    readAndRoundTrip(stream);
    return 0;
}
