// The navigation-index enumerator walking an NCX index made of the input:
// entries with keys, depths, parents, children and ranges taken from the
// bytes, in a VELA book held in memory, walked with every move the input
// asks for; also the table-of-contents count and the entry of text
// positions.
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/reader/ReaderIndex.h"
#include "bookengine/vela/IndexEnumerator.h"
#include "bookengine/vela/IndexReader.h"
#include "bookengine/vela/VelaBook.h"
#include "bookengine/vela/VelaTableOfContents.h"
#include "tests/fixtures/vela/VelaBookWriter.h"
#include "tests/fuzz/support/NavigationBook.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

using fuzzsupport::ByteInput;

std::unique_ptr<VelaBook> bookOf(ByteInput& in) {
    const fixtures::VelaBookImage image = fuzzsupport::navigationBook(in);
    int32_t error = 0;
    std::unique_ptr<RecordDatabase> database(openRecordDatabase(nullptr, 0x97, 0, 0, &error));
    if (!database || !fixtures::addRecords(database.get(), image.database.records, 0))
        return nullptr;
    auto opened = std::make_unique<VelaBook>();
    if (opened->attach(database.get(), 65001) != 0)
        return nullptr;
    database.release(); // the book owns it now
    return opened;
}

void walk(IndexEnumerator& e, ByteInput& in) {
    WideString text;
    for (int step = 0; step < 256 && !in.done(); ++step) {
        const uint32_t move = in.byte() % 14;
        if (move < 8) {
            fuzzsupport::treeMove(e, move);
            continue;
        }
        switch (move) {
        case 8: {
            IndexEntryLookup* info = e.entryInfo();
            info->text(text);
            info->secondText(text);
            info->number();
            info->depth();
            break;
        }
        case 9:
            e.siblingCount();
            break;
        case 10:
            e.indexInSiblings();
            break;
        case 11:
            e.moveTo(static_cast<int8_t>(in.byte()));
            break;
        case 12:
            e.childCount(e.position());
            break;
        default:
            e.topLevelCount();
            break;
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ByteInput in{data, size};
    std::unique_ptr<VelaBook> book = bookOf(in);
    if (!book)
        return 0;
    {
        IndexReader navigation;
        if (book->openIndexByKind(4, navigation))
            velaTopLevelCount(navigation);
    }
    const size_t walkStart = in.at;
    std::unique_ptr<IndexEnumerator> root(makeIndexEnumeratorAt(book.get(), -1, true));
    if (root)
        walk(*root, in);
    in.at = walkStart;
    std::unique_ptr<IndexEnumerator> after(makeIndexEnumeratorAt(book.get(), in.byte() % 8, false));
    if (after)
        walk(*after, in);
    in.at = walkStart;
    std::unique_ptr<IndexEnumerator> at(
        makeIndexEnumerator(book.get(), static_cast<int32_t>(in.word() * 3)));
    if (at)
        walk(*at, in);
    return 0;
}
