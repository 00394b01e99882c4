#pragma once
// A reading session's marks: bookmarks, the walk from mark to mark, showing
// and opening a mark, deleting one, the marks a command makes over a range,
// and links from a selection to a place (possibly in another book). The
// marks live in the session's annotation file; the drawing marks of the
// page shown in the annotation list this class owns. The marks reach the
// session through an AnnotationSite only.

#include "bookengine/base/RefPtr.h"
#include "bookengine/base/WideString.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/session/AnnotationList.h"
#include "bookengine/session/ReadingLocation.h"
#include "bookengine/session/SessionPartSite.h"

#include <cstdint>
#include <memory>

class BookPageLayout;
class ContentSourceManager;
class ReaderClientCallbacks;
class ReaderHost;

// What the marks are given by the session they are made in besides what
// every part is: the laid-out book of the document shown, the places of its
// navigation, and the operations of the session's table that showing a mark
// goes through.
class AnnotationSite : public SessionPartSite {
public:
    // ---- the laid-out book ----
    // The laid-out book; null before the book page was first needed.
    virtual BookPageLayout* pageLayout() = 0;
    // The screens drawn for the place shown are forgotten: its marks
    // changed.
    virtual void dropLaidOut() = 0;
    virtual ReaderClientCallbacks* registeredClientCallbacks() const = 0;
    // A new list for the drawing marks of the page, the caller's; null when
    // it cannot be made.
    virtual AnnotationList* newAnnotationList() = 0;

    // ---- the places (the session's navigation) ----
    virtual bool storeLocation(ReadingLocation& location, bool fromLayout) = 0;
    virtual bool openLocation(ReadingLocation& location, bool fromHistory) = 0;
    virtual bool pushHistory(bool* changed) = 0;
    virtual bool gotoTextPosition(int32_t position) = 0;

    // ---- the operations of the session's table ----
    virtual bool gotoAnnotation(const WideString* address, int32_t mark, bool flag) = 0;
    virtual bool activateAnnotation(int32_t mark, int32_t value) = 0;
};

// A link in the making, from the command that starts it on a selection to
// the one that places its target.
struct NoteEntry {
    int32_t state = 0; // 0 none, 1 adding to an existing mark, 2 linking a selection
    uint32_t rangeStart = 0;
    uint32_t rangeEnd = 0;
    WideString selectionText;
    uint32_t mark = ~0u; // the existing mark (state 1)
    ReadingLocation start;
    ReadingLocation target;
    WideString targetText;
    bool targetSet = false;
};

// What a new mark gets besides its range; null pointers are not set.
struct MarkTexts {
    const WideString* note = nullptr;
    const WideString* excerpt = nullptr;
    const WideString* address = nullptr;
    uint32_t linkedMark = ~0u;
    // An empty range stays where it is instead of moving to the place.
    bool keepEmptyRange = false;
};

class SessionAnnotations {
public:
    explicit SessionAnnotations(AnnotationSite& site) : m_site(site) {}
    SessionAnnotations(const SessionAnnotations&) = delete;
    SessionAnnotations& operator=(const SessionAnnotations&) = delete;

    // The book's annotation file; null when annotations are off or the
    // document is a database.
    AnnotationFile* file() const { return m_file.get(); }
    // Takes one reference to the file (null drops the one held).
    void setFile(AnnotationFile* file);
    // The drawing marks of the page; made by the session's start, null
    // before.
    bool makeList();
    AnnotationList* list() const { return m_list.get(); }
    void deleteList() { m_list.reset(); }
    NoteEntry& noteEntry() { return m_noteEntry; }
    // The start and end of the page on screen; false without a book page.
    bool pageRange(uint32_t& start, uint32_t& end);

    // Marks of group 0 met by the range: their kinds together, the first of
    // exactly a kind (~0 none), and the deletion of those sharing a bit with
    // the mask (all but the kept one), each announced to the client.
    uint32_t annotationKindsInRange(uint32_t start, uint32_t end);
    uint32_t findAnnotationOfKind(uint32_t start, uint32_t end, uint32_t kind);
    void removeAnnotationsOfKind(uint32_t start, uint32_t end, uint32_t mask, uint32_t kept);
    // A mark at the place (the current one when none is given) in the file
    // (the session's own when none is given): an empty range takes the
    // place's text position. A step that fails deletes the mark again. Its
    // id, or ~0. Only while a book, audio or cover page shows.
    uint32_t createAnnotation(uint32_t kind, uint32_t style, uint32_t start, uint32_t end,
                              const MarkTexts& texts, AnnotationFile* file = nullptr,
                              ReadingLocation* place = nullptr);
    // create, then the other marks over the range of the kinds it replaces
    // go, the selection is cleared and the page redrawn.
    uint32_t createAnnotationWithText(uint32_t kind, uint32_t style, uint32_t start, uint32_t end,
                                      const MarkTexts& texts);
    // A drawing mark over the range, named by the page's text.
    uint32_t createDrawingMark(uint32_t start, uint32_t end);
    // The page laid out again and redrawn (or the wish recorded in a batch).
    void redrawAfterChange();
    // The client told before and after a mark changes.
    void announceWillChange();
    void announceChanged();

    // ---- the session's operations ----
    bool addBookmark(const WideString& text);
    bool deleteMark(int32_t mark);
    bool next();
    bool previous();
    // Shows a mark of the session's file (address null) or of the file of
    // the document at the address, pushing the place shown first when asked.
    bool show(const WideString* address, int32_t mark, bool pushFirst);
    // Opens a drawing mark in the list, follows a link, or hands a marker or
    // note to the host.
    bool activate(int32_t mark, int32_t value);

    // ReaderCommand::kShowNotePopup: the selection and the place are remembered for a link.
    bool beginNoteLink();
    // ReaderCommand::kCommitNote: the place shown becomes the link's target, then the link
    // is made in the file of the document it started in.
    void prepareNoteLinkTarget();
    bool commitNoteLink();
    // ReaderCommand::kRemoveListedMark: a drawing mark over the page, opened in the list.
    bool addListEntryAnnotation();

private:
    // Shows the mark of the file at its stored place: the location's
    // address set by the caller.
    bool showMarkPlace(AnnotationFile& file, uint32_t mark, ReadingLocation& location,
                       bool pushFirst, bool otherDocument);
    // The client told of mark changes: the host's, else the session's.
    ReaderClientCallbacks* markClient() const;

    // What the site gives, by name.
    SessionDocument& document() const { return m_site.document(); }
    BookPageLayout* layout() const { return m_site.pageLayout(); }
    ReaderHost* host() const { return m_site.setup().host; }
    ContentSourceManager* sourceManager() const { return m_site.setup().sources; }

    AnnotationSite& m_site; // the owner
    std::unique_ptr<AnnotationList> m_list;
    RefPtr<AnnotationFile> m_file;
    NoteEntry m_noteEntry;
};
