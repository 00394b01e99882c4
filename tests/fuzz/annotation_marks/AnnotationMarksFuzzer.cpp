// The stored fields of an annotation file's marks. A book's file is made
// through its own operations (marks of every kind with their texts, places
// and drawings, the form states and the last places), then the input
// changes it as a hostile or damaged file would be: bytes of any record
// overwritten, records cut short or grown, a mark's references pointed at
// other records (marks, data, the header, none). Every field of every mark
// is then read, the marks of both groups walked, the header's data read,
// and the marks deleted; texts and blocks never come out longer than the
// records they were read from.
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/PdbFile.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/content/AnnotationFile.h"
#include "tests/fuzz/support/ByteInput.h"
#include "tests/fuzz/support/FuzzFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

using fuzzsupport::check;

using fuzzsupport::ByteInput;

constexpr uint32_t kKinds[] = {kMarkPageBookmark, kMarkMarker,      kMarkHighlight,
                               kMarkDrawing,      kMarkNote,        kMarkLink,
                               kMarkLinkTarget,   kMarkNote | 0x40, 0};

// The marks and their data, as the reader's commands make them.
std::vector<uint32_t> addMarks(AnnotationFile& file, ByteInput& in) {
    std::vector<uint32_t> ids;
    const uint32_t count = in.byte() % 6 + 1;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t start = in.byte() * 37u;
        const uint32_t kind = kKinds[in.byte() % 9];
        const uint32_t end = start + in.byte();
        const uint32_t view = in.byte();
        const uint32_t id = file.addMark(start, end, start / 2, view, 15, kind);
        if (id == ~0u)
            continue;
        ids.push_back(id);
        const uint8_t what = in.byte();
        if (what & 1)
            file.setNote(id, u"a note of the mark", 18);
        if (what & 2)
            file.setExcerpt(id, u"excerpt", 7);
        if (what & 4)
            file.setAddress(id, u"oeb:book/page.asp", 17);
        if (what & 8) {
            const uint8_t place[] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
            file.setPlace(id, place, sizeof place);
        }
        if (what & 16) {
            const uint8_t drawing[] = {'A', 'D', 'Q', 'M', 0, 0, 0, 1, 0, 0, 0, 0};
            file.setDrawing(id, drawing, sizeof drawing);
        }
        if ((what & 32) && !ids.empty())
            file.setLinkedMark(id, ids.front());
    }
    const uint8_t states[] = {0, 1, 2, 3};
    file.setFormStates(states, sizeof states);
    file.setLastPlace(100, 2, states, sizeof states);
    file.setAudioPlace(7, 8, nullptr, 0);
    file.setText(1, u"first", 5);
    return ids;
}

// The input's changes, made on the records themselves.
void damage(AnnotationFile& file, ByteInput& in) {
    PdbFile* records = file.records();
    for (int edit = 0; edit < 64 && !in.done(); ++edit) {
        file.releaseSelection(); // no record is held while its bytes change
        const uint32_t count = records->recordCount();
        if (count == 0)
            return;
        const uint8_t op = in.byte();
        const uint32_t index = in.byte() % count;
        uint32_t size = 0;
        records->recordSize(index, &size);
        switch (op % 4) {
        case 0: { // a byte anywhere
            const uint32_t offset = in.byte() % (size + 1);
            const uint8_t value = in.byte();
            PdbRecord* record = records->getRecord(index, true);
            if (record && offset < record->size())
                record->write(offset, &value, 1);
            if (record)
                records->releaseRecord(record);
            break;
        }
        case 1: // cut short or grown
            records->resizeRecord(index, in.byte() % (size + 16));
            break;
        case 2: { // a reference field of a mark's payload at another record
            const uint32_t field = 8 + 4 * (in.byte() % 13);
            const uint32_t target = in.byte();
            uint32_t value = ~0u;
            if (target % 4 == 1)
                value = 0xEFFFFFFFu;
            else if (target % 4 >= 2) {
                uint8_t attributes = 0;
                uint32_t uniqueId = 0;
                records->recordInfo((target >> 2) % count, &attributes, &uniqueId);
                value = uniqueId;
            }
            PdbRecord* record = records->getRecord(index, true);
            if (record && field + 4 <= record->size()) {
                const uint8_t bytes[] = {uint8_t(value >> 24), uint8_t(value >> 16),
                                         uint8_t(value >> 8), uint8_t(value)};
                record->write(field, bytes, 4);
            }
            if (record)
                records->releaseRecord(record);
            break;
        }
        default: { // a record's payload length
            const uint32_t high = in.word();
            const uint32_t length = (high << 16) | in.word();
            PdbRecord* record = records->getRecord(index, true);
            if (record && record->size() >= 8) {
                const uint8_t bytes[] = {uint8_t(length >> 24), uint8_t(length >> 16),
                                         uint8_t(length >> 8), uint8_t(length)};
                record->write(4, bytes, 4);
            }
            if (record)
                records->releaseRecord(record);
            break;
        }
        }
    }
    file.releaseSelection();
}

