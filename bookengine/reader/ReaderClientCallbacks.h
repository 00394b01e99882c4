#pragma once
// The client callback object a view registers with its reading session:
// the session calls its slots to tell the client what happens, and the
// client runs text commands through it. Only the defaults below and slots
// 17 and 18 (passed on to the client) are fixed; a client that wants more
// derives from it.

#include <cstdint>

#include "bookengine/base/WideString.h"

class ReaderClientCallbacks;

// What a client offers the callbacks: its two notification operations,
// each given the client value and a number.
class IReaderClient {
public:
    virtual void clientNotify(int32_t clientValue, int32_t number) = 0;       // 0
    virtual void clientNotifySecond(int32_t clientValue, int32_t number) = 0; // 1
    virtual ~IReaderClient() = default;
};

// The session side: one registered client callback object with a companion
// value, and the session's text-command operation (operation 11). The
// reading session derives from it.
class ReaderClientHost {
public:
    virtual ~ReaderClientHost() = default;

    ReaderClientCallbacks* registeredClientCallbacks() const { return m_callbacks; }
    int32_t clientCompanionValue() const { return m_companion; }
    void registerClientCallbacks(ReaderClientCallbacks* callbacks, int32_t companion) {
        m_callbacks = callbacks;
        m_companion = companion;
    }
    // Runs a text command; false when it is not run.
    virtual bool runWidgetEvent(const WideString& command) = 0;

private:
    ReaderClientCallbacks* m_callbacks = nullptr;
    int32_t m_companion = 0;
};

class ReaderClientCallbacks {
public:
    // Registers this object with the session (replacing the previous
    // registration, companion value 0). Either pointer may be null.
    ReaderClientCallbacks(ReaderClientHost* session, IReaderClient* client, int32_t clientValue);
    ReaderClientCallbacks(const ReaderClientCallbacks&) = delete;
    ReaderClientCallbacks& operator=(const ReaderClientCallbacks&) = delete;

    // Main face, slots 0-20 with their defaults.
    virtual bool slot0() { return true; }
    virtual bool slot1() { return true; }
    virtual bool slot2() { return true; }
    virtual bool slot3() { return true; }
    virtual void slot4() {}
    virtual void slot5() {}
    virtual void slot6() {}
    virtual void slot7() {}
    virtual int32_t slot8() { return 0; }
    virtual bool slot9() { return false; }
    virtual void slot10() {}
    virtual void slot11() {}
    virtual void slot12() {}
    virtual void slot13() {}
    virtual void slot14() {}
    virtual bool slot15() { return true; }
    virtual bool slot16() { return true; }
    // Passed on to the client's operation 0 / 1 as (client value, n - 1).
    virtual void slot17(int32_t n);
    virtual void slot18(int32_t n);
    virtual int32_t slot19() { return 0; }
    virtual void slot20() {}
    // Clears the session's registration when it is still this object.
    virtual ~ReaderClientCallbacks();

    // Second face: hands the text to the session's command operation; false
    // without a session or a text.
    virtual bool runCommand(const char16_t* text);

    ReaderClientHost* session() const { return m_session; }
    IReaderClient* client() const { return m_client; }
    int32_t clientValue() const { return m_clientValue; }

private:
    IReaderClient* m_client;
    ReaderClientHost* m_session;
    int32_t m_clientValue;
};

// A new callback object registered with the session, or null.
ReaderClientCallbacks* newReaderClientCallbacks(IReaderClient* client, ReaderClientHost* session,
                                                int32_t clientValue);
