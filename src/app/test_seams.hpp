// What a test build takes from its environment so the browser walks can stand in for the
// agencies' and the maker's websites: a certificate authority and connect-to entries for the
// downloads, a run-time publisher key, the version file's address. A build without the tests
// (the one people install) takes none of it. A test build also starts its clock on the day a
// walk asks for (TW_TEST_CLOCK, "YYYY-MM-DDTHH:MM:SS" local time), running on from there.
#pragma once

namespace tw::test_seams {

// Reads the variables once at start; does nothing in a build without the tests.
void apply();
// Sets the program's clock from TW_TEST_CLOCK, first thing at start; a value it can't read ends
// the program with a sentence. Does nothing in a build without the tests.
void apply_clock();

} // namespace tw::test_seams
