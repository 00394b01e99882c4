// Client callbacks and the session they register with go in either order:
// callbacks left over when the session is gone see no session, and
// deleting them later touches nothing of it (the sanitized build checks).
#include "bookengine/reader/ReaderClientCallbacks.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class CountingSession : public ReaderClientHost {
public:
    bool runWidgetEvent(const WideString&) override {
        ++commands;
        return true;
    }
    int commands = 0;
};

TEST(ReaderClientCallbacksLifetime, CallbacksThatOutliveTheirSessionHaveNone) {
    auto session = std::make_unique<CountingSession>();
    // The first is replaced by the second; both are left when the session goes.
    auto replaced = std::make_unique<ReaderClientCallbacks>(session.get(), nullptr, 1);
    auto registered = std::make_unique<ReaderClientCallbacks>(session.get(), nullptr, 2);
    ASSERT_EQ(session->registeredClientCallbacks(), registered.get());
    EXPECT_TRUE(registered->runCommand(u"next"));
    session.reset();
    for (ReaderClientCallbacks* c : {replaced.get(), registered.get()}) {
        EXPECT_EQ(c->session(), nullptr);
        EXPECT_FALSE(c->runCommand(u"next"));
    }
    registered.reset();
    replaced.reset();
}

TEST(ReaderClientCallbacksLifetime, ASessionOutlivingItsCallbacksHasNoRegistration) {
    CountingSession session;
    {
        ReaderClientCallbacks callbacks(&session, nullptr, 3);
        EXPECT_EQ(callbacks.session(), &session);
        EXPECT_TRUE(callbacks.runCommand(u"back"));
    }
    EXPECT_EQ(session.registeredClientCallbacks(), nullptr);
    EXPECT_EQ(session.commands, 1);
    // A new registration on the same session works as the first did.
    ReaderClientCallbacks again(&session, nullptr, 4);
    EXPECT_EQ(session.registeredClientCallbacks(), &again);
}

} // namespace
