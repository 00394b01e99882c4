/*
 * Gives a book's scripts the built-in objects of the reading window, such as the document, history
 * and location. findMember resolves a numbered name to a reference of object number and member
 * number, on which getValue, setValue and callMember act. A call the base class does not know
 * becomes a WindowCommand, filled from the script stack and carried out by the session or as a
 * page command. Widget events run their script text in the primary session's context, and links
 * end in a position, a script or a command. The script context and the history mode are the
 * primary session's, whichever session is asked.
 */
#include "bookengine/session/WindowScriptHost.h"

#include "bookengine/session/SessionCommandPages.h"

#include "bookengine/base/DispatchScope.h"
#include "bookengine/base/LinkTarget.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/content/ScriptRecordSet.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptCode.h"
#include "bookengine/script/ScriptCompiler.h"
#include "bookengine/script/ScriptContext.h"
#include "bookengine/script/ScriptInterpreter.h"
#include "bookengine/script/ScriptRunSupport.h"
#include "bookengine/session/ReaderHost.h"

#include <new>

using namespace windowobject;

namespace {

// These numbers arrive in findMember as name.number, travel on as the reference's memberIdentifier
// and end as the command's functionId, so one number serves lookup, reading and dispatch. This one
// lies in the object range 22-41, the rest in the member range 45-268.
constexpr uint32_t kHashName = 30;
constexpr uint32_t kBack = 61;
constexpr uint32_t kForward = 62;
constexpr uint32_t kIncreaseFont = 48;
constexpr uint32_t kDecreaseFont = 49;
constexpr uint32_t kGotoPage = 50;
constexpr uint32_t kGotoPageRelative = 51;
constexpr uint32_t kGotoFirstPage = 52;
constexpr uint32_t kGotoLastPage = 53;
constexpr uint32_t kGotoToc = 54;
constexpr uint32_t kSearch = 56;
constexpr uint32_t kLanguageName = 105;
constexpr uint32_t kAddEntryToWordList = 112;
constexpr uint32_t kOrthName = 138;
constexpr uint32_t kFormattedName = 141;
constexpr uint32_t kClear = 113;
constexpr uint32_t kGetElementById = 132;
constexpr uint32_t kTextName = 159;
constexpr uint32_t kHref = 160;
constexpr uint32_t kSetTimeout = 254;
constexpr uint32_t kClearInterval = 257;

// Whether object b (top level counts as window) accepts member k.
bool memberAcceptedOn(uint32_t k, int32_t b) {
    if (b == kTopLevel)
        b = kWindow;
    auto within = [k](uint32_t first, uint32_t last) { return k >= first && k <= last; };
    // Acceptance only lets findMember form a reference. What the member does is decided later by
    // getValue and callMember, and runSessionCommand returns false for pairs it has no case for.
    // One number may belong to several objects: 56 is taken by the document and by the location.
    switch (b) {
    case kWindow:
        return k == 46 || k == 47 || k == 48 || k == 49 || within(64, 72) || k == 76 || k == 79 ||
               within(85, 87) || k == 89 || k == 90 || within(93, 97) || k == 100 || k == 107 ||
               within(109, 112) || k == 115 || k == 130 || k == 131 || within(247, 250) ||
               within(254, 257);
    case kDocument:
        return k == 47 || within(50, 55) || k == 56 || k == 88 || k == 132;
    case kBookmarks:
        return k == 57 || k == 74 || within(58, 60) || k == 63;
    case kHistory:
        return k == 61 || k == 62 || k == 91 || k == 92 || k == 113 || k == 283;
    case kCart:
        return k == 57 || k == 74 || k == 77 || k == 78 || k == 99;
    case kSelection:
        return within(81, 84) || k == 105 || k == 159 || k == 160;
    case kVoice:
        return within(101, 103);
    case kIndex:
        return k == 106;
    case kLocation:
        return k == 56 || k == 114 || k == 160;
    case kAudio:
        return within(116, 118) || within(133, 136);
    default:
        return false;
    }
}

// Whether object b takes object name k (22-41) as a sub-object; -1 when the
// name is an ordinary name there (hash at top level).
int objectAcceptedOn(uint32_t k, int32_t b) {
    switch (b) {
    case kTopLevel:
        // The -1 sends a bare hash on to the ordinary lookup in findMember, so there it can be a
        // script's own name. It means the built-in object only on the location.
        return k == kHashName ? -1 : 1;
    case kDocument:
        return k == 24 || k == 28 || k == 29;
    case kWindow:
        return k == 23 || k == 26 || k == 29 || k == 31 || k == 32;
    case kLocation:
        return k == kHashName;
    case kBookmarks:
    case kHistory:
    case kCart:
    case kSelection:
    case kVoice:
    case kIndex:
    case kAudio:
        return 0;
    default:
        return 1;
    }
}

// An argument read through when it is a member reference; true when it was
// given as a string or an object.
bool quotedArgument(ScriptValueStore& store, const ScriptValue& value, ScriptValue& read,
                    ScriptStatus& status) {
    // The caller owns the value in read and must release it even when the status is an error.
    store.copyValue(read, value);
    status = readMemberReference(read, store);
    if (status != kScriptOk)
        return false;
    if (read.tag() == ScriptValue::String)
        return true;
    if (read.tag() != ScriptValue::Reference)
        return false;
    // A reference with index -1 and identifier 0 stands for a whole object and not for one of its
    // members, so it counts as quoted. Everything else that is not a string does not.
    const ScriptMemberRef* reference = store.referenceOf(read);
    return reference && reference->memberIndex == -1 && reference->memberIdentifier == 0;
}

// The sub-object reference a top-level member lands on.
int32_t commandObject(int32_t index) {
    return index == kTopLevel ? kWindow : index;
}

} // namespace

