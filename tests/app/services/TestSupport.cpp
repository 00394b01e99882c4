#include "TestSupport.h"

#include <memory>

#include <gtest/gtest.h>

namespace {

// Every test of this executable runs with its own settings and data folders, never the
// user's, and with an application object for the SQL driver and the standard paths. The
// database is left to each test: several of them open, break and re-create it.
class ServicesEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        m_sandbox = std::make_unique<PwgTest::ProgramSandbox>("test_app_services");
    }
    void TearDown() override { m_sandbox.reset(); }

private:
    std::unique_ptr<PwgTest::ProgramSandbox> m_sandbox;
};

[[maybe_unused]] ::testing::Environment* const s_environment =
    ::testing::AddGlobalTestEnvironment(new ServicesEnvironment);

} // namespace
