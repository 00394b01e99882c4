/*
 * Ties a client's callback object to a reading session for the object's lifetime. Construction
 * registers it, destruction withdraws it, and in between play requests go to the client while text
 * commands go to the session through the weak link.
 */
#include "bookengine/reader/ReaderClientCallbacks.h"

#include <new>

ReaderClientCallbacks::ReaderClientCallbacks(ReaderClientHost* session, IReaderClient* client,
                                             int32_t clientValue)
    : m_client(client), m_session(session, session ? &session->m_clientLinks : nullptr),
      m_clientValue(clientValue) {
    if (session)
        session->registerClientCallbacks(this, 0);
}

ReaderClientCallbacks::~ReaderClientCallbacks() {
    ReaderClientHost* session = m_session.get();
    // A later callback object may have taken over the registration, and clearing it
    // unconditionally would cut that one off.
    if (session && session->registeredClientCallbacks() == this)
        session->registerClientCallbacks(nullptr, 0);
}

void ReaderClientCallbacks::playVideo(int32_t record) {
    // Record 1 is reported as 0. Subtracting in 64 bits keeps the lowest 32-bit value from
    // overflowing.
    if (m_client)
        m_client->clientNotify(m_clientValue,
                               static_cast<int32_t>(static_cast<int64_t>(record) - 1));
}

void ReaderClientCallbacks::playAudio(int32_t record) {
    if (m_client)
        m_client->clientNotifySecond(m_clientValue,
                                     static_cast<int32_t>(static_cast<int64_t>(record) - 1));
}

bool ReaderClientCallbacks::runCommand(const char16_t* text) {
    ReaderClientHost* session = m_session.get();
    if (!session || !text)
        return false;
    return session->runWidgetEvent(WideString(text));
}

ReaderClientCallbacks* newReaderClientCallbacks(IReaderClient* client, ReaderClientHost* session,
                                                int32_t clientValue) {
    return new (std::nothrow) ReaderClientCallbacks(session, client, clientValue);
}
