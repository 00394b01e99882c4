#pragma once
// A window's session made by the reader application's setup, for the
// tests of its special pages: the platform's texts remembered as they are
// asked for (messages and statuses by id), a resolver that maps database
// and book names to files, and window commands run on an address.

#include "bookengine/base/OebUrl.h"
#include "bookengine/content/ContentSourceManager.h"
#include "bookengine/reader/GenericPlatform.h"
#include "bookengine/session/BookWindow.h"
#include "bookengine/session/ReaderApp.h"
#include "bookengine/session/ReaderHost.h"
#include "bookengine/session/ReaderSettings.h"
#include "bookengine/session/ReadingSession.h"
#include "bookengine/session/SessionCommandPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace pagestest {

inline std::u16string u16(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

inline std::string narrow(const WideString& s) {
    std::string out;
    for (uint32_t i = 0; i < s.length(); ++i)
        out += static_cast<char>(s.data()[i]);
    return out;
}

// The platform's texts by id, remembered as they are asked for.
class RecordingPlatform : public GenericPlatform {
public:
    bool textById(WideString& out, int32_t id) override {
        asked.push_back(id);
        out.setEmpty();
        return false;
    }
    std::vector<int32_t> asked;
};

// Names mapped to the files that stand for them.
class MapResolver : public DocumentNameResolver {
public:
    bool resolveName(const WideString& name, WideString& address) override {
        auto found = names.find(narrow(name));
        return found != names.end() && address.assign(WideString(u16(found->second).c_str()));
    }
    std::map<std::string, std::string> names;
};

// A window command: arguments written "#7" are numbers, others texts.
inline void fillCommand(ScriptCallRecord& call, PageCommand command,
                        const std::vector<std::u16string>& arguments) {
    call.functionId = pageCommandIdentifier(command);
    call.objectId = 25;
    for (const std::u16string& argument : arguments) {
        const bool number = !argument.empty() && argument[0] == u'#';
        call.addArgument(WideString((number ? argument.substr(1) : argument).c_str()), number);
    }
}

class CommandPagesTest : public ::testing::Test {
protected:
    void TearDown() override {
        if (host)
            host->setPlatform(platform);
        delete app;
    }
    // The application and its window's session on the book at path, its
    // texts asked of the recording platform.
    void startOn(const std::string& path) {
        app = new ReaderApp();
        ASSERT_FALSE(createReaderApp(app));
        ASSERT_FALSE(openBookInApp(app, new SessionHostObject()));
        session = app->mainSession();
        ASSERT_TRUE(session->start(true));
        session->settings()->setAnnotationsOn(0);
        ASSERT_TRUE(setLayoutViewSize(320, 240, session->layout(), 0, session));
        session->layOut(Rect{0, 0, 320, 240});
        session->sourceManager()->nameResolver = &resolver;
        NavigateStatus status;
        ASSERT_TRUE(session->navigate(WideString(u16(path).c_str()), true, status));
        host = app->mainWindow()->host();
        platform = host->platform();
        host->setPlatform(&recording);
    }
    bool runOn(const OebUrl& address, PageCommand command,
               const std::vector<std::u16string>& arguments) {
        ScriptCallRecord call;
        fillCommand(call, command, arguments);
        return session->runCommand(address, call);
    }
    bool run(PageCommand command, const std::vector<std::u16string>& arguments) {
        return runOn(session->contentSource()->address(), command, arguments);
    }
    bool go(const char16_t* address) {
        NavigateStatus status;
        return session->navigate(WideString(address), true, status);
    }
    bool asked(int32_t id) const {
        return std::find(recording.asked.begin(), recording.asked.end(), id) !=
               recording.asked.end();
    }
    std::string suffix() { return narrow(session->url().fragment); }

    ReaderApp* app = nullptr;
    PrimaryReadingSession* session = nullptr;
    ReaderHost* host = nullptr;
    GenericPlatform* platform = nullptr;
    RecordingPlatform recording;
    MapResolver resolver;
};

} // namespace pagestest
