// The "Next steps" card of a finished payroll: the bank file and when to send it, the checks, the
// pay stubs and the taxes with the dates their rules give. Reads nothing: the page hands it what
// it gathered.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dates.hpp"

namespace tw::views::runs {

// What the page gathered of a finished payroll; an empty address leaves its link out.
struct NextStepsFacts {
    dates::Date pay_date{};
    dates::Date today{};
    double dd_total = 0.0;    // paid by direct deposit
    bool bank_file = false;   // the payroll's bank deposit file was made
    std::string bank_file_on; // the day it was made, MM/DD/YYYY
    double check_total = 0.0;
    int checks = 0;           // paychecks paid by check
    bool handwritten = false; // the company writes its checks by hand
    double federal = 0.0;     // the federal deposit: income tax, Social Security, Medicare
    double mi_tax = 0.0, city_tax = 0.0;
    std::vector<std::string> cities; // the cities whose tax the payroll withholds
    std::string depositor_schedule;  // "monthly" or "semiweekly"
    std::string mi_filing_frequency; // "monthly", "quarterly" or "annual"
    std::string make_bank_file;      // the address that makes the bank file (a POST)
    std::string checks_pdf, stubs, email_stubs, cash_needed;
    std::string extra_holidays; // the agency details' extra closed days, YYYY-MM-DD by commas
    // The due dates the cash needed worked out (on a business day, the depositor status from
    // the lookback and the next-day rule); none where it has none.
    std::optional<dates::Date> federal_due, mi_due, city_due;
    int city_due_day = 15; // the agency details' city due day of the month after the pay date
};

struct StepLink {
    std::string label, href;
    bool operator==(const StepLink&) const = default;
};

// One step: its sentence, its links, a button (`post`, the address it posts to, with
// `post_label`), and whether it is done already.
struct NextStep {
    std::string text;
    std::vector<StepLink> links;
    std::string post, post_label;
    bool done = false;
    bool operator==(const NextStep&) const = default;
};

// The steps in the order they are done: money to the employees first, then the stubs, then the
// taxes.
std::vector<NextStep> next_steps(const NextStepsFacts& facts);

// The day the bank should have the direct-deposit file: two banking days before the pay date
// (banks ask for one or two).
dates::Date bank_file_send_by(dates::Date pay_date, std::string_view extra_holidays = "");

} // namespace tw::views::runs
