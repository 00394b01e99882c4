// The document face of an opened VELA book: every member of VelaDocument,
// each opening what it hands out from the book's file.
#include "bookengine/session/VelaBookType.h"

#include <new>

#include "bookengine/base/RecordDatabase.h"
#include "bookengine/reader/BerylLinkTarget.h"
#include "bookengine/session/VelaDictionary.h"
#include "bookengine/session/VelaTextScan.h"
#include "bookengine/session/VelaView.h"
#include "bookengine/vela/IndexSearch.h"
#include "bookengine/vela/VelaBook.h"
#include "bookengine/vela/VelaMediaRecord.h"
#include "bookengine/vela/VelaTableOfContents.h"

// Serves a book's parts on request: cover, contents, media, views, text scan and dictionaries.
// Most members work from the stored path and hand out a new object or null, so they don't depend
// on each other or on call order. Moving by a fraction is the exception: it scans the book held by
// the info object, which the document owns and deletes.
VelaDocument::VelaDocument(VelaBookInfo* info, const char16_t* path) : m_info(info), m_path(path) {}

VelaDocument::~VelaDocument() {
    delete m_info;
}

ImageInfo* VelaDocument::coverImage(int32_t index) {
    if (index < 0)
        return nullptr;
    VelaBook* book = nullptr;
    RecordDatabase* database = nullptr;
    if (openVelaBook(&book, m_path.text(), &database) != 0)
        return nullptr;
    ImageInfo* image = nullptr;
    const uint16_t first = book->firstImageRecord();
    if (book->fileVersion() >= 3 && first != 0xFFFF) {
        // The sum is made in 64 bits, so a huge index cannot wrap round to a valid record. With a
        // first image record of 120, index 2 gives record 122, which needs a count of at least
        // 123.
        const int64_t record = static_cast<int64_t>(first) + index;
        if (record < static_cast<int64_t>(database->recordCount())) {
            PdbRecord* stored = database->fetchRecord(static_cast<uint32_t>(record));
            if (stored) {
                IByteData* bytes = nullptr;
                if (stored->data() && stored->size())
                    bytes = new (std::nothrow)
                        ByteData(static_cast<int>(stored->size()), stored->data());
                database->releaseRecord(stored);
                if (bytes)
                    image = ImageInfo::probe(bytes);
            }
        }
    }
    delete book;
    return image;
}

ITableOfContents* VelaDocument::tableOfContents() {
    return openVelaTableOfContents(m_path.text());
}

IMediaRecord* VelaDocument::audioRecord(int32_t index) {
    return openVelaMediaRecord(m_path.text(), index, "AUDI");
}

IMediaRecord* VelaDocument::videoRecord(int32_t index) {
    return openVelaMediaRecord(m_path.text(), index, "VIDE");
}

IView* VelaDocument::openView(IViewSettings* settings, int32_t argument) {
    auto* view = new (std::nothrow) VelaView(this);
    if (!view)
        return nullptr;
    if (!view->open(path(), settings, argument)) {
        delete view;
        return nullptr;
    }
    return ViewShell::wrap(view);
}

ITextScan* VelaDocument::openTextScan() {
    return new (std::nothrow) VelaTextScan(m_path.text());
}

// The result is a fragment boundary near the wanted place, or no position when the move would not
// leave the current place in the asked direction.
BookPosition VelaDocument::moveByFraction(const BookPosition& position, float fraction) {
    const BookPosition& length = m_info->textLength();
    // Written so that a fraction that is no number is refused too.
    if (!position.isValid() || !length.isValid() || position.value() < 0 ||
        position.value() > length.value() || !(fraction >= -1.0f && fraction <= 1.0f))
        return kNoBookPosition;
    if (fraction == 0.0f)
        return position;

    // The fraction is of the whole text, not of the remainder: in a text of 1000, position 500
    // moved by 0.25 gives 750, and moved by -0.75 gives -250, which becomes 0.
    const double moved = static_cast<double>(position.value()) +
                         static_cast<double>(fraction) * static_cast<double>(length.value());
    int64_t target = static_cast<int64_t>(moved); // truncated
    if (target < 0)
        target = 0;
    if (target > length.value())
        target = length.value();

    // The document's own book is scanned: the same text as the file opened
    // again would give.
    VelaBook* const book = m_info->book();
    if (!book)
        return kNoBookPosition;
    VelaTextScan scan(*book);
    if (!scan.isOpen())
        return kNoBookPosition;
    scan.seek(BookPosition(target));
    // A target behind the last fragment falls back to that last fragment; still being at the end
    // then means there is nothing to land on.
    if (scan.atEnd())
        scan.toEnd();
    if (scan.atEnd())
        return kNoBookPosition;
    BerylLinkTarget* fragment = scan.current();
    if (fraction < 0.0f) {
        const BookPosition first = fragment->target();
        return first < position ? first : kNoBookPosition;
    }
    // The seek may land on the fragment after the target, so a forward move steps back one.
    if (fragment->target().value() > target) {
        scan.previous();
        if (scan.atEnd())
            return kNoBookPosition;
        // The scan refills one result object, so it must be asked again after each step.
        fragment = scan.current();
    }
    // A fragment that begins before the old position is no forward move.
    if (!(fragment->target() < position))
        return fragment->secondPosition();
    return kNoBookPosition;
}

IDictionaryList* VelaDocument::dictionaries() {
    if (!m_info->isDictionary())
        return nullptr;
    auto* dictionary = new (std::nothrow) VelaDictionary;
    if (!dictionary)
        return nullptr;
    if (!dictionary->open(path())) {
        delete dictionary;
        return nullptr;
    }
    auto* list = new (std::nothrow) DictionaryList;
    // Until the append succeeds the dictionary still belongs to this method, so both are deleted
    // on failure; deleting a null list does nothing.
    if (!list || !list->append(dictionary)) {
        delete list;
        delete dictionary;
        return nullptr;
    }
    return list;
}
