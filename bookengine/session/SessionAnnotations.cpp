/*
 * Searches, makes, removes and shows the marks of a session's annotation file, and ties marks
 * together as links. Searches collect mark ids into a list first, so that callers can change the
 * file while they walk the result. A mark is made by adding its record and then filling in its
 * place and texts; showing it turns those stored fields back into a reading location. A link takes
 * three calls in order, sharing m_noteEntry: beginNoteLink where the link starts,
 * prepareNoteLinkTarget where it leads, then commitNoteLink. Marks of another document are reached
 * through its own annotation file, opened for the length of one call.
 */
#include "bookengine/session/SessionAnnotations.h"

#include "bookengine/base/ByteStream.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/reader/BookSource.h"
#include "bookengine/reader/ReaderClientCallbacks.h"
#include "bookengine/session/AnnotationList.h"
#include "bookengine/session/BookPageLayout.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/SessionDocument.h"
#include "bookengine/session/SessionEvents.h"

#include <vector>

namespace {

// Serves as "no such mark" for ids and, as the highest 32-bit value, as the end of a range that
// covers the whole book.
constexpr uint32_t kNone = ~0u;
constexpr uint32_t kReplacedKinds = 0x36; // markers, highlights, notes and links
// 54 is 0x36, the same bits as kReplacedKinds, so the kinds that replace others are also the kinds
// that get replaced. The two must change together to keep that so.
constexpr uint32_t kReplacedMask = 54;

// Copies the stream into one contiguous block, which setPlace needs as a pointer and a length. An
// empty stream skips the read and gives an empty vector.
std::vector<uint8_t> bytesOf(const ByteStream& stream) {
    std::vector<uint8_t> bytes(stream.length());
    if (!bytes.empty())
        stream.bytes().read(0, bytes.data(), static_cast<uint32_t>(bytes.size()));
    return bytes;
}

// Takes the setter as a member pointer so that address, note and excerpt share one way of passing
// text as units and a count. The setter's status is handed back unchanged; callers take 0 as
// success.
uint8_t setText(AnnotationFile& file, uint32_t mark, const WideString& text,
                uint8_t (AnnotationFile::*setter)(uint32_t, const char16_t*, uint32_t)) {
    return (file.*setter)(mark, text.data(), text.length());
}

// A temporary annotation file of another document: opened, never made, and
// closed (after a save when asked) when it goes.
class BorrowedAnnotationFile {
public:
    // The allocation gives null instead of throwing, so m_file may be empty for the whole life of
    // the object; that is why the members test it.
    BorrowedAnnotationFile() { m_file.adopt(new (std::nothrow) AnnotationFile()); }
    ~BorrowedAnnotationFile() {
        if (!m_file)
            return;
        if (m_save && m_file->isOpen())
            m_file->save();
        m_file->close();
    }
    // Not copyable: the destructor closes the file, so the end of one copy would close it under
    // the other.
    BorrowedAnnotationFile(const BorrowedAnnotationFile&) = delete;
    BorrowedAnnotationFile& operator=(const BorrowedAnnotationFile&) = delete;

    // The annotation file of the source's document, when there is one.
    bool openFor(ContentSource* source) {
        // The false argument keeps a missing annotation file from being made.
        // AnnotationFile::openFor gives 0 on success, hence the negation; a null source or a
        // failed allocation counts as not opened.
        return m_file && source && !m_file->openFor(source, false);
    }
    bool save() {
        m_save = false;
        return m_file && m_file->save();
    }
    // The pointer stays owned here and is good only while this object lives, so callers keep the
    // object in scope until they are done with the file.
    AnnotationFile* get() const { return m_file.get(); }

private:
    RefPtr<AnnotationFile> m_file;
    bool m_save = false;
};

// The source of an address a mark carries: set against the shown address
// with the content confinement, so a mark never reaches outside the folder
// of the book it lies in.
RefPtr<ContentSource> openMarkAddress(ContentSourceManager* sources, const OebUrl& base,
                                      const WideString& text, OebUrl& url) {
    // Returned empty when there is no manager, when the text can't be resolved against the base,
    // or when the open fails; callers need only test the pointer. On the way url receives the
    // resolved address.
    RefPtr<ContentSource> source;
    if (!sources || !OebUrl::resolve(base, url, text, true))
        return source;
    bool silent = true;
    OpenStatus status;
    // The open returns a reference that now belongs to the caller, so it is adopted rather than
    // counted again.
    source.adopt(sources->open(url, 0, &silent, &status));
    return source;
}

// The group-0 marks the range search meets, in file order.
std::vector<uint32_t> marksInRange(AnnotationFile* file, uint32_t start, uint32_t end) {
    // With no file the list is empty, which lets callers pass m_file.get() untested and use m_file
    // inside their loops: a loop that runs at all proves there is a file.
    std::vector<uint32_t> marks;
    if (!file)
        return marks;
    MarkQuery query;
    query.rangeStart = start;
    query.rangeEnd = end;
    // The query carries the search from one call to the next, so the same object must be passed
    // throughout; kNone ends the walk.
    for (uint32_t id = file->findMarkAt(query, end); id != kNone; id = file->findNextMark(query))
        marks.push_back(id);
    return marks;
}

} // namespace

