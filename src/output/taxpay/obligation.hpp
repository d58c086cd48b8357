// One tax payment owed: the record the year's list of tax payments is made of, which the
// settling, the look-ups, the payment slips and the tax ACH file read.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace tw::taxpay {

// One tax payment the employer owes for a period of the year.
struct Obligation {
    std::string kind;       // "941", "940", "mi_wh", "city" or "uia"
    std::string agency;     // "irs", "mi", "uia" or "city_" and the city's key
    std::string kind_label; // the kind in words
    std::string period_key, period_label;
    std::string period_start, period_end; // YYYY-MM-DD
    std::string txp_end;                  // YYYY-MM-DD: the tax period end the TXP text names
    std::string due_date;                 // YYYY-MM-DD, already a business day
    std::map<std::string, double> parts;  // the amount split out ("ss", "medicare", "fitw", ...)
    double amount = 0;                    // dollars, to the cent
    std::vector<std::string> notes;
    bool pay_with_return = false;
    bool earlier = false; // a note says how pay before this program in its period counts
    // Of `amount`, the tax of the earlier provider's checks kept as past payrolls and paid in its
    // period (their pay dates, YYYY-MM-DD, in `earlier_paid`): that provider may have paid it.
    double earlier_checks = 0;
    std::vector<std::string> earlier_paid;
    // Of earlier_checks, what is entered under company totals before the program as paid by
    // that provider: counted in paid_amount, as the return counts it.
    double earlier_entered = 0;
    std::string method;         // how it is paid ("electronic", "ach_file", ...)
    std::string agency_name;    // the agency in words
    std::int64_t days_left = 0; // from `today` to the due date; below 0 once it has passed
    std::string send_by;        // YYYY-MM-DD: the day to act by so the money arrives in time
    // What the payment log says was paid toward it, filled in by settle (settle.hpp).
    double paid_amount = 0;
    std::string paid_date;    // the latest paid date, YYYY-MM-DD; empty when nothing was paid
    std::string confirmation; // the payments' confirmations, ", " between them
    double remaining = 0;     // still owed, never below 0
    bool outside = false;     // the old payroll program paid this period
    // "none", "paid", "overdue", "due_soon", "upcoming", or EARLIER_STATUS: a period before the
    // program's first paycheck that holds pay before it, the earlier provider's to file and pay
    std::string status;
};

inline constexpr const char* EARLIER_STATUS = "earlier_provider";

} // namespace tw::taxpay
