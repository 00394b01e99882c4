#include "bookengine/session/ReadingLocation.h"

#include "bookengine/base/ByteStream.h"

#include <new>

ReadingLocation::ReadingLocation() : state(new (std::nothrow) ByteStream()) {}

ReadingLocation::~ReadingLocation() = default;
