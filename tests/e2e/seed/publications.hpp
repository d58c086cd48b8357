// The agencies' websites for the tax-table update walk: this year's publications repeating the
// shipped 2026 figures and next year's with a plausible rise, written as files where the loopback
// HTTPS stand-in (tests/support/https_server.py) serves them.
#pragma once

#include <string>

namespace tw::e2e_seed {

struct PublicationChoices {
    // Next year's social security wage base off the $300 grid, so its table fails the checks.
    bool implausible = false;
    // One 2026 figure changed (the W-4 amount per child, $2,200 to $2,250), carried into 2027.
    bool changed_2026 = false;
};

// Writes every document under `folder`/site/<host><path>, replacing what was there.
void write_publications(const std::string& folder, const PublicationChoices& choices);

} // namespace tw::e2e_seed
