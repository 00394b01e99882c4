#include "bookengine/layout/HandlerList.h"

#include "bookengine/base/DispatchScope.h"

HandlerList::HandlerList() : m_entries(4) {}

HandlerList::~HandlerList() = default;

bool HandlerList::add(Handler* handler) {
    return m_entries.append(handler) >= 0;
}

bool HandlerList::contains(Handler* handler) const {
    for (uint32_t i = 0; i < m_entries.count(); ++i)
        if (m_entries.at(i) == handler)
            return true;
    return false;
}

bool HandlerList::remove(Handler* handler) {
    for (uint32_t i = 0; i < m_entries.count(); ++i) {
        if (m_entries.at(i) != handler)
            continue;
        if (m_busy) {
            m_entries.at(i) = nullptr;
        } else {
            const uint32_t last = m_entries.count() - 1;
            m_entries.at(i) = m_entries.at(last);
            m_entries.removeRange(last, 1);
        }
        return true;
    }
    return false;
}

int HandlerList::dispatch(const void* argument) {
    const bool nested = m_busy;
    m_busy = true;
    int result = 0;
    // A listener that asks for the list's owner to go away has it deleted
    // once the dispatch is over.
    DispatchScope scope;
    // Listeners added meanwhile are told too: the count is read each time.
    for (uint32_t i = 0; i < m_entries.count(); ++i) {
        if (Handler* h = m_entries.at(i))
            result = h->handle(argument);
    }
    if (nested)
        return result; // the outer dispatch compacts
    m_busy = false;
    for (uint32_t i = m_entries.count(); i > 0; --i) {
        if (m_entries.at(i - 1))
            continue;
        const uint32_t last = m_entries.count() - 1;
        m_entries.at(i - 1) = m_entries.at(last);
        m_entries.removeRange(last, 1);
    }
    return result;
}
