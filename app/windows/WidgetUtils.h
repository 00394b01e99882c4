#pragma once

#include <functional>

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

// Runs the work once, after the program's first window has been shown: on the event loop's
// turn after that window's first exposure (its first paint is then done), or when it is hidden
// or the loop ends before it was exposed; at once when no window is visible. What the first
// window does not need goes here, so that the window does not wait for it.
void runAfterFirstWindow(std::function<void()> work);

} // namespace Utils
} // namespace PWG
