/*
 * Saves and restores a reading position as words in a ByteStream: the page's view state, a list of
 * session values and a tagged popup block. Each writer fixes the field order its reader expects,
 * so a change of layout has to be made on both sides. Stored lengths and counts are checked
 * against the bytes left before they are used to reserve or skip. The session and popup readers
 * put the read position back when they find no block, so a caller can probe for these optional
 * parts. A refused view state may leave the page partly changed.
 */
#include "bookengine/layout/ViewStateBlock.h"

#include "bookengine/layout/PageRecord.h"
#include "bookengine/layout/PageStep.h"
#include "bookengine/markup/ElementStyle.h"

namespace {

constexpr uint32_t kWrittenVersion = 4;
constexpr uint32_t kBoxBytes = 12;

// The position counts from the start of the stream, so the move can also go backwards.
void moveReadPosition(ByteStream& stream, uint32_t position) {
    stream.rewind();
    stream.skip(position);
}

// The saved tokenizer state is a stream of its own: a block is read into a
// byte array, whose runs become the new state.
bool readSavedState(ByteStream& stream, ByteStream& state) {
    SegmentedArray bytes(1);
    if (!stream.readBlock(bytes))
        return false;
    ByteStream loaded;
    // The array may hold its bytes in several blocks, so they are copied one contiguous run at a
    // time. Each run is cut to the bytes still counted, and an empty run fails, since the loop
    // would never advance.
    for (uint32_t i = 0; i < bytes.count();) {
        uint32_t run = 0;
        const void* at = bytes.runAt(i, &run);
        if (run > bytes.count() - i)
            run = bytes.count() - i;
        if (!at || run == 0 || !loaded.writeBytes(run, at))
            return false;
        i += run;
    }
    // The target is replaced only after the whole block was copied; a failure before this leaves
    // it as it was.
    loaded.moveTo(state);
    return true;
}

} // namespace

bool sameLayoutMode(uint32_t stored, int32_t expected) {
    const uint32_t mode = static_cast<uint32_t>(expected);
    // A stored 0x02000000 turns into 2 here and so matches an expected mode of 2.
    const uint32_t reversed =
        (stored >> 24) | ((stored >> 8) & 0xFF00u) | ((stored << 8) & 0xFF0000u) | (stored << 24);
    return stored == mode || reversed == mode;
}

bool writeViewStateRecord(const PageRecord& page, int32_t layoutMode, bool withoutDetails,
                          ByteStream& stream, PagePair& pair) {
    pair.pageNumber = page.pageNumber;
    pair.start = page.start;

    stream.writeUInt32(kViewStateTag);
    stream.writeUInt32(kWrittenVersion);
    stream.writeUInt32(static_cast<uint32_t>(layoutMode));
    stream.writeUInt32(withoutDetails ? 0 : 1);

    const uint32_t n = page.boxes.count();
    // The length covers the selected hotspot, the box count and the boxes, but not its own word:
    // two boxes give 8 + 24 = 32.
    const uint32_t table = 8 + kBoxBytes * n;
    if (!stream.writeUInt32(table) ||
        !stream.writeUInt32(static_cast<uint32_t>(page.selectedHotspot)) || !stream.writeUInt32(n))
        return false;
    for (uint32_t i = 0; i < n; ++i) {
        const ScrollBoxEntry& box = page.boxes.at(i);
        if (!stream.writeUInt32(box.boxId) ||
            !stream.writeUInt32(static_cast<uint32_t>(box.currentX)) ||
            !stream.writeUInt32(static_cast<uint32_t>(box.currentY)))
            return false;
    }

    // The reader takes the tokenizer state first and the element table second, so this order is
    // part of the format.
    if (!withoutDetails) {
        stream.writeBlock(page.savedState.bytes());
        page.elements.save(stream);
    }
    return stream.ok();
}

