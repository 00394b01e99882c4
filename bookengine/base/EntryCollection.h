#pragma once

#include <cstdint>

#include "bookengine/base/WideString.h"

// A position handed between the operations of an entry collection: an entry
// (row) number with the flags for past the end (-2) and before the start
// (-1).
struct CollectionPosition {
    int32_t entry = -1;
    bool atEnd = false;
    bool atStart = true;

    static CollectionPosition start() { return {-1, false, true}; }
    static CollectionPosition end() { return {-2, true, false}; }
    static CollectionPosition at(int32_t entry) { return {entry, false, false}; }
    bool isEntry() const { return !atEnd && !atStart && entry >= 0; }
};

// What the key-data operation fills (two words; cleared when there is none).
struct CollectionKeyData {
    uint32_t words[2] = {0, 0};
    void clear() { words[0] = words[1] = 0; }
};

// Where slot 15 of a collection puts the record-set row it makes for an
// entry. The script layer's callers pass a ScriptValueTarget (a value store
// and the value that takes the row, content/ScriptValueTarget.h); a
// collection that makes rows answers 15 for a target of any other kind.
class RecordSetTarget {
public:
    virtual ~RecordSetTarget() = default;
};

// The face through which list views and record sets read a collection of
// entries (a table's rows, a query's matches). Operations in their order;
// the deleting destructor comes first. Collections are reference-counted.
class EntryCollection {
public:
    virtual ~EntryCollection() = default;                                     // 1
    virtual CollectionPosition previous(CollectionPosition position) = 0;     // 2
    virtual CollectionPosition next(CollectionPosition position) = 0;         // 3
    virtual bool entryText(CollectionPosition position, WideString& out) = 0; // 4
    virtual bool formattedText(CollectionPosition position, uint32_t flags,
                               WideString& out) = 0;                               // 5
    virtual void keyData(CollectionPosition position, CollectionKeyData& out) = 0; // 6
    virtual int32_t icon(CollectionPosition position) = 0;                         // 7
    virtual bool shortIdentifier(CollectionPosition position, uint32_t flags,
                                 WideString& out) = 0;               // 8
    virtual bool collectionName(WideString& out, bool nextOne) = 0;  // 9
    virtual void setTitle(const WideString& title) = 0;              // 10
    virtual int32_t encodePosition(CollectionPosition position) = 0; // 11
    virtual CollectionPosition decodePosition(int32_t number) = 0;   // 12
    virtual int32_t count() = 0;                                     // 13
    virtual int32_t indexOf(CollectionPosition position) = 0;        // 14
    // A record-set row for an entry, stored in the target's value store as
    // an object value: 0 when made and stored; collections without rows
    // answer 15.
    virtual int32_t newRecordSet(CollectionPosition position,
                                 const RecordSetTarget& target) = 0; // 15
    virtual void reserved16() = 0;                                   // 16
    virtual void reserved17() = 0;                                   // 17

    void addRef() { ++m_references; }
    // Drops a reference; deletes the collection at zero.
    void release() {
        if (--m_references == 0)
            delete this;
    }
    int32_t references() const { return m_references; }

private:
    int32_t m_references = 1;
};

// The shared position encoding: -2 past the end, -1 before the start.
inline int32_t encodeCollectionPosition(CollectionPosition position) {
    if (position.atEnd)
        return -2;
    if (position.atStart || position.entry < 0)
        return -1;
    return position.entry;
}

inline CollectionPosition decodeCollectionPosition(int32_t number) {
    if (number == -2)
        return CollectionPosition::end();
    if (number < 0)
        return CollectionPosition::start();
    return CollectionPosition::at(number);
}
