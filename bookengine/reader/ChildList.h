#pragma once
// A list of interface pointers that knows the interface of its owner, for
// children that need to reach the object holding them.

#include "bookengine/reader/InterfaceList.h"

template <class T, class Owner> class ChildList : public InterfaceList<T> {
public:
    explicit ChildList(Owner* owner = nullptr) : m_owner(owner) {}

    Owner* owner() const { return m_owner; }
    void setOwner(Owner* owner) { m_owner = owner; }

private:
    Owner* m_owner; // not owned
};
