#include "bookengine/script/ScriptInterpreter.h"

#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptCompiler.h"
#include "bookengine/script/ScriptContext.h"
#include "bookengine/script/ScriptGlobal.h"
#include "bookengine/script/ScriptHostBase.h"
#include "bookengine/script/ScriptNumbers.h"
#include "bookengine/script/ScriptPlainObject.h"
#include "bookengine/script/ScriptString.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

namespace {

// Operator tokens.
enum : uint32_t {
    kTokDot = 24,
    kTokIndex = 26,
    kTokCall = 28,
    kTokAssign = 30,
    kTokRemainder = 42,
    kTokMultiply = 43,
    kTokDivide = 44,
    kTokMinus = 45,
    kTokPreDecrement = 46,
    kTokPreIncrement = 47,
    kTokPlus = 48,
    kTokNotEqual = 49,
    kTokNot = 52,
    kTokStrictEqual = 53,
    kTokEqual = 54,
    kTokGreaterEqual = 55,
    kTokLessEqual = 56,
    kTokGreater = 59,
    kTokLess = 61,
    kTokAnd = 62,
    kTokOr = 64,
    kTokStrictNotEqual = 66,
    kTokPostDecrement = 67,
    kTokPostIncrement = 68,
    kTokTypeof = 69,
    kTokNew = 71,
    kTokLiteral = 72,
    kTokNegate = 73,
};

constexpr uint32_t kIdentifierEval = 246;
// A word of this tag on the value stack stands for one of the current
// frame's own variables (its number in the upper bits) as the target of an
// assignment or increment; it holds no slot of the store.
constexpr uint32_t kVariableTag = 5;
// How often the clock is read, in instructions.
constexpr uint32_t kClockInterval = 1024;

const WideString kEvalName(u"__eval_text");
const ScriptValue kUndefinedValue = ScriptValue::undefined();

// The arity of the operator tokens 22-73 (0: not an operator the machine
// runs).
int32_t arityOf(uint32_t token) {
    switch (token) {
    case kTokNot:
    case 51:
    case kTokNegate:
    case kTokPreDecrement:
    case kTokPreIncrement:
    case kTokPostDecrement:
    case kTokPostIncrement:
    case kTokTypeof:
    case 70:
    case kTokLiteral:
        return 1;
    case 25:
    case 27:
    case kTokNew:
        return 0;
    case 29:
        return 3;
    default:
        return token >= 22 && token <= 73 ? 2 : 0;
    }
}

bool keepsReference(uint32_t token) {
    return (token >= 30 && token <= 41) || token == kTokPreDecrement || token == kTokPreIncrement ||
           token == kTokPostDecrement || token == kTokPostIncrement || token == kTokDot ||
           token == kTokIndex;
}

bool isComparison(uint32_t token) {
    switch (token) {
    case kTokNotEqual:
    case kTokStrictEqual:
    case kTokEqual:
    case kTokGreaterEqual:
    case kTokLessEqual:
    case kTokGreater:
    case kTokLess:
    case kTokStrictNotEqual:
        return true;
    default:
        return false;
    }
}

bool isArithmetic(uint32_t token) {
    return token == kTokRemainder || token == kTokMultiply || token == kTokDivide ||
           token == kTokMinus || token == kTokPlus;
}

// The arithmetic of two numbers.
inline double arithmeticOf(uint32_t token, double x, double y) {
    return token == kTokRemainder  ? std::fmod(x, y)
           : token == kTokMultiply ? x * y
           : token == kTokDivide   ? x / y
           : token == kTokMinus    ? x - y
                                   : x + y;
}

// The sum or difference of two whole numbers as a small number, when the
// token is one of those and the result is one (no -0 comes of them): its
// word in result. False otherwise, result unchanged.
inline bool smallSumOrDifference(uint32_t token, int32_t x, int32_t y, ScriptValue& result) {
    if (token != kTokPlus && token != kTokMinus)
        return false;
    const int64_t z = token == kTokPlus ? int64_t(x) + y : int64_t(x) - y;
    if (z < -134217728 || z > 134217727)
        return false;
    result = ScriptValue::smallNumberWord(static_cast<int32_t>(z));
    return true;
}

bool isIncrement(uint32_t token) {
    return token == kTokPreDecrement || token == kTokPreIncrement || token == kTokPostDecrement ||
           token == kTokPostIncrement;
}

// The runs active on this thread, and the outermost one, whose budget the
// nested runs share.
thread_local uint32_t t_activeRuns = 0;
thread_local ScriptRun* t_outermost = nullptr;

double nowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

int compareUnits(const WideString& a, const WideString& b) {
    const uint32_t n = a.length() < b.length() ? a.length() : b.length();
    for (uint32_t i = 0; i < n; ++i)
        if (a.data()[i] != b.data()[i])
            return a.data()[i] < b.data()[i] ? -1 : 1;
    return a.length() == b.length() ? 0 : a.length() < b.length() ? -1 : 1;
}

// Compiles the text of an eval into a new unit: status 11 when it does not
// compile.
ScriptStatus compileEvalText(const WideString& text, RefPtr<ScriptCode>& unit) {
    auto* code = new (std::nothrow) ScriptCode();
    if (!code)
        return kScriptNoMemory;
    unit = RefPtr<ScriptCode>(code);
    ScriptCompileResult result;
    if (compileScriptText(text, *code, result))
        return kScriptOk;
    return result.status == kCompileNoMemory ? kScriptNoMemory : kScriptCannotParse;
}

// Flags by code position, cleared by reset; reset is false when memory
// runs out.
class PositionMarks {
public:
    bool reset(uint32_t n) {
        if (n > m_size) {
            m_data.reset(new (std::nothrow) uint8_t[n]);
            m_size = m_data ? n : 0;
            if (!m_data)
                return false;
        }
        std::memset(m_data.get(), 0, n);
        return true;
    }
    uint8_t& operator[](uint32_t i) { return m_data[i]; }
    uint8_t operator[](uint32_t i) const { return m_data[i]; }

private:
    std::unique_ptr<uint8_t[]> m_data;
    uint32_t m_size = 0;
};

// The kinds of decoded instructions: an opcode with its operand count
// checked, or the failure executing it gives.
enum StepKind : uint8_t {
    kStepBadOpcode,
    kStepBadLiteral,
    kStepReturn,
    kStepCall,
    kStepOperator,
    kStepResolve,
    kStepPopResult,
    kStepPushBoolean,
    kStepPushNumber,
    kStepPushInteger,
    kStepPushString,
    kStepPushName,
    kStepPushIdentifier,
    kStepJump,
    kStepJumpIfFalse,
    kStepJumpIfTrue,
    kStepLine,
};

// One code position read as an instruction, its operands decoded once.
struct ScriptStep {
    uint8_t kind = kStepBadOpcode;
    // A PushName whose next instruction is a Resolve: the two run as one
    // lookup of the name, without the string value between them.
    uint8_t resolves = 0;
    // A PushName whose next instruction is the "." operator: the member of
    // that name is found without the string value.
    uint8_t member = 0;
    // The name's value is read at once, as the instruction after the
    // Resolve would read it (kReadNow), or as the one after the next push
    // would (kReadBeforePush: only when nothing may suspend the run between).
    uint8_t reads = 0;
    // An operator whose next instruction takes its result at once: a
    // comparison followed by a conditional jump (kThenJump), an assignment
    // followed by PopResult (kThenKeep), any operator followed by a Return
    // of its value (kThenReturn). The two run as one step where nothing may
    // suspend the run between them.
    uint8_t then = 0;
    // A name looked up and read (PushName, Resolve) whose value a constant
    // (PushInteger or PushNumber) or another name's meets in an arithmetic
    // operator or a comparison (kWithConstant), or in a comparison whose
    // conditional jump follows (kWithConstantJump): when the names' members
    // are where they were last found and hold numbers, the instructions run
    // as one step.
    uint8_t withConstant = 0;
    // The value the name meets is another name's, looked up and read, not
    // a constant's.
    uint8_t withName = 0;
    // A name looked up (PushName, Resolve) that a call takes as its callee
    // when only constants, names read and arithmetic or comparisons of them
    // lie between: nothing between can change the name's member, so its
    // value may be taken at once.
    uint8_t callee = 0;
    // A constant member (ScriptStep::member) whose reference a call takes
    // as its callee in the same way: the lookup is made where it stands and
    // the call takes the member it found.
    uint8_t memberCallee = 0;
    // A constant member whose value the instruction after the "." reads at
    // once (an operator reading its operands, or the value an assignment
    // takes).
    uint8_t memberRead = 0;
    // A name looked up (PushName, Resolve) whose member the next operator
    // increments or decrements, its result kept by the PopResult after it:
    // the statement on a member that holds an integer runs as one step.
    uint8_t increments = 0;
    // A name looked up (PushName, Resolve) whose value is the object of a
    // constant member that a call takes as its callee (the next PushName's
    // memberCallee).
    uint8_t calleeObject = 0;
    // A name looked up (PushName, Resolve) whose value is the object of a
    // constant member that a call takes at once, on arguments that are
    // constants or names read (at most two): when the value is the
    // context's Math object and the member one of its functions, the
    // instructions up to the call's end run as one step. callAt is the
    // call's position, mathInstructions the instructions from this one.
    uint8_t mathCall = 0;
    uint8_t mathInstructions = 0;
    uint32_t callAt = 0;
    // Any of withConstant, increments, resolves, member and then: the step
    // may run with the instructions after it.
    uint8_t joins = 0;
    // Where the name was last found in the innermost scope object: the
    // member's position there, -1 when it was not found there.
    mutable int32_t innermost = -1;
    // Where it was last found in an outer scope: that scope's depth below
    // the innermost one and the member's position there (-1: not known).
    mutable int32_t outerDepth = 0;
    mutable int32_t outerPosition = -1;
    // A name of its function's own variables (a PushName and its Resolve in
    // a function that keeps them in its frame): the variable's number, -1
    // otherwise; and how the code uses what the lookup pushes.
    int32_t variable = -1;
    uint8_t variableUse = 0;
    uint32_t next = 0; // the position after the instruction
    uint32_t a = 0;    // the first operand (a string constant for pushes)
    uint32_t b = 0;    // the second (a call's argument count)
    double number = 0;
};

// What the machine keeps with a unit: every code position decoded as the
// instruction starting there, the member names of the name constants, and
// for each function the line its body starts on (that of the last Line
// instruction before it, 1 when there is none), its parameter names and
// whether it declares anything.
class ScriptProgram : public ScriptCodeCache {
public:
    struct Function {
        int32_t line = 1;
        uint32_t firstParameter = 0; // in m_parameters
        uint32_t parameterCount = 0;
        bool declares = false; // variables or functions of its own
        // Its parameters have names, no two the same.
        bool distinctParameters = true;
        // It keeps its parameters and variables in its frame: nothing but
        // its own code can see them (no eval, no function inside it, every
        // use of one of the names a read or the target of an assignment or
        // increment statement), so a call needs no activation object until
        // something would see one. Its variables' names are
        // variable(firstVariable) on, the parameters first.
        bool ownVariables = false;
        uint32_t firstVariable = 0;
        uint32_t variableCount = 0;
        // Its code range, and whether that lies in the unit's code.
        int32_t first = 0;
        int32_t end = 0;
        bool rangeFits = false;
    };

    explicit ScriptProgram(const ScriptCode& code) : m_code(code) {}

    bool build() {
        const uint32_t length = m_code.codeLength();
        const uint32_t strings = m_code.stringCount();
        const uint32_t functions = m_code.functionCount();
        m_steps.reset(new (std::nothrow) ScriptStep[length ? length : 1]);
        m_names.reset(new (std::nothrow) ScriptMemberName[strings ? strings : 1]);
        m_functions.reset(new (std::nothrow) Function[functions ? functions : 1]);
        m_parameters.reset(new (std::nothrow) ScriptMemberName[m_code.symbolCount() + 1]);
        if (!m_steps || !m_names || !m_functions || !m_parameters)
            return false;
        for (uint32_t p = 0; p < length; ++p)
            decode(p);
        for (uint32_t p = 0; p + 2 < length; ++p) {
            ScriptStep& step = m_steps[p];
            const uint32_t after = m_code.word(p + 2);
            if (step.kind == kStepPushName && step.next == p + 2 &&
                instructionOpcode(after) == kOpResolve && instructionOperands(after) == 0)
                step.resolves = 1;
            if (step.kind == kStepPushName && step.next + 2 <= length &&
                instructionOpcode(m_code.word(step.next)) == kOpOperate &&
                instructionOperands(m_code.word(step.next)) == 1 &&
                m_code.word(step.next + 1) == kTokDot)
                step.member = 1;
        }
        for (uint32_t p = length; p-- > 0;) {
            ScriptStep& step = m_steps[p];
            step.reads = readsAt(p);
            const uint32_t consumer = step.next + 2;
            if (step.member && consumer < length)
                step.memberRead = readsNext(consumer) || (m_steps[consumer].kind == kStepOperator &&
                                                          m_steps[consumer].a == kTokAssign);
        }
        if (!markCallees())
            return false;
        for (uint32_t p = 0; p + 3 < length; ++p) {
            ScriptStep& step = m_steps[p];
            const ScriptStep& member = m_steps[p + 3];
            step.calleeObject = step.resolves && member.kind == kStepPushName && member.member &&
                                        member.memberCallee
                                    ? 1
                                    : 0;
        }
        for (uint32_t p = 0; p + 3 < length; ++p)
            markMathCall(p);
        for (uint32_t p = 0; p < length; ++p) {
            ScriptStep& step = m_steps[p];
            if (step.kind != kStepOperator || step.next >= length)
                continue;
            const ScriptStep& after = m_steps[step.next];
            if (isComparison(step.a) &&
                (after.kind == kStepJumpIfFalse || after.kind == kStepJumpIfTrue))
                step.then = kThenJump;
            else if ((step.a == kTokAssign || isIncrement(step.a)) && after.kind == kStepPopResult)
                step.then = kThenKeep;
            else if (after.kind == kStepReturn && after.a == 1)
                step.then = kThenReturn;
        }
        for (uint32_t p = 0; p + 3 < length; ++p) {
            ScriptStep& step = m_steps[p];
            const ScriptStep& operation = m_steps[p + 3];
            step.increments = step.resolves && operation.kind == kStepOperator &&
                                      isIncrement(operation.a) && operation.then == kThenKeep
                                  ? 1
                                  : 0;
        }
        for (uint32_t p = 0; p + 3 < length; ++p) {
            ScriptStep& step = m_steps[p];
            const ScriptStep& push = m_steps[p + 3];
            const bool name = push.resolves != 0;
            const uint32_t after = name ? p + 6 : push.next;
            if (!step.resolves ||
                (push.kind != kStepPushInteger && push.kind != kStepPushNumber && !name) ||
                after >= length)
                continue;
            step.withName = name ? 1 : 0;
            const ScriptStep& operation = m_steps[after];
            if (operation.kind != kStepOperator)
                continue;
            if (isComparison(operation.a))
                step.withConstant = operation.then == kThenJump ? kWithConstantJump : kWithConstant;
            else if (isArithmetic(operation.a))
                step.withConstant = kWithConstant;
        }
        for (uint32_t p = 0; p < length; ++p) {
            ScriptStep& step = m_steps[p];
            step.joins =
                step.withConstant || step.increments || step.resolves || step.member || step.then
                    ? 1
                    : 0;
        }
        for (uint32_t i = 0; i < strings; ++i) {
            m_names[i] = makeMemberName(m_code.stringConstant(i));
            scriptNameHash(m_names[i]);
        }
        return shareNameTexts() && buildFunctions() && findOwnVariables();
    }

    const ScriptStep& step(uint32_t position) const { return m_steps[position]; }
    const ScriptMemberName& name(uint32_t constant) const { return m_names[constant]; }
    const Function& function(uint32_t index) const { return m_functions[index]; }
    const ScriptMemberName& parameter(uint32_t i) const { return m_parameters[i]; }
    const ScriptMemberName& variable(uint32_t i) const { return m_variables[i]; }

