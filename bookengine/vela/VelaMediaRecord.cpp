// The audio and video records of a VELA document.
#include "bookengine/vela/VelaBookType.h"

IMediaRecord* VelaDocument::audioRecord(int32_t) { return nullptr; }
IMediaRecord* VelaDocument::videoRecord(int32_t) { return nullptr; }
