// Query text from the input (UTF-8): the whole preparation without a
// source (quotes, parse and rewrite; no table opens), then the rewritten
// condition compiled and walked into a sink that takes every clause.
#include "bookengine/content/QueryResult.h"
#include "bookengine/content/SqlQuery.h"
#include "bookengine/script/ScriptCode.h"
#include "bookengine/script/ScriptCompiler.h"
#include "tests/fuzz/support/FuzzFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

struct CountingSink : SqlConditionSink {
    uint32_t clauses = 0;
    bool addOperator(int32_t kind) override {
        fuzzsupport::check(kind >= 0 && kind <= 4);
        ++clauses;
        return true;
    }
    bool addComparison(const SqlComparison& c) override {
        fuzzsupport::check(c.kind >= 9 && c.kind <= 16 && !c.field.isEmpty());
        ++clauses;
        return (clauses & 7) == 7;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    WideString text;
    text.fromUtf8(std::string(reinterpret_cast<const char*>(data), size));

    QueryResult* result = nullptr;
    const ScriptStatus status = runSqlQuery(text, nullptr, result);
    fuzzsupport::check(result == nullptr && status != kScriptOk);

    WideString converted;
    WideString condition;
    std::vector<WideString> tables;
    SqlQuery query(nullptr);
    if (!convertSqlQuotes(text, converted) ||
        query.rewriteCondition(converted, condition, tables) != 0 || condition.isEmpty())
        return 0;
    fuzzsupport::check(tables.size() % 2 == 0);
    auto* code = new ScriptCode();
    code->addRef();
    ScriptCompileResult compiled;
    if (compileScriptText(condition, *code, compiled) && !code->broken()) {
        CountingSink sink;
        const ScriptStatus walked = walkQueryCondition(*code, sink);
        fuzzsupport::check(walked == kScriptOk || walked == kScriptSqlSyntax ||
                           walked == kScriptSqlUnknownObject);
    }
    code->release();
    WideString quoted;
    sqlQuoteLiteral(text, quoted);
    return 0;
}
