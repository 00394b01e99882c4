#pragma once
// What a layout context keeps of the view's display settings: the base
// state style resolution reads, and the values layout and drawing take from
// the settings. A plain record: applySettings fills it, the session's
// setters change single values, and layout only reads it.

#include "bookengine/base/Rect.h"
#include "bookengine/markup/ElementStyle.h"

#include <cstdint>

struct LayoutSettings {
    BaseState base;
    int8_t baseFontSize = 0;
    uint8_t face = 0;
    uint32_t textColour = 0xFF000000u;
    uint32_t backgroundColour = 0xFF000000u;
    int32_t defaultAlignment = 0;
    int32_t extraLineSpacing = 0; // added below every line
    Size audioSize;               // the default size of audio objects
    Size videoSize;               // and of video objects
};

class AnnotationStore;
class BookSource;
class FontList;
class FormList;
class ImageOpener;
class LayoutHost;
class MarkupTokenizer;
class UsageLog;
class Window;
class WindowFrame;

// The objects a layout context works with, none of them owned: the session
// that sets them owns each (or holds it from its content source) and keeps
// it while the context refers to it; releaseSources forgets the text's.
struct LayoutLinks {
    Window* window = nullptr;     // the view's window
    FontList* graphics = nullptr; // the host's font part, which chooses the face
    WindowFrame* frame = nullptr;
    LayoutHost* host = nullptr;
    MarkupTokenizer* tokenizer = nullptr;
    UsageLog* usageLog = nullptr; // null when usage logging is off
    FormList* formList = nullptr;
    ImageOpener* documentCache = nullptr; // opens pictures named by address
    ImageOpener* contentSource = nullptr; // the content's records (pictures)
    BookSource* contentBook = nullptr;    // the book source behind the content
    AnnotationStore* annotations = nullptr;
};