ScriptStatus WidgetElement::elementValue(ScriptValueStore& store, ScriptValue& out) {
    // The old value is released before it is overwritten, as out may still hold something of the
    // store's. An element without a value of its own reads as undefined.
    store.release(out);
    out = ScriptValue::undefined();
    return kScriptOk;
}

bool WindowScriptHost::openLink(const WideString& text) {
    NavigateStatus status;
    return navigate(text, false, status);
}

void WindowScriptHost::findMember(ScriptStatus& status, const ScriptMemberName& name,
                                  ScriptMemberRef& reference, bool create) {
    const uint32_t k = name.number;
    const int32_t b = reference.memberIndex;
    // A reference that already names a member has nothing further below it here.
    if (reference.memberIdentifier != 0) {
        status = kScriptMemberUnknown;
        return;
    }
    // The reference is bound to the primary session even when another session resolves the name.
    WindowScriptHost* primary = primarySession();
    if (k >= 22 && k <= 41) {
        const int accepted = objectAcceptedOn(k, b);
        // Three outcomes: above 0 the name becomes the object, 0 refuses it, and -1 falls through
        // to the ordinary lookup below.
        if (accepted > 0) {
            reference.memberIndex = static_cast<int32_t>(k);
            reference.object = primary;
            status = kScriptOk;
            return;
        }
        if (accepted == 0) {
            status = kScriptMemberUnknown;
            return;
        }
    } else if ((b == kTopLevel || (b >= 22 && b <= 41)) &&
               ((k >= 45 && k <= 268) || k == kIdentifierLength)) {
        if (memberAcceptedOn(k, b)) {
            // A bare member name at top level is stored as the window's, so the later dispatch
            // sees the same command whether or not the script named the window.
            reference.memberIndex = commandObject(b);
            reference.object = primary;
            reference.memberIdentifier = k;
            status = kScriptOk;
            return;
        }
        // On a named object an unaccepted member ends the search. At top level the name may still
        // be a script's own, so the lookup goes on.
        if (b != kTopLevel) {
            status = kScriptMemberUnknown;
            return;
        }
    }
    if (b == kDocument) {
        ScriptObject* forms = formsObject();
        status = kScriptMemberUnknown;
        if (forms) {
            // The forms are searched with a separate reference, so a failed search leaves the
            // caller's as it was. Any error from the forms is reported as an unknown member.
            ScriptMemberRef found;
            forms->findMember(status, name, found, false);
            if (status == kScriptOk)
                reference = found;
            else
                status = kScriptMemberUnknown;
        }
        return;
    }
    // Passes false whatever create says. When the caller did set create, an unknown name is
    // reported back just below, before any book script is compiled for it.
    ScriptHostBase::findMember(status, name, reference, false);
    if (status != kScriptMemberUnknown || (b != kTopLevel && b != kWindow) || create ||
        name.text.isEmpty())
        return;
    // The name may be a script the book keeps under it: compiled now, its
    // declarations made in the window's innermost global value.
    RefPtr<ScriptCode> code(new (std::nothrow) ScriptCode());
    if (!code) {
        status = kScriptNoMemory;
        return;
    }
    const int32_t compiled = compileBookScript(name.text, code.get());
    if (compiled != kScriptOk) {
        // A script that exists but does not parse keeps its own status. Any other failure means
        // the name is simply not known.
        status = compiled == kScriptCannotParse ? kScriptCannotParse : kScriptMemberUnknown;
        return;
    }
    ScriptContext* context = primary->scriptContext();
    ScriptValueStore* store = context ? context->values() : nullptr;
    ScriptValueList* scopes = context ? &context->frames() : nullptr;
    // The last frame is the innermost scope. Without a context, a store or a frame this is null,
    // and the condition below then stops before it reads through scopes or store.
    ScriptObject* innermost =
        store && scopes->count() ? store->objectOf(scopes->at(scopes->count() - 1)) : nullptr;
    if (!addMemberName(name.text) || !innermost ||
        declareUnitSymbols(code.get(), -1, *innermost, *scopes, *store) != kScriptOk) {
        status = kScriptNoMemory;
        return;
    }
    // Looks again now that the script's declarations exist. The script may declare other names
    // than the one asked for, in which case the member is still unknown.
    ScriptHostBase::findMember(status, name, reference, false);
    if (status != kScriptOk)
        status = kScriptMemberUnknown;
}

