#pragma once
// The refresh requests of a reading session, batched for the length of the
// outermost operation: inside a batch a request is only remembered (once
// one asks for a full redraw the batch's redraw stays full), and the end of
// the outermost batch gives the one redraw its requests asked for.

#include <cstdint>

class RefreshBatching {
public:
    // True when the request is held for the batch; false outside a batch,
    // where the caller redraws at once.
    bool hold(bool full) {
        if (m_depth <= 0)
            return false;
        m_full = full || (m_wanted && m_full);
        m_wanted = true;
        return true;
    }
    void begin() {
        if (m_depth++ == 0) {
            m_wanted = false;
            m_full = false;
        }
    }
    // True when the outermost batch ended with a redraw asked for; full
    // says whether it is a full one.
    bool end(bool& full) {
        if (m_depth <= 0 || --m_depth != 0 || !m_wanted)
            return false;
        m_wanted = false;
        full = m_full;
        return true;
    }
    int32_t depth() const { return m_depth; }
    // A request is held for the end of the batch.
    bool wanted() const { return m_wanted; }

private:
    int32_t m_depth = 0;
    bool m_wanted = false;
    bool m_full = false;
};
