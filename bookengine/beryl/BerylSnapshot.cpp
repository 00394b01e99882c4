/*
 * Writes page snapshots as small XML texts and reads single values back out of them. Numbers
 * travel as unsigned hexadecimal, so a negative id becomes its 64-bit two's complement form and is
 * cast back on reading. The reader sets up the elements it expects first, then feeds the bytes
 * through a sink that fills in the wanted text.
 */
#include "bookengine/beryl/BerylSnapshot.h"

#include "bookengine/script/Utf8TextSink.h"
#include "bookengine/script/XmlMatcher.h"

#include <string>

namespace {
// Digits come out lowest first and are pushed in reverse: 500 yields '4', 'f', '1' and is written
// as "1f4". The do loop runs at least once, so 0 gives "0", and 16 digits are enough for 64 bits.
void appendHex(std::string& out, uint64_t value) {
    char digits[16];
    int n = 0;
    do {
        digits[n++] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value);
    while (n > 0)
        out.push_back(digits[--n]);
}

void appendElement(std::string& out, const char* name, uint64_t value) {
    out += '<';
    out += name;
    out += '>';
    appendHex(out, value);
    out += "</";
    out += name;
    out += '>';
}

// Sets the result only on success; empty text or a character that is no hex digit fails.
bool readHex(const WideString& text, uint64_t* out) {
    if (text.length() == 0)
        return false;
    uint64_t value = 0;
    uint32_t significant = 0;
    for (uint32_t i = 0; i < text.length(); ++i) {
        const char16_t c = text.data()[i];
        uint32_t digit;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        else
            return false;
        // Leading zeros are not counted, so "00000000000000000001f" is accepted as 31 despite its
        // 21 characters, while 17 digits starting with 1 are refused.
        if (significant > 0 || digit != 0)
            ++significant;
        if (significant > 16)
            return false; // would not fit in 64 bits
        value = (value << 4) | digit;
    }
    *out = value;
    return true;
}
} // namespace

IByteData* makePageSnapshot(int64_t footnoteId, const BookPosition& sourcePosition) {
    std::string text = "<pageSnapshot>";
    appendElement(text, "footnoteId", static_cast<uint64_t>(footnoteId));
    if (sourcePosition.isValid())
        appendElement(text, "sourcePagePositionId", static_cast<uint64_t>(sourcePosition.value()));
    text += "</pageSnapshot>";
    ByteData* data = new ByteData;
    if (!data->assign(static_cast<int>(text.size()), text.data())) {
        delete data;
        return nullptr;
    }
    return data;
}

bool readSnapshotValue(IByteData* data, const char16_t* elementName, int64_t* value) {
    if (!data || !elementName || !value)
        return false;
    const uint8_t* bytes = data->data();
    const int32_t size = data->size();
    if (!bytes || size <= 0)
        return false;
    XmlWriter document;
    // The expected shape, a pageSnapshot root with one named child, must stand before any byte is
    // fed. The child collects into the local text during the parse; if nothing is collected, that
    // text stays empty and readHex refuses it.
    XmlElement* root = document.root().addChild();
    if (!root)
        return false;
    root->name = WideString(u"pageSnapshot");
    XmlElement* child = root->addChild();
    if (!child)
        return false;
    child->name = WideString(elementName);
    WideString text;
    if (!child->collectTextInto(&text))
        return false;
    Utf8TextSink sink(&document);
    if (!sink.begin())
        return false;
    // The outcome is kept rather than returned at once, so that end also runs after a failed
    // write.
    const bool fed = sink.write(bytes, static_cast<uint32_t>(size));
    if (!sink.end() || !fed)
        return false;
    uint64_t number = 0;
    if (!readHex(text, &number))
        return false;
    *value = static_cast<int64_t>(number);
    return true;
}
