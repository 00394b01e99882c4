#include "bookengine/session/ReaderApp.h"

#include "bookengine/base/DispatchScope.h"
#include "bookengine/content/AnnotationFile.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/layout/GdiWindow.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/script/ScriptValue.h"
#include "bookengine/session/BookWindow.h"
#include "bookengine/session/DesktopReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"

#include <algorithm>
#include <memory>
#include <new>
#include <utility>

ReaderApp::~ReaderApp() {
    destroyReaderApp(this);
}

PrimaryReadingSession* ReaderApp::mainSession() const {
    return mainWindow ? mainWindow->session() : nullptr;
}

void appendWindow(ReaderApp* app, BookWindow* window) {
    if (app && window)
        app->windows.push_back(window);
}

void removeWindow(ReaderApp* app, BookWindow* window) {
    if (!app)
        return;
    auto it = std::find(app->windows.begin(), app->windows.end(), window);
    if (it != app->windows.end())
        app->windows.erase(it);
    if (app->mainWindow == window)
        app->mainWindow = nullptr;
}

namespace {

// The window joins the application's list and gets its reader host.
bool createHost(ReaderApp* app, BookWindow* window) {
    try {
        appendWindow(app, window);
    } catch (const std::bad_alloc&) {
        return true;
    }
    window->setHost(std::unique_ptr<ReaderHost>(new (std::nothrow) DesktopReaderHost()));
    if (!window->host())
        return true;
    window->host()->setPlatform(app->platform);
    window->host()->setSettingsFile(app->settingsFile);
    return false;
}

// The settings of a window: the settings record of the file when it reads
// whole, else the platform's values, so that one damaged settings file
// never keeps the reader from every book.
ReaderSettings* loadSettings(ReaderApp* app, ReaderHost* host) {
    auto make = [&] {
        auto* settings = new (std::nothrow) ReaderSettings();
        if (settings) {
            settings->setHost(host);
            settings->setPlatform(app->platform);
            settings->setSettingsFile(app->settingsFile);
        }
        return settings;
    };
    ReaderSettings* settings = make();
    if (!settings)
        return nullptr;
    if (app->settingsFile && app->settingsFile->isOpen() && settings->load(false))
        return settings;
    if (app->settingsFile) {
        // A half-read record leaves nothing behind.
        delete settings;
        settings = make();
        if (!settings)
            return nullptr;
    }
    settings->load(true);
    return settings;
}

} // namespace

bool createReaderApp(ReaderApp* app) {
    if (!app)
        return true;
    app->platform = new (std::nothrow) GenericPlatform();
    if (!app->platform)
        return true;
    app->values = new (std::nothrow) ScriptValueStore();
    if (!app->values)
        return true;
    auto* window = new (std::nothrow) BookWindow(app);
    if (!window)
        return true;
    if (!window->frame().frame()) {
        window->setApp(nullptr);
        delete window;
        return true;
    }
    app->mainWindow = window;
    WideString name;
    name.append(u"main", 4);
    name.appendNumber(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)), 16);
    window->setName(name);
    if (createHost(app, window)) {
        // A window the list could not take is freed here; one in the list
        // is the destructor's.
        if (std::find(app->windows.begin(), app->windows.end(), window) == app->windows.end()) {
            app->mainWindow = nullptr;
            window->setApp(nullptr);
            delete window;
        }
        return true;
    }
    return false;
}

bool openBookInApp(ReaderApp* app, SessionHostObject* openOptions) {
    if (!app) {
        delete openOptions;
        return true;
    }
    if (!app->sources) {
        app->sources = new (std::nothrow) ContentSourceManager();
        if (app->sources) {
            app->sources->setReportErrors(false);
            app->sources->setOwnAddress(false);
        }
    }
    if (openOptions != app->openOptions) {
        delete app->openOptions;
        app->openOptions = openOptions;
    }
    BookWindow* window = app->mainWindow;
    if (!app->sources || !window || !window->host() || !app->openOptions)
        return true;
    app->sources->platform = app->platform;
    app->sources->settingsFile = app->settingsFile;
    app->sources->valueStore = app->values;
    return createPrimarySession(window);
}

