/*
 * Turns the text of a select statement into a query result. The statement's quotes are converted
 * to script escapes, its table list is split into address and name pairs, and its condition is
 * rewritten as a script expression. The script compiler then puts that expression into
 * operand-before-operator order, and a walk over the compiled words hands comparisons and
 * operators back to the query, which adds them as clauses. The steps depend on their order: the
 * table list must be filled before the main table is opened, and the result must exist before the
 * walk starts.
 */
#include "bookengine/content/SqlQuery.h"

#include "bookengine/base/RecordDatabase.h"
#include "bookengine/content/ContentSource.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/content/DictionaryTables.h"
#include "bookengine/content/IndexEntryCursor.h"
#include "bookengine/content/IndexTable.h"
#include "bookengine/content/QueryResult.h"
#include "bookengine/content/QueryToken.h"
#include "bookengine/script/ScriptCode.h"
#include "bookengine/script/ScriptCompiler.h"
#include "bookengine/script/ScriptIdentifiers.h"
#include "bookengine/vela/VelaBook.h"

#include <new>
#include <string>

namespace {

// Script token codes of the operators the rewritten condition uses.
constexpr uint32_t kTokenNotEqual = 49;
constexpr uint32_t kTokenXor = 50;
constexpr uint32_t kTokenStrictEqual = 53;
constexpr uint32_t kTokenEqual = 54;
constexpr uint32_t kTokenShiftRight = 58;
constexpr uint32_t kTokenUnsignedShift = 57;
constexpr uint32_t kTokenAnd = 62;
constexpr uint32_t kTokenOr = 64;
constexpr uint32_t kTokenStrictNotEqual = 66;
constexpr uint32_t kTokenAddAssign = 32;
constexpr uint32_t kTokenUnaryMinus = 73;

bool isLineBreak(char16_t unit) {
    return unit == u'\n' || unit == u'\r';
}

bool equalsAscii(const WideString& text, const char16_t* ascii) {
    return text == WideString(ascii);
}

} // namespace

// Wraps the text in single quotes and doubles those inside it, so it's becomes 'it''s', the form
// convertSqlQuotes reads back. A text with a line break is refused, and out is empty on failure.
bool sqlQuoteLiteral(const WideString& text, WideString& out) {
    out.clear();
    const char16_t* units = text.data();
    for (uint32_t i = 0; i < text.length(); ++i)
        if (isLineBreak(units[i]))
            return false;
    // The reservation covers the text and the two enclosing quotes; doubled inner quotes go beyond
    // it.
    bool ok = out.reserve(text.length() + 2) && out.appendChar(u'\'');
    for (uint32_t i = 0; ok && i < text.length(); ++i) {
        ok = out.append(&units[i], 1);
        if (ok && units[i] == u'\'')
            ok = out.appendChar(u'\'');
    }
    ok = ok && out.appendChar(u'\'');
    if (!ok)
        out.clear();
    return ok;
}

// Changes the inside of quoted literals to script escapes and copies the rest as it stands: a
// backslash is doubled and a doubled quote becomes a backslash and a quote. A literal without its
// closing quote is not an error here; it is copied to the end of the text.
bool convertSqlQuotes(const WideString& query, WideString& out) {
    out.clear();
    if (!out.reserve(query.length() + query.length() / 4 + 1))
        return false;
    const char16_t* units = query.data();
    const uint32_t n = query.length();
    bool inString = false;
    bool ok = true;
    uint32_t copied = 0; // units before this are in out
    for (uint32_t i = 0; ok && i < n; ++i) {
        const char16_t unit = units[i];
        if (!inString) {
            inString = unit == u'\'';
        } else if (unit == u'\\') {
            // Plain stretches are copied in one piece, just before a unit that needs an escape,
            // and the remaining stretch after the loop.
            ok = out.append(units + copied, i - copied) && out.append(u"\\\\", 2);
            copied = i + 1;
        } else if (unit == u'\'' && i + 1 < n && units[i + 1] == u'\'') {
            ok = out.append(units + copied, i - copied) && out.append(u"\\'", 2);
            // Steps over both quotes of the pair. In 'it''s' they are units 3 and 4: units 0 to 2
            // are copied, the escape is added and copied becomes 5, so the second quote is not
            // taken for the end of the literal.
            copied = ++i + 1;
        } else {
            // A quote that is not followed by another closes the literal, which also ends an empty
            // one ('') at its second quote.
            inString = unit != u'\'';
        }
    }
    return ok && out.append(units + copied, n - copied);
}