void WindowScriptHost::getValue(ScriptStatus& status, const ScriptMemberRef& reference,
                                ScriptValueStore& store, ScriptValue& result, uint32_t hint) {
    (void)hint;
    const int32_t b = reference.memberIndex;
    const uint32_t k = reference.memberIdentifier;
    ScriptValue made;
    // The starting answer, kept by a member of the history, selection or location that has no case
    // below. The value is built in made and moved to result only on success, so a failed read
    // leaves result as it was.
    status = kScriptCannotGet;
    if (b == kHistory) {
        if (k == kIdentifierLength)
            status = store.newIntegerValue(made, historyIndex());
    } else if (b == kSelection) {
        if (k == kLanguageName || k == kTextName) {
            WideString text;
            uint16_t language = 0;
            ReaderHost* reader = host();
            if (!reader || !reader->selectionText(text, language)) {
                // No host or no selected text is not an error: the script reads undefined.
                made = ScriptValue::undefined();
                status = kScriptOk;
            } else if (k == kTextName) {
                status = store.newStringValue(made, text);
            } else {
                WideString code;
                languageCodeText(code, language);
                status = store.newStringValue(made, code);
            }
        }
    } else if (b == kLocation) {
        if (k == kHref || k == kSearch) {
            const OebUrl* address = sourceAddress();
            WideString text;
            if (address && OebUrl::format(text, *address, true)) {
                // Both members start from the formatted address of the document shown; this one
                // keeps only its query part.
                if (k == kSearch) {
                    WideString query;
                    queryPart(text, query, true);
                    text = query;
                }
                status = store.newStringValue(made, text);
            }
        }
    } else if (b >= 34 && b <= 37 && k == 0) {
        // These four objects, named without a member, read as their own number, so object 35 gives
        // 35.
        status = store.newIntegerValue(made, b);
    } else {
        ScriptHostBase::getValue(status, reference, store, result, kScriptHintAny);
        return;
    }
    if (status == kScriptOk)
        store.moveValue(result, made);
}

