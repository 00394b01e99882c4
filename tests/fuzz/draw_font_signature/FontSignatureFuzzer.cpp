// The coverage test over a signature from the input, against the store's
// substitute font; and the same bytes as text through the Unicode block set
// and its serialised signature.
#include "bookengine/graphics/FontList.h"
#include "bookengine/graphics/UnicodeBlockSet.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const EncodedString family(u"Arial");
    uint32_t score = 0;
    fontCoversSignature(family, data, static_cast<uint32_t>(size), &score);
    UnicodeBlockSet blocks;
    blocks.setQuiet(true);
    blocks.addUtf8Text(data, static_cast<uint32_t>(size));
    uint32_t length = 0;
    const uint8_t* signature = blocks.serialize(&length);
    if (signature && length > UnicodeBlockSet::kSerializedSize)
        __builtin_trap();
    if (signature)
        fontCoversSignature(family, signature, length, &score);
    return 0;
}
