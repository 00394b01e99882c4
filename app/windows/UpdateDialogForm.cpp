// Compiles the designer form so that its generated class is checked with the
// library; the window that uses it includes the same header.
#include "ui_UpdateDialog.h"
