// Generated scripts run by the engine as page scripts (as a page runs, and
// step by step) and by two embeddable JavaScript interpreters (MuJS and
// duktape, test-only peers): every Response.Write must write the same text
// in all of them.
//
// The scripts keep to what the engine's language and JavaScript do alike.
// Where the two differ, the generator stays out of the way, once for each
// difference:
// - "===" and "!==" tell an integer from a number of the same value
//   (x = 1; x === 1.0 is false): never generated;
// - "&&" and "||" always evaluate both operands and give a boolean: their
//   operands are booleans, and no script function is called in them (see
//   below);
// - "a = b = c" groups to the left: no assignment is an operand;
// - a number is written with at most 15 significant digits, and one that
//   is not whole or not below 2^31 otherwise than JavaScript writes it:
//   every number written or joined to a text is whole and small (products
//   and quotients are cut back with "%" and Math.floor);
// - an operand that is a name is read when its operator runs, after the
//   operands on its right, and an argument when the call begins: a call
//   that changes a name shows its new value where JavaScript reads the old
//   one. Calls of script functions stand alone (an assignment's value, a
//   written value, a condition, a statement) and their arguments call
//   none;
// - a name assigned in a function without a declaration is the function's
//   own, and a name read before anything declares it is made there: every
//   name is declared (globals at the top, locals with var) before use;
// - strings read as numbers take "," for ".", and a string compared with
//   an object or undefined compares texts: comparisons are of two numbers
//   or two strings, and no string is used as a number;
// - no ternary, switch, compound assignment, bitwise operator, comment,
//   function expression, object or array literal, and no member call on a
//   parenthesised expression (a member there is a binary operator): none
//   is generated;
// - indexOf("") of an empty text is -1: the text searched for is never
//   empty;
// - Math.max and Math.min do not pass NaN on: no NaN is made (every
//   divisor is a constant other than 0).
//
// PWG_SCRIPT_ORACLE_CASES sets the number of scripts (default 1000);
// PWG_SCRIPT_ORACLE_SEED the first seed (default 1).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#if defined(PWG_HAVE_MUJS) && defined(PWG_HAVE_DUKTAPE)
#include <duktape.h>
#include <mujs.h>
#endif

#include "bookengine/base/RefPtr.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptCompiler.h"
#include "bookengine/script/ScriptHostObject.h"
#include "bookengine/script/ScriptInterpreter.h"
#include "tests/bookengine/script/ScriptTestSupport.h"

namespace {

enum class Type { Int, Str, Bool, Obj, Writer };

struct Var {
    std::string name;
    Type type;
    bool assignable;
};

struct Function {
    std::string name;
    std::vector<Type> parameters;
    Type result;
};

// An expression with a bound: the largest magnitude an integer may have,
// the longest a text may be.
struct Expr {
    std::string text;
    double bound = 0;
};

// Whole numbers below this are written alike; variables hold less.
constexpr double kPrintable = 1e9;
constexpr double kVariableBound = 1e6;
constexpr double kTextBound = 24;

// A script of the common subset, from a seed.
class ScriptMaker {
public:
    explicit ScriptMaker(uint32_t seed) : m_random(seed) {}

    std::string make() {
        std::string out;
        // Helpers every script has: a writer taken as a parameter, a cut
        // for long texts, a constructor and a recursion.
        out += "function put(w, x) { w.Write(x); }\n";
        out += "function cut(s) { return s.substring(0, 24); }\n";
        out += "function P(k, t) { this.k = k; this.t = t; }\n";
        out += "function sum(n) { if (n < 1) return 0; return n + sum(n - 1); }\n";
        // The host's Response kept in a global and in a member.
        out += "var W = Response;\nvar hold = new Object();\nhold.w = Response;\n";
        m_writers = {"Response", "W", "hold.w"};
        const Type kinds[] = {Type::Int, Type::Int, Type::Str, Type::Bool, Type::Obj};
        const int globals = 5 + pick(4);
        for (int i = 0; i < globals; ++i) {
            const Type type = i < 5 ? kinds[i] : kinds[pick(5)];
            const std::string name = fresh(type == Type::Int    ? "g"
                                           : type == Type::Str  ? "s"
                                           : type == Type::Bool ? "b"
                                                                : "o");
            const std::string made = initial(type);
            out += "var " + name + " = " + made + ";\n";
            if (made == "new Object()")
                out += name + ".k = " + std::to_string(pick(50)) + ";\n" + name + ".t = \"" +
                       literalText() + "\";\n";
            m_globals.push_back({name, type, true});
        }
        const int functions = pick(5);
        for (int i = 0; i < functions; ++i)
            out += function(i);
        m_callable = static_cast<int>(m_functions.size());
        m_inFunction = false;
        m_scope.clear();
        const int statements = 4 + pick(10);
        for (int i = 0; i < statements; ++i)
            out += statement(0);
        // Every global written at the end.
        for (const Var& g : m_globals)
            if (g.type != Type::Obj)
                out += "Response.Write(" + g.name + ");\n";
            else
                out += "Response.Write(" + g.name + ".k + " + g.name + ".t);\n";
        return out;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_random); }
    bool chance(int percent) { return pick(100) < percent; }
    std::string fresh(const char* prefix) { return prefix + std::to_string(m_names++); }