    static constexpr uint8_t kReadNow = 1;
    static constexpr uint8_t kReadBeforePush = 2;
    static constexpr uint8_t kThenJump = 1;
    static constexpr uint8_t kThenKeep = 2;
    static constexpr uint8_t kThenReturn = 3;
    static constexpr uint8_t kWithConstant = 1;
    static constexpr uint8_t kWithConstantJump = 2;
    // How a frame variable's lookup is used: its value is read by the next
    // instruction (or the one after a push), it is returned, or it is the
    // target of the assignment or increment that a PopResult follows.
    static constexpr uint8_t kVariableRead = 1;
    static constexpr uint8_t kVariableReturned = 2;
    static constexpr uint8_t kVariableTarget = 3;

private:
    // The compiler pools only texts near each other, so one name may stand
    // in several constants: equal names share the first one's text, and the
    // members they make and find match it by the pointer.
    bool shareNameTexts() {
        const uint32_t strings = m_code.stringCount();
        uint32_t buckets = 1;
        while (buckets < strings)
            buckets <<= 1;
        // Chains of names by hash: a bucket's latest, then each one's next.
        std::unique_ptr<int32_t[]> heads(new (std::nothrow) int32_t[buckets]);
        std::unique_ptr<int32_t[]> next(new (std::nothrow) int32_t[strings ? strings : 1]);
        if (!heads || !next)
            return false;
        std::fill(heads.get(), heads.get() + buckets, -1);
        for (uint32_t i = 0; i < strings; ++i) {
            ScriptMemberName& name = m_names[i];
            int32_t& head = heads[name.hash & (buckets - 1)];
            int32_t k = head;
            while (k >= 0 && !(m_names[k].hash == name.hash &&
                               m_names[k].text.length() == name.text.length() &&
                               m_names[k].text.compare(name.text) == 0))
                k = next[k];
            if (k >= 0) {
                name.text = m_names[k].text;
                continue;
            }
            next[i] = head;
            head = static_cast<int32_t>(i);
        }
        return true;
    }

    // Whether the instruction at p reads its operands at once: an operator
    // of two that dereferences both, or a conditional jump.
    bool readsOperands(uint32_t p) const {
        if (p >= m_code.codeLength())
            return false;
        const ScriptStep& step = m_steps[p];
        if (step.kind == kStepJumpIfFalse || step.kind == kStepJumpIfTrue)
            return true;
        const uint32_t token = step.a;
        return step.kind == kStepOperator && token >= 23 && token <= 73 && token != 25 &&
               token != 27 && token != kTokCall && token != 70 && token != kTokNew &&
               arityOf(token) == 2 && !keepsReference(token);
    }
    // The position after the push at from when that push has no effect of
    // its own (a name looked up, a constant); 0 for anything else.
    uint32_t afterPlainPush(uint32_t from) const {
        if (from >= m_code.codeLength())
            return 0;
        const ScriptStep& push = m_steps[from];
        if (push.resolves)
            return from + 3;
        const bool constant = push.kind == kStepPushInteger || push.kind == kStepPushNumber ||
                              push.kind == kStepPushBoolean || push.kind == kStepPushString;
        return constant ? push.next : 0;
    }
    // Whether the value pushed before position from is read as an operand
    // of the instruction there, or of the operator after a push there that
    // has no effect of its own.
    bool readsNext(uint32_t from) const {
        if (readsOperands(from))
            return true;
        const uint32_t consumer = afterPlainPush(from);
        return consumer && readsOperands(consumer) && m_steps[consumer].kind == kStepOperator;
    }
    // For a name looked up at p (a PushName and its Resolve), when its value
    // is read next.
    uint8_t readsAt(uint32_t p) const {
        const ScriptStep& step = m_steps[p];
        if (!step.resolves)
            return 0;
        const uint32_t after = p + 3;
        if (readsOperands(after))
            return kReadNow;
        // A push that has no effect of its own lies between.
        return readsNext(after) || isCallArgument(after) ? kReadBeforePush : 0;
    }

    // Whether the value pushed just before position from is an argument of
    // a call that follows with only pushes between that have no effect of
    // their own (names looked up, constants): the call reads its arguments
    // as it begins, and nothing between could change what they read.
    bool isCallArgument(uint32_t from) const {
        const uint32_t length = m_code.codeLength();
        uint32_t above = 0;
        uint32_t q = from;
        for (uint32_t next = afterPlainPush(q); next && above < kArgumentsLookedPast;
             next = afterPlainPush(q)) {
            q = next;
            ++above;
        }
        return q < length && m_steps[q].kind == kStepCall && above < m_steps[q].b;
    }
    static constexpr uint32_t kArgumentsLookedPast = 16;

    void decode(uint32_t p) {
        const uint32_t word = m_code.word(p);
        const uint32_t operands = instructionOperands(word);
        ScriptStep& step = m_steps[p];
        step.next = p + 1 + operands;
        if (uint64_t(p) + 1 + operands > m_code.codeLength())
            return; // the machine refuses it by its end
        auto operand = [&](uint32_t i) { return m_code.word(p + 1 + i); };
        step.a = operands > 0 ? operand(0) : 0;
        step.b = operands > 1 ? operand(1) : 0;
        uint8_t kind = kStepBadOpcode;
        switch (instructionOpcode(word)) {
        case kOpReturn:
            if (operands >= 1)
                kind = kStepReturn;
            break;
        case kOpOperate:
            if (operands == 2 && (step.a == kTokCall || step.a == kTokNew))
                kind = kStepCall;
            else if (operands == 1)
                kind = kStepOperator;
            break;
        case kOpResolve:
            if (operands == 0)
                kind = kStepResolve;
            break;
        case kOpPopResult:
            if (operands == 1 && step.a == 1)
                kind = kStepPopResult;
            break;
        case kOpPushBoolean:
            if (operands == 1)
                kind = kStepPushBoolean;
            break;
        case kOpPushNumber:
            if (operands == 2) {
                const uint64_t bits = step.a | (static_cast<uint64_t>(step.b) << 32);
                static_assert(sizeof step.number == sizeof bits, "doubles are 64 bits");
                __builtin_memcpy(&step.number, &bits, sizeof bits);
                kind = kStepPushNumber;
            }
            break;
        case kOpPushInteger:
            if (operands == 1)
                kind = kStepPushInteger;
            break;
        case kOpPushString:
        case kOpPushName:
            if (operands == 1)
                kind = step.a >= m_code.stringCount()           ? kStepBadLiteral
                       : instructionOpcode(word) == kOpPushName ? kStepPushName
                                                                : kStepPushString;
            break;
        case kOpPushIdentifier:
            if (operands == 1 && step.a < (1u << 28))
                kind = kStepPushIdentifier;
            break;
        case kOpJump:
        case kOpJumpIfFalse:
        case kOpJumpIfTrue:
            if (operands == 1)
                kind = instructionOpcode(word) == kOpJump         ? kStepJump
                       : instructionOpcode(word) == kOpJumpIfTrue ? kStepJumpIfTrue
                                                                  : kStepJumpIfFalse;
            break;
        case kOpLine:
            if (operands == 1)
                kind = kStepLine;
            break;
        default:
            break;
        }
        step.kind = kind;
    }

    bool buildFunctions() {
        const uint32_t functions = m_code.functionCount();
        std::unique_ptr<uint32_t[]> order(new (std::nothrow) uint32_t[functions ? functions : 1]);
        if (!order)
            return false;
        // One walk of the code in instruction order, the functions taken by
        // their first word.
        for (uint32_t i = 0; i < functions; ++i)
            order[i] = i;
        std::sort(order.get(), order.get() + functions, [this](uint32_t a, uint32_t b) {
            return m_code.function(a).first < m_code.function(b).first;
        });
        int32_t line = 1;
        uint32_t p = 0;
        for (uint32_t k = 0; k < functions; ++k) {
            const int64_t first = m_code.function(order[k]).first;
            while (p < m_code.codeLength() && p < first) {
                const uint32_t word = m_code.word(p);
                const uint64_t next = uint64_t(p) + 1 + instructionOperands(word);
                if (instructionOpcode(word) == kOpLine && instructionOperands(word) == 1 &&
                    next <= m_code.codeLength())
                    line = static_cast<int32_t>(m_code.word(p + 1));
                p = static_cast<uint32_t>(next);
            }
            m_functions[order[k]].line = line;
        }
        // The parameters of each function in declaration order.
        uint32_t parameters = 0;
        for (uint32_t f = 0; f < functions; ++f) {
            Function& function = m_functions[f];
            const ScriptFunctionRange range = m_code.function(f);
            function.first = range.first;
            function.end = range.end;
            function.rangeFits = range.first >= 0 && range.end >= range.first &&
                                 static_cast<uint32_t>(range.end) <= m_code.codeLength();
            function.firstParameter = parameters;
            for (uint32_t i = 0; i < m_code.symbolCount(); ++i) {
                const ScriptSymbol& symbol = m_code.symbol(i);
                if (symbol.owner != static_cast<int32_t>(f) || symbol.name < 0 ||
                    static_cast<uint32_t>(symbol.name) >= m_code.stringCount())
                    continue;
                if (symbol.kind == kSymbolParameter) {
                    const ScriptMemberName& name = m_names[static_cast<uint32_t>(symbol.name)];
                    bool distinct = !name.text.isEmpty();
                    for (uint32_t k = function.firstParameter; k < parameters && distinct; ++k)
                        distinct = m_parameters[k].text.compare(name.text) != 0 ||
                                   m_parameters[k].text.length() != name.text.length();
                    function.distinctParameters = function.distinctParameters && distinct;
                    m_parameters[parameters++] = name;
                    ++function.parameterCount;
                } else if (symbol.kind == kSymbolVariable || symbol.kind == kSymbolFunction) {
                    function.declares = true;
                }
            }
        }
        return true;
    }

    // ScriptStep::mathCall for the name looked up at p.
    void markMathCall(uint32_t p) {
        const uint32_t length = m_code.codeLength();
        ScriptStep& step = m_steps[p];
        if (!step.calleeObject)
            return;
        const ScriptStep& member = m_steps[p + 3];
        // PushName and Resolve, PushName and the "." operator.
        uint32_t instructions = 4;
        uint32_t arguments = 0;
        uint32_t q = member.next + 2;
        while (q < length && arguments < 2) {
            const ScriptStep& argument = m_steps[q];
            if (argument.resolves) {
                q += 3;
                instructions += 2;
            } else if (argument.kind == kStepPushInteger || argument.kind == kStepPushNumber) {
                q = argument.next;
                instructions += 1;
            } else {
                break;
            }
            ++arguments;
        }
        if (q >= length || m_steps[q].kind != kStepCall || m_steps[q].a != kTokCall ||
            m_steps[q].b != arguments)
            return;
        step.mathCall = 1;
        step.mathInstructions = static_cast<uint8_t>(instructions + 1);
        step.callAt = q;
    }

    static bool pushesConstant(uint8_t kind) {
        return kind == kStepPushBoolean || kind == kStepPushNumber || kind == kStepPushInteger ||
               kind == kStepPushString;
    }

    bool markCallees() {
        const uint32_t length = m_code.codeLength();
        PositionMarks targets;
        if (!targets.reset(length + 1))
            return false;
        for (uint32_t p = 0; p < length; ++p) {
            const ScriptStep& step = m_steps[p];
            if ((step.kind == kStepJump || step.kind == kStepJumpIfFalse ||
                 step.kind == kStepJumpIfTrue) &&
                step.a <= length)
                targets[step.a] = 1;
        }
        for (uint32_t p = 0; p < length; ++p) {
            ScriptStep& step = m_steps[p];
            if (step.resolves && !step.reads && !targets[p + 2])
                step.callee = isCalleeHere(p + 3, length, targets) ? 1 : 0;
            if (step.member && !targets[step.next])
                step.memberCallee = isCalleeHere(step.next + 2, length, targets) ? 1 : 0;
        }
        return true;
    }

    // Whether the value pushed before `from` is the callee of a call that
    // follows with constants, names read and arithmetic or comparisons of
    // them (no jump target) between.
    bool isCalleeHere(uint32_t from, uint32_t length, const PositionMarks& targets) const {
        uint32_t above = 0;
        for (uint32_t q = from; q < length;) {
            if (targets[q])
                return false;
            const ScriptStep& step = m_steps[q];
            if (pushesConstant(step.kind)) {
                ++above;
                q = step.next;
                continue;
            }
            switch (step.kind) {
            case kStepPushName:
                if (!step.resolves || targets[q + 2])
                    return false;
                ++above;
                q += 3;
                continue;
            case kStepLine:
                q = step.next;
                continue;
            case kStepOperator:
                if ((!isArithmetic(step.a) && !isComparison(step.a)) || above < 2)
                    return false;
                --above;
                q = step.next;
                continue;
            case kStepCall:
                return step.a == kTokCall && step.b == above;
            default:
                return false;
            }
        }
        return false;
    }

    static bool sameName(const ScriptMemberName& a, const ScriptMemberName& b) {
        return scriptNameHash(a) == scriptNameHash(b) && a.text.length() == b.text.length() &&
               a.text.compare(b.text) == 0;
    }
    // Whether the code may reach a scope by a name other than through a
    // lookup of that name: eval, or the names other languages give a
    // function's arguments and a scope statement.
    static bool namesScope(const ScriptMemberName& name) {
        static const WideString kEval(u"eval");
        static const WideString kArguments(u"arguments");
        static const WideString kWith(u"with");
        for (const WideString* text : {&kEval, &kArguments, &kWith})
            if (name.text.length() == text->length() && name.text.compare(*text) == 0)
                return true;
        return false;
    }

    // For each function that no other function's code lies in, that
    // declares no function and whose parameters are distinct: whether its
    // parameters and variables can live in its frame, and how each lookup
    // of one of them is used.
    bool findOwnVariables() {
        const uint32_t functions = m_code.functionCount();
        const uint32_t length = m_code.codeLength();
        m_variables.reset(new (std::nothrow) ScriptMemberName[m_code.symbolCount() + 1]);
        std::unique_ptr<uint32_t[]> order(new (std::nothrow) uint32_t[functions ? functions : 1]);
        std::unique_ptr<uint8_t[]> declaresFunction(new (std::nothrow) uint8_t[functions + 1]());
        if (!m_variables || !order || !declaresFunction)
            return false;
        for (uint32_t i = 0; i < m_code.symbolCount(); ++i) {
            const ScriptSymbol& symbol = m_code.symbol(i);
            if (symbol.kind == kSymbolFunction && symbol.owner >= 0 &&
                static_cast<uint32_t>(symbol.owner) < functions)
                declaresFunction[symbol.owner] = 1;
        }
        for (uint32_t i = 0; i < functions; ++i)
            order[i] = i;
        std::sort(order.get(), order.get() + functions, [this](uint32_t a, uint32_t b) {
            return m_code.function(a).first < m_code.function(b).first;
        });
        uint32_t names = 0;
        PositionMarks starts;
        PositionMarks targets;
        for (uint32_t k = 0; k < functions; ++k) {
            const uint32_t f = order[k];
            const ScriptFunctionRange range = m_code.function(f);
            Function& info = m_functions[f];
            if (declaresFunction[f] || !info.distinctParameters || range.first < 0 ||
                range.end < range.first || static_cast<uint32_t>(range.end) > length)
                continue;
            if ((k + 1 < functions && m_code.function(order[k + 1]).first < range.end) ||
                (k > 0 && m_code.function(order[k - 1]).first == range.first))
                continue; // another function's code lies in this one's
            // The names: the parameters, then the variables, each once.
            info.firstVariable = names;
            for (uint32_t i = 0; i < info.parameterCount; ++i)
                m_variables[names++] = m_parameters[info.firstParameter + i];
            for (uint32_t i = 0; i < m_code.symbolCount(); ++i) {
                const ScriptSymbol& symbol = m_code.symbol(i);
                if (symbol.owner != static_cast<int32_t>(f) || symbol.kind != kSymbolVariable ||
                    symbol.name < 0 || static_cast<uint32_t>(symbol.name) >= m_code.stringCount())
                    continue;
                const ScriptMemberName& name = m_names[static_cast<uint32_t>(symbol.name)];
                if (!name.text.isEmpty() && variableNumber(info, names, name) < 0)
                    m_variables[names++] = name;
            }
            info.variableCount = names - info.firstVariable;
            if (usesOwnVariables(info, range, starts, targets)) {
                info.ownVariables = true;
            } else {
                names = info.firstVariable;
                info.variableCount = 0;
            }
        }
        return true;
    }

    int32_t variableNumber(const Function& info, uint32_t end, const ScriptMemberName& name) const {
        for (uint32_t i = info.firstVariable; i < end; ++i)
            if (sameName(m_variables[i], name))
                return static_cast<int32_t>(i - info.firstVariable);
        return -1;
    }

