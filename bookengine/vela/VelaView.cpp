// The view of a VELA document.
#include "bookengine/vela/VelaBookType.h"

IView* VelaDocument::openView(IViewSettings*, int32_t) { return nullptr; }
