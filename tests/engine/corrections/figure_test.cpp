// The difference a correction makes, to the cent, at the check's own rates: hours moved with no
// money, wages owed, an overpayment with its premium; the hours typed read or refused, the
// refusals and warnings, and the 6-month deadline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dates.hpp"
#include "core/errors.hpp"
#include "corrections_fixture.hpp"
#include "engine/corrections/figure.hpp"
#include "support/refusal.hpp"

namespace c = tw::corrections;

namespace {

TEST(CorrectionHours, TypedHoursAreReadOrRefusedWithTheirBox) {
    struct Case {
        std::string typed; // in the overtime box
        std::optional<double> got;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"", std::nullopt, ""},
        {"   ", std::nullopt, ""},
        {"8", 8.0, ""},
        {" 7.5 ", 7.5, ""},
        {"1,000", 1000.0, ""},
        {"7.55555", 7.5556, ""},
        {"1000.01", std::nullopt, "Overtime hours must be from 0 to 1,000."},
        {"-1", std::nullopt, "Overtime hours must be from 0 to 1,000."},
        // A decimal comma is refused, not read as 75 hours.
        {"7,5", std::nullopt, "Overtime hours must be a number, e.g. 8 or 7.5."},
        {"abc", std::nullopt, "Overtime hours must be a number, e.g. 8 or 7.5."},
        {"nan", std::nullopt, "Overtime hours must be a number, e.g. 8 or 7.5."},
        {"inf", std::nullopt, "Overtime hours must be a number, e.g. 8 or 7.5."},
        {"1e2", std::nullopt, "Overtime hours must be a number, e.g. 8 or 7.5."},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.typed);
        try {
            const auto got = c::parse_hours({"", k.typed, "", "", ""});
            EXPECT_EQ(k.error, "");
            EXPECT_EQ(got[c::OT], k.got);
            EXPECT_FALSE(got[c::REG]);
        } catch (const tw::UserError& e) {
            EXPECT_EQ(e.what(), k.error);
        }
    }
    // The first bad box in the order of the kinds is named.
    try {
        c::parse_hours({"x", "y", "", "", ""});
        ADD_FAILURE();
    } catch (const tw::UserError& e) {
        EXPECT_STREQ(e.what(), "Regular hours must be a number, e.g. 8 or 7.5.");
    }
}

TEST(CorrectionHours, TheSixMonthDeadline) {
    EXPECT_EQ(c::deadline_for("2026-08-31"), "2027-02-28");
    EXPECT_EQ(c::deadline_for("2026-03-15"), "2026-09-15");
    EXPECT_EQ(c::deadline_for("2027-08-31"), "2028-02-29");
}

class Figure : public tw::testing::CorrectionsDb {
protected:
    // One week of `reg` regular and `ot` overtime hours at `rate`, paid 2026-03-13.
    std::int64_t check_of(double rate, double reg, double ot, double sick = 0) {
        const auto r = run("2026-03-13");
        const auto sick_rate = rate > 13.73 ? rate : 13.73;
        return exec("INSERT INTO pay_lines (run_id, employee_id, rate, reg_hours, ot_hours, "
                    "sick_hours, reg_pay, ot_pay, sick_pay, gross) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                    "?, ?)",
                    {r, emp, rate, reg, ot, sick, reg * rate, ot * rate * 1.5, sick * sick_rate,
                     reg * rate + ot * rate * 1.5 + sick * sick_rate});
    }
    // A row a finished payroll stored for the week: the hours it paid on each day, none overtime.
    void week_row(std::int64_t run_id, const std::string& week, const std::string& days,
                  double hours, double rate) {
        exec("INSERT INTO week_pay (run_id, company_id, employee_id, week, days, hours, "
             "straight_pay) VALUES (?, ?, ?, ?, ?, ?, ?)",
             {run_id, co, emp, week, days, hours, hours * rate});
    }
    std::int64_t run_of(std::int64_t line) {
        return conn_.query_one("SELECT run_id FROM pay_lines WHERE id=?", {line})
            ->integer("run_id");
    }
    // Added hours worked on the first day of the check's period, where a test doesn't care which.
    c::Figured figure(std::int64_t line, const c::TypedHours& h) {
        const auto first = c::paid_view(conn_, company(), line).line.period_start.substr(0, 10);
        return c::figure(conn_, company(), line, h, std::nullopt, tw::dates::parse_date(first));
    }
};

