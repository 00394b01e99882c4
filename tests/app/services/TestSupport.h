#pragma once

#include <ostream>

#include <QString>

#include "tests/support/ProgramSandbox.h"

using PwgTest::MessageCapture;

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