uint32_t largestRecord(AnnotationFile& file) {
    uint32_t largest = 0;
    PdbFile* records = file.records();
    for (uint32_t i = 0; i < records->recordCount(); ++i) {
        uint32_t size = 0;
        if (records->recordSize(i, &size) && size > largest)
            largest = size;
    }
    return largest;
}

void readMark(AnnotationFile& file, uint32_t id, uint32_t largest) {
    uint32_t fields[5] = {};
    file.readMarkFields(id, &fields[0], &fields[1], &fields[2], &fields[3], &fields[4]);
    file.getMarkKind(id);
    file.getLinkedMark(id);
    file.isFixedPositionMark(id);
    uint32_t count = 0;
    if (file.getNote(id, &count))
        check(2ull * count <= largest);
    count = 0;
    if (file.getOldAddress(id, &count))
        check(2ull * count <= largest);
    uint32_t length = 0;
    if (file.getPlace(id, &length))
        check(length <= largest);
    length = 0;
    if (file.getDrawing(id, &length))
        check(length <= largest);
    EncodedString address;
    if (!file.getAddress(id, address))
        check(address.length() <= 6ull * largest + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        const std::string made = fuzzsupport::scratchPath("marks", "");
        std::filesystem::create_directories(made);
        return made;
    }();
    for (const char* leftover :
         {"/book.pws", "/book.pws.bak", "/book.2.pws.bak", "/book.3.pws.bak", "/book.pws.tmp"})
        std::remove((folder + leftover).c_str());
    ByteInput in{data, size};
    AnnotationFile* file = new AnnotationFile();
    const EncodedString book((folder + "/book.vela").c_str());
    if (file->open(book, reinterpret_cast<const uint8_t*>("Fuzz"), 4) != 0) {
        file->release();
        return 0;
    }
    std::vector<uint32_t> ids = addMarks(*file, in);
    damage(*file, in);
    const uint32_t largest = largestRecord(*file);

    // The marks as the walks find them, those made, and every record's id.
    std::set<uint32_t> seen(ids.begin(), ids.end());
    MarkQuery first;
    uint32_t steps = 0;
    for (uint32_t id = file->findMarkAt(first, ~0u); id != ~0u && steps < 1000;
         id = file->findNextMark(first), ++steps)
        seen.insert(id);
    MarkQuery second;
    steps = 0;
    for (uint32_t id = file->firstGroup1Mark(second); id != ~0u && steps < 1000;
         id = file->findNextMark(second), ++steps)
        seen.insert(id);
    PdbFile* records = file->records();
    for (uint32_t i = 0; i < records->recordCount(); ++i) {
        uint8_t attributes = 0;
        uint32_t uniqueId = 0;
        if (records->recordInfo(i, &attributes, &uniqueId))
            seen.insert(uniqueId);
    }
    seen.insert(0xEFFFFFFFu);
    seen.insert(~0u);
    for (uint32_t id : seen)
        readMark(*file, id, largest);

    uint32_t length = 0;
    if (file->getFormStates(&length))
        check(length <= largest);
    uint32_t a = 0;
    uint32_t b = 0;
    length = 0;
    if (file->getLastPlace(&a, &b, &length))
        check(length <= largest);
    length = 0;
    if (file->getAudioPlace(&a, &b, &length))
        check(length <= largest);
    for (uint32_t n = 0; n <= 8; ++n) {
        uint32_t count = 0;
        if (file->getText(n, &count))
            check(2ull * count <= largest);
    }
    for (uint32_t id : seen)
        file->deleteMarkWithLinked(id);
    file->resetForLayoutMode();
    file->save();
    file->release();
    return 0;
}
