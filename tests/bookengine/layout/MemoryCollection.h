/*
 * Holds only a count: positions are entry indexes with a start and an end mark around them, so
 * stepping is arithmetic on the index, and each text is built when asked for.
 */
#pragma once
// An entry collection of n entries held in memory: entry i reads "Entry i".

#include "bookengine/base/EntryCollection.h"

#include <string>

class MemoryCollection : public EntryCollection {
public:
    explicit MemoryCollection(int32_t n) : m_count(n) {}
    CollectionPosition previous(CollectionPosition p) override {
        // With 3 entries the end mark steps back to entry 2; with none it goes directly to the
        // start mark.
        if (p.atEnd)
            return m_count ? CollectionPosition::at(m_count - 1) : CollectionPosition::start();
        // Entry 0 steps back to the start mark, which then stays where it is.
        if (p.atStart || p.entry <= 0)
            return CollectionPosition::start();
        return CollectionPosition::at(p.entry - 1);
    }
    CollectionPosition next(CollectionPosition p) override {
        // From the end mark n becomes m_count, which fails the test below, so the end stays the
        // end; so does entry 2 of 3.
        const int32_t n = p.atStart ? 0 : p.atEnd ? m_count : p.entry + 1;
        return n < m_count ? CollectionPosition::at(n) : CollectionPosition::end();
    }
    bool entryText(CollectionPosition p, WideString& out) override {
        // The start and end marks have no text, and out is left untouched.
        if (!p.isEntry())
            return false;
        const std::u16string text = u"Entry " + number(p.entry);
        return out.assignUnits(static_cast<uint32_t>(text.size()), text.data());
    }
    bool formattedText(CollectionPosition p, uint32_t, WideString& out) override {
        return entryText(p, out);
    }
    void keyData(CollectionPosition, CollectionKeyData& out) override { out.clear(); }
    int32_t icon(CollectionPosition) override { return -1; }
    bool shortIdentifier(CollectionPosition, uint32_t, WideString&) override { return false; }
    bool collectionName(WideString&, bool) override { return false; }
    void setTitle(const WideString&) override {}
    int32_t encodePosition(CollectionPosition p) override { return encodeCollectionPosition(p); }
    CollectionPosition decodePosition(int32_t n) override { return decodeCollectionPosition(n); }
    int32_t count() override { return m_count; }
    int32_t indexOf(CollectionPosition p) override { return p.isEntry() ? p.entry : -1; }
    int32_t newRecordSet(CollectionPosition, const RecordSetTarget&) override { return 15; }
    void reserved16() override {}
    void reserved17() override {}

private:
    static std::u16string number(int32_t n) {
        const std::string s = std::to_string(n);
        // Decimal digits and the minus sign are ASCII, so widening each char gives valid UTF-16.
        return std::u16string(s.begin(), s.end());
    }
    int32_t m_count;
};