void WindowScriptHost::setValue(ScriptStatus& status, const ScriptMemberRef& reference,
                                ScriptValueStore& store, const ScriptValue& value) {
    // Only an assignment to the hash object itself is handled here, and it moves the book to the
    // anchor named by the value. The status tells whether the value could be turned into text, not
    // whether the anchor was found.
    if (reference.memberIndex != kHash || reference.memberIdentifier != 0) {
        ScriptHostBase::setValue(status, reference, store, value);
        return;
    }
    WideString text;
    status = store.toText(value, text, false);
    if (status == kScriptOk)
        gotoAnchor(text);
}

ScriptStatus WindowScriptHost::buildCommand(const ScriptMemberRef& reference, uint32_t count,
                                            ScriptValueStack& stack, WindowCommand& command) {
    ScriptValueStore* store = stack.store() ? stack.store() : this->store();
    // The stack must hold at least count values, since the loop reads that deep from the top.
    if (!store || stack.valueCount() < count)
        return kScriptBadParameterCount;
    command.functionId = static_cast<int32_t>(reference.memberIdentifier);
    command.objectId = commandObject(reference.memberIndex);
    for (uint32_t i = 0; i < count; ++i) {
        ScriptValue read;
        ScriptStatus status = kScriptOk;
        // The last argument lies on top, so counting down from count - 1 keeps the script's order:
        // of three arguments the first is read at depth 2, the last at depth 0.
        const bool quoted = quotedArgument(*store, stack.valueFromTop(count - 1 - i), read, status);
        WideString text;
        if (status == kScriptOk)
            status = store->toText(read, text, false);
        // Released before the status is looked at, so that every way out of the loop has let go of
        // the value.
        store->release(read);
        if (status != kScriptOk)
            return status;
        // Each argument travels as text with a flag saying whether it counts as a number: 12 and
        // "12" both arrive as 12, but only the first is flagged. elementById relies on this to
        // refuse a number.
        if (!command.addArgument(text, !quoted))
            return kScriptNoMemory;
    }
    return kScriptOk;
}

void WindowScriptHost::callMember(ScriptStatus& status, const ScriptMemberRef& reference,
                                  uint32_t count, ScriptValueStack& stack, ScriptValue& result) {
    // The base class goes first. Only a call it reports as unknown is tried as a window command;
    // any other outcome, success or error, is final.
    ScriptHostBase::callMember(status, reference, count, stack, result);
    if (status != kScriptMemberUnknown)
        return;
    if (reference.memberIndex >= kHostPlainIndexBase) {
        status = kScriptInvalidType;
        return;
    }
    const uint32_t k = reference.memberIdentifier;
    // The timer functions, 254 to 257, belong to the script context's global object. The call is
    // passed on with a fresh reference to that object, while the arguments stay where they are on
    // the stack.
    if (k >= kSetTimeout && k <= kClearInterval) {
        ScriptContext* context = primarySession()->scriptContext();
        if (!context) {
            status = kScriptMemberUnknown;
            return;
        }
        ScriptMemberRef timer;
        timer.object = &context->global();
        timer.memberIndex = -1;
        timer.memberIdentifier = k;
        context->global().callMember(status, timer, count, stack, result);
        return;
    }
    WindowCommand command;
    status = buildCommand(reference, count, stack, command);
    if (status != kScriptOk)
        return;
    // buildCommand has already refused a missing store, so this one can be read through below.
    ScriptValueStore* store = stack.store() ? stack.store() : this->store();
    if (command.objectId == kDocument &&
        command.functionId == static_cast<int32_t>(kGetElementById)) {
        status = elementById(command, *store, result);
        return;
    }
    if (command.objectId == kWindow &&
        command.functionId == static_cast<int32_t>(kAddEntryToWordList)) {
        status = addEntryToWordList(command, count, stack);
        return;
    }
    // Whether the command was carried out is not passed on: the script sees a successful call, and
    // result is left untouched.
    runSessionCommand(command);
    status = kScriptOk;
}

