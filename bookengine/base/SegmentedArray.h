#pragma once
// The engine's growable arrays. Elements live in blocks of a power-of-two
// number of elements found through a block table; growing never moves an
// element, so element addresses stay valid while the element exists.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

// Arrays allocated with their element count in front (the typed blocks).
namespace counted_array_detail {
struct Header {
    uint64_t count; // 8 bytes keep the elements aligned for any engine type
};
} // namespace counted_array_detail

// A new array of n default-constructed elements, or null when memory runs
// out (or n is too large).
template <class T> T* newArray(uint32_t n) {
    using counted_array_detail::Header;
    const uint64_t bytes = sizeof(Header) + static_cast<uint64_t>(n) * sizeof(T);
    if (bytes > 0x7FFFFFFFull)
        return nullptr;
    void* raw = ::operator new(static_cast<size_t>(bytes), std::nothrow);
    if (!raw)
        return nullptr;
    static_cast<Header*>(raw)->count = n;
    T* items = reinterpret_cast<T*>(static_cast<Header*>(raw) + 1);
    for (uint32_t i = 0; i < n; ++i)
        new (items + i) T();
    return items;
}

// The element count of an array made by newArray (0 for null).
template <class T> uint32_t arrayLength(const T* items) {
    using counted_array_detail::Header;
    if (!items)
        return 0;
    return static_cast<uint32_t>(reinterpret_cast<const Header*>(items)[-1].count);
}

// Destroys the elements of an array made by newArray and frees it.
template <class T> void deleteArray(T* items) {
    using counted_array_detail::Header;
    if (!items)
        return;
    Header* header = reinterpret_cast<Header*>(items) - 1;
    for (uint32_t n = static_cast<uint32_t>(header->count); n > 0; --n)
        items[n - 1].~T();
    ::operator delete(header);
}

// The fields and block-table handling shared by both array forms.
class SegmentedArrayBase {
public:
    static constexpr uint8_t kMaxShift = 15;

    uint32_t count() const { return m_count; }
    uint32_t capacity() const { return m_capacity; }
    uint32_t elementsPerBlock() const { return m_perBlock; }
    uint8_t shift() const { return m_shift; }
    uint32_t elementSize() const { return m_elementSize; }
    uint32_t blockTableCapacity() const { return m_tableCapacity; }
    // Allocated blocks (entries 0 .. capacity / elements per block - 1).
    uint32_t blockCount() const { return m_perBlock ? m_capacity >> m_shift : 0; }

    // Makes the block table hold at least n entries (n + 64 when it grows,
    // at least 8). False when memory runs out; the old table then stays.
    bool growBlockTable(uint32_t n);

protected:
    SegmentedArrayBase(int shift, int elementSize);
    ~SegmentedArrayBase();
    SegmentedArrayBase(const SegmentedArrayBase&) = delete;
    SegmentedArrayBase& operator=(const SegmentedArrayBase&) = delete;

    void setShift(int shift);
    // Blocks needed for n elements, or 0 when the block size was refused.
    uint64_t blocksFor(uint64_t n) const { return m_perBlock ? (n + m_mask) >> m_shift : 0; }
    char* slot(uint32_t i) const {
        return static_cast<char*>(m_blocks[i >> m_shift]) +
               static_cast<size_t>(i & m_mask) * m_elementSize;
    }

    uint32_t m_tableCapacity = 0;
    uint32_t m_perBlock = 0;
    uint8_t m_shift = 0;
    uint32_t m_mask = 0;
    void** m_blocks = nullptr;
    uint32_t m_count = 0;
    uint32_t m_capacity = 0;
    uint32_t m_elementSize = 0;
};

// The untyped form: raw blocks, elements copied bytewise.
class SegmentedArray : public SegmentedArrayBase {
public:
    explicit SegmentedArray(int elementSize); // 16 elements per block
    // A shift above 15 is refused: such an array holds nothing (every
    // reserve fails).
    SegmentedArray(int shift, int elementSize);
    ~SegmentedArray();

    // Clears the table, counts and element size without freeing (for arrays
    // of arrays whose owner sets the block size afterwards).
    void resetEmpty();
    void setBlockShift(int shift, int elementSize);

    bool reserve(uint32_t n);
    int32_t append(const void* element);
    void* appendSlot();
    bool insert(uint32_t index, const void* element);
    void removeRange(uint32_t index, uint32_t n);

    void* at(uint32_t i) const {
        assert(i < m_capacity);
        return slot(i);
    }
    void* atGrow(uint32_t i);
    void* runAt(uint32_t i, uint32_t* n) const;