// Reads the compiled condition as postfix: names and strings are collected until an operator
// arrives, which uses them up. For orth == 'cat' the name becomes the field, the string the value,
// and the operator yields comparison kind 15. Code of an unexpected shape gives kScriptSqlSyntax;
// a comparison the sink refuses gives kScriptSqlUnknownObject.
ScriptStatus walkQueryCondition(const ScriptCode& code, SqlConditionSink& sink) {
    SqlComparison operands;
    bool haveField = false;
    bool haveValue = false;
    bool afterName = false;
    const uint32_t length = code.codeLength();
    for (uint32_t pc = 0; pc < length;) {
        const uint32_t word = code.word(pc);
        const uint32_t opcode = instructionOpcode(word);
        const uint32_t count = instructionOperands(word);
        // The instruction word and its operands must fit in the code. With length 5, one operand
        // is accepted at pc 3 and refused at pc 4. The subtraction cannot wrap, as pc is below
        // length here.
        if (count >= length - pc)
            return kScriptSqlSyntax;
        const uint32_t operand = count ? code.word(pc + 1) : 0;
        // Remembers whether the instruction just before was a name or a resolve; the flag is
        // cleared for every other instruction, so a resolve elsewhere is refused.
        const bool wasAfterName = afterName;
        afterName = false;
        pc += 1 + count;
        switch (opcode) {
        case kOpPushName:
        case kOpPushIdentifier: {
            if (count != 1 || (opcode == kOpPushName && operand >= code.stringCount()))
                return kScriptSqlSyntax;
            const WideString text =
                opcode == kOpPushName ? code.stringConstant(operand) : identifierText(operand);
            if (text.isEmpty())
                return kScriptSqlSyntax;
            // The first name since the last operator is the field; a further one is a value that
            // is itself a name, marked as no literal so that it can be told from a quoted string
            // of the same text.
            if (!haveField) {
                operands.field = text;
                haveField = true;
            } else {
                operands.value = text;
                operands.literal = false;
                haveValue = true;
            }
            afterName = true;
            continue;
        }
        case kOpPushString:
            // A literal needs a field before it, so 'cat' = orth is a syntax error while orth =
            // 'cat' is not.
            if (count != 1 || operand >= code.stringCount() || !haveField)
                return kScriptSqlSyntax;
            operands.value = code.stringConstant(operand);
            operands.literal = true;
            haveValue = true;
            continue;
        case kOpPushInteger:
            // Only the 1 of a rewritten "not".
            if (count != 1 || operand != 1)
                return kScriptSqlSyntax;
            // The 1 is not stored as an operand; the xor that follows is passed on as an operator
            // and needs none.
            continue;
        case kOpResolve:
            // Turns the name just pushed into what it names; the walk reads
            // the name itself.
            if (!wasAfterName)
                return kScriptSqlSyntax;
            afterName = true;
            continue;
        case kOpLine:
        case kOpPopResult:
        case kOpReturn:
        // A number passed over here does not count as a value, so a comparison with it fails below
        // for want of one.
        case kOpPushNumber:
            continue;
        case kOpOperate:
            break;
        default:
            return kScriptSqlSyntax;
        }

        // An operator: one operand word, the token code.
        if (count != 1)
            return kScriptSqlSyntax;
        // An operator that gets through the switch sets one of these two, so a clause still at -1
        // below means a comparison.
        int32_t clause = -1;
        int32_t comparison = -1;
        switch (operand) {
        case kTokenAddAssign:
            clause = 2;
            break;
        case kTokenUnaryMinus:
            clause = 3;
            break;
        case kTokenAnd:
            clause = 1;
            break;
        case kTokenOr:
            clause = 0;
            break;
        case kTokenXor:
            clause = 4;
            break;
        case kTokenEqual:
            comparison = 15;
            // "is null" and "is not null" reach this point as == with a marker name, and become
            // kinds 13 and 14. A quoted string spelled like a marker is a literal and stays an
            // ordinary kind 15.
            if (haveValue && !operands.literal) {
                if (equalsAscii(operands.value, u"__pws_null"))
                    comparison = 13;
                else if (equalsAscii(operands.value, u"__pws_notnull"))
                    comparison = 14;
            }
            break;
        case kTokenNotEqual:
            // The null markers go with == alone; field <> null is a syntax error.
            if (haveValue && !operands.literal &&
                (equalsAscii(operands.value, u"__pws_null") ||
                 equalsAscii(operands.value, u"__pws_notnull")))
                return kScriptSqlSyntax;
            comparison = 16;
            break;
        // The rewrite writes like as >>> and not like as >>, which become kinds 9 and 10;
        // anagram_of and its negation arrive as === and !== and become 11 and 12.
        case kTokenUnsignedShift:
            comparison = 9;
            break;
        case kTokenShiftRight:
            comparison = 10;
            break;
        case kTokenStrictEqual:
            comparison = 11;
            break;
        case kTokenStrictNotEqual:
            comparison = 12;
            break;
        default:
            return kScriptSqlSyntax;
        }
        if (clause >= 0) {
            if (!sink.addOperator(clause))
                return kScriptSqlSyntax;
        } else {
            if (!haveField || !haveValue)
                return kScriptSqlSyntax;
            operands.kind = comparison;
            // The two sink methods report in opposite senses: addComparison returns true on
            // failure, addOperator true on success.
            if (sink.addComparison(operands))
                return kScriptSqlUnknownObject;
        }
        // Each operator starts a new pair of operands. In a == b == c the second operator
        // therefore finds c as a field without a value, and the condition is refused.
        operands = SqlComparison();
        haveField = false;
        haveValue = false;
    }
    return kScriptOk;
}

