#pragma once

#include <QLabel>

// The drop hint laid over the main window while it waits for documents: a
// dark translucent label with an arrow and "Drop files here". It turns more
// see-through while files are dragged over the window.
class DragDropWidget : public QLabel {
public:
    explicit DragDropWidget(QWidget* parent = nullptr);
    ~DragDropWidget() override;

    void setNormalStyle();
    void setDragOverStyle();
};
