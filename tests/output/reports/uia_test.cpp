// The UIA 1028 worksheet over the worked quarter, checked to the cent against figures worked by
// hand, and its counts, family employees, rate check and notes case by case.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/stored_json.hpp"
#include "output/reports/uia.hpp"
#include "report_golden.hpp"
#include "support/golden.hpp"
#include "worked_quarter.hpp"

namespace tw::reports {
namespace {

const Section& section(const Report& r, const std::string& heading) {
    for (const auto& s : r.sections)
        if (s.heading == heading)
            return s;
    throw std::out_of_range(heading);
}

Cell value(const Report& r, const std::string& label) {
    for (const auto& row : section(r, "Summary").rows)
        if (std::get<std::string>(row.at(0)) == label)
            return row.at(1);
    ADD_FAILURE() << "no row " << label;
    return {};
}

double money_of(const Report& r, const std::string& label) {
    return std::get<double>(value(r, label));
}

std::string text_of(const Report& r, const std::string& label) {
    return std::get<std::string>(value(r, label));
}

std::string month_count(const Report& r, int month) {
    return text_of(r, fmt::format("Employees in pay period including the 12th - month {}", month));
}

const char* const ZERO_NOTE =
    "File this report every quarter, even if $0: a quarter with no wages is filed as a zero "
    "report in MiUI. A missing report can bring a penalty notice.";
// The 25th of the month after the quarter, moved past a weekend: 2026's 04/25 and 10/25 are a
// Saturday and a Sunday, 01/25/2027 a Monday.
const char* const Q1_DUE = "Due 04/27/2026 (the 25th of the month after the quarter ends, moved "
                           "to the next business day); file through MiUI. Data worksheet only.";
const char* const Q3_DUE = "Due 10/26/2026 (the 25th of the month after the quarter ends, moved "
                           "to the next business day); file through MiUI. Data worksheet only.";
const char* const Q4_DUE = "Due 01/25/2027 (the 25th of the month after the quarter ends); file "
                           "through MiUI. Data worksheet only.";

// The worked quarter with each line's UIA wages subject to the tax: pay less Section 125 pay,
// as Michigan counts it (a 401(k) deferral stays in).
class Uia1028 : public testing::WorkedQuarter {
protected:
    db::Row company;
    void SetUp() override {
        WorkedQuarter::SetUp();
        conn_.execute("UPDATE pay_lines SET suta_subject = gross - ded_125");
        company = *db::get_company(conn_, cid);
    }
    Report q(int quarter, bool full_ssn = false, int year = 2026) {
        company = *db::get_company(conn_, cid);
        return uia_1028(conn_, company, year, quarter, full_ssn);
    }
    std::int64_t person(const std::string& first, const std::string& last, const std::string& ssn,
                        std::int64_t company_id = 0) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, ssn) VALUES "
                      "(?, ?, ?, ?)",
                      {company_id ? company_id : cid, first, last, ssn});
        return conn_.last_insert_rowid();
    }
    // A finished line of `run` paying `subject` of covered pay (all of it taxable) and `family`
    // of pay to a family employee that Michigan unemployment doesn't cover.
    void uia_line(std::int64_t run, std::int64_t employee, double subject, double family) {
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, suta_subject, "
                      "suta_wages, suta, fam_suta_exempt) VALUES (?, ?, ?, ?, ?, ?, ?)",
                      {run, employee, subject + family, subject, subject,
                       rounding::r2(subject * 0.027), family});
    }
    std::int64_t run(const std::string& start, const std::string& end, const std::string& pay,
                     std::int64_t company_id = 0) {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, ?, ?, ?, 'final', 'regular')",
                      {company_id ? company_id : cid, start, end, pay});
        return conn_.last_insert_rowid();
    }
};