    std::string literalText() {
        static const char kLetters[] = "abxyzQ ";
        std::string text;
        for (int n = pick(5); n > 0; --n)
            text += kLetters[pick(sizeof kLetters - 1)];
        return text;
    }

    std::string initial(Type type) {
        switch (type) {
        case Type::Int:
            return std::to_string(pick(100));
        case Type::Str:
            return "\"" + literalText() + "\"";
        case Type::Bool:
            return pick(2) ? "true" : "false";
        default:
            return pick(2) ? "new Object()"
                           : "new P(" + std::to_string(pick(50)) + ", \"" + literalText() + "\")";
        }
    }

    // The variables the code may name: the function's, then the globals.
    std::vector<const Var*> visible(Type type, bool assignable) const {
        std::vector<const Var*> out;
        for (const Var& v : m_scope)
            if (v.type == type && (!assignable || v.assignable))
                out.push_back(&v);
        for (const Var& v : m_globals)
            if (v.type == type)
                out.push_back(&v);
        return out;
    }
    const Var* variable(Type type, bool assignable = false) {
        const std::vector<const Var*> vars = visible(type, assignable);
        return vars.empty() ? nullptr
                            : vars[static_cast<size_t>(pick(static_cast<int>(vars.size())))];
    }
    const Function* callee(Type result) {
        std::vector<const Function*> out;
        for (int i = 0; i < m_callable; ++i)
            if (m_functions[static_cast<size_t>(i)].result == result)
                out.push_back(&m_functions[static_cast<size_t>(i)]);
        return out.empty() ? nullptr : out[static_cast<size_t>(pick(static_cast<int>(out.size())))];
    }
    std::string call(const Function& f, int depth) {
        std::string text = f.name + "(";
        for (size_t i = 0; i < f.parameters.size(); ++i) {
            if (i)
                text += ", ";
            text += argument(f.parameters[i], depth);
        }
        return text + ")";
    }
    std::string argument(Type type, int depth) {
        switch (type) {
        case Type::Int:
            return printable(intExpr(depth));
        case Type::Str:
            return strExpr(depth).text;
        case Type::Bool:
            return boolExpr(depth);
        case Type::Obj:
            return variable(Type::Obj)->name;
        default:
            return writer();
        }
    }
    std::string writer() {
        std::vector<std::string> all = m_writers;
        for (const Var* v : visible(Type::Writer, false))
            all.push_back(v->name);
        return all[static_cast<size_t>(pick(static_cast<int>(all.size())))];
    }

    // An integer expression cut back to what is written alike.
    std::string printable(const Expr& e) {
        return e.bound < kPrintable ? e.text : "(" + e.text + ") % 10007";
    }
    std::string stored(const Expr& e) {
        return e.bound <= kVariableBound ? e.text : "(" + e.text + ") % 10007";
    }