namespace {

constexpr int32_t kTokenComma = 23;
constexpr int32_t kTokenQuestion = 29;
constexpr int32_t kTokenAssign = 30;
constexpr int32_t kTokenGreater = 59;
constexpr int32_t kTokenLess = 61;
constexpr int32_t kTokenStar = 43;

// Identifiers are ASCII letters, digits and "_": compared with a keyword
// (in lower case) whatever their case, without a lowered copy.
bool isKeyword(const WideString& token, const char* keyword) {
    const char16_t* units = token.data();
    const uint32_t n = token.length();
    uint32_t i = 0;
    for (; i < n && keyword[i]; ++i) {
        char16_t c = units[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c + (u'a' - u'A'));
        if (c != static_cast<char16_t>(keyword[i]))
            return false;
    }
    // Both must end together: neither "an" nor "andy" matches "and".
    return i == n && keyword[i] == 0;
}

// The tokenizer of the queries of this thread: its tables are checked once,
// and every token is read from a reset state.
Lexer& queryLexer() {
    thread_local Lexer lexer;
    // This variable exists for its initializer, which runs setTables at the thread's first call
    // and not again.
    thread_local const bool ready = lexer.setTables(scriptAutomaton());
    (void)ready;
    return lexer;
}

} // namespace

// The source is kept as a plain pointer without a reference, so it must outlive the query. A null
// source is allowed here; no table can be opened then.
SqlQuery::SqlQuery(ContentSource* source) : m_lexer(queryLexer()), m_source(source) {}

// The naming table is the one reference left to drop: prepare has handed the result out or
// released it by the time it returns.
SqlQuery::~SqlQuery() {
    if (m_naming)
        m_naming->release();
}

int32_t SqlQuery::nextToken(const WideString& text, uint32_t* start, uint32_t* end, int32_t* code) {
    int32_t action = -1;
    const int32_t found = nextQueryToken(m_lexer, text, start, end, &action);
    if (found != kQueryToken)
        return found;
    // The action the tokenizer gives is an index into the lexer's instructions; the operation
    // found there is the token code that the rewrite compares.
    const LexerInstruction* instruction = m_lexer.instruction(static_cast<uint32_t>(action));
    if (!instruction)
        return kQueryNoToken;
    *code = instruction->operation;
    return kQueryToken;
}

