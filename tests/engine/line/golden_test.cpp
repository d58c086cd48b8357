// Whole paychecks, gross to net, worked by hand from the 2026 publications with the figures of
// the shipped tax table, and run through compute_line over a keyed test database.
//
// THIS TABLE MUST NOT CHANGE WITHOUT A REASON: a change to an expected figure goes in a commit
// of its own whose message says which rule or published figure made the old one wrong.
//
// The figures used (biweekly, 26 paychecks a year):
// - Federal: IRS Pub 15-T (2026), Worksheet 1A, percentage method for automated payroll, Form
//   W-4 from 2020 on, Step 2 not checked, no Step 3 or 4 amounts. Line 1g takes 8,600 off the
//   annual wages (12,900 married filing jointly). Annual schedules used:
//     single:  19,900 - 57,900: 1,240 + 12% over 19,900
//     married filing jointly: 44,100 - 120,100: 2,480 + 12% over 44,100
//   The annual tax is divided by 26 and rounded to the cent.
// - Social security 6.2% and Medicare 1.45% of the wages less Section 125 deductions (a 401(k)
//   deferral stays in them); each rounded to the cent.
// - Michigan (Form 446): 4.25% of (wages less 401(k) and Section 125 - exemptions x 5,800 / 26).
// - City (the cities' withholding guides): (wages less Section 125 - exemptions x 600 / 26) x
//   the rate: Detroit 2.4% resident, 1.2% nonresident; Lansing 1% resident, 0.5% nonresident.
//   A 401(k) deferral is not taken off city wages. A city without an income tax withholds none.
// - Net = gross - cash tips (already in the employee's hands) - taxes - deductions.
// Half-cent results are rounded half up; none of the cases below lands on one.
#include <gtest/gtest.h>

#include <string>

#include "engine/line/line.hpp"
#include "fixture.hpp"

namespace en = tw::engine;

namespace {

struct Golden {
    const char* who;  // the employee row (the W-4 and Michigan fields come from it)
    const char* inp;  // the payroll's entries for the employee
    const char* deds; // the employee's deductions, one JSON object each, as a JSON list
    const char* city;
    int resident;
    double gross, fit, ss, medicare, mi, city_tax, total_taxes, total_deductions, net;
};

// Hourly: 80 hours (40 + 40) at 20.00 = 1,600.00; single, Michigan and city exemptions 1;
// a 401(k) of 5% of gross = 80.00 (off federal and Michigan wages) and union dues of 25.00 after
// tax. Total deductions 105.00.
constexpr const char* HOURLY = R"({"id": 7, "first_name": "Ann", "last_name": "Lee",
    "pay_type": "hourly", "hourly_rate": 20.0, "w4_version": "2020", "filing_status": "single",
    "mi_exemptions": 1, "city_exemptions": 1, "min_wage_class": "regular")";
constexpr const char* HOURLY_INP =
    R"({"hours_wk1": 40, "hours_wk2": 40, "sick_hours": 0, "holiday_hours": 0})";
constexpr const char* HOURLY_DEDS =
    R"x([{"name": "401(k)", "type": "pretax_401k", "amount": 0, "percent": 5},
        {"name": "Union dues", "type": "posttax", "amount": 25}])x";

// Salaried exempt: 2,500.00 a paycheck; married filing jointly, exemptions 2; a Section 125
// health premium of 100.00 (off every tax's wages, the city's too).
constexpr const char* SALARIED = R"({"id": 7, "first_name": "Bo", "last_name": "Ray",
    "pay_type": "salary_exempt", "salary_per_period": 2500.0, "w4_version": "2020",
    "filing_status": "married_jointly", "mi_exemptions": 2, "city_exemptions": 2)";
constexpr const char* SALARIED_INP =
    R"({"hours_wk1": 40, "hours_wk2": 40, "sick_hours": 0, "holiday_hours": 0})";
constexpr const char* SALARIED_DEDS =
    R"([{"name": "Health", "type": "pretax_125", "amount": 100}])";

