// The consumers of an annotation file's marks in the window's session over
// two fixture books: the input first writes marks of any kind, range, place,
// link, address, note and drawing into the shown book's file (when its first
// byte asks, into the other book's file first), then runs a program of steps
// on them: showing and opening marks (also through an address), the walk from
// mark to mark, the host's bookmark, marker, highlight, note, link and
// drawing commands with a prompt that answers the input's text, the
// selection, and the drawing marks' column painted and stroked. The session
// must stay on a page inside the book it shows.
#include "bookengine/base/ByteStream.h"
#include "bookengine/base/EncodedString.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/layout/LayoutContext.h"
#include "bookengine/session/AnnotationList.h"
#include "bookengine/session/DesktopReaderHost.h"
#include "bookengine/session/Drawing.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderHostAnnotations.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/session/SessionAnnotations.h"
#include "bookengine/vela/VelaBook.h"
#include "tests/fixtures/vela/VelaBookWriter.h"
#include "tests/fuzz/support/ByteInput.h"
#include "tests/fuzz/support/FuzzFile.h"
#include "tests/fuzz/support/ReaderAppFuzz.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using fuzzsupport::ByteInput;
using fuzzsupport::check;

constexpr uint32_t kNone = ~0u;
constexpr int32_t kWidth = fuzzsupport::kViewWidth;
constexpr int32_t kHeight = fuzzsupport::kViewHeight;

// A text of the input.
WideString text(ByteInput& in) {
    // The count is passed along with the units, so a zero unit inside the text does not end it
    // early.
    const std::u16string units = in.units(48);
    WideString out;
    out.assignUnits(static_cast<uint32_t>(units.size()), units.data());
    return out;
}

// The prompt answers the text the program last gave it (or refuses).
class PromptHost : public DesktopReaderHost {
public:
    bool promptForText(uint32_t, EncodedString& text, int32_t) override {
        if (!accept)
            return false;
        // The copy supplies a terminated buffer. EncodedString gets only a pointer here, so an
        // answer with a zero unit inside it ends at that unit.
        std::u16string units(answer.data(), answer.length());
        text = EncodedString(units.c_str());
        return true;
    }
    WideString answer;
    bool accept = true;
};

// "Beta" (the other book's database name) is the other book.
class BookNames : public DocumentNameResolver {
public:
    // Any name but "Beta" returns false and leaves the address untouched, so only links to the
    // other book lead anywhere by name.
    bool resolveName(const WideString& name, WideString& address) override {
        return name.compare(WideString(u"Beta")) == 0 && address.assign(other.c_str());
    }
    std::u16string other;
};

// Paragraph i is prose from seed + i. Book A takes seeds 3 to 16 and book B 40 to 45, so no
// paragraph seed is shared between the two.
std::string writeBook(const std::string& folder, const char* name, const char* database,
                      uint32_t paragraphs, uint32_t seed) {
    std::string html = "<html><head><title>" + std::string(database) + "</title></head><body>";
    for (uint32_t i = 0; i < paragraphs; ++i)
        html += "<p>" + fixtures::generateProse(400, seed + i) + "</p>";
    html += "</body></html>";
    fixtures::VelaBookSpec spec;
    spec.text = html;
    spec.databaseName = database;
    const fixtures::Bytes file = fixtures::buildVelaBook(spec).file();
    const std::string path = folder + "/" + name;
    check(fuzzsupport::writeInput(path, file.data(), file.size()));
    return path;
}

// One Setup serves every input of the process, so whatever a step changes in the app, session or
// host stays until the end of the entry function puts it back.
struct Setup {
    std::string folder;
    std::string bookA;
    std::string bookB;
    ReaderApp app;
    PromptHost* host = nullptr;
    PrimaryReadingSession* session = nullptr;
    BookNames names;
    // The session's own form of the first book's address, taken after opening it. It is compared
    // at the end of each input to tell whether a step moved to another book.
    OebUrl addressA;

    // The order matters: both books must be on disk before they are named or opened, and
    // annotations are switched on and bounds set before openA, which insists on an annotation file
    // and a layout.
    Setup() {
        folder = fuzzsupport::scratchPath("annotation-marks", "");
        std::filesystem::create_directories(folder);
        bookA = writeBook(folder, "a.prc", "Alpha", 14, 3);
        bookB = writeBook(folder, "b.prc", "Beta", 6, 40);
        names.other = fuzzsupport::widePath(bookB);
        host = new PromptHost();
        session = fuzzsupport::startReaderApp(app, folder + "/settings.pws", host);
        session->settings()->setAnnotationsOn(1);
        session->setBounds(Rect{0, 0, kWidth, kHeight});
        app.sources()->nameResolver = &names;
        openA();
        addressA = session->url();
    }

