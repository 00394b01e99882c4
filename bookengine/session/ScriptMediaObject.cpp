/*
 * Gives scripts an object for a media record, whose play member passes the record number to the
 * reader client. openMediaObject finds the record by anchor and picks the kind from its first four
 * bytes. A script call then goes through findMember, which fills in the reference, and callMember,
 * which checks that reference and looks up the client afresh through the weakly held host.
 */
#include "bookengine/session/ScriptMediaObject.h"

#include "bookengine/base/BookResource.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/reader/ReaderClientCallbacks.h"
#include "bookengine/script/ScriptRunSupport.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReadingSession.h"

#include <cstring>
#include <new>

namespace {

constexpr uint32_t kPlay = 116;

} // namespace

ScriptMediaObject::ScriptMediaObject(Kind kind, ReaderHost* owner, int32_t record)
    : m_kind(kind), m_host(owner, owner ? &owner->weakRefs() : nullptr), m_record(record) {}

void ScriptMediaObject::findMember(ScriptStatus& status, const ScriptMemberName& name,
                                   ScriptMemberRef& reference, bool) {
    // The name must be asked of the object itself: a reference that already carries a member index
    // or identifier is refused.
    if (name.number != kPlay || reference.memberIndex != -1 || reference.memberIdentifier != 0) {
        status = kScriptMemberUnknown;
        return;
    }
    reference.object = this;
    reference.memberIdentifier = kPlay;
    status = kScriptOk;
}

void ScriptMediaObject::callMember(ScriptStatus& status, const ScriptMemberRef& reference,
                                   uint32_t count, ScriptValueStack&, ScriptValue&) {
    if (reference.memberIdentifier != kPlay || count != 0) {
        status = kScriptInvalidType;
        return;
    }
    // The status is set before the client is looked up, so play() succeeds quietly when the host,
    // its session or the client is absent.
    status = kScriptOk;
    ReaderHost* host = m_host.get();
    PrimaryReadingSession* session = host ? host->session() : nullptr;
    ReaderClientCallbacks* client = session ? session->registeredClientCallbacks() : nullptr;
    if (!client)
        return;
    if (m_kind == Kind::Audio)
        client->playAudio(m_record);
    else
        client->playVideo(m_record);
}

void ScriptMediaObject::getValue(ScriptStatus& status, const ScriptMemberRef&, ScriptValueStore&,
                                 ScriptValue&, uint32_t) {
    status = kScriptCannotGet;
}

void ScriptMediaObject::onStoreEvent(int32_t event, ScriptValueStore*) {
    // The object deletes itself here, so nothing may touch it after this event.
    if (event == kStoreEventReleased)
        delete this;
}

ScriptMediaObject* openMediaObject(ContentSource* source, ReaderHost* owner, const WideString& name,
                                   int32_t position) {
    int32_t record = -1;
    if (!source || !source->anchorValue(name, position, &record))
        return nullptr;
    RefPtr<BookResource> resource = adoptRef(source->openRecord(record));
    if (!resource)
        return nullptr;
    // Only a record that holds a whole tag is read.
    uint8_t tag[4] = {0, 0, 0, 0};
    const bool read = resource->size() >= 4 && resource->read(0, tag, 4);
    // The tag has been copied, so the record is let go before the kind is decided.
    resource.release();
    if (!read)
        return nullptr;
    ScriptMediaObject::Kind kind;
    if (std::memcmp(tag, "VIDE", 4) == 0)
        kind = ScriptMediaObject::Kind::Video;
    else if (std::memcmp(tag, "AUDI", 4) == 0)
        kind = ScriptMediaObject::Kind::Audio;
    else
        return nullptr;
    // Null also when memory runs out, so a caller can't tell that from a record of another kind.
    return new (std::nothrow) ScriptMediaObject(kind, owner, record);
}
