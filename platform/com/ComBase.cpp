#include "platform/com/ComBase.h"

#include <cstdlib>

// One allocator for every module of the process, so a block allocated by a
// system module can be freed by its caller.
extern "C" LPVOID CoTaskMemAlloc(SIZE_T size) { return std::malloc(size ? size : 1); }

extern "C" void CoTaskMemFree(LPVOID block) { std::free(block); }
