#pragma once
// The client callback object a view registers with its reading session:
// the session calls its slots to tell the client what happens and to let it
// filter navigation, and the client runs text commands through it. This
// object does nothing in its notices, lets the session go on at every
// filter and hook, and takes no offered link; it passes the play requests
// on to the client. A client that wants more derives from it. The reading
// session gives the slots their arguments as it comes to call them.

#include <cstdint>

#include "bookengine/base/WeakRef.h"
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
// reading session derives from it. Callback objects reach it through a weak
// link, so that the callbacks and the session may go in either order.
class ReaderClientHost {
public:
    ReaderClientHost() = default;
    ReaderClientHost(const ReaderClientHost&) = delete;
    ReaderClientHost& operator=(const ReaderClientHost&) = delete;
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
    friend class ReaderClientCallbacks;
    ReaderClientCallbacks* m_callbacks = nullptr;
    int32_t m_companion = 0;
    // Cleared when the session goes: every callback object made on it then
    // sees no session.
    WeakRefList m_clientLinks;
};

class ReaderClientCallbacks {
public:
    // Registers this object with the session (replacing the previous
    // registration, companion value 0). Either pointer may be null. The
    // object and the session may be destroyed in either order: once the
    // session is gone the object has none.
    ReaderClientCallbacks(ReaderClientHost* session, IReaderClient* client, int32_t clientValue);
    ReaderClientCallbacks(const ReaderClientCallbacks&) = delete;
    ReaderClientCallbacks& operator=(const ReaderClientCallbacks&) = delete;

    // Main face, slots 0-20 with their defaults.
    // Filters and hooks: true lets the session go on.
    // An address to open.
    virtual bool navigationFilter(const WideString& address) {
        (void)address;
        return true;
    }
    virtual bool forwardFilter() { return true; }  // a step forward
    virtual bool widgetLinkHook() { return true; } // a widget event's link
    virtual bool selectionHook() { return true; }  // the selection's menu
    // View events.
    virtual void layoutStarted() {}
    virtual void pageChanged() {}
    virtual void pageImageMade() {}
    virtual void documentLoaded() {}
    // The two offers of a link the session is about to follow: true when
    // the client takes it.
    virtual bool offerLinkFirst() { return false; }
    virtual bool offerLinkSecond() { return false; }
    virtual void pageReady() {}
    // The index of the history entry just recorded.
    virtual void historyEntryAdded(int32_t index) { (void)index; }
    virtual void pageWillBeDrawn() {}
    virtual void showMessageById(int32_t textId) { (void)textId; }
    // The host ran a reader command.
    virtual void commandRan(int32_t code) { (void)code; }
    // Before a mark is deleted.
    virtual bool markWillChange() { return true; }
    virtual bool reserved16() { return true; }
    // A media record to play: passed on to the client's operation 0 (video)
    // or 1 (audio) as (client value, record - 1).
    virtual void playVideo(int32_t record);
    virtual void playAudio(int32_t record);
    // Fills the buffer with the reader id's bytes (NUL-terminated when
    // shorter); false when there is none.
    virtual bool readerId(uint8_t (&id)[16]) {
        (void)id;
        return false;
    }
    // A mark was made (new), changed or deleted.
    virtual void markChanged() {}
    // Clears the session's registration when it is still this object.
    virtual ~ReaderClientCallbacks();

    // Second face: hands the text to the session's command operation; false
    // without a session or a text.
    virtual bool runCommand(const char16_t* text);

    // The session, or null once it is gone.
    ReaderClientHost* session() const { return m_session.get(); }
    IReaderClient* client() const { return m_client; }
    int32_t clientValue() const { return m_clientValue; }

private:
    IReaderClient* m_client;
    WeakPtr<ReaderClientHost> m_session;
    int32_t m_clientValue;
};

// A new callback object registered with the session, or null.
ReaderClientCallbacks* newReaderClientCallbacks(IReaderClient* client, ReaderClientHost* session,
                                                int32_t clientValue);
