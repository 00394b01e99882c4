// The XML reader over arbitrary bytes cut into pieces (the first byte seeds
// their sizes), into a rule tree of a few paths with text, attribute and
// capture callbacks; the same bytes written whole must end the same way.
#include "bookengine/script/Utf8TextSink.h"
#include "bookengine/script/XmlMatcher.h"

#include <cstddef>
#include <cstdint>

namespace {

struct Reader {
    XmlWriter writer;
    WideString text;
    WideString attribute;
    WideString outer;
    Reader() {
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
    }
    bool read(const uint8_t* bytes, uint32_t count, uint32_t seed) {
        Utf8TextSink sink(&writer);
        bool ok = sink.begin();
        for (uint32_t at = 0; ok && at < count;) {
            seed = seed * 1103515245u + 12345u;
            uint32_t piece = seed == 0 ? count : 1 + (seed >> 16) % 32;
            if (piece > count - at)
                piece = count - at;
            ok = sink.write(bytes + at, piece);
            at += piece;
        }
        return sink.end() && ok;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20))
        return 0;
    const uint32_t count = static_cast<uint32_t>(size - 1);
    Reader pieces;
    const bool inPieces = pieces.read(data + 1, count, data[0] + 1u);
    Reader whole;
    const bool atOnce = whole.read(data + 1, count, 0);
    if (inPieces != atOnce || (atOnce && (pieces.text.compare(whole.text) != 0 ||
                                          pieces.outer.compare(whole.outer) != 0 ||
                                          pieces.attribute.compare(whole.attribute) != 0)))
        __builtin_trap();
    return 0;
}
