// What the time clock review says of an employee the file has no hours of, for every kind of line
// the payroll holds for them, and that approving does just that: hours typed on the payroll, put
// there by the Timesheet, or typed for a tipped server stay; nothing on the line pays nothing.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "engine/run/timesheet.hpp"
#include "engine/timeclock/apply.hpp"
#include "payroll_fixture.hpp"
#include "review_fixture.hpp"
#include "store/transaction.hpp"
#include "timekeeping/timesheet/timesheet.hpp"

namespace tc = tw::timeclock;
namespace db = tw::db;
using namespace payroll_test;

namespace {

class ReviewWords : public PayrollDb {};

TEST_F(ReviewWords, AnEmployeeWithoutHoursInTheFileIsToldWhatApprovingDoesToTheirLine) {
    const auto co = company({{"pay_frequency", "weekly"}, {"feature_tips", std::int64_t{1}}});
    const auto ann = employee(co, hourly("Ann", "Lee"));
    const auto typed = employee(co, hourly("Ty", "Ped"));
    const auto sheet = employee(co, hourly("Tim", "Sheet"));
    const auto server = employee(
        co, with(hourly("Tip", "Server"), {{"min_wage_class", "tipped"}, {"hourly_rate", 5.49}}));
    const auto idle = employee(co, hourly("Ida", "Le"));
    const auto r = payroll(
        co,
        {{"period_start", "2026-03-02"}, {"period_end", "2026-03-08"}, {"pay_date", "2026-03-13"}});
    input(r, ann, {{"hours_wk1", 0.0}, {"hours_wk2", 0.0}});
    input(r, typed, {{"hours_wk1", 36.0}, {"hours_wk2", 0.0}});
    input(r, sheet, {{"hours_wk1", 0.0}, {"hours_wk2", 0.0}});
    input(r, server, {{"hours_wk1", 25.0}, {"hours_wk2", 0.0}});
    input(r, idle, {{"hours_wk1", 0.0}, {"hours_wk2", 0.0}});
    const db::Row company_row = *db::get_company(conn_, co);
    for (const char* d : {"2026-03-02", "2026-03-03", "2026-03-04"})
        db::in_write_transaction(conn_, [&](db::Transaction&) {
            tw::timesheet::save_day(conn_, company_row, tw::users::SignedIn{}, sheet,
                                    tw::dates::parse_date(d), {"10", {}, {}});
        });
    tw::engine::apply_timesheet_to_drafts(conn_, company_row, "2026-03-02", "2026-03-08");
    const auto iid = insert("time_imports", {{"company_id", co},
                                             {"file_name", "clock.csv"},
                                             {"status", "review"},
                                             {"run_id", r},
                                             {"period_start", "2026-03-02"},
                                             {"period_end", "2026-03-08"}});
    insert("time_entries",
           {{"import_id", iid}, {"employee_id", ann}, {"work_date", "2026-03-02"}, {"hours", 8.0}});
    struct Row {
        std::int64_t who;
        std::string said; // after "... has no hours in this file for 2026-03-02 to 2026-03-08: "
        double hours;     // their hours worked on the line once the file is sent
    };
    const std::vector<Row> rows = {
        {typed, "their 36.00 hours typed on the payroll stay there. Approving keeps them.", 36},
        {sheet, "their 30.00 hours from the Timesheet stay on the payroll. Approving keeps them.",
         30},
        {server, "their 25.00 hours typed on the payroll stay there. Approving keeps them.", 25},
        {idle, "type their hours on the payroll. Approving pays them no hours worked.", 0},
    };
    const auto found = timeclock_review::found(conn_, co, iid);
    for (const auto& row : rows) {
        std::string said;
        for (const auto& x : found)
            if (x.kind == "no_hours" && x.employee_id == row.who)
                said = x.detail;
        EXPECT_NE(said.find(": " + row.said), std::string::npos) << said;
    }
    timeclock_review::approve_all(conn_, co, iid);
    tc::apply_to_run(conn_, company_row, iid, r);
    for (const auto& row : rows) {
        const auto line = *conn_.query_one(
            "SELECT hours_wk1 + hours_wk2 AS h FROM run_inputs WHERE run_id=? AND employee_id=?",
            {r, row.who});
        EXPECT_DOUBLE_EQ(line.real("h"), row.hours) << row.said;
    }
}

} // namespace
