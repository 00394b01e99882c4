#pragma once
// The rows of the dictionary lookup panel's word list and the panel's state
// block ("LTTS"), the serialised form of everything the panel shows: its
// anchor, mode, headword and second text, the shown and the full result
// list, the first row shown and the current row. Blocks come back from
// annotation files and view-state streams, so every length and count is
// checked against the bytes left before anything is made of it.

#include "bookengine/base/EntryCollection.h"
#include "bookengine/base/LinkTarget.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"

#include <cstdint>
#include <vector>

class ByteStream;

// The text of the all-languages row's target (kind 1).
extern const char16_t kAllLanguagesTarget[];

struct LookupResultItem {
    LookupResultItem() = default;
    LookupResultItem(const LookupResultItem& other) { *this = other; }
    LookupResultItem& operator=(const LookupResultItem& other);
    ~LookupResultItem();

    // The link target, one reference held (null for none).
    void setTarget(LinkTarget* target);
    bool isAllLanguagesRow() const;

    WideString textA;      // the row's main text
    WideString textB;      // its second text
    uint16_t language = 0; // low 10 bits: the primary language
    uint16_t word2 = 0;
    uint32_t sortKey = 0; // 0 for restored items
    RefPtr<LinkTarget> target;
};

// A link target of kind 8 (an entry by number) or the all-languages row's.
LinkTarget* makeEntryTarget(const WideString& text, int32_t number);
LinkTarget* makeAllLanguagesTarget();

// The items of a word list as an entry collection (reference counted). With
// a sort index every access by position goes through it.
class LookupResultList : public EntryCollection {
public:
    LookupResultList() = default;

    CollectionPosition previous(CollectionPosition position) override;
    CollectionPosition next(CollectionPosition position) override;
    bool entryText(CollectionPosition position, WideString& out) override;
    bool formattedText(CollectionPosition position, uint32_t flags, WideString& out) override;
    // Byte 0: a target and a language that is not Chinese, Japanese or
    // Korean; byte 3: no target.
    void keyData(CollectionPosition position, CollectionKeyData& out) override;
    int32_t icon(CollectionPosition) override { return 0; }
    bool shortIdentifier(CollectionPosition position, uint32_t flags, WideString& out) override;
    bool collectionName(WideString&, bool) override { return false; }
    void setTitle(const WideString&) override {}
    int32_t encodePosition(CollectionPosition) override { return -1; }
    CollectionPosition decodePosition(int32_t number) override {
        return decodeCollectionPosition(number);
    }
    int32_t count() override { return static_cast<int32_t>(m_items.count()); }
    int32_t indexOf(CollectionPosition position) override;
    int32_t newRecordSet(CollectionPosition, const RecordSetTarget&) override { return 15; }
    void reserved16() override {}
    void reserved17() override {}

    // Copies the item (texts shared, target counted); false out of memory.
    bool append(const LookupResultItem& item);
    // Removes the last item (the sort index is dropped).
    void removeLast();
    // The item at a position (through the sort index), or null.
    const LookupResultItem* itemAt(CollectionPosition position) const;
    const LookupResultItem* itemAt(int32_t index) const {
        return itemAt(CollectionPosition::at(index));
    }
    // The sort index: item indexes by ascending sort key, a stable merge
    // sort (on equal keys the earlier item first). False out of memory.
    bool buildSortIndex();
    void dropSortIndex() { m_sortIndex.clear(); }
    bool sorted() const { return !m_sortIndex.empty(); }

protected:
    ~LookupResultList() override = default;

private:
    uint32_t itemIndex(int32_t position) const;

    TypedSegmentedArray<LookupResultItem> m_items{4}; // 16 a block
    std::vector<uint32_t> m_sortIndex;
};

// The panel's state as its block holds it.
struct LookupPanelState {
    LookupPanelState() = default;
    LookupPanelState(const LookupPanelState&) = delete;
    LookupPanelState& operator=(const LookupPanelState&) = delete;
    ~LookupPanelState();

    int32_t anchorX = 0;
    int32_t anchorY = 0;
    bool centred = false;
    uint32_t mode = 0;
    WideString headword;
    WideString secondText;
    RefPtr<LookupResultList> shown; // null: no list
    RefPtr<LookupResultList> full;
    int32_t firstShown = -1;
    int32_t current = -1;

    // How far a read came: the anchor, centred flag and mode; the headword;
    // the second text.
    bool hasHeader = false;
    bool hasHeadword = false;
    bool hasSecondText = false;
};

// Mode bits.
constexpr uint32_t kLookupStyleFour = 0x01;
constexpr uint32_t kLookupKeepOnChoose = 0x04;
constexpr uint32_t kLookupNotSaved = 0x20;
constexpr uint32_t kLookupPreview = 0x40;

// Reads a block from the stream's read position, which stands right after
// the three "LTTS" tags (the block's length is the stream's remaining
// bytes). Fills what it can; false when anything is missing or malformed.
// A list claiming more items than its bytes could hold (20 a piece) is
// refused before any room is made.
bool readLookupPanelState(ByteStream& stream, LookupPanelState& out);
// Appends the block (tags first, integers little-endian). False when mode
// bit 5 is set or the stream cannot grow.
bool writeLookupPanelState(ByteStream& stream, const LookupPanelState& state);