    Expr intExpr(int depth) {
        const int choice = pick(depth > 0 ? 12 : 4);
        switch (choice) {
        case 0: {
            const int v = chance(20) ? pick(10000) : pick(100);
            return chance(15) ? Expr{"(-" + std::to_string(v) + ")", double(v)}
                              : Expr{std::to_string(v), double(v)};
        }
        case 1:
        case 2:
            if (const Var* v = variable(Type::Int))
                return {v->name, kVariableBound};
            return {std::to_string(pick(9)), 9};
        case 3:
            if (const Var* v = variable(Type::Obj))
                return {v->name + ".k", kVariableBound};
            return {"7", 7};
        case 4:
        case 5: {
            const Expr a = intExpr(depth - 1);
            const Expr b = intExpr(depth - 1);
            return {"(" + a.text + (choice == 4 ? " + " : " - ") + b.text + ")", a.bound + b.bound};
        }
        case 6: {
            const Expr a = intExpr(depth - 1);
            const Expr b = intExpr(depth - 1);
            const std::string product = "(" + a.text + " * " + b.text + ")";
            const double bound = a.bound * b.bound;
            return bound < kPrintable ? Expr{product, bound} : Expr{"(" + product + " % 997)", 996};
        }
        case 7: {
            const Expr a = intExpr(depth - 1);
            const int k = 2 + pick(8);
            switch (pick(3)) {
            case 0:
                return {"(" + a.text + " % " + std::to_string(k) + ")", double(k)};
            case 1:
                return {"Math.floor(" + a.text + " / " + std::to_string(k) + ")", a.bound / k + 1};
            default:
                return {"Math.round(" + a.text + " / 2)", a.bound / 2 + 1};
            }
        }
        case 8: {
            const Expr a = intExpr(depth - 1);
            const Expr b = intExpr(depth - 1);
            static const char* const kMath[] = {"Math.max", "Math.min"};
            if (pick(3) == 0)
                return {"Math.abs(" + a.text + ")", a.bound};
            return {std::string(kMath[pick(2)]) + "(" + a.text + ", " + b.text + ")",
                    std::max(a.bound, b.bound)};
        }
        case 9:
            if (const Var* s = variable(Type::Str)) {
                if (pick(2))
                    return {s->name + ".length", kTextBound * 2};
                return {s->name + ".indexOf(\"" + std::string(1, "abxQ"[pick(4)]) + "\")",
                        kTextBound * 2};
            }
            return {"3", 3};
        case 10: {
            const Expr a = intExpr(depth - 1);
            return {"(-" + a.text + ")", a.bound};
        }
        default:
            return {"sum(" + std::to_string(pick(11)) + ")", 55};
        }
    }

    Expr strExpr(int depth) {
        const int choice = pick(depth > 0 ? 9 : 3);
        switch (choice) {
        case 0: {
            const std::string text = literalText();
            return {"\"" + text + "\"", double(text.size())};
        }
        case 1:
            if (const Var* v = variable(Type::Str))
                return {v->name, kTextBound};
            return {"\"q\"", 1};
        case 2:
            if (const Var* v = variable(Type::Obj))
                return {v->name + ".t", kTextBound};
            return {"\"t\"", 1};
        case 3:
        case 4: {
            const Expr a = strExpr(depth - 1);
            if (a.bound > 2 * kTextBound)
                return a;
            switch (pick(4)) {
            case 0: {
                const Expr b = strExpr(depth - 1);
                return {"(" + a.text + " + " + b.text + ")", a.bound + b.bound};
            }
            case 1:
                return {"(" + a.text + " + " + printable(intExpr(depth - 1)) + ")", a.bound + 11};
            case 2:
                return {"(" + printable(intExpr(depth - 1)) + " + " + a.text + ")", a.bound + 11};
            default:
                return {"(" + a.text + " + " + boolExpr(depth - 1) + ")", a.bound + 5};
            }
        }
        case 5:
        case 6:
            if (const Var* s = variable(Type::Str)) {
                const std::string i = std::to_string(pick(7));
                const std::string j = std::to_string(pick(7));
                switch (pick(6)) {
                case 0:
                    return {s->name + ".substring(" + i + ", " + j + ")", kTextBound};
                case 1:
                    return {s->name + ".charAt(" + i + ")", 1};
                case 2:
                    return {s->name + ".toUpperCase()", kTextBound};
                case 3:
                    return {s->name + ".slice(-" + i + ")", kTextBound};
                case 4:
                    // (MuJS gives a slice whose start lies past its end.)
                    return {s->name + ".slice(" + i + ", " +
                                std::to_string(std::stoi(i) + pick(4)) + ")",
                            kTextBound};
                default:
                    return {s->name + ".toLowerCase()", kTextBound};
                }
            }
            return {"\"s\"", 1};
        case 7: {
            // typeof a variable of any kind, of a function, of the host's Response.
            std::vector<std::string> names = {"Response", "W", "hold.w", "put", "sum"};
            for (const Var& v : m_globals)
                names.push_back(v.name);
            for (const Var& v : m_scope)
                names.push_back(v.name);
            return {"typeof " + names[static_cast<size_t>(pick(static_cast<int>(names.size())))],
                    9};
        }
        default:
            return {"cut(" + strExpr(depth - 1).text + ")", kTextBound};
        }
    }