TEST_F(Figure, TheKindFollowsTheMoneyAtTheChecksOwnRates) {
    // 8 regular hours should have been sick, at a sick rate equal to the rate: no money.
    auto f = figure(check_of(20, 40, 0), {32.0, std::nullopt, 8.0, std::nullopt, std::nullopt});
    EXPECT_EQ(f.kind, "hours");
    EXPECT_DOUBLE_EQ(f.rows[c::REG].dollars, -160.00);
    EXPECT_DOUBLE_EQ(f.rows[c::SICK].dollars, 160.00);
    EXPECT_DOUBLE_EQ(f.total, 0.0);
    EXPECT_DOUBLE_EQ(f.hours[c::SICK], 8.0);
    EXPECT_EQ(f.refusal, "");

    // At 10.00 an hour sick time is paid at the full minimum (13.73 in 2026): 8 x 13.73 - 80.
    f = figure(check_of(10, 40, 0), {32.0, std::nullopt, 8.0, std::nullopt, std::nullopt});
    EXPECT_EQ(f.kind, "owed");
    EXPECT_DOUBLE_EQ(f.rows[c::SICK].dollars, 109.84);
    EXPECT_DOUBLE_EQ(f.total, 29.84);

    // Overtime 5 hours paid, 3 worked: 2 x 30.00 overpaid, 20.00 of it premium.
    f = figure(check_of(20, 40, 5), {std::nullopt, 3.0, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(f.kind, "over");
    EXPECT_DOUBLE_EQ(f.rows[c::OT].dollars, -60.00);
    EXPECT_DOUBLE_EQ(f.total, -60.00);
    EXPECT_DOUBLE_EQ(f.premium, -20.00);
    EXPECT_TRUE(f.warnings.empty());
}

TEST_F(Figure, HoursAddedOnADayArePlacedInItsWorkweek) {
    // $21.40 an hour, overtime $32.10. The week of 03/02/2026 holds 20 h on this check and 18 h
    // on a second payroll of the period: 38 h. The next week holds this other check's 20 h alone.
    const auto full = check_of(21.40, 20, 0);
    week_row(run_of(full), "2026-03-02", R"({"2026-03-03": 10, "2026-03-04": 10})", 20, 21.40);
    week_row(run("2026-03-12"), "2026-03-02", R"({"2026-03-05": 18})", 18, 21.40);
    const auto r = run("2026-03-20");
    const auto half = exec("INSERT INTO pay_lines (run_id, employee_id, rate, reg_hours, reg_pay, "
                           "gross) VALUES (?, ?, 21.40, 20, 428, 428)",
                           {r, emp});
    week_row(r, "2026-03-09", R"({"2026-03-10": 20})", 20, 21.40);
    const auto today = tw::dates::parse_date("2026-03-25");
    const c::TypedHours four_more{24.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    struct Case {
        std::int64_t line;
        std::string day;
        double reg, ot, total;
    };
    // 40 − 38 = 2 regular, 2 overtime: 2 × 21.40 + 2 × 32.10 = 107.00; a week of 20 h: 4 × 21.40.
    for (const auto& k : std::vector<Case>{{full, "2026-03-04", 22, 2, 107.00},
                                           {half, "2026-03-11", 24, 0, 85.60}}) {
        SCOPED_TRACE(k.day);
        const auto day =
            c::parse_worked_on(k.day, c::paid_view(conn_, company(), k.line).line, today);
        const auto f = c::figure(conn_, company(), k.line, four_more, today, day);
        EXPECT_EQ(f.refusal, "");
        EXPECT_DOUBLE_EQ(f.want[c::REG], k.reg);
        EXPECT_DOUBLE_EQ(f.want[c::OT], k.ot);
        EXPECT_DOUBLE_EQ(f.total, k.total);
        EXPECT_EQ(f.worked_on, k.day);
        EXPECT_DOUBLE_EQ(f.added_ot, k.ot);
        EXPECT_TRUE(f.warnings.empty());
    }
    // Without the day the hours would fall in no workweek: the day is asked for.
    EXPECT_EQ(tw::testing::refusal([&] { c::figure(conn_, company(), full, four_more, today); }),
              c::DAY_NEEDED);
    // Hours taken away need their day too: else they would stay in their workweek.
    const c::TypedHours four_fewer{16.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(tw::testing::refusal([&] { c::figure(conn_, company(), full, four_fewer, today); }),
              c::DAY_TAKEN_NEEDED);
    // On 03/04 they leave the week 34 h, under 40: all regular, 4 x 21.40 = 85.60 overpaid.
    const auto fewer =
        c::figure(conn_, company(), full, four_fewer, today, tw::dates::parse_date("2026-03-04"));
    EXPECT_EQ(fewer.refusal, "");
    EXPECT_EQ(fewer.worked_on, "2026-03-04");
    EXPECT_DOUBLE_EQ(fewer.added_ot, 0.0);
    EXPECT_DOUBLE_EQ(fewer.total, -85.60);

    // The day is read by the date reader and must fall in the check's period, not after today.
    const auto line = c::paid_view(conn_, company(), full).line;
    EXPECT_FALSE(c::parse_worked_on("  ", line, today));
    struct Bad {
        std::string typed, error;
        std::string today = "2026-03-25";
    };
    for (const auto& b : std::vector<Bad>{
             {"2026-02-30", "The day the hours were worked is not a day on the calendar; check the "
                            "month and day."},
             {"yesterday", "The day the hours were worked must be a date written MM/DD/YYYY or "
                           "YYYY-MM-DD, in the years 1900 to 2100."},
             {"2026-03-09",
              "The day the hours were worked must fall in the pay period of the check, "
              "03/02/2026 to 03/08/2026."},
             {"2026-03-01",
              "The day the hours were worked must fall in the pay period of the check, "
              "03/02/2026 to 03/08/2026."},
             {"2026-03-05", "The day the hours were worked can't be after today, 03/04/2026.",
              "2026-03-04"}}) {
        SCOPED_TRACE(b.typed);
        try {
            (void)c::parse_worked_on(b.typed, line, tw::dates::parse_date(b.today));
            ADD_FAILURE();
        } catch (const tw::UserError& e) {
            EXPECT_EQ(e.what(), b.error);
        }
    }
}

TEST_F(Figure, RefusalsAndWarnings) {
    const auto line = check_of(20, 40, 0);
    auto f = figure(line, {40.0, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(f.refusal, "Type the hours that should have been paid: they are the same as what "
                         "was paid.");
    f = figure(line, {40.00005, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_NE(f.refusal, ""); // a change of a ten-thousandth is no change
    // 45 hours in one workweek paid all regular, 1 of them moved to overtime: a warning that 5
    // are, and it may still be saved.
    f = figure(check_of(20, 45, 0), {44.0, 1.0, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(f.refusal, "");
    EXPECT_EQ(f.warnings,
              std::vector<std::string>{"Overtime is the hours over 40 in a workweek: with 45 "
                                       "hours worked, 5 are overtime. Check the overtime hours."});
    f = figure(line, {40.0, 5.0, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_TRUE(f.warnings.empty());

    // An exempt employee: hours move for $0, and overtime can't be typed.
    conn_.execute("UPDATE employees SET pay_type='salary_exempt' WHERE id=?", {emp});
    f = figure(line, {32.0, std::nullopt, 8.0, std::nullopt, std::nullopt});
    EXPECT_EQ(f.kind, "hours");
    EXPECT_DOUBLE_EQ(f.total, 0.0);
    EXPECT_EQ(f.warnings, std::vector<std::string>{
                              "A salaried exempt employee's salary doesn't change with hours: "
                              "this correction moves hours only ($0)."});
    f = figure(line, {32.0, 2.0, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_NE(f.refusal.find("isn't paid overtime"), std::string::npos);
}

} // namespace
