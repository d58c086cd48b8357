// What the seeded companies' employees share: the usual week and one way to add a person.
#pragma once

#include <cstdint>
#include <string>

#include "store/db.hpp"

namespace tw::e2e_seed {

// Monday to Friday at 8 set hours, the weekend off, as the employee page stores a week.
inline constexpr const char* MON_TO_FRI_8H =
    R"({"mon": {"kind": "fixed", "hours": 8.0}, "tue": {"kind": "fixed", "hours": 8.0}, )"
    R"("wed": {"kind": "fixed", "hours": 8.0}, "thu": {"kind": "fixed", "hours": 8.0}, )"
    R"("fri": {"kind": "fixed", "hours": 8.0}, "sat": {"kind": "off"}, "sun": {"kind": "off"}})";

// One seeded employee: single, active, 40 hours over 5 days, a made-up SSN sealed as the
// program seals it.
struct Person {
    std::string first, last;
    std::string pay_type = "hourly";
    double rate = 0.0, salary = 0.0;
    std::string hired = "2024-01-08";
    std::string location;
    std::string week_schedule;
    std::string street, city, zip;
};

// Adds the person to the company and answers their id.
std::int64_t add_person(db::Connection& c, std::int64_t company, const Person& p);

} // namespace tw::e2e_seed