ScriptStatus WindowScriptHost::elementById(const WindowCommand& command, ScriptValueStore& store,
                                           ScriptValue& result) {
    // A wrong argument count, a numeric argument or an unknown identifier is not an error. The
    // call succeeds and result keeps what it held.
    if (command.argumentCount() != 1 || command.arguments.at(0).isNumber)
        return kScriptOk;
    ScriptObject* media = primarySession()->mediaObject(command.arguments.at(0).text);
    if (!media)
        return kScriptOk;
    ScriptValue made;
    const ScriptStatus status = store.newObjectValue(made, media);
    if (status != kScriptOk) {
        // No value could be made to hold the media object, so it is deleted here.
        delete media;
        return status;
    }
    store.moveValue(result, made);
    return kScriptOk;
}

ScriptStatus WindowScriptHost::addEntryToWordList(const WindowCommand& command, uint32_t count,
                                                  ScriptValueStack& stack) {
    ScriptValueStore* store = stack.store() ? stack.store() : this->store();
    if (count == 0 || !store)
        return kScriptInvalidType;
    ScriptValue last;
    // The record set is the last argument, on top of the stack. The text arguments already built
    // into command are not used, only its two numbers.
    store->copyValue(last, stack.valueFromTop(0));
    ScriptStatus status = readMemberReference(last, *store);
    ScriptObject* object = status == kScriptOk ? store->objectOf(last) : nullptr;
    auto* records = object && object->isKindOf(kScriptRecordSetInterface)
                        ? dynamic_cast<ScriptRecordSet*>(object)
                        : nullptr;
    if (status == kScriptOk && !records)
        status = kScriptInvalidType;
    // The record set's current entry becomes the command's arguments: the
    // word, its language, the book's title and table, the entry, its
    // formatted text and the book's short identifier.
    WindowCommand entry(command.functionId, command.objectId);
    if (status == kScriptOk)
        status = readWordListEntry(*records, *store, stack, entry);
    // Released only after the entry is read, because records points into the object this value
    // refers to.
    store->release(last);
    if (status != kScriptOk)
        return status;
    // As with the other script commands, the script is not told whether the page command
    // succeeded.
    runPageCommand(entry);
    return kScriptOk;
}

ScriptStatus WindowScriptHost::readWordListEntry(ScriptRecordSet& records, ScriptValueStore& store,
                                                 ScriptValueStack& stack, WindowCommand& out) {
    // Before the first entry and after the last there is no entry to read.
    if (records.atBof() || records.atEof())
        return kScriptCannotGet;
    ScriptMemberRef member;
    member.object = &records;
    // Reads one member of the record set as text, through a call or through a plain read. A member
    // that reads as undefined gives empty text and no error, and the value is released on both
    // outcomes.
    auto valueText = [&](bool call, uint32_t identifier, WideString& text) {
        member.memberIdentifier = identifier;
        ScriptValue value = ScriptValue::undefined();
        ScriptStatus status = kScriptOk;
        if (call)
            records.callMember(status, member, 0, stack, value);
        else
            records.getValue(status, member, store, value, kScriptHintText);
        text.setEmpty();
        if (status == kScriptOk && value.tag() != ScriptValue::Undefined)
            status = store.toText(value, text, false);
        store.release(value);
        return status;
    };
    WideString orth, language, title, table, formatted, shortId;
    ScriptStatus status = valueText(false, kOrthName, orth);
    if (status == kScriptOk)
        status = valueText(false, kLanguageName, language);
    if (status != kScriptOk)
        return status;
    records.queryBookDatabaseName(title);
    records.queryTableName(table);
    const int32_t number = records.queryEntryNumber();
    // A negative number means there is no entry to name, so the formatting call below is not made.
    if (number < 0)
        return kScriptCannotGet;
    status = valueText(true, kFormattedName, formatted);
    if (status != kScriptOk)
        return status;
    records.queryBookShortId(shortId);
    WideString numberText;
    // Only the entry number is flagged as a number. The order of the arguments is the order the
    // command carries them in and must not change on its own.
    if (!numberText.appendInt(number) || !out.addArgument(orth, false) ||
        !out.addArgument(language, false) || !out.addArgument(title, false) ||
        !out.addArgument(table, false) || !out.addArgument(numberText, true) ||
        !out.addArgument(formatted, false) || !out.addArgument(shortId, false))
        return kScriptNoMemory;
    return kScriptOk;
}

