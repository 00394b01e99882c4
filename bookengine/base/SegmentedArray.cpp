/*
 * Keeps elements of a size set at run time in equal malloc'd blocks, reached through a table of
 * pointers. An index splits into a block number (its high bits, by the shift) and a place in the
 * block (its low bits, by the mask), so bulk operations work in pieces that stop at block ends.
 * The base class owns the table and the derived class the blocks. Adding elements goes through
 * reserve first, while atGrow, write and the copy routines expect the capacity to be there
 * already. Allocated blocks fill the table from the front with null entries after them, which the
 * freeing loops rely on.
 */
#include "bookengine/base/SegmentedArray.h"

#include <cstdlib>

SegmentedArrayBase::SegmentedArrayBase(int shift, int elementSize)
    : m_elementSize(elementSize > 0 ? static_cast<uint32_t>(elementSize) : 0) {
    setShift(shift);
}

// Releases the table alone. The derived destructor runs earlier and has freed the blocks by then,
// while the table could still lead to them.
SegmentedArrayBase::~SegmentedArrayBase() {
    ::operator delete(m_blocks);
    m_blocks = nullptr;
}

// Shift 4 gives 16 elements per block and mask 15, so index 37 is place 5 of block 2.
void SegmentedArrayBase::setShift(int shift) {
    assert(shift >= 0 && shift <= kMaxShift);
    if (shift < 0 || shift > kMaxShift) {
        // Refused: no block size, so nothing can be reserved.
        m_shift = 0;
        m_perBlock = 0;
        m_mask = 0;
        return;
    }
    m_shift = static_cast<uint8_t>(shift);
    m_perBlock = 1u << shift;
    m_mask = m_perBlock - 1;
}

bool SegmentedArrayBase::growBlockTable(uint32_t n) {
    if (m_tableCapacity >= n && m_blocks)
        return true;
    // The bound keeps n + 64 within 32 bits.
    if (n >= (1u << 30))
        return false;
    uint32_t entries = n + 64;
    if (entries < 8)
        entries = 8;
    void** table = static_cast<void**>(::operator new(entries * sizeof(void*), std::nothrow));
    if (!table)
        return false;
    uint32_t kept = m_blocks ? m_tableCapacity : 0;
    if (kept > entries)
        kept = entries;
    for (uint32_t i = 0; i < kept; ++i)
        table[i] = m_blocks[i];
    // The new tail must be null: freeBlocks and shrink stop at the first null entry.
    for (uint32_t i = kept; i < entries; ++i)
        table[i] = nullptr;
    ::operator delete(m_blocks);
    m_blocks = table;
    m_tableCapacity = entries;
    return true;
}

SegmentedArray::SegmentedArray(int elementSize) : SegmentedArrayBase(4, elementSize) {}

SegmentedArray::SegmentedArray(int shift, int elementSize)
    : SegmentedArrayBase(shift, elementSize) {}

SegmentedArray::~SegmentedArray() {
    freeBlocks();
}

// Blocks still held would become unreachable, so the object must own none. With element size 0 a
// reserve that needs a block fails until setBlockShift gives a size.
void SegmentedArray::resetEmpty() {
    m_tableCapacity = 0;
    m_blocks = nullptr;
    m_count = 0;
    m_capacity = 0;
    m_elementSize = 0;
}

void SegmentedArray::setBlockShift(int shift, int elementSize) {
    // Existing blocks were sized for the old shift and element size, and slot would compute wrong
    // addresses in them.
    assert(m_capacity == 0);
    setShift(shift);
    m_elementSize = elementSize > 0 ? static_cast<uint32_t>(elementSize) : 0;
}

// With 16 per block, capacity 16 and n 33, needed is 3: blocks 1 and 2 are added and the capacity
// becomes 48. New blocks are not initialised.
bool SegmentedArray::reserve(uint32_t n) {
    if (m_capacity >= n)
        return true;
    const uint64_t needed = blocksFor(n);
    if (needed == 0 || needed > 0xFFFFFFFFull || !growBlockTable(static_cast<uint32_t>(needed)))
        return false;
    const uint64_t blockBytes = static_cast<uint64_t>(m_perBlock) * m_elementSize;
    if (blockBytes == 0 || blockBytes > 0x7FFFFFFFull)
        return false;
    for (uint64_t b = m_capacity >> m_shift; b < needed; ++b) {
        void* block = std::malloc(static_cast<size_t>(blockBytes));
        if (!block)
            return false;
        m_blocks[b] = block;
        // Raised block by block, so if a later malloc fails, the blocks already made are counted
        // and the next reserve goes on from there.
        m_capacity += m_perBlock;
    }
    return true;
}

