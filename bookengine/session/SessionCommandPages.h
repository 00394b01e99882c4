#pragma once
// What the session's special pages share with their callers: the window
// commands that make them, the word-list tables of a user database and the
// addresses of word-list entries.

#include "bookengine/base/WideString.h"

#include <cstdint>

class EbaseDatabase;
class EbaseTable;

// The window commands a session carries out on an address.
enum class PageCommand {
    kNone,
    kGotoToc,
    kShowPosition, // the nameless identifier 75
    kIndexSearch,
    kFilteredIndexSearch,
    kCondIndexSearch,
    kIdeogramSearch,
    kSqlSearch,
    kSqlBulletSearch,
    kDisplayWordList,
    kAddToWordList,
    kAddEntryToWordList,
    kDisplaySearchHistory,
};

// The command an identifier number names; kNone for any other.
PageCommand pageCommandOf(int32_t identifier);
// The identifier number of a command (0 for kNone).
int32_t pageCommandIdentifier(PageCommand command);

// The language a word list is kept for when a command names none.
constexpr uint16_t kDefaultWordListLanguage = 9;

// The word-list table of a language: "wl_" and the language's code. False
// for a language the language table does not know.
bool wordListTableName(uint16_t language, WideString& out);
// The table's slot in the database, created when missing, with the
// word-list columns it lacks added: "orth", "formatted" and "shortid"
// (text), "dict" (pooled text), "icon" (byte) and "ent" (integer). -1 when
// the table or a column cannot be made.
int32_t ensureWordListTable(EbaseDatabase& database, const WideString& name);
// Whether the table is a plain record table rather than a word list: one
// of the word-list columns it has is of the other class (a number column
// where the list keeps a text, or a text column where it keeps a number),
// so the list's rows cannot be written to it.
bool isPlainRecordTable(EbaseTable& table);

// The address a word-list entry opens: "oeb:redirect?title=" and the title,
// then "$table=" and the table name when one is given. Both are
// percent-encoded as address components, so a title holding "$", "&", "?"
// or "%" keeps its meaning when the address is read back. False for an
// empty title or when memory runs out.
bool wordListEntryAddress(const WideString& title, const WideString& table, WideString& out);
