#pragma once

#include <QLabel>

class QEnterEvent;
class QEvent;
class QMouseEvent;

// A label that reports mouse activity as signals. A click is a left press on
// the label followed by a left release over it.
class ClickableLabel : public QLabel {
    Q_OBJECT

public:
    explicit ClickableLabel(QWidget* parent = nullptr);
    ~ClickableLabel() override;

signals:
    void doubleClicked();
    void clicked();
    void pressed();
    void released();
    void mouseOver();
    void mouseOut();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool leftPressed = false;
};
