#include "app/windows/ClickableLabel.h"

#include <QEnterEvent>
#include <QMouseEvent>

ClickableLabel::ClickableLabel(QWidget* parent) : QLabel(parent) {}

ClickableLabel::~ClickableLabel() = default;

void ClickableLabel::mousePressEvent(QMouseEvent* event) {
    // Any other button cancels a left press in progress.
    leftPressed = event->button() == Qt::LeftButton;
    emit pressed();
}

void ClickableLabel::mouseReleaseEvent(QMouseEvent* event) {
    if (leftPressed && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint())) {
        emit clicked();
    }
    leftPressed = false;
    emit released();
}

void ClickableLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit doubleClicked();
    }
    // The base class treats the double click as a press, so the release that
    // follows completes a second click.
    QLabel::mouseDoubleClickEvent(event);
}

void ClickableLabel::enterEvent(QEnterEvent* event) {
    QLabel::enterEvent(event);
    emit mouseOver();
}

void ClickableLabel::leaveEvent(QEvent* event) {
    QLabel::leaveEvent(event);
    emit mouseOut();
}