// ---- the list and the page ----

void SessionAnnotations::setFile(AnnotationFile* file) {
    // The list writes an open drawing back while its file is still held,
    // and never keeps a file the session let go. Nor does the page layout:
    // its screens, drawn with the marks of the old file (and keeping it to
    // draw their highlights), are laid out again with the new one.
    if (m_file != file) {
        // Must come before m_file is replaced, because clearing may still write to the old file.
        if (m_list)
            m_list->clear(true);
        if (BookPageLayout* page = layout()) {
            page->setAnnotations(file);
            m_site.dropLaidOut();
        }
    }
    // Done last, so the old file is held until the list and the page layout have let go of it.
    // When the same file is passed again, the steps above are skipped and nothing is laid out
    // anew.
    m_file.assign(file);
}

// Makes the list on the first call and keeps it afterwards, so it can be called before each use.
// It fails only when the site supplies no list.
bool SessionAnnotations::makeList() {
    if (m_list)
        return true;
    m_list.reset(m_site.newAnnotationList());
    return m_list != nullptr;
}

// Gives the text range of the page shown, and lays its screen out as a side effect that some
// callers rely on. On failure both ends are 0, which lets next, previous and addBookmark go on
// without testing the result.
bool SessionAnnotations::pageRange(uint32_t& start, uint32_t& end) {
    start = end = 0;
    if (!document().showsBookPage() || !layout())
        return false;
    start = layout()->currentPosition();
    // The page's text and selection are read from its laid-out screen.
    layout()->layOutScreen();
    end = layout()->screenEnd(start);
    // ~0u means the screen has no known end. The book's text length stands in for it, or start
    // when that can't be had, which leaves an empty range.
    if (end == ~0u) {
        uint32_t length = 0;
        end = host() && host()->bookTextLength(length) ? length : start;
    }
    // Keeps start <= end for callers: a start of 900 with a text length of 850 gives 900 to 900.
    if (end < start)
        end = start;
    return true;
}

// ---- searching and removing ----

uint32_t SessionAnnotations::annotationKindsInRange(uint32_t start, uint32_t end) {
    // Joins the kind bits of the marks found, so kinds 2 and 4 in the range give 6; 0 means that
    // nothing was found.
    uint32_t kinds = 0;
    for (uint32_t id : marksInRange(m_file.get(), start, end))
        kinds |= m_file->getMarkKind(id);
    return kinds;
}

// Compares the whole kind for equality, unlike removeAnnotationsOfKind, which takes a mark that
// shares any bit with its mask. The first match in file order wins.
uint32_t SessionAnnotations::findAnnotationOfKind(uint32_t start, uint32_t end, uint32_t kind) {
    for (uint32_t id : marksInRange(m_file.get(), start, end))
        if (m_file->getMarkKind(id) == kind)
            return id;
    return kNone;
}