// Parses the statement with a small state machine and returns 0, or 1 on any failure. From "select
// * from dict as d where orth = 'cat'" it makes the tables {"$table=dict", "d"} and the condition
// "orth == 'cat' ". The tables vector holds pairs, the address at even indexes and the name used
// in the condition after it.
int32_t SqlQuery::rewriteCondition(const WideString& text, WideString& condition,
                                   std::vector<WideString>& tables) {
    condition.clear();
    tables.clear();
    if (!condition.reserve(text.length() + 8))
        return 1;
    // The state says what is expected next: 0 select, 2 the star, 3 from, 4 a table, 5 the "as" a
    // quoted address needs, 6 a comma, "as" or the condition's keyword, 7 the name after "as", 8
    // that keyword again, 9 the condition's tokens.
    int state = 0;
    bool hasWhere = false;
    bool owesClose = false;
    bool lessPending = false;
    uint32_t position = 0;
    WideString token;
    int32_t code = 0;
    bool reuse = false; // the current token is handled again
    auto write = [&](const char16_t* piece) {
        return condition.append(piece,
                                static_cast<uint32_t>(std::char_traits<char16_t>::length(piece))) &&
               condition.appendChar(u' ');
    };
    for (;;) {
        if (!reuse) {
            uint32_t start = position;
            uint32_t end = position;
            // Any result other than a token ends the loop; the state check after it decides
            // whether the statement was complete.
            if (nextToken(text, &start, &end, &code) != kQueryToken)
                break;
            text.substring(token, start, end - start);
            position = end;
        }
        reuse = false;
        const bool identifier = code == kTokenIdentifier;
        switch (state) {
        case 0:
            if (!identifier || !isKeyword(token, "select"))
                return 1;
            state = 2;
            continue;
        case 2:
            if (code != kTokenStar)
                return 1;
            state = 3;
            continue;
        case 3:
            if (!identifier || !isKeyword(token, "from"))
                return 1;
            state = 4;
            continue;
        case 4:
            if (identifier) {
                // A bare name is a table of this source and serves as its own name until an "as"
                // replaces it.
                WideString tableAddress(u"$table=");
                tableAddress.append(token);
                tables.push_back(tableAddress);
                tables.push_back(token);
                state = 6;
            } else if (code == kTokenString) {
                // An empty literal adds no table, and the state goes on waiting for one.
                if (token.length() <= 2)
                    continue;
                WideString address;
                token.substring(address, 1, token.length() - 2);
                tables.push_back(address);
                // The name slot is filled in state 7. It is pushed now so that the list keeps its
                // pairs and tables.back() is this slot.
                tables.push_back(WideString());
                state = 5;
            } else {
                return 1;
            }
            continue;
        case 5:
            if (!identifier || !isKeyword(token, "as"))
                return 1;
            state = 7;
            continue;
        case 6:
            if (code == kTokenComma) {
                state = 4;
            } else if (identifier &&
                       (isKeyword(token, "where") || isKeyword(token, "__pws_bwhere"))) {
                state = 8;
                // State 6 only recognises that a condition begins; the same token goes through
                // state 8, which tells the keywords apart.
                reuse = true;
            } else if (identifier && isKeyword(token, "as")) {
                tables.back().clear();
                state = 7;
            } else {
                return 1;
            }
            continue;
        case 7:
            if (!identifier)
                return 1;
            tables.back() = token;
            state = 6;
            continue;
        case 8:
            if (isKeyword(token, "where")) {
                hasWhere = true;
            } else {
                hasWhere = true;
                if (!write(u"-("))
                    return 1;
                owesClose = true;
            }
            state = 9;
            continue;
        default:
            break;
        }

        // State 9: the condition.
        if (lessPending) {
            // The "<" wrote nothing and waits for its partner: "<>" becomes "!=", while "<"
            // followed by any other token is refused, as is a ">" on its own.
            lessPending = false;
            if (code != kTokenGreater)
                return 1;
            if (!write(u"!="))
                return 1;
            continue;
        }
        bool ok = true;
        if (code == kTokenQuestion) {
            ok = write(u"__pws_question");
        } else if (code == kTokenAssign) {
            ok = write(u"==");
        } else if (code == kTokenLess) {
            lessPending = true;
        } else if (code == kTokenGreater) {
            return 1;
        } else if (identifier && isKeyword(token, "and")) {
            ok = write(u"&&");
        } else if (identifier && isKeyword(token, "or")) {
            ok = write(u"||");
        } else if (identifier && isKeyword(token, "like")) {
            ok = write(u">>>");
        } else if (identifier && isKeyword(token, "anagram_of")) {
            ok = write(u"===");
        } else if (identifier && isKeyword(token, "__pws_bwhere")) {
            ok = write(u"+=");
        } else if (identifier && isKeyword(token, "is")) {
            // "is" becomes a plain equality; the null test is made by the marker name written for
            // the "null" or "not null" after it.
            ok = write(u"==");
        } else if (identifier && isKeyword(token, "null")) {
            ok = write(u"__pws_null");
        } else if (identifier && isKeyword(token, "not")) {
            // The meaning of "not" depends on the next token, so one more is read here. Before
            // like, anagram_of and null the two words merge into one piece.
            uint32_t start = position;
            uint32_t end = position;
            if (nextToken(text, &start, &end, &code) != kQueryToken)
                break;
            text.substring(token, start, end - start);
            position = end;
            if (code == kTokenIdentifier && isKeyword(token, "like")) {
                ok = write(u">>");
            } else if (code == kTokenIdentifier && isKeyword(token, "anagram_of")) {
                ok = write(u"!==");
            } else if (code == kTokenIdentifier && isKeyword(token, "null")) {
                ok = write(u"__pws_notnull");
            } else {
                // A general "not" becomes an xor with 1, and the token read ahead is handled again
                // as usual: not (a = 'x') gives "1^ ( a == 'x' ) ".
                ok = write(u"1^");
                reuse = true;
            }
        } else {
            // Names, quoted literals, parentheses and other tokens pass unchanged. The space after
            // each keeps neighbours from running together.
            ok = condition.append(token) && condition.appendChar(u' ');
        }
        if (!ok)
            return 1;
    }
    // A statement may end after a complete table entry (6) or within the condition (9), but not in
    // the middle of the table list or after a single "<".
    if (state < 6 || state == 7 || state == 8 || lessPending)
        return 1;
    if (owesClose && !write(u")"))
        return 1;
    if (hasWhere) {
        const char16_t* units = condition.data();
        if (condition.isEmpty() ||
            (condition.length() >= 2 && units[0] == u'+' && units[1] == u'=') ||
            (condition.length() >= 2 && units[0] == u'-' && units[1] == u'('))
            return 1;
    }
    return 0;
}