    // Checks the code of one function and marks the lookups of its
    // variables; false (the marks left as they may be: only frames of
    // functions that keep their variables read them) when the function
    // cannot keep them.
    bool usesOwnVariables(const Function& info, const ScriptFunctionRange& range,
                          PositionMarks& starts, PositionMarks& targets) {
        const auto first = static_cast<uint32_t>(range.first);
        const auto end = static_cast<uint32_t>(range.end);
        const uint32_t span = end - first;
        if (!starts.reset(span + 1) || !targets.reset(span + 1))
            return false;
        // The instruction starts and the jump targets.
        for (uint32_t p = first; p < end; p = m_steps[p].next) {
            const ScriptStep& step = m_steps[p];
            if (step.next <= p || step.next > end)
                return false;
            starts[p - first] = 1;
            if (step.kind == kStepJump || step.kind == kStepJumpIfFalse ||
                step.kind == kStepJumpIfTrue) {
                if (step.a < first || step.a > end)
                    return false;
                targets[step.a - first] = 1;
            }
        }
        starts[span] = 1;
        const uint32_t variablesEnd = info.firstVariable + info.variableCount;
        uint32_t previous = end;
        for (uint32_t p = first; p < end; previous = p, p = m_steps[p].next) {
            if (targets[p - first] && !starts[p - first])
                return false;
            ScriptStep& step = m_steps[p];
            if (step.kind == kStepPushName && namesScope(m_names[step.a]))
                return false;
            if (step.kind == kStepResolve) {
                // A Resolve only of a name pushed just before, or of this.
                const bool ofName = previous != end && m_steps[previous].resolves;
                const bool ofThis = previous != end &&
                                    m_steps[previous].kind == kStepPushIdentifier &&
                                    m_steps[previous].a == kIdentifierThis;
                if (targets[p - first] || (!ofName && !ofThis))
                    return false;
            }
            if (step.kind == kStepPushIdentifier && step.a != kIdentifierThis) {
                const ScriptMemberName name = memberNameOf(step.a);
                if (variableNumber(info, variablesEnd, name) >= 0)
                    return false;
            }
            if (step.kind != kStepPushName || !step.resolves)
                continue;
            const int32_t number = variableNumber(info, variablesEnd, m_names[step.a]);
            if (number < 0)
                continue;
            step.variable = number;
            const uint32_t after = p + 3;
            const ScriptStep* next = after < end ? &m_steps[after] : nullptr;
            if (step.reads) {
                step.variableUse = kVariableRead;
            } else if (next && next->kind == kStepReturn && next->a == 1) {
                step.variableUse = kVariableReturned;
            } else if (next && next->kind == kStepOperator && arityOf(next->a) == 1 &&
                       !keepsReference(next->a) && isRunnableOperator(next->a)) {
                step.variableUse = kVariableRead; // a unary operator reads it
            } else if (isAssignedHere(after, end, first, targets)) {
                step.variableUse = kVariableTarget;
            } else {
                return false;
            }
        }
        return true;
    }

    static bool isRunnableOperator(uint32_t token) {
        return token >= 23 && token <= 73 && token != 25 && token != 27 && token != kTokCall &&
               token != 70 && token != kTokNew;
    }

    // Whether the value pushed before position `from` is next taken, in
    // straight code, as the target of an assignment or increment whose
    // result a PopResult takes.
    bool isAssignedHere(uint32_t from, uint32_t end, uint32_t first,
                        const PositionMarks& targets) const {
        uint32_t above = 0;
        for (uint32_t q = from; q < end; q = m_steps[q].next) {
            if (targets[q - first])
                return false;
            const ScriptStep& step = m_steps[q];
            if (pushesConstant(step.kind) || step.kind == kStepPushName ||
                step.kind == kStepPushIdentifier) {
                ++above;
                continue;
            }
            switch (step.kind) {
            case kStepResolve:
                if (above == 0)
                    return false;
                break;
            case kStepLine:
                break;
            case kStepOperator: {
                const uint32_t arity = static_cast<uint32_t>(arityOf(step.a));
                if (arity < 1 || arity > 3 || !isRunnableOperator(step.a))
                    return false;
                if (arity <= above) {
                    above = above - arity + 1;
                    break;
                }
                const bool takes = (step.a == kTokAssign && arity == 2 && above == 1) ||
                                   (isIncrement(step.a) && above == 0);
                return takes && step.next < end && !targets[step.next - first] &&
                       m_steps[step.next].kind == kStepPopResult;
            }
            case kStepCall:
                if (step.b + 1 > above)
                    return false;
                above -= step.b;
                break;
            default:
                return false;
            }
        }
        return false;
    }

    const ScriptCode& m_code;
    std::unique_ptr<ScriptStep[]> m_steps;
    std::unique_ptr<ScriptMemberName[]> m_names;
    std::unique_ptr<Function[]> m_functions;
    std::unique_ptr<ScriptMemberName[]> m_parameters;
    std::unique_ptr<ScriptMemberName[]> m_variables;
};

// The unit's program, made on first use; null when memory runs out.
const ScriptProgram* buildProgram(const ScriptCode& code) {
    std::unique_ptr<ScriptProgram> made(new (std::nothrow) ScriptProgram(code));
    if (!made || !made->build())
        return nullptr;
    const ScriptProgram* program = made.get();
    code.setCache(std::move(made));
    return program;
}

// The answer of a comparison operator to the order of its two operands
// (negative, zero or positive).
inline bool answerOfOrder(uint32_t token, int order) {
    switch (token) {
    case kTokEqual:
    case kTokStrictEqual:
        return order == 0;
    case kTokNotEqual:
    case kTokStrictNotEqual:
        return order != 0;
    case kTokGreaterEqual:
        return order >= 0;
    case kTokLessEqual:
        return order <= 0;
    case kTokGreater:
        return order > 0;
    default:
        return order < 0;
    }
}

// The answer of a comparison of the numbers x and y, held by values of the
// tags a and b (strict comparisons tell integers from numbers).
inline bool answerForNumbers(uint32_t token, uint32_t a, uint32_t b, double x, double y) {
    if ((token == kTokStrictEqual || token == kTokStrictNotEqual) && a != b)
        return token == kTokStrictNotEqual;
    if (std::isnan(x) || std::isnan(y))
        return token == kTokNotEqual;
    return answerOfOrder(token, x < y ? -1 : x > y ? 1 : 0);
}

inline const ScriptProgram* programOf(const ScriptCode& code) {
    if (auto* program = static_cast<const ScriptProgram*>(code.cache()))
        return program;
    return buildProgram(code);
}

} // namespace

// The machine's steps over one run.
class ScriptMachine {
public:
    explicit ScriptMachine(ScriptRun& run)
        : m_run(run), m_runner(run.m_runner), m_store(run.m_runner.store()),
          m_stack(run.m_runner.stack()) {}

    ScriptStatus execute(ScriptStopCallback callback, void* data, bool afterCallsOnly);
    __attribute__((always_inline)) bool call(uint32_t count, bool construct) {
        // A script function that its name's lookup pushed as its value for
        // this call is entered at once (callAny takes it the same way).
        const int64_t calleeAt = static_cast<int64_t>(m_stack.valueCount()) - count - 1;
        if (m_run.m_calleeAt >= 0 && m_run.m_calleeAt == calleeAt && !construct &&
            !m_run.m_calleeMember.object && m_runner.depth() == m_run.m_calleeDepth) {
            // The word pushed for a function holds it: while it is still the
            // callee's, so is the function.
            ScriptFunction* function =
                m_run.m_calleeFunction && m_stack.valueFromTop(count).word == m_run.m_calleeWord
                    ? m_run.m_calleeFunction
                    : pushedFunction(m_stack.valueFromTop(count));
            if (function) {
                m_run.m_calleeAt = -1;
                return enterPushedFunction(*function, count);
            }
        }
        return callAny(count, construct);
    }
    // The callee a name's lookup pushed, when it is a script function itself
    // (not one of an object's members); null otherwise.
    __attribute__((always_inline)) ScriptFunction* pushedFunction(const ScriptValue& callee) const {
        const ScriptMemberRef* held = m_store.referenceOf(callee);
        ScriptObject* object = held ? held->object : nullptr;
        if (object && held->memberIndex == -1 && held->memberIdentifier == 0 &&
            object->isScriptFunction())
            return static_cast<ScriptFunction*>(object);
        return nullptr;
    }
    // Enters that function; its this is the scope that holds the name (which
    // outlives the call in the caller's scopes), or none.
    __attribute__((always_inline)) bool enterPushedFunction(ScriptFunction& function,
                                                            uint32_t count) {
        const ScriptValue* thisOf =
            m_run.m_calleeScope >= 0
                ? &m_runner.frame().scopes().at(static_cast<uint32_t>(m_run.m_calleeScope))
                : nullptr;
        ScriptValue none;
        return enterFunction(function, count, false, none, thisOf);
    }
    __attribute__((noinline)) bool callAny(uint32_t count, bool construct);
    // thisOf: a this that a scope of the caller holds (thisValue is then
    // empty).
    bool enterFunction(ScriptFunction& function, uint32_t count, bool construct,
                       ScriptValue& thisValue, const ScriptValue* thisOf = nullptr);
    // Calls the host object's member on the count arguments and the callee
    // below them, and leaves its result (undefined when it gives none) in
    // their place.
    bool callHostMember(const ScriptMemberRef& target, uint32_t count);

private:
    bool fail(ScriptStatus status) { return m_runner.fail(status); }
    bool failWithDetail(ScriptStatus status, const WideString& detail) {
        if (m_runner.status() == kScriptOk)
            m_runner.error().detail = detail;
        return fail(status);
    }
    // A reference becomes the value it denotes; methods stay references.
    bool dereference(ScriptValue& value) {
        const ScriptStatus status = readMemberReference(value, m_store);
        return status == kScriptCannotGet || fail(status);
    }
    // The machine's smallest steps are inline wherever they are used: in a
    // unit this large the compiler would otherwise leave some of them as
    // calls from one change to the next.
    __attribute__((always_inline)) bool push(ScriptValue& value) {
        ScriptStatus status = kScriptOk;
        m_stack.pushValue(value, status);
        return fail(status);
    }
    bool pushNew(ScriptStatus status, ScriptValue& value) {
        if (status != kScriptOk) {
            m_store.release(value);
            return fail(status);
        }
        return push(value);
    }
    // The result of an operation that succeeded, pushed unless it is empty;
    // released when the operation failed.
    bool pushResult(bool ok, ScriptValue& result) {
        if (!ok) {
            m_store.release(result);
            return false;
        }
        return result.isEmpty() || push(result);
    }
    // Whether n values lie above the frame's base.
    bool hasValues(uint32_t n) {
        const int64_t above =
            static_cast<int64_t>(m_stack.valueCount()) - m_runner.frame().stackHeight;
        return above >= static_cast<int64_t>(n) || fail(kScriptStackUnderflow);
    }
    bool step(const ScriptStep& step, const ScriptProgram& program, bool& frameEnded);
    // The number an integer or number value holds; false for other values.
    __attribute__((always_inline)) bool numberIn(const ScriptValue& value, double& x) const {
        if (value.isSmallNumber())
            x = value.smallNumber();
        else if (const ScriptIntegerSlot* integer = m_store.integerSlot(value))
            x = integer->value;
        else if (const ScriptNumberSlot* number = m_store.numberSlot(value))
            x = number->value;
        else
            return false;
        return true;
    }
    bool resolveConstant(const ScriptStep& step, const ScriptMemberName& name, bool read);
    // For a name a call takes as its callee (ScriptStep::callee) that is a
    // plain member with a value: pushes the value, and keeps for the call
    // the scope that would be its this. False (nothing done) otherwise.
    // scopeOfFound: the frame's scope that is the object holding the member,
    // when the lookup knows it (-1: not known).
    __attribute__((noinline)) bool pushCallee(const ScriptMemberRef& found, int32_t scopeOfFound);
    // The lookup of one of the frame's own variables, pushed as its use
    // wants it; false (the frame given its activation object, nothing
    // pushed) for a variable without a value, which the lookup of its name
    // then finds there.
    __attribute__((noinline)) bool pushVariable(const ScriptStep& step);
    ScriptValue& variableOf(const ScriptValue& target) {
        return m_runner.variable(m_runner.frame().slotBase + static_cast<int32_t>(target.index()));
    }
    // The frame's own variables move into a new activation object, as the
    // call would have made it, for something that can see the object; the
    // targets standing for them become references to its members.
    bool makeActivation();
    // An activation object: a spare one of the run, or a new one.
    ScriptStatus takeActivation(ScriptValue& activation);
    // The value a parameter takes from the argument at its position (a
    // variable's as the read gives it; undefined when there is none). An
    // argument that is a value moves: its word on the stack is left empty.
    ScriptStatus argumentValue(uint32_t count, uint32_t parameter, ScriptValue& out);
    // An increment's new value from the old one (turned into a number
    // unless it is an integer).
    ScriptStatus steppedValue(int delta, ScriptValue& old, ScriptValue& updated);
    // What the name's lookup finds when the name is where it was last found
    // (in the innermost scope or an outer one): false otherwise, nothing
    // looked up.
    // scope, when given, receives the number of the frame's scope that is
    // the object holding the member when the lookup knows it (the innermost
    // one), -1 otherwise.
    __attribute__((always_inline)) bool foundAsLast(const ScriptStep& step,
                                                    const ScriptMemberName& name,
                                                    ScriptMemberRef& found,
                                                    int32_t* scope = nullptr);
    // The instructions of a ScriptStep::withConstant step from position as
    // one step, when the name's member is where it was last found and holds
    // a number and the budget has room for them all; false (nothing done)
    // otherwise.
    bool withConstant(const ScriptStep& step, const ScriptProgram& program, uint32_t position);
    // The instructions of a ScriptStep::mathCall step from position as one
    // step, when the name is where it was last found and holds the
    // context's Math object, the member is one of its functions taking that
    // many arguments, the arguments are numbers and the budget has room for
    // them all: the function's value is pushed as the call leaves it. False
    // (nothing done) otherwise.
    bool mathCall(const ScriptStep& step, const ScriptProgram& program, uint32_t position);
    // The value of the member a name's lookup finds when the name is where
    // it was last found; null otherwise (nothing looked up).
    // (Inline for the frame's own variables, which most such names are in
    // a function.)
    __attribute__((always_inline)) const ScriptValue*
    valueFoundAsLast(const ScriptStep& step, const ScriptProgram& program) {
        const int32_t variables = m_runner.frame().slotBase;
        if (step.variable >= 0 && variables >= 0) {
            const ScriptValue& held = m_runner.variable(variables + step.variable);
            return held.isEmpty() ? nullptr : &held;
        }
        return valueFoundInScopes(step, program);
    }
    // valueFoundAsLast of a name that is none of the frame's variables.
    const ScriptValue* valueFoundInScopes(const ScriptStep& step, const ScriptProgram& program);
    // The member an outer scope gave the name last time, when the scopes
    // inside it are plain objects still without the name and that member
    // still has it: what a lookup would find. False otherwise.
    bool foundWhereLast(const ScriptStep& step, const ScriptMemberName& name,
                        const ScriptValueList& scopes, ScriptMemberRef& found) const;
    // Keeps where an outer scope's plain member gave the name.
    void rememberOuter(const ScriptStep& step, const ScriptMemberRef& found,
                       const ScriptValueList& scopes) const;
    bool operate(uint32_t token);
    // An operator and the instruction that takes its result (ScriptStep::then).
    bool operateThen(const ScriptStep& first, const ScriptStep& second,
                     const ScriptProgram& program, bool& frameEnded);
    // The jump of a conditional jump step whose condition is truth.
    __attribute__((always_inline)) bool jumpIf(const ScriptStep& step, bool truth) {
        ScriptScopeRecord& frame = m_runner.frame();
        const uint32_t target = step.a;
        if (target < static_cast<uint32_t>(frame.codeStart) ||
            target > static_cast<uint32_t>(frame.codeEnd))
            return fail(kScriptBadOpcode);
        if (truth == (step.kind == kStepJumpIfTrue))
            frame.position = static_cast<int32_t>(target);
        return true;
    }
    bool arithmetic(uint32_t token, ScriptValue& a, ScriptValue& b, bool& done);
    bool binary(uint32_t token, ScriptValue* ops, ScriptValue& result);
    bool compare(uint32_t token, ScriptValue& a, ScriptValue& b, bool& answer);
    bool member(uint32_t token, ScriptValue& left, ScriptValue& right, ScriptValue& result);
    bool memberOf(ScriptValue& left, const ScriptMemberName& name, ScriptValue& result);
    // asCallee: the member is a call's callee (ScriptStep::memberCallee);
    // read: its value is read next (ScriptStep::memberRead).
    bool constantMember(const ScriptMemberName& name, bool asCallee, bool read);
    // For the length of a text that is read next: the text on top of the
    // stack, or a store's plain object's member holding one, replaced by
    // its length as the text's wrapper gives it. False (nothing done) for
    // any other value.
    bool textLength(bool& ok);
    // For a callee that constantMember left as its object's value: the
    // member's reference in its place, as the "." operator would have left
    // it.
    bool calleeAsReference(ScriptValue& callee);
    // The host object (no plain object, no function) whose member the "."
    // operator finds for left, an object value or a plain object's member
    // holding one, with the reference memberOf starts the search from;
    // null for any other value. known: an object known to be one. A member
    // is taken only with holding, which receives the member's value.
    ScriptObject* hostCalleeObject(const ScriptValue& left, ScriptMemberRef& from,
                                   const ScriptObject* known = nullptr,
                                   const ScriptValue** holding = nullptr) const;
    bool assign(ScriptValue& target, ScriptValue& value);
    bool increment(uint32_t token, ScriptValue& target, ScriptValue& result);
    // The instructions of a ScriptStep::increments step from position as one
    // step, when the name is where it was last found, on a plain object's
    // member holding an integer that stays one, and the budget has room for
    // them all: the member is counted where it lies and the result register
    // takes the statement's value, without a reference to the member
    // between. False (nothing done) otherwise.
    bool incrementInPlace(const ScriptStep& step, const ScriptProgram& program, uint32_t position);
    // An increment or decrement of a plain object's member holding an
    // integer that stays one, counted where the member lies: counted, and
    // the expression's value in result. Nothing done (counted false) for
    // any other member. False when the run failed.
    __attribute__((always_inline)) bool countedInPlace(uint32_t token, ScriptPlainObject& plain,
                                                       uint32_t position, ScriptValue& result,
                                                       bool& counted);
    bool eval(uint32_t count);
    bool endFrame(bool returned);
    // endFrame of a call that keeps its variables itself and returns the
    // value, without the result register between.
    bool returnValue(ScriptValue& result);
    // Keeps the ending frame's activation object for the next call when
    // nothing else refers to it.
    void keepActivation(ScriptScopeRecord& frame);
    bool overBudget() {
        uint64_t& left = m_owner->m_instructionsLeft;
        if (left == 0)
            return true;
        if (--left > m_clockAt)
            return false;
        return clockOverBudget();
    }
    // The next clock reading after kClockInterval more instructions.
    void setClockAt() {
        const uint64_t left = m_owner->m_instructionsLeft;
        m_clockAt = left > kClockInterval ? left - kClockInterval : 0;
    }
    bool clockOverBudget();
    ScriptStatus evalUnit(const WideString& text, RefPtr<ScriptCode>& unit);