// Deletes the marks in the range whose kind shares a bit with mask, sparing the one with the id
// kept. Passing kNone as kept spares none, since the search never yields that id.
void SessionAnnotations::removeAnnotationsOfKind(uint32_t start, uint32_t end, uint32_t mask,
                                                 uint32_t kept) {
    if (!m_file)
        return;
    // Found first, deleted after: a deletion moves the records the search
    // walks.
    std::vector<uint32_t> doomed;
    for (uint32_t id : marksInRange(m_file.get(), start, end))
        if (id != kept && (m_file->getMarkKind(id) & mask) != 0)
            doomed.push_back(id);
    DispatchScope scope;
    // The file stays while the client's answers may let the session drop it.
    const RefPtr<AnnotationFile> file(m_file.get());
    for (uint32_t id : doomed) {
        // Each deletion is announced as its own pair, before and after, so the client is told once
        // per mark and not once per call.
        announceWillChange();
        file->deleteMark(id);
        announceChanged();
    }
}

ReaderClientCallbacks* SessionAnnotations::markClient() const {
    // The client of a window closed while marks changed hears no more of
    // them.
    if (m_site.events().goingAway())
        return nullptr;
    // The host's client comes first; the registered one is used only when there is no host. Either
    // may be null, so the callers test the result.
    return host() ? host()->clientCallbacks() : m_site.registeredClientCallbacks();
}

void SessionAnnotations::announceWillChange() {
    if (ReaderClientCallbacks* client = markClient())
        client->markWillChange();
}

void SessionAnnotations::announceChanged() {
    if (ReaderClientCallbacks* client = markClient())
        client->markChanged();
}

// Screens already laid out carry the old marks, so they are dropped before the refresh is
// requested; a refresh alone could draw them again.
void SessionAnnotations::redrawAfterChange() {
    if (layout())
        layout()->invalidateCurrentScreen();
    m_site.dropLaidOut();
    m_site.events().requestRefresh(false);
}

// ---- making marks ----

uint32_t SessionAnnotations::createAnnotation(uint32_t kind, uint32_t style, uint32_t start,
                                              uint32_t end, const MarkTexts& texts,
                                              AnnotationFile* file, ReadingLocation* place) {
    // With no file given, the mark goes to the session's own. commitNoteLink passes a file and a
    // place explicitly, since its marks may belong to a book other than the one shown.
    if (!file)
        file = m_file.get();
    const bool pageShown = document().showsBookPage() || document().isShowingCover() ||
                           document().pageKind() == kAudioPageKind;
    if (!file || !file->isOpen() || !pageShown)
        return kNone;
    ReadingLocation current;
    // The local location must outlive this block, because place points to it until the state bytes
    // are copied below.
    if (!place) {
        if (!m_site.storeLocation(current, false))
            return kNone;
        place = &current;
    }
    const uint32_t position = static_cast<uint32_t>(place->textPosition);
    // An empty range means "here" unless keepEmptyRange is set. A bookmark asked for with 0 and 0
    // while the place is at 1200 gets the range 1200 to 1200; a link target keeps 0 to 0 and is
    // found by its stored place instead.
    if (start == end && !texts.keepEmptyRange)
        start = end = position;
    // The record comes first because the setters below need its id. The place's text and view
    // positions are stored beside the range, and showMarkPlace reads them back as page and view.
    const uint32_t mark = file->addMark(start, end, position,
                                        static_cast<uint32_t>(place->viewPosition), style, kind);
    if (mark == kNone)
        return kNone;
    const std::vector<uint8_t> state = bytesOf(place->state);
    // From here each step runs only if the ones before it succeeded, and null texts are skipped.
    // The first failure leads to the deletion below, so a half-filled mark is not left in the
    // file.
    bool ok = file->setPlace(mark, state.data(), static_cast<uint32_t>(state.size())) == 0;
    if (ok && texts.linkedMark != kNone)
        ok = file->setLinkedMark(mark, texts.linkedMark) == 0;
    if (ok && texts.address)
        ok = setText(*file, mark, *texts.address, &AnnotationFile::setAddress) == 0;
    if (ok && texts.note)
        ok = setText(*file, mark, *texts.note, &AnnotationFile::setNote) == 0;
    if (ok && texts.excerpt)
        ok = setText(*file, mark, *texts.excerpt, &AnnotationFile::setExcerpt) == 0;
    if (!ok) {
        file->deleteMark(mark);
        return kNone;
    }
    // The list of the page shown takes the new mark in.
    if (m_list)
        m_list->loadBands();
    announceChanged();
    return mark;
}