int32_t SegmentedArray::append(const void* element) {
    // The count stops at 0x7FFFFFFF so that each index fits the signed result, where -1 means
    // failure.
    if (m_count >= 0x7FFFFFFFu || !reserve(m_count + 1))
        return -1;
    std::memcpy(slot(m_count), element, m_elementSize);
    return static_cast<int32_t>(m_count++);
}

// The slot's bytes are not set here; the caller fills them.
void* SegmentedArray::appendSlot() {
    if (m_count == 0xFFFFFFFFu || !reserve(m_count + 1))
        return nullptr;
    return slot(m_count++);
}

bool SegmentedArray::insert(uint32_t index, const void* element) {
    assert(index <= m_count);
    if (m_count == 0xFFFFFFFFu || !reserve(m_count + 1))
        return false;
    // Inserting at 2 among 5 elements moves 2..4 to 3..5, working from the top. The free slot at
    // the end comes from the reserve above.
    if (index < m_count)
        moveRangeBackward(index + 1, m_count - index, index);
    ++m_count;
    std::memcpy(slot(index), element, m_elementSize);
    return true;
}

void SegmentedArray::removeRange(uint32_t index, uint32_t n) {
    assert(index <= m_count && n <= m_count - index);
    // Lowered first, so that m_count - index is the number of elements behind the gap. Removing 3
    // at index 2 of 10 leaves 7 and moves 5 elements from index 5 to 2. The blocks stay allocated.
    m_count -= n;
    if (index < m_count)
        copyElements(index + n, index, this, this, m_count - index);
}

// Allocates nothing: i must lie within the capacity. Elements skipped between the old count and i
// keep whatever bytes their slots hold.
void* SegmentedArray::atGrow(uint32_t i) {
    assert(i < m_capacity);
    if (i >= m_count)
        m_count = i + 1;
    return slot(i);
}

// Lets a caller walk the array in contiguous runs. With 16 per block and 40 elements, index 20
// gives a run of 12, and index 32 then gives the last 8.
void* SegmentedArray::runAt(uint32_t i, uint32_t* n) const {
    assert(i < m_count);
    const uint32_t inBlock = m_perBlock - (i & m_mask);
    const uint32_t left = m_count - i;
    *n = inBlock < left ? inBlock : left;
    return slot(i);
}

void SegmentedArray::read(uint32_t index, void* buffer, uint32_t n) const {
    assert(static_cast<uint64_t>(index) + n <= m_count);
    char* out = static_cast<char*>(buffer);
    while (n > 0) {
        // Reading 20 elements from index 14 with 16 per block takes pieces of 2, 16 and 2.
        uint32_t piece = m_perBlock - (index & m_mask);
        if (piece > n)
            piece = n;
        std::memcpy(out, slot(index), static_cast<size_t>(piece) * m_elementSize);
        out += static_cast<size_t>(piece) * m_elementSize;
        index += piece;
        n -= piece;
    }
}

void SegmentedArray::write(uint32_t index, const void* buffer, uint32_t n) {
    assert(static_cast<uint64_t>(index) + n <= m_capacity);
    // The count rises to cover the written range but does not fall when the range ends before it.
    if (m_count < index + n)
        m_count = index + n;
    const char* in = static_cast<const char*>(buffer);
    while (n > 0) {
        uint32_t piece = m_perBlock - (index & m_mask);
        if (piece > n)
            piece = n;
        std::memcpy(slot(index), in, static_cast<size_t>(piece) * m_elementSize);
        in += static_cast<size_t>(piece) * m_elementSize;
        index += piece;
        n -= piece;
    }
}

