// What a test build takes from its environment so the browser walks can stand in for the
// agencies' and the maker's websites: a certificate authority and connect-to entries for the
// downloads, a run-time publisher key, the version file's address. A build without the tests
// (the one people install) takes none of it.
#pragma once

namespace tw::test_seams {

// Reads the variables once at start; does nothing in a build without the tests.
void apply();

} // namespace tw::test_seams
