#pragma once
// An empty routine: the Beryl reader calls it after a shared pointer has
// taken a new object. Nothing relies on what it does.

inline void noOperation() {}
