#pragma once
// The reading session as book scripts see it: `window`, with its
// sub-objects `document`, `history`, `location` and the other reader
// objects. The host maps the reader's object and member names onto
// references to the window's primary session, gives the few values the
// reader exposes, turns the calls of reader members into window commands,
// runs the small scripts page elements attach to their events and
// compiles a book's named script the first time a script names it.
//
// The operations of the reading session it calls are declared here and
// answered by the session; a session's copies (index views, lookup panels)
// refer their scripts to the primary session of the book window.

#include "bookengine/base/OebUrl.h"
#include "bookengine/base/Rect.h"
#include "bookengine/base/WeakRef.h"
#include "bookengine/base/WideString.h"
#include "bookengine/script/ScriptCallRecord.h"
#include "bookengine/script/ScriptHostBase.h"

#include <cstdint>

class FormList;
class LinkTarget;
class ReaderHost;
class ScriptCode;
class ScriptContext;
class ScriptRecordSet;

// What navigate leaves for its caller: 0 done, 2 failed or ignored, with a
// text for the failure.
struct NavigateStatus {
    int32_t code = 0;
    WideString text;
};

// A page element whose event runs a widget script: a form field, which
// scripts see with its form, or another scriptable element.
class WidgetElement {
public:
    static constexpr int32_t kFormField = 3;
    static constexpr int32_t kScriptElement = 4;

    virtual ~WidgetElement() = default;
    virtual int32_t elementKind() = 0;
    // The element as scripts see it; the run's this value.
    virtual ScriptObject* elementObject() = 0;
    // The form that owns a form field; null for other elements.
    virtual ScriptObject* formObject() { return nullptr; }
    // The element's value: out is released and becomes it (undefined when
    // the element has none).
    virtual ScriptStatus elementValue(ScriptValueStore& store, ScriptValue& out);
};

// The object numbers of the host's references (memberIndex).
namespace windowobject {
constexpr int32_t kTopLevel = -1;
constexpr int32_t kDocument = 23;
constexpr int32_t kBookmarks = 24;
constexpr int32_t kWindow = 25;
constexpr int32_t kHistory = 26;
constexpr int32_t kCart = 27;
constexpr int32_t kSelection = 28;
constexpr int32_t kLocation = 29;
constexpr int32_t kHash = 30;
constexpr int32_t kVoice = 31;
constexpr int32_t kIndex = 32;
constexpr int32_t kAudio = 33;
} // namespace windowobject

class WindowScriptHost : public ScriptHostBase {
public:
    WindowScriptHost() = default;
    ~WindowScriptHost() override = default;

    // ---- the script object ----
    void findMember(ScriptStatus& status, const ScriptMemberName& name, ScriptMemberRef& reference,
                    bool create) override;
    void callMember(ScriptStatus& status, const ScriptMemberRef& reference, uint32_t count,
                    ScriptValueStack& stack, ScriptValue& result) override;
    void setValue(ScriptStatus& status, const ScriptMemberRef& reference, ScriptValueStore& store,
                  const ScriptValue& value) override;
    void getValue(ScriptStatus& status, const ScriptMemberRef& reference, ScriptValueStore& store,
                  ScriptValue& result, uint32_t hint) override;

    // Runs an element's event script on the primary session's context:
    // the element (or none), the script text, the point of the event and,
    // when asked for, the run's result as quoted text (cleared on
    // failure). A script that does not compile shows message 5038. True
    // when the run succeeded.
    virtual bool runWidgetEvent(WidgetElement* element, const WideString& script,
                                const Point& point, WideString* result);

    // ---- the reading session's operations the host calls ----
    // Opens the address and carries out the command there.
    virtual bool runCommand(const OebUrl& url, const WindowCommand& command) = 0;
    // navigate with the text, relative.
    virtual bool openLink(const WideString& text);
    virtual bool navigate(const WideString& text, bool absolute, NavigateStatus& status) = 0;
    virtual bool changeFontSize(int32_t steps) = 0;
    virtual bool gotoPage(int32_t n) = 0;
    virtual bool gotoPageRelative(int32_t code) = 0;
    virtual bool gotoFirstPage() = 0;
    virtual bool gotoLastPage() = 0;
    virtual bool gotoToc() = 0;
    virtual bool showPosition(int32_t position) = 0;
    virtual bool gotoAnchor(const WideString& text) = 0;
    virtual bool back() = 0;
    virtual bool forward() = 0;
    virtual int32_t historyIndex() = 0;
    virtual void clearHistory() = 0;
    // Status 0, 4 (no source, no book or no such script) or 11 (it does
    // not compile); out is filled on 0.
    virtual int32_t compileBookScript(const WideString& name, ScriptCode* out) = 0;
    virtual ReaderHost* host() = 0;
    // The primary session's script context; none by default.
    virtual ScriptContext* scriptContext() { return nullptr; }
    // The page's forms; none by default.
    virtual FormList* formList() { return nullptr; }
    // The audio or video object of that name on the page; none by default.
    virtual ScriptObject* mediaObject(const WideString& name) {
        (void)name;
        return nullptr;
    }

    // ---- what the host needs of the session besides ----
    // The page's forms as scripts see them (document's other members are
    // looked up there); none by default.
    virtual ScriptObject* formsObject() { return nullptr; }
    // The book window's primary session: the object of every reference this
    // host makes (the session itself when it has no host).
    virtual WindowScriptHost* primarySession() { return this; }
    // The address of the page's content source, or null.
    virtual const OebUrl* sourceAddress() = 0;
    // The links that follow the session's life.
    virtual WeakRefList& sessionLinks() = 0;
    // The history's mode: 0 normal, 1 replaying, 2 opening a stored place.
    virtual int32_t historyMode() = 0;
    virtual void setHistoryMode(int32_t mode) = 0;

    // document.getElementById with one quoted argument: result becomes the
    // audio or video object of that name (unchanged when there is none).
    ScriptStatus elementById(const WindowCommand& command, ScriptValueStore& store,
                             ScriptValue& result);

    // The coordinates of the widget event being handled.
    int32_t eventX = 0;
    int32_t eventY = 0;

protected:
    // The window command of a call: identifier, object number and each
    // argument as text (raw unless it was a string or an object).
    ScriptStatus buildCommand(const ScriptMemberRef& reference, uint32_t count,
                              ScriptValueStack& stack, WindowCommand& command);
    // Carries out the commands that are reader operations of the session
    // (history, page steps, font size); false for any other.
    bool runSessionCommand(const WindowCommand& command);
    // A page command of the window (an index, query or list page, the
    // contents, a position) run through runCommand.
    bool runPageCommand(const WindowCommand& command);

private:
    // window.add_entry_to_wordlist: its last argument is a record set (else
    // status 9) whose current entry is added to the word list (status 7
    // when the record set stands before its first or after its last entry).
    ScriptStatus addEntryToWordList(const WindowCommand& command, uint32_t count,
                                    ScriptValueStack& stack);
    // The entry's orth, language, book title, table name, entry number,
    // formatted text and short identifier, in this order, as arguments.
    ScriptStatus readWordListEntry(ScriptRecordSet& records, ScriptValueStore& store,
                                   ScriptValueStack& stack, WindowCommand& out);
};

// Carries out a link target on the session: a position is shown, a script
// runs as the element's widget event, a position in another document is
// opened there, and an object member's call is built (only
// document.getElementById has an effect). False for no target and for the
// kinds that are not followed here.
bool followLinkTarget(WindowScriptHost& session, const LinkTarget& target,
                      WidgetElement* element = nullptr, const Point& point = Point{});