// Q1 2026 as worked by hand (six regular checks and Park's bonus, run 8 paid in April):
//   Novak  6 x 2,000.00                 = 12,000.00, taxable to the 9,000 base
//   Ortiz  6 x (2,307.70 - 50.00)       = 13,546.20, taxable 3 x 2,257.70 + 2,226.90 = 9,000
//   Park   6 x 6,000.00 + 250,000.00    = 286,000.00, taxable 6,000 + 3,000 = 9,000
//   Quinn  6 x 1,020.00                 = 6,120.00, all taxable
// Contributions 33,120.00 x 2.7% = 894.24; the 25 lines' own UIA tax adds up to 894.25, a
// cent away, well within a cent a paycheck: no rate note.
TEST_F(Uia1028, TheWorkedFirstQuarterComesToTheCent) {
    const Report r = q(1);
    EXPECT_EQ(r.title, "Michigan UIA 1028 - Employer's Quarterly Wage/Tax Report (data)");
    EXPECT_EQ(r.subtitle, "Quarter 1, 2026  |  UIA account -  |  Contribution rate 2.70%");
    // Runs 2, 4 and 7 hold the 12ths; the bonus run's one-day period holds none.
    for (int m = 1; m <= 3; ++m)
        EXPECT_EQ(month_count(r, m), "4") << "month " << m;
    EXPECT_DOUBLE_EQ(money_of(r, "Total gross wages paid this quarter"), 317666.20);
    EXPECT_DOUBLE_EQ(money_of(r, "Wages in excess of taxable wage base"), 284546.20);
    EXPECT_DOUBLE_EQ(money_of(r, "Taxable wages"), 33120.00);
    EXPECT_EQ(text_of(r, "Contribution rate"), "2.70%");
    EXPECT_DOUBLE_EQ(money_of(r, "Contributions due"), 894.24);

    const Section& d = section(r, "Employee wage detail");
    ASSERT_EQ(d.rows.size(), 4u);
    struct Want {
        const char* ssn;
        const char* last;
        double gross, excess, taxable;
    };
    const Want want[] = {{"XXX-XX-6701", "Novak", 12000.00, 3000.00, 9000.00},
                         {"XXX-XX-6702", "Ortiz", 13546.20, 4546.20, 9000.00},
                         {"XXX-XX-6703", "Park", 286000.00, 277000.00, 9000.00},
                         {"XXX-XX-6704", "Quinn", 6120.00, 0.00, 6120.00}};
    for (std::size_t i = 0; i < 4; ++i) {
        const CellRow& row = d.rows[i];
        EXPECT_EQ(std::get<std::string>(row[0]), want[i].ssn);
        EXPECT_EQ(std::get<std::string>(row[1]), want[i].last);
        EXPECT_DOUBLE_EQ(std::get<double>(row[3]), want[i].gross) << want[i].last;
        EXPECT_DOUBLE_EQ(std::get<double>(row[4]), want[i].excess) << want[i].last;
        EXPECT_DOUBLE_EQ(std::get<double>(row[5]), want[i].taxable) << want[i].last;
        // Gross less excess is taxable on every row.
        EXPECT_DOUBLE_EQ(rounding::r2(std::get<double>(row[3]) - std::get<double>(row[4])),
                         std::get<double>(row[5]));
    }
    ASSERT_TRUE(d.totals);
    EXPECT_EQ(std::get<std::string>(d.totals->at(0)), "TOTAL");
    EXPECT_EQ(std::get<std::string>(d.totals->at(1)), "");
    EXPECT_DOUBLE_EQ(std::get<double>(d.totals->at(3)), 317666.20);
    EXPECT_DOUBLE_EQ(std::get<double>(d.totals->at(4)), 284546.20);
    EXPECT_DOUBLE_EQ(std::get<double>(d.totals->at(5)), 33120.00);

    EXPECT_EQ(r.notes, (std::vector<std::string>{ZERO_NOTE, Q1_DUE}));
    ASSERT_TRUE(r.form);
    EXPECT_DOUBLE_EQ((*r.form)["contrib"].get<double>(), 894.24);
    EXPECT_DOUBLE_EQ((*r.form)["taxable"].get<double>(), 33120.00);
    EXPECT_DOUBLE_EQ((*r.form)["rate"].get<double>(), 0.027);
}

TEST_F(Uia1028, TheSecondQuarterHoldsRunEightAndTheDraftNowhere) {
    const Report r = q(2);
    // April 12 falls in the draft's period (03-30..04-12): a draft pays nobody.
    EXPECT_EQ(month_count(r, 1), "0");
    // Run 8: Novak, Ortiz and Park are past the base; Quinn's 1,020.00 is taxable.
    EXPECT_DOUBLE_EQ(money_of(r, "Total gross wages paid this quarter"), 11277.70);
    EXPECT_DOUBLE_EQ(money_of(r, "Taxable wages"), 1020.00);
    EXPECT_DOUBLE_EQ(money_of(r, "Contributions due"), 27.54);
}

