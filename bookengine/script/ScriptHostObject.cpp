/*
 * Runs a page's script against a set of built-in page objects and gathers the text it writes.
 * bindPage sets up the scopes and the query, setScriptCode supplies the code, and startRun runs it
 * until it ends or pauses; produceMore resumes a paused run until it reports that it is finished.
 * Meanwhile the script's calls reach callMember, which appends output or changes m_runState, and
 * pauseCheck and finishPage decide from that state whether to pause and whether a failure is a
 * real error. ScriptFrameState keeps one session object per page address, and the last functions
 * maintain paired lists of names and values.
 */
#include "bookengine/script/ScriptHostObject.h"

#include "bookengine/base/TextPaths.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptGlobal.h"
#include "bookengine/script/ScriptPlainObject.h"

#include <new>

namespace {

enum : uint32_t {
    kClear = 113,
    kContents = 297,
    kQueryString = 298,
    kWrite = 299,
    kHtmlEncode = 300,
    kUrlEncode = 301,
    kEnd = 302,
    kRedirect = 303,
    kUse = 304,
    kFlush = 305,
    kServerVariables = 306,
    kAppendToLog = 308,
    kAddHeader = 309,
    kTimeout = 310,
    kSessionId = 311,
    kBuffer = 312,
    kContentType = 313,
    kStatus = 314,
    kScriptTimeout = 315,
    kCodePage = 316,
    kLcid = 317,
};

constexpr int32_t kResponse = 290;
constexpr int32_t kServer = 291;
constexpr int32_t kRequest = 292;
constexpr int32_t kSession = 293;
constexpr int32_t kFrameset = 294;

bool inMemberRange(uint32_t k) {
    return (k >= 45 && k <= 268) || (k >= 296 && k <= 318) || k == kIdentifierLength;
}

// Decides which names findMember resolves on each page object. A name not listed for its object,
// or any position outside these five, goes on to ScriptHostBase.
bool memberOf(int32_t object, uint32_t k) {
    switch (object) {
    case kResponse:
        return k == kClear || k == kWrite || k == kEnd || k == kRedirect || k == kFlush ||
               k == kAppendToLog || k == kAddHeader || k == kBuffer || k == kContentType ||
               k == kStatus;
    case kServer:
        return k == kHtmlEncode || k == kUrlEncode || k == kScriptTimeout;
    case kRequest:
        return k == kQueryString || k == kServerVariables;
    case kSession:
        return k == kContents || k == kTimeout || k == kSessionId || k == kCodePage || k == kLcid;
    case kFrameset:
        return k == kUse;
    default:
        return false;
    }
}

// Whether the member is one of the values the host reads as constants and
// lets scripts assign without effect.
bool constantMember(int32_t object, uint32_t k) {
    return (object == kResponse && (k == kBuffer || k == kContentType || k == kStatus)) ||
           (object == kServer && k == kScriptTimeout) ||
           (object == kSession &&
            (k == kTimeout || k == kSessionId || k == kCodePage || k == kLcid));
}

} // namespace

ScriptHostObject::ScriptHostObject(ScriptValueStore* store, GenericPlatform* platform)
    : m_context(store), m_platform(platform), m_output(4) {
    // The base object needs the store as well: its destructor uses it to clear values that refer
    // to this host, and callMember falls back on it.
    setStore(store);
    m_context.setTextProvider(platform);
    // A name without an identifier number is one of the plain members; a
    // name with one goes to them or to the host by its number alone.
    m_plainMemberBase = kHostPlainIndexBase;
}

ScriptHostObject::~ScriptHostObject() {
    // An unfinished run still uses the context and scopes, so it is ended before resetPage clears
    // them. Its error is dropped, as there is no page left to report it on.
    if (m_pendingRun) {
        ScriptErrorInfo error;
        finishScript(m_pendingRun, error);
        m_pendingRun = nullptr;
    }
    resetPage();
}

// Returns output, run state and pause mark to their starting values and releases what the scopes,
// members and session held. It does not end a pending run, so that must be done first.
void ScriptHostObject::resetPage() {
    ScriptValueStore* values = m_context.values();
    m_context.scopeOwner().clear();
    releaseMembers();
    if (values) {
        values->release(m_sessionValue);
        values->release(m_context.thisValue());
    }
    m_output.freeBlocks();
    m_outputUnits = 0;
    m_runState = kPageRunning;
    m_pauseMark = -1;
    m_flushPending = false;
}

