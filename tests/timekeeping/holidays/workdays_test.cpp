// The weekdays a company and an employee work, as holiday pay, the Timesheet and the time clock
// read them.
#include <gtest/gtest.h>

#include "timekeeping/holidays/holidays.hpp"

namespace tw::holidays {
namespace {

// Builds a row by hand, with no database. Names and values are filled in step, so each value sits
// at its name's position. row({}) has no columns, which the tests use for a setting that isn't
// there.
db::Row row(const std::vector<std::pair<std::string, db::Value>>& cols) {
    auto names = std::make_shared<std::vector<std::string>>();
    std::vector<db::Value> values;
    for (const auto& [k, v] : cols) {
        names->push_back(k);
        values.push_back(v);
    }
    return db::Row(names, values);
}

// Empty parts are skipped, so "1,,3," gives 1 and 3, but one unreadable part discards the whole
// list: "1,x" gives Monday to Friday, not just 1. A list with nothing left does the same. Days
// count from Monday as 0.
TEST(HolidayWorkdays, WorkdayTexts) {
    const std::set<int> mon_fri{0, 1, 2, 3, 4};
    struct Case {
        const char* text;
        std::set<int> days;
    } cases[] = {
        {"", mon_fri},     {"0,2,4", {0, 2, 4}},  {" 5 , 6 ", {5, 6}}, {"1,,3,", {1, 3}},
        {"1,x", mon_fri},  {",", mon_fri},        {"1.5", mon_fri},    {"9", {9}},
        {"6,0,6", {0, 6}}, {"1, 2,3", {1, 2, 3}}, {",,", mon_fri},     {"x", mon_fri},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_days(c.text), c.days) << c.text;
}

// The first source that is filled in wins outright and nothing is merged. The saved week's mon and
// sat give 0 and 5 although the own list says 0 to 4. Only a blank own list reaches the company's
// 1, 2, 3.
TEST(HolidayWorkdays, TheSavedWeekThenTheEmployeesOwnDaysThenTheCompanys) {
    const db::Row company = row({{"hol_workdays", std::string("1,2,3")}});
    const std::string saved_week =
        R"({"mon": {"hours": 8, "kind": "fixed"}, "sat": {"kind": "variable"}})";
    struct Case {
        std::string week, own;
        std::set<int> days;
    } cases[] = {
        {saved_week, "0,1,2,3,4", {0, 5}},
        {R"({"mon": {"kind": "off"}})", "0,1", {}}, // a saved week with no workday
        {"", "4, 5", {4, 5}},
        {"", "junk", {0, 1, 2, 3, 4}}, // never the company's days for an unreadable own list
        {"", "  ", {1, 2, 3}},
    };
    for (const auto& c : cases) {
        const db::Row emp = row({{"week_schedule", c.week}, {"work_days", c.own}});
        EXPECT_EQ(emp_workdays(company, emp), c.days) << c.week << " / " << c.own;
    }
    // Without the column, the company works Monday to Friday.
    EXPECT_EQ(company_workdays(row({})), (std::set<int>{0, 1, 2, 3, 4}));
}

TEST(HolidayWorkdays, OnlySalariedExemptIsExempt) {
    for (auto [type, exempt] :
         {std::pair{"salary_exempt", true}, {"salary", false}, {"hourly", false}, {"", false}})
        EXPECT_EQ(is_exempt(row({{"pay_type", std::string(type)}})), exempt) << type;
    // A row with no pay_type counts as not exempt.
    EXPECT_FALSE(is_exempt(row({})));
}

} // namespace
} // namespace tw::holidays