// Tipped: Michigan's 2026 tipped cash wage 5.49 (MCL 408.934d: 40% of 13.73) for 80 hours =
// 439.20, cash tips 600.00 reported and charged tips 400.00 paid through payroll: gross 1,439.20.
// The tip credit is (13.73 - 5.49) x 80 = 659.20, less than the 1,000.00 of tips: no top-up.
// Single, exemptions 1, no deductions. The check's own pay (839.20) covers its taxes.
constexpr const char* TIPPED = R"({"id": 7, "first_name": "Cy", "last_name": "Ng",
    "pay_type": "hourly", "hourly_rate": 5.49, "w4_version": "2020", "filing_status": "single",
    "mi_exemptions": 1, "city_exemptions": 1, "min_wage_class": "tipped")";
constexpr const char* TIPPED_INP = R"({"hours_wk1": 40, "hours_wk2": 40, "sick_hours": 0,
    "holiday_hours": 0, "tips_cash": 600, "tips_charged": 400})";

// Hourly, every row:
//   federal: 1,600.00 - 80.00 = 1,520.00; x 26 = 39,520.00; - 8,600 = 30,920.00;
//     1,240 + 12% x (30,920.00 - 19,900) = 2,562.40; / 26 = 98.5538 -> 98.55
//   social security 1,600.00 x 6.2% = 99.20; Medicare 1,600.00 x 1.45% = 23.20
//   Michigan: (1,520.00 - 5,800 / 26 = 223.0769) = 1,296.9231 x 4.25% = 55.1192 -> 55.12
//   city wages 1,600.00 - 600 / 26 (23.0769) = 1,576.9231
// Salaried, every row:
//   federal: 2,500.00 - 100.00 = 2,400.00; x 26 = 62,400.00; - 12,900 = 49,500.00;
//     2,480 + 12% x (49,500.00 - 44,100) = 3,128.00; / 26 = 120.3077 -> 120.31
//   social security 2,400.00 x 6.2% = 148.80; Medicare 2,400.00 x 1.45% = 34.80
//   Michigan: (2,400.00 - 2 x 5,800 / 26 = 446.1538) = 1,953.8462 x 4.25% = 83.0385 -> 83.04
//   city wages 2,400.00 - 2 x 600 / 26 (46.1538) = 2,353.8462
// Tipped, every row:
//   federal: 1,439.20 x 26 = 37,419.20; - 8,600 = 28,819.20;
//     1,240 + 12% x (28,819.20 - 19,900) = 2,310.304; / 26 = 88.8578 -> 88.86
//   social security 1,439.20 x 6.2% = 89.2304 -> 89.23; Medicare x 1.45% = 20.8684 -> 20.87
//   Michigan: (1,439.20 - 223.0769) = 1,216.1231 x 4.25% = 51.6852 -> 51.69
//   city wages 1,439.20 - 23.0769 = 1,416.1231
const Golden CASES[] = {
    // city 1,576.9231 x 2.4% = 37.8462 -> 37.85; taxes 98.55 + 99.20 + 23.20 + 55.12 + 37.85 =
    // 313.92; net 1,600.00 - 313.92 - 105.00 = 1,181.08
    {HOURLY, HOURLY_INP, HOURLY_DEDS, "Detroit", 1, 1600.00, 98.55, 99.20, 23.20, 55.12, 37.85,
     313.92, 105.00, 1181.08},
    // city 1,576.9231 x 1.2% = 18.9231 -> 18.92; taxes 294.99; net 1,600.00 - 294.99 - 105.00 =
    // 1,200.01
    {HOURLY, HOURLY_INP, HOURLY_DEDS, "Detroit", 0, 1600.00, 98.55, 99.20, 23.20, 55.12, 18.92,
     294.99, 105.00, 1200.01},
    // city 1,576.9231 x 1% = 15.7692 -> 15.77; taxes 291.84; net 1,203.16
    {HOURLY, HOURLY_INP, HOURLY_DEDS, "Lansing", 1, 1600.00, 98.55, 99.20, 23.20, 55.12, 15.77,
     291.84, 105.00, 1203.16},
    // city 1,576.9231 x 0.5% = 7.8846 -> 7.88; taxes 283.95; net 1,211.05
    {HOURLY, HOURLY_INP, HOURLY_DEDS, "Lansing", 0, 1600.00, 98.55, 99.20, 23.20, 55.12, 7.88,
     283.95, 105.00, 1211.05},
    // no city: taxes 276.07; net 1,600.00 - 276.07 - 105.00 = 1,218.93
    {HOURLY, HOURLY_INP, HOURLY_DEDS, "", 0, 1600.00, 98.55, 99.20, 23.20, 55.12, 0.00, 276.07,
     105.00, 1218.93},
    // city 2,353.8462 x 2.4% = 56.4923 -> 56.49; taxes 120.31 + 148.80 + 34.80 + 83.04 + 56.49 =
    // 443.44; net 2,500.00 - 443.44 - 100.00 = 1,956.56
    {SALARIED, SALARIED_INP, SALARIED_DEDS, "Detroit", 1, 2500.00, 120.31, 148.80, 34.80, 83.04,
     56.49, 443.44, 100.00, 1956.56},
    // city 2,353.8462 x 1% = 23.5385 -> 23.54; taxes 410.49; net 1,989.51
    {SALARIED, SALARIED_INP, SALARIED_DEDS, "Lansing", 1, 2500.00, 120.31, 148.80, 34.80, 83.04,
     23.54, 410.49, 100.00, 1989.51},
    // no city: taxes 386.95; net 2,013.05
    {SALARIED, SALARIED_INP, SALARIED_DEDS, "", 0, 2500.00, 120.31, 148.80, 34.80, 83.04, 0.00,
     386.95, 100.00, 2013.05},
    // city 1,416.1231 x 2.4% = 33.9870 -> 33.99; taxes 88.86 + 89.23 + 20.87 + 51.69 + 33.99 =
    // 284.64; net 1,439.20 - 600.00 cash tips - 284.64 = 554.56
    {TIPPED, TIPPED_INP, "[]", "Detroit", 1, 1439.20, 88.86, 89.23, 20.87, 51.69, 33.99, 284.64,
     0.00, 554.56},
    // city 1,416.1231 x 1% = 14.1612 -> 14.16; taxes 264.81; net 574.39
    {TIPPED, TIPPED_INP, "[]", "Lansing", 1, 1439.20, 88.86, 89.23, 20.87, 51.69, 14.16, 264.81,
     0.00, 574.39},
    // no city: taxes 250.65; net 588.55
    {TIPPED, TIPPED_INP, "[]", "", 0, 1439.20, 88.86, 89.23, 20.87, 51.69, 0.00, 250.65, 0.00,
     588.55},
};

