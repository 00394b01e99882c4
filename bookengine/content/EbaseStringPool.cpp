/*
 * Keeps one copy of each text and hands out its index, which stays valid because entries are only
 * appended. Texts and use counts are parallel arrays, and a hash map leads from a text to the
 * candidates for its index. Cells take an index through intern and then report further uses and
 * releases by that index.
 */
#include "bookengine/content/EbaseStringPool.h"

#include <new>

namespace {
const WideString kNoText;
} // namespace

EbaseStringPool::EbaseStringPool() {
    m_store.reset(256);
}

uint64_t EbaseStringPool::hashOf(const WideString& text) {
    // FNV-1a over the units.
    uint64_t hash = 14695981039346656037ull;
    for (uint32_t i = 0; i < text.length(); ++i) {
        hash ^= text.data()[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

int32_t EbaseStringPool::intern(const WideString& text, bool loading) {
    const uint64_t hash = hashOf(text);
    const auto candidates = m_byHash.equal_range(hash);
    for (auto it = candidates.first; it != candidates.second; ++it) {
        const uint32_t i = it->second;
        // Different texts can share a hash, so the text itself decides.
        if (m_texts.at(i) == text) {
            // While loading the count is left alone, since setPooledCell adds a use for each cell
            // it sets.
            if (!loading)
                ++m_useCounts.at(i);
            return static_cast<int32_t>(i);
        }
    }
    const uint32_t n = m_texts.count();
    // The limit keeps every index within int32_t. Room is made in both arrays before either grows,
    // so their counts stay equal.
    if (n >= 0x7FFFFFFFu || !m_texts.reserve(n + 1) || !m_useCounts.reserve(n + 1))
        return -1;
    WideString copy;
    if (!copy.assign(text))
        return -1;
    // Found by its hash from now on; nothing is appended when that fails.
    try {
        m_byHash.emplace(hash, n);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    m_store.store(copy);
    m_texts.append(copy);
    m_useCounts.append(loading ? 0 : 1);
    return static_cast<int32_t>(n);
}

void EbaseStringPool::addUse(int32_t i) {
    if (i >= 0 && static_cast<uint32_t>(i) < m_useCounts.count())
        ++m_useCounts.at(static_cast<uint32_t>(i));
}

// The count stops at 0, and the -1 of an empty pooled cell is ignored, so callers need not test
// for it.
void EbaseStringPool::releaseUse(int32_t i) {
    if (i >= 0 && static_cast<uint32_t>(i) < m_useCounts.count() &&
        m_useCounts.at(static_cast<uint32_t>(i)) > 0)
        --m_useCounts.at(static_cast<uint32_t>(i));
}

const WideString& EbaseStringPool::text(int32_t i) const {
    if (i < 0 || static_cast<uint32_t>(i) >= m_texts.count())
        return kNoText;
    return m_texts.at(static_cast<uint32_t>(i));
}

int32_t EbaseStringPool::useCount(int32_t i) const {
    if (i < 0 || static_cast<uint32_t>(i) >= m_useCounts.count())
        return 0;
    return m_useCounts.at(static_cast<uint32_t>(i));
}