    void openA() {
        NavigateStatus status;
        check(session->navigate(WideString(fuzzsupport::widePath(bookA).c_str()), true, status));
        check(session->annotations() && session->layout());
    }

    // The book's annotation file and what earlier inputs left of it.
    void removeFiles(const std::string& book) {
        // Cuts the four characters of ".prc", so "a.prc" gives "a.pws" and its backups. The book
        // itself and settings.pws in the same folder are not touched. A file that does not exist
        // is no error, as the result of remove is ignored.
        const std::string stem = book.substr(0, book.size() - 4);
        for (const char* suffix : {".pws", ".pws.bak", ".2.pws.bak", ".3.pws.bak", ".pws.tmp"})
            std::remove((stem + suffix).c_str());
    }
};

const uint32_t kKinds[] = {kMarkPageBookmark, kMarkMarker, kMarkNote,   kMarkDrawing,
                           kMarkHighlight,    kMarkLink,   kMarkGroup1, kMarkLinkTarget};

// Bytes below 0xF0 pick a known kind by remainder, 30 byte values for each: 0x0B is 11, 11 % 8 is
// 3, kMarkDrawing. The top 16 values read a whole dword instead, so kinds outside the table occur
// too.
uint32_t kindOf(ByteInput& in) {
    const uint8_t b = in.byte();
    return b < 0xF0 ? kKinds[b % 8] : in.dword();
}

// Marks of the file made from the input, their ids appended to the ids of
// the marks made before (which a link may name).
void writeMarks(ByteInput& in, AnnotationFile& file, uint32_t count, std::vector<uint32_t>& ids) {
    // The count is an upper bound, since the loop also stops when the input runs out.
    for (uint32_t n = 0; n < count && !in.done(); ++n) {
        const uint32_t kind = kindOf(in);
        // Repeats one byte in all four bytes of the style: 0x12 becomes 0x12121212.
        const uint32_t style = in.byte() * 0x01010101u;
        const uint32_t start = in.word();
        // The range is at most 1999 long: start 100 and a word of 2500 give an end of 600. Nothing
        // holds it inside the book's text.
        const uint32_t end = start + in.word() % 2000;
        const uint32_t page = in.word();
        const uint32_t view = in.byte();
        // Each bit turns on one optional part, read in the order below. 0x85, for example, makes
        // an empty range (0x80) with a note (1) and an excerpt (4). Bit 64 counts only when bit 32
        // is off.
        const uint8_t fields = in.byte();
        const uint32_t id =
            file.addMark(start, fields & 0x80 ? start : end, page, view, style, kind);
        // A refused mark has no id to set fields on. Its optional parts are not read, so the next
        // bytes of the input start the next mark.
        if (id == kNone)
            continue;
        if (fields & 1) {
            const WideString note = text(in);
            file.setNote(id, note.data(), note.length());
        }
        if (fields & 2) {
            const WideString address = text(in);
            file.setAddress(id, address.data(), address.length());
        }
        if (fields & 4) {
            const WideString excerpt = text(in);
            file.setExcerpt(id, excerpt.data(), excerpt.length());
        }
        if (fields & 8) {
            // With three ids so far, byte 1 links to ids[1], 0xFF to this mark and 7 to the plain
            // number 7, which may name no mark. This mark's id joins the list only at the end of
            // the loop.
            const uint8_t b = in.byte();
            // An earlier mark, the mark itself, or any number.
            const uint32_t linked = b < ids.size() ? ids[b] : b == 0xFF ? id : b;
            file.setLinkedMark(id, linked);
        }
        if (fields & 16) {
            const std::vector<uint8_t> place = in.block(256);
            file.setPlace(id, place.data(), static_cast<uint32_t>(place.size()));
        }
        // Raw bytes reach the drawing as they are, well formed or not; the other branch makes a
        // block through the real writer.
        if (fields & 32) {
            const std::vector<uint8_t> drawing = in.block(600);
            file.setDrawing(id, drawing.data(), static_cast<uint32_t>(drawing.size()));
        } else if (fields & 64) {
            // A drawing that reads: strokes of the input's points on a
            // canvas.
            Drawing made;
            // Coordinates below are single bytes, up to 255, so points can fall outside this
            // canvas of 200 by 150.
            made.fitTo(Rect{0, 0, 200, 150});
            for (uint32_t i = in.byte() % 12; i > 0; --i) {
                // Braced lists are evaluated left to right, so x is read before y whichever
                // compiler builds this, and an input keeps its meaning.
                const Point point{in.byte(), in.byte()};
                const Point previous{in.byte(), in.byte()};
                const uint32_t colour = in.byte() << 8;
                made.addPoint(point, previous, colour, in.byte() & 1);
            }
            ByteStream stream;
            uint32_t madeStyle = 0;
            std::vector<uint8_t> bytes;
            // When the writer fails, bytes stays empty and the mark is given a drawing of length
            // zero.
            if (writeDrawingBlock(made, stream, &madeStyle)) {
                bytes.resize(stream.length());
                if (!bytes.empty())
                    stream.read(bytes.data(), static_cast<uint32_t>(bytes.size()));
            }
            file.setDrawing(id, bytes.data(), static_cast<uint32_t>(bytes.size()));
        }
        ids.push_back(id);
    }
}

