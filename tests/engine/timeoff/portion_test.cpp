// A request's part of a pay period: its dates weighted by the employee's scheduled hours, paid
// holidays weighing nothing, else the counted days.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/timeoff/portion.hpp"
#include "payroll_fixture.hpp"

namespace to = tw::timeoff;
using namespace payroll_test;
using tw::dates::parse_date;

namespace {

// A weekly company (Monday to Sunday).
class TimeOffPortion : public PayrollDb {
protected:
    std::int64_t co = 0;
    void SetUp() override {
        PayrollDb::SetUp();
        co = company({{"pay_frequency", "weekly"}, {"workweek_start_day", std::int64_t{0}}});
    }
    tw::db::Row co_row() { return *tw::db::get_company(conn_, co); }
};

TEST_F(TimeOffPortion, TheSplitFollowsScheduledHoursHolidaysAndTheCountedDays) {
    const auto emp = [&](const Cols& more) {
        const auto id = employee(co, with(hourly("Bo", "Best"), more));
        return *conn_.query_one("SELECT * FROM employees WHERE id=?", {id});
    };
    const auto eight = emp({{"scheduled_hours_day", 8.0}});
    const auto long_friday = emp({{"week_schedule", std::string(R"({
        "mon": {"kind": "fixed", "hours": 6}, "tue": {"kind": "fixed", "hours": 6},
        "wed": {"kind": "fixed", "hours": 6}, "thu": {"kind": "fixed", "hours": 6},
        "fri": {"kind": "fixed", "hours": 12}, "sat": {"kind": "off"}, "sun": {"kind": "off"}})")}});
    const auto varies = emp({{"week_schedule", saved_week(8, "fri")}});
    const auto weekends = emp({{"week_schedule", R"({"mon": {"kind": "off"}, "tue": {"kind": "off"},
        "wed": {"kind": "off"}, "thu": {"kind": "off"}, "fri": {"kind": "off"},
        "sat": {"kind": "fixed", "hours": 8}, "sun": {"kind": "fixed", "hours": 8}})"}});
    const auto none_worked = emp({{"week_schedule", std::string(R"({
        "mon": {"kind": "off"}, "tue": {"kind": "off"}, "wed": {"kind": "off"},
        "thu": {"kind": "off"}, "fri": {"kind": "off"}, "sat": {"kind": "off"},
        "sun": {"kind": "off"}})")}});
    // Columbus Day, Monday 10/12/2026, paid.
    insert("company_holidays", {{"company_id", co}, {"hkey", "columbus"}, {"paid", 1}});
    const tw::db::Row company = co_row();
    struct Case {
        const char* what;
        const tw::db::Row* emp;
        const char *start, *end;
        double amount;
        const char *ps, *pe;
        double part;
        bool last;
    };
    const Case cases[] = {
        {"two of five 8-hour days", &eight, "2026-10-01", "2026-10-07", 40, "2026-09-28",
         "2026-10-04", 16, false},
        {"the week holding the last day", &eight, "2026-10-01", "2026-10-07", 40, "2026-10-05",
         "2026-10-11", 24, true},
        {"a 12-hour Friday weighs double", &long_friday, "2026-10-01", "2026-10-07", 36,
         "2026-09-28", "2026-10-04", 18, false},
        {"a varying day: all workdays weigh one", &varies, "2026-10-01", "2026-10-07", 40,
         "2026-09-28", "2026-10-04", 16, false},
        {"weekend workers: the split follows them", &weekends, "2026-10-01", "2026-10-07", 16,
         "2026-09-28", "2026-10-04", 16, true},
        {"no workday at all: the counted days", &none_worked, "2026-10-01", "2026-10-07", 10,
         "2026-09-28", "2026-10-04", 4, false},
        {"without the employee: the counted days", nullptr, "2026-10-01", "2026-10-07", 40,
         "2026-10-05", "2026-10-11", 24, true},
        {"a period holding only the weekend", &eight, "2026-10-01", "2026-10-07", 40, "2026-10-03",
         "2026-10-04", 0, false},
        // The paid holiday weighs nothing, so the Friday is the last weighted date.
        {"the holiday weighs nothing", &eight, "2026-10-08", "2026-10-12", 16, "2026-10-05",
         "2026-10-11", 16, true},
        {"a period holding only the holiday", &eight, "2026-10-08", "2026-10-12", 16, "2026-10-12",
         "2026-10-18", 0, false},
        // A third of 10 hours: four places, half to even on the binary value.
        {"thirds keep four places", &eight, "2026-10-05", "2026-10-07", 10, "2026-10-05",
         "2026-10-05", 3.3333, false},
    };
    for (const auto& c : cases) {
        tw::db::Row req = *conn_.query_one("SELECT ? AS start_date, ? AS end_date, ? AS amount",
                                           {std::string(c.start), std::string(c.end), c.amount});
        const auto p = to::portion(company, req, parse_date(c.ps), parse_date(c.pe), &conn_, c.emp);
        EXPECT_EQ(p.part, c.part) << c.what;
        EXPECT_EQ(p.last, c.last) << c.what;
    }
    // The weights themselves: Thursday to Wednesday, the weekend out.
    const auto w = to::portion_weights(&conn_, company, long_friday, parse_date("2026-10-01"),
                                       parse_date("2026-10-07"));
    EXPECT_EQ(w, (std::map<tw::dates::Date, double>{{parse_date("2026-10-01"), 6},
                                                    {parse_date("2026-10-02"), 12},
                                                    {parse_date("2026-10-05"), 6},
                                                    {parse_date("2026-10-06"), 6},
                                                    {parse_date("2026-10-07"), 6}}));
    EXPECT_TRUE(to::portion_weights(&conn_, company, none_worked, parse_date("2026-10-01"),
                                    parse_date("2026-10-07"))
                    .empty());
}

} // namespace
