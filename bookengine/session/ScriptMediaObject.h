#pragma once
// The audio and video objects that document.getElementById gives scripts
// for a media record of the book: their one member, play, hands the
// record to the reader client of the window, which plays it. An object
// lives until the last value that refers to it is released.

#include "bookengine/base/WeakRef.h"
#include "bookengine/script/ScriptObject.h"

#include <cstdint>

class ContentSource;
class ReaderHost;

class ScriptMediaObject : public ScriptObject {
public:
    enum class Kind { Audio, Video };

    // The owner is the window's host, followed through a weak link.
    ScriptMediaObject(Kind kind, ReaderHost* owner, int32_t record);
    ~ScriptMediaObject() override = default;
    ScriptMediaObject(const ScriptMediaObject&) = delete;
    ScriptMediaObject& operator=(const ScriptMediaObject&) = delete;

    int32_t kind() override { return kScriptKindObject; }
    // Only play, on the object itself.
    void findMember(ScriptStatus& status, const ScriptMemberName& name, ScriptMemberRef& reference,
                    bool create) override;
    // play() without arguments: the record goes to the client's play-audio
    // or play-video operation (nothing without a client); status 0.
    void callMember(ScriptStatus& status, const ScriptMemberRef& reference, uint32_t count,
                    ScriptValueStack& stack, ScriptValue& result) override;
    void getValue(ScriptStatus& status, const ScriptMemberRef& reference, ScriptValueStore& store,
                  ScriptValue& result, uint32_t hint) override;
    // The last value released deletes the object.
    void onStoreEvent(int32_t event, ScriptValueStore* store) override;

    Kind mediaKind() const { return m_kind; }
    int32_t record() const { return m_record; }

private:
    Kind m_kind;
    // The host that made the object, which the object does not keep: a
    // script value may outlive it.
    WeakPtr<ReaderHost> m_host;
    int32_t m_record;
};

// The media object of the record the source names by that anchor nearest
// the text position: a video object for a record that starts "VIDE", an
// audio one for "AUDI"; null for any other record, a record shorter than
// four bytes, or no such anchor.
ScriptMediaObject* openMediaObject(ContentSource* source, ReaderHost* owner, const WideString& name,
                                   int32_t position);
