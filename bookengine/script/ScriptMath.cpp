#include "bookengine/script/ScriptMath.h"

#include <cmath>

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