    std::string boolExpr(int depth) {
        static const char* const kCompare[] = {" < ", " <= ", " > ", " >= ", " == ", " != "};
        const int choice = pick(depth > 0 ? 9 : 3);
        switch (choice) {
        case 0:
            return pick(2) ? "true" : "false";
        case 1:
            if (const Var* v = variable(Type::Bool))
                return v->name;
            return "false";
        case 2:
            return writer() + ".Buffer";
        case 3:
        case 4:
            return "(" + intExpr(depth - 1).text + kCompare[pick(6)] + intExpr(depth - 1).text +
                   ")";
        case 5:
            return "(" + strExpr(depth - 1).text + kCompare[pick(6)] + strExpr(depth - 1).text +
                   ")";
        case 6:
            return "!(" + boolExpr(depth - 1) + ")";
        case 7:
            return "(" + boolExpr(depth - 1) + (pick(2) ? " && " : " || ") + boolExpr(depth - 1) +
                   ")";
        default:
            return "(sum(" + std::to_string(pick(4)) + ") > " + std::to_string(pick(8)) + ")";
        }
    }

    std::string condition(int depth) {
        switch (pick(6)) {
        case 0:
            return value(Type::Int, depth);
        case 1:
            return value(Type::Str, depth);
        default:
            return value(Type::Bool, depth);
        }
    }

    // A value at the top of an expression: now and then a call of a
    // script function, whose arguments call none.
    std::string value(Type type, int depth) {
        if (pick(4) == 0)
            if (const Function* f = callee(type))
                return call(*f, depth - 1);
        switch (type) {
        case Type::Int:
            return stored(intExpr(depth));
        case Type::Str: {
            const Expr e = strExpr(depth);
            return e.bound <= kTextBound ? e.text : "cut(" + e.text + ")";
        }
        default:
            return boolExpr(depth);
        }
    }

    std::string indent(int depth) const {
        return std::string(static_cast<size_t>(2 * (depth + (m_inFunction ? 1 : 0))), ' ');
    }

    std::string block(int depth) {
        std::string out = "{\n";
        for (int n = 1 + pick(3); n > 0; --n)
            out += statement(depth + 1);
        return out + indent(depth) + "}";
    }

    std::string statement(int depth) {
        const std::string in = indent(depth);
        const bool nest = depth < 2;
        switch (pick(nest ? 20 : 14)) {
        case 0:
        case 1:
        case 2:
        case 3: {
            static const Type kTypes[] = {Type::Int, Type::Int, Type::Str, Type::Bool};
            const Type type = kTypes[pick(4)];
            if (const Var* v = variable(type, true))
                return in + v->name + " = " + value(type, 2) + ";\n";
            return in + "put(W, 0);\n";
        }
        case 4:
            if (const Var* v = variable(Type::Obj)) {
                if (pick(3) == 0) {
                    const Var* other = variable(Type::Obj, true);
                    if (other)
                        return in + other->name + " = " + v->name + ";\n";
                }
                return in + v->name +
                       (pick(2) ? ".k = " + value(Type::Int, 2) : ".t = " + value(Type::Str, 2)) +
                       ";\n";
            }
            return in + ";\n";
        case 5:
            if (const Var* v = variable(Type::Int, true))
                return in + v->name + (pick(2) ? "++" : "--") + ";\n";
            return in + ";\n";
        case 6:
        case 7:
        case 8:
        case 9: {
            static const Type kTypes[] = {Type::Int, Type::Str, Type::Bool};
            const std::string text = value(kTypes[pick(3)], 2);
            if (pick(3) == 0)
                return in + "put(" + writer() + ", " + text + ");\n";
            return in + writer() + ".Write(" + text + ");\n";
        }
        case 10:
            if (m_loops > 0 && pick(2) == 0)
                return in + "if (" + boolExpr(1) + ") " +
                       (m_innermostFor && pick(2) ? "continue" : "break") + ";\n";
            if (m_inFunction && pick(2) == 0)
                return in + "if (" + boolExpr(1) + ") return " + value(m_result, 1) + ";\n";
            return in + "put(W, \"" + literalText() + "\");\n";
        case 11:
            if (const Function* f = callee(pick(2) ? Type::Int : Type::Str))
                return in + call(*f, 1) + ";\n";
            return in + "sum(3);\n";
        case 12:
        case 13:
            return in + "if (" + condition(2) + ") " + (nest ? block(depth) : "put(W, 1);") + "\n";
        case 14:
        case 15:
            return in + "if (" + condition(2) + ") " + block(depth) + " else " + block(depth) +
                   "\n";
        default:
            return loop(depth);
        }
    }