    ScriptRun& m_run;
    ScriptRunner& m_runner;
    ScriptValueStore& m_store;
    ScriptValueStack& m_stack;
    ScriptRun* m_owner = nullptr;
    double m_startMs = 0;
    // The clock is read when the instructions left come down to this
    // (every kClockInterval instructions, those run as one step included).
    uint64_t m_clockAt = 0;
    // The stop callback may suspend the run after any instruction.
    bool m_suspendsAnywhere = false;
};

// ---------------------------------------------------------------------------
// Runs

ScriptRun::ScriptRun(ScriptContext& context) : m_context(context), m_runner(*context.values()) {}

ScriptRun::~ScriptRun() {
    m_runner.store().release(m_result);
    m_runner.clearStack();
    for (uint32_t i = 0; i < m_spareCount; ++i)
        m_runner.store().release(m_spareActivations[i]);
}

uint32_t activeScriptRuns() {
    return t_activeRuns;
}

ScriptStatus declareUnitSymbols(ScriptCode* code, int32_t owner, ScriptObject& object,
                                const ScriptValueList& scopeList, ScriptValueStore& store) {
    if (!code)
        return kScriptNoMemory;
    auto* plain = dynamic_cast<ScriptPlainObject*>(&object);
    for (uint32_t i = 0; i < code->symbolCount(); ++i) {
        const ScriptSymbol& symbol = code->symbol(i);
        if (symbol.owner != owner || symbol.name < 0 ||
            static_cast<uint32_t>(symbol.name) >= code->stringCount())
            continue;
        const WideString& name = code->stringConstant(static_cast<uint32_t>(symbol.name));
        if (symbol.kind == kSymbolFunction) {
            auto* function = new (std::nothrow) ScriptFunction();
            if (!function)
                return kScriptNoMemory;
            ScriptStatus status = kScriptOk;
            function->bind(status, code, symbol.function, scopeList, name);
            ScriptValue value;
            if (status == kScriptOk)
                status = store.newObjectValue(value, function);
            if (status != kScriptOk) {
                if (value.isEmpty())
                    delete function;
                else
                    store.release(value);
                return status;
            }
            status = setScriptMember(object, name, store, value);
            store.release(value);
            if (status != kScriptOk)
                return status;
        } else if (symbol.kind == kSymbolVariable && plain) {
            if (!plain->addMemberName(name) && !name.isEmpty())
                return kScriptNoMemory;
        }
    }
    return kScriptOk;
}

ScriptRun* prepareScriptRun(ScriptStatus& status, ScriptContext& context, ScriptCode* code,
                            const ScriptValueList& scopeList, const ScriptValue& thisValue,
                            const WideString* functionName) {
    status = kScriptOk;
    if (!code || !context.values()) {
        status = kScriptNoMemory;
        return nullptr;
    }
    auto* run = new (std::nothrow) ScriptRun(context);
    if (!run) {
        status = kScriptNoMemory;
        return nullptr;
    }
    ScriptValueStore& store = *context.values();
    ScriptScopeRecord& frame = run->runner().frame();
    frame.code.assign(code);
    frame.codeStart = 0;
    frame.codeEnd = static_cast<int32_t>(code->codeLength());
    frame.position = 0;
    frame.line = 1;
    frame.keepResult = 1; // the run's result is the top level's last value
    frame.store = &store;
    store.copyValue(frame.thisValue, thisValue);
    status = frame.scopeList.copyFrom(scopeList);
    ScriptObject* innermost = frame.scopeList.count()
                                  ? store.objectOf(frame.scopeList.at(frame.scopeList.count() - 1))
                                  : nullptr;
    if (status == kScriptOk && innermost)
        status = declareUnitSymbols(code, -1, *innermost, frame.scopeList, store);
    if (status == kScriptOk && functionName) {
        // The handler runs as a call from an empty top level.
        frame.codeStart = frame.codeEnd;
        frame.position = frame.codeEnd;
        ScriptValue callee;
        resolveName(status, makeMemberName(*functionName), callee, frame.scopeList);
        ScriptMachine machine(*run);
        if (status == kScriptOk) {
            const ScriptMemberRef handler = *store.referenceOf(callee);
            run->runner().stack().pushValue(callee, status);
            if (status == kScriptOk && !machine.call(0, false))
                status = run->status();
            if (status == kScriptOk && handler.object) {
                ScriptValue undefined = ScriptValue::undefined();
                handler.object->setValue(status, handler, store, undefined);
            }
        }
    }
    if (status != kScriptOk) {
        delete run;
        return nullptr;
    }
    return run;
}

ScriptStatus executeScript(ScriptRun& run, bool& finished, ScriptStopCallback callback, void* data,
                           ScriptStopPoints points) {
    finished = run.finished();
    if (run.finished())
        return run.status();
    if (t_activeRuns >= kMaxNestedRuns) {
        run.runner().fail(kScriptNoResources);
        run.runner().clearStack();
        finished = true;
        return run.status();
    }
    ScriptMachine machine(run);
    const ScriptStatus status =
        machine.execute(callback, data, points == ScriptStopPoints::AfterCalls);
    finished = run.finished();
    return status;
}

ScriptStatus finishScript(ScriptRun* run, ScriptErrorInfo& error, ScriptValue* result) {
    if (!run) {
        error = ScriptErrorInfo();
        error.status = kScriptNoMemory;
        return error.status;
    }
    ScriptValueStore& store = run->store();
    ScriptValue& value = run->result();
    if (result && run->status() == kScriptOk) {
        const ScriptStatus read = readMemberReference(value, store);
        if (read == kScriptOk || read == kScriptCannotGet) {
            store.moveValue(*result, value);
        }
    }
    error = run->runner().error();
    delete run;
    return error.status;
}

bool scriptErrorText(GenericPlatform* platform, const ScriptErrorInfo& error, WideString& out) {
    WideString arguments[3];
    if (error.status == kScriptNoMathLibrary && platform)
        platform->textById(arguments[0], 5031);
    else
        arguments[0] = WideString(scriptStatusText(error.status));
    if (!error.detail.isEmpty() && !arguments[0].append(error.detail))
        return false;
    arguments[1] = error.functionName.isEmpty() ? WideString(u"global text") : error.functionName;
    if (!arguments[2].appendInt(error.line))
        return false;
    WideString pattern;
    if (!platform || !platform->textById(pattern, 5030) || pattern.isEmpty())
        pattern = WideString(u"%1 in %2, line %3");
    out.setEmpty();
    return pattern.formatArgs(arguments, 3, out);
}

void reportScriptError(const ScriptErrorInfo& error, ScriptContext& context) {
    if (error.status == kScriptOk || !context.reporter())
        return;
    WideString text;
    if (scriptErrorText(context.textProvider(), error, text))
        context.reporter()->reportMessage(-1, text, 2);
}

ScriptStatus runScript(ScriptContext& context, ScriptCode* code, const ScriptValueList& scopeList,
                       const ScriptValue& thisValue, const WideString* functionName,
                       ScriptValue* result, ScriptErrorInfo* error) {
    ScriptStatus status = kScriptOk;
    ScriptRun* run = prepareScriptRun(status, context, code, scopeList, thisValue, functionName);
    ScriptErrorInfo info;
    if (!run) {
        info.status = status;
    } else {
        bool finished = false;
        executeScript(*run, finished);
        status = finishScript(run, info, result);
    }
    reportScriptError(info, context);
    if (error)
        *error = info;
    return info.status;
}

// ---------------------------------------------------------------------------
// The machine

bool ScriptMachine::clockOverBudget() {
    setClockAt();
    return m_owner->m_timeUsedMs + (nowMs() - m_startMs) > m_owner->m_timeLimitMs;
}

ScriptStatus ScriptMachine::execute(ScriptStopCallback callback, void* data, bool afterCallsOnly) {
    // Nothing suspends the run between two calls when only calls may.
    const bool suspendsAnywhere = callback && !afterCallsOnly;
    m_suspendsAnywhere = suspendsAnywhere;
    // The budget is the outermost run's, read from the context once.
    const bool outermost = t_activeRuns == 0;
    m_owner = outermost ? &m_run : t_outermost;
    if (!m_owner->m_budgetSet) {
        m_owner->m_budgetSet = true;
        m_owner->m_instructionsLeft = m_owner->m_context.instructionBudget();
        m_owner->m_timeLimitMs = m_owner->m_context.timeBudgetMs();
    }
    if (outermost)
        t_outermost = &m_run;
    ++t_activeRuns;
    m_startMs = nowMs();
    setClockAt();
    // The current frame's program, looked up again when a frame is entered
    // or left (a record left by one call is entered by the next, maybe of
    // another unit, which may even lie where a freed one lay).
    uint32_t programChanges = m_runner.frameChanges() - 1;
    const ScriptProgram* program = nullptr;
    while (m_runner.status() == kScriptOk && !m_run.m_finished) {
        ScriptScopeRecord& frame = m_runner.frame();
        if (frame.position >= frame.codeEnd) {
            endFrame(false);
            continue;
        }
        if (overBudget()) {
            fail(kScriptNoResources);
            break;
        }
        // A frame's range lies in its unit's code, and its position moves
        // forward or to a jump target checked to lie in the range.
        const uint32_t position = static_cast<uint32_t>(frame.position);
        if (m_runner.frameChanges() != programChanges) {
            ScriptCode* code = frame.unit();
            if (!code) {
                fail(kScriptBadOpcode);
                break;
            }
            program = programOf(*code);
            if (!program) {
                fail(kScriptNoMemory);
                break;
            }
            programChanges = m_runner.frameChanges();
        }
        const ScriptStep& current = program->step(position);
        if (current.next > static_cast<uint32_t>(frame.codeEnd)) {
            fail(kScriptBadOpcode);
            break;
        }
        frame.position = static_cast<int32_t>(current.next);
        // A name and its Resolve are one step; they count as the two
        // instructions they are. (Neither changes what the stop callback
        // looks at, so it is asked once after both.)
        bool frameEnded = false;
        if (!current.joins) {
            if (current.kind == kStepCall ? !call(current.b, current.a == kTokNew)
                                          : !step(current, *program, frameEnded))
                break;
        } else if (current.withConstant && !suspendsAnywhere &&
                   withConstant(current, *program, position)) {
            // Ran as one step (or failed).
            if (m_runner.status() != kScriptOk)
                break;
        } else if (current.increments && !suspendsAnywhere &&
                   incrementInPlace(current, *program, position)) {
            // Ran as one step (or failed).
            if (m_runner.status() != kScriptOk)
                break;
        } else if (current.mathCall && !callback && mathCall(current, *program, position)) {
            // Ran as one step (or failed).
            if (m_runner.status() != kScriptOk)
                break;
        } else if (current.resolves && m_owner->m_instructionsLeft > 0 &&
                   current.next + 1 <= static_cast<uint32_t>(frame.codeEnd)) {
            --m_owner->m_instructionsLeft;
            frame.position = static_cast<int32_t>(current.next + 1);
            const bool read =
                current.reads == ScriptProgram::kReadNow ||
                (current.reads == ScriptProgram::kReadBeforePush && !suspendsAnywhere);
            if (!resolveConstant(current, program->name(current.a), read))
                break;
        } else if (current.member && m_owner->m_instructionsLeft > 0 &&
                   current.next + 2 <= static_cast<uint32_t>(frame.codeEnd)) {
            --m_owner->m_instructionsLeft;
            frame.position = static_cast<int32_t>(current.next + 2);
            if (!constantMember(program->name(current.a), current.memberCallee && !suspendsAnywhere,
                                current.memberRead))
                break;
        } else if (current.then && !suspendsAnywhere && m_owner->m_instructionsLeft > 0 &&
                   program->step(current.next).next <= static_cast<uint32_t>(frame.codeEnd)) {
            const ScriptStep& second = program->step(current.next);
            --m_owner->m_instructionsLeft;
            frame.position = static_cast<int32_t>(second.next);
            if (!operateThen(current, second, *program, frameEnded))
                break;
        } else if (current.kind == kStepCall) {
            if (!call(current.b, current.a == kTokNew))
                break;
        } else if (!step(current, *program, frameEnded)) {
            break;
        }
        if (frameEnded)
            endFrame(true);
        if (callback && (!afterCallsOnly || current.kind == kStepCall) &&
            m_runner.status() == kScriptOk && !m_run.m_finished && callback(data))
            break;
    }
    if (outermost) {
        m_run.m_timeUsedMs += nowMs() - m_startMs;
        t_outermost = nullptr;
    }
    --t_activeRuns;
    if (m_runner.status() != kScriptOk) {
        // The line of the failing frame stays with the error.
        ScriptErrorInfo& error = m_runner.error();
        error.line = m_runner.frame().line;
        error.functionName = m_runner.frame().name();
        m_runner.clearStack();
        m_run.m_finished = true;
    }
    return m_runner.status();
}

