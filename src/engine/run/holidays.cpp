#include "engine/run/holidays.hpp"

#include <functional>

#include "engine/base/paygroups.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/run/compute.hpp"
#include "timekeeping/holidaypay/rows.hpp"
#include "timekeeping/holidays/settings.hpp"

namespace tw::engine {

namespace {

// The company record the payroll is figured with (a correction with the holiday settings of the
// payroll it corrects); the company as given for a payroll that doesn't exist (the write then
// refuses it).
db::Row run_company(db::Connection& conn, const db::Row& company, std::int64_t run_id) {
    const auto run = get_run(conn, run_id);
    return run ? holidays::settings_for_run(paygroups::company_for_run(conn, *run, company), *run)
               : company;
}

// The change stands whatever figuring makes of it, so a failure is the sentence to show beside
// "saved" rather than an error.
std::string saved_then(std::int64_t run_id, const std::function<void()>& work) {
    return engine::after_commit(
        run_id, work, "a holiday change",
        "The change is saved, but the payroll could not be figured again: press Calculate.");
}

} // namespace

int apply_holidays(db::Connection& conn, const db::Row& company, std::int64_t run_id, bool compute,
                   bool manual) {
    const auto made = holidays::rebuild(conn, run_company(conn, company, run_id), run_id, manual);
    if (!made)
        return 0;
    if (compute)
        compute_run(conn, run_id);
    return *made;
}

std::string figure_after_holiday_change(db::Connection& conn, std::int64_t run_id) {
    return saved_then(run_id, [&] { compute_run(conn, run_id); });
}

std::string pay_holiday_anyway(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                               std::int64_t row_id, bool undo) {
    holidays::pay_anyway(conn, company, run_id, row_id, undo);
    return saved_then(run_id, [&] {
        if (undo)
            holidays::rebuild(conn, run_company(conn, company, run_id), run_id);
        compute_run(conn, run_id);
    });
}

std::string set_holiday_worked(db::Connection& conn, const db::Row& company, std::int64_t run_id,
                               std::int64_t employee_id, const std::string& hkey,
                               const std::string& hdate, double hours) {
    holidays::set_worked(conn, run_company(conn, company, run_id), run_id, employee_id, hkey, hdate,
                         hours);
    return saved_then(run_id, [&] { compute_run(conn, run_id); });
}

} // namespace tw::engine
