// The log line of a failure set aside: what was being done and why it failed.
#include "core/log.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

std::string logged_while_handling(void (*thrower)()) {
    testing::internal::CaptureStdout();
    try {
        thrower();
    } catch (...) {
        // Only the step's name is passed, so the reason has to come from the exception being
        // handled; the call must stay inside the catch block.
        tw::log_ignored("Closing the windows");
    }
    // Also ends the capture, so stdout is restored before the caller's check runs.
    return testing::internal::GetCapturedStdout();
}

TEST(Log, IgnoredFailureNamesTheStepAndTheReason) {
    struct Case {
        void (*thrower)();
        std::string line;
    };
    const Case cases[] = {
        {[] { throw std::runtime_error("no display"); },
         " Closing the windows failed: no display\n"},
        {[] { throw 42; }, " Closing the windows failed: an unknown error\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(logged_while_handling(c.thrower), c.line);
}

// With no exception in flight there is no reason to read, and the line falls back to the wording
// used for a thrown int.
TEST(Log, IgnoredOutsideACatchStillLogsOneLine) {
    testing::internal::CaptureStdout();
    tw::log_ignored("Tidying up");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), " Tidying up failed: an unknown error\n");
}

} // namespace
