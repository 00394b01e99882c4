#pragma once
// What the layout's controls, frames, panels and forms ask of the reader
// host of their book window: texts by number, commands posted to it, the
// drawing area. The reading session's ReaderHost implements it, so layout
// never sees the session that owns it.

class LayoutHost {
public:
    virtual ~LayoutHost() = default;
};
