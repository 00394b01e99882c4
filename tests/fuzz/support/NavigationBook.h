#pragma once
// A VELA book whose navigation index is made of a fuzz input: entries with
// keys, depths, parents, children and ranges taken from the bytes, after
// three records of plain text with navigation trailing entries; and the
// moves in the tree that the enumerators over it share.
#include "tests/fixtures/indx/IndxWriter.h"
#include "tests/fixtures/vela/ByteWriter.h"
#include "tests/fixtures/vela/VelaBookWriter.h"
#include "tests/fuzz/support/ByteInput.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzsupport {

inline fixtures::VelaBookImage navigationBook(ByteInput& in) {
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
    return fixtures::buildVelaBook(book);
}

// One of the eight moves in the tree that both kinds of navigation
// enumerator have, by move % 8.
template <class Enumerator> void treeMove(Enumerator& e, uint32_t move) {
    switch (move % 8) {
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
    default:
        e.toFirstChild();
        break;
    }
}

} // namespace fuzzsupport
