#pragma once
// The Math object of a script context and the two numeric helpers its
// members round and max stand on.

// x rounded to a whole number, halves toward positive infinity (2.5 gives
// 3, -2.5 gives -2, -0.5 gives -0); NaN and the infinities stay as they are.
double roundHalfUp(double x);
// a when a > b, else b (so b on equality and whenever either is NaN).
double maxOf(double a, double b);
