#pragma once
// The host of a script page: to its script it is the page's request and
// response (Response, Server, Request, Session and Frameset), it keeps what
// the script writes as a list of pieces, and it is the producer of the
// chunk source that reads the page: each pull runs the script further, up
// to its next pause. Also the table of the page sessions (one object per
// page address, shared by every run of that page) and the named-text list.

#include "bookengine/base/RefPtr.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"
#include "bookengine/reader/ScriptEventSink.h"
#include "bookengine/script/ScriptCode.h"
#include "bookengine/script/ScriptContext.h"
#include "bookengine/script/ScriptHostBase.h"
#include "bookengine/script/ScriptInterpreter.h"

#include <cstdint>

class GenericPlatform;
class ResourceRegistry;

// The host's states.
constexpr int32_t kPageRunning = 0;
constexpr int32_t kPageEnded = 1;      // Response.End
constexpr int32_t kPageRedirected = 2; // Response.Redirect
constexpr int32_t kPageStoreFailed = 3;

class ScriptHostObject : public ScriptHostBase, public ScriptEventSink {
public:
    // The most text the output of one page holds, in 16-bit units (16 MiB).
    static constexpr uint64_t kMaxOutputUnits = 1u << 23;
    // Pieces written after a pause before the next one.
    static constexpr uint32_t kPiecesPerPause = 10;

    ScriptHostObject(ScriptValueStore* store, GenericPlatform* platform);
    // Ends a pending run and releases what the host holds.
    ~ScriptHostObject() override;

    // Binds the host to a page: the page's session object (one more
    // reference), the built-ins and the host in the context's scope list,
    // the address (query included) and the source; the flush flag cleared.
    ScriptStatus bindPage(const ScriptValue& session, const WideString& address,
                          ResourceRegistry* source);
    // Releases the session, the output and the scope list and clears the
    // state, for a run of the same page under another address.
    void resetPage();
    void setScriptCode(ScriptCode* code);
    // Starts the run of the code, then lets it produce to its first pause.
    // The status of the run up to there: 0 for a run that paused (what
    // fails later comes from the produceMore that reaches it, with the
    // report at the end of the output) and for one the page ended itself.
    ScriptStatus startRun();

    // ScriptEventSink.
    void produceMore(int32_t* status, bool* finished) override;
    bool startTargetName(WideString& name) override;
    TypedSegmentedArray<WideString>& producedPieces() override { return m_output; }

    // Ends the run: a failed run's error report ends the output. The run's
    // status (0 for a run the page ended itself).
    ScriptStatus finishPage();
    // The four pieces of the report of a failed run or compile: the
    // message and the page address, both escaped.
    void appendErrorReport(const ScriptErrorInfo& error);
    // Adds a piece; state 3 when it cannot be stored or the output is full.
    void appendPageOutput(const WideString& text);
    // The stop callback of the page's runs: true after a flush that follows
    // new pieces, and after more than kPiecesPerPause pieces since the last
    // pause.
    static bool pauseCheck(void* host);

    GenericPlatform* platform() override { return m_platform; }
    ResourceRegistry* contentSource() override { return m_source; }
    GenericPlatform* platformObject() { return m_platform; }
    ResourceRegistry* currentLocation() { return m_source; }

    void findMember(ScriptStatus& status, const ScriptMemberName& name, ScriptMemberRef& reference,
                    bool create) override;
    void callMember(ScriptStatus& status, const ScriptMemberRef& reference, uint32_t count,
                    ScriptValueStack& stack, ScriptValue& result) override;
    void setValue(ScriptStatus& status, const ScriptMemberRef& reference, ScriptValueStore& store,
                  const ScriptValue& value) override;
    void getValue(ScriptStatus& status, const ScriptMemberRef& reference, ScriptValueStore& store,
                  ScriptValue& result, uint32_t hint) override;

    ScriptContext& context() { return m_context; }
    ScriptCode* code() const { return m_code.get(); }
    bool running() const { return m_pendingRun != nullptr; }
    int32_t runState() const { return m_runState; }
    const WideString& redirectTarget() const { return m_redirectTarget; }
    const WideString& pageAddress() const { return m_pageAddress; }
    const WideString& queryPart() const { return m_queryPart; }

private:
    ScriptContext m_context;
    ScriptRun* m_pendingRun = nullptr;
    GenericPlatform* m_platform;
    ScriptValue m_sessionValue;
    ResourceRegistry* m_source = nullptr; // kept counted by the page's opener
    RefPtr<ScriptCode> m_code;
    int32_t m_runState = kPageRunning;
    WideString m_redirectTarget;
    WideString m_startTarget;
    WideString m_pageAddress;
    WideString m_queryPart;
    TypedSegmentedArray<WideString> m_output;
    bool m_flushPending = false;
    int32_t m_pauseMark = -1;
    uint64_t m_outputUnits = 0;
};

// A compiled unit kept under a name.
struct NamedScriptCode {
    WideString name;
    RefPtr<ScriptCode> code;
};

// The page sessions of an open-document cache: one plain object (marked as
// a scope object) per page address, query included.
class ScriptFrameState {
public:
    // The most addresses kept; the oldest goes first.
    static constexpr uint32_t kMaxSessions = 1024;

    ScriptFrameState() = default;
    // Releases every session value and every named unit.
    ~ScriptFrameState();
    ScriptFrameState(const ScriptFrameState&) = delete;
    ScriptFrameState& operator=(const ScriptFrameState&) = delete;

    void init(ScriptValueStore* store, GenericPlatform* platform);
    // The session of the address (exactly equal) with one more reference,
    // made on first use, into value (whose old content is released).
    // Status 1 when memory runs out.
    ScriptStatus sessionFor(const WideString& address, ScriptValue& value);

    ScriptValueStore* valueStore() const { return m_valueStore; }
    GenericPlatform* platform() const { return m_platform; }
    uint32_t sessionCount() const { return m_sessions.count(); }
    // Named compiled units: nothing in the engine adds to them; they are
    // released with the table.
    TypedSegmentedArray<NamedScriptCode>& namedCodes() { return m_namedCodes; }

private:
    struct Session {
        WideString address;
        ScriptValue value;
    };
    ScriptValueStore* m_valueStore = nullptr;
    GenericPlatform* m_platform = nullptr;
    TypedSegmentedArray<Session> m_sessions;
    TypedSegmentedArray<NamedScriptCode> m_namedCodes;
};

// Two parallel lists of names and values.
struct NamedTextList {
    TypedSegmentedArray<WideString> names;
    TypedSegmentedArray<WideString> values;
};
// Stores the value under the name: true when appended or when it replaced a
// value; false when it filled an empty value, or when memory runs out.
bool setNamedText(NamedTextList& list, const WideString& name, const WideString& value);
// Removes entry index; false when there is none.
bool removeNamedText(NamedTextList& list, uint32_t index);