    void read(uint32_t index, void* buffer, uint32_t n) const;
    void write(uint32_t index, const void* buffer, uint32_t n);
    static void copyElements(uint32_t sourceIndex, uint32_t destinationIndex,
                             SegmentedArray* destination, const SegmentedArray* source, uint32_t n);
    static void copyElementsFrom(uint32_t sourceIndex, uint32_t destinationIndex,
                                 SegmentedArray* destination, const SegmentedArray* source,
                                 uint32_t n);
    void moveRangeBackward(uint32_t destinationIndex, uint32_t n, uint32_t sourceIndex);

    void freeBlocks();
    void shrink();
    void takeFrom(SegmentedArray& other);
    bool assign(const SegmentedArray& other);
};

// The typed form over T: blocks are arrays of T (count in front), their
// elements constructed when the block is made and destroyed when it is
// freed; elements are copied with T's assignment.
template <class T> class TypedSegmentedArray : public SegmentedArrayBase {
public:
    TypedSegmentedArray() : SegmentedArrayBase(4, sizeof(T)) {}
    explicit TypedSegmentedArray(int shift) : SegmentedArrayBase(shift, sizeof(T)) {}
    ~TypedSegmentedArray() { freeBlocks(); }

    bool reserve(uint32_t n) {
        if (m_capacity >= n)
            return true;
        const uint64_t needed = blocksFor(n);
        if (needed == 0 || needed > 0xFFFFFFFFull || !growBlockTable(static_cast<uint32_t>(needed)))
            return false;
        for (uint64_t b = m_capacity >> m_shift; b < needed; ++b) {
            T* block = newArray<T>(m_perBlock);
            if (!block)
                return false;
            m_blocks[b] = block;
            m_capacity += m_perBlock;
        }
        return true;
    }

    T& at(uint32_t i) const {
        assert(i < m_capacity);
        return atUnchecked(i);
    }
    T& operator[](uint32_t i) const { return at(i); }
    // at without the bounds assertion, for hot paths whose index the caller
    // has just checked against the count (which never exceeds the capacity).
    T& atUnchecked(uint32_t i) const {
        return reinterpret_cast<T*>(m_blocks[i >> m_shift])[i & m_mask];
    }

    // Element i, the count raised to i + 1 when needed (i below capacity).
    T& atGrow(uint32_t i) {
        assert(i < m_capacity);
        if (i >= m_count)
            m_count = i + 1;
        return at(i);
    }

    T* runAt(uint32_t i, uint32_t* n) const {
        assert(i < m_count);
        uint32_t inBlock = m_perBlock - (i & m_mask);
        uint32_t left = m_count - i;
        *n = inBlock < left ? inBlock : left;
        return &at(i);
    }

    T* last() const { return m_count ? &at(m_count - 1) : nullptr; }

    int32_t append(const T& element) {
        if (m_count == 0xFFFFFFFFu || !reserve(m_count + 1))
            return -1;
        at(m_count) = element;
        return static_cast<int32_t>(m_count++);
    }

    // A new element at the end, as T() leaves it; its index or -1.
    int32_t appendEmpty() {
        if (m_count == 0xFFFFFFFFu || !reserve(m_count + 1))
            return -1;
        at(m_count) = T();
        return static_cast<int32_t>(m_count++);
    }

    T* appendSlot() {
        int32_t index = appendEmpty();
        return index < 0 ? nullptr : &at(static_cast<uint32_t>(index));
    }

    bool insert(uint32_t index, const T& element) {
        assert(index <= m_count);
        if (m_count == 0xFFFFFFFFu || !reserve(m_count + 1))
            return false;
        T copy = element; // element may live in this array
        if constexpr (std::is_trivially_copyable<T>::value) {
            // Whole runs within a block at a time, from the top down.
            uint32_t end = m_count;
            while (end > index) {
                uint32_t piece = end - index;
                const uint32_t inSource = ((end - 1) & m_mask) + 1;
                const uint32_t inDestination = (end & m_mask) + 1;
                if (piece > inSource)
                    piece = inSource;
                if (piece > inDestination)
                    piece = inDestination;
                std::memmove(&at(end + 1 - piece), &at(end - piece), piece * sizeof(T));
                end -= piece;
            }
        } else {
            for (uint32_t i = m_count; i > index; --i)
                at(i) = at(i - 1);
        }
        ++m_count;
        at(index) = copy;
        return true;
    }

    void removeRange(uint32_t index, uint32_t n) {
        assert(index <= m_count && n <= m_count - index);
        const uint32_t oldCount = m_count;
        m_count -= n;
        if constexpr (std::is_trivially_copyable<T>::value) {
            // Whole runs within a block at a time, from the bottom up.
            for (uint32_t i = index; i < m_count;) {
                uint32_t piece = m_count - i;
                const uint32_t inSource = m_perBlock - ((i + n) & m_mask);
                const uint32_t inDestination = m_perBlock - (i & m_mask);
                if (piece > inSource)
                    piece = inSource;
                if (piece > inDestination)
                    piece = inDestination;
                std::memmove(&at(i), &at(i + n), piece * sizeof(T));
                i += piece;
            }
        } else {
            for (uint32_t i = index; i < m_count; ++i)
                at(i) = at(i + n);
        }
        // The vacated slots give up what they held.
        for (uint32_t i = m_count; i < oldCount; ++i)
            at(i) = T();
    }

    // Drops the last element (it gives up what it held).
    void removeLast() {
        assert(m_count > 0);
        at(--m_count) = T();
    }

    // Empties the array, keeping its blocks.
    void clear() {
        for (uint32_t i = 0; i < m_count; ++i)
            at(i) = T();
        m_count = 0;
    }

    void freeBlocks() {
        if (m_blocks) {
            for (uint32_t b = 0; b < m_tableCapacity && m_blocks[b]; ++b) {
                deleteArray(static_cast<T*>(m_blocks[b]));
                m_blocks[b] = nullptr;
            }
        }
        m_count = 0;
        m_capacity = 0;
    }

    // Frees every block after the one holding the last element (all of
    // them when the array is empty), destroying their elements; the
    // capacity becomes the blocks kept.
    void trimBlocks() {
        const uint32_t keep = static_cast<uint32_t>(blocksFor(m_count));
        const uint32_t blocks = blockCount();
        for (uint32_t b = keep; b < blocks; ++b) {
            deleteArray(static_cast<T*>(m_blocks[b]));
            m_blocks[b] = nullptr;
        }
        if (keep < blocks)
            m_capacity = keep << m_shift;
    }

    void takeFrom(TypedSegmentedArray& other) {
        if (&other == this)
            return;
        assert(other.m_shift == m_shift);
        freeBlocks();
        ::operator delete(m_blocks);
        m_blocks = other.m_blocks;
        m_tableCapacity = other.m_tableCapacity;
        m_count = other.m_count;
        m_capacity = other.m_capacity;
        other.m_blocks = nullptr;
        other.m_tableCapacity = 0;
        other.m_count = 0;
        other.m_capacity = 0;
    }

    // Frees this array and copies the other (nothing when both are one).
    bool assign(const TypedSegmentedArray& other) {
        if (&other == this)
            return true;
        if (other.m_perBlock != m_perBlock) {
            freeBlocks();
            setShift(other.m_shift);
        } else {
            clear();
        }
        if (!reserve(other.m_count))
            return false;
        for (uint32_t i = 0; i < other.m_count; ++i)
            at(i) = other.at(i);
        m_count = other.m_count;
        return true;
    }
};

