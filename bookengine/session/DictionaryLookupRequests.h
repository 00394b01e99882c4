#pragma once
// What the reader host's dictionary lookups hand around: the matches of a
// looked-up word in a dictionary's index, and the popup that lists several
// of them with their inflections.

#include "bookengine/base/RefPtr.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/session/DictionaryLookupMatches.h"
#include "bookengine/session/PopupListWindow.h"

class GenericPlatform;

// The popup of several matches. It keeps the platform object and a
// reference to the dictionary's source, released with the popup.
class LookupPopupWindow : public PopupListWindow {
public:
    LookupPopupWindow(Window* owner, ReadingSession* session, GenericPlatform* platform);
    ~LookupPopupWindow() override;

    // Takes a reference to the source (the one held is released).
    void keepSource(ContentSource* source);
    ContentSource* source() const { return m_source.get(); }
    // The platform object (the window's own platform() is its font list).
    GenericPlatform* platformObject() const { return m_platform; }

private:
    GenericPlatform* m_platform;
    RefPtr<ContentSource> m_source;
};

// "oeb:redirect?title=" and the word percent-encoded as a query component.
bool redirectAddressOf(const WideString& word, WideString& out);