TEST(LineGolden, WholePaychecksWorkedByHandFromThePublications) {
    for (const auto& c : CASES) {
        LineInputs in;
        in.company = row(R"({"id": 1, "pay_frequency": "biweekly", "workweek_start_day": 6,
                             "feature_city_tax": 1, "feature_tips": 1})");
        std::string who = c.who;
        who += std::string(R"(, "city_name": ")") + c.city + R"(", "city_resident": )" +
               std::to_string(c.resident) + "}";
        in.emp = row(who.c_str());
        in.inp = row(c.inp);
        for (const auto& d : nlohmann::json::parse(c.deds))
            in.deductions.push_back(row(d.dump().c_str()));
        in.run = row(
            R"({"id": 12, "company_id": 1, "pay_date": "2026-03-06", "period_start": "2026-02-15",
                         "period_end": "2026-02-28", "run_type": "regular"})");

        const en::LineResult out = en::compute_line(in.args());
        const auto& l = out.line;
        const std::string at = std::string(c.inp == TIPPED_INP     ? "tipped"
                                           : c.inp == SALARIED_INP ? "salaried"
                                                                   : "hourly") +
                               " in " + (*c.city ? c.city : "no city") +
                               (c.resident ? "" : " (nonresident)");
        EXPECT_EQ(l.gross, c.gross) << at;
        EXPECT_EQ(l.fit, c.fit) << at;
        EXPECT_EQ(l.ss, c.ss) << at;
        EXPECT_EQ(l.medicare, c.medicare) << at;
        EXPECT_EQ(l.addl_medicare, 0.0) << at;
        EXPECT_EQ(l.mi_tax, c.mi) << at;
        EXPECT_EQ(l.city_tax, c.city_tax) << at;
        EXPECT_EQ(l.total_taxes, c.total_taxes) << at;
        EXPECT_EQ(l.total_deductions, c.total_deductions) << at;
        EXPECT_EQ(l.net, c.net) << at;
        EXPECT_EQ(out.city_name, c.city) << at;
        EXPECT_EQ(out.detail["block"], "") << at;
    }
}

} // namespace
