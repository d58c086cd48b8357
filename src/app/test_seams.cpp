/*
 * Hands test settings from the environment to the fetch, update and clock code through their
 * testing hooks, and does so only where TW_TEST_SEAMS is defined. An unset or empty variable
 * leaves the download, key and address settings as they were.
 */
#include "app/test_seams.hpp"

#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <string>

#include "core/clock.hpp"
#include "output/official/form_updates.hpp"
#include "taxes/autoupdate/autoupdate.hpp"
#include "taxes/autoupdate/newversion.hpp"

namespace tw::test_seams {

namespace {

// A null pointer can't start a std::string, so an unset variable reads as empty. With
// TW_TEST_SEAMS undefined nothing calls this, hence maybe_unused.
[[maybe_unused]] std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

} // namespace

void apply() {
#ifdef TW_TEST_SEAMS
    const std::string ca = env("TW_TEST_FETCH_CA"), to = env("TW_TEST_FETCH_CONNECT_TO");
    if (!ca.empty() || !to.empty()) {
        official_sources::FetchOptions o;
        o.ca_file = ca;
        // Splits at commas and drops empty pieces: "a,,b" gives "a" and "b", and a trailing comma
        // adds nothing.
        std::size_t start = 0;
        while (start < to.size()) {
            auto comma = to.find(',', start);
            if (comma == std::string::npos)
                comma = to.size();
            if (comma > start)
                o.connect_to.push_back(to.substr(start, comma - start));
            start = comma + 1;
        }
        autoupdate::testing::fetch_options() = o;
        form_updates::testing::fetch_options() = o;
    }
    if (const std::string key = env("TW_TEST_PUBLISHER_KEY"); !key.empty())
        autoupdate::testing::publisher_key() = key;
    if (const std::string url = env("TW_TEST_VERSION_URL"); !url.empty())
        newversion::testing::version_url() = url;
#endif
}

void apply_clock() {
#ifdef TW_TEST_SEAMS
    try {
        clock::testing::set_from_environment();
    } catch (const std::invalid_argument& e) {
        std::cerr << e.what() << "\n";
        std::exit(2);
    }
#endif
}

} // namespace tw::test_seams