bool ScriptMachine::resolveConstant(const ScriptStep& step, const ScriptMemberName& name,
                                    bool read) {
    if (step.variable >= 0 && m_runner.frame().slotBase >= 0) {
        if (pushVariable(step) || m_runner.status() != kScriptOk)
            return m_runner.status() == kScriptOk;
    }
    ScriptMemberRef found;
    int32_t scope = -1;
    if (!foundAsLast(step, name, found, step.callee ? &scope : nullptr)) {
        ScriptStatus status = kScriptMemberUnknown;
        if (m_runner.frame().slotBase >= 0) {
            // A name that no scope has becomes a member of the activation
            // object, which the frame then needs.
            findName(status, name, found, m_runner.frame().scopes());
            if (status == kScriptMemberUnknown && !makeActivation())
                return false;
        }
        const ScriptValueList& scopes = m_runner.frame().scopes();
        ScriptObject* innermost =
            scopes.count() ? m_store.objectOf(scopes.at(scopes.count() - 1)) : nullptr;
        const int32_t base = innermost ? innermost->plainMemberBase() : -1;
        const bool plain = base >= 0;
        if (status == kScriptMemberUnknown)
            lookupName(status, name, found, scopes);
        if (status != kScriptOk)
            return status == kScriptObjectUnknown ? failWithDetail(status, name.text)
                                                  : fail(status);
        step.innermost = plain && found.object == innermost && found.memberIdentifier == 0 &&
                                 found.memberIndex >= base
                             ? found.memberIndex - base
                             : -1;
        rememberOuter(step, found, scopes);
    }
    if (step.callee && pushCallee(found, scope))
        return m_runner.status() == kScriptOk;
    ScriptValue value;
    // A member of a plain object that is read next is pushed as its value
    // (a member without one stays a reference, as the read leaves it).
    const int32_t holderBase = found.object ? found.object->plainMemberBase() : -1;
    if (read && holderBase >= 0 && found.memberIdentifier == 0 && found.memberIndex >= holderBase) {
        auto* holder = static_cast<ScriptPlainObject*>(found.object);
        const auto member = static_cast<uint32_t>(found.memberIndex - holderBase);
        if (member < holder->memberCount() && holder->readMember(member, m_store, value))
            return push(value);
    }
    // A plain member holding a host object whose member a call takes: the
    // object's value stands on the stack at once, as that member's lookup
    // would leave it there, without a reference to the plain member between.
    if (step.calleeObject && !m_suspendsAnywhere && holderBase >= 0 &&
        found.memberIdentifier == 0 && found.memberIndex >= holderBase) {
        auto* holder = static_cast<ScriptPlainObject*>(found.object);
        const auto member = static_cast<uint32_t>(found.memberIndex - holderBase);
        const ScriptValue* held =
            member < holder->memberCount() ? &holder->memberValue(member) : nullptr;
        ScriptMemberRef from;
        if (held && held->tag() == ScriptValue::Reference && hostCalleeObject(*held, from)) {
            m_store.copyValue(value, *held);
            return push(value);
        }
    }
    const ScriptStatus status = m_store.newReferenceValue(value, found);
    if (status != kScriptOk)
        return fail(status);
    return push(value);
}

bool ScriptMachine::pushCallee(const ScriptMemberRef& found, int32_t scopeOfFound) {
    uint32_t position = 0;
    ScriptPlainObject* holder = ScriptPlainObject::directMember(found, position);
    if (!holder || holder->memberValue(position).isEmpty())
        return false;
    // The call's this: the holder when it is a plain object that is no
    // scope object, as one of the frame's scopes holds it (the innermost
    // such scope). Only a store's own plain objects have member base 0.
    int32_t scope = -1;
    if ((holder->plainMemberBase() == 0 || holder->kind() == kScriptKindPlain) &&
        !holder->keepsUndefined()) {
        const ScriptValueList& scopes = m_runner.frame().scopes();
        scope = scopeOfFound;
        for (uint32_t i = scopes.count(); i-- > 0 && scope < 0;) {
            const ScriptMemberRef* object = m_store.referenceOf(scopes.at(i));
            if (object && object->object == holder && object->memberIndex == -1 &&
                object->memberIdentifier == 0)
                scope = static_cast<int32_t>(i);
        }
        if (scope < 0)
            return false;
    }
    // The callee's value: most often a function's, whose reference slot
    // gives the function at once.
    const ScriptValue& held = holder->memberValue(position);
    ScriptValue value;
    ScriptFunction* function = nullptr;
    ScriptReferenceSlot* slot = m_store.referenceSlot(held);
    if (slot && slot->countOrNext > 0) {
        m_store.copyReference(value, held, *slot);
        const ScriptMemberRef& target = slot->value;
        if (target.object && target.memberIndex == -1 && target.memberIdentifier == 0 &&
            target.object->isScriptFunction())
            function = static_cast<ScriptFunction*>(target.object);
    } else {
        m_store.copyValue(value, held);
    }
    const uint32_t word = value.word;
    if (!push(value))
        return true;
    m_run.m_calleeAt = static_cast<int32_t>(m_stack.valueCount() - 1);
    m_run.m_calleeDepth = m_runner.depth();
    m_run.m_calleeScope = scope;
    m_run.m_calleeFunction = function;
    m_run.m_calleeWord = word;
    return true;
}

bool ScriptMachine::pushVariable(const ScriptStep& step) {
    ScriptValue value;
    if (step.variableUse == ScriptProgram::kVariableTarget) {
        value.word = (static_cast<uint32_t>(step.variable) << 4) | kVariableTag;
        return push(value);
    }
    ScriptScopeRecord& frame = m_runner.frame();
    ScriptValue& held = m_runner.variable(frame.slotBase + step.variable);
    if (held.isEmpty()) {
        // A member without a value is read as a reference to it.
        makeActivation();
        return false;
    }
    if (step.variableUse == ScriptProgram::kVariableReturned && !m_suspendsAnywhere &&
        !frame.constructing && m_owner->m_instructionsLeft > 0 &&
        frame.position + 2 <= frame.codeEnd) {
        // The Return that follows runs with it, counted as the instruction
        // it is; the variable goes with the frame, so its value moves.
        --m_owner->m_instructionsLeft;
        value = held;
        held = ScriptValue();
        return returnValue(value);
    }
    m_store.copyValue(value, held);
    return push(value);
}

ScriptStatus ScriptMachine::takeActivation(ScriptValue& activation) {
    if (m_run.m_spareCount > 0) {
        activation = m_run.m_spareActivations[--m_run.m_spareCount];
        return kScriptOk;
    }
    return m_store.newPlainObject(activation);
}

bool ScriptMachine::makeActivation() {
    ScriptScopeRecord& frame = m_runner.frame();
    if (frame.slotBase < 0)
        return true;
    const ScriptProgram* program = frame.unit() ? programOf(*frame.unit()) : nullptr;
    if (!program || frame.functionIndex < 0)
        return fail(kScriptUnreachableState);
    const ScriptProgram::Function& info =
        program->function(static_cast<uint32_t>(frame.functionIndex));
    ScriptValue activation;
    ScriptStatus status = takeActivation(activation);
    auto* object = static_cast<ScriptPlainObject*>(m_store.objectOf(activation));
    if (status == kScriptOk && !object)
        status = kScriptNoMemory;
    // The members in the order the call declares them: parameters, then
    // variables.
    for (uint32_t i = 0; i < info.variableCount && status == kScriptOk; ++i) {
        const ScriptMemberName& name = program->variable(info.firstVariable + i);
        if (!object->appendValue(name.text, scriptNameHash(name), m_store,
                                 m_runner.variable(frame.slotBase + static_cast<int32_t>(i))))
            status = kScriptNoMemory;
    }
    if (status == kScriptOk && frame.scopesOf) {
        status = frame.scopeList.borrowFrom(*frame.scopesOf);
        frame.scopeList.setStore(&m_store);
        frame.scopesOf = nullptr;
    }
    if (status == kScriptOk)
        status = frame.scopeList.appendMoved(activation);
    if (status != kScriptOk) {
        m_store.release(activation);
        return fail(status);
    }
    frame.activation = 1;
    ScriptMemberRef member;
    member.object = object;
    member.memberFlag = 1;
    const int32_t base = object->plainMemberBase();
    auto toReference = [&](ScriptValue& word) {
        if (word.tag() != kVariableTag || status != kScriptOk)
            return;
        member.memberIndex = base + static_cast<int32_t>(word.index());
        word = ScriptValue();
        status = m_store.newReferenceValue(word, member);
    };
    for (uint32_t i = static_cast<uint32_t>(frame.stackHeight); i < m_stack.valueCount(); ++i)
        toReference(m_stack.valueAt(i));
    toReference(m_run.m_result);
    m_runner.releaseVariables(frame.slotBase);
    frame.slotBase = -1;
    return fail(status);
}

inline bool ScriptMachine::foundAsLast(const ScriptStep& step, const ScriptMemberName& name,
                                       ScriptMemberRef& found, int32_t* scope) {
    const ScriptValueList& scopes = m_runner.frame().scopes();
    const ScriptMemberRef* innermostRef =
        scopes.count() ? m_store.referenceOf(scopes.at(scopes.count() - 1)) : nullptr;
    ScriptObject* innermost = innermostRef ? innermostRef->object : nullptr;
    // Objects with a member base are plain objects or derive from them.
    const int32_t base = innermost ? innermost->plainMemberBase() : -1;
    // The innermost scope is asked first: when its member at the position
    // the name had last time still has the name, that is what the lookup
    // finds (a name is on one member at most, and an object with a member
    // base sends a name to its plain members the same way each time).
    const auto position = static_cast<uint32_t>(step.innermost);
    if (base >= 0 && step.innermost >= 0) {
        const auto* plain = static_cast<const ScriptPlainObject*>(innermost);
        if (position < plain->memberCount() && plain->memberIs(position, name.text, name.hash)) {
            found = ScriptMemberRef();
            found.object = innermost;
            found.memberIndex = base + step.innermost;
            found.memberFlag = 1;
            if (scope && innermostRef->memberIndex == -1 && innermostRef->memberIdentifier == 0)
                *scope = static_cast<int32_t>(scopes.count() - 1);
            return true;
        }
    }
    return foundWhereLast(step, name, scopes, found);
}

bool ScriptMachine::withConstant(const ScriptStep& step, const ScriptProgram& program,
                                 uint32_t position) {
    ScriptScopeRecord& frame = m_runner.frame();
    const ScriptStep& second = program.step(position + 3);
    const ScriptStep& operation = program.step(step.withName ? position + 6 : second.next);
    const bool jumps = step.withConstant == ScriptProgram::kWithConstantJump;
    const ScriptStep* jump = jumps ? &program.step(operation.next) : nullptr;
    const uint32_t end = jumps ? jump->next : operation.next;
    // PushName, Resolve, the push (or PushName and Resolve) and the
    // operator (and the jump); the first is counted already.
    const uint32_t more = (step.withName ? 4 : 3) + (jumps ? 1 : 0);
    if (end > static_cast<uint32_t>(frame.codeEnd) || m_owner->m_instructionsLeft < more)
        return false;
    const ScriptValue* held = valueFoundAsLast(step, program);
    double x = 0;
    if (!held || !numberIn(*held, x))
        return false;
    double y = 0;
    uint32_t secondTag = ScriptValue::Number;
    // The other operand's whole number, when it is a small number or an
    // integer constant.
    bool whole = false;
    int32_t wholeY = 0;
    if (step.withName) {
        const ScriptValue* other = valueFoundAsLast(second, program);
        if (!other || !numberIn(*other, y))
            return false;
        secondTag = other->kind();
        whole = other->isSmallNumber();
        wholeY = other->smallNumber();
    } else if (second.kind == kStepPushInteger) {
        wholeY = static_cast<int32_t>(second.a);
        y = static_cast<double>(wholeY);
        secondTag = ScriptValue::Integer;
        whole = true;
    } else {
        y = second.number;
    }
    const uint32_t token = operation.a;
    m_owner->m_instructionsLeft -= more;
    frame.position = static_cast<int32_t>(end);
    if (jumps) {
        jumpIf(*jump, answerForNumbers(token, held->kind(), secondTag, x, y));
        return true;
    }
    ScriptValue result;
    ScriptStatus status = kScriptOk;
    if (isComparison(token))
        status =
            m_store.newBooleanValue(result, answerForNumbers(token, held->kind(), secondTag, x, y));
    else if (!whole || !held->isSmallNumber() ||
             !smallSumOrDifference(token, held->smallNumber(), wholeY, result))
        status = m_store.newNumberValue(result, arithmeticOf(token, x, y));
    if (status == kScriptOk && operation.then == ScriptProgram::kThenReturn &&
        frame.slotBase >= 0 && !frame.constructing && m_owner->m_instructionsLeft > 0 &&
        program.step(end).next <= static_cast<uint32_t>(frame.codeEnd)) {
        // The Return of the value runs with them, counted as the
        // instruction it is.
        --m_owner->m_instructionsLeft;
        returnValue(result);
        return true;
    }
    pushNew(status, result);
    return true;
}

bool ScriptMachine::mathCall(const ScriptStep& step, const ScriptProgram& program,
                             uint32_t position) {
    ScriptScopeRecord& frame = m_runner.frame();
    const ScriptStep& call = program.step(step.callAt);
    const uint32_t more = step.mathInstructions - 1u; // the first is counted
    if (call.next > static_cast<uint32_t>(frame.codeEnd) || m_owner->m_instructionsLeft < more)
        return false;
    const ScriptStep& member = program.step(position + 3);
    const uint32_t function = program.name(member.a).number;
    if (!ScriptMath::isMathFunction(function, call.b))
        return false;
    // What the name holds: the Math object itself, whose members are its
    // functions by their numbers.
    const ScriptValue* held = valueFoundAsLast(step, program);
    const ScriptMemberRef* object = held ? m_store.referenceOf(*held) : nullptr;
    if (!object || object->object != &m_run.m_context.math() || object->memberIndex != -1 ||
        object->memberIdentifier != 0)
        return false;
    double x[2] = {std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::quiet_NaN()};
    uint32_t q = member.next + 2;
    for (uint32_t i = 0; i < call.b; ++i) {
        const ScriptStep& argument = program.step(q);
        if (argument.resolves) {
            const ScriptValue* value = valueFoundAsLast(argument, program);
            if (!value || !numberIn(*value, x[i]))
                return false;
            q += 3;
        } else {
            x[i] = argument.kind == kStepPushInteger
                       ? static_cast<double>(static_cast<int32_t>(argument.a))
                       : argument.number;
            q = argument.next;
        }
    }
    m_owner->m_instructionsLeft -= more;
    frame.position = static_cast<int32_t>(call.next);
    ScriptValue result;
    pushNew(m_store.newNumberValue(result, ScriptMath::mathFunction(function, x)), result);
    return true;
}

const ScriptValue* ScriptMachine::valueFoundInScopes(const ScriptStep& step,
                                                     const ScriptProgram& program) {
    ScriptMemberRef found;
    if (!foundAsLast(step, program.name(step.a), found))
        return nullptr;
    const auto* holder = static_cast<const ScriptPlainObject*>(found.object);
    const auto member = static_cast<uint32_t>(found.memberIndex - found.object->plainMemberBase());
    return member < holder->memberCount() ? &holder->memberValue(member) : nullptr;
}

bool ScriptMachine::foundWhereLast(const ScriptStep& step, const ScriptMemberName& name,
                                   const ScriptValueList& scopes, ScriptMemberRef& found) const {
    const uint32_t count = scopes.count();
    const auto depth = static_cast<uint32_t>(step.outerDepth);
    if (step.outerPosition < 0 || depth == 0 || depth >= count)
        return false;
    const uint32_t hash = scriptNameHash(name);
    // The scopes inside the one that had the name must still not have it:
    // each is a store's plain object, whose members are its names.
    for (uint32_t j = count - 1; j > count - 1 - depth; --j) {
        ScriptObject* inner = m_store.objectOf(scopes.at(j));
        if (!inner)
            continue;
        if (inner->plainMemberBase() != 0 ||
            static_cast<ScriptPlainObject*>(inner)->findMemberName(name.text, hash) >= 0)
            return false;
    }
    ScriptObject* holder = m_store.objectOf(scopes.at(count - 1 - depth));
    const int32_t base = holder ? holder->plainMemberBase() : -1;
    if (base < 0)
        return false;
    const auto* plain = static_cast<const ScriptPlainObject*>(holder);
    const auto position = static_cast<uint32_t>(step.outerPosition);
    if (position >= plain->memberCount() || !plain->memberIs(position, name.text, hash))
        return false;
    found = ScriptMemberRef();
    found.object = holder;
    found.memberIndex = base + step.outerPosition;
    found.memberFlag = 1;
    return true;
}

void ScriptMachine::rememberOuter(const ScriptStep& step, const ScriptMemberRef& found,
                                  const ScriptValueList& scopes) const {
    step.outerPosition = -1;
    const int32_t base = found.object ? found.object->plainMemberBase() : -1;
    const uint32_t count = scopes.count();
    if (base < 0 || found.memberIdentifier != 0 || found.memberIndex < base || count < 2)
        return;
    for (uint32_t j = count - 1; j-- > 0;) {
        if (m_store.objectOf(scopes.at(j)) == found.object) {
            step.outerDepth = static_cast<int32_t>(count - 1 - j);
            step.outerPosition = found.memberIndex - base;
            return;
        }
    }
}