// The new mark is made before the old ones are removed, so when making it fails the existing marks
// stay as they were.
uint32_t SessionAnnotations::createAnnotationWithText(uint32_t kind, uint32_t style, uint32_t start,
                                                      uint32_t end, const MarkTexts& texts) {
    DispatchScope scope;
    const uint32_t mark = createAnnotation(kind, style, start, end, texts);
    if (mark == kNone)
        return kNone;
    uint32_t markStart = start, markEnd = end;
    // An empty range was moved to the reading position by createAnnotation, so the real ends are
    // read back; otherwise the removal would search around the caller's numbers.
    if (start == end && m_file)
        m_file->readMarkFields(mark, &markStart, &markEnd, nullptr, nullptr, nullptr);
    // A kind sharing a bit with kReplacedKinds clears that whole group: 4 & 0x36 is 4, so the mask
    // is 54. Kind 8 shares none, so the mask is 8 and only marks with that bit go. The new mark
    // lies in the range itself and is spared by its id.
    removeAnnotationsOfKind(markStart, markEnd, (kind & kReplacedKinds) ? kReplacedMask : kind,
                            mark);
    if (layout())
        layout()->clearSelection();
    redrawAfterChange();
    return mark;
}

// The sample of the screen's text becomes the excerpt, and stays empty when there is no layout.
// The texts hold only pointers, so the local string has to live until createAnnotation returns.
uint32_t SessionAnnotations::createDrawingMark(uint32_t start, uint32_t end) {
    WideString text;
    if (layout())
        layout()->screenTextSample(text);
    MarkTexts texts;
    texts.excerpt = &text;
    return createAnnotation(kMarkDrawing, 0, start, end, texts);
}

bool SessionAnnotations::addListEntryAnnotation() {
    if (!m_list || !m_file || !layout())
        return false;
    uint32_t start = 0, end = 0;
    if (!pageRange(start, end))
        return false;
    // The list needs the page's range and file before it can make a mark for that page. Its result
    // is negative when no mark was made.
    m_list->setPage(start, end, m_file.get());
    const int32_t mark = m_list->newDrawingMark();
    if (mark < 0)
        return false;
    m_list->loadBands();
    DispatchScope scope;
    if (host())
        host()->refreshIndicators();
    return m_site.activateAnnotation(mark, 0);
}

// ---- the operations of the table ----

bool SessionAnnotations::addBookmark(const WideString& text) {
    if (!m_file)
        return false;
    WideString name = text;
    uint32_t start = 0, end = 0;
    // Called to have the page's screen laid out, as the selection and sample text below are read
    // from it. The range itself is not used.
    pageRange(start, end);
    // The bookmark's name is the caller's text, else the selected text, else a sample of the
    // screen.
    if (name.isEmpty() && layout()) {
        uint16_t language = 0;
        layout()->selectionText(name, language);
        if (name.isEmpty())
            layout()->screenTextSample(name);
    }
    MarkTexts texts;
    texts.note = &name;
    DispatchScope scope;
    // The range 0 to 0 makes createAnnotation put the mark at the current reading position. Other
    // marks there are kept, unlike with createAnnotationWithText.
    const uint32_t mark = createAnnotation(kMarkPageBookmark, 0, 0, 0, texts);
    if (mark == kNone)
        return false;
    redrawAfterChange();
    return true;
}

bool SessionAnnotations::deleteMark(int32_t mark) {
    if (!m_file)
        return false;
    DispatchScope scope;
    // Holds the file across the client's callbacks, during which the session may let go of it.
    const RefPtr<AnnotationFile> file(m_file.get());
    announceWillChange();
    // Takes the marks linked with this one along. The outcome is not examined: the method returns
    // true whenever there is a file.
    file->deleteMarkWithLinked(static_cast<uint32_t>(mark));
    announceChanged();
    redrawAfterChange();
    return true;
}

