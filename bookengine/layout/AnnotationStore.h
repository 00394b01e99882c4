#pragma once
// What the layout reads and writes of a book's annotation file and of the
// reader's settings file: the marks it draws and finds, the stored layout
// parameter, the records it resets when the layout changes. The content
// layer's annotation file implements it.

class AnnotationStore {
public:
    virtual ~AnnotationStore() = default;
};
