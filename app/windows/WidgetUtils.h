#pragma once

#include <Qt>

class QWidget;

// The window helpers shared by the program's windows. The other helpers of the namespace are
// in app/services/Utils.h.
namespace PWG {
namespace Utils {

// Moves the widget, keeping its size, to the centre of the available area (without panels
// and docks) of the primary screen. Nothing for a null widget or without a screen.
void centerWidget(QWidget* widget);

// The flags of the program's windows: a dialog with a title bar, a system menu with its
// close button (closing from the title bar is a way out of every window) and a fixed-size
// frame; no context-help button.
Qt::WindowFlags dialogWindowFlags();

// Makes the widget's window the foreground window of the desktop, attaching the input of
// the current foreground window's thread while it does so when that thread is another.
// The results of the window calls are ignored. Nothing for a null widget.
void bringToFront(QWidget* widget);

} // namespace Utils
} // namespace PWG