bool ScriptMachine::constantMember(const ScriptMemberName& name, bool asCallee, bool read) {
    // The object lies on the stack, the name would be pushed over it.
    if (!hasValues(1))
        return fail(kScriptStackUnderflow);
    bool measured = true;
    if (read && name.number == kIdentifierLength && textLength(measured))
        return measured;
    ScriptMemberRef found;
    const ScriptValue* holding = nullptr;
    ScriptObject* object =
        asCallee ? hostCalleeObject(m_stack.valueFromTop(0), found, nullptr, &holding) : nullptr;
    if (object) {
        // A host object's member that a call takes: found as memberOf finds
        // it, while what denotes the object stays on the stack for the call,
        // which takes the member from the run instead of a reference slot.
        ScriptStatus status = kScriptOk;
        object->findMember(status, name, found, true);
        if (status != kScriptOk)
            return status == kScriptMemberUnknown ? failWithDetail(status, name.text)
                                                  : fail(status);
        if (found.object == object && (found.memberIndex != -1 || found.memberIdentifier != 0)) {
            if (holding) {
                // The object itself takes the member's place on the stack:
                // the call is on the object the member holds now, whatever
                // the arguments do to the member.
                ScriptValue value;
                m_store.copyValue(value, *holding);
                m_store.moveValue(m_stack.valueFromTop(0), value);
            }
            m_run.m_calleeAt = static_cast<int32_t>(m_stack.valueCount() - 1);
            m_run.m_calleeDepth = m_runner.depth();
            m_run.m_calleeScope = -1;
            m_run.m_calleeFunction = nullptr;
            m_run.m_calleeMember = found;
            return true;
        }
        ScriptValue result;
        status = m_store.newReferenceValue(result, found);
        if (status != kScriptOk)
            return fail(status);
        m_store.moveValue(m_stack.valueFromTop(0), result);
        return true;
    }
    ScriptValue left;
    m_stack.popInto(left);
    ScriptValue result;
    const bool ok = memberOf(left, name, result);
    m_store.release(left);
    return pushResult(ok, result);
}

bool ScriptMachine::textLength(bool& ok) {
    ScriptValue& top = m_stack.valueFromTop(0);
    const ScriptValue* text = &top;
    if (const ScriptMemberRef* held = m_store.referenceOf(top)) {
        // Only a store's plain object sends the name to the member's value.
        uint32_t position = 0;
        const ScriptPlainObject* holder = ScriptPlainObject::directMember(*held, position);
        if (!holder || holder->plainMemberBase() != 0)
            return false;
        text = &holder->memberValue(position);
    }
    const ScriptStringSlot* slot = m_store.stringSlot(*text);
    if (!slot)
        return false;
    ScriptValue length;
    const ScriptStatus status = m_store.newNumberValue(length, slot->value.length());
    if (status == kScriptOk)
        m_store.moveValue(top, length);
    ok = fail(status);
    return true;
}

bool ScriptMachine::step(const ScriptStep& step, const ScriptProgram& program, bool& frameEnded) {
    ScriptScopeRecord& frame = m_runner.frame();
    ScriptValue value;
    switch (step.kind) {
    case kStepReturn:
        if (step.a == 1) {
            if (!hasValues(1))
                return false;
            m_stack.popInto(value);
            if (frame.slotBase >= 0 && !frame.constructing)
                return returnValue(value);
            m_store.moveValue(m_run.m_result, value);
        } else {
            m_store.release(m_run.m_result);
        }
        frameEnded = true;
        return true;
    case kStepCall:
        return call(step.b, step.a == kTokNew);
    case kStepOperator:
        return operate(step.a);
    case kStepResolve: {
        if (!hasValues(1))
            return false;
        ScriptValue& top = m_stack.valueFromTop(0);
        if (top.tag() == ScriptValue::Reference)
            return true;
        ScriptMemberName name;
        if (top.tag() == ScriptValue::Identifier) {
            if (top.index() == kIdentifierThis) {
                m_store.copyValue(value, frame.self());
                if (value.isEmpty())
                    value = ScriptValue::undefined();
                m_store.moveValue(top, value);
                return true;
            }
            name = memberNameOf(top.index());
        } else if (const ScriptStringSlot* text = m_store.stringSlot(top)) {
            name = makeMemberName(text->value);
        } else {
            return fail(kScriptCannotResolve);
        }
        // A name looked up by itself sees the frame's variables as members.
        if (frame.slotBase >= 0 && !makeActivation())
            return false;
        ScriptStatus status = kScriptOk;
        resolveName(status, name, value, frame.scopeList);
        if (status != kScriptOk)
            return status == kScriptObjectUnknown ? failWithDetail(status, name.text)
                                                  : fail(status);
        m_store.moveValue(m_stack.valueFromTop(0), value);
        return true;
    }
    case kStepPopResult:
        if (!hasValues(1))
            return false;
        m_stack.popInto(value);
        m_store.moveValue(m_run.m_result, value);
        return true;
    case kStepPushBoolean:
        return pushNew(m_store.newBooleanValue(value, step.a != 0), value);
    case kStepPushNumber:
        return pushNew(m_store.newNumberValue(value, step.number), value);
    case kStepPushInteger:
        return pushNew(m_store.newIntegerValue(value, static_cast<int32_t>(step.a)), value);
    case kStepPushString:
    case kStepPushName:
        return pushNew(m_store.newStringValue(value, program.name(step.a).text), value);
    case kStepPushIdentifier:
        value = ScriptValue::identifier(step.a);
        return push(value);
    case kStepJump:
    case kStepJumpIfFalse:
    case kStepJumpIfTrue: {
        const uint32_t target = step.a;
        if (target < static_cast<uint32_t>(frame.codeStart) ||
            target > static_cast<uint32_t>(frame.codeEnd))
            return fail(kScriptBadOpcode);
        if (step.kind == kStepJump) {
            frame.position = static_cast<int32_t>(target);
            return true;
        }
        if (!hasValues(1))
            return false;
        m_stack.popInto(value);
        bool truth = false;
        const ScriptStatus status =
            dereference(value) ? m_store.toBoolean(value, truth) : m_runner.status();
        m_store.release(value);
        if (status != kScriptOk)
            return fail(kScriptNoMemory);
        return jumpIf(step, truth);
    }
    case kStepLine:
        frame.line = static_cast<int32_t>(step.a);
        return true;
    case kStepBadLiteral:
        return fail(kScriptBadLiteralNumber);
    default:
        return fail(kScriptBadOpcode);
    }
}

bool ScriptMachine::operateThen(const ScriptStep& first, const ScriptStep& second,
                                const ScriptProgram& program, bool& frameEnded) {
    const int64_t above = static_cast<int64_t>(m_stack.valueCount()) - m_runner.frame().stackHeight;
    if (above >= 2 && first.then == ScriptProgram::kThenJump) {
        // Two numbers decide the jump without a boolean between.
        const ScriptValue& a = m_stack.valueFromTop(1);
        const ScriptValue& b = m_stack.valueFromTop(0);
        double x = 0;
        double y = 0;
        if (numberIn(a, x) && numberIn(b, y)) {
            const bool answer = answerForNumbers(first.a, a.kind(), b.kind(), x, y);
            m_stack.popValues(nullptr, 2);
            return jumpIf(second, answer);
        }
    } else if (above >= 2 && first.then == ScriptProgram::kThenReturn && isArithmetic(first.a) &&
               m_runner.frame().slotBase >= 0 && !m_runner.frame().constructing) {
        // The arithmetic of two numbers is returned as it is made; the
        // operands go with the frame's leftovers.
        ScriptValue& a = m_stack.valueFromTop(1);
        const ScriptValue& b = m_stack.valueFromTop(0);
        double x = 0;
        double y = 0;
        ScriptValue result;
        if (a.isSmallNumber() && b.isSmallNumber() &&
            smallSumOrDifference(first.a, a.smallNumber(), b.smallNumber(), result))
            return returnValue(result);
        if (numberIn(a, x) && numberIn(b, y)) {
            const double z = arithmeticOf(first.a, x, y);
            ScriptNumberSlot* own = m_store.numberSlot(a);
            if (own && own->countOrNext == 1) {
                own->value = z;
                result = a;
                a = ScriptValue();
            } else {
                const ScriptStatus status = m_store.newNumberValue(result, z);
                if (status != kScriptOk)
                    return fail(status);
            }
            return returnValue(result);
        }
    } else if (above >= 1 && first.then == ScriptProgram::kThenKeep && first.a != kTokAssign) {
        // An increment's result goes to the result register.
        ScriptValue target;
        m_stack.popInto(target);
        ScriptValue result;
        const bool ok = increment(first.a, target, result);
        if (ok)
            m_store.moveValue(m_run.m_result, result);
        m_store.release(result);
        m_store.release(target);
        return ok;
    } else if (above >= 2 && first.then == ScriptProgram::kThenKeep) {
        // The assignment's result, its target, goes to the result register
        // as PopResult would take it.
        const uint32_t base = m_stack.valueCount() - 2;
        if (!dereference(m_stack.valueAt(base + 1)))
            return false;
        ScriptValue ops[2];
        m_stack.popValues(ops, 2);
        const bool ok = assign(ops[0], ops[1]);
        if (ok)
            m_store.moveValue(m_run.m_result, ops[0]);
        m_store.release(ops[0]);
        m_store.release(ops[1]);
        return ok;
    }
    return operate(first.a) && step(second, program, frameEnded);
}

bool ScriptMachine::endFrame(bool returned) {
    ScriptScopeRecord& frame = m_runner.frame();
    if (!returned && !frame.keepResult)
        m_store.release(m_run.m_result);
    if (m_runner.depth() == 0) {
        m_run.m_finished = true;
        return true;
    }
    ScriptValue result;
    m_store.moveValue(result, m_run.m_result);
    if (!dereference(result)) {
        m_store.release(result);
        return false;
    }
    if (frame.constructing &&
        (result.tag() != ScriptValue::Reference || !m_store.objectOf(result))) {
        m_store.release(result);
        m_store.copyValue(result, frame.self());
    }
    // Leftovers of the frame, then its arguments and callee.
    const int64_t above = static_cast<int64_t>(m_stack.valueCount()) - frame.stackHeight;
    if (above > 0)
        m_stack.popValues(nullptr, static_cast<uint32_t>(above));
    if (frame.activation)
        keepActivation(frame);
    if (frame.slotBase >= 0)
        m_runner.releaseVariables(frame.slotBase);
    m_stack.popValues(nullptr, static_cast<uint32_t>(frame.argumentCount) + 1);
    m_runner.leaveFrame();
    if (result.isEmpty())
        result = ScriptValue::undefined();
    return push(result);
}

bool ScriptMachine::returnValue(ScriptValue& result) {
    ScriptScopeRecord& frame = m_runner.frame();
    // What the result register held goes, as when it takes the value.
    if (!m_run.m_result.isEmpty())
        m_store.release(m_run.m_result);
    if (result.tag() == ScriptValue::Reference && !dereference(result)) {
        m_store.release(result);
        return false;
    }
    // The frame's variables go, then its leftovers, arguments and callee,
    // and the value takes the callee's place (most of these words hold no
    // slot: numbers, and the arguments the call moved out).
    m_runner.releaseVariables(frame.slotBase);
    ScriptStatus status = kScriptOk;
    const int64_t above = static_cast<int64_t>(m_stack.valueCount()) - frame.stackHeight;
    m_stack.replaceTop(static_cast<uint32_t>(above > 0 ? above : 0) +
                           static_cast<uint32_t>(frame.argumentCount) + 1,
                       result, status);
    m_runner.leaveFrame();
    return fail(status);
}

void ScriptMachine::keepActivation(ScriptScopeRecord& frame) {
    frame.activation = 0;
    const uint32_t count = frame.scopeList.count();
    if (count == 0 || m_run.m_spareCount == ScriptRun::kSpareActivations ||
        !m_store.holdsOnly(frame.scopeList.at(count - 1)))
        return;
    // Nothing but the frame sees the object: emptied, it is as new.
    ScriptValue activation = frame.scopeList.takeLast();
    static_cast<ScriptPlainObject*>(m_store.objectOf(activation))->clearMembers();
    m_run.m_spareActivations[m_run.m_spareCount++] = activation;
}

ScriptObject* ScriptMachine::hostCalleeObject(const ScriptValue& left, ScriptMemberRef& from,
                                              const ScriptObject* known,
                                              const ScriptValue** holding) const {
    const ScriptMemberRef* held = m_store.referenceOf(left);
    if (!held || !held->object)
        return nullptr;
    from = *held;
    if (held->memberIndex != -1 || held->memberIdentifier != 0) {
        // A plain object's member: its value's object is asked, when the
        // value is the object itself.
        uint32_t position = 0;
        const ScriptPlainObject* plain = ScriptPlainObject::directMember(*held, position);
        const ScriptValue* value = plain ? &plain->memberValue(position) : nullptr;
        const ScriptMemberRef* inner =
            value && value->tag() != ScriptValue::String ? m_store.referenceOf(*value) : nullptr;
        if (!holding || !inner || !inner->object || inner->memberIndex != -1 ||
            inner->memberIdentifier != 0)
            return nullptr;
        from = ScriptMemberRef();
        from.object = inner->object;
        *holding = value;
    }
    ScriptObject* object = from.object;
    // The object a member was found on for this call is one already.
    if (object == known)
        return object;
    if (object->plainMemberBase() >= 0)
        return nullptr;
    const int32_t kind = object->kind();
    return kind != kScriptKindPlain && kind != kScriptKindFunction ? object : nullptr;
}

bool ScriptMachine::calleeAsReference(ScriptValue& callee) {
    ScriptMemberRef member = m_run.m_calleeMember;
    m_run.m_calleeMember = ScriptMemberRef();
    // constantMember left the object's value; its object now, as a change
    // of object moves every reference to the old one (to none, maybe).
    const ScriptMemberRef* held = m_store.referenceOf(callee);
    if (!held || held->memberIndex != -1 || held->memberIdentifier != 0)
        return fail(kScriptUnreachableState);
    member.object = held->object;
    ScriptValue reference;
    const ScriptStatus status = m_store.newReferenceValue(reference, member);
    if (status != kScriptOk)
        return fail(status);
    m_store.moveValue(callee, reference);
    return true;
}

bool ScriptMachine::callAny(uint32_t count, bool construct) {
    if (!hasValues(count + 1))
        return false;
    ScriptValue& callee = m_stack.valueFromTop(count);
    ScriptValue thisValue;
    ScriptStatus status = kScriptOk;
    bool read = false;
    if (m_run.m_calleeMember.object) {
        const bool pushed = !construct && m_runner.depth() == m_run.m_calleeDepth &&
                            m_run.m_calleeAt == static_cast<int64_t>(m_stack.valueCount()) -
                                                    static_cast<int64_t>(count) - 1;
        m_run.m_calleeAt = -1;
        ScriptMemberRef from;
        ScriptObject* object =
            pushed ? hostCalleeObject(callee, from, m_run.m_calleeMember.object) : nullptr;
        if (!object) {
            if (!calleeAsReference(callee))
                return false;
        } else {
            // What the call of the member's reference does: the member is
            // read (a method has no value), then its object calls it.
            ScriptMemberRef target = m_run.m_calleeMember;
            m_run.m_calleeMember = ScriptMemberRef();
            target.object = object;
            ScriptValue value;
            object->getValue(status, target, m_store, value, kScriptHintAny);
            if (status == kScriptOk) {
                // The member's value is the callee, as the read leaves it.
                m_store.moveValue(callee, value);
                read = true;
            } else {
                m_store.release(value);
                if (status != kScriptCannotGet)
                    return fail(status);
                return callHostMember(target, count);
            }
        }
    }
    if (m_run.m_calleeAt >= 0) {
        const bool pushed = !construct && m_runner.depth() == m_run.m_calleeDepth &&
                            m_run.m_calleeAt == static_cast<int64_t>(m_stack.valueCount()) -
                                                    static_cast<int64_t>(count) - 1;
        m_run.m_calleeAt = -1;
        if (ScriptFunction* function = pushed ? pushedFunction(callee) : nullptr)
            return enterPushedFunction(*function, count);
        // Nothing but a script function sees its this.
        read = pushed;
    }
    if (read) {
        // The callee is its value already, and this is none.
    } else if (construct) {
        status = m_store.newPlainObject(thisValue);
        if (status != kScriptOk)
            return fail(status);
    } else if (const ScriptMemberRef* held = m_store.referenceOf(callee)) {
        // Only plain objects (and what derives from them) are of that kind.
        const bool member = held->memberIndex != -1 || held->memberIdentifier != 0;
        if (member && held->object && held->object->kind() == kScriptKindPlain &&
            !static_cast<ScriptPlainObject*>(held->object)->keepsUndefined()) {
            uint32_t position = 0;
            const ScriptPlainObject* holder = ScriptPlainObject::directMember(*held, position);
            if (holder && !holder->memberValue(position).isEmpty() &&
                m_store.becomesObjectValue(callee)) {
                // The callee's own slot now stands for the holder, this; the
                // callee is the member's value, as dereferencing it gives.
                thisValue = callee;
                callee = ScriptValue();
                m_store.copyValue(callee, holder->memberValue(position));
                read = true;
            } else {
                status = m_store.newObjectValue(thisValue, held->object);
            }
        }
        if (status != kScriptOk)
            return fail(status);
    }
    if (!read && !dereference(callee)) {
        m_store.release(thisValue);
        return false;
    }
    const ScriptMemberRef* reference = m_store.referenceOf(callee);
    if (!reference) {
        m_store.release(thisValue);
        return fail(kScriptInvalidType);
    }
    ScriptMemberRef target = *reference;
    if (!target.object && target.memberIdentifier == kIdentifierEval && !construct) {
        m_store.release(thisValue);
        // The text runs in the frame's scopes, its activation object among them.
        return makeActivation() && eval(count);
    }
    if (!target.object) {
        m_store.release(thisValue);
        return fail(kScriptInvalidType);
    }
    if (construct) {
        ScriptMemberRef constructor;
        target.object->findMember(status, memberNameOf(kIdentifierCallMember), constructor, false);
        if (status != kScriptOk) {
            m_store.release(thisValue);
            return fail(kScriptInvalidType);
        }
        target = constructor;
    }
    if (target.object->isScriptFunction()) {
        auto* function = static_cast<ScriptFunction*>(target.object);
        const bool entered = enterFunction(*function, count, construct, thisValue);
        m_store.release(thisValue);
        return entered;
    }
    m_store.release(thisValue);
    return callHostMember(target, count);
}

