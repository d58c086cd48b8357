// Deleting the company's latest finished payroll when it was entered by mistake.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/base/run_lifecycle.hpp"
#include "store/db.hpp"

namespace tw::engine {

// (short reason, full message) of the first rule that forbids deleting; both empty when it may.
std::pair<std::string, std::string> delete_final_why(db::Connection& conn, const db::Row& run);
// The full message, or empty.
std::string delete_final_block(db::Connection& conn, const db::Row& run);

// A check of the payroll that left the office: written by hand or printed at least once.
struct GivenOutCheck {
    std::int64_t check_number = 0;
    std::string payee;
    bool handwritten = false;
    std::int64_t print_count = 0;
    std::string status;
    std::string how; // "written by hand" or "printed"
};
// An employee who was e-mailed a stub of the payroll: the latest such e-mail.
struct GivenOutEmail {
    std::string name; // first name, a blank, last name
    std::string to;
    std::string sent_at;
};
// What of the payroll was already given out: checks in number order, e-mails by last and first
// name.
struct GivenOut {
    std::vector<GivenOutCheck> checks;
    std::vector<GivenOutEmail> emails;
    bool any = false;
};
GivenOut delete_given_out(db::Connection& conn, std::int64_t run_id);

// The refusals of a delete when something was given out.
inline constexpr const char* DELETE_REASON_NEEDED =
    "This payroll's paychecks were already given out (printed, written by hand or emailed). Type "
    "the reason for deleting it.";
// The label of the tick that confirms a delete of a payroll whose paychecks were given out: the
// page shows it and the refusals quote it.
inline constexpr const char* DELETE_GIVEN_OUT_TICK =
    "The paychecks given out were taken back or never cashed";

struct DeleteResult {
    std::vector<std::int64_t> given_back; // check numbers handed back to the series
    std::vector<std::int64_t> retired;    // check numbers never to be used again
};
// Deletes the payroll; commits. Refused (UserError, nothing changed) when a rule forbids it, or
// when something was given out and the reason or the tick is missing. `check` runs inside the
// delete's transaction once the rules allowed it.
DeleteResult delete_final_run(db::Connection& conn, std::int64_t run_id,
                              const std::string& reason = "", bool given_out_ok = false,
                              const std::string& backup_file = "", const InsideWrite& check = {});

} // namespace tw::engine
