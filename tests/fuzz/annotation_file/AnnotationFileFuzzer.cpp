// A book's annotation file and the settings file over arbitrary record-file
// bytes: opened (and upgraded), its marks walked and read, its header and
// data texts read, a mark added and deleted, saved; then the same bytes as
// a settings file, loaded through the settings record. The files live in
// memory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bookengine/base/BigEndian.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/session/ReaderSettings.h"
#include "tests/fuzz/support/FuzzFile.h"

using fuzzsupport::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        const std::string made = fuzzsupport::scratchPath("annotations", "");
        std::filesystem::create_directories(made);
        return made;
    }();
    const std::string pws = folder + "/book.pws";
    // What an earlier input left: the file, the copies kept aside and an
    // unfinished save.
    for (const char* leftover :
         {"/book.pws", "/book.pws.bak", "/book.2.pws.bak", "/book.3.pws.bak", "/book.pws.tmp"})
        std::remove((folder + leftover).c_str());
    if (!fuzzsupport::writeInput(pws, data, size))
        return 0;

    AnnotationFile* file = new AnnotationFile();
    const EncodedString book((folder + "/book.vela").c_str());
    if (file->open(book, reinterpret_cast<const uint8_t*>("Fuzz"), 4) == 0) {
        MarkQuery query;
        uint32_t steps = 0;
        for (uint32_t id = file->findMarkAt(query, ~0u); id != ~0u && steps < 70000;
             id = file->findNextMark(query), ++steps) {
            uint32_t start = 0;
            uint32_t end = 0;
            file->readMarkFields(id, &start, &end, nullptr, nullptr, nullptr);
            uint32_t count = 0;
            file->getNote(id, &count);
            EncodedString address;
            file->getAddress(id, address);
        }
        MarkQuery second;
        file->firstGroup1Mark(second);
        uint32_t a = 0;
        uint32_t b = 0;
        uint32_t length = 0;
        file->getLastPlace(&a, &b, &length);
        for (uint32_t n = 1; n <= 7; ++n)
            file->getText(n, &length);
        const uint32_t mark = file->addMark(5, 9, 0, 0, 0, kMarkNote);
        if (mark != ~0u) {
            check(file->setNote(mark, u"note", 4) == 0);
            file->deleteMark(mark);
        }
        file->save();
    }
    file->release();

    fuzzsupport::writeInput(pws, data, size);
    AnnotationFile* settings = new AnnotationFile();
    if (!settings->openSettings(EncodedString(pws.c_str()), false)) {
        settings->upgradeSettingsRecord();
        WideString text;
        settings->getLittleEndianText(252, text);
        uint8_t byte = 0;
        for (uint32_t offset = 0; offset < 330; ++offset)
            settings->readByte(offset, &byte);
        ReaderSettings reader;
        reader.setSettingsFile(settings);
        reader.load(false);
        check(reader.columnCount() >= 1 && reader.columnCount() <= 255);
        reader.save();
    }
    settings->release();
    return 0;
}
