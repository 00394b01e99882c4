#pragma once
// The producer behind a chunk source: a script host (or the page-script
// preprocessor) that makes text piece by piece while the chunk source pulls.

#include "bookengine/base/SegmentedArray.h"
#include "bookengine/base/WideString.h"

#include <cstdint>

class ScriptEventSink {
public:
    // Slot 0: destroys the producer.
    virtual ~ScriptEventSink() = default;
    // Slot 1: runs the producer further, appending pieces to its list; sets
    // *finished when no more text will come. *status is 0 or a script status.
    virtual void produceMore(int32_t* status, bool* finished) = 0;
    // Slot 2: the name of a link target to start at; true when not empty.
    virtual bool startTargetName(WideString& name) = 0;
    // Slot 3: the pieces made so far. The list only grows while the producer
    // lives.
    virtual TypedSegmentedArray<WideString>& producedPieces() = 0;
};
