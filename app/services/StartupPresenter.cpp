/*
 * Forwards start-up messages to the one presenter that has been set, and drops them while there is
 * none.
 */
#include "app/services/StartupPresenter.h"

namespace PWG {
namespace StartupPresenter {

namespace {
// The caller keeps the object alive, or sets null before destroying it.
IStartupPresenter* s_presenter = nullptr;
} // namespace

void set(IStartupPresenter* presenter) {
    s_presenter = presenter;
}

IStartupPresenter* get() {
    return s_presenter;
}

void critical(const QString& title, const QString& text) {
    if (s_presenter != nullptr) {
        s_presenter->critical(title, text);
    }
}

void warning(const QString& title, const QString& text) {
    if (s_presenter != nullptr) {
        s_presenter->warning(title, text);
    }
}

} // namespace StartupPresenter
} // namespace PWG