bool readViewStateRecord(PageRecord& page, ByteStream& stream, int32_t expectedMode,
                         const BaseState& defaultState, const PagePair& pair,
                         bool& withoutDetails) {
    page.pageNumber = pair.pageNumber;
    page.start = pair.start;
    page.linkEnd = pair.start;
    page.linkDirection = PageStep::kSame;

    if (stream.remaining() < 12) {
        withoutDetails = false;
    } else {
        uint32_t head[3] = {};
        if (!stream.readUInt32BE(head, 3) || head[0] != kViewStateTag)
            return false;
        const uint32_t version = head[1];
        if (!sameLayoutMode(head[2], expectedMode))
            return false;
        if (version == 0)
            return false;
        // The old boxes are dropped only once tag, mode and version are accepted; a refusal above
        // leaves them in place.
        page.boxes.freeBlocks();

        if (version == 1) {
            page.selectedHotspot = -1;
        } else {
            // Versions above 4 are not refused; they are read by the version 4 layout.
            if (version >= 4) {
                uint32_t flag = 0;
                if (!stream.readUInt32(&flag) || flag > 1)
                    return false;
                withoutDetails = flag == 0;
            } else {
                withoutDetails = false;
            }

            uint32_t table = 0;
            uint32_t selected = 0;
            if (!stream.readUInt32(&table) || !stream.readUInt32(&selected))
                return false;
            // The table's length is checked against the bytes left before
            // anything is made from it.
            if (table < 4 || table - 4 > stream.remaining())
                return false;
            // Counts the table bytes not yet read. With two boxes the length 32 leaves 28 after
            // the hotspot, 24 after the box count and 0 after the boxes. The check above keeps the
            // subtraction from wrapping.
            uint32_t rest = table - 4;
            const int32_t hotspot = static_cast<int32_t>(selected);
            page.selectedHotspot = hotspot < -1 ? -1 : hotspot;

            if (version >= 3) {
                uint32_t n = 0;
                if (rest < 4 || !stream.readUInt32(&n))
                    return false;
                rest -= 4;
                // By division: n x 12 may not fit 32 bits.
                if (n > rest / kBoxBytes || n > stream.remaining() / kBoxBytes)
                    return false;
                // Reserving all n entries first catches a lack of memory here, as the results of
                // the appends below are not looked at.
                if (n && !page.boxes.reserve(n))
                    return false;
                for (uint32_t i = 0; i < n; ++i) {
                    uint32_t words[3] = {};
                    if (!stream.readUInt32BE(words, 3))
                        return false;
                    ScrollBoxEntry box;
                    box.boxId = words[0];
                    box.currentX = static_cast<int32_t>(words[1]);
                    box.currentY = static_cast<int32_t>(words[2]);
                    page.boxes.append(box);
                }
                rest -= kBoxBytes * n;
            }
            // Steps over whatever the table holds beyond the fields read, which for version 2 is
            // all after the hotspot, so that the details start at the right byte.
            if (!stream.skip(rest))
                return false;
        }
    }

    // Without details the page keeps the tokenizer state, elements, style and format it came with.
    if (withoutDetails)
        return stream.ok();
    if (!readSavedState(stream, page.savedState))
        return false;
    if (!page.elements.load(stream, defaultState))
        return false;
    // Style and format have no fields of their own in the block; they come from the element table,
    // or from the default state when the table is empty.
    if (const ElementState* last = page.elements.ancestorState(0)) {
        page.style = last->style;
        page.format = last->format;
    } else {
        page.style = defaultState.state.style;
        page.format = defaultState.state.format;
        withoutDetails = true;
    }
    page.oneWay = 0;
    return stream.ok();
}

bool writeSessionBlock(ByteStream& stream, const int32_t* values, uint32_t count) {
    stream.writeUInt32(kSessionBlockTag);
    stream.writeUInt32(1);
    stream.writeUInt32(count);
    for (uint32_t i = 0; i < count; ++i)
        stream.writeUInt32(static_cast<uint32_t>(values[i]));
    return stream.ok();
}

SessionBlock readSessionBlock(ByteStream& stream, int32_t* values, uint32_t capacity,
                              uint32_t* count) {
    // Remembered because the three header words may be read before the tag turns out to be another
    // one.
    const uint32_t start = stream.readPosition();
    uint32_t head[3] = {};
    if (stream.remaining() < 12 || !stream.readUInt32BE(head, 3) || head[0] != kSessionBlockTag) {
        moveReadPosition(stream, start);
        return SessionBlock::kAbsent;
    }
    // Dividing avoids an overflow: a count of 0x40000001 times 4 would wrap to 4 and pass.
    if (head[1] != 1 || head[2] > stream.remaining() / 4)
        return SessionBlock::kRefused;
    // Values beyond the capacity are read and dropped, so the position still ends after the block.
    // *count can therefore exceed the capacity, and the caller must not read more than capacity
    // values.
    for (uint32_t i = 0; i < head[2]; ++i) {
        uint32_t v = 0;
        stream.readUInt32(&v);
        if (i < capacity)
            values[i] = static_cast<int32_t>(v);
    }
    if (count)
        *count = head[2];
    stream.alignReadPosition();
    return SessionBlock::kRead;
}

bool writePopupBlock(ByteStream& stream, const uint8_t* bytes, uint32_t n) {
    stream.pad();
    // Rounds up to a multiple of 4: 5 bytes become 8, and the length word is then 20. An n of
    // 0xFFFFFFFD wraps to 0, which the first test catches; the second keeps the added 12 within 32
    // bits.
    const uint32_t padded = (n + 3) & ~3u;
    if (padded < n || padded > 0xFFFFFFFFu - 12)
        return false;
    stream.writeUInt32(12 + padded);
    for (int i = 0; i < 3; ++i)
        stream.writeUInt32(kPopupBlockTag);
    if (n)
        stream.writeBytes(n, bytes);
    for (uint32_t i = n; i < padded; ++i)
        stream.writeByte(0);
    return stream.ok();
}

int64_t findPopupBlock(ByteStream& stream) {
    stream.alignReadPosition();
    const uint32_t start = stream.readPosition();
    int64_t found = -1;
    uint32_t run = 0;
    // A whole block needs at least 16 bytes, but once a run of tags has begun its last words may
    // lie in the final 12, so then 4 bytes are enough to go on.
    while (stream.remaining() > 12 || (run > 0 && stream.remaining() >= 4)) {
        uint32_t word = 0;
        if (!stream.readUInt32(&word))
            break;
        run = word == kPopupBlockTag ? run + 1 : 0;
        if (run < 3)
            continue;
        const uint32_t after = stream.readPosition();
        // The length word lies 16 bytes before this point, ahead of three 4-byte tags; tags that
        // open the searched range have none. After it is read the position is at the first tag,
        // where the stored length starts counting.
        if (after >= start + 16) {
            moveReadPosition(stream, after - 16);
            uint32_t length = 0;
            if (stream.readUInt32(&length) && length <= stream.remaining()) {
                found = after;
                break;
            }
        }
        // Undoes the step back to the length word, so the search goes on after the tags and does
        // not meet the same run again.
        moveReadPosition(stream, after);
        run = 2; // a fourth "LTTS" may end another run of three
    }
    moveReadPosition(stream, start);
    return found;
}
