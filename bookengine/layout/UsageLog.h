#pragma once
// The usage log that counts how often the marked texts of pages are shown.
// Page layout hands it the log hosts of the page it lays out, clears them
// when a run starts afresh, and counts one display of a marked text each
// time its marker is drawn. This is the log's face as layout sees it; the
// reading session's log fills the operations in. Nothing in this system
// makes a log, so these defaults do nothing.

#include <cstdint>

class WideString;

class UsageLog {
public:
    virtual ~UsageLog() = default;
    // A log host of the page: its address and prefix texts and its encoding
    // number (2 when the element gives none).
    virtual bool addLogHost(const WideString& url, const WideString& prefix, int32_t encoding) {
        (void)url;
        (void)prefix;
        (void)encoding;
        return false;
    }
    // Forgets the current page's hosts (a layout run that starts afresh).
    virtual void clearLogHosts() {}
    // Counts one display of the marked text.
    virtual void countLogAs(const WideString& text) { (void)text; }
};
