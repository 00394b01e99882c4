// A file made of the input opened through the book-type registry, then
// every slot of the book info (the table-of-contents flag and the cover
// included) and of the document. The same bytes are also opened from heap
// records of exactly their size (a database loaded whole), where the
// sanitizer sees any read past a record.
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/RecordDatabase.h"
#include "bookengine/reader/IBookInfo.h"
#include "bookengine/reader/IBookType.h"
#include "bookengine/reader/IDocument.h"
#include "bookengine/reader/ReaderTypes.h"
#include "bookengine/registry/BookTypeRegistry.h"
#include "bookengine/session/VelaBookType.h"
#include "bookengine/vela/VelaBook.h"
#include "tests/fuzz/support/FuzzFile.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Results held in a unique_ptr are the caller's to free, and a null one needs no test. The cover
// is only borrowed here: it is tested for null and not deleted.
void everySlot(IBookInfo& info) {
    // Volatile, so the compiler must keep the additions and cannot drop the values read as unused.
    volatile size_t sink = 0;
    for (const char16_t* text :
         {info.title(), info.author(), info.publisher(), info.publicationDate(), info.catalogueId(),
          info.uniqueId(), info.language(), info.mimeType()})
        sink = sink + wideTextLength(text);
    // Each id is asked for in all three forms, whatever form its value has, so the mismatched
    // requests run too.
    for (int32_t id : {100, 106, 201, 300, 503}) {
        std::unique_ptr<char16_t[]> text(info.metadataText(id));
        std::unique_ptr<int32_t> number(info.metadataInt(id));
        std::unique_ptr<IByteData> data(info.metadataData(id));
    }
    std::unique_ptr<IByteData> end(info.namedPosition(u"EndPositionId"));
    sink = sink + info.isSample() + info.secondFlag() + static_cast<size_t>(info.bookLength());
    info.clippingLimit();
    info.rangeFraction(BookPosition(0), BookPosition(100));
    info.locationOf(BookPosition(1000));
    sink = sink + info.hasCover() + info.hasTocPage() + info.isDictionary() + info.formatFlagA() +
           info.formatFlagB();
    if (IByteData* cover = info.cover())
        sink = sink + static_cast<size_t>(cover->size());
}

void bookSlots(VelaBook& book) {
    volatile int64_t sink = 0;
    BookLocation location;
    sink = sink + book.findTarget(u"toc", 3, 2, &location, -1) + book.entryCount(2) +
           book.entryCount(3) + book.textKind() + book.languageId() + book.textLength();
    // The second argument is the target's length in units, 2 for "#a" as 3 for "toc" above. Only
    // kind 4 gets 3 as its last argument; the others get -1.
    for (int32_t kind : {0, 4, 5, 7, 8})
        sink = sink + book.findTarget(u"#a", 2, kind, &location, kind == 4 ? 3 : -1);
    WideString text;
    book.shortName(&text);
    book.entryKeyAt(0, &text);
    // Passed by address, so the call may overwrite it.
    int32_t number = 3;
    book.resolveImageRecord(&number, nullptr);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An input of exactly 1,048,576 bytes still runs; one byte more is skipped.
    if (size > (1u << 20))
        return 0;
    // Static, so the name is made once and every input rewrites the same file.
    static const std::string path = fuzzsupport::scratchPath("vela-book-info", ".vela");
    if (!fuzzsupport::writeInput(path, data, size))
        return 0;
    const std::u16string wide = fuzzsupport::widePath(path);
    {
        // The block destroys the document and the info, then the type and registry they came from,
        // before the file is opened again below.
        BookTypeRegistry registry;
        // Never tested: the returned pointer alone tells whether an open succeeded.
        int32_t status = -1;
        std::unique_ptr<IBookInfo> info(registry.openBook(wide.c_str(), &status));
        if (info)
            everySlot(*info);
        VelaBookType type;
        std::unique_ptr<IDocument> document(type.openDocument(wide.c_str(), &status));
        if (document) {
            std::unique_ptr<ImageInfo> image(document->coverImage(0));
            document->moveByFraction(BookPosition(0), 0.5f);
        }
    }
    {
        // Heap records of exactly their size.
        EncodedString encoded(path.c_str());
        int32_t error = 0;
        // The flags come to 3 | 8 = 11.
        RecordDatabase* database = openRecordDatabase(&encoded, 0x3 | (2u << 2), 0, 0, &error);
        if (database) {
            // Must come before the book is opened, since from then on the book owns the database.
            database->discardChanges(); // never written back
            VelaBook* book = nullptr;
            // The database goes by address, so the failure branch deletes whatever pointer the
            // call leaves there; deleting null does nothing.
            if (openVelaBook(&book, nullptr, &database) == 0 && book) {
                bookSlots(*book);
                delete book; // closes the database
            } else {
                delete database;
            }
        }
    }
    // Reached whether or not the opens succeeded, once both blocks have released what they opened.
    std::remove(path.c_str());
    return 0;
}
