// The page-image book type on a file made of the input, then every slot of
// the book info, the cover included, and the document's covers.
#include "bookengine/beryl/BerylLog.h"
#include "bookengine/reader/IBookInfo.h"
#include "bookengine/reader/ReaderTypes.h"
#include "bookengine/session/BerylBookType.h"
#include "tests/fixtures/beryl/FuzzInputFile.h"

#include <memory>
#include <string>

// Writes the input to a file and opens that file twice through one BerylBookType, first as book
// info and then as a document. The book info must agree with its own status, give non-null texts
// and back up its claim of a cover; a broken promise traps. The other accessors are called only to
// see that they survive, and their values are ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BylReader::setLogLevel(0);
    const std::u16string path = BerylFixtures::writeFuzzInput("beryl-book", ".zbk", data, size);
    if (path.empty())
        return 0;

    BerylBookType type;
    int32_t status = -1;
    std::unique_ptr<IBookInfo> info(type.openBook(path.c_str(), &status));
    // The status starts at -1, so a null book passes even if openBook leaves the status alone,
    // while a book returned without status 0 traps.
    if ((info != nullptr) != (status == 0))
        __builtin_trap();
    if (info) {
        for (auto text :
             {info->title(), info->author(), info->publisher(), info->publicationDate(),
              info->catalogueId(), info->uniqueId(), info->language(), info->mimeType()})
            if (!text)
                __builtin_trap();
        // These results belong to the caller: the text is an array and needs delete[], the others
        // are single objects. A null result is harmless to either form of delete.
        delete[] info->metadataText(0);
        delete info->metadataInt(0);
        delete info->metadataData(0);
        for (const char16_t* name :
             {u"Title", u"bookLength", u"StartPositionId", u"EndPositionId", u"Pages", u"x"}) {
            delete[] info->namedMetadataText(name);
            delete info->namedMetadataInt(name);
            delete info->namedPosition(name);
        }
        (void)info->isSample();
        (void)info->secondFlag();
        (void)info->clippingLimit();
        (void)info->rangeFraction(BookPosition(0), BookPosition(info->bookLength()));
        (void)info->locationOf(BookPosition(1000));
        (void)info->hasTocPage();
        (void)info->isDictionary();
        (void)info->formatFlagA();
        (void)info->formatFlagB();
        if (info->hasCover() && (!info->cover() || info->cover()->size() <= 0))
            __builtin_trap();
    }
    std::unique_ptr<IDocument> doc(type.openDocument(path.c_str(), &status));
    if (doc) {
        // Starts at -1 to try an index below the first cover.
        for (int32_t i = -1; i < 3; ++i)
            delete doc->coverImage(i);
        (void)doc->moveByFraction(BookPosition(10), 0.5f);
    }
    return 0;
}
