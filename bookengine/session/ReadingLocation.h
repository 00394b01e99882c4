#pragma once
// A place in a reading session's books, as the history keeps it, the
// session's back and forward list of such places, and the small rules of a
// place's address: its location suffix and the position anchor.

#include "bookengine/base/ByteStream.h"
#include "bookengine/base/OebUrl.h"
#include "bookengine/base/WideString.h"

#include <cstdint>
#include <memory>
#include <vector>

// The location record of a place: its address (the fragment being the
// location suffix), the two position words the page control saved and its
// saved state stream.
class ReadingLocation {
public:
    ReadingLocation() = default;
    ReadingLocation(const ReadingLocation&) = delete;
    ReadingLocation& operator=(const ReadingLocation&) = delete;

    // Copies every field; the state stream moves, leaving other's empty
    // and ok.
    void copyFrom(ReadingLocation& other);
    // Empties the address and the state (a store starts from here).
    void clear();
    // The same address and fragment, and the same text position.
    bool samePlace(const ReadingLocation& other) const;

    int32_t marked = 0; // the session's markNext when the place was stored
    OebUrl url;
    int32_t viewPosition = -1;
    int32_t textPosition = 0;
    ByteStream state;
};

// The back and forward list: index is the number of entries that lie
// before the current place. Appending cuts the forward entries first, so
// going somewhere new after going back forgets them.
class LocationHistory {
public:
    // A script that navigates in a loop would grow the list without end:
    // past this many entries the oldest goes.
    static constexpr int32_t kMaxEntries = 1000;

    // Replay modes.
    static constexpr int32_t kNormal = 0;
    static constexpr int32_t kReplaying = 1;   // pushing does nothing
    static constexpr int32_t kOpeningOnce = 2; // the next push happens, then replaying

    int32_t count() const { return static_cast<int32_t>(m_entries.size()); }
    int32_t index() const { return m_index; }
    // Clamped to 0..count.
    void setIndex(int32_t index);
    ReadingLocation* at(int32_t i) const;
    ReadingLocation* last() const { return at(count() - 1); }

    // Drops the entries from index on.
    void cutToIndex();
    // Cuts to index, then appends the place unless the last entry is the
    // same place and no special page shows (the place stays with the
    // caller then). 1 appended (index moves to the end; the oldest entry
    // goes at the limit), 0 the same place, -1 out of memory (nothing
    // changed but the cut).
    int32_t append(std::unique_ptr<ReadingLocation> place, bool specialPageShown);
    // Empties the list, index 0, and clears markNext.
    void clear();
    // The newest entry with its marked flag set, -1 when none.
    int32_t lastMarked() const;

    // Steps one entry at a time towards target (0..count): back while
    // above it, forward while below, stopping at the first step that
    // fails. False for a target out of range (nothing moves) or a failed
    // step (the steps taken stay taken).
    template <class Back, class Forward> bool stepTo(int32_t target, Back back, Forward forward) {
        if (target < 0 || target > count())
            return false;
        for (int32_t d = target - m_index; d > 0; --d) {
            if (!forward())
                return false;
        }
        for (int32_t d = m_index - target; d > 0; --d) {
            if (!back())
                return false;
        }
        return true;
    }

    // The next place stored takes this as its marked flag.
    bool markNext = false;
    int32_t mode = kNormal;

private:
    std::vector<std::unique_ptr<ReadingLocation>> m_entries;
    int32_t m_index = 0;
};

// Sets the history's mode for a scope and puts back the one it found.
class HistoryModeScope {
public:
    HistoryModeScope(LocationHistory& history, int32_t mode)
        : m_history(history), m_saved(history.mode) {
        history.mode = mode;
    }
    ~HistoryModeScope() { m_history.mode = m_saved; }
    HistoryModeScope(const HistoryModeScope&) = delete;
    HistoryModeScope& operator=(const HistoryModeScope&) = delete;

private:
    LocationHistory& m_history;
    int32_t m_saved;
};

// What a location suffix (the fragment of a session's address) shows.
struct LocationSuffix {
    enum Kind {
        kBookPage,      // empty, a "#" anchor, or "$" and a number
        kCover,         // "$cover" (lower case only)
        kAudio,         // "$audio"
        kIndexView,     // "$pwsindex..." or "$pwsideo..."
        kSqlView,       // "$pwssql..."
        kWordList,      // "$pwswordlist..."
        kSearchHistory, // "$pwssearchhistory"
        kUnknown,       // any other name after "$"
    };
    Kind kind = kBookPage;
    // "$" and a number: the number (dropped from the suffix); else -1.
    int32_t number = -1;
    // The text after the "$", for the special pages.
    WideString name;
    // Whether the suffix holds a "#": its anchor is followed after opening.
    bool hasAnchor = false;
};

// Splits a suffix at its first "$" and names what it shows. Names are
// matched without regard to case, except "cover".
LocationSuffix classifySuffix(const WideString& suffix);

// The answer of an anchor text under the position rule.
enum class AnchorKind {
    kNamed,    // no "##": a named target of the book
    kPosition, // "##" and a segment "pos" with a decimal number
    kRefused,  // a position anchor without such a segment, or not at the start
};
// A text whose first "#" is directly followed by another names a position:
// it must begin with "##", and the text after it is read as segments that
// each follow a "-" ("##-pos120", "##x-pos120-y"); the first segment that
// is "pos" (any case) and a decimal number gives the position. So
// "##pos120" names none: no "-" comes before its segment.
AnchorKind readAnchor(const WideString& text, int32_t* position);

// Reads past the session block at the start of a stored state. With
// sessionBlock (streams of a window's own session) a block "EBAR" is read
// when one is there: *selected gets its first value. False refuses the
// state (a block of another version, or a count the bytes left cannot
// hold). Otherwise the read position is where the page block starts: after
// the block, or at byte 0 without one. *found says whether there was one.
bool beginLocationState(ByteStream& state, bool sessionBlock, int32_t* selected, bool* found);
