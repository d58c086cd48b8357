// The earlier-pay upload's cell readers and row identity: whatever a cell holds, each reader
// answers a value in its range or its own input error, and nothing else escapes.
#include "core/dates.hpp"
#include "files/prior_import.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace pi = tw::prior_import;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        // Every amount read is one a paycheck can hold.
        if (const auto v = pi::money(text); v && !(std::fabs(*v) < tw::prior::MAX_AMOUNT))
            __builtin_trap();
    } catch (const pi::InputError&) {
    }
    try {
        const std::string d = pi::parse_date(text, 2026);
        if (!d.empty() && !tw::dates::read_date(d))
            __builtin_trap();
        if (!d.empty() && pi::us_date(d).size() != 10)
            __builtin_trap();
    } catch (const pi::InputError&) {
    }
    try {
        if (const auto q = pi::cell_quarter(text, 2026); q && (*q < 1 || *q > 4))
            __builtin_trap();
    } catch (const pi::InputError&) {
    }
    try {
        if (const auto m = pi::cell_month(text, 2026); m && (*m < 1 || *m > 12))
            __builtin_trap();
    } catch (const pi::InputError&) {
    }
    try {
        if (const auto y = pi::cell_year(text, 2026); y && (*y < 1 || *y > 9999))
            __builtin_trap();
    } catch (const pi::InputError&) {
    }
    (void)pi::is_money(text);
    (void)pi::is_date(text);
    (void)pi::ssn_like(text);
    (void)pi::us_date(text);
    // The same text as every identity cell: a group key and a name, never a failure.
    const pi::Person p =
        pi::person({{"emp_number", text}, {"ssn", text}, {"full_name", text}, {"last_name", text}});
    (void)pi::who(p.ident);
    (void)pi::num_key(text);
    return 0;
}
