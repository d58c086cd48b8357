// Which finished checks may be corrected and what one paid: the refusals in their order, the 60
// newest looked at, other companies' checks not found, and the hours a check stands at after
// the corrections already saved for it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "corrections_fixture.hpp"
#include "engine/corrections/correctable.hpp"

namespace c = tw::corrections;

namespace {

class Correctable : public tw::testing::CorrectionsDb {
protected:
    void SetUp() override {
        CorrectionsDb::SetUp();
        other = exec("INSERT INTO companies (name) VALUES ('Other')");
    }
    // A week of 40 regular and 5 overtime hours at 20.00, with 8 sick hours.
    std::int64_t line(std::int64_t run_id, const std::string& detail = "{}") {
        return exec("INSERT INTO pay_lines (run_id, employee_id, rate, reg_hours, ot_hours, "
                    "sick_hours, reg_pay, ot_pay, sick_pay, gross, tips_cash, detail) VALUES (?, "
                    "?, 20, 40, 5, 8, 800, 150, 160, 1110, 12.5, ?)",
                    {run_id, emp, detail});
    }
    std::string why(std::int64_t line_id) {
        return c::why_not_pickable(conn_, *c::line_row(conn_, co, line_id));
    }
    std::int64_t other = 0;
};

TEST_F(Correctable, TheRefusalsInTheirOrder) {
    const auto fin = line(run("2026-03-13"));
    EXPECT_EQ(why(fin), ""); // a direct deposit, no check at all
    EXPECT_EQ(why(line(run("2026-03-20", "draft"))),
              "Only a finished (finalized) paycheck can be corrected; a voided payroll's checks "
              "can't.");
    EXPECT_NE(why(line(run("2026-03-20", "void"))), "");
    EXPECT_EQ(why(line(run("2026-03-20", "final", "imported"))),
              "This check was paid by your old payroll program, so Tallyworth can't correct it. "
              "Ask your accountant how to fix it.");
    EXPECT_EQ(why(line(run("2026-03-20", "final", "bonus"))),
              "A bonus payroll's check pays no hours, so there are no hours to correct on it.");
    const auto r = run("2026-03-27");
    const auto voided = line(r);
    check(r, voided, 1001, "void");
    EXPECT_EQ(why(voided), "This check was voided, so it can't be corrected.");
    check(r, voided, 1002, "issued"); // reissued
    EXPECT_EQ(why(voided), "");
    EXPECT_FALSE(c::line_row(conn_, other, fin)); // another company's check is not found
    EXPECT_THROW(
        c::paid_view(conn_, *conn_.query_one("SELECT * FROM companies WHERE id=?", {other}), fin),
        tw::UserError);
}

TEST_F(Correctable, TheSixtyNewestFinishedChecksNewestFirst) {
    // 58 weekly checks, then two bonus payrolls among the newest: 58 are listed, none older.
    std::vector<std::int64_t> lines;
    for (int i = 0; i < 61; ++i) {
        char day[16];
        std::snprintf(day, sizeof day, "2025-%02d-%02d", 1 + i / 28, 1 + i % 28);
        lines.push_back(line(run(day, "final", i >= 59 ? "bonus" : "regular")));
    }
    const auto list = c::pickable_lines(conn_, co, emp);
    ASSERT_EQ(list.size(), 58u);
    EXPECT_EQ(list.front().id, lines[58]);
    EXPECT_EQ(list.back().id, lines[1]); // the oldest is past the 60 looked at
    EXPECT_DOUBLE_EQ(list.front().hours[c::OT], 5.0);
    // Two payrolls of one pay date: the higher payroll id first.
    const auto a = line(run("2026-05-01"));
    const auto b = line(run("2026-05-01"));
    const auto again = c::pickable_lines(conn_, co, emp);
    EXPECT_EQ(again[0].id, b);
    EXPECT_EQ(again[1].id, a);
}

TEST_F(Correctable, WhatTheCheckPaidAfterTheCorrectionsSavedForIt) {
    const auto r = run("2026-03-13");
    const auto l = line(r, "not json");
    check(r, l, 1234, "issued");
    auto add = [&](const std::string& diff, const std::string& status) {
        exec("INSERT INTO pay_corrections (company_id, employee_id, line_id, orig_run_id, "
             "orig_pay_date, kind, diff, status) VALUES (?, ?, ?, ?, '2026-03-13', 'hours', ?, ?)",
             {co, emp, l, r, diff, status});
    };
    add(R"({"hours": {"reg": -8, "sick": 8}})", "open");
    add(R"({"hours": {"reg": -8, "sick": 8}})", "open");
    add(R"({"hours": {"reg": -40}})", "cancelled");
    add(R"({"rows": []})", "open"); // no hours: adds nothing
    const auto v = c::paid_view(conn_, company(), l);
    EXPECT_EQ(v.line.detail, c::json::object());
    EXPECT_EQ(v.earlier.size(), 3u);
    EXPECT_EQ(v.now, (c::Hours{24, 5, 24, 0, 0}));
    EXPECT_EQ(v.label, "check #1234 (03/13/2026)");
    EXPECT_EQ(v.ref, "check #1234");
    EXPECT_EQ(v.refusal, "");
    ASSERT_EQ(v.rows.size(), 5u);
    EXPECT_EQ(v.rows[c::OT].rate, 30.0);
    EXPECT_DOUBLE_EQ(v.rows[c::OT].pay, 150.0);
    EXPECT_EQ(v.rows[c::SICK].rate, 20.0); // above the minimum: the check's own rate
    ASSERT_EQ(v.extras.size(), 1u);
    EXPECT_EQ(v.extras[0].first, "Cash tips");
    EXPECT_DOUBLE_EQ(v.extras[0].second, 12.5);
    EXPECT_EQ(c::earlier_on(conn_, l, v.earlier[0].id).size(), 2u);
}

} // namespace
