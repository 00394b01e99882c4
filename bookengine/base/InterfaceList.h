#pragma once
// The reader interface's ordered list of interface pointers with index
// access. The list never owns what it points to: an owner destroys its
// items itself before it clears the list.

#include <cstddef>
#include <cstdint>
#include <vector>

template <class T>
class InterfaceList {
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

private:
    std::vector<T*> m_items;
};