TEST_F(Uia1028, SsnsAreWholeOnlyWhenAskedFor) {
    conn_.execute("UPDATE companies SET mi_uia_acct = '1234567' WHERE id = ?", {cid});
    const Report masked = q(1);
    const Report full = q(1, true);
    EXPECT_EQ(std::get<std::string>(section(masked, "Employee wage detail").rows[0][0]),
              "XXX-XX-6701");
    EXPECT_EQ(std::get<std::string>(section(full, "Employee wage detail").rows[0][0]),
              "123-45-6701");
    EXPECT_EQ(stored_json::dumps(to_json(masked)).find("123-45"), std::string::npos);
    EXPECT_EQ(masked.subtitle,
              "Quarter 1, 2026  |  UIA account 1234567  |  Contribution rate 2.70%");
}

TEST_F(Uia1028, FamilyPayAloneIsLeftOutAndNamed) {
    // Fay is paid only as a family employee (runs 2 and 4 hold January's and February's 12th);
    // Gus has family pay in January and covered pay in February.
    const std::int64_t fay = person("Fay", "Adams", "123-45-6705");
    const std::int64_t gus = person("Gus", "Baker", "123-45-6706");
    uia_line(runs[1], fay, 0, 1250.00);
    uia_line(runs[3], fay, 0, 1250.00);
    uia_line(runs[1], gus, 0, 400.00);
    uia_line(runs[3], gus, 600.00, 0);
    const Report r = q(1);
    EXPECT_EQ(month_count(r, 1), "4"); // neither Fay nor Gus: both were paid as family
    EXPECT_EQ(month_count(r, 2), "5"); // Gus's covered pay
    const Section& d = section(r, "Employee wage detail");
    ASSERT_EQ(d.rows.size(), 5u);
    EXPECT_EQ(std::get<std::string>(d.rows[0][1]), "Baker"); // Adams is left out
    EXPECT_DOUBLE_EQ(std::get<double>(d.rows[0][3]), 600.00);
    EXPECT_DOUBLE_EQ(money_of(r, "Total gross wages paid this quarter"), 318266.20);
    EXPECT_DOUBLE_EQ(money_of(r, "Taxable wages"), 33720.00);
    ASSERT_EQ(r.notes.size(), 3u);
    EXPECT_EQ(r.notes[0], ZERO_NOTE);
    EXPECT_EQ(r.notes[1], "Not on this report (family employment is not covered by Michigan "
                          "unemployment, MCL 421.43(g)): Fay Adams. Their pay this quarter was "
                          "$2,500.00.");
    EXPECT_EQ(r.notes[2], Q1_DUE);
}

TEST_F(Uia1028, ARateCheckAllowsACentAPaycheck) {
    // Ten lines in the third quarter, each of 1,000.00 taxable (27.00 at 2.7%); the tax they
    // figured is `extra` cents over that in all.
    struct Case {
        const char* suta_rate;
        int extra_cents;
        bool noted;
    };
    for (const Case& c : {Case{"0.027", 10, false}, Case{"0.027", 11, true},
                          Case{"0.027", -11, true}, Case{"0.03", 0, true}}) {
        conn_.execute("DELETE FROM pay_lines WHERE run_id IN (SELECT id FROM payroll_runs WHERE "
                      "pay_date >= '2026-07-01')");
        conn_.execute("UPDATE companies SET suta_rate = ? WHERE id = ?",
                      {std::stod(c.suta_rate), cid});
        const std::int64_t id = run("2026-07-01", "2026-07-14", "2026-07-17");
        for (int i = 0; i < 10; ++i) {
            const int cents = i == 0 ? c.extra_cents : 0;
            conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, suta_subject, "
                          "suta_wages, suta) VALUES (?, ?, 1000, 1000, 1000, ?)",
                          {id, emp[i % 4], 27.00 + cents / 100.0});
        }
        const Report r = q(3);
        const std::string tax = fmt::format("{:.2f}", 270.00 + c.extra_cents / 100.0);
        const std::string note = fmt::format(
            "The paychecks in this quarter figured ${} of UIA tax, which is not {}% of their "
            "taxable wages: the 2026 rate was changed after they were paid. Check the 2026 rate "
            "in Company Setup against your UIA rate notice.",
            tax, std::string(c.suta_rate) == "0.03" ? "3.00" : "2.70");
        const bool found = std::find(r.notes.begin(), r.notes.end(), note) != r.notes.end();
        EXPECT_EQ(found, c.noted) << c.suta_rate << " " << c.extra_cents;
        EXPECT_EQ(r.notes.size(), c.noted ? 3u : 2u);
        if (c.noted) {
            EXPECT_EQ(r.notes[1], note); // after the zero-report note, before the due day
        }
    }
}