bool SessionAnnotations::next() {
    uint32_t start = 0, end = 0;
    pageRange(start, end);
    // The first mark after the page, else the first of all.
    const std::vector<uint32_t> marks = marksInRange(m_file.get(), 0, kNone);
    if (marks.empty())
        return false;
    // Starts with the first mark as the fallback for wrapping round. With marks at 50, 150 and
    // 200, a page from 100 to 200 leads to 200, since a start equal to the page's end counts as
    // after it; a page from 200 to 300 leads back to 50.
    uint32_t chosen = marks.front();
    for (uint32_t id : marks) {
        uint32_t markStart = 0;
        if (m_file->readMarkFields(id, &markStart, nullptr, nullptr, nullptr, nullptr) == 0 &&
            markStart >= end) {
            chosen = id;
            break;
        }
    }
    return m_site.gotoAnnotation(nullptr, static_cast<int32_t>(chosen), true);
}

// Searches from the book's start up to the page and takes the last hit. When that search finds
// nothing, the whole book is searched instead, so the step wraps round to the last mark.
bool SessionAnnotations::previous() {
    uint32_t start = 0, end = 0;
    pageRange(start, end);
    // The last mark before the page, else the last of all.
    std::vector<uint32_t> marks = marksInRange(m_file.get(), 0, start);
    if (marks.empty())
        marks = marksInRange(m_file.get(), 0, kNone);
    if (marks.empty())
        return false;
    return m_site.gotoAnnotation(nullptr, static_cast<int32_t>(marks.back()), true);
}

// The shared end of show and activate. The caller fills location with the document's address and
// holds the file for the whole call; the positions and the state are replaced here with those
// stored in the mark. pushFirst adds a history entry before the move.
bool SessionAnnotations::showMarkPlace(AnnotationFile& file, uint32_t mark,
                                       ReadingLocation& location, bool pushFirst,
                                       bool otherDocument) {
    uint32_t start = 0, end = 0, page = 0, view = 0, style = 0;
    if (file.readMarkFields(mark, &start, &end, &page, &view, &style) != 0)
        return false;
    location.textPosition = static_cast<int32_t>(page);
    location.viewPosition = static_cast<int32_t>(view);
    // A place stored far before the mark (a layout of another size) is not
    // used: the mark's start is shown instead.
    bool useStored = true;
    uint32_t position = page;
    // Skipped for another document, because the page size known here is that of the book now
    // shown.
    if (layout() && !otherDocument) {
        // The 64-bit factor keeps page + reach from wrapping. With 2000 characters a page the
        // reach is 20000: a mark starting at 50000 passes with a stored place of 35000, but not
        // with one of 10000. Inside the branch start exceeds reach, so the subtraction can't go
        // below zero.
        const uint64_t reach = 10ull * layout()->charsPerPage();
        if (static_cast<uint64_t>(start) > page + reach) {
            position = static_cast<uint32_t>(start - reach);
            useStored = false;
        }
    }
    if (useStored) {
        uint32_t length = 0;
        const uint8_t* place = file.getPlace(mark, &length);
        location.state = ByteStream();
        // The bytes are copied into the location before the file's selection is released. A place
        // whose length is not a multiple of 4 is passed over, leaving an empty state, and the text
        // and view positions alone lead the way; a failed copy gives up.
        if (place && length % 4 == 0 && !location.state.writeBytes(length, place)) {
            file.releaseSelection();
            return false;
        }
        file.releaseSelection();
    }
    DispatchScope scope;
    const uint32_t kind = file.getMarkKind(mark);
    // Pushed before the move, while the session is still at the place being left.
    if (pushFirst)
        m_site.pushHistory(nullptr);
    bool shown = false;
    if (useStored || otherDocument)
        shown = m_site.openLocation(location, false);
    else
        shown = m_site.gotoTextPosition(static_cast<int32_t>(position));
    if (!shown)
        return false;
    if (kind == kMarkDrawing)
        return m_site.activateAnnotation(static_cast<int32_t>(mark), 0);
    if (kind & kMarkGroup1)
        return false;
    // Selecting the range is an extra: when it is empty or can't be shown, the mark still counts
    // as shown.
    if (useStored && layout() && start != end && layout()->showRange(start, end)) {
        // The range is selected on the page's laid-out screen.
        layout()->layOutScreen();
        layout()->selectRange(start, end);
    }
    return true;
}

