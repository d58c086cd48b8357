// A company for saving and deciding time-off requests: Thanksgiving (Thu 11/26/2026) paid, one
// employee on 8-hour days whose vacation is tracked, and short writers of the requests, finished
// payrolls, drafts and balances the tests need.
#pragma once

#include <cstdint>
#include <string>

#include "core/dates.hpp"
#include "payroll_fixture.hpp"
#include "security/users.hpp"
#include "timekeeping/timeoff/timeoff.hpp"

namespace timeoff_test {

using namespace payroll_test;
using tw::db::Row;
using tw::timeoff::Form;

// Mon-Fri at 8 hours, with Monday and Wednesday variable.
inline const std::string MON_WED_VARIABLE =
    R"({"mon": {"kind": "variable"}, "tue": {"kind": "fixed", "hours": 8},)"
    R"( "wed": {"kind": "variable"}, "thu": {"kind": "fixed", "hours": 8},)"
    R"( "fri": {"kind": "fixed", "hours": 8}, "sat": {"kind": "off"}, "sun": {"kind": "off"}})";
// Every weekday variable.
inline const std::string ALL_VARIABLE =
    R"({"mon": {"kind": "variable"}, "tue": {"kind": "variable"}, "wed": {"kind": "variable"},)"
    R"( "thu": {"kind": "variable"}, "fri": {"kind": "variable"}, "sat": {"kind": "off"},)"
    R"( "sun": {"kind": "off"}})";
// Monday to Thursday at 10 hours.
inline const std::string FOUR_TENS =
    R"({"mon": {"kind": "fixed", "hours": 10}, "tue": {"kind": "fixed", "hours": 10},)"
    R"( "wed": {"kind": "fixed", "hours": 10}, "thu": {"kind": "fixed", "hours": 10},)"
    R"( "fri": {"kind": "off"}, "sat": {"kind": "off"}, "sun": {"kind": "off"}})";

class TimeOffDb : public PayrollDb {
protected:
    std::int64_t co = 0, ann = 0;
    const tw::users::SignedIn owner{};

    void SetUp() override {
        PayrollDb::SetUp();
        co = company({{"float_days", 3.0}});
        insert("company_holidays", {{"company_id", co}, {"hkey", "thanksgiving"}, {"paid", 1}});
        ann = person("Ann", {{"scheduled_hours_day", 8.0}, {"vac_method", "per_period"}});
    }

    Row co_row() { return *tw::db::get_company(conn_, co); }
    Row emp_row(std::int64_t id) {
        return *conn_.query_one("SELECT * FROM employees WHERE id = ?", {id});
    }
    // An hourly employee hired in 2020 with the given columns.
    std::int64_t person(const char* first, const Cols& more = {}) {
        return employee(co, with(with(hourly(first, "Able"), {{"hire_date", "2020-01-06"}}), more));
    }
    // A request as the form saves it, waiting unless told otherwise.
    std::int64_t request(std::int64_t emp, const char* kind, const char* start, const char* end,
                         double amount, const Cols& more = {}) {
        const std::string unit = tw::timeoff::unit_for(emp_row(emp), kind);
        return insert("time_off_requests", with({{"company_id", co},
                                                 {"employee_id", emp},
                                                 {"kind", kind},
                                                 {"start_date", start},
                                                 {"end_date", end},
                                                 {"amount", amount},
                                                 {"unit", unit},
                                                 {"hours_typed", std::int64_t{1}}},
                                                more));
    }
    Row req(std::int64_t id) {
        return *conn_.query_one("SELECT * FROM time_off_requests WHERE id = ?", {id});
    }
    // A finished payroll of the main group over the period.
    std::int64_t final_run(const char* start, const char* end, const char* status = "final") {
        return payroll(
            co,
            {{"period_start", start}, {"period_end", end}, {"pay_date", end}, {"status", status}});
    }
    // A draft payroll over the period with the employees' lines (80 hours each).
    std::int64_t draft(const char* start, const char* end, const char* pay_date,
                       std::initializer_list<std::int64_t> people) {
        const auto id =
            payroll(co, {{"period_start", start}, {"period_end", end}, {"pay_date", pay_date}});
        for (auto e : people)
            input(id, e);
        return id;
    }
    // A leave adjustment dated today, so it is in the balance whatever day the tests run.
    void balance_add(std::int64_t emp, const char* kind, double hours) {
        insert("leave_adjustments", {{"employee_id", emp},
                                     {"kind", kind},
                                     {"adj_date", tw::dates::iso(tw::dates::local_today())},
                                     {"hours", hours}});
    }
    double line(std::int64_t run, std::int64_t emp, const char* column) {
        const auto r = conn_.query_one(std::string("SELECT ") + column +
                                           " AS v FROM run_inputs WHERE run_id = ? AND "
                                           "employee_id = ?",
                                       {run, emp});
        return r ? r->real("v") : -1.0;
    }
};

} // namespace timeoff_test
