// Saved form states read from arbitrary bytes: a list that reads them
// writes them back, and a form made with a saved block's name takes its
// entries; what is written again must read back.
#include "bookengine/base/ByteStream.h"
#include "bookengine/session/HtmlForm.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteStream stream;
    if (!stream.writeBytes(static_cast<uint32_t>(size), data))
        return 0;
    HtmlFormList list;
    if (!list.loadStates(stream))
        return 0;
    if (list.savedStateCount() > 0) {
        auto* form = new HtmlForm(&list);
        form->setName(list.savedState(0).name);
        form->setPersistent(true);
        if (!list.appendForm(form))
            return 0;
        list.applySavedState(*form);
    }
    ByteStream again;
    if (!list.saveStates(again, true))
        return 0;
    HtmlFormList second;
    again.rewind();
    if (!second.loadStates(again))
        abort();
    return 0;
}