    std::string loop(int depth) {
        const std::string in = indent(depth);
        const Var counter{fresh(pick(3) == 0 ? "w" : "i"), Type::Int, false};
        const std::string limit = std::to_string(pick(6));
        const bool wasFor = m_innermostFor;
        ++m_loops;
        m_scope.push_back(counter);
        std::string out;
        switch (pick(3)) {
        case 0: {
            m_innermostFor = true;
            out = in + "for (var " + counter.name + " = 0; " + counter.name + " < " + limit + "; " +
                  counter.name + "++) " + block(depth) + "\n";
            break;
        }
        case 1: {
            m_innermostFor = false;
            std::string body = block(depth);
            body.insert(body.size() - 1 - indent(depth).size(),
                        indent(depth + 1) + counter.name + "++;\n");
            out = in + "var " + counter.name + " = 0;\n" + in + "while (" + counter.name + " < " +
                  limit + ") " + body + "\n";
            break;
        }
        default: {
            m_innermostFor = false;
            std::string body = block(depth);
            body.insert(body.size() - 1 - indent(depth).size(),
                        indent(depth + 1) + counter.name + "++;\n");
            out = in + "var " + counter.name + " = 0;\n" + in + "do " + body + " while (" +
                  counter.name + " < " + limit + ");\n";
            break;
        }
        }
        // After its loop the counter may hold nothing (a loop not run).
        m_scope.pop_back();
        m_innermostFor = wasFor;
        --m_loops;
        return out;
    }

    std::string function(int index) {
        static const Type kParameters[] = {Type::Int,  Type::Int, Type::Str,
                                           Type::Bool, Type::Obj, Type::Writer};
        static const Type kResults[] = {Type::Int, Type::Str, Type::Bool};
        Function f{"f" + std::to_string(index), {}, kResults[pick(3)]};
        m_callable = index;
        m_inFunction = true;
        m_result = f.result;
        m_scope.clear();
        std::string out = "function " + f.name + "(";
        for (int n = pick(4); n > 0; --n) {
            const Type type = kParameters[pick(6)];
            const Var parameter{fresh("p"), type, type != Type::Obj && type != Type::Writer};
            if (!f.parameters.empty())
                out += ", ";
            out += parameter.name;
            f.parameters.push_back(type);
            m_scope.push_back(parameter);
        }
        out += ") {\n";
        for (int n = pick(3); n > 0; --n) {
            static const Type kTypes[] = {Type::Int, Type::Str, Type::Bool};
            const Type type = kTypes[pick(3)];
            const Var local{fresh("l"), type, true};
            out += "  var " + local.name + " = " + value(type, 1) + ";\n";
            m_scope.push_back(local);
        }
        for (int n = 1 + pick(5); n > 0; --n)
            out += statement(0);
        out += "  return " + value(f.result, 2) + ";\n}\n";
        m_functions.push_back(f);
        return out;
    }

    std::mt19937 m_random;
    std::vector<Var> m_globals;
    std::vector<Var> m_scope; // the function's parameters, locals and counters
    std::vector<Function> m_functions;
    std::vector<std::string> m_writers;
    int m_callable = 0;
    int m_names = 0;
    int m_loops = 0;
    bool m_innermostFor = false;
    bool m_inFunction = false;
    Type m_result = Type::Int;
};

// How the engine runs a script: as a page runs, pausing only after calls,
// or asked after every instruction whether to stop (which runs each
// instruction by itself).
enum class Steps { Page, EachInstruction };

bool neverStop(void*) {
    return false;
}

