#pragma once
// The SQL-like query language of book pages: one select statement over the
// index tables of a book with an optional condition. The condition is
// rewritten into script text, compiled by the script compiler and only
// walked (never run): its operators and operands become the clauses of a
// query result.

#include <cstdint>
#include <vector>

#include "bookengine/base/Lexer.h"
#include "bookengine/base/WideString.h"
#include "bookengine/script/ScriptStatus.h"

class ContentSource;
class IndexTable;
class QueryResult;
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

// One query being prepared over a content source's index tables. The FROM
// list holds pairs (table address, alias): a bare name N is "$table=N" with
// the alias N; a quoted address needs "as" and an alias. A table address
// that begins with "$" is table parameters of the same source.
class SqlQuery final : public SqlConditionSink {
public:
    explicit SqlQuery(ContentSource* source);
    ~SqlQuery();
    SqlQuery(const SqlQuery&) = delete;
    SqlQuery& operator=(const SqlQuery&) = delete;

    // Parses, rewrites, opens the main table, compiles and walks: 0 with a
    // new query result in *result (count 1, the caller's), 19 for an empty
    // text, a malformed statement or condition, 20 when the main table
    // cannot be opened or a comparison cannot become a clause.
    ScriptStatus prepare(const WideString& text, QueryResult** result);
    // The condition as script text and the FROM list; 0, or 1 on a syntax
    // error.
    int32_t rewriteCondition(const WideString& text, WideString& condition,
                             std::vector<WideString>& tables);
    // 0 with a token (its script token code in *code), 1 none, 2 the end.
    int32_t nextToken(const WideString& text, uint32_t* start, uint32_t* end, int32_t* code);

    bool addOperator(int32_t kind) override;
    bool addComparison(const SqlComparison& comparison) override;

private:
    IndexTable* openTableAddress(const WideString& tableAddress);
    IndexTable* openMainTable();
    IndexTable* resolveOperandTable(const WideString& name);
    int32_t fieldTagNumber(const WideString& field);
    // A literal compared through a field table with linked indexes: the
    // main entries the literal's entry lists (kind 7, negated 8).
    bool addLinkedClause(IndexTable* fieldTable, const WideString& literal, bool negate);

    Lexer& m_lexer; // the thread's query tokenizer
    ContentSource* m_source;
    IndexTable* m_naming = nullptr; // counted
    QueryResult* m_result = nullptr;
    std::vector<WideString> m_tables;
};

// Prepares the query over the source; the caller's result is replaced (its
// reference dropped), and null on any failure. 1 when memory runs out.
ScriptStatus runSqlQuery(const WideString& text, ContentSource* source, QueryResult*& result);
