// The maker's version file: the input as the body of a good answer, read, decoded and cleaned
// as the version check does it; the record kept must be one the banner can be worked out from.
#include "taxes/autoupdate/newversion.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    const auto got = tw::newversion::fetch(
        "https://www.alderbrook-software.example/files/Tallyworth-version.json",
        [&body](const tw::newversion::Request&, std::chrono::seconds) {
            return tw::newversion::Answer{200, "OK", body};
        });
    if (got.record.has_value() != got.error.empty()) // a record exactly when no error
        std::abort();
    if (got.record) {
        const auto& r = *got.record;
        if (!tw::newversion::parse(r["version"]) || r["notes"].size() > tw::newversion::MAX_NOTES)
            std::abort();
        (void)r.dump();
        (void)tw::newversion::newer(r, std::string("1.10.3"), std::string("2026-12-01 20:31"));
    }
    return 0;
}