// Contributions are the taxable wages times the rate, the exact decimal product rounded once,
// half up; away from zero for a quarter that corrections make negative. Worked by hand:
//   355.00 x 2.7%  (new employer) = 9.585 -> 9.59    (9.584999999999999 in doubles)
//   225.00 x 0.06% (least)        = 0.135 -> 0.14
//   25.00  x 10.3% (most)         = 2.575 -> 2.58
//   95.00  x 7.7%                 = 7.315 -> 7.32
//   -355.00 x 2.7%                = -9.585 -> -9.59
TEST_F(Uia1028, ContributionsAreTheExactProductRoundedOnce) {
    struct Case {
        double rate, wages, contributions;
    };
    for (const Case& c :
         {Case{0.027, 355.00, 9.59}, Case{0.0006, 225.00, 0.14}, Case{0.103, 25.00, 2.58},
          Case{0.077, 95.00, 7.32}, Case{0.027, -355.00, -9.59}}) {
        SCOPED_TRACE(c.rate);
        conn_.execute("DELETE FROM pay_lines WHERE run_id IN (SELECT id FROM payroll_runs WHERE "
                      "pay_date >= '2026-07-01')");
        conn_.execute("UPDATE companies SET suta_rate = ? WHERE id = ?", {c.rate, cid});
        const std::int64_t id = run("2026-07-01", "2026-07-14", "2026-07-17");
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, suta_subject, "
                      "suta_wages, suta) VALUES (?, ?, ?, ?, ?, ?)",
                      {id, emp[0], c.wages, c.wages, c.wages, c.contributions});
        const Report r = q(3);
        EXPECT_NEAR(money_of(r, "Taxable wages"), c.wages, 0.001);
        EXPECT_NEAR(money_of(r, "Contributions due"), c.contributions, 0.001);
    }
}

TEST_F(Uia1028, AQuarterWithoutPayIsAZeroReport) {
    const Report r = q(4);
    for (int m = 1; m <= 3; ++m)
        EXPECT_EQ(month_count(r, m), "0");
    const Section& d = section(r, "Employee wage detail");
    EXPECT_TRUE(d.rows.empty());
    ASSERT_TRUE(d.totals);
    EXPECT_EQ(*d.totals,
              (CellRow{std::string("TOTAL"), std::string(), std::string(), 0.0, 0.0, 0.0}));
    EXPECT_FALSE(std::signbit(std::get<double>(d.totals->at(4))));
    EXPECT_DOUBLE_EQ(money_of(r, "Contributions due"), 0.0);
    EXPECT_EQ(r.notes, (std::vector<std::string>{ZERO_NOTE, Q4_DUE}));
}

TEST_F(Uia1028, PayBeforeThisProgramCountsInTheWagesButNotTheRateCheck) {
    conn_.execute("INSERT INTO prior_wages (company_id, employee_id, year, quarter, month, "
                  "through_date, gross, suta_subject, suta_wages) VALUES (?, ?, 2026, 3, 7, "
                  "'2026-07-31', 500, 500, 500)",
                  {cid, emp[3]});
    const Report r = q(3);
    // No paycheck of this program in the quarter: nobody in a pay period, so the rows before
    // this program give July's count.
    EXPECT_EQ(month_count(r, 1), "1");
    EXPECT_EQ(month_count(r, 2), "0");
    EXPECT_DOUBLE_EQ(money_of(r, "Taxable wages"), 500.00);
    EXPECT_DOUBLE_EQ(money_of(r, "Contributions due"), 13.50);
    EXPECT_EQ(r.notes, (std::vector<std::string>{ZERO_NOTE, Q3_DUE}));
}

TEST_F(Uia1028, CompaniesOfOneEinAreOneEmployerAndOnePersonOneRow) {
    conn_.execute("INSERT INTO companies (name, ein) VALUES ('Lakeshore Cafe', '38-1234567')");
    const std::int64_t other = conn_.last_insert_rowid();
    const std::int64_t ann = person("Ann", "Novak", "123456701", other);
    uia_line(run("2026-03-02", "2026-03-15", "2026-03-20", other), ann, 1000.00, 0);
    const Report r = q(1);
    EXPECT_EQ(month_count(r, 3), "4"); // Ann is paid by both for the 12th, and counted once
    const Section& d = section(r, "Employee wage detail");
    ASSERT_EQ(d.rows.size(), 4u);
    EXPECT_DOUBLE_EQ(std::get<double>(d.rows[0][3]), 13000.00);
    EXPECT_DOUBLE_EQ(std::get<double>(d.rows[0][5]), 10000.00); // each company's own base
}

