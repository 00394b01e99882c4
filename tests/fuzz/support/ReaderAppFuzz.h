#pragma once
// The reader application of a session fuzz target, made by its setup over a
// settings file, with a window host of the target's own when it gives one,
// and its main session started at a view of 320 x 240.
#include <cstdint>
#include <memory>
#include <string>

#include "bookengine/base/EncodedString.h"
#include "bookengine/base/RefPtr.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/session/BookWindow.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReadingSession.h"
#include "tests/fuzz/support/FuzzCheck.h"

namespace fuzzsupport {

constexpr int32_t kViewWidth = 320;
constexpr int32_t kViewHeight = 240;

// The host (the window takes it) replaces the window's own before the
// session is made; the settings file is the app's.
inline PrimaryReadingSession* startReaderApp(ReaderApp& app, const std::string& settingsPath,
                                             ReaderHost* host = nullptr) {
    check(!createReaderApp(&app));
    RefPtr<AnnotationFile> settings = adoptRef(new AnnotationFile());
    check(!settings->openSettings(EncodedString(settingsPath.c_str()), false));
    app.setSettingsFile(settings);
    if (host) {
        host->setPlatform(app.platform());
        host->setSettingsFile(settings.get());
        app.mainWindow()->setHost(std::unique_ptr<ReaderHost>(host));
    }
    check(!openBookInApp(&app, new SessionHostObject()));
    PrimaryReadingSession* session = app.mainSession();
    check(session && session->start(true));
    check(setLayoutViewSize(kViewWidth, kViewHeight, session->layout(), 0, session));
    return session;
}

} // namespace fuzzsupport
