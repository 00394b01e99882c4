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

ReaderApp::ReaderApp() = default;

ReaderApp::~ReaderApp() {
    destroy();
}

PrimaryReadingSession* ReaderApp::mainSession() const {
    return m_mainWindow ? m_mainWindow->session() : nullptr;
}

void ReaderApp::setSharedResources(std::unique_ptr<SharedResources> resources) {
    m_sharedResources = std::move(resources);
}

void ReaderApp::setSettingsFile(RefPtr<AnnotationFile> file) {
    m_settingsFile = std::move(file);
}

void ReaderApp::appendWindow(BookWindow* window) {
    if (window)
        m_windows.emplace_back(window);
}

void ReaderApp::removeWindow(BookWindow* window) {
    auto it =
        std::find_if(m_windows.begin(), m_windows.end(),
                     [window](const std::unique_ptr<BookWindow>& w) { return w.get() == window; });
    if (it != m_windows.end()) {
        it->release(); // its destructor is running
        m_windows.erase(it);
    }
    if (m_mainWindow == window)
        m_mainWindow = nullptr;
}

void appendWindow(ReaderApp* app, BookWindow* window) {
    if (app)
        app->appendWindow(window);
}

void removeWindow(ReaderApp* app, BookWindow* window) {
    if (app)
        app->removeWindow(window);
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
    window->host()->setPlatform(app->platform());
    window->host()->setSettingsFile(app->settingsFile());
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
            settings->setPlatform(app->platform());
            settings->setSettingsFile(app->settingsFile());
        }
        return settings;
    };
    ReaderSettings* settings = make();
    if (!settings)
        return nullptr;
    if (app->settingsFile() && app->settingsFile()->isOpen() && settings->load(false))
        return settings;
    if (app->settingsFile()) {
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

bool ReaderApp::create() {
    m_platform.reset(new (std::nothrow) GenericPlatform());
    if (!m_platform)
        return true;
    m_values.reset(new (std::nothrow) ScriptValueStore());
    if (!m_values)
        return true;
    auto* window = new (std::nothrow) BookWindow(this);
    if (!window)
        return true;
    if (!window->frame().frame()) {
        window->setApp(nullptr);
        delete window;
        return true;
    }
    m_mainWindow = window;
    WideString name;
    name.append(u"main", 4);
    name.appendNumber(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window)), 16);
    window->setName(name);
    if (createHost(this, window)) {
        // A window the list could not take is freed here; one in the list
        // is the destructor's.
        if (std::none_of(
                m_windows.begin(), m_windows.end(),
                [window](const std::unique_ptr<BookWindow>& w) { return w.get() == window; })) {
            m_mainWindow = nullptr;
            window->setApp(nullptr);
            delete window;
        }
        return true;
    }
    return false;
}

bool createReaderApp(ReaderApp* app) {
    return !app || app->create();
}

bool ReaderApp::openBook(SessionHostObject* openOptions) {
    if (!m_sources) {
        m_sources.reset(new (std::nothrow) ContentSourceManager());
        if (m_sources) {
            m_sources->setReportErrors(false);
            m_sources->setOwnAddress(false);
        }
    }
    if (openOptions != m_openOptions.get())
        m_openOptions.reset(openOptions);
    BookWindow* window = m_mainWindow;
    if (!m_sources || !window || !window->host() || !m_openOptions)
        return true;
    m_sources->platform = m_platform.get();
    m_sources->settingsFile = m_settingsFile.get();
    m_sources->valueStore = m_values.get();
    return createPrimarySession(window);
}

bool openBookInApp(ReaderApp* app, SessionHostObject* openOptions) {
    if (!app) {
        delete openOptions;
        return true;
    }
    return app->openBook(openOptions);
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
        new (std::nothrow) PrimaryReadingSession(app->values())));
    if (!window->session())
        return true;
    PrimaryReadingSession* session = window->session();
    session->setSharedResources(app->sharedResources());
    session->setSourceManager(app->sources());
    session->setSettings(settings);
    session->setWindow(window->drawing());
    session->setHost(host);
    session->setOwner(window);
    host->setPlatform(app->platform());
    host->setSources(app->sources());
    host->setSettingsFile(app->settingsFile());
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

// Moves what the application owns into a new application object that is
// destroyed when the dispatch running is over; this one is left empty.
// False when no object could be made (the caller then destroys at once).
bool ReaderApp::deferDestruction() {
    auto* rest = new (std::nothrow) ReaderApp();
    if (!rest)
        return false;
    rest->m_values = std::move(m_values);
    rest->m_platform = std::move(m_platform);
    rest->m_sources = std::move(m_sources);
    rest->m_openOptions = std::move(m_openOptions);
    rest->m_sharedResources = std::move(m_sharedResources);
    rest->m_settingsFile = std::move(m_settingsFile);
    rest->m_windows = std::move(m_windows);
    m_windows.clear();
    rest->m_mainWindow = std::exchange(m_mainWindow, nullptr);
    for (const std::unique_ptr<BookWindow>& window : rest->m_windows)
        window->setApp(rest);
    destroyWhenIdle(rest);
    return true;
}

void ReaderApp::destroy() {
    // A client may delete the application from a callback of a command, a
    // page turn or its drawing: its windows, sessions and engine-wide
    // objects stay until that call is over, and go then in the same order.
    if (DispatchScope::depth() > 0 && deferDestruction())
        return;
    destroyNow();
}

void ReaderApp::destroyNow() {
    if (BookWindow* main = m_mainWindow) {
        delete main; // takes itself out of the list
        m_mainWindow = nullptr;
    }
    while (!m_windows.empty()) {
        std::unique_ptr<BookWindow> window = std::move(m_windows.back());
        m_windows.pop_back();
        window->setApp(nullptr);
        window.reset();
    }
    m_sources.reset();
    m_openOptions.reset();
    m_values.reset();
    m_settingsFile.release();
    m_sharedResources.reset();
    m_platform.reset();
    m_windows.clear();
    m_windows.shrink_to_fit();
}

void destroyReaderApp(ReaderApp* app) {
    if (app)
        app->destroy();
}