TEST_F(Uia1028, TheDueDayComesFromTheAgencyDetails) {
    struct Case {
        const char* mi;
        const char* uia;
        const char* due; // in Q1 2026's month after, April 2026
    };
    const char* const moved = ", moved to the next business day";
    for (const Case& c :
         {Case{nullptr, nullptr, "04/27/2026 (the 25th"},
          Case{nullptr, "21", "04/21/2026 (the 21st"}, Case{nullptr, "22", "04/22/2026 (the 22nd"},
          Case{nullptr, "23", "04/23/2026 (the 23rd"}, Case{nullptr, "11", "04/13/2026 (the 11th"},
          Case{nullptr, "12", "04/13/2026 (the 12th"}, Case{nullptr, "1", "04/01/2026 (the 1st"},
          Case{nullptr, " 15 ", "04/15/2026 (the 15th"}, Case{nullptr, "", "04/27/2026 (the 25th"},
          Case{"15", "28", "04/28/2026 (the 28th"}, Case{"abc", "28", "04/27/2026 (the 25th"},
          Case{"15", "20.5", "04/27/2026 (the 25th"}}) {
        conn_.execute("DELETE FROM app_settings WHERE key IN ('taxpay_mi_due_day', "
                      "'taxpay_uia_due_day')");
        if (c.mi)
            conn_.execute("INSERT INTO app_settings (key, value) VALUES ('taxpay_mi_due_day', ?)",
                          {std::string(c.mi)});
        if (c.uia)
            conn_.execute("INSERT INTO app_settings (key, value) VALUES ('taxpay_uia_due_day', ?)",
                          {std::string(c.uia)});
        const Report r = q(1);
        // Saturday the 11th, Sunday the 12th and Saturday the 25th move to the Monday after.
        const std::string day = c.due;
        const bool on_weekend = day.rfind("04/13", 0) == 0 || day.rfind("04/27", 0) == 0;
        EXPECT_EQ(r.notes.back(),
                  fmt::format("Due {} of the month after the quarter ends{}); file through MiUI. "
                              "Data worksheet only.",
                              day, on_weekend ? moved : ""))
            << (c.mi ? c.mi : "-") << " / " << (c.uia ? c.uia : "-");
    }
}

// The agency details' own closed days move the day too.
TEST_F(Uia1028, AnExtraClosedDayOfTheAgencyDetailsMovesTheDueDay) {
    conn_.execute("INSERT INTO app_settings (key, value) VALUES ('taxpay_extra_holidays', "
                  "'2027-01-25')");
    EXPECT_EQ(q(4).notes.back(), "Due 01/26/2027 (the 25th of the month after the quarter ends, "
                                 "moved to the next business day); file through MiUI. Data "
                                 "worksheet only.");
}

TEST_F(Uia1028, ItReadsOneStateAndLeavesTheConnectionAsItWas) {
    conn_.commit();
    const Report r = q(1);
    EXPECT_DOUBLE_EQ(money_of(r, "Contributions due"), 894.24);
    EXPECT_FALSE(conn_.in_transaction());
    // Writes work again afterwards.
    conn_.execute("UPDATE companies SET mi_uia_acct = '7654321' WHERE id = ?", {cid});
    conn_.commit();
    EXPECT_EQ(q(1).subtitle, "Quarter 1, 2026  |  UIA account 7654321  |  Contribution rate 2.70%");
}

TEST_F(Uia1028, TheWorkedQuarterMatchesItsGoldenRecord) {
    testing::expect_golden(testing::golden_text(q(1)),
                           TW_TEST_DATA_DIR "/reports/uia1028-worked-q1.json");
}

TEST_F(Uia1028, AFamilyQuarterMatchesItsGoldenRecord) {
    const std::int64_t fay = person("Fay", "Adams", "123-45-6705");
    uia_line(runs[1], fay, 0, 1250.00);
    conn_.execute("UPDATE companies SET mi_uia_acct = '1234567', suta_rate = 0.031 WHERE id = ?",
                  {cid});
    testing::expect_golden(testing::golden_text(q(1, true)),
                           TW_TEST_DATA_DIR "/reports/uia1028-family-full-ssn.json");
}

} // namespace
} // namespace tw::reports