ScriptStatus ScriptHostObject::bindPage(const ScriptValue& session, const WideString& address,
                                        ResourceRegistry* source) {
    ScriptValueStore* values = m_context.values();
    if (!values)
        return kScriptNoMemory;
    // The old session is released before the new one is stored, so rebinding does not keep the
    // former page's session alive.
    values->release(m_sessionValue);
    values->copyValue(m_sessionValue, session);
    ScriptValueList& scopes = m_context.scopeOwner();
    scopes.clear();
    scopes.setStore(values);
    ScriptValue global;
    ScriptValue builtins;
    ScriptValue host;
    // Scopes are appended in a fixed order: the global object, the built-ins, then this host. Each
    // step runs only if those before it succeeded, and the first failure is the one returned.
    ScriptStatus status = values->newObjectValue(global, &m_context.global());
    if (status == kScriptOk)
        status = ScriptGlobal::installBuiltins(m_context, *values, builtins);
    if (status == kScriptOk)
        status = values->newObjectValue(host, this);
    if (status == kScriptOk)
        status = scopes.append(global);
    if (status == kScriptOk)
        status = scopes.append(builtins);
    if (status == kScriptOk)
        status = scopes.append(host, true);
    // The local values are released on success and on failure alike.
    values->release(global);
    values->release(builtins);
    values->release(host);
    if (status != kScriptOk)
        return status;
    // Reached only with all three scopes in place; a failure above leaves the previous address,
    // query and source untouched.
    m_pageAddress = address;
    // The leading & puts one in front of the first name too, so a search for "&name=" matches
    // whole names anywhere. The address "p?a=1&b=2" gives "&a=1&b=2", and an address without a
    // question mark gives just "&".
    m_queryPart = WideString(u"&");
    uint32_t question = 0;
    if (address.findChar(0, '?', &question)) {
        WideString query;
        address.substringFrom(question + 1, query);
        if (!m_queryPart.append(query))
            return kScriptNoMemory;
    }
    m_source = source;
    m_flushPending = false;
    return kScriptOk;
}

void ScriptHostObject::setScriptCode(ScriptCode* code) {
    if (m_code.get() != code)
        m_code.assign(code);
}

// Prepares the run and carries it to its first pause or its end. kScriptOk covers both cases;
// after a pause the run stays pending for produceMore.
ScriptStatus ScriptHostObject::startRun() {
    if (!m_code)
        return kScriptNoMemory;
    ScriptStatus status = kScriptOk;
    m_pendingRun = prepareScriptRun(status, m_context, m_code.get(), m_context.scopeOwner(),
                                    m_context.thisValue(), nullptr);
    if (!m_pendingRun)
        return status;
    bool finished = false;
    produceMore(&status, &finished);
    return status;
}

// Resumes the pending run. With none pending it reports finished together with kScriptNoMemory, so
// a caller looping on finished still stops.
void ScriptHostObject::produceMore(int32_t* status, bool* finished) {
    *finished = true;
    if (!m_pendingRun) {
        *status = kScriptNoMemory;
        return;
    }
    bool ended = false;
    // The pause check looks at the pieces written and at a flush, which only
    // the host's members called by the script change.
    *status = executeScript(*m_pendingRun, ended, &ScriptHostObject::pauseCheck, this,
                            ScriptStopPoints::AfterCalls);
    // A pause is not an error: the run is kept and the status is kScriptOk. When the script has
    // ended, the status comes from finishPage instead.
    if (!ended) {
        *finished = false;
        *status = kScriptOk;
        return;
    }
    *status = finishPage();
}

ScriptStatus ScriptHostObject::finishPage() {
    if (!m_pendingRun)
        return kScriptOk;
    ScriptErrorInfo error;
    const ScriptStatus status = finishScript(m_pendingRun, error);
    // Cleared at once so that the destructor does not finish the same run again.
    m_pendingRun = nullptr;
    // Ending or redirecting the page stops the script with an exception, and failed output stops
    // it with an error status. A run state other than kPageRunning marks these stops, which count
    // as success and add no error report.
    if (status == kScriptOk || m_runState != kPageRunning)
        return kScriptOk;
    appendErrorReport(error);
    return status;
}