bool WindowScriptHost::runSessionCommand(const WindowCommand& command) {
    const uint32_t k = static_cast<uint32_t>(command.functionId);
    int32_t n = 0;
    switch (command.objectId) {
    case kHistory:
        if (k == kBack)
            return primarySession()->back();
        if (k == kForward)
            return primarySession()->forward();
        if (k == kClear) {
            primarySession()->clearHistory();
            return true;
        }
        return false;
    case kDocument:
        switch (k) {
        case kGotoPage:
            // Without an integer as first argument the command is refused before the session is
            // asked to move.
            return command.firstArgumentAsInt(n) && primarySession()->gotoPage(n);
        case kGotoPageRelative:
            return command.firstArgumentAsInt(n) && primarySession()->gotoPageRelative(n);
        case kGotoFirstPage:
            return primarySession()->gotoFirstPage();
        case kGotoLastPage:
            return primarySession()->gotoLastPage();
        case kGotoToc:
            return primarySession()->gotoToc();
        default:
            return false;
        }
    case kWindow:
        // Both members are one call with opposite steps, +1 for the increase and -1 for the
        // decrease.
        if (k == kIncreaseFont || k == kDecreaseFont)
            return primarySession()->changeFontSize(k == kIncreaseFont ? 1 : -1);
        // Every other window command is tried as a page command, which refuses the numbers it does
        // not know.
        return runPageCommand(command);
    default:
        return false;
    }
}

bool WindowScriptHost::runPageCommand(const WindowCommand& command) {
    // The word-list and history commands show their databases' pages; the
    // other page commands run on the document shown.
    OebUrl address;
    // Chooses the address the command runs on. The command itself goes to runCommand unchanged,
    // with its arguments.
    switch (pageCommandOf(command.functionId)) {
    case PageCommand::kNone:
        return false;
    case PageCommand::kDisplayWordList:
    case PageCommand::kAddToWordList:
    case PageCommand::kAddEntryToWordList:
        if (!OebUrl::setFromText(address, WideString(u"oeb:database?name=pagewisp_wordlist")))
            return false;
        break;
    case PageCommand::kDisplaySearchHistory:
        if (!OebUrl::setFromText(address, WideString(u"oeb:database?name=pagewisp_history")))
            return false;
        break;
    default:
        // Without a document shown there is nothing for these commands to run on.
        if (!sourceAddress())
            return false;
        address = *sourceAddress();
        break;
    }
    return runCommand(address, command);
}

