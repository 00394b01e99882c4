#pragma once

// Readable Qt text in test failure messages. Every test file of this folder
// includes it, so gtest prints QString the same way everywhere.
#include <QString>

#include <ostream>

inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
