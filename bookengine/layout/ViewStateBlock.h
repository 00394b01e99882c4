#pragma once
// The location state stream: where the reader was in a book and how the
// page looked there, as big-endian words in a ByteStream. The stream holds,
// in turn, the session block "EBAR" (only in streams of the window's own
// session), the page control's block (for the book page the view-state
// block "EBVS" below, then the view's own aligned block) and, optionally at
// the end, the popup block that begins with "LTTS" three times.
//
// The "EBVS" block, written as version 4:
//   "EBVS", 4, layout mode, details flag (1 details follow, 0 left out),
//   table length T = 8 + 12 n, selected hotspot, n, n x (box id,
//   horizontal offset, vertical offset), then with details the page
//   record's saved tokenizer state (a block) and its element table.
// Versions 1 (nothing after the mode), 2 (T and the selected hotspot, the
// rest of the table skipped, details follow) and 3 (as 4 without the flag,
// details follow) are read too.

#include "bookengine/base/ByteStream.h"
#include "bookengine/layout/PageRecord.h"

#include <cstdint>

struct BaseState;

constexpr uint32_t kViewStateTag = 0x45425653u;    // "EBVS"
constexpr uint32_t kSessionBlockTag = 0x45424152u; // "EBAR"
constexpr uint32_t kPopupBlockTag = 0x4C545453u;   // "LTTS"

// A stored layout mode matches the expected one directly or with its four
// bytes reversed (a record written in the other byte order).
bool sameLayoutMode(uint32_t stored, int32_t expected);

// Appends the page's view-state block (version 4) and gives the page's pair.
// False when the stream could not take it.
bool writeViewStateRecord(const PageRecord& page, int32_t layoutMode, bool withoutDetails,
                          ByteStream& stream, PagePair& pair);

// Restores a page record's view state from the stream's read position. The
// page takes its number and positions from the pair first. Without a block
// (fewer than 12 bytes left) the details are read from where the stream
// stands. The caller puts false into withoutDetails; a version 1 block
// keeps it, a version 4 block sets it from its flag, and details whose
// element table has no state set it. False refuses the record (another
// block, another layout mode, a bad flag, a table that does not fit its
// length or the stream, a short stream, a table that does not load): the
// caller lays the page out at the pair's positions instead.
bool readViewStateRecord(PageRecord& page, ByteStream& stream, int32_t expectedMode,
                         const BaseState& defaultState, const PagePair& pair, bool& withoutDetails);

// The session block: "EBAR", version 1, the count, the values.
bool writeSessionBlock(ByteStream& stream, const int32_t* values, uint32_t count);

enum class SessionBlock { kAbsent, kRead, kRefused };
// Reads a session block at the read position into values (at most
// capacity of them kept; *count gets the stored count). Without one (fewer
// than 12 bytes or another tag) the read position is left where it was; a
// block of another version or with fewer bytes than its count is refused.
// After a block the read position moves to the next multiple of 4.
SessionBlock readSessionBlock(ByteStream& stream, int32_t* values, uint32_t capacity,
                              uint32_t* count);

// Appends a popup block: the length word, "LTTS" three times, the bytes,
// zero bytes to a multiple of 4 (the length counts from the first "LTTS" to
// the end of the block). The stream is padded to a multiple of 4 first.
bool writePopupBlock(ByteStream& stream, const uint8_t* bytes, uint32_t n);

// Looks for a popup block from the read position rounded up to a multiple
// of 4: three consecutive "LTTS" words whose length word before them does
// not exceed the bytes left from there. The offset just after the third
// "LTTS", or -1. The read position is left at the rounded start.
int64_t findPopupBlock(ByteStream& stream);
