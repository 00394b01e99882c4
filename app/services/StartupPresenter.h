#pragma once

#include <QString>

namespace PWG {

// Shows the start-up failures to the user. The program sets one that shows message boxes
// (this library sees no widgets); tests set one that records the messages, so nothing waits
// on a modal box.
class IStartupPresenter {
public:
    virtual ~IStartupPresenter() = default;
    virtual void critical(const QString& title, const QString& text) = 0;
    virtual void warning(const QString& title, const QString& text) = 0;

protected:
    IStartupPresenter() = default;
};

namespace StartupPresenter {

// Not owned; null (the default) shows nothing, the failure is still logged.
void set(IStartupPresenter* presenter);
IStartupPresenter* get();

void critical(const QString& title, const QString& text);
void warning(const QString& title, const QString& text);

} // namespace StartupPresenter

} // namespace PWG
