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
#include "tests/fixtures/indx/IndxWriter.h"
#include "tests/fixtures/vela/ByteWriter.h"
#include "tests/fixtures/vela/VelaBookWriter.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint32_t word() { return (uint32_t(byte()) << 8) | byte(); }
    bool done() const { return at >= size; }
};

std::unique_ptr<VelaBook> bookOf(Input& in) {
    const uint32_t count = in.byte() % 24 + 1;
    const uint32_t perRecord = in.byte() % 4 + 1;
    fixtures::IndxSpec spec;
    spec.tags = {{1, 1, 0x01, 0},  {2, 1, 0x02, 0},  {3, 1, 0x04, 0},
                 {4, 1, 0x08, 0},  {5, 1, 0x10, 0},  {21, 1, 0x20, 0},
                 {22, 1, 0x40, 0}, {23, 1, 0x80, 0}, {0, 0, 0, 1}};
    spec.entriesPerRecord = perRecord;
    std::vector<uint32_t> offsets;
    spec.cncxRecords = {fixtures::cncxRecord({"one", "two", "three"}, &offsets)};
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t control = in.byte();
        std::string key = "|";
        const uint32_t extra = in.byte() % 3;
        for (uint32_t k = 0; k < extra; ++k)
            key.push_back(static_cast<char>(in.byte()));
        fixtures::Bytes data{control};
        for (int t = 0; t < 8; ++t)
            if (control & (1u << t)) {
                uint32_t v = in.word();
                if (t == 2 || t == 4)
                    v = (in.byte() & 1) ? offsets[v % 3] : v; // mostly real texts
                fixtures::Bytes one = fixtures::tagData({}, {v});
                data.insert(data.end(), one.begin(), one.end());
            }
        spec.entries.push_back({fixtures::Bytes(key.begin(), key.end()), data});
    }
    fixtures::VelaBookSpec book;
    book.text = fixtures::generateProse(3 * 4096 - 8);
    book.compression = fixtures::Compression::None; // fast to build
    book.trailingFlags = 2;
    book.extraRecords = fixtures::writeIndxRecords(spec);
    const uint32_t first = fixtures::buildVelaBook(book).firstExtraRecord;
    book.headerPatches = {{64, first}, {228, first}};
    const fixtures::VelaBookImage image = fixtures::buildVelaBook(book);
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

void walk(IndexEnumerator& e, Input& in) {
    WideString text;
    for (int step = 0; step < 256 && !in.done(); ++step) {
        switch (in.byte() % 14) {
        case 0:
            e.hasParent();
            break;
        case 1:
            e.hasChildren();
            break;
        case 2:
            e.toFirstSibling();
            break;
        case 3:
            e.toLastSibling();
            break;
        case 4:
            e.toNextSibling();
            break;
        case 5:
            e.toPreviousSibling();
            break;
        case 6:
            e.toParent();
            break;
        case 7:
            e.toFirstChild();
            break;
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
    Input in{data, size};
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
