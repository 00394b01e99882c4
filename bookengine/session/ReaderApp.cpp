#include "bookengine/session/ReaderApp.h"

#include "bookengine/layout/GdiWindow.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/session/BookWindow.h"
#include "bookengine/session/DesktopReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"

#include <algorithm>
#include <new>

ReaderApp::~ReaderApp() {
    destroyReaderApp(this);
}

PrimaryReadingSession* ReaderApp::mainSession() const {
    return mainWindow ? mainWindow->session : nullptr;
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

bool createReaderApp(ReaderApp* app) {
    if (!app)
        return true;
    app->platform = new (std::nothrow) GenericPlatform();
    if (!app->platform)
        return true;
    auto* window = new (std::nothrow) BookWindow(app);
    if (!window)
        return true;
    try {
        appendWindow(app, window);
    } catch (const std::bad_alloc&) {
        window->app = nullptr;
        delete window;
        return true;
    }
    app->mainWindow = window;
    window->name.append(u"main", 4);
    window->name.appendNumber(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)), 16);
    window->host = new (std::nothrow) DesktopReaderHost();
    if (!window->host)
        return true;
    window->host->platform = app->platform;
    window->drawing = new (std::nothrow) GdiWindow(window->host);
    if (!window->drawing)
        return true;
    window->host->window = window->drawing;
    window->session = new (std::nothrow) PrimaryReadingSession();
    if (!window->session)
        return true;
    window->session->setWindow(window->drawing);
    window->session->setHost(window->host);
    window->session->setOwner(window);
    window->host->session = window->session;
    return false;
}

bool openBookInApp(ReaderApp* app, SessionHostObject* host) {
    if (!host)
        return true;
    if (!app) {
        delete host;
        return true;
    }
    BookWindow* window = app->mainWindow;
    if (!window || !window->session || !window->host) {
        delete host;
        return true;
    }
    delete app->openOptions;
    app->openOptions = host;
    auto* settings = new (std::nothrow) ReaderSettings();
    if (!settings)
        return true;
    settings->host = window->host;
    settings->platform = app->platform;
    settings->load(true); // no settings file: the platform's defaults
    window->settings = settings;
    window->host->settings = settings;
    if (!settings->fontName.isEmpty())
        window->host->setFaceName(settings->faceNumber, settings->fontName);
    window->session->setSettings(settings);
    return false;
}

void destroyReaderApp(ReaderApp* app) {
    if (!app)
        return;
    if (BookWindow* main = app->mainWindow) {
        delete main; // takes itself out of the list
        app->mainWindow = nullptr;
    }
    while (!app->windows.empty()) {
        BookWindow* window = app->windows.back();
        app->windows.pop_back();
        window->app = nullptr;
        delete window;
    }
    delete app->openOptions;
    app->openOptions = nullptr;
    delete app->platform;
    app->platform = nullptr;
    app->windows.clear();
    app->windows.shrink_to_fit();
}