bool ScriptMachine::callHostMember(const ScriptMemberRef& target, uint32_t count) {
    ScriptStatus status = kScriptOk;
    ScriptValue result;
    target.object->callMember(status, target, count, m_stack, result);
    if (status != kScriptOk) {
        m_store.release(result);
        if (status == kScriptMemberUnknown && m_runner.status() == kScriptOk)
            m_runner.error().detail = identifierText(target.memberIdentifier);
        return fail(status);
    }
    m_stack.popValues(nullptr, count + 1);
    if (result.isEmpty())
        result = ScriptValue::undefined();
    return push(result);
}

bool ScriptMachine::enterFunction(ScriptFunction& function, uint32_t count, bool construct,
                                  ScriptValue& thisValue, const ScriptValue* thisOf) {
    ScriptCode* code = function.code();
    const int32_t index = function.functionIndex();
    // A function that keeps its variables itself keeps its entry in its
    // unit's program from the first call on, while that program stands.
    const ScriptProgram* program = nullptr;
    const auto* entry =
        code ? static_cast<const ScriptProgram::Function*>(function.keptEntry(code->cacheChanges()))
             : nullptr;
    if (entry) {
        if (m_runner.depth() >= kMaxCallDepth)
            return fail(kScriptNoResources);
    } else {
        if (!code || index < 0 || static_cast<uint32_t>(index) >= code->functionCount())
            return fail(kScriptInvalidType);
        if (m_runner.depth() >= kMaxCallDepth)
            return fail(kScriptNoResources);
        // The program keeps each function's range, checked once.
        program = programOf(*code);
        if (!program) {
            const ScriptFunctionRange range = code->function(static_cast<uint32_t>(index));
            const bool fits = range.first >= 0 && range.end >= range.first &&
                              static_cast<uint32_t>(range.end) <= code->codeLength();
            return fail(fits ? kScriptNoMemory : kScriptBadOpcode);
        }
        entry = &program->function(static_cast<uint32_t>(index));
        if (!entry->rangeFits)
            return fail(kScriptBadOpcode);
        if (entry->ownVariables)
            function.keepEntry(entry, code->cacheChanges());
    }
    const ScriptProgram::Function& info = *entry;
    // The caller's record stays where it is and the callee's is entered
    // above it; a failure leaves it again.
    ScriptStatus status = kScriptOk;
    ScriptScopeRecord* entered = m_runner.enterFrame(status);
    if (!entered)
        return fail(status);
    // Every field is set: a left record keeps those that hold nothing.
    ScriptScopeRecord& frame = *entered;
    frame.line = info.line;
    frame.store = &m_store;
    // The callee below the arguments keeps the function, and with it its
    // unit, scopes and name, for as long as the frame runs.
    frame.codeOf = code;
    frame.codeStart = info.first;
    frame.codeEnd = info.end;
    frame.position = info.first;
    frame.argumentCount = static_cast<int32_t>(count);
    frame.keepResult = 0;
    frame.constructing = construct ? 1 : 0;
    frame.activation = 0;
    // A left record's this is empty, and most calls give none.
    if (!thisValue.isEmpty())
        m_store.moveValue(frame.thisValue, thisValue);
    frame.thisOf = thisOf;
    frame.stackHeight = static_cast<int32_t>(m_stack.valueCount());
    frame.functionNameOf = &function.name();
    frame.functionIndex = index;
    if (info.ownVariables) {
        // The frame sees its function's scopes as they are; the parameters
        // take the arguments in order into the frame's own variables, and
        // the other variables are undefined, as declared.
        frame.scopesOf = &function.scopeList();
        int32_t base = -1;
        if (!m_runner.takeVariables(info.variableCount, base))
            status = kScriptNoMemory;
        frame.slotBase = base;
        // The parameters given an argument, then those without one and the
        // other variables (which are all undefined).
        const uint32_t given = count < info.parameterCount ? count : info.parameterCount;
        uint32_t i = 0;
        for (; i < given && status == kScriptOk; ++i) {
            ScriptValue& variable = m_runner.variable(base + static_cast<int32_t>(i));
            ScriptValue& argument = m_stack.valueFromTop(count - 1 - i);
            if (argument.tag() != ScriptValue::Reference) {
                // argumentValue's move of a value, here for the common case.
                variable = argument;
                argument = ScriptValue();
            } else {
                status = argumentValue(count, i, variable);
            }
        }
        for (; i < info.variableCount && status == kScriptOk; ++i)
            m_runner.variable(base + static_cast<int32_t>(i)) = ScriptValue::undefined();
        if (status != kScriptOk) {
            if (frame.slotBase >= 0)
                m_runner.releaseVariables(frame.slotBase);
            m_runner.leaveFrame();
            return fail(status);
        }
        return true;
    }
    frame.scopesOf = nullptr;
    frame.slotBase = -1;
    status = frame.scopeList.borrowFrom(function.scopeList());
    frame.scopeList.setStore(&m_store);
    ScriptValue activation;
    if (status == kScriptOk)
        status = takeActivation(activation);
    auto* object = static_cast<ScriptPlainObject*>(m_store.objectOf(activation));
    if (status == kScriptOk)
        status = frame.scopeList.appendMoved(activation);
    m_store.release(activation);
    frame.activation = status == kScriptOk ? 1 : 0;
    if (status == kScriptOk && !object)
        status = kScriptNoMemory;
    // The parameters take the arguments in order; missing ones are undefined.
    for (uint32_t parameter = 0; parameter < info.parameterCount && status == kScriptOk;
         ++parameter) {
        const ScriptMemberName& name = program->parameter(info.firstParameter + parameter);
        if (info.distinctParameters) {
            // A new activation object has none of the names yet: each takes
            // the argument's value (a variable's as the read gives it) at once.
            const ScriptValue* given = &kUndefinedValue;
            if (parameter < count) {
                given = &m_stack.valueFromTop(count - 1 - parameter);
                uint32_t position = 0;
                const ScriptMemberRef* held =
                    given->tag() == ScriptValue::Reference ? m_store.referenceOf(*given) : nullptr;
                const ScriptPlainObject* holder =
                    held ? ScriptPlainObject::directMember(*held, position) : nullptr;
                if (holder) {
                    given = &holder->memberValue(position);
                    if (given->isEmpty())
                        given = &m_stack.valueFromTop(count - 1 - parameter);
                } else if (held && held->object &&
                           (held->memberIndex != -1 || held->memberIdentifier != 0)) {
                    given = nullptr; // read through its object below
                }
            }
            if (given) {
                if (!object->appendValue(name.text, scriptNameHash(name), m_store, *given))
                    status = kScriptNoMemory;
                continue;
            }
        }
        ScriptValue argument = ScriptValue::undefined();
        if (parameter < count) {
            m_store.copyValue(argument, m_stack.valueFromTop(count - 1 - parameter));
            const ScriptStatus read = readMemberReference(argument, m_store);
            if (read != kScriptOk && read != kScriptCannotGet)
                status = read;
        }
        if (status == kScriptOk && info.distinctParameters) {
            // A new activation object has none of the names yet.
            if (!object->appendValue(name.text, scriptNameHash(name), m_store, argument))
                status = kScriptNoMemory;
        } else if (status == kScriptOk) {
            ScriptMemberRef reference;
            object->findMember(status, name, reference, true);
            if (status == kScriptOk && !reference.object)
                status = kScriptCannotSet;
            if (status == kScriptOk)
                reference.object->setValue(status, reference, m_store, argument);
        }
        m_store.release(argument);
    }
    if (status == kScriptOk && info.declares)
        status = declareUnitSymbols(code, index, *object, frame.scopeList, m_store);
    if (status != kScriptOk) {
        m_runner.leaveFrame();
        return fail(status);
    }
    return true;
}

ScriptStatus ScriptMachine::argumentValue(uint32_t count, uint32_t parameter, ScriptValue& out) {
    out = ScriptValue::undefined();
    if (parameter >= count)
        return kScriptOk;
    ScriptValue& given = m_stack.valueFromTop(count - 1 - parameter);
    if (given.tag() != ScriptValue::Reference) {
        // Nothing reads the argument on the stack once the call has begun.
        out = given;
        given = ScriptValue();
        return kScriptOk;
    }
    const ScriptMemberRef* held = m_store.referenceOf(given);
    uint32_t position = 0;
    if (const ScriptPlainObject* holder =
            held ? ScriptPlainObject::directMember(*held, position) : nullptr) {
        const ScriptValue& value = holder->memberValue(position);
        m_store.copyValue(out, value.isEmpty() ? given : value);
        return kScriptOk;
    }
    m_store.copyValue(out, given);
    if (!held || !held->object || (held->memberIndex == -1 && held->memberIdentifier == 0))
        return kScriptOk;
    const ScriptStatus read = readMemberReference(out, m_store);
    return read == kScriptCannotGet ? kScriptOk : read;
}

ScriptStatus ScriptMachine::evalUnit(const WideString& text, RefPtr<ScriptCode>& unit) {
    ScriptRun& owner = *m_owner;
    for (uint32_t i = 0; i < ScriptRun::kEvalUnits; ++i) {
        const WideString& known = owner.m_evalTexts[i];
        if (owner.m_evalUnits[i] && known.length() == text.length() && known.compare(text) == 0) {
            unit = owner.m_evalUnits[i];
            return kScriptOk;
        }
    }
    const ScriptStatus status = compileEvalText(text, unit);
    if (status != kScriptOk)
        return status;
    const uint32_t slot = owner.m_nextEvalUnit++ % ScriptRun::kEvalUnits;
    owner.m_evalTexts[slot] = text;
    owner.m_evalUnits[slot] = unit;
    return kScriptOk;
}

bool ScriptMachine::eval(uint32_t count) {
    if (count != 1)
        return fail(kScriptBadEval);
    if (!hasValues(2))
        return false;
    ScriptValue argument;
    m_store.copyValue(argument, m_stack.valueFromTop(0));
    if (!dereference(argument)) {
        m_store.release(argument);
        return false;
    }
    const ScriptStringSlot* text = m_store.stringSlot(argument);
    if (!text) {
        m_stack.popValues(nullptr, 2);
        return push(argument);
    }
    RefPtr<ScriptCode> unit;
    const ScriptStatus compiled = evalUnit(text->value, unit);
    m_store.release(argument);
    if (compiled != kScriptOk)
        return fail(compiled);
    if (m_runner.depth() >= kMaxCallDepth)
        return fail(kScriptNoResources);
    ScriptScopeRecord& current = m_runner.frame();
    ScriptValueStore& store = m_store;
    ScriptScopeRecord frame;
    frame.store = &store;
    ScriptStatus status = frame.scopeList.copyFrom(current.scopeList);
    frame.scopeList.setStore(&store);
    if (status == kScriptOk && frame.scopeList.count()) {
        ScriptObject* innermost = store.objectOf(frame.scopeList.at(frame.scopeList.count() - 1));
        if (innermost)
            status = declareUnitSymbols(unit.get(), -1, *innermost, frame.scopeList, store);
    }
    if (status != kScriptOk)
        return fail(status);
    frame.code = unit;
    frame.codeStart = 0;
    frame.codeEnd = static_cast<int32_t>(unit->codeLength());
    frame.position = 0;
    frame.line = 1;
    frame.argumentCount = 1;
    frame.keepResult = 1;
    store.copyValue(frame.thisValue, current.self());
    frame.stackHeight = static_cast<int32_t>(m_stack.valueCount());
    frame.functionName = kEvalName;
    ScriptScopeRecord* entered = m_runner.enterFrame(status);
    if (!entered)
        return fail(status);
    *entered = std::move(frame);
    // The value of eval is that of the text's last expression statement.
    store.release(m_run.m_result);
    return true;
}

bool ScriptMachine::operate(uint32_t token) {
    if (isArithmetic(token) || isComparison(token)) {
        // Two numbers need no reading first.
        auto isNumber = [](const ScriptValue& value) {
            return value.kind() == ScriptValue::Number || value.tag() == ScriptValue::Integer;
        };
        const int64_t above =
            static_cast<int64_t>(m_stack.valueCount()) - m_runner.frame().stackHeight;
        if (above >= 2 && isNumber(m_stack.valueFromTop(0)) && isNumber(m_stack.valueFromTop(1))) {
            bool done = false;
            if (!arithmetic(token, m_stack.valueFromTop(1), m_stack.valueFromTop(0), done))
                return false;
            if (done)
                return true;
        }
    }
    const int32_t arity = arityOf(token);
    if (token < 23 || token > 73 || token == 25 || token == 27 || token == kTokCall ||
        token == 70 || token == kTokNew)
        return fail(kScriptBadOperator);
    if (arity < 1 || arity > 3)
        return fail(kScriptBadOperator);
    if (!hasValues(static_cast<uint32_t>(arity)))
        return false;
    // The operands are dereferenced where they lie, first to last.
    const uint32_t base = m_stack.valueCount() - static_cast<uint32_t>(arity);
    for (int32_t i = keepsReference(token) ? 1 : 0; i < arity; ++i)
        if (!dereference(m_stack.valueAt(base + static_cast<uint32_t>(i))))
            return false;
    if (arity == 2) {
        bool done = false;
        if (!arithmetic(token, m_stack.valueAt(base), m_stack.valueAt(base + 1), done))
            return false;
        if (done)
            return true;
    }
    ScriptValue ops[3];
    m_stack.popValues(ops, static_cast<uint32_t>(arity));
    bool ok = true;
    ScriptValue result;
    if (token == kTokDot || token == kTokIndex)
        ok = member(token, ops[0], ops[1], result);
    else if (token == kTokAssign)
        ok = assign(ops[0], ops[1]) && (m_store.copyValue(result, ops[0]), true);
    else if (token == kTokPreDecrement || token == kTokPreIncrement || token == kTokPostDecrement ||
             token == kTokPostIncrement)
        ok = increment(token, ops[0], result);
    else
        ok = binary(token, ops, result);
    for (ScriptValue& op : ops)
        m_store.release(op);
    return pushResult(ok, result);
}

// The arithmetic and comparisons of two numbers (integers or doubles) on
// top of the stack, replaced by the result; done stays false for every
// other operator or operand.
bool ScriptMachine::arithmetic(uint32_t token, ScriptValue& a, ScriptValue& b, bool& done) {
    double x = 0;
    double y = 0;
    if (!numberIn(a, x) || !numberIn(b, y))
        return true;
    ScriptValue result;
    ScriptStatus status = kScriptOk;
    switch (token) {
    case kTokRemainder:
    case kTokMultiply:
    case kTokDivide:
    case kTokMinus:
    case kTokPlus: {
        const double z = token == kTokRemainder  ? std::fmod(x, y)
                         : token == kTokMultiply ? x * y
                         : token == kTokDivide   ? x / y
                         : token == kTokMinus    ? x - y
                                                 : x + y;
        // A number only the stack holds takes the result in its slot.
        ScriptNumberSlot* own = m_store.numberSlot(a);
        if (own && own->countOrNext == 1) {
            own->value = z;
            done = true;
            m_stack.popValues(nullptr, 1);
            return true;
        }
        status = m_store.newNumberValue(result, z);
        break;
    }
    default:
        if (!isComparison(token))
            return true;
        status = m_store.newBooleanValue(result, answerForNumbers(token, a.kind(), b.kind(), x, y));
        break;
    }
    if (status != kScriptOk)
        return fail(status);
    done = true;
    m_stack.popValues(nullptr, 2);
    return push(result);
}

