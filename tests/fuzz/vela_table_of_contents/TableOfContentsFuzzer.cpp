// The table of contents of a VELA book file whose navigation index is made
// of the input: opened from the file, its top-level entries asked for in
// and out of range, and enumerators from its root, from each top-level
// entry and from text positions walked with the moves the input asks for,
// each entry's fields read on the way.
#include "bookengine/reader/ReaderIndex.h"
#include "bookengine/vela/VelaTableOfContents.h"
#include "tests/fuzz/support/FuzzFile.h"
#include "tests/fuzz/support/NavigationBook.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

using fuzzsupport::check;

void walk(IIndexEnumerator& e, fuzzsupport::ByteInput& in) {
    for (int step = 0; step < 128 && !in.done(); ++step) {
        const uint32_t move = in.byte() % 12;
        if (move < 8) {
            fuzzsupport::treeMove(e, move);
            continue;
        }
        switch (move) {
        case 8:
            e.moveTo(static_cast<int8_t>(in.byte()));
            break;
        case 9: {
            const int32_t count = e.siblingCount();
            const int32_t index = e.indexInSiblings();
            check(count >= 0 && (index < 0 || index < count || count == 0));
            break;
        }
        default: {
            IndexEntryInfo* info = e.entryInfo();
            if (!info)
                break;
            check(info->text() != nullptr && info->secondText() != nullptr);
            info->position();
            info->depth();
            info->numberField(u"length");
            delete info->textField(u"label");
            break;
        }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = fuzzsupport::scratchPath("toc", ".vela");
    fuzzsupport::ByteInput in{data, size};
    const fixtures::Bytes file = fuzzsupport::navigationBook(in).file();
    if (!fuzzsupport::writeInput(path, file.data(), file.size()))
        return 0;
    const std::u16string wide = fuzzsupport::widePath(path);
    std::unique_ptr<ITableOfContents> toc(openVelaTableOfContents(wide.c_str()));
    if (!toc)
        return 0;
    const int32_t count = toc->topLevelCount();
    check(count >= 0 && count <= 24);
    check(!toc->topLevelEntry(-1) && !toc->topLevelEntry(count));
    const size_t walkStart = in.at;
    std::unique_ptr<IIndexEnumerator> root(toc->rootEnumerator());
    if (root)
        walk(*root, in);
    for (int32_t i = 0; i < count && i < 4; ++i) {
        in.at = walkStart;
        std::unique_ptr<IIndexEnumerator> entry(toc->topLevelEntry(i));
        if (entry)
            walk(*entry, in);
    }
    in.at = walkStart;
    for (int64_t position : {int64_t{-1}, int64_t{0}, int64_t{in.word()} * 3, int64_t{1} << 40}) {
        std::unique_ptr<IIndexEnumerator> at(toc->enumeratorAt(BookPosition(position)));
        if (at)
            walk(*at, in);
    }
    return 0;
}