// A counted heap array of plain items.
template <class T> class CountedArray {
public:
    CountedArray() = default;
    ~CountedArray() { delete[] m_items; }
    CountedArray(const CountedArray&) = delete;
    CountedArray& operator=(const CountedArray&) = delete;

    uint32_t count() const { return m_count; }
    T* items() const { return m_items; }
    T& operator[](uint32_t i) const {
        assert(i < m_count);
        return m_items[i];
    }

    // Copies the other's items, reallocating when the counts differ.
    bool assign(const CountedArray& other) {
        if (&other == this)
            return true;
        if (other.m_count != m_count && !resize(other.m_count))
            return false;
        if (m_count)
            std::memcpy(m_items, other.m_items, m_count * sizeof(T));
        return true;
    }

    // Reallocates for a new count (the items are not kept); frees for 0.
    bool resize(uint32_t n) {
        if (n == 0) {
            delete[] m_items;
            m_items = nullptr;
            m_count = 0;
            return true;
        }
        if (static_cast<uint64_t>(n) * sizeof(T) > 0x7FFFFFFFull)
            return false;
        T* items = new (std::nothrow) T[n]();
        if (!items)
            return false;
        delete[] m_items;
        m_items = items;
        m_count = n;
        return true;
    }

private:
    uint32_t m_count = 0;
    T* m_items = nullptr;
};