void ScriptHostObject::appendErrorReport(const ScriptErrorInfo& error) {
    // Escaped, so that neither the message nor the address can put markup
    // into the page.
    WideString message;
    scriptErrorText(m_platform, error, message);
    // In HTML the leading > closes a tag the script may have left open when it failed, so that the
    // report is not swallowed by it.
    appendPageOutput(WideString(u"><html><body></table>"));
    appendPageOutput(xmlEscaped(message));
    appendPageOutput(WideString(u"<br/><b>Script</b>: "));
    appendPageOutput(xmlEscaped(m_pageAddress));
}

void ScriptHostObject::appendPageOutput(const WideString& text) {
    // Text that would pass the limit is refused whole, not cut. The changed run state is how
    // callers learn of it, since nothing is returned. Each accepted text is one piece, which is
    // the count pauseCheck works with.
    if (m_outputUnits + text.length() > kMaxOutputUnits || m_output.append(text) < 0) {
        m_runState = kPageStoreFailed;
        return;
    }
    m_outputUnits += text.length();
}

// Called by executeScript with the host as data; true asks for a pause. While the mark is -1 only
// a flush can pause. A flush at 3 pieces pauses and sets the mark to 3, and after that the script
// also pauses without a flush once the count exceeds 3 + kPiecesPerPause.
bool ScriptHostObject::pauseCheck(void* data) {
    auto* host = static_cast<ScriptHostObject*>(data);
    const uint32_t pieces = host->m_output.count();
    const uint32_t mark = host->m_pauseMark < 0 ? 0 : static_cast<uint32_t>(host->m_pauseMark);
    if (host->m_flushPending) {
        // A flush with nothing new to show waits for a piece.
        if (pieces == mark)
            return false;
    } else if (host->m_pauseMark == -1 || pieces <= mark + kPiecesPerPause) {
        return false;
    }
    // Progress is measured from this pause on, and the flush is used up.
    host->m_pauseMark = static_cast<int32_t>(pieces);
    host->m_flushPending = false;
    return true;
}

// False when the script has named no target, or an empty one.
bool ScriptHostObject::startTargetName(WideString& name) {
    name = m_startTarget;
    return !name.isEmpty();
}

void ScriptHostObject::findMember(ScriptStatus& status, const ScriptMemberName& name,
                                  ScriptMemberRef& reference, bool create) {
    const uint32_t k = name.number;
    const int32_t b = reference.memberIndex;
    // Only a fresh reference can become a page object. For Response.write the first call stores
    // 290 as the index and the second stores 299 as the identifier.
    if (b == -1 && reference.memberIdentifier == 0 && k >= kResponse && k <= kFrameset) {
        reference.memberIndex = static_cast<int32_t>(k);
        reference.object = this;
        status = kScriptOk;
        return;
    }
    if (b < kHostPlainIndexBase && inMemberRange(k) && memberOf(b, k)) {
        reference.memberIdentifier = k;
        reference.object = this;
        status = kScriptOk;
        return;
    }
    ScriptHostBase::findMember(status, name, reference, create);
}

void ScriptHostObject::getValue(ScriptStatus& status, const ScriptMemberRef& reference,
                                ScriptValueStore& store, ScriptValue& result, uint32_t hint) {
    const int32_t b = reference.memberIndex;
    const uint32_t k = reference.memberIdentifier;
    if (!constantMember(b, k)) {
        ScriptHostBase::getValue(status, reference, store, result, hint);
        return;
    }
    ScriptValue made;
    if (k == kBuffer)
        status = store.newBooleanValue(made, true);
    else if (k == kContentType)
        status = store.newStringValue(made, WideString(u"text/html"));
    else
        status = store.newNumberValue(made, k == kStatus ? 1 : 0);
    if (status == kScriptOk)
        store.moveValue(result, made);
}

// Constants must be caught here, because the base class would answer kScriptCannotSet and the
// assignment would fail.
void ScriptHostObject::setValue(ScriptStatus& status, const ScriptMemberRef& reference,
                                ScriptValueStore& store, const ScriptValue& value) {
    if (constantMember(reference.memberIndex, reference.memberIdentifier)) {
        status = kScriptOk;
        return;
    }
    ScriptHostBase::setValue(status, reference, store, value);
}

