/*
 * Answers for the math functions and constants by identifier number, and computes the global
 * number functions. A script's access takes two steps: findMember stores the number as the
 * reference's index, then getValue or callMember works from that index alone. callMember hands it
 * to callFunction, which checks the number, the argument count and the stack depth before it
 * converts arguments, then computes through mathFunction or parseNumberPrefix. Results are built
 * in a local value and moved out only on success, so a failed call leaves the caller's result as
 * it was.
 */
#include "bookengine/script/ScriptMath.h"

#include "bookengine/layout/RandomGenerator.h"
#include "bookengine/script/ScriptNumbers.h"
#include "bookengine/script/ScriptRunSupport.h"
#include "bookengine/script/ScriptValue.h"

#include <cmath>
#include <limits>

namespace {

// The order matters: argumentsNeeded takes kMax to kPow as one run, the range tests need kAbs to
// kRandom unbroken, and a constant's distance from kFirstConstant is its place in kConstants.
enum : uint32_t {
    kAbs = 168,
    kAcos,
    kAsin,
    kAtan,
    kCeil,
    kCos,
    kExp,
    kFloor,
    kLog,
    kRound,
    kSin,
    kSqrt,
    kTan,
    kMax,
    kAtan2,
    kMin,
    kPow,
    kRandom,
    kParseInt = 247,
    kParseFloat,
    kIsNaN,
    kIsFinite,
    kFirstConstant = 270,
    kLastConstant = 277,
};

// One entry for each number from kFirstConstant to kLastConstant. getValue checks that range and
// not the array's size, so the two must change together.
const double kConstants[] = {2.718281828459045,  2.302585092994046,  0.6931471805599453,
                             0.4342944819032518, 1.4426950408889634, 3.141592653589793,
                             0.7071067811865476, 1.4142135623730951};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// parseInt and parseFloat of a text; radix 0 is the reader's default.
double parseNumberPrefix(const WideString& text, bool real, int32_t radix) {
    const char16_t* units = text.data() ? text.data() : u"";
    int32_t base = radix;
    // base goes in as the requested radix and comes back resolved: "0x1F" with 0 leaves it 16 and
    // gives length 4.
    const ScannedNumber found = scanNumberText(units, text.length(), base, real);
    if (found.length == 0)
        return kNaN;
    const char16_t* p = units + found.start;
    uint32_t n = found.length;
    bool negative = false;
    // The parsers accept no sign, so it is taken off here and applied at the end: "-0x1F" is
    // parsed as "0x1F" and gives -31.
    if (*p == u'+' || *p == u'-') {
        negative = *p == u'-';
        ++p;
        --n;
    }
    double value = kNaN;
    if (real) {
        if (!parseNumberText(p, n, &value))
            return kNaN;
    } else {
        int32_t integer = 0;
        if (!parseIntegerText(base, p, n, &integer, &value))
            return kNaN;
        // NaN here means the digits were few enough for integer; only a longer text fills value
        // itself.
        if (std::isnan(value))
            value = integer;
    }
    return negative ? -value : value;
}

} // namespace

ScriptMath::ScriptMath() {
    seedRandomFromTime();
}

void ScriptMath::findMember(ScriptStatus& status, const ScriptMemberName& name,
                            ScriptMemberRef& reference, bool) {
    const uint32_t k = name.number;
    // An index other than -1 means the reference already names a member, and no member here has
    // members of its own.
    if (reference.memberIndex != -1 ||
        !((k >= kAbs && k <= kRandom) || (k >= kFirstConstant && k <= kLastConstant))) {
        status = kScriptMemberUnknown;
        return;
    }
    reference.memberIndex = static_cast<int32_t>(k);
    reference.object = this;
    status = kScriptOk;
}

void ScriptMath::getValue(ScriptStatus& status, const ScriptMemberRef& reference,
                          ScriptValueStore& store, ScriptValue& result, uint32_t) {
    const int32_t n = reference.memberIndex;
    // Function numbers and -1 lie below the range and are refused. Index 275 passes and reads
    // kConstants[5].
    if (n < static_cast<int32_t>(kFirstConstant) || n > static_cast<int32_t>(kLastConstant)) {
        status = kScriptCannotGet;
        return;
    }
    ScriptValue made;
    status = store.newNumberValue(made, kConstants[n - kFirstConstant]);
    if (status == kScriptOk)
        store.moveValue(result, made);
}

void ScriptMath::callMember(ScriptStatus& status, const ScriptMemberRef& reference, uint32_t count,
                            ScriptValueStack& stack, ScriptValue& result) {
    // An index of -1 becomes 4294967295, outside both known ranges, so callFunction answers
    // kScriptInvalidType.
    callFunction(status, static_cast<uint32_t>(reference.memberIndex), count, stack, result);
}

