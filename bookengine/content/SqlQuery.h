#pragma once
// The SQL-like query language of book pages: one select statement over the
// index tables of a book with an optional condition. The condition is
// rewritten into script text, compiled by the script compiler and only
// walked (never run): its operators and operands become the clauses of a
// query result.

#include <cstdint>

#include "bookengine/base/WideString.h"
#include "bookengine/script/ScriptStatus.h"

class ScriptCode;

// The text as one SQL literal: in "'" with every "'" doubled. False (out
// empty) for a text with a line break, which would end the literal early.
// Every query built from typed or looked-up words quotes them with this.
bool sqlQuoteLiteral(const WideString& text, WideString& out);

// The query with its SQL strings in the script convention: inside a string
// a backslash is doubled and "''" becomes "\'"; a lone "'" opens or closes
// a string. Double quotes are copied as they stand.
bool convertSqlQuotes(const WideString& query, WideString& out);

// A comparison of the condition: a field and a value (a literal, or a name:
// a table, "__pws_question", "__pws_null" or "__pws_notnull").
struct SqlComparison {
    int32_t kind = 0; // 9-16 as the query result's clause kinds
    WideString field;
    WideString value;
    bool literal = false;
};

// What the walk of a condition builds.
class SqlConditionSink {
public:
    // An operator clause (0 or, 1 and, 2 "+=", 3 unary minus, 4 negate the
    // last clause); false when it cannot be added.
    virtual bool addOperator(int32_t kind) = 0;
    // False on success, true when the comparison cannot become a clause.
    virtual bool addComparison(const SqlComparison& comparison) = 0;

protected:
    ~SqlConditionSink() = default;
};

// Walks the compiled condition into the sink: 0, 19 for an instruction the
// condition language does not produce (a call, a member access, an
// assignment, a jump...), a misplaced operand or an operator clause that
// cannot be added, 20 when a comparison cannot become a clause. Only line
// marks, the result and return of the statement, number constants and the
// resolving of a name are passed over.
ScriptStatus walkQueryCondition(const ScriptCode& code, SqlConditionSink& sink);