void ScriptHostObject::callMember(ScriptStatus& status, const ScriptMemberRef& reference,
                                  uint32_t count, ScriptValueStack& stack, ScriptValue& result) {
    const int32_t b = reference.memberIndex;
    const uint32_t k = reference.memberIdentifier;
    // Everything but the page objects, 290 to 294, is the base class's to call.
    if (b < kResponse || b > kFrameset) {
        ScriptHostBase::callMember(status, reference, count, stack, result);
        return;
    }
    ScriptValueStore* store = stack.store() ? stack.store() : this->store();
    if (!store) {
        status = kScriptUnreachableState;
        return;
    }
    // Checked before any argument is read, because textOf computes stack positions from count.
    if (stack.valueCount() < count) {
        status = kScriptStackUnderflow;
        return;
    }
    store->release(result);
    result = ScriptValue::undefined();
    // Arguments are pushed in order, so the last is on top: with count 2, argument 0 is at depth 1
    // and argument 1 at depth 0. A failed conversion leaves its error in status, and callers just
    // return.
    auto textOf = [&](uint32_t i, WideString& text) {
        status = store->toText(stack.valueFromTop(count - 1 - i), text, false);
        return status == kScriptOk;
    };
    auto giveText = [&](const WideString& text) {
        ScriptValue made;
        status = store->newStringValue(made, text);
        if (status == kScriptOk)
            store->moveValue(result, made);
    };
    status = kScriptOk;
    WideString text;
    switch (b) {
    case kResponse:
        if (k == kFlush) {
            // Only a request: the pause itself is decided by pauseCheck after the call, and waits
            // until there is a new piece.
            m_flushPending = true;
        } else if (k == kWrite && count == 1) {
            if (textOf(0, text)) {
                appendPageOutput(text);
                // Fails the call so that a script whose output can no longer be stored does not
                // run on.
                if (m_runState != kPageRunning)
                    status = kScriptBadParameterCount;
            }
        } else if (k == kEnd && count == 0) {
            m_runState = kPageEnded;
            // The exception is what stops the script; the run state set before it tells finishPage
            // that this is a normal end.
            status = kScriptException;
        } else if (k == kRedirect && count == 1) {
            // The redirect takes effect only if its target could be turned into text.
            if (textOf(0, m_redirectTarget)) {
                m_runState = kPageRedirected;
                status = kScriptException;
            }
        } else if (!((k == kAppendToLog && count == 1) || (k == kAddHeader && count == 2))) {
            // Adding to the log with one argument and adding a header with two are accepted and do
            // nothing; any other name or argument count ends here.
            status = kScriptBadParameterCount;
        }
        return;
    case kServer:
        if ((k != kHtmlEncode && k != kUrlEncode) || count != 1) {
            status = kScriptBadParameterCount;
            return;
        }
        if (!textOf(0, text))
            return;
        if (k == kHtmlEncode) {
            giveText(xmlEscaped(text));
        } else if (text.urlEscape(true, true)) {
            giveText(text);
        } else {
            status = kScriptNoMemory;
        }
        return;
    case kRequest:
        // The answer is the same for every name, so the argument is counted but not converted.
        if (k == kServerVariables) {
            if (count != 1)
                status = kScriptBadParameterCount;
            else
                giveText(WideString());
            return;
        }
        if (count > 1) {
            status = kScriptBadParameterCount;
            return;
        }
        if (count == 0) {
            // Without an argument the whole query is given, less the & that bindPage put in front.
            m_queryPart.substringFrom(1, text);
            giveText(text);
            return;
        }
        if (!textOf(0, text))
            return;
        {
            // The name is escaped because the query is searched in its escaped form. In "&a=1&b=2"
            // the name b gives the key "&b=", found at 4; the value runs from 7 to the end at 8
            // and is "2". For a it runs from 3 to the & at 4. When a name occurs twice, the first
            // one counts.
            WideString key(u"&");
            if (!text.urlEscape(true, true) || !key.append(text) || !key.append(u"=", 1)) {
                status = kScriptNoMemory;
                return;
            }
            const uint32_t at = m_queryPart.find(key, 0);
            if (at >= m_queryPart.length())
                return; // no such name: undefined
            const uint32_t from = at + key.length();
            uint32_t end = m_queryPart.length();
            uint32_t amp = 0;
            if (m_queryPart.findChar(from, '&', &amp))
                end = amp;
            WideString value;
            m_queryPart.substring(value, from, end - from);
            // Decoded only after cutting, so an escaped & inside a value does not end it early.
            if (!value.urlEscape(false, true)) {
                status = kScriptNoMemory;
                return;
            }
            giveText(value);
        }
        return;
    case kSession: {
        // Identifier 0 is the session object called directly, as in Session("x");
        // Session.Contents("x") arrives with kContents.
        if ((k != 0 && k != kContents) || count != 1) {
            status = kScriptBadParameterCount;
            return;
        }
        if (!textOf(0, text))
            return;
        ScriptObject* session = store->objectOf(m_sessionValue);
        if (!session) {
            status = kScriptInvalidType;
            return;
        }
        ScriptMemberRef found;
        // Creation is allowed, and the result is a reference to the member rather than its value,
        // so a script can assign to a name the session does not have yet.
        session->findMember(status, makeMemberName(text), found, true);
        if (status != kScriptOk)
            return;
        ScriptValue made;
        status = store->newReferenceValue(made, found);
        if (status == kScriptOk)
            store->moveValue(result, made);
        return;
    }
    case kFrameset:
        if (k != kUse || count != 1) {
            status = kScriptBadParameterCount;
            return;
        }
        // Just remembers the target for startTargetName; a failed conversion is already in status.
        textOf(0, m_startTarget);
        return;
    default:
        break;
    }
    ScriptHostBase::callMember(status, reference, count, stack, result);
}

