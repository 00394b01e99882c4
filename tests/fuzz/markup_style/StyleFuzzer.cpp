// The input as an attribute value for every attribute id, then as HTML
// whose tags are resolved into element states, each inside the state of
// the element that holds it, and kept in an element table that is saved
// and loaded again.
#include "bookengine/base/ByteStream.h"
#include "bookengine/base/LinkTarget.h"
#include "bookengine/markup/AttributeValue.h"
#include "bookengine/markup/ElementStyle.h"
#include "bookengine/markup/ElementTable.h"
#include "bookengine/markup/HtmlNames.h"
#include "bookengine/markup/HtmlTokenizer.h"
#include "tests/fuzz/support/FuzzFile.h"
#include "tests/fuzz/support/MarkupFuzz.h"

#include <vector>

// Tries the input first as an attribute value, then as HTML whose tags build nested element
// states. The states vector mirrors the open elements: a start tag resolves against its top, or
// against the base state when it is empty, and an end tag pops it. The element table follows the
// same tags, and at the end it is saved and loaded to compare its counts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536)
        return 0;
    const std::u16string text = fuzzsupport::unitsOf(data + 1, size - 1);
    volatile uint32_t sink = 0;
    // The range runs one past kHtmlNameCount, so an id beyond the names is tried as well.
    for (uint32_t id = 0; id <= kHtmlNameCount + 1; ++id) {
        int32_t value = 0;
        if (parseAttributeValue(id, text.data(), static_cast<uint32_t>(text.size()), &value))
            sink = sink + static_cast<uint32_t>(value);
    }
    for (uint32_t length : {0x0FFFFFFFu, 0x30000001u, 0x9FFFFFFFu, 0x20000064u})
        sink = sink +
               static_cast<uint32_t>(resolveLength(length, static_cast<int32_t>(size), 1 << 20));

    markuptest::CountingSource source(text, fuzzsupport::chunkStep(data, size), 2);
    HtmlTokenizer tokenizer;
    tokenizer.open(&source, 0);
    BaseState base;
    std::vector<ElementState> states;
    ElementTable table;
    for (uint32_t guard = 0; guard < 100000; ++guard) {
        const int32_t kind = tokenizer.nextToken();
        if (kind == kHtmlTokenEnd)
            break;
        if (kind != kHtmlTokenTag)
            continue;
        bool end = false;
        bool empty = false;
        const uint32_t id = tokenizer.tagKind(&end, &empty);
        if (end) {
            // Stray end tags can outnumber the start tags, and pop_back on an empty vector is
            // undefined. The top state goes whatever the tag's id is; the table is given the id
            // and told in either case.
            if (!states.empty())
                states.pop_back();
            table.popElementFor(id);
            continue;
        }
        // This reference may point into the vector, so it is used only before push_back below,
        // which can move the states.
        const ElementState& parent = states.empty() ? base.state : states.back();
        ElementState state;
        resolveElementState(tokenizer, base, parent, state);
        sink = sink + static_cast<uint32_t>(state.style.sizeStep);
        if (id == kHtmlA) {
            // The result may be null; otherwise the caller holds a reference and must release it.
            if (LinkTarget* link = buildLinkTarget(tokenizer))
                link->release();
        }
        // An empty tag holds no content and gets no end tag to pop it, so it is resolved but never
        // becomes a parent.
        if (!empty) {
            table.addElement(tokenizer, state);
            states.push_back(state);
        }
    }
    ByteStream saved;
    fuzzsupport::check(table.save(saved));
    ElementTable loaded;
    if (loaded.load(saved, base)) {
        fuzzsupport::check(loaded.wordCount() == table.wordCount());
        fuzzsupport::check(loaded.elementCount() == table.elementCount());
    }
    return 0;
}