bool WindowScriptHost::runWidgetEvent(WidgetElement* element, const WideString& script,
                                      const Point& point, WideString* result) {
    // Stored on this session and not on the primary one, and before any check, so the point is
    // kept even if the script does not run.
    eventX = point.x;
    eventY = point.y;
    // The handler may close its own window: the session and its host go
    // when the event is over, and nothing is restored on a closed session.
    DispatchScope scope;
    WindowScriptHost* primary = primarySession();
    ScriptContext* context = primary->scriptContext();
    ScriptValueStore* store = context ? context->values() : nullptr;
    // Emptied first, so every failure below leaves an empty text and not an old one.
    if (result)
        result->clear();
    if (!store)
        return false;
    RefPtr<ScriptCode> code(new (std::nothrow) ScriptCode());
    ScriptValueList scopes(store);
    // The handler runs on a copy of the context's scopes. The form, the element and the locals
    // added below therefore leave the context's own list as it was.
    if (!code || scopes.copyFrom(context->frames()) != kScriptOk)
        return false;
    ScriptStatus status = kScriptOk;
    ScriptValue self;
    // Only form fields and script elements get an object and scopes of their own. For other
    // elements, or none, the script runs with the context's scopes and its this value.
    const bool scripted = element && (element->elementKind() == WidgetElement::kFormField ||
                                      element->elementKind() == WidgetElement::kScriptElement);
    if (scripted) {
        status = store->newObjectValue(self, element->elementObject());
        // The scopes are added from the outside in: the form, the element, then an empty object
        // for the handler's locals. The last one is the innermost.
        if (status == kScriptOk && element->elementKind() == WidgetElement::kFormField &&
            element->formObject()) {
            ScriptValue form;
            status = store->newObjectValue(form, element->formObject());
            if (status == kScriptOk)
                status = scopes.append(form, true);
            store->release(form);
        }
        if (status == kScriptOk)
            status = scopes.append(self);
        ScriptValue locals;
        if (status == kScriptOk)
            status = store->newPlainObject(locals);
        if (status == kScriptOk)
            status = scopes.append(locals);
        store->release(locals);
    } else {
        store->copyValue(self, context->thisValue());
    }
    const int32_t savedMode = primary->historyMode();
    // Mode 0 is raised to 2 while the handler runs; any other mode is left as it is.
    if (savedMode == 0)
        primary->setHistoryMode(2);
    ScriptValue value;
    if (status == kScriptOk) {
        ScriptCompileResult compiled;
        if (compileScriptText(script, *code, compiled)) {
            status = runScriptCode(*context, code.get(), scopes, self, &value);
        } else {
            // The script is not run at all when it does not compile. The reader shows a message if
            // there is a host, and the caller gets false.
            status = kScriptCannotParse;
            if (ReaderHost* reader = primary->host())
                reader->showMessageById(-1, 5038, 2);
        }
    }
    // Asked before the primary session is touched again, because the handler may have closed it.
    const bool closed = pendingDestruction(primary);
    // A saved mode of 0 is put back after the raise to 2, and a mode such as 1 is written back in
    // case the script changed it. A saved mode of 2 is not written.
    if (!closed && savedMode != 2)
        primary->setHistoryMode(savedMode);
    // The handler's value is converted only when the caller wants it, the run succeeded and the
    // session is still open. A value that cannot become text gives an empty result.
    if (result && status == kScriptOk && !closed) {
        if (store->toText(value, *result, true) != kScriptOk)
            result->clear();
    }
    store->release(value);
    store->release(self);
    return status == kScriptOk;
}

bool followLinkTarget(WindowScriptHost& session, const LinkTarget& target, WidgetElement* element,
                      const Point& point) {
    // Returns whether the target was followed. An unknown kind, or a command that cannot be built,
    // gives false.
    switch (target.kind) {
    case LinkTarget::kBookPosition:
        return session.showPosition(target.position);
    case LinkTarget::kScript:
        return session.runWidgetEvent(element, target.text, point, nullptr);
    case LinkTarget::kDocumentLocation: {
        // The position becomes the numeric argument of a command run on the address in
        // target.text. A failure in the number, the argument or the address stops it before
        // anything runs.
        WindowCommand command(kShowPositionIdentifier, kWindow);
        WideString number;
        OebUrl url;
        if (!number.appendInt(target.position) || !command.addArgument(number, true) ||
            !OebUrl::setFromText(url, target.text))
            return false;
        return session.runCommand(url, command);
    }
    case 5:
    case 6:
    case 7: {
        // The three kinds differ in their argument: 5 has none, 6 carries the position as a number
        // and 7 carries the text.
        WindowCommand command(target.functionId, target.objectId);
        WideString argument;
        if (target.kind == 6 &&
            (!argument.appendInt(target.position) || !command.addArgument(argument, true)))
            return false;
        if (target.kind == 7 && !command.addArgument(target.text, false))
            return false;
        // Of these commands only this one is acted on, and elementById accepts only a single text
        // argument, so just kind 7 can find an element. The answer is false for all three kinds.
        if (command.objectId == kDocument &&
            command.functionId == static_cast<int32_t>(kGetElementById)) {
            ScriptValueStore* store = session.store();
            ScriptContext* context = session.primarySession()->scriptContext();
            // A session without a store of its own uses the one of the primary session's context.
            if (!store && context)
                store = context->values();
            if (store) {
                ScriptValue dropped;
                session.elementById(command, *store, dropped);
                // The link has no use for the element's value, so it is released at once.
                store->release(dropped);
            }
        }
        return false;
    }
    default:
        return false;
    }
}