bool SessionAnnotations::show(const WideString* address, int32_t mark, bool flag) {
    ReadingLocation location;
    if (!address) {
        // The stored current location supplies the address of the open book; showMarkPlace then
        // overwrites the positions in it.
        if (!m_file || !m_site.storeLocation(location, false))
            return false;
        const RefPtr<AnnotationFile> file(m_file.get());
        return showMarkPlace(*file, static_cast<uint32_t>(mark), location, flag, false);
    }
    // The other document's file is read only when it exists.
    const RefPtr<ContentSource> source =
        openMarkAddress(sourceManager(), document().url(), *address, location.url);
    if (!source)
        return false;
    BorrowedAnnotationFile file;
    const bool opened = file.openFor(source.get());
    // The source's own address replaces the resolved one, so the location names what was really
    // opened.
    location.url = source->address();
    if (!opened)
        return false;
    return showMarkPlace(*file.get(), static_cast<uint32_t>(mark), location, flag, true);
}

bool SessionAnnotations::activate(int32_t mark, int32_t value) {
    if (!m_file)
        return false;
    const uint32_t id = static_cast<uint32_t>(mark);
    const uint32_t kind = m_file->getMarkKind(id);
    if (kind == kMarkDrawing) {
        if (!m_list)
            return false;
        uint32_t start = 0, end = 0;
        // The list is brought to the current page first, so that the drawing opens against the
        // right range and file.
        if (pageRange(start, end))
            m_list->setPage(start, end, m_file.get());
        return m_list->openDrawing(id);
    }
    if (kind != kMarkMarker && kind != kMarkNote && kind != kMarkLink)
        return false;
    const uint32_t linked = m_file->getLinkedMark(id);
    // A mark with no partner has nowhere to lead, so it is handed to the host to open; without a
    // host the call fails.
    if (linked == kNone)
        return host() && host()->openAnnotation(mark, value);
    EncodedString encoded;
    // A nonzero status means no address could be read, so the linked mark is taken to lie in this
    // book.
    if (m_file->getAddress(id, encoded))
        return m_site.gotoAnnotation(nullptr, static_cast<int32_t>(linked), true);
    // The link's target lies in another book: its place is kept here, its
    // address names the book.
    WideString address;
    if (!address.assign(encoded))
        return false;
    ReadingLocation location;
    const RefPtr<ContentSource> source =
        openMarkAddress(sourceManager(), document().url(), address, location.url);
    if (!source)
        return false;
    location.url = source->address();
    const RefPtr<AnnotationFile> file(m_file.get());
    // The linked id is looked up in this session's file even though the place is in another book,
    // because commitNoteLink stores the target mark beside the link.
    return showMarkPlace(*file, linked, location, true, true);
}

// ---- links ----

bool SessionAnnotations::beginNoteLink() {
    if (!document().showsBookPage() || !layout() || !m_file)
        return false;
    // The starting range, text and place are recorded now, because by the time of the commit the
    // reader may have moved to another page or book.
    NoteEntry& entry = m_noteEntry;
    layout()->selectionRange(entry.rangeStart, entry.rangeEnd);
    uint16_t language = 0;
    entry.selectionText.clear();
    layout()->selectionText(entry.selectionText, language);
    if (!m_site.storeLocation(entry.start, false))
        return false;
    entry.mark = kNone;
    // State 2 makes the commit create a new link mark, while state 1 makes it extend the existing
    // entry.mark. It is set last, so a failed storeLocation doesn't start a link.
    entry.state = 2;
    return true;
}

// Records the place now shown as the link's target, with the document's title as its text.
// targetSet is raised only once the place is stored, and the commit refuses to run without it.
void SessionAnnotations::prepareNoteLinkTarget() {
    NoteEntry& entry = m_noteEntry;
    if (!m_site.storeLocation(entry.target, false))
        return;
    entry.targetText.clear();
    if (document().source())
        document().source()->title(entry.targetText);
    entry.targetSet = true;
}

