// The XML reader over arbitrary bytes into a rule tree of a few paths with
// text, attribute and capture callbacks: written whole, byte by byte and in
// pieces whose sizes the first byte seeds, the bytes must end the same way.
#include "bookengine/script/Utf8TextSink.h"
#include "bookengine/script/XmlMatcher.h"

#include <cstddef>
#include <cstdint>

namespace {

// How a read cuts the bytes.
enum class Cut { Whole, Bytes, Seeded };

struct Reader {
    XmlWriter writer;
    WideString text;
    WideString attribute;
    WideString outer;
    bool ok = false;
    Reader(const uint8_t* bytes, uint32_t count, Cut cut, uint32_t seed) {
        XmlElement* a = writer.root().addChild();
        a->name = WideString(u"a");
        a->collectAttributeInto(WideString(u"x"), &attribute);
        XmlElement* b = a->addChild();
        b->name = WideString(u"b");
        b->collectTextInto(&text);
        b->captureOuterXmlInto(&outer);
        XmlElement* c = b->addChild();
        c->name = WideString(u"c");
        c->collectTextInto(&text);
        ok = read(bytes, count, cut, seed);
    }
    bool read(const uint8_t* bytes, uint32_t count, Cut cut, uint32_t seed) {
        Utf8TextSink sink(&writer);
        bool written = sink.begin();
        for (uint32_t at = 0; written && at < count;) {
            seed = seed * 1103515245u + 12345u;
            uint32_t piece = cut == Cut::Whole   ? count
                             : cut == Cut::Bytes ? 1
                                                 : 1 + (seed >> 16) % 32;
            if (piece > count - at)
                piece = count - at;
            written = sink.write(bytes + at, piece);
            at += piece;
        }
        return sink.end() && written;
    }
    bool sameAs(const Reader& other) const {
        return ok == other.ok &&
               (!ok || (text.compare(other.text) == 0 && outer.compare(other.outer) == 0 &&
                        attribute.compare(other.attribute) == 0));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20))
        return 0;
    const uint32_t count = static_cast<uint32_t>(size - 1);
    const Reader whole(data + 1, count, Cut::Whole, 0);
    const Reader bytes(data + 1, count, Cut::Bytes, 0);
    const Reader pieces(data + 1, count, Cut::Seeded, data[0] + 1u);
    if (!whole.sameAs(bytes) || !whole.sameAs(pieces))
        __builtin_trap();
    return 0;
}
