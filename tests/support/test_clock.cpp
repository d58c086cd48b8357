// Linked into every test program (an object of its own, so the linker never leaves it out): with
// TW_TEST_CLOCK set ("2027-01-16T09:00:00", the computer's local time) the whole program runs
// from that moment on, so the suite can be run as if on any day. A test that needs a day of its
// own sets it with tw::clock::testing::Scope, which puts this clock back after.
#include "core/clock.hpp"

namespace {

const bool clock_from_environment = tw::clock::testing::set_from_environment();

} // namespace