// Writes two marks into the starting book's file: a target holding the place led to, and the link
// that refers to it. The target comes first because the link stores its id, and each later failure
// to build the link deletes it again.
bool SessionAnnotations::commitNoteLink() {
    NoteEntry& entry = m_noteEntry;
    if (entry.state == 0 || !entry.targetSet || !m_file)
        return false;
    // True when the reader has moved to another book since beginNoteLink; the session's file then
    // belongs to the target's book, not the starting one.
    const bool otherDocument = OebUrl::compareAddress(entry.start.url, document().url()) != 0;
    BorrowedAnnotationFile borrowed;
    AnnotationFile* file = m_file.get(); // the session's, or the borrowed one
    if (otherDocument) {
        // The starting book's file, opened from its document (never made).
        OebUrl url = entry.start.url;
        RefPtr<ContentSource> source;
        if (sourceManager()) {
            bool silent = true;
            OpenStatus status;
            source.adopt(sourceManager()->open(url, 0, &silent, &status));
        }
        const bool opened = borrowed.openFor(source.get());
        if (!opened)
            return false;
        file = borrowed.get();
    }
    MarkTexts targetTexts;
    // Keeps the range at 0 to 0, so the mark claims no text of the starting book; the target's
    // position travels in the stored place.
    targetTexts.keepEmptyRange = true;
    const uint32_t target =
        createAnnotation(kMarkLinkTarget, 0, 0, 0, targetTexts, file, &entry.target);
    if (target == kNone)
        return false;
    WideString address;
    if (otherDocument) {
        // The address names the book now shown by its database name, so that activate can find it
        // later from the starting book.
        uint32_t length = 0;
        BookSource* book = document().source() ? document().source()->book() : nullptr;
        const uint8_t* name = book ? book->databaseNameBytes(&length) : nullptr;
        // Cuts the name at its first zero byte, and lowering length also ends the loop: a 32-byte
        // name with a zero at index 4 becomes 4 bytes long.
        for (uint32_t i = 0; name && i < length; ++i)
            if (name[i] == 0)
                length = i;
        EncodedString encodedName;
        WideString component;
        if (name)
            encodedName.setText(name, length, 1252);
        // The name is read as Windows code page 1252 and escaped, since it becomes a query value
        // in the address. A missing name or a failed step undoes the target.
        if (!name || !encodedName.isOk() || !component.assign(encodedName) ||
            !component.urlEscape(true, true) || !address.assign(u"oeb:redirect?title=") ||
            !address.append(component)) {
            file->deleteMark(target);
            return false;
        }
    }
    uint32_t changed = kNone;
    // Adds the target's title as a new line to the note of the existing mark and points that mark
    // at the target. The old note is copied before releaseSelection, as units belongs to the file.
    if (entry.state == 1) {
        uint32_t count = 0;
        const char16_t* units = file->getNote(entry.mark, &count);
        WideString note;
        if (units)
            note.assignUnits(count, units);
        file->releaseSelection();
        bool ok = note.append(u"\r\n", 2) && note.append(entry.targetText) &&
                  setText(*file, entry.mark, note, &AnnotationFile::setNote) == 0 &&
                  file->setLinkedMark(entry.mark, target) == 0;
        if (ok && otherDocument)
            ok = setText(*file, entry.mark, address, &AnnotationFile::setAddress) == 0;
        if (!ok) {
            file->deleteMark(target);
            return false;
        }
        changed = entry.mark;
    } else {
        MarkTexts linkTexts;
        linkTexts.note = &entry.targetText;
        linkTexts.excerpt = &entry.selectionText;
        linkTexts.linkedMark = target;
        if (otherDocument)
            linkTexts.address = &address;
        changed = createAnnotation(kMarkLink, 32, entry.rangeStart, entry.rangeEnd, linkTexts, file,
                                   &entry.start);
        if (changed == kNone) {
            file->deleteMark(target);
            return false;
        }
    }
    // The entry is used up before the client hears of the change, so another commit needs a new
    // begin and a new target. entry.start is left alone, as the return below still reads it.
    entry.target.clear();
    entry.targetSet = false;
    entry.state = 0;
    DispatchScope scope;
    announceChanged();
    // The starting book's file is written before it is closed: its marks
    // would be lost otherwise.
    if (otherDocument && !borrowed.save())
        return false;
    redrawAfterChange();
    // Takes the reader back to where the link was begun, using a copy so that the recorded start
    // is not handed out. The link is already stored, so the result of this move doesn't affect the
    // return value.
    ReadingLocation start;
    start.copyFrom(entry.start);
    m_site.openLocation(start, false);
    return true;
}