// Opens a table by its address and returns a reference that the caller releases, or null. An
// address starting with "$" is a resource of this source, passed on without the "$": "$table=dict"
// opens "table=dict".
IndexTable* SqlQuery::openTableAddress(const WideString& tableAddress) {
    if (!m_source || tableAddress.isEmpty())
        return nullptr;
    if (tableAddress.data()[0] == u'$') {
        WideString parameters;
        tableAddress.substringFrom(1, parameters);
        return parameters.isEmpty() ? nullptr : toIndexTable(m_source->openResource(parameters));
    }
    // Another document's table, through the manager that opened this
    // source: the address is taken relative to this source's and must stay
    // inside its folder.
    auto* manager = dynamic_cast<ContentSourceManager*>(m_source->listener());
    if (!manager)
        return nullptr;
    return toIndexTable(manager->openSourceByText(m_source->address(), tableAddress, 0));
}

// The first "$" address wins even when a quoted one stands before it: from 'x' as a, dict takes
// dict. If that table does not open, the others are not tried.
IndexTable* SqlQuery::openMainTable() {
    for (size_t i = 0; i + 1 < m_tables.size(); i += 2)
        if (!m_tables[i].isEmpty() && m_tables[i].data()[0] == u'$')
            return openTableAddress(m_tables[i]);
    // No table of this source: the first address names the main table.
    return m_tables.empty() ? nullptr : openTableAddress(m_tables[0]);
}

