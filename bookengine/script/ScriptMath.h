#pragma once
// The Math object of a script context: its functions and constants by
// identifier number, and the global number functions (parseInt,
// parseFloat, isNaN, isFinite) that hosts compute through it. Making one
// seeds the engine's random generator from the clock.

#include "bookengine/script/ScriptObject.h"

#include <cstdint>

// x rounded to a whole number, halves toward positive infinity (2.5 gives
// 3, -2.5 gives -2, -0.5 gives -0); NaN and the infinities stay as they are.
double roundHalfUp(double x);
// a when a > b, else b (so b on equality and whenever either is NaN).
double maxOf(double a, double b);

class ScriptMath : public ScriptObject {
public:
    ScriptMath();

    // On the object itself the functions (168-185) and constants (270-277)
    // become the reference's index; anything else status 4.
    void findMember(ScriptStatus& status, const ScriptMemberName& name, ScriptMemberRef& reference,
                    bool create) override;
    // A constant as a number; anything else status 7.
    void getValue(ScriptStatus& status, const ScriptMemberRef& reference, ScriptValueStore& store,
                  ScriptValue& result, uint32_t hint) override;
    // The function of the reference's index: the Math functions and the
    // global number functions 247-250.
    void callMember(ScriptStatus& status, const ScriptMemberRef& reference, uint32_t count,
                    ScriptValueStack& stack, ScriptValue& result) override;

    // The number function n (the Math functions, 247-250) of the last count
    // values of the stack; status as callMember.
    static void callFunction(ScriptStatus& status, uint32_t n, uint32_t count,
                             ScriptValueStack& stack, ScriptValue& result);
    // Whether n is a Math function (168-185) that takes count arguments.
    static bool isMathFunction(uint32_t n, uint32_t count);
    // The Math function n of its arguments as numbers (x[0] first), n and
    // their count as isMathFunction accepts them.
    static double mathFunction(uint32_t n, const double* x);

private:
    uint32_t m_word = 0;
};
