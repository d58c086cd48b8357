// Pay before this program as it is saved and capped, worked by hand: quarter totals shared out
// by paid days, through dates read or replaced, blank months of a monthly year, re-saved quarters
// whose month rows take the differences, and the wage-base caps and employer shares of a year.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/rounding.hpp"
#include "engine/base/ytd.hpp"
#include "engine/prior/prior.hpp"
#include "finished_runs_fixture.hpp"
#include "prior_fixture.hpp"
#include "store/db.hpp"
#include "store/transaction.hpp"
#include "taxes/formulas/taxcalc.hpp"
#include "taxes/shipped_table.hpp"

namespace prior = tw::prior;

namespace {

class PriorSave : public prior_fixture::PriorDb {
protected:
    // A fresh start: no earlier pay, and the hire date given ("" for none).
    void start_over(const std::string& hired) {
        exec("DELETE FROM prior_wages");
        exec("UPDATE employees SET hire_date=NULLIF(?, '') WHERE id=?", {hired, ann});
    }
    using Stored = std::vector<std::tuple<std::int64_t, std::string, double>>;
    // (month, through_date, the column) of the employee's rows of the year in order.
    Stored stored(int year, const char* column = "gross") {
        Stored out;
        for (const auto& r : prior::rows(conn_, ann, year))
            out.emplace_back(r.integer("month"), r.text("through_date"), r.real(column));
        return out;
    }
    std::vector<double> col(int year, const char* column) {
        std::vector<double> out;
        for (const auto& r : prior::rows(conn_, ann, year))
            out.push_back(r.real(column));
        return out;
    }
    // Whether each of the year's rows has no ss_subject, in order.
    std::vector<bool> uncapped(int year) {
        std::vector<bool> out;
        for (const auto& r : prior::rows(conn_, ann, year))
            out.push_back(r.is_null("ss_subject"));
        return out;
    }
};

// ---- Saving a quarter total -------------------------------------------------------------------

TEST_F(PriorSave, AQuarterTotalIsSharedByPaidDaysAndTheLastMonthTakesTheLeftover) {
    struct Case {
        const char* name;
        int year, quarter;
        const char* hired; // "" for none
        const char* through;
        double gross;
        bool upload; // through import_period with no months, else save
        Stored want;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"150,000 over 31, 28 and 31 days", 2026, 1, "", "2026-03-31", 150000, false,
         {{1, "2026-01-31", 51666.67}, {2, "2026-02-28", 46666.67}, {3, "2026-03-31", 51666.66}}},
        {"five cents: 0.0172 and 0.0156 each round up to 0.02, the last month gets 0.01",
         2026, 1, "", "2026-03-31", 0.05, false,
         {{1, "2026-01-31", 0.02}, {2, "2026-02-28", 0.02}, {3, "2026-03-31", 0.01}}},
        {"February of a leap year has 29 paid days", 2024, 1, "", "2024-03-31", 100, false,
         {{1, "2024-01-31", 34.07}, {2, "2024-02-29", 31.87}, {3, "2024-03-31", 34.06}}},
        // Half of 2.67 is 1.335, stored just below it: half up on its text it is 1.34 (1.33 on
        // its binary value).
        {"the share rounds half up on its text", 2026, 1, "2026-02-01", "2026-03-28", 2.67, false,
         {{2, "2026-02-28", 1.34}, {3, "2026-03-28", 1.33}}},
        {"hired in the quarter's last month: one quarter row",
         2026, 2, "2026-06-03", "2026-06-30", 500, false,
         {{0, "2026-06-30", 500}}},
        {"an unreadable through date counts as the quarter's last day",
         2026, 2, "", "2026-13-01", 1000, false,
         {{4, "2026-04-30", 329.67}, {5, "2026-05-31", 340.66}, {6, "2026-06-30", 329.67}}},
        {"a through date written 03/31/2026 likewise", 2026, 1, "", "03/31/2026", 1000, false,
         {{1, "2026-01-31", 344.44}, {2, "2026-02-28", 311.11}, {3, "2026-03-31", 344.45}}},
        {"a through date in another quarter likewise", 2026, 2, "", "2026-07-15", 1000, false,
         {{4, "2026-04-30", 329.67}, {5, "2026-05-31", 340.66}, {6, "2026-06-30", 329.67}}},
        {"an upload's quarter total without months is shared out the same way",
         2026, 2, "", "2026-06-30", 1000, true,
         {{4, "2026-04-30", 329.67}, {5, "2026-05-31", 340.66}, {6, "2026-06-30", 329.67}}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_over(c.hired);
        if (c.upload)
            prior::import_period(conn_, company_row(), ann, c.year, c.quarter,
                                 period(c.gross, c.through), {});
        else
            prior::save(conn_, company_row(), ann, c.year, c.quarter, period(c.gross, c.through));
        EXPECT_EQ(stored(c.year), c.want);
    }
}

TEST_F(PriorSave, EveryColumnOfTheMonthRowsAddsUpToTheQuarterToTheCent) {
    prior::Period p = period(150000.01, "2026-03-31");
    p.amounts.insert({{"ded_401k", 1000.03},
                      {"ded_125", 333.33},
                      {"fit", 20000.01},
                      {"ss", 9279.35},
                      {"medicare", 2170.16},
                      {"mi_tax", 6375.55},
                      {"city_tax", 0.01},
                      {"ot_premium", 12.34}});
    prior::save(conn_, company_row(), ann, 2026, 1, p);
    const auto done = prior::fill_defaults(p);
    ASSERT_EQ(col(2026, "month"), (std::vector<double>{1, 2, 3}));
    for (std::string_view key : prior::INPUT_KEYS) {
        const std::string k(key);
        double sum = 0;
        for (double a : col(2026, k.c_str()))
            sum = tw::rounding::r2(sum + a);
        EXPECT_DOUBLE_EQ(sum, done.amounts.at(k)) << k;
    }
    // The figured wages as the completed record has them: 150,000.01 less 401(k) and cafeteria.
    EXPECT_DOUBLE_EQ(done.amounts.at("fit_wages"), 148666.65);
    EXPECT_DOUBLE_EQ(done.amounts.at("ss_wages"), 149666.68);
}

// ---- A year by month --------------------------------------------------------------------------

TEST_F(PriorSave, AMonthsThroughDateStaysInItsMonthOrIsTheMonthsLastDay) {
    struct Case {
        int year, month;
        const char* typed;
        const char* want;
    };
    const std::vector<Case> cases = {
        {2026, 2, "2026-02-13", "2026-02-13"},  {2026, 2, "", "2026-02-28"},
        {2026, 2, "2026-13-01", "2026-02-28"},  {2026, 2, "02/13/2026", "2026-02-13"},
        {2026, 2, "2026-02-30", "2026-02-28"},  {2026, 2, "2026-03-01", "2026-02-28"},
        {2026, 2, "2026-01-31", "2026-02-28"},  {2024, 2, "", "2024-02-29"},
        {2026, 12, "2027-01-01", "2026-12-31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + " in " + std::to_string(c.year));
        start_over("");
        prior::save_months(conn_, company_row(), ann, c.year, {{c.month, period(100, c.typed)}});
        EXPECT_EQ(stored(c.year), (Stored{{c.month, c.want, 100}}));
        EXPECT_EQ(col(c.year, "quarter"), (std::vector<double>{double((c.month - 1) / 3 + 1)}));
    }
}

TEST_F(PriorSave, AMonthlyYearWithTheFirstQuarterBlankLeavesItWithoutRows) {
    prior::save(conn_, company_row(), ann, 2026, 1, period(900, "2026-01-20"));
    prior::save(conn_, company_row(), ann, 2026, 2, period(800, "2026-06-30"));
    ASSERT_EQ(stored(2026).size(), 4u);
    // Months 1 to 3 left blank: empty periods, as a form with nothing typed in them gives.
    prior::save_months(conn_, company_row(), ann, 2026,
                       {{1, prior::Period{}},
                        {2, prior::Period{}},
                        {3, prior::Period{}},
                        {5, period(700, "2026-05-29")}});
    EXPECT_EQ(stored(2026), (Stored{{5, "2026-05-29", 700}}));
    EXPECT_EQ(prior::mode(conn_, ann, 2026), "month");
}

// ---- Re-saving a quarter that has month rows --------------------------------------------------

TEST_F(PriorSave, ANewQuarterTotalMovesOnlyTheLastMonthsAmounts) {
    // Month rows of 400, 250 and 300 (950 in all), then the quarter saved again with a new total.
    struct Case {
        const char* name;
        double total;
        std::vector<double> want;
    };
    const std::vector<Case> cases = {
        {"raised by 100: the last month takes it all", 1050, {400, 250, 400}},
        {"lowered by 500: the last month to 0, the middle month the rest", 450, {400, 50, 0}},
        {"lowered by more than the last two hold: the first month takes the rest", 50, {50, 0, 0}},
        {"lowered to 0", 0, {0, 0, 0}},
        {"unchanged", 950, {400, 250, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_over("");
        prior::save_months(conn_, company_row(), ann, 2026,
                           {{1, period(400)}, {2, period(250)}, {3, period(300)}});
        prior::save(conn_, company_row(), ann, 2026, 1, period(c.total, "2026-03-31"));
        EXPECT_EQ(col(2026, "gross"), c.want);
        // The wages left blank follow gross into the same months.
        EXPECT_EQ(col(2026, "ss_wages"), c.want);
        EXPECT_EQ(col(2026, "futa_subject"), c.want);
        EXPECT_EQ(col(2026, "suta_subject"), c.want);
    }
}

TEST_F(PriorSave, AnUnchangedQuarterWritesNoRowAndKeepsDatesCityAndNote) {
    prior::Period jan = period(400), feb = period(250), mar = period(300, "2026-03-27");
    for (prior::Period* p : {&jan, &feb, &mar}) {
        p->city_name = "Detroit";
        p->note = "old system";
    }
    prior::save_months(conn_, company_row(), ann, 2026, {{1, jan}, {2, feb}, {3, mar}});
    // A whole-quarter row of the same quarter beside them.
    exec("INSERT INTO prior_wages (company_id, employee_id, year, quarter, month, through_date, "
         "gross, ss_wages, med_wages, futa_subject, suta_subject) VALUES (?, ?, 2026, 1, 0, "
         "'2026-03-31', 77, 77, 77, 77, 77)",
         {co, ann});
    exec("UPDATE prior_wages SET updated_at='2001-01-01 00:00:00'");
    exec("UPDATE prior_wages SET suta_subject=1 WHERE month>0");
    auto stamps = [&] {
        std::vector<std::string> out;
        for (const auto& r : prior::rows(conn_, ann, 2026))
            out.push_back(r.text("updated_at"));
        return out;
    };
    const std::string old = "2001-01-01 00:00:00";

    prior::Period same = period(950, "2026-02-15");
    same.city_name = "Lansing";
    same.note = "typed again";
    prior::save(conn_, company_row(), ann, 2026, 1, same);
    // Rows in order: the quarter row (month 0), then January to March.
    EXPECT_EQ(stamps(), (std::vector<std::string>{old, old, old, old}));
    EXPECT_EQ(stored(2026), (Stored{{0, "2026-03-31", 77},
                                    {1, "2026-01-31", 400},
                                    {2, "2026-02-28", 250},
                                    {3, "2026-03-27", 300}}));
    // Only suta_subject is set again, to futa_subject, as always.
    EXPECT_EQ(col(2026, "suta_subject"), (std::vector<double>{77, 400, 250, 300}));

    same.amounts["gross"] = 1050;
    prior::save(conn_, company_row(), ann, 2026, 1, same);
    const auto after = stamps();
    EXPECT_EQ(after[0], old);
    EXPECT_EQ(after[1], old);
    EXPECT_EQ(after[2], old);
    EXPECT_NE(after[3], old);
    EXPECT_EQ(stored(2026), (Stored{{0, "2026-03-31", 77},
                                    {1, "2026-01-31", 400},
                                    {2, "2026-02-28", 250},
                                    {3, "2026-03-27", 400}}));
    for (const auto& r : prior::rows(conn_, ann, 2026)) {
        EXPECT_EQ(r.text("city_name"), r.integer("month") == 0 ? "" : "Detroit");
        EXPECT_EQ(r.text("note"), r.integer("month") == 0 ? "" : "old system");
    }
}

// ---- Which rows were typed by quarter ---------------------------------------------------------

// A row is marked when its amounts are a total typed for its quarter, or a month's share of one:
// its month's own figures are not known, so its quarter is compared as a whole.
TEST_F(PriorSave, EveryRowSaysWhetherItsMonthWasTypedOrFiguredFromItsQuarter) {
    using Marks = std::vector<std::pair<std::int64_t, std::int64_t>>; // (month, by_quarter)
    const auto months = [&](std::map<int, prior::Period> m) {
        prior::save_months(conn_, company_row(), ann, 2026, m);
    };
    const auto quarter = [&](double gross, const char* through) {
        prior::save(conn_, company_row(), ann, 2026, 1, period(gross, through));
    };
    // The month view saved by month as the page shows it, `changed` months given another gross.
    const auto as_shown = [&](const std::map<int, double>& changed) {
        std::map<int, prior::Period> m;
        for (const auto& [n, row] : prior::month_view(conn_, ann, 2026)) {
            prior::Period p;
            for (std::string_view k : prior::INPUT_KEYS)
                p.amounts[std::string(k)] = row.real(k);
            p.through_date = row.text("through_date");
            if (const auto it = changed.find(n); it != changed.end())
                p.amounts["gross"] = it->second;
            m.emplace(n, p);
        }
        months(m);
    };
    const std::map<int, prior::Period> typed{{1, period(400)}, {2, period(250)}, {3, period(300)}};
    struct Case {
        const char* name;
        std::function<void()> saves;
        Marks want;
        std::set<int> whole; // the quarters whose gross is known only as the quarter's
    };
    const std::vector<Case> cases = {
        {"a quarter total spread over its months",
         [&] { quarter(900, "2026-03-31"); },
         {{1, 1}, {2, 1}, {3, 1}},
         {1}},
        {"a quarter whose pay falls in one month: its one row",
         [&] { quarter(900, "2026-01-20"); },
         {{0, 1}},
         {1}},
        {"typed by month", [&] { months(typed); }, {{1, 0}, {2, 0}, {3, 0}}, {}},
        {"uploaded by month",
         [&] {
             prior::import_period(conn_, company_row(), ann, 2026, 1, {},
                                  {{1, period(400)}, {2, period(250)}});
         },
         {{1, 0}, {2, 0}},
         {}},
        {"spread, then the month view saved as shown",
         [&] {
             quarter(900, "2026-03-31");
             as_shown({});
         },
         {{1, 1}, {2, 1}, {3, 1}},
         {1}},
        {"spread, then January typed anew in the month view",
         [&] {
             quarter(900, "2026-03-31");
             as_shown({{1, 420}});
         },
         {{1, 0}, {2, 1}, {3, 1}},
         {1}},
        {"spread, then typed by month",
         [&] {
             quarter(900, "2026-03-31");
             months(typed);
         },
         {{1, 0}, {2, 0}, {3, 0}},
         {}},
        {"typed by month, the quarter saved again with the same total",
         [&] {
             months(typed);
             quarter(950, "2026-03-31");
         },
         {{1, 0}, {2, 0}, {3, 0}},
         {}},
        {"typed by month, the quarter saved with a new total: the months are its parts",
         [&] {
             months(typed);
             quarter(1050, "2026-03-31");
         },
         {{1, 1}, {2, 1}, {3, 1}},
         {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_over("");
        c.saves();
        Marks got;
        for (const auto& r : prior::rows(conn_, ann, 2026))
            got.emplace_back(r.integer("month"), r.integer("by_quarter"));
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(prior::quarters_typed_whole(conn_, {co}, 2026, "gross"), c.whole);
        // No Michigan tax was typed: no quarter holds any to compare.
        EXPECT_TRUE(prior::quarters_typed_whole(conn_, {co}, 2026, "mi_tax").empty());
        EXPECT_TRUE(prior::quarters_typed_whole(conn_, {co + 1}, 2026, "gross").empty());
    }
    EXPECT_THROW(prior::quarters_typed_whole(conn_, {co}, 2026, "gross; DROP TABLE x"),
                 std::invalid_argument);
}

// 2025: social security wage base 176,100.
TEST_F(PriorSave, SocialSecurityWagesAreComparedBeforeTheCap) {
    prior::save_months(conn_, company_row(), ann, 2025,
                       {{1, period(100000)}, {2, period(100000)}, {3, period(50000)}});
    ASSERT_EQ(col(2025, "ss_wages"), (std::vector<double>{100000, 76100, 0}));
    ASSERT_EQ(col(2025, "ss_subject"), (std::vector<double>{0, 100000, 50000}));

    // The same 250,000 again: the months as typed add up to it, so nothing moves (the capped
    // amounts add up to 176,100 only).
    prior::save(conn_, company_row(), ann, 2025, 1, period(250000));
    EXPECT_EQ(col(2025, "ss_wages"), (std::vector<double>{100000, 76100, 0}));
    EXPECT_EQ(col(2025, "ss_subject"), (std::vector<double>{0, 100000, 50000}));
    EXPECT_EQ(uncapped(2025), (std::vector<bool>{true, false, false}));

    // Lowered by 30,000: March's 50,000 as typed becomes 20,000, still all above the base.
    prior::save(conn_, company_row(), ann, 2025, 1, period(220000));
    EXPECT_EQ(col(2025, "ss_wages"), (std::vector<double>{100000, 76100, 0}));
    EXPECT_EQ(col(2025, "ss_subject"), (std::vector<double>{0, 100000, 20000}));
    EXPECT_DOUBLE_EQ(prior::entered_rows(conn_, ann, 2025)[2].real("ss_wages"), 20000);

    // Three months of 60,000: March capped at 56,100. Lowered to 170,000, March holds 50,000 as
    // typed, within the base, so it is never capped again and keeps no ss_subject.
    start_over("");
    prior::save_months(conn_, company_row(), ann, 2025,
                       {{1, period(60000)}, {2, period(60000)}, {3, period(60000)}});
    ASSERT_EQ(col(2025, "ss_wages"), (std::vector<double>{60000, 60000, 56100}));
    prior::save(conn_, company_row(), ann, 2025, 1, period(170000));
    EXPECT_EQ(col(2025, "ss_wages"), (std::vector<double>{60000, 60000, 50000}));
    EXPECT_EQ(uncapped(2025), (std::vector<bool>{true, true, true}));
}

// ---- The wage-base refiguring ------------------------------------------------------------------

// 2026: social security base 184,500, FUTA 7,000 at 0.6%, UIA 9,000 (qualified) or 9,500
// (delinquent) at 2.7%. Three quarters of 50,000 each, with 6.2% and 1.45% withheld, 5,000 of
// federal and 2,125 of Michigan tax, and 45.00 of Additional Medicare in the third.
TEST_F(PriorSave, TheYearsRowsFillEachBaseInQuarterOrderWithTheEmployerShares) {
    exec("INSERT INTO suta_rates (company_id, year, rate) VALUES (?, 2026, 0.027)", {co});
    struct Case {
        const char* name;
        const char* mode;
        int non_profit;
        const char* first_501c3_year; // "" for none
        std::vector<double> futa_wages, futa, suta_wages, suta;
    };
    // clang-format off
    const std::vector<Case> cases = {
        {"delinquent base", "delinquent", 0, "",
         {7000, 0, 0}, {42, 0, 0}, {9500, 0, 0}, {256.5, 0, 0}},
        {"qualified base", "qualified", 0, "",
         {7000, 0, 0}, {42, 0, 0}, {9000, 0, 0}, {243, 0, 0}},
        {"a 501(c)(3) organization that year owes no FUTA", "delinquent", 1, "2026",
         {0, 0, 0}, {0, 0, 0}, {9500, 0, 0}, {256.5, 0, 0}},
        {"a 501(c)(3) organization only from the next year owes it", "delinquent", 1, "2027",
         {7000, 0, 0}, {42, 0, 0}, {9500, 0, 0}, {256.5, 0, 0}},
    };
    // clang-format on
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start_over("");
        exec(
            "UPDATE companies SET suta_wage_base_mode=?, org_501c3=?, "
            "org_501c3_year=NULLIF(?, '') WHERE id=?",
            {std::string(c.mode), std::int64_t{c.non_profit}, std::string(c.first_501c3_year), co});
        for (int q = 1; q <= 3; ++q) {
            prior::Period p = period(50000, "2026-0" + std::to_string(3 * q - 2) + "-30");
            p.amounts.insert({{"fit", 5000}, {"ss", 3100}, {"medicare", 725}, {"mi_tax", 2125}});
            if (q == 3)
                p.amounts["addl_medicare"] = 45;
            prior::save(conn_, company_row(), ann, 2026, q, p);
        }
        EXPECT_EQ(col(2026, "ss_wages"), (std::vector<double>{50000, 50000, 50000}));
        EXPECT_EQ(uncapped(2026), (std::vector<bool>{true, true, true}));
        EXPECT_EQ(col(2026, "futa_wages"), c.futa_wages);
        EXPECT_EQ(col(2026, "futa"), c.futa);
        EXPECT_EQ(col(2026, "suta_wages"), c.suta_wages);
        EXPECT_EQ(col(2026, "suta"), c.suta);
        EXPECT_EQ(col(2026, "er_ss"), (std::vector<double>{3100, 3100, 3100}));
        // Additional Medicare has no employer share; it adds to the taxes withheld only.
        EXPECT_EQ(col(2026, "er_medicare"), (std::vector<double>{725, 725, 725}));
        EXPECT_EQ(col(2026, "total_taxes"), (std::vector<double>{10950, 10950, 10995}));
    }
}

// The first checks of this program go on from the earlier pay: three quarters of 50,000 leave
// 34,500 of the 184,500 social security base and 50,000 below the Additional Medicare threshold
// of 200,000 to Q4's checks of 10,000.
TEST_F(PriorSave, TheProgramsFirstChecksGoOnWhereTheEarlierPayLeftOff) {
    for (int q = 1; q <= 3; ++q)
        prior::save(conn_, company_row(), ann, 2026, q,
                    period(50000, "2026-0" + std::to_string(3 * q - 2) + "-30"));
    const auto ytd = tw::engine::ytd_totals(conn_, ann, "2026-10-02", std::nullopt,
                                            {"ss_wages", "med_wages", "futa_wages", "suta_wages"});
    EXPECT_DOUBLE_EQ(ytd.get("ss_wages"), 150000);
    EXPECT_DOUBLE_EQ(ytd.get("med_wages"), 150000);
    EXPECT_DOUBLE_EQ(ytd.get("futa_wages"), 7000);
    EXPECT_DOUBLE_EQ(ytd.get("suta_wages"), 9000);

    struct Check {
        double ss_wages, ss, medicare, additional;
    };
    // clang-format off
    const std::vector<Check> want = {
        {10000, 620, 145, 0}, {10000, 620, 145, 0}, {10000, 620, 145, 0},
        {4500, 279, 145, 0},  {0, 0, 145, 0},
        // A sixth check passes the threshold by its whole 10,000: 0.9% of it.
        {0, 0, 145, 90},
    };
    // clang-format on
    const auto& tt = shipped_2026_table();
    double ss_so_far = ytd.get("ss_wages"), med_so_far = ytd.get("med_wages");
    for (std::size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i + 1);
        const auto [ss_wages, ss] = tw::taxcalc::social_security(10000, ss_so_far, tt);
        const auto med = tw::taxcalc::medicare(10000, med_so_far, tt);
        EXPECT_DOUBLE_EQ(ss_wages, want[i].ss_wages);
        EXPECT_DOUBLE_EQ(ss, want[i].ss);
        EXPECT_DOUBLE_EQ(med.employee, want[i].medicare);
        EXPECT_DOUBLE_EQ(med.additional, want[i].additional);
        ss_so_far += ss_wages;
        med_so_far += 10000;
    }
    EXPECT_DOUBLE_EQ(ss_so_far, 184500);
}

TEST_F(PriorSave, ACorrectedQuarterTakesTheRoomOfTheLaterOnesAndGivesItBack) {
    auto save_q = [&](int q, double wages) {
        prior::save(conn_, company_row(), ann, 2026, q,
                    period(wages, "2026-0" + std::to_string(3 * q - 2) + "-30"));
    };
    for (int q = 1; q <= 3; ++q)
        save_q(q, 50000);
    save_q(1, 90000);
    EXPECT_EQ(col(2026, "ss_wages"), (std::vector<double>{90000, 50000, 44500}));
    EXPECT_EQ(uncapped(2026), (std::vector<bool>{true, true, false}));
    EXPECT_DOUBLE_EQ(col(2026, "ss_subject")[2], 50000);
    // Lowered back: the third quarter has its 50,000 again, and keeps its ss_subject.
    save_q(1, 50000);
    EXPECT_EQ(col(2026, "ss_wages"), (std::vector<double>{50000, 50000, 50000}));
    EXPECT_EQ(uncapped(2026), (std::vector<bool>{true, true, false}));
    EXPECT_DOUBLE_EQ(col(2026, "ss_subject")[2], 50000);
    EXPECT_DOUBLE_EQ(prior::entered_rows(conn_, ann, 2026)[2].real("ss_wages"), 50000);
}

// 2025: social security base 176,100, FUTA 7,000.
TEST_F(PriorSave, AQuarterRowTakesTheRoomBeforeTheMonthRowsOfItsQuarter) {
    auto row = [&](int month, const char* through, double wages) {
        exec("INSERT INTO prior_wages (company_id, employee_id, year, quarter, month, "
             "through_date, gross, ss_wages, med_wages, futa_subject, suta_subject) VALUES "
             "(?, ?, 2025, 1, ?, ?, ?, ?, ?, ?, ?)",
             {co, ann, std::int64_t{month}, std::string(through), wages, wages, wages, wages,
              wages});
    };
    // Dated last, the quarter row still comes first.
    row(2, "2025-02-28", 10000);
    row(1, "2025-01-31", 10000);
    row(0, "2025-03-31", 170000);
    auto refigure = [&] {
        tw::db::Transaction tx(conn_);
        prior::refigure(conn_, company_row(), ann, 2025);
        tx.commit();
    };
    refigure();
    EXPECT_EQ(col(2025, "month"), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(col(2025, "ss_wages"), (std::vector<double>{170000, 6100, 0}));
    EXPECT_EQ(col(2025, "ss_subject"), (std::vector<double>{0, 10000, 10000}));
    EXPECT_EQ(col(2025, "futa_wages"), (std::vector<double>{7000, 0, 0}));
    // Refigured again, nothing moves: the amounts before the cap are kept aside.
    refigure();
    EXPECT_EQ(col(2025, "ss_wages"), (std::vector<double>{170000, 6100, 0}));
}

// The employer's FUTA and UIA round half up on their text: 2.50 x 0.006 is 0.015 and 35.00 x
// 0.027 is 0.945, both stored just below the tie.
TEST_F(PriorSave, EmployerSharesRoundHalfUpOnTheirText) {
    exec("INSERT INTO suta_rates (company_id, year, rate) VALUES (?, 2026, 0.027)", {co});
    struct Case {
        double wages, futa, suta;
    };
    const std::vector<Case> cases = {{2.50, 0.02, 0.07}, {35.00, 0.21, 0.95}, {0.05, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wages);
        start_over("");
        prior::save(conn_, company_row(), ann, 2026, 1, period(c.wages, "2026-01-30"));
        EXPECT_EQ(col(2026, "futa_wages"), (std::vector<double>{c.wages}));
        EXPECT_EQ(col(2026, "futa"), (std::vector<double>{c.futa}));
        EXPECT_EQ(col(2026, "suta"), (std::vector<double>{c.suta}));
    }
}

TEST_F(PriorSave, TheYearsSumsCountEveryRowAndNothingForOtherNames) {
    struct Case {
        std::int64_t employee;
        double gross, net;
    };
    prior::save(conn_, company_row(), ann, 2026, 1, period(100.10, "2026-01-30"));
    prior::save(conn_, company_row(), ann, 2026, 3, period(200.20, "2026-07-30"));
    prior::save(conn_, company_row(), ann, 2025, 3, period(5000, "2025-07-30"));
    const std::int64_t bo = employee(co, "Bo", "Cruz");
    for (const Case& c : {Case{ann, 300.30, 0}, Case{bo, 0, 0}}) {
        const auto sums = prior::employee_year_totals(conn_, c.employee, 2026, {"gross", "net"});
        EXPECT_DOUBLE_EQ(sums.at("gross"), c.gross);
        EXPECT_DOUBLE_EQ(sums.at("net"), c.net);
    }
}

} // namespace
