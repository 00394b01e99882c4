/*
 * A label that shows a fixed drop hint and switches between two background styles on request; it
 * handles no drag events itself, so its user must call the style setters.
 */
#include "app/windows/DragDropWidget.h"

#include <QCoreApplication>

namespace {

// The two styles differ only in alpha: 240 of 255 is about 94% opaque, 175 about 69%.
const char* const restingStyle = " background-color: rgba(55,55,55,240)";
const char* const dragOverStyle = " background-color: rgba(55,55,55,175)";

// Built on first use, after the translators are installed, and kept for the
// rest of the run.
const QString& overlayText() {
    static const QString text = QCoreApplication::translate(
        "DragDropWidget",
        "<img src=\":/Images/resources/images/pwgArrow.png\"/><br>"
        "<span style=\"font-size:28px;color:rgb(241,157,73);\">Drop files here</span><br>"
        "<span style=\"font-size:15px;color:rgb(241,157,73);\">to send to your Lumora</span>");
    return text;
}

} // namespace

DragDropWidget::DragDropWidget(QWidget* parent) : QLabel(parent) {
    // An explicitly hidden child stays hidden when its parent is shown, until it is shown itself.
    hide();
    setStyleSheet(QString::fromLatin1(restingStyle));
    setTextFormat(Qt::RichText);
    setText(overlayText());
    setAlignment(Qt::AlignCenter);
}

DragDropWidget::~DragDropWidget() = default;

void DragDropWidget::setNormalStyle() {
    setStyleSheet(QString::fromLatin1(restingStyle));
}

void DragDropWidget::setDragOverStyle() {
    setStyleSheet(QString::fromLatin1(dragOverStyle));
}
