// Paychecks as a PDF (one to a page, the check on top and its stub below), the non-negotiable
// direct-deposit advices, and the check-writing slip for checks written by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/stubs/stubs_pdf.hpp"

namespace tw::checks {

struct Check {
    std::int64_t number = 0;
    std::string date, payee, memo;
    double amount = 0.0;
    stubs::Stub stub;
};

// A direct deposit shown like a check, marked as not one.
struct Advice {
    std::string date, payee;
    double amount = 0.0;
    stubs::Stub stub;
};

// What to write on one hand-written check.
struct SlipEntry {
    std::string payee;
    std::int64_t number = 0; // 0: none recorded yet
    std::string date, memo;
    double amount = 0.0;
};

// "One thousand and 25/100": the amount line of a check.
std::string amount_words(double amount);

// The checks, then the advices; `empty_text` alone when there is neither.
std::string checks_pdf(const std::string& company, const std::vector<Check>& checks,
                       const std::vector<Advice>& advices, const std::string& empty_text,
                       const std::string& mark);

// The slip (a table of what to write on each check), then the stubs.
std::string slip_pdf(const std::string& company, const std::vector<SlipEntry>& entries,
                     const std::vector<stubs::Stub>& stubs, const std::string& mark);

} // namespace tw::checks