bool createPrimarySession(BookWindow* window) {
    ReaderApp* app = window ? window->app() : nullptr;
    if (!app || !window->host())
        return true;
    ReaderHost* host = window->host();
    window->setSettings(std::unique_ptr<ReaderSettings>(loadSettings(app, host)));
    if (!window->settings())
        return true;
    ReaderSettings* settings = window->settings();
    window->setDrawing(std::unique_ptr<GdiWindow>(new (std::nothrow) GdiWindow(host)));
    if (!window->drawing())
        return true;
    // The window draws its pages through the frame pieces; the view gives
    // the page its size.
    window->frame().attach(window->drawing(), host, 1, 1);
    window->setSession(std::unique_ptr<PrimaryReadingSession>(
        new (std::nothrow) PrimaryReadingSession(app->values)));
    if (!window->session())
        return true;
    PrimaryReadingSession* session = window->session();
    session->setSharedResources(app->sharedResources);
    session->setSourceManager(app->sources);
    session->setSettings(settings);
    session->setWindow(window->drawing());
    session->setHost(host);
    session->setOwner(window);
    host->setPlatform(app->platform);
    host->setSources(app->sources);
    host->setSettingsFile(app->settingsFile);
    host->setSettings(settings);
    host->setSession(session);
    host->setWindow(window->drawing());
    if (!settings->fontName().isEmpty())
        host->setFaceName(settings->faceNumber(), settings->fontName());
    return false;
}

ReadingSession* copySession(ReadingSession* session) {
    if (!session)
        return nullptr;
    auto* copy = new (std::nothrow) ReadingSession();
    if (!copy)
        return nullptr;
    copy->setSharedResources(session->sharedResources());
    copy->setSourceManager(session->sourceManager());
    copy->setSettings(session->settings());
    copy->setWindow(session->window());
    copy->setHost(session->readerHost());
    return copy;
}

namespace {

// Moves what the application owns into a new application object that is
// destroyed when the dispatch running is over; the given one is left empty.
// False when no object could be made (the caller then destroys at once).
bool deferDestruction(ReaderApp* app) {
    auto* rest = new (std::nothrow) ReaderApp();
    if (!rest)
        return false;
    rest->values = std::exchange(app->values, nullptr);
    rest->platform = std::exchange(app->platform, nullptr);
    rest->sources = std::exchange(app->sources, nullptr);
    rest->openOptions = std::exchange(app->openOptions, nullptr);
    rest->sharedResources = std::exchange(app->sharedResources, nullptr);
    rest->settingsFile = std::exchange(app->settingsFile, nullptr);
    rest->windows = std::move(app->windows);
    app->windows.clear();
    rest->mainWindow = std::exchange(app->mainWindow, nullptr);
    for (BookWindow* window : rest->windows)
        window->setApp(rest);
    destroyWhenIdle(rest);
    return true;
}

} // namespace

void destroyReaderApp(ReaderApp* app) {
    if (!app)
        return;
    // A client may delete the application from a callback of a command, a
    // page turn or its drawing: its windows, sessions and engine-wide
    // objects stay until that call is over, and go then in the same order.
    if (DispatchScope::depth() > 0 && deferDestruction(app))
        return;
    if (BookWindow* main = app->mainWindow) {
        delete main; // takes itself out of the list
        app->mainWindow = nullptr;
    }
    while (!app->windows.empty()) {
        BookWindow* window = app->windows.back();
        app->windows.pop_back();
        window->setApp(nullptr);
        delete window;
    }
    delete app->sources;
    app->sources = nullptr;
    delete app->openOptions;
    app->openOptions = nullptr;
    delete app->values;
    app->values = nullptr;
    if (app->settingsFile)
        app->settingsFile->release();
    app->settingsFile = nullptr;
    delete app->sharedResources;
    app->sharedResources = nullptr;
    delete app->platform;
    app->platform = nullptr;
    app->windows.clear();
    app->windows.shrink_to_fit();
}