// A small byte names a mark made earlier, 0xFF gives -1, and anything else takes the next word as
// the number. The head allows at most 7 + 15 marks, so 0xFF can't be an index into ids.
int32_t markOf(ByteInput& in, const std::vector<uint32_t>& ids) {
    const uint8_t b = in.byte();
    if (b < ids.size())
        return static_cast<int32_t>(ids[b]);
    return b == 0xFF ? -1 : static_cast<int32_t>(in.word());
}

// Points run from 20 units before the view's left and top edges to 19 past its width and height: a
// remainder of 0 gives -20, and 20 gives 0.
Point pointOf(ByteInput& in) {
    return Point{static_cast<int32_t>(in.word() % (kWidth + 40)) - 20,
                 static_cast<int32_t>(in.word() % (kHeight + 40)) - 20};
}

// The session shows a page of the book it holds.
void checkPlace(PrimaryReadingSession& session) {
    if (!session.book())
        return;
    const int32_t position = session.currentPosition();
    // A position equal to the text length is allowed: the end of the book counts as inside it.
    check(position >= 0 && position <= session.book()->textLength());
}

// One byte picks the command by its remainder of 24, and 23 falls to the default. Objects a
// command may have taken away, such as the layout or the mark list, are fetched again and tested
// for null in each step.
void step(ByteInput& in, Setup& setup, const std::vector<uint32_t>& ids) {
    PrimaryReadingSession& session = *setup.session;
    PromptHost& host = *setup.host;
    switch (in.byte() % 24) {
    case 0: {
        // The mark is read in its own statement because the order of evaluating call arguments is
        // not fixed. Inside the call, the flag might be read first and the same input would run
        // differently.
        const int32_t mark = markOf(in, ids);
        session.gotoAnnotation(nullptr, mark, in.byte() & 1);
        break;
    }
    case 1: {
        const WideString address = text(in);
        const int32_t mark = markOf(in, ids);
        session.gotoAnnotation(&address, mark, in.byte() & 1);
        break;
    }
    case 2: {
        const int32_t mark = markOf(in, ids);
        // The cast makes bytes from 0x80 up negative: 0xFE is passed as -2.
        session.activateAnnotation(mark, static_cast<int8_t>(in.byte()));
        break;
    }
    case 3:
        session.nextAnnotation();
        break;
    case 4:
        session.previousAnnotation();
        break;
    case 5:
        host.toggleBookmark();
        break;
    case 6:
        host.annotateSelection(static_cast<int32_t>(kindOf(in)));
        break;
    case 7:
        host.editAnnotation(markOf(in, ids));
        break;
    case 8:
        host.editAnnotationInRange(static_cast<int32_t>(kindOf(in)));
        break;
    case 9:
        host.removeHighlightsInSelection();
        break;
    case 10:
        host.addListEntryAnnotation();
        break;
    case 11:
        host.showNotePopup();
        break;
    case 12:
        host.commitNote();
        break;
    case 13: {
        // The end can lie up to 2999 past the start, and both can lie beyond the text.
        const uint32_t start = in.word();
        const uint32_t end = start + in.word() % 3000;
        if (session.layout())
            session.layout()->selectRange(start, end);
        break;
    }
    case 14:
        session.gotoTextPosition(static_cast<int32_t>(in.word()));
        break;
    case 15:
        session.deleteAnnotation(markOf(in, ids));
        break;
    case 16:
        if (AnnotationList* list = session.marks().list()) {
            list->layOut(Rect{0, 0, kWidth, kHeight});
            list->paint(nullptr);
        }
        break;
    case 17:
        if (AnnotationList* list = session.marks().list()) {
            // A whole gesture in order: down, up to five moves, up.
            list->pointerDown(pointOf(in));
            for (uint32_t n = in.byte() % 6; n > 0; --n)
                list->pointerMove(1, pointOf(in));
            list->pointerUp(pointOf(in));
        }
        break;
    case 18:
        if (AnnotationList* list = session.marks().list()) {
            if (in.byte() & 1)
                list->openDrawing(static_cast<uint32_t>(markOf(in, ids)));
            else
                list->closeDrawing();
        }
        break;
    case 19:
        session.syncAnnotationList();
        break;
    case 20:
        session.drawing().layoutPage(0);
        break;
    case 21: {
        const int32_t mark = markOf(in, ids);
        host.openAnnotation(mark, static_cast<int8_t>(in.byte()));
        break;
    }
    case 22: {
        AnnotationSave save;
        save.kind = kindOf(in);
        save.text = text(in);
        // A -1 from markOf turns into all bits set here, the same value as kNone.
        save.mark = static_cast<uint32_t>(markOf(in, ids));
        save.rangeStart = in.word();
        save.rangeEnd = save.rangeStart + in.word() % 2000;
        save.linkedMark = static_cast<uint32_t>(markOf(in, ids));
        save.address = text(in);
        host.saveAnnotation(save);
        break;
    }
    default:
        // Sets the prompt for the steps after this one. The answer and the refusal last until
        // another such step or the end of the input.
        host.answer = text(in);
        host.accept = in.byte() & 1;
        break;
    }
    checkPlace(session);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first input and never deleted, so the books are written and the app started
    // once per process.
    static Setup* setup = new Setup();
    PrimaryReadingSession& session = *setup->session;
    ByteInput in{data, size};
    // Bit 7 asks for the other book's file, bits 4 to 6 count its marks and the low four bits
    // count the shown book's. 0xA5 gives the other book up to 2 marks and the shown book up to 5.
    const uint8_t head = in.byte();

    // Fresh files for both books, made from the input: when the head asks,
    // the other book's marks first (the first book's links may name them).
    session.setAnnotations(nullptr);
    // The session has let go of its annotation file by now, and neither file is open yet, so the
    // last input's marks do not come back.
    setup->removeFiles(setup->bookA);
    setup->removeFiles(setup->bookB);
    // Shared by both files, so links and steps on the first book can also use ids handed out by
    // the other book's file.
    std::vector<uint32_t> ids;
    if (head & 0x80) {
        RefPtr<AnnotationFile> other = adoptRef(new AnnotationFile());
        check(other->open(EncodedString(setup->bookB.c_str()),
                          reinterpret_cast<const uint8_t*>("Beta"), 4) == 0);
        writeMarks(in, *other, (head >> 4) & 7, ids);
        // The other book's marks must be on disk before the steps run, as a link may take the
        // session there. The shown book's file is not saved here but handed over as a live object.
        check(other->save());
        other->close();
    }
    RefPtr<AnnotationFile> file = adoptRef(new AnnotationFile());
    check(file->open(EncodedString(setup->bookA.c_str()), reinterpret_cast<const uint8_t*>("Alpha"),
                     5) == 0);
    writeMarks(in, *file, head % 16, ids);
    session.setAnnotations(file.get());
    file.release();
    // The marks were added while the session had no file, so the list is brought up to date only
    // after the hand-over.
    session.syncAnnotationList();

    // The cap of 48 bounds the work of one input, however long it is.
    for (uint32_t steps = 0; steps < 48 && !in.done(); ++steps)
        step(in, *setup, ids);

    // The next input starts on the first page of the first book, its
    // selection, link and history gone.
    if (AnnotationList* list = session.marks().list())
        list->clear(true);
    session.marks().noteEntry().state = 0;
    session.marks().noteEntry().targetSet = false;
    // The book is opened again only if a step left it. This comes before the jump to position 0,
    // which has to land in the first book.
    if (OebUrl::compareAddress(session.url(), setup->addressA) != 0)
        setup->openA();
    session.gotoTextPosition(0);
    if (session.layout())
        session.layout()->clearSelection();
    // Cleared after the reopening and the jump, so that anything they record goes as well.
    session.history().clear();
    // Back to PromptHost's starting values, or the next input would begin with this one's answer
    // or refusal.
    setup->host->answer = WideString();
    setup->host->accept = true;
    return 0;
}
