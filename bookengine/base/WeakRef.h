#pragma once

#include <cstdint>

#include "bookengine/base/SegmentedArray.h"

class WeakRefList;

// A link a caller registers with an object's list before calling into it;
// when the object goes away during the call its list clears the link.
// A link unlinks itself when it goes out of scope, so a list never holds a
// link of a finished stack frame.
class WeakRef {
public:
    WeakRef() = default;
    explicit WeakRef(WeakRefList* list) { reset(list); }
    ~WeakRef() { unlink(); }
    WeakRef(const WeakRef&) = delete;
    WeakRef& operator=(const WeakRef&) = delete;

    void attach(WeakRefList* list);
    void unlink();
    void reset(WeakRefList* list);

    WeakRefList* list() const { return m_list; }
    bool alive() const { return m_list != nullptr; }
    WeakRef* previous() const { return m_previous; }
    WeakRef* next() const { return m_next; }

private:
    friend class WeakRefList;
    WeakRef* m_previous = nullptr;
    WeakRef* m_next = nullptr;
    WeakRefList* m_list = nullptr;
};

class WeakRefList {
public:
    WeakRefList() = default;
    ~WeakRefList() { clear(); }
    WeakRefList(const WeakRefList&) = delete;
    WeakRefList& operator=(const WeakRefList&) = delete;

    // Closes the list and clears every registered link.
    void clear();

    WeakRef* first() const { return m_first; }
    bool closed() const { return m_closed; }
    bool empty() const { return m_first == nullptr; }

private:
    friend class WeakRef;
    WeakRef* m_first = nullptr;
    bool m_closed = false;
};

// A pointer to an object that does not own it, read through a link on the
// object's list: null once the object closed the list (it is destroyed).
template <class T> class WeakPtr {
public:
    WeakPtr() = default;
    WeakPtr(T* object, WeakRefList* list) { reset(object, list); }
    WeakPtr(const WeakPtr&) = delete;
    WeakPtr& operator=(const WeakPtr&) = delete;

    void reset(T* object, WeakRefList* list) {
        m_object = object;
        m_link.reset(object ? list : nullptr);
    }
    T* get() const { return m_link.alive() ? m_object : nullptr; }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    T* m_object = nullptr;
    WeakRef m_link;
};

// A weak-reference list followed by registrations removed by handle. A
// registration type begins with `object` (the registered object's pointer)
// and has a `dead` flag; the members between are the users'.
template <class Registration> class HandleTable {
public:
    HandleTable() = default;
    ~HandleTable() {
        m_registrations.freeBlocks();
        m_list.clear();
    }
    HandleTable(const HandleTable&) = delete;
    HandleTable& operator=(const HandleTable&) = delete;

    WeakRefList& list() { return m_list; }
    TypedSegmentedArray<Registration>& registrations() { return m_registrations; }
    uint32_t count() const { return m_registrations.count(); }

    // Appends a registration; its index or -1.
    int32_t add(const Registration& registration) { return m_registrations.append(registration); }

    // Removes the first registration of the handle's object and sets the
    // handle to -1; an absent object changes nothing but the handle.
    void remove(intptr_t& handle) {
        const uint32_t n = m_registrations.count();
        for (uint32_t i = 0; i < n; ++i) {
            Registration& entry = m_registrations.at(i);
            if (reinterpret_cast<intptr_t>(entry.object) == handle) {
                entry.dead = true;
                m_registrations.removeRange(i, 1);
                break;
            }
        }
        handle = -1;
    }

    void removeIfSet(intptr_t& handle) {
        if (handle != -1)
            remove(handle);
    }

private:
    WeakRefList m_list;
    TypedSegmentedArray<Registration> m_registrations;
};
