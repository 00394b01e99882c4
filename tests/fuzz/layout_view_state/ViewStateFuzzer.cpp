// The list view's and the cover view's view states restored from arbitrary
// streams: the first byte gives the list's entry count, the rest is the
// stream. A restored list is laid out to show the state is usable.
#include "bookengine/base/ByteStream.h"
#include "bookengine/layout/CoverControl.h"
#include "bookengine/layout/ListView.h"
#include "tests/bookengine/layout/MemoryCollection.h"
#include "tests/bookengine/layout/RecordingWindow.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    ByteStream stream;
    stream.writeBytes(static_cast<uint32_t>(size - 1), data + 1);
    RecordingWindow window;
    ListView list(nullptr, 0);
    auto* collection = new MemoryCollection(data[0] % 32);
    list.setCollection(collection);
    collection->release();
    if (!list.setParent(&window))
        return 0;
    if (list.restoreViewState(stream)) {
        list.layOut(Rect{0, 0, 100, 60});
        list.setShown(true);
        list.paint(nullptr);
        if (list.currentRow() > static_cast<int32_t>(list.rowCount()))
            std::abort();
    }
    CoverControl cover(&window, nullptr);
    stream.rewind();
    cover.restoreState(stream);
    return 0;
}
