#pragma once
// The reader interface's ordered list of interface pointers with index
// access. The list never owns what it points to: an owner destroys its
// items itself before it clears the list.
//
// A list of listeners is told through tell(): while a telling is under way
// removeFirst only empties the entry (so no listener is skipped, told twice
// or called after its removal, even when one removes and destroys another),
// and the list is compacted when the outermost telling ends.

#include <cstddef>
#include <cstdint>
#include <vector>

template <class T> class InterfaceList {
public:
    int32_t count() const { return static_cast<int32_t>(m_items.size()); }
    bool isEmpty() const { return m_items.empty(); }
    T* at(int32_t index) const { return m_items[static_cast<std::size_t>(index)]; }
    T* operator[](int32_t index) const { return at(index); }
    T* last() const { return m_items.empty() ? nullptr : m_items.back(); }

    // False (and nothing appended) when memory runs out.
    bool append(T* item) {
        try {
            m_items.push_back(item);
        } catch (...) {
            return false;
        }
        return true;
    }
    // The first occurrence of the pointer, or -1.
    int32_t indexOf(const T* item) const {
        for (std::size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i] == item)
                return static_cast<int32_t>(i);
        return -1;
    }
    void removeAt(int32_t index) { m_items.erase(m_items.begin() + index); }
    void clear() {
        m_items.clear();
        m_items.shrink_to_fit();
    }

    // Removes the first equal entry, the last entry taking its place; while
    // the list is being told the entry is only emptied. False when absent.
    bool removeFirst(const T* item) {
        if (!item)
            return false;
        const int32_t index = indexOf(item);
        if (index < 0)
            return false;
        if (m_telling > 0) {
            m_items[static_cast<std::size_t>(index)] = nullptr;
        } else {
            m_items[static_cast<std::size_t>(index)] = m_items.back();
            m_items.pop_back();
        }
        return true;
    }
    // Calls the operation on every non-empty entry in order; entries
    // appended meanwhile are told too. Compacts afterwards (outermost only).
    template <class Operation> void tell(Operation operation) {
        ++m_telling;
        for (std::size_t i = 0; i < m_items.size(); ++i)
            if (T* item = m_items[i])
                operation(item);
        if (--m_telling == 0)
            compact();
    }
    bool isTelling() const { return m_telling > 0; }

private:
    // Every empty entry takes the last entry in its place.
    void compact() {
        for (std::size_t i = m_items.size(); i > 0; --i) {
            if (m_items[i - 1])
                continue;
            m_items[i - 1] = m_items.back();
            m_items.pop_back();
        }
    }

    std::vector<T*> m_items;
    int32_t m_telling = 0;
};