// Each piece ends at whichever block boundary comes first, in source or destination, so the two
// may have different block sizes. Element sizes must match, as the destination's is used for both.
// Counts are left alone. Pieces go upwards, so within one array the destination must not lie above
// the source.
void SegmentedArray::copyElements(uint32_t sourceIndex, uint32_t destinationIndex,
                                  SegmentedArray* destination, const SegmentedArray* source,
                                  uint32_t n) {
    assert(static_cast<uint64_t>(sourceIndex) + n <= source->m_capacity);
    assert(static_cast<uint64_t>(destinationIndex) + n <= destination->m_capacity);
    assert(destination != source || destinationIndex <= sourceIndex);
    const uint32_t size = destination->m_elementSize;
    while (n > 0) {
        uint32_t piece = source->m_perBlock - (sourceIndex & source->m_mask);
        uint32_t room = destination->m_perBlock - (destinationIndex & destination->m_mask);
        if (piece > room)
            piece = room;
        if (piece > n)
            piece = n;
        // Within one array towards lower indexes the pieces may overlap.
        std::memmove(destination->slot(destinationIndex), source->slot(sourceIndex),
                     static_cast<size_t>(piece) * size);
        sourceIndex += piece;
        destinationIndex += piece;
        n -= piece;
    }
}

void SegmentedArray::copyElementsFrom(uint32_t sourceIndex, uint32_t destinationIndex,
                                      SegmentedArray* destination, const SegmentedArray* source,
                                      uint32_t n) {
    copyElements(sourceIndex, destinationIndex, destination, source, n);
    if (destination->m_count < destinationIndex + n)
        destination->m_count = destinationIndex + n;
}

// Goes from the highest element down, so an overlapping move to higher indexes reads each element
// before it is overwritten. It checks against the capacity because insert calls it before raising
// the count.
void SegmentedArray::moveRangeBackward(uint32_t destinationIndex, uint32_t n,
                                       uint32_t sourceIndex) {
    assert(static_cast<uint64_t>(destinationIndex) + n <= m_capacity);
    assert(static_cast<uint64_t>(sourceIndex) + n <= m_capacity);
    for (uint32_t k = n; k > 0; --k)
        std::memmove(slot(destinationIndex + k - 1), slot(sourceIndex + k - 1), m_elementSize);
}

// The table itself is kept for a later reserve.
void SegmentedArray::freeBlocks() {
    if (m_blocks) {
        for (uint32_t b = 0; b < m_tableCapacity && m_blocks[b]; ++b) {
            std::free(m_blocks[b]);
            m_blocks[b] = nullptr;
        }
    }
    m_count = 0;
    m_capacity = 0;
}

void SegmentedArray::shrink() {
    // For 33 elements at 16 per block this is (32 >> 4) + 1 = 3 blocks, a capacity of 48.
    const uint32_t keep = m_count ? ((m_count - 1) >> m_shift) + 1 : 0;
    for (uint32_t b = keep; b < m_tableCapacity && m_blocks && m_blocks[b]; ++b) {
        std::free(m_blocks[b]);
        m_blocks[b] = nullptr;
    }
    m_capacity = keep * m_perBlock;
}

void SegmentedArray::takeFrom(SegmentedArray& other) {
    if (&other == this)
        return;
    // The blocks taken over are indexed with this array's own shift and mask, so both must agree.
    assert(other.m_shift == m_shift);
    freeBlocks();
    ::operator delete(m_blocks);
    m_blocks = other.m_blocks;
    m_tableCapacity = other.m_tableCapacity;
    m_count = other.m_count;
    m_capacity = other.m_capacity;
    m_elementSize = other.m_elementSize;
    // Ownership has passed on; without this both destructors would free the same blocks. The other
    // array can grow again from empty.
    other.m_blocks = nullptr;
    other.m_tableCapacity = 0;
    other.m_count = 0;
    other.m_capacity = 0;
}

bool SegmentedArray::assign(const SegmentedArray& other) {
    if (&other == this)
        return true;
    // Blocks of another length cannot be reused, so they go before the shift changes. The element
    // size is not taken over: bytes are counted with this array's own.
    if (other.m_perBlock != m_perBlock) {
        freeBlocks();
        setShift(other.m_shift);
    }
    if (!reserve(other.m_count))
        return false;
    m_count = other.m_count;
    uint32_t index = 0;
    // Both arrays now have equal blocks, and index advances by whole blocks, so each piece starts
    // at a block's beginning in both.
    while (index < m_count) {
        uint32_t piece = m_count - index;
        if (piece > m_perBlock)
            piece = m_perBlock;
        std::memcpy(slot(index), other.slot(index), static_cast<size_t>(piece) * m_elementSize);
        index += piece;
    }
    return true;
}
