// A test suite that draws with the OpenGL renderer on the private display: display and renderer
// (internal scale 1) are brought up once per suite, each test is skipped where Xvfb is missing and
// fails where anything else is, and the software back end is active again after the suite.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "gl_test_display.h"

extern "C" {
#include "gpu_backend.h"
}

namespace gltest {

class RendererSuite : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { why() = bring_up_renderer(1); }
    static void TearDownTestSuite() {
        gr_set_backend(GPU_BACKEND_SOFTWARE);
        stop_display();
    }
    // A suite's own SetUp calls this first and returns when the test is skipped or has failed.
    void SetUp() override {
        if (why().find("Xvfb is not installed") != std::string::npos) GTEST_SKIP() << why();
        ASSERT_EQ(why(), "");
    }
    bool ready() const { return !IsSkipped() && !HasFatalFailure(); }
    // Why the suite has no renderer; empty when it has one.
    static std::string& why() {
        static std::string reason;
        return reason;
    }
};

}  // namespace gltest