// What each Write wrote, each text followed by "|".
std::string engineOutput(const std::string& script, Steps steps) {
    RefPtr<ScriptCode> code(new ScriptCode());
    ScriptCompileResult compiled;
    if (!compileScriptText(scripttest::wide(script), *code, compiled))
        return "<compile " + std::to_string(compiled.status) + ">";
    ScriptValueStore store;
    GenericPlatform platform;
    ScriptFrameState sessions;
    sessions.init(&store, &platform);
    std::string out;
    {
        ScriptHostObject host(&store, &platform);
        ScriptValue session;
        sessions.sessionFor(WideString(u"oeb:oracle"), session);
        host.bindPage(session, WideString(u"oeb:oracle"), nullptr);
        store.release(session);
        host.setScriptCode(code.get());
        ScriptStatus status = kScriptOk;
        if (steps == Steps::Page) {
            status = host.startRun();
            for (int pulls = 0; host.running() && pulls < 1000; ++pulls) {
                bool finished = false;
                host.produceMore(&status, &finished);
            }
        } else {
            ScriptRun* run =
                prepareScriptRun(status, host.context(), code.get(), host.context().scopeOwner(),
                                 host.context().thisValue(), nullptr);
            bool finished = false;
            if (run)
                executeScript(*run, finished, &neverStop, nullptr,
                              ScriptStopPoints::EachInstruction);
            ScriptErrorInfo error;
            status = finishScript(run, error);
        }
        for (uint32_t i = 0; i < host.producedPieces().count(); ++i)
            out += scripttest::utf8(host.producedPieces().at(i)) + "|";
        if (status != kScriptOk)
            out += "<status " + std::to_string(status) + ">";
    }
    return out;
}

#if defined(PWG_HAVE_MUJS) && defined(PWG_HAVE_DUKTAPE)
// Response for the peers: Write keeps the text of what it is given.
const char kPrelude[] =
    "var __out = \"\"; var Response = { Buffer: true, Write: function (x) { __out = __out + "
    "String(x) + \"|\"; } };\n";

std::string mujsOutput(const std::string& script) {
    js_State* J = js_newstate(nullptr, nullptr, 0);
    if (!J)
        return "<no MuJS>";
    std::string out;
    if (js_ploadstring(J, "[oracle]", (kPrelude + script).c_str()) != 0) {
        out = std::string("<MuJS refused: ") + js_trystring(J, -1, "?") + ">";
    } else {
        js_pushundefined(J);
        if (js_pcall(J, 0) != 0) {
            out = std::string("<MuJS failed: ") + js_trystring(J, -1, "?") + ">";
        } else {
            js_pop(J, 1);
            js_getglobal(J, "__out");
            out = js_tostring(J, -1);
        }
    }
    js_freestate(J);
    return out;
}

std::string duktapeOutput(const std::string& script) {
    duk_context* context = duk_create_heap_default();
    if (!context)
        return "<no duktape>";
    std::string out;
    if (duk_peval_string(context, (kPrelude + script).c_str()) != 0) {
        out = std::string("<duktape failed: ") + duk_safe_to_string(context, -1) + ">";
    } else {
        duk_pop(context);
        duk_get_global_string(context, "__out");
        out = duk_safe_to_string(context, -1);
    }
    duk_destroy_heap(context);
    return out;
}
#endif

uint32_t fromEnvironment(const char* name, uint32_t otherwise) {
    const char* text = std::getenv(name);
    return text && *text ? static_cast<uint32_t>(std::strtoul(text, nullptr, 10)) : otherwise;
}

TEST(ScriptOracle, GeneratedScriptsWriteWhatTwoJavaScriptInterpretersWrite) {
#if defined(PWG_HAVE_MUJS) && defined(PWG_HAVE_DUKTAPE)
    const uint32_t cases = fromEnvironment("PWG_SCRIPT_ORACLE_CASES", 1000);
    const uint32_t first = fromEnvironment("PWG_SCRIPT_ORACLE_SEED", 1);
    uint32_t failures = 0;
    for (uint32_t seed = first; seed < first + cases; ++seed) {
        const std::string script = ScriptMaker(seed).make();
        const std::string mujs = mujsOutput(script);
        const std::string duktape = duktapeOutput(script);
        ASSERT_EQ(mujs, duktape) << "the peers disagree: the script leaves the common subset\n"
                                 << "seed " << seed << ":\n"
                                 << script;
        for (const Steps steps : {Steps::Page, Steps::EachInstruction}) {
            const std::string engine = engineOutput(script, steps);
            if (engine != mujs && ++failures <= 3)
                ADD_FAILURE() << "seed " << seed << (steps == Steps::Page ? "" : ", step by step")
                              << ":\n"
                              << script << "engine: " << engine << "\npeers:  " << mujs;
        }
    }
    EXPECT_EQ(failures, 0u) << "of " << cases << " scripts";
#else
    GTEST_SKIP() << "MuJS or duktape is not installed";
#endif
}

} // namespace
