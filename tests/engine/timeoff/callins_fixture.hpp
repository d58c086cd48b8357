// A company with the shipped tax tables for the call-in tests: employees, time-off records and
// payrolls written as plain rows.
#pragma once

#include <cstdint>
#include <string>

#include "payroll_fixture.hpp"
#include "store/db.hpp"

namespace callins_test {

using payroll_test::Cols;
using tw::db::Value;

// A saved week: Monday to Friday at `hours` each.
inline std::string weekdays_at(int hours) {
    const std::string day = R"({"kind": "fixed", "hours": )" + std::to_string(hours) + "}";
    return R"({"mon": )" + day + R"(, "tue": )" + day + R"(, "wed": )" + day + R"(, "thu": )" +
           day + R"(, "fri": )" + day + R"(, "sat": {"kind": "off"}, "sun": {"kind": "off"}})";
}

class CallinDb : public payroll_test::PayrollDb {
protected:
    std::int64_t co = 0;
    void SetUp() override {
        PayrollDb::SetUp();
        co = company();
    }
    tw::db::Row co_row() { return *tw::db::get_company(conn_, co); }
    tw::db::Row emp_row(std::int64_t id) {
        return *conn_.query_one("SELECT * FROM employees WHERE id = ?", {id});
    }
    // An hourly employee hired long ago, 8 set hours Monday to Friday.
    std::int64_t worker(const char* first, const char* last, const Cols& more = {}) {
        return employee(
            co, with(with(payroll_test::hourly(first, last), {{"hire_date", "2020-01-06"},
                                                              {"scheduled_hours_day", 8.0},
                                                              {"week_schedule", weekdays_at(8)}}),
                     more));
    }
    // A time-off record: a call-in unless `source` says otherwise.
    std::int64_t record(std::int64_t emp, const char* kind, const char* start, const char* end,
                        const char* status = "approved", const char* source = "callin",
                        double amount = 8.0, const char* unit = "hours") {
        return insert("time_off_requests", {{"company_id", co},
                                            {"employee_id", emp},
                                            {"kind", kind},
                                            {"start_date", start},
                                            {"end_date", end},
                                            {"amount", amount},
                                            {"unit", unit},
                                            {"status", status},
                                            {"source", source}});
    }
    std::int64_t run(const char* start, const char* end, const char* pay, const Cols& more = {}) {
        return payroll(co, with({{"period_start", start},
                                 {"period_end", end},
                                 {"pay_date", pay},
                                 {"pay_group_id", Value()}},
                                more));
    }
};

} // namespace callins_test
