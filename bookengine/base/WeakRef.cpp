/*
 * Registration works through a doubly linked list in which a null m_list marks a dead link: attach
 * pushes at the head, unlink takes one link out, and clear closes the list and kills the rest,
 * after which attach leaves links dead.
 */
#include "bookengine/base/WeakRef.h"

// Overwrites both neighbour pointers without unlinking, so a link already on a list must go
// through reset.
void WeakRef::attach(WeakRefList* list) {
    if (!list || list->m_closed) {
        m_previous = m_next = nullptr;
        m_list = nullptr;
        return;
    }
    m_previous = nullptr;
    m_next = list->m_first;
    if (m_next)
        m_next->m_previous = this;
    list->m_first = this;
    m_list = list;
}

void WeakRef::unlink() {
    if (!m_list)
        return;
    if (m_previous)
        m_previous->m_next = m_next;
    else
        m_list->m_first = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
    m_previous = m_next = nullptr;
    m_list = nullptr;
}

void WeakRef::reset(WeakRefList* list) {
    unlink();
    if (list)
        attach(list);
}

void WeakRefList::clear() {
    m_closed = true;
    WeakRef* link = m_first;
    m_first = nullptr;
    while (link) {
        WeakRef* next = link->m_next;
        link->m_previous = link->m_next = nullptr;
        link->m_list = nullptr;
        link = next;
    }
}
