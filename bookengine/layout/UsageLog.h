#pragma once
// The usage log that counts how often the marked texts of pages are shown.
// Page layout hands it the log hosts of the page it lays out, clears them
// when a run starts afresh, and counts one display of a marked text each
// time its marker is drawn.
//
// The counts live in a record file of type "LogF": one host record (type 0)
// per distinct log-host address and encoding, one 41-byte count record
// (type 1) per distinct text of at most 32 characters, kept sorted by type
// and key so that a binary search finds them. Nothing in this system makes
// a log; a log made without a database does nothing.

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"

#include <cstdint>

class EncodedString;
class RecordDatabase;

// What the reader application keeps inside its usage log besides the counts
// (its shopping cart). The log owns it and destroys it first.
class UsageLogCart {
public:
    virtual ~UsageLogCart() = default;
    virtual const WideString& cartName() const = 0;
    // The item titles in the order they were added.
    virtual const TypedSegmentedArray<WideString>& itemTitles() const = 0;
};

class UsageLog {
public:
    // Stored record types and sizes.
    static constexpr uint8_t kHostRecord = 0;
    static constexpr uint8_t kCountRecord = 1;
    static constexpr uint32_t kHostRecordHeader = 6; // then the address bytes
    static constexpr uint32_t kCountRecordSize = 41;
    static constexpr uint32_t kCountTextSize = 32;
    static constexpr uint32_t kPrefixUnits = 10;

    // A log without a database: every operation does nothing.
    UsageLog();
    // A log over database, which it owns.
    explicit UsageLog(RecordDatabase* database);
    virtual ~UsageLog();
    UsageLog(const UsageLog&) = delete;
    UsageLog& operator=(const UsageLog&) = delete;

    // Opens or creates the "LogF" record file at path and clears its backup
    // attribute; null when the file can't be opened as one or memory runs
    // out.
    static UsageLog* create(const EncodedString& path);

    // A log host of the page: its address and prefix texts and its encoding
    // number (2 when the element gives none). False when no host entry was
    // added (no database, no memory).
    virtual bool addLogHost(const WideString& url, const WideString& prefix, int32_t encoding);
    // Forgets the current page's hosts (a layout run that starts afresh).
    virtual void clearLogHosts();
    // Counts one display of the marked text under the host whose prefix
    // begins it (the longest, the first of equal ones).
    virtual void countLogAs(const WideString& text);

    RecordDatabase* database() const { return m_database; }
    uint32_t hostCount() const { return m_hosts.count(); }

    // The cart slot: none until the owner sets one; the log takes it.
    UsageLogCart* cart() const { return m_cart; }
    void setCart(UsageLogCart* cart);
    // Makes the cart of a log that has none, under the name it is first
    // asked by (the reading session's layer installs it).
    using CartMaker = UsageLogCart* (*)(const WideString& name);
    void setCartMaker(CartMaker maker) { m_cartMaker = maker; }
    // The cart, made with the name when there is none yet (later names do
    // not rename it); null when it can't be made.
    UsageLogCart* cartNamed(const WideString& name);

private:
    // One log host of the page: the first units of its prefix, the prefix
    // length (at most kPrefixUnits) and the unique id of its host record.
    struct HostEntry {
        char16_t prefix[kPrefixUnits] = {};
        uint32_t prefixLength = 0;
        uint32_t hostId = 0;
    };

    // Searches for the stored record with the key of the built record key:
    // *found tells a match at *index from the place where it belongs. False
    // when a record could not be read.
    bool findRecord(const uint8_t* key, uint32_t* index, bool* found) const;

    TypedSegmentedArray<HostEntry> m_hosts;
    RecordDatabase* m_database = nullptr;
    UsageLogCart* m_cart = nullptr;
    CartMaker m_cartMaker = nullptr;
};
