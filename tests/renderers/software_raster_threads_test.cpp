// The software drivers' thread count the game program picks before its first window.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

extern "C" {
#include "software_raster_threads.h"
}

namespace {

// Puts LP_NUM_THREADS back as the test found it.
class SoftwareRasterThreads : public testing::Test {
  protected:
    void SetUp() override {
        // The value is copied into a string before unsetenv, because the pointer from getenv need
        // not stay valid once the environment changes.
        if (const char* v = std::getenv("LP_NUM_THREADS")) saved_ = v;
        unsetenv("LP_NUM_THREADS");
    }
    void TearDown() override {
        if (saved_)
            setenv("LP_NUM_THREADS", saved_->c_str(), 1);
        else
            unsetenv("LP_NUM_THREADS");
    }
    // Empty when the variable was absent, which TearDown keeps apart from a variable set to an
    // empty string.
    std::optional<std::string> saved_;
};

TEST_F(SoftwareRasterThreads, OnlyAtOneTimesAndOnlyWhenTheUserSetNone) {
    const struct {
        int scale;
        const char* preset;
        int set;
        // Null means the variable must still be absent after the call. With scale 1, a preset of
        // "" counts as set: the call returns 0 and leaves it empty.
        const char* after;
    } cases[] = {
        {1, nullptr, 1, "0"},     {2, nullptr, 0, nullptr}, {4, nullptr, 0, nullptr},
        {0, nullptr, 0, nullptr}, {1, "3", 0, "3"},         {1, "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "scale " << c.scale << " preset " << (c.preset ? c.preset : "(none)"));
        // Set or cleared for each case, since the first one leaves "0" behind.
        if (c.preset)
            setenv("LP_NUM_THREADS", c.preset, 1);
        else
            unsetenv("LP_NUM_THREADS");
        EXPECT_EQ(renderers_software_raster_threads(c.scale), c.set);
        const char* now = std::getenv("LP_NUM_THREADS");
        if (c.after)
            EXPECT_STREQ(now, c.after);
        else
            EXPECT_EQ(now, nullptr);
    }
}

}  // namespace
