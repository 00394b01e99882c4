// The dictionaries of a VELA document.
#include "bookengine/vela/VelaBookType.h"

IDictionaryList* VelaDocument::dictionaries() { return nullptr; }
