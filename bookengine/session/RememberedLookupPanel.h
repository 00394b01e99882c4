#pragma once
// The dictionary lookup panel a reading session remembers: the panel's
// state block as it was last written, and whether it was written whole. The
// session's stored locations carry it, so that the panel shows again when
// the reader comes back to the place.

#include <cstdint>
#include <utility>
#include <vector>

class RememberedLookupPanel {
public:
    void remember(std::vector<uint8_t> block, bool valid) {
        m_block = std::move(block);
        m_valid = valid;
    }
    void forget() {
        m_block.clear();
        m_valid = false;
    }
    const std::vector<uint8_t>& block() const { return m_block; }
    bool isValid() const { return m_valid; }

private:
    std::vector<uint8_t> m_block;
    bool m_valid = false;
};
