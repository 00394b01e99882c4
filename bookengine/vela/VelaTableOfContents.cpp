// The table of contents of a VELA document.
#include "bookengine/vela/VelaBookType.h"

ITableOfContents* VelaDocument::tableOfContents() { return nullptr; }