// ---------------------------------------------------------------------------
// Page sessions

ScriptFrameState::~ScriptFrameState() {
    // Each session value is released through the store before the list is freed, so the store must
    // outlive this object.
    for (uint32_t i = 0; i < m_sessions.count(); ++i)
        if (m_valueStore)
            m_valueStore->release(m_sessions.at(i).value);
    m_sessions.freeBlocks();
    m_namedCodes.freeBlocks();
}

void ScriptFrameState::init(ScriptValueStore* store, GenericPlatform* platform) {
    m_valueStore = store;
    m_platform = platform;
}

ScriptStatus ScriptFrameState::sessionFor(const WideString& address, ScriptValue& value) {
    if (!m_valueStore)
        return kScriptNoMemory;
    // The caller's value is released first, so it must be valid on entry, and it stays released if
    // a step below fails.
    m_valueStore->release(value);
    for (uint32_t i = 0; i < m_sessions.count(); ++i) {
        if (m_sessions.at(i).address == address) {
            m_valueStore->copyValue(value, m_sessions.at(i).value);
            return kScriptOk;
        }
    }
    // When the list is full the entry at 0 goes. New sessions are appended and a lookup moves
    // nothing, so that is the one created first, even if it was used recently.
    if (m_sessions.count() >= kMaxSessions) {
        m_valueStore->release(m_sessions.at(0).value);
        m_sessions.removeRange(0, 1);
    }
    Session session;
    session.address = address;
    ScriptStatus status = m_valueStore->newPlainObject(session.value);
    if (status != kScriptOk)
        return status;
    static_cast<ScriptPlainObject*>(m_valueStore->objectOf(session.value))->setKeepsUndefined(true);
    // Once appended, the list's entry holds the session value, and removal from the list or the
    // destructor releases it. If appending fails it has to be released here.
    if (m_sessions.append(session) < 0) {
        m_valueStore->release(session.value);
        return kScriptNoMemory;
    }
    m_valueStore->copyValue(value, session.value);
    return kScriptOk;
}

// ---------------------------------------------------------------------------
// Named texts

bool setNamedText(NamedTextList& list, const WideString& name, const WideString& value) {
    const uint32_t count = list.names.count();
    // Room in both lists and a copy of the value are secured before anything changes, so a failure
    // for lack of memory leaves names and values paired as they were.
    if (!list.names.reserve(count + 1) || !list.values.reserve(count + 1))
        return false;
    WideString copy;
    if (!copy.append(value))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (list.names.at(i) != name)
            continue;
        // False does not always mean failure: putting text into an entry that was empty stores it
        // and still returns false. Replacing text, or storing an empty value, returns true.
        const bool filledEmpty = !value.isEmpty() && list.values.at(i).isEmpty();
        list.values.at(i) = copy;
        return !filledEmpty;
    }
    WideString nameCopy;
    if (!nameCopy.append(name))
        return false;
    // A name and its value share one index, so both lists must always grow together.
    list.names.append(nameCopy);
    list.values.append(copy);
    return true;
}

bool removeNamedText(NamedTextList& list, uint32_t index) {
    if (index >= list.names.count())
        return false;
    // Later entries move down by one in both lists, so a caller removing in a rising loop must
    // look at the same index again.
    list.names.removeRange(index, 1);
    list.values.removeRange(index, 1);
    return true;
}