// The arguments number function n needs: none for random, two for max,
// atan2, min and pow, one for the others.
static uint32_t argumentsNeeded(uint32_t n) {
    return n == kRandom ? 0 : (n >= kMax && n <= kPow) ? 2 : 1;
}

void ScriptMath::callFunction(ScriptStatus& status, uint32_t n, uint32_t count,
                              ScriptValueStack& stack, ScriptValue& result) {
    ScriptValueStore* store = stack.store();
    if (!store) {
        status = kScriptUnreachableState;
        return;
    }
    const bool known = (n >= kAbs && n <= kRandom) || (n >= kParseInt && n <= kIsFinite);
    if (!known) {
        status = kScriptInvalidType;
        return;
    }
    // A second argument is accepted even where one is enough. It is still converted below, so a
    // failing conversion of it fails the call.
    if (count < argumentsNeeded(n) || count > 2) {
        status = kScriptBadParameterCount;
        return;
    }
    if (stack.valueCount() < count) {
        status = kScriptStackUnderflow;
        return;
    }
    // The arguments, the first deepest; parseInt and parseFloat read their
    // first as text.
    const bool parses = n == kParseInt || n == kParseFloat;
    double x[2] = {kNaN, kNaN};
    // With count 2, x[0] comes from one below the top and x[1] from the top. Starting at 1 keeps
    // the text of a parse from being converted to a number, while its radix still is.
    for (uint32_t i = parses ? 1 : 0; i < count; ++i) {
        status = store->toNumber(stack.valueFromTop(count - 1 - i), x[i]);
        if (status != kScriptOk)
            return;
    }
    double value = kNaN;
    ScriptValue made;
    if (n >= kAbs && n <= kRandom)
        value = mathFunction(n, x);
    switch (n) {
    case kParseInt:
    case kParseFloat: {
        WideString text;
        status = store->toText(stack.valueFromTop(count - 1), text, false);
        if (status != kScriptOk)
            return;
        int32_t radix = 0;
        if (n == kParseInt && count == 2) {
            // The range is tested before truncation, so 36.9 gives radix 36 and 37 gives NaN. A
            // refused radix is -1 because 0 already stands for none given.
            const bool valid = std::isfinite(x[1]) && x[1] >= 2 && x[1] < 37;
            radix = valid ? toInt32(x[1]) : -1;
        }
        value = radix < 0 ? kNaN : parseNumberPrefix(text, n == kParseFloat, radix);
        break;
    }
    case kIsNaN:
    case kIsFinite:
        // These two make a boolean, so they return here instead of reaching the number made at the
        // end.
        status = store->newBooleanValue(made, n == kIsNaN ? std::isnan(x[0]) : std::isfinite(x[0]));
        if (status == kScriptOk)
            store->moveValue(result, made);
        return;
    default:
        break;
    }
    status = store->newNumberValue(made, value);
    if (status == kScriptOk)
        store->moveValue(result, made);
}

bool ScriptMath::isMathFunction(uint32_t n, uint32_t count) {
    if (n < kAbs || n > kRandom)
        return false;
    return count >= argumentsNeeded(n) && count <= 2;
}

// Only kMax to kPow read x[1], and kRandom reads neither element.
double ScriptMath::mathFunction(uint32_t n, const double* x) {
    switch (n) {
    case kAbs:
        return std::fabs(x[0]);
    case kAcos:
        return std::acos(x[0]);
    case kAsin:
        return std::asin(x[0]);
    case kAtan:
        return std::atan(x[0]);
    case kCeil:
        return std::ceil(x[0]);
    case kCos:
        return std::cos(x[0]);
    case kExp:
        return std::exp(x[0]);
    case kFloor:
        return std::floor(x[0]);
    case kLog:
        return std::log(x[0]);
    case kRound:
        return roundHalfUp(x[0]);
    case kSin:
        return std::sin(x[0]);
    case kSqrt:
        return std::sqrt(x[0]);
    case kTan:
        return std::tan(x[0]);
    case kMax:
        return maxOf(x[0], x[1]);
    case kAtan2:
        return std::atan2(x[0], x[1]);
    case kMin:
        return x[0] > x[1] ? x[1] : x[0];
    case kPow:
        return std::pow(x[0], x[1]);
    case kRandom:
        return randomInt32() / 4294967296.0;
    default:
        return kNaN;
    }
}

// modf gives the fraction the sign of x: -2.5 splits into -2 and -0.5, which fails the strict test
// and stays -2, while -2.6 goes on to -3. NaN fails both tests and comes back as whole.
double roundHalfUp(double x) {
    double whole = 0;
    const double fraction = std::modf(x, &whole);
    if (fraction < -0.5)
        return whole - 1;
    if (fraction >= 0.5)
        return whole + 1;
    return whole;
}

double maxOf(double a, double b) {
    return a > b ? a : b;
}