// Finds the table a name in the condition stands for. "orth" is the main table, checked first and
// so ahead of a table named orth in the list; then come the names of the table list, and last a
// table of this source with that very name.
IndexTable* SqlQuery::resolveOperandTable(const WideString& name) {
    if (name == WideString(u"orth")) {
        IndexTable* main = m_result ? m_result->table() : nullptr;
        // The result keeps its own reference. This one is for the caller, which releases whatever
        // this method returns, however it was found.
        if (main)
            main->addRef();
        return main;
    }
    for (size_t i = 0; i + 1 < m_tables.size(); i += 2)
        if (m_tables[i + 1] == name)
            return openTableAddress(m_tables[i]);
    WideString tableAddress(u"$table=");
    if (!tableAddress.append(name))
        return nullptr;
    return openTableAddress(tableAddress);
}

// Gives the main table's tag number for a field name, or -1 when the main table, its naming table
// or a match is lacking. 255 is the lookup's answer for no match.
int32_t SqlQuery::fieldTagNumber(const WideString& field) {
    IndexTable* main = m_result ? m_result->table() : nullptr;
    if (!main)
        return -1;
    // The naming table is looked up at the first null test and kept for later ones until the query
    // is destroyed.
    if (!m_naming)
        m_naming = findNamingTable(main);
    if (!m_naming)
        return -1;
    IndexReader* naming = m_naming->reader();
    const uint32_t header = main->reader()->headerRecordNumber();
    uint8_t tag = matchIndexKey(field, naming, header);
    if (tag == 255) {
        // The second attempt turns the lookup round: it finds the field name's own entry in the
        // naming table and matches the main table's name within it.
        const int32_t entry = findNameEntry(field, naming);
        WideString mainName;
        main->reader()->getName(mainName);
        if (entry >= 0)
            tag = matchIndexKey(mainName, naming, static_cast<uint32_t>(entry));
    }
    return tag == 255 ? -1 : tag;
}

// Adds the clause for a literal compared with a table that has sub-indexes. The caller has made
// sure that m_result is set.
bool SqlQuery::addLinkedClause(IndexTable* fieldTable, const WideString& literal, bool negate) {
    // The literal is a key of the field's table; the entry's values under
    // the tag linked to the main table are the main entries it names.
    IndexReader* field = fieldTable->reader();
    IndexTable* main = m_result->table();
    IndexPosition position;
    const int32_t tag =
        main ? field->subIndexValue(static_cast<uint16_t>(main->reader()->headerRecordNumber()))
             : -1;
    // The tests run in this order because each needs the one before: a tag that links to the main
    // table, then the key, whose search fills position, then the clause built from both.
    if (tag >= 0 && field->findText(literal, &position, true) &&
        m_result->addTableClause(fieldTable, position, static_cast<uint32_t>(tag), negate))
        return true;
    // A key that is not there, or names no main entries: an empty list.
    static const uint8_t kNone = 0;
    // Adding an empty list instead of failing keeps one clause per comparison, so in a = 'x' or b
    // = 'y' the "or" still finds two operands when 'x' is not a key.
    return m_result->addPostingClause(&kNone, 0, negate);
}

bool SqlQuery::addOperator(int32_t kind) {
    return m_result && m_result->addOperator(kind);
}

