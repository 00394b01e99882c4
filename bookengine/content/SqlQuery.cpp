#include "bookengine/content/SqlQuery.h"

#include "bookengine/script/ScriptCode.h"
#include "bookengine/script/ScriptIdentifiers.h"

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

bool sqlQuoteLiteral(const WideString& text, WideString& out) {
    out.clear();
    const char16_t* units = text.data();
    for (uint32_t i = 0; i < text.length(); ++i)
        if (isLineBreak(units[i]))
            return false;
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

bool convertSqlQuotes(const WideString& query, WideString& out) {
    out.clear();
    if (!out.reserve(query.length() + query.length() / 4 + 1))
        return false;
    const char16_t* units = query.data();
    const uint32_t n = query.length();
    bool inString = false;
    bool ok = true;
    for (uint32_t i = 0; ok && i < n; ++i) {
        const char16_t unit = units[i];
        if (!inString) {
            inString = unit == u'\'';
            ok = out.append(&unit, 1);
        } else if (unit == u'\\') {
            ok = out.append(u"\\\\", 2);
        } else if (unit == u'\'' && i + 1 < n && units[i + 1] == u'\'') {
            ok = out.append(u"\\'", 2);
            ++i;
        } else {
            inString = unit != u'\'';
            ok = out.append(&unit, 1);
        }
    }
    return ok;
}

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
        if (count >= length - pc)
            return kScriptSqlSyntax;
        const uint32_t operand = count ? code.word(pc + 1) : 0;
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
            if (haveValue && !operands.literal) {
                if (equalsAscii(operands.value, u"__pws_null"))
                    comparison = 13;
                else if (equalsAscii(operands.value, u"__pws_notnull"))
                    comparison = 14;
            }
            break;
        case kTokenNotEqual:
            if (haveValue && !operands.literal &&
                (equalsAscii(operands.value, u"__pws_null") ||
                 equalsAscii(operands.value, u"__pws_notnull")))
                return kScriptSqlSyntax;
            comparison = 16;
            break;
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
            if (sink.addComparison(operands))
                return kScriptSqlUnknownObject;
        }
        operands = SqlComparison();
        haveField = false;
        haveValue = false;
    }
    return kScriptOk;
}