bool ScriptMachine::member(uint32_t token, ScriptValue& left, ScriptValue& right,
                           ScriptValue& result) {
    ScriptMemberName name;
    if (right.tag() == ScriptValue::Identifier) {
        name = memberNameOf(right.index());
    } else if (const ScriptStringSlot* text = m_store.stringSlot(right)) {
        int32_t integer = 0;
        if (token == kTokIndex && text->value.toInt(&integer, 10) && integer >= 0) {
            name.number = 0x80000000u | static_cast<uint32_t>(integer);
            name.text = text->value;
        } else {
            name = makeMemberName(text->value);
        }
    } else if (const ScriptIntegerSlot* index = m_store.integerSlot(right)) {
        if (index->value < 0)
            return fail(kScriptInvalidType);
        name.number = 0x80000000u | static_cast<uint32_t>(index->value);
        name.text.appendInt(index->value);
    } else {
        return fail(kScriptInvalidType);
    }
    return memberOf(left, name, result);
}

bool ScriptMachine::memberOf(ScriptValue& left, const ScriptMemberName& name, ScriptValue& result) {
    // A string on the left is wrapped; an object reference is asked as it
    // stands (hosts answer sub-objects through the reference's index).
    if (left.tag() != ScriptValue::Reference) {
        if (!dereference(left))
            return false;
        const ScriptStatus status = m_store.toObject(left);
        if (status != kScriptOk)
            return fail(kScriptInvalidType);
    }
    const ScriptMemberRef* held = m_store.referenceOf(left);
    if (!held || !held->object)
        return fail(kScriptInvalidType);
    const ScriptMemberRef leftReference = *held;
    const bool leftIsMember =
        leftReference.memberIndex != -1 || leftReference.memberIdentifier != 0;
    ScriptMemberRef found = leftReference;
    ScriptStatus status = kScriptOk;
    uint32_t position = 0;
    const ScriptPlainObject* plain =
        leftIsMember ? ScriptPlainObject::directMember(leftReference, position) : nullptr;
    const ScriptValue* value = plain ? &plain->memberValue(position) : nullptr;
    if (value && value->tag() != ScriptValue::String) {
        // A plain object's member has no members of its own: what its value
        // denotes is asked, the object or one of its sub-objects (a value
        // that is none has none).
        const ScriptMemberRef* inner = m_store.referenceOf(*value);
        status = kScriptMemberUnknown;
        if (inner && inner->object) {
            found = *inner;
            found.object->findMember(status, name, found, true);
            if (status == kScriptOk)
                return fail(m_store.newReferenceValue(result, found));
        }
        if (status == kScriptMemberUnknown)
            return failWithDetail(status, name.text);
        return fail(status);
    }
    leftReference.object->findMember(status, name, found, true);
    if (status == kScriptMemberUnknown && leftIsMember) {
        ScriptValue value;
        m_store.copyValue(value, left);
        const ScriptStatus read = readMemberReference(value, m_store);
        if (read == kScriptOk && value.tag() == ScriptValue::String)
            m_store.toObject(value);
        const ScriptMemberRef* inner = read == kScriptOk ? m_store.referenceOf(value) : nullptr;
        if (inner && inner->object) {
            found = *inner;
            found.object->findMember(status, name, found, true);
            if (status == kScriptOk) {
                // The wrapper lives as long as the new reference.
                status = m_store.newReferenceValue(result, found);
                m_store.release(value);
                return fail(status);
            }
        }
        m_store.release(value);
    }
    if (status != kScriptOk) {
        if (status == kScriptMemberUnknown)
            return failWithDetail(status, name.text);
        return fail(status);
    }
    return fail(m_store.newReferenceValue(result, found));
}

bool ScriptMachine::assign(ScriptValue& target, ScriptValue& value) {
    if (target.tag() == kVariableTag) {
        if (m_runner.frame().slotBase < 0)
            return fail(kScriptNotAssignable);
        ScriptValue& held = variableOf(target);
        const ScriptValue old = held;
        m_store.copyValue(held, value);
        ScriptValue released = old; // after the copy, which may be of the same value
        m_store.release(released);
        return true;
    }
    const ScriptMemberRef* reference = m_store.referenceOf(target);
    if (target.tag() != ScriptValue::Reference || !reference || !reference->object)
        return fail(kScriptNotAssignable);
    const ScriptMemberRef copy = *reference;
    uint32_t position = 0;
    if (ScriptPlainObject* plain = ScriptPlainObject::directMember(copy, position)) {
        plain->writeMember(position, m_store, value);
        return true;
    }
    ScriptStatus status = kScriptOk;
    copy.object->setValue(status, copy, m_store, value);
    return fail(status);
}

bool ScriptMachine::increment(uint32_t token, ScriptValue& target, ScriptValue& result) {
    const int delta = token == kTokPreIncrement || token == kTokPostIncrement ? 1 : -1;
    const bool prefix = token == kTokPreIncrement || token == kTokPreDecrement;
    if (target.tag() == kVariableTag) {
        if (m_runner.frame().slotBase < 0)
            return fail(kScriptNotAssignable);
        ScriptValue old;
        m_store.copyValue(old, variableOf(target));
        ScriptValue updated;
        const ScriptStatus status = steppedValue(delta, old, updated);
        if (status == kScriptOk) {
            ScriptValue& held = variableOf(target);
            ScriptValue previous = held;
            m_store.copyValue(held, updated);
            m_store.release(previous);
            m_store.moveValue(result, prefix ? updated : old);
        }
        m_store.release(updated);
        m_store.release(old);
        return fail(status);
    }
    const ScriptMemberRef* reference = m_store.referenceOf(target);
    if (target.tag() != ScriptValue::Reference || !reference || !reference->object)
        return fail(kScriptNotAssignable);
    const ScriptMemberRef copy = *reference;
    uint32_t position = 0;
    ScriptPlainObject* plain = ScriptPlainObject::directMember(copy, position);
    bool counted = false;
    if (plain && !countedInPlace(token, *plain, position, result, counted))
        return false;
    if (counted)
        return true;
    ScriptValue old;
    m_store.copyValue(old, target);
    ScriptStatus status = readMemberReference(old, m_store);
    if (status != kScriptOk) {
        m_store.release(old);
        return fail(status);
    }
    ScriptValue updated;
    status = steppedValue(delta, old, updated);
    if (status == kScriptOk) {
        if (ScriptPlainObject* plain = ScriptPlainObject::directMember(copy, position))
            plain->writeMember(position, m_store, updated);
        else
            copy.object->setValue(status, copy, m_store, updated);
    }
    if (status == kScriptOk) {
        m_store.moveValue(result, prefix ? updated : old);
    }
    m_store.release(updated);
    m_store.release(old);
    return fail(status);
}

bool ScriptMachine::incrementInPlace(const ScriptStep& step, const ScriptProgram& program,
                                     uint32_t position) {
    ScriptScopeRecord& frame = m_runner.frame();
    // A frame's own variable is no scope object's member.
    if (step.variable >= 0 && frame.slotBase >= 0)
        return false;
    const ScriptStep& operation = program.step(position + 3);
    const uint32_t end = operation.next < static_cast<uint32_t>(frame.codeEnd)
                             ? program.step(operation.next).next
                             : operation.next + 1;
    // PushName, Resolve, the operator and PopResult; the first is counted.
    if (end > static_cast<uint32_t>(frame.codeEnd) || m_owner->m_instructionsLeft < 3)
        return false;
    ScriptMemberRef found;
    if (!foundAsLast(step, program.name(step.a), found))
        return false;
    uint32_t member = 0;
    ScriptPlainObject* plain = ScriptPlainObject::directMember(found, member);
    if (!plain)
        return false;
    ScriptValue result;
    bool counted = false;
    const bool ok = countedInPlace(operation.a, *plain, member, result, counted);
    if (ok && !counted)
        return false;
    // Ran as one step, or failed.
    m_owner->m_instructionsLeft -= 3;
    frame.position = static_cast<int32_t>(end);
    if (ok)
        m_store.moveValue(m_run.m_result, result);
    return true;
}

inline bool ScriptMachine::countedInPlace(uint32_t token, ScriptPlainObject& plain,
                                          uint32_t position, ScriptValue& result, bool& counted) {
    counted = false;
    const ScriptValue& held = plain.memberValue(position);
    const ScriptIntegerSlot* integer = m_store.integerSlot(held);
    const int delta = token == kTokPreIncrement || token == kTokPostIncrement ? 1 : -1;
    const int64_t next = integer ? static_cast<int64_t>(integer->value) + delta : 0;
    if (!integer || next < INT32_MIN || next > INT32_MAX)
        return true;
    ScriptValue updated;
    const ScriptStatus made = m_store.newIntegerValue(updated, static_cast<int32_t>(next));
    if (made != kScriptOk)
        return fail(made);
    const bool prefix = token == kTokPreIncrement || token == kTokPreDecrement;
    m_store.copyValue(result, prefix ? updated : held);
    plain.writeMember(position, m_store, updated);
    m_store.release(updated);
    counted = true;
    return true;
}

ScriptStatus ScriptMachine::steppedValue(int delta, ScriptValue& old, ScriptValue& updated) {
    if (const ScriptIntegerSlot* integer = m_store.integerSlot(old)) {
        const int64_t next = static_cast<int64_t>(integer->value) + delta;
        return next >= INT32_MIN && next <= INT32_MAX
                   ? m_store.newIntegerValue(updated, static_cast<int32_t>(next))
                   : m_store.newNumberValue(updated, static_cast<double>(next));
    }
    double x = 0;
    ScriptStatus status = m_store.toNumber(old, x);
    if (status == kScriptOk) {
        ScriptValue number;
        status = m_store.newNumberValue(number, x);
        m_store.moveValue(old, number);
    }
    if (status == kScriptOk)
        status = m_store.newNumberValue(updated, x + delta);
    return status;
}

bool ScriptMachine::compare(uint32_t token, ScriptValue& a, ScriptValue& b, bool& answer) {
    const uint32_t ta = a.kind();
    const uint32_t tb = b.kind();
    const bool equality = token == kTokEqual || token == kTokStrictEqual;
    const bool inequality = token == kTokNotEqual || token == kTokStrictNotEqual;
    if ((token == kTokStrictEqual || token == kTokStrictNotEqual) && ta != tb) {
        answer = token == kTokStrictNotEqual;
        return true;
    }
    if (ta == ScriptValue::Undefined && tb == ScriptValue::Undefined) {
        answer = equality;
        return true;
    }
    // Two objects are equal when they are one object.
    if (ta == ScriptValue::Reference && tb == ScriptValue::Reference && (equality || inequality)) {
        const ScriptMemberRef* ra = m_store.referenceOf(a);
        const ScriptMemberRef* rb = m_store.referenceOf(b);
        const bool same = ra && rb && ra->object == rb->object &&
                          ra->memberIndex == rb->memberIndex &&
                          ra->memberIdentifier == rb->memberIdentifier;
        answer = equality ? same : !same;
        return true;
    }
    const bool aText = ta == ScriptValue::String;
    const bool bText = tb == ScriptValue::String;
    auto textLike = [](uint32_t t) {
        return t == ScriptValue::String || t == ScriptValue::Reference ||
               t == ScriptValue::Undefined;
    };
    int order = 0;
    if ((aText && textLike(tb)) || (bText && textLike(ta))) {
        WideString x;
        WideString y;
        ScriptStatus status = m_store.toText(a, x, false);
        if (status == kScriptOk)
            status = m_store.toText(b, y, false);
        if (status != kScriptOk)
            return fail(status);
        order = compareUnits(x, y);
    } else {
        double x = 0;
        double y = 0;
        ScriptStatus status = m_store.toNumber(a, x);
        if (status == kScriptOk)
            status = m_store.toNumber(b, y);
        if (status != kScriptOk)
            return fail(status);
        if (std::isnan(x) || std::isnan(y)) {
            answer = token == kTokNotEqual;
            return true;
        }
        order = x < y ? -1 : x > y ? 1 : 0;
    }
    answer = answerOfOrder(token, order);
    return true;
}

bool ScriptMachine::binary(uint32_t token, ScriptValue* ops, ScriptValue& result) {
    ScriptValue& a = ops[0];
    ScriptValue& b = ops[1];
    ScriptStatus status = kScriptOk;
    if (isComparison(token)) {
        bool answer = false;
        if (!compare(token, a, b, answer))
            return false;
        return fail(m_store.newBooleanValue(result, answer));
    }
    switch (token) {
    case kTokRemainder:
    case kTokMultiply:
    case kTokDivide:
    case kTokMinus: {
        double x = 0;
        double y = 0;
        status = m_store.toNumber(a, x);
        if (status == kScriptOk)
            status = m_store.toNumber(b, y);
        if (status != kScriptOk)
            return fail(status);
        const double z = token == kTokRemainder  ? std::fmod(x, y)
                         : token == kTokMultiply ? x * y
                         : token == kTokDivide   ? x / y
                                                 : x - y;
        return fail(m_store.newNumberValue(result, z));
    }
    case kTokPlus: {
        if (a.tag() == ScriptValue::String || b.tag() == ScriptValue::String)
            return fail(m_store.joinTexts(a, b, result));
        double x = 0;
        double y = 0;
        if (m_store.toNumber(a, x) != kScriptOk || m_store.toNumber(b, y) != kScriptOk)
            return fail(kScriptConversionFailed);
        return fail(m_store.newNumberValue(result, x + y));
    }
    case kTokNot:
    case kTokAnd:
    case kTokOr: {
        bool x = false;
        bool y = false;
        status = m_store.toBoolean(a, x);
        if (status == kScriptOk && token != kTokNot)
            status = m_store.toBoolean(b, y);
        if (status != kScriptOk)
            return fail(status);
        const bool z = token == kTokNot ? !x : token == kTokAnd ? (x && y) : (x || y);
        return fail(m_store.newBooleanValue(result, z));
    }
    case kTokTypeof: {
        const char16_t* name = u"undefined";
        switch (a.kind()) {
        case ScriptValue::Boolean:
            name = u"boolean";
            break;
        case ScriptValue::Number:
        case ScriptValue::Integer:
            name = u"number";
            break;
        case ScriptValue::String:
            name = u"string";
            break;
        case ScriptValue::Reference: {
            // A variable that holds no value stays a reference to its member;
            // a host's sub-object (Response, navigator) is an object.
            const ScriptMemberRef* reference = m_store.referenceOf(a);
            const bool unset = reference && reference->memberIndex != -1 &&
                               reference->memberIdentifier == 0 &&
                               dynamic_cast<ScriptPlainObject*>(reference->object) &&
                               !(reference->memberIndex < kHostPlainIndexBase &&
                                 dynamic_cast<ScriptHostBase*>(reference->object));
            ScriptObject* object = m_store.objectOf(a);
            name = unset                                             ? u"undefined"
                   : object && object->kind() == kScriptKindFunction ? u"function"
                                                                     : u"object";
            break;
        }
        default:
            break;
        }
        return fail(m_store.newStringValue(result, WideString(name)));
    }
    case kTokLiteral: {
        double x = 0;
        status = m_store.toNumber(a, x);
        if (status != kScriptOk)
            return fail(status);
        const ScriptCode* code = m_runner.frame().unit();
        if (!std::isfinite(x) || !code)
            return fail(kScriptBadLiteralNumber);
        const int32_t n = toInt32(x);
        if (n < 0 || static_cast<uint32_t>(n) >= code->stringCount())
            return fail(kScriptBadLiteralNumber);
        return fail(m_store.newStringValue(result, code->stringConstant(static_cast<uint32_t>(n))));
    }
    case kTokNegate: {
        if (const ScriptIntegerSlot* integer = m_store.integerSlot(a)) {
            if (integer->value != INT32_MIN)
                return fail(m_store.newIntegerValue(result, -integer->value));
            return fail(m_store.newNumberValue(result, 2147483648.0));
        }
        double x = 0;
        status = m_store.toNumber(a, x);
        if (status != kScriptOk)
            return fail(status);
        return fail(m_store.newNumberValue(result, -x));
    }
    default:
        break;
    }
    if (token < 22 || token > 73)
        return fail(kScriptBadOperator);
    return fail(kScriptNotImplemented);
}