// Picks the clause for one comparison by its kind, by whether the value is a literal and by
// whether the field's table has sub-indexes. Returns true on failure, also for combinations that
// no branch accepts.
bool SqlQuery::addComparison(const SqlComparison& c) {
    if (!m_result)
        return true;
    // Null tests ask for a tag of the main table, so no table is opened for the field.
    if (c.kind == 13 || c.kind == 14) {
        const int32_t tag = fieldTagNumber(c.field);
        return tag < 0 || !m_result->addTagClause(tag, c.kind == 14);
    }
    IndexTable* fieldTable = resolveOperandTable(c.field);
    if (!fieldTable)
        return true;
    const bool linked = fieldTable->reader()->subIndexCount() != 0;
    const bool negate = c.kind == 10 || c.kind == 12 || c.kind == 16;
    bool ok = false;
    if (!c.literal && c.value == WideString(u"__pws_question")) {
        // A "?" is accepted with = and <> alone, and just on a table with sub-indexes. A
        // comparison with another name, below, needs the opposite: a table without them.
        ok = (c.kind == 15 || c.kind == 16) && linked &&
             m_result->addTagListClause(fieldTable, c.kind == 16);
    } else if (!c.literal) {
        IndexTable* valueTable = resolveOperandTable(c.value);
        ok = valueTable && (c.kind == 15 || c.kind == 16) && !linked &&
             m_result->addKeyTableClause(valueTable, c.kind == 16);
        if (valueTable)
            valueTable->release();
    } else if (!linked) {
        // The like clause gets its negation as a flag. The text clause gets the kind itself, which
        // already tells 11 from 12 and 15 from 16.
        ok = c.kind == 9 || c.kind == 10 ? m_result->addLikeClause(c.value, negate)
                                         : m_result->addTextClause(c.value, c.kind);
    } else {
        // Here the negation alone is passed on, so kinds 9, 11 and 15 all look the literal up as a
        // key in the same way.
        ok = addLinkedClause(fieldTable, c.value, negate);
    }
    fieldTable->release();
    return !ok;
}

// Runs all steps and, on success, passes the caller the reference to the result; on failure
// *result stays null. A condition that does not parse gives kScriptSqlSyntax, and a table that
// does not open gives kScriptSqlUnknownObject.
ScriptStatus SqlQuery::prepare(const WideString& text, QueryResult** result) {
    *result = nullptr;
    if (text.isEmpty())
        return kScriptSqlSyntax;
    WideString converted;
    WideString condition;
    // The conversion fails just when the output cannot grow, hence the memory status and not a
    // syntax error.
    if (!convertSqlQuotes(text, converted))
        return kScriptNoMemory;
    if (rewriteCondition(converted, condition, m_tables) != 0)
        return kScriptSqlSyntax;
    // The records the main table and the clauses read from a book are
    // checked against its file's size once.
    const auto* book = dynamic_cast<BookFileSource*>(m_source);
    RecordReadBatch batch(book && book->velaBook() ? book->velaBook()->database() : nullptr);
    IndexTable* main = openMainTable();
    if (!main)
        return kScriptSqlUnknownObject;
    m_result = new (std::nothrow) QueryResult(main);
    main->release(); // the query result holds it
    if (!m_result)
        return kScriptNoMemory;
    ScriptStatus status = kScriptOk;
    // Without a where the condition is empty and the result is handed out with no clause added.
    if (!condition.isEmpty()) {
        // A table of another source: its records are checked once too (the
        // query result holds the table and its database).
        RecordReadBatch tableBatch(m_result->reader() ? m_result->reader()->database() : nullptr);
        auto* code = new (std::nothrow) ScriptCode();
        if (!code) {
            status = kScriptNoMemory;
        } else {
            code->addRef();
            ScriptCompileResult compiled;
            if (!compileScriptText(condition, *code, compiled) || code->broken())
                status = kScriptSqlSyntax;
            else
                status = walkQueryCondition(*code, *this);
            code->release();
        }
    }
    if (status != kScriptOk) {
        static_cast<EntryCollection*>(m_result)->release();
        m_result = nullptr;
        return status;
    }
    *result = m_result;
    // The reference now belongs to the caller, so the field is cleared and the query can be
    // deleted without touching the result.
    m_result = nullptr;
    return kScriptOk;
}

// Runs one statement with a query object that lives for this call. On entry result must be null or
// a reference the caller owns: it is released before the new query starts, so the old result is
// gone even when the new statement fails, and result is then null.
ScriptStatus runSqlQuery(const WideString& text, ContentSource* source, QueryResult*& result) {
    if (result)
        static_cast<EntryCollection*>(result)->release();
    result = nullptr;
    auto* query = new (std::nothrow) SqlQuery(source);
    if (!query)
        return kScriptNoMemory;
    const ScriptStatus status = query->prepare(text, &result);
    delete query;
    return status;
}
