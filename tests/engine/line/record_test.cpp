// The pay line record and its detail: every figure from its value in the round, the sums and
// roundings the record makes itself, the fixed detail keys always present (null kept apart from
// absent), the later keys only when their line has them, and the row it is stored as.
#include <gtest/gtest.h>

#include <string>

#include "core/stored_json.hpp"
#include "engine/line/detail.hpp"
#include "fixture.hpp"
#include "support/test_db.hpp"

namespace en = tw::engine;
namespace db = tw::db;
using json = nlohmann::ordered_json;

namespace {

// A round's state after its set-up, ready for the record step.
struct Round {
    // The round steps between set-up and the record are not run, so a test writes their results
    // into st by hand. Calling record() again after a change to in or st assembles a new result
    // from the changed values.
    LineInputs in;
    en::LineState st;
    // The set-up step has to run first, because it fills st from the inputs. Values a test sets
    // afterwards replace what it wrote.
    Round() { en::ROUND_STEPS[0].run(in.args(), en::RoundArgs{}, st); }
    en::LineResult record() { return en::assemble_line(in.args(), st); }
};

// The detail is an ordered JSON object, so walking it gives the keys in the order they were
// inserted, and a key added in the wrong place fails here.
TEST(LineRecord, APlainLineHasTheFixedKeysInOrderAndNothingElse) {
    Round r;
    // The flag beside the number tells whether the cap is written with a decimal point: true gives
    // 40.0, false gives 72.
    r.in.sick.usage_cap = {40.0, true};
    auto out = r.record();
    std::vector<std::string> keys;
    for (const auto& [k, v] : out.detail.items())
        keys.push_back(k);
    // Stops the test on a wrong count, because the loop below would otherwise read past the end of
    // keys.
    ASSERT_EQ(keys.size(), 35u);
    for (std::size_t i = 0; i < 35; ++i)
        EXPECT_EQ(keys[i], en::DETAIL_FIXED_KEYS[i]);
    // nothing of that kind: the key is there, holding null
    for (const char* k : {"sick_frontload", "vac_avg", "vac_weeks_used", "vac_weeks_in_effect",
                          "vac_entitled", "vac_days_used", "vac_day_hours", "sick_days_used",
                          "sick_rate", "float_balance", "birthday_balance", "typed_ot"})
        EXPECT_TRUE(out.detail[k].is_null()) << k;
    EXPECT_EQ(out.detail["vac_unit"], "hours");
    EXPECT_EQ(out.detail["vac_step_note"], "");
    EXPECT_EQ(out.detail["pay_type"], "hourly");
    EXPECT_EQ(out.detail["periods"], 26);
    EXPECT_EQ(out.detail["city_resident"], 1);
    EXPECT_EQ(out.detail["tt_mismatch"], false);
    EXPECT_EQ(out.detail["block"], "");
    // This object is present even when nothing extra is withheld. Ordered objects compare in key
    // order too, so the order inside it is also checked.
    EXPECT_EQ(out.detail["extra_withholding"],
              json::parse(R"({"fit_pct": 0.0, "fit_pct_amount": 0.0, "mi_pct": 0.0,
                              "mi_pct_amount": 0.0, "basis": "gross", "gross": 0.0,
                              "capped": false})"));
    // the cap keeps the form the table wrote it in
    EXPECT_EQ(tw::stored_json::dumps(out.detail["sick_cap"]), "40.0");
    r.in.sick.usage_cap = {72.0, false};
    EXPECT_EQ(tw::stored_json::dumps(r.record().detail["sick_cap"]), "72");

    // null and absent stay apart through the stored text
    json back = tw::stored_json::loads(tw::stored_json::dumps(out.detail));
    EXPECT_TRUE(back.contains("typed_ot"));
    EXPECT_TRUE(back["typed_ot"].is_null());
    EXPECT_FALSE(back.contains("reimburse"));
    EXPECT_FALSE(back.contains("tip_tax_left"));
}

// The tips share of the wages is tips x ss_w / fica_subj, rounded to cents. When fica_subj is zero
// the result must be 0 and not a division by zero. In the last case 10.01 x 300 / 900 = 3.3367,
// which gives 3.34.
TEST(LineRecord, TipsInsideTheSocialSecurityWages) {
    struct Case {
        double cash, charged, ss_w, fica_subj, ss_tips;
    };
    const Case cases[] = {
        {100.0, 50.0, 1000.0, 1200.0, 125.0}, // 150 x 1,000 / 1,200
        {100.0, 50.0, 1200.0, 1200.0, 150.0}, // never above the tips
        {100.0, 50.0, 0.0, 0.0, 0.0},         // family employment: no FICA wages
        {0.0, 0.0, 1000.0, 1200.0, 0.0},      {10.0, 0.005, 300.0, 900.0, 3.34}, // tips_all = 10.01
    };
    for (const auto& c : cases) {
        Round r;
        r.st.tips_cash = c.cash;
        r.st.tips_charged = c.charged;
        r.st.ss_w = c.ss_w;
        r.st.fica_subj = c.fica_subj;
        EXPECT_EQ(r.record().line.ss_tips, c.ss_tips) << c.ss_w << "/" << c.fica_subj;
    }
}

TEST(LineRecord, EmployerSocialSecurityIsOwedOnTheWagesEvenWhenTheEmployeeIsAtTheMaximum) {
    Round r;
    r.st.ss_w = 1000.0;
    r.st.ss = 0.0; // the employee's year to date was wrongly already at the maximum
    EXPECT_EQ(r.record().line.er_ss, 62.0);
    r.st.ss_w = 1234.57;
    r.st.ss = 76.56; // with the employee's year-end cent allowance
    EXPECT_EQ(r.record().line.er_ss, 76.54);
    r.st.ss_w = 0.0;
    r.st.ss = 0.01;
    EXPECT_EQ(r.record().line.er_ss, 0.0);
}

// The stored check is zero while net keeps its negative value, so the shortfall stays visible next
// to the block text.
TEST(LineRecord, NegativeNetPaysNoCheck) {
    Round r;
    r.st.net = -12.34;
    r.st.check_amt = -12.34;
    r.st.blocks.push_back("Net pay is -$12.34.");
    // This step carries the texts gathered in blocks into the block the record stores, so it must
    // run after they are added and before record().
    en::ROUND_STEPS[25].run(r.in.args(), en::RoundArgs{}, r.st);
    auto out = r.record();
    EXPECT_EQ(out.line.check_amount, 0.0);
    EXPECT_EQ(out.line.net, -12.34);
    EXPECT_EQ(out.detail["block"], "Net pay is -$12.34.");
    // Net and check amount now differ on purpose: the record takes the check from check_amt and
    // does not work it out from net.
    r.st.net = 250.0;
    r.st.check_amt = 150.0;
    EXPECT_EQ(r.record().line.check_amount, 150.0);
}

// The text already in block comes first and the others follow, separated by spaces. Just the
// entries of blocks are added to the warnings; the vacation text is not.
TEST(LineRecord, BlockingProblemsJoinAfterTheVacationBlockAndJoinTheWarnings) {
    Round r;
    r.st.warnings = {"A warning."};
    r.st.block = "Vacation over the balance.";
    r.st.blocks = {"City missing.", "Leave over the limit."};
    en::ROUND_STEPS[25].run(r.in.args(), en::RoundArgs{}, r.st);
    auto out = r.record();
    EXPECT_EQ(out.detail["block"],
              "Vacation over the balance. City missing. Leave over the limit.");
    EXPECT_EQ(out.detail["warnings"],
              json::array({"A warning.", "City missing.", "Leave over the limit."}));
}

// Amounts are rounded per type, so 100.005 becomes 100.01 and 33.333 becomes 33.33. The time_bank
// entry reaches none of the deduction columns checked here.
TEST(LineRecord, DeductionsByTypeInCentsAndCityWagesOnlyWithACity) {
    Round r;
    r.st.by_type = {{"pretax_401k", 100.005}, {"pretax_125", 20.0}, {"posttax", 5.5},
                    {"hsa_pretax", 7.0},      {"garnish", 33.333},  {"roth_401k", 1.0},
                    {"roth_403b", 2.0},       {"pretax_403b", 3.0}, {"simple_ira", 4.0},
                    {"time_bank", 9.0}};
    r.st.city_wages = 1500.0;
    auto out = r.record();
    const auto& l = out.line;
    EXPECT_EQ(l.ded_401k, 100.01);
    EXPECT_EQ(l.ded_125, 20.0);
    EXPECT_EQ(l.ded_post, 5.5);
    EXPECT_EQ(l.ded_hsa, 7.0);
    EXPECT_EQ(l.garnish, 33.33);
    EXPECT_EQ(l.ded_roth401k, 1.0);
    EXPECT_EQ(l.ded_roth403b, 2.0);
    EXPECT_EQ(l.ded_403b, 3.0);
    EXPECT_EQ(l.ded_simple, 4.0);
    EXPECT_EQ(l.city_wages, 0.0); // no city tax on this line
    EXPECT_EQ(out.city_name, "");
    // Setting the name is enough to make the same 1,500.00 appear, so the city wages depend on the
    // name and not on the amount.
    r.st.city_name = "Detroit";
    out = r.record();
    EXPECT_EQ(out.line.city_wages, 1500.0);
    EXPECT_EQ(out.city_name, "Detroit");
}

// A balance is the one before, plus accrued, less used, less the correction, rounded to four
// places. A positive correction therefore lowers it: 40 + 1.5 - 8 - 2 = 31.5 vacation hours.
TEST(LineRecord, LeaveBalancesAfterTheCheck) {
    Round r;
    r.st.sick_before.balance = 10.12345;
    r.st.sick_acc = 2.6667;
    r.st.sick_used = 4.0;
    r.st.corr_sick = 0.0;
    r.st.vac_before.balance = 40.0;
    r.st.vac_acc = 1.5;
    r.st.vac_used = 8.0;
    r.st.corr_vac = 2.0;
    auto out = r.record();
    EXPECT_EQ(out.line.sick_balance, 8.7902); // 10.12345 + 2.6667 - 4 = 8.79015 -> 8.7902
    EXPECT_EQ(out.line.vac_balance, 31.5);
    // a correction moved vacation hours: both numbers are in the detail, sick with 0.0
    ASSERT_TRUE(out.detail.contains("corr_sick"));
    EXPECT_EQ(out.detail["corr_sick"], 0.0);
    EXPECT_EQ(out.detail["corr_vac"], 2.0);
}

// What is left is the tax held on this check plus what earlier checks still owe, less what was
// carried into this one. A key appears when its tax has something held or owed, even if the rest
// comes to zero.
TEST(LineRecord, TipTaxLeftForLaterChecks) {
    Round r;
    r.st.tip_fit.held = 40.0;
    auto out = r.record();
    EXPECT_EQ(out.line.tip_fit_held, 40.0);
    EXPECT_EQ(out.detail["tip_tax_left"], 40.0);
    EXPECT_FALSE(out.detail.contains("tip_tax_left_mi"));

    Round paid;
    paid.st.tip_fit.owed = {{4, "2026-02-20", 30.0, 30.0}};
    paid.st.tip_fit.carried = 30.0;
    // The last number of an owed entry is the one that counts: 3.10 + 2.00 - 4.00 leaves 1.10.
    // Using the number before it would give 3.00.
    paid.st.tip_mi.owed = {{4, "2026-02-20", 5.0, 3.1}, {6, "2026-03-06", 2.0, 2.0}};
    paid.st.tip_mi.carried = 4.0;
    paid.st.tip_city.held = 1.25;
    out = paid.record();
    EXPECT_EQ(out.detail["tip_tax_left"], 0.0); // present, though nothing is left
    EXPECT_EQ(out.detail["tip_tax_left_mi"], 1.1);
    EXPECT_EQ(out.detail["tip_tax_left_city"], 1.25);
    EXPECT_EQ(out.line.tip_mi_carried, 4.0);
}

// Sets the state behind the optional keys in one line to fix their order. One setting can bring
// two keys: the prevailing rows also bring prevailing_credits, and a sick correction also brings
// corr_vac.
TEST(LineRecord, LaterKeysInTheirOrderWhenTheLineHasThem) {
    Round r;
    // 100.00 x 0.7 = 70.00, and 12.00 more makes 82.00, the figure the line stores as its
    // reimbursement.
    r.st.reimb = en::Reimbursement{100.0, 0.7, 70.0, 12.0, 82.0, "", "visit"};
    r.st.fam.note = "Family employee (child): no social security on this check.";
    r.st.pw.rows = json::array({json{{"job", "J1"}}});
    r.st.tbank = en::TimeBank{50.0, 2.5, 20.0, 0.0, 0.0, 10.0, 0.5, 60.0, 3.0, ""};
    r.st.corr_sick = 1.0;
    r.st.tip_carry = json::array({json{{"run_id", 4}}});
    r.st.tip_fit.held = 1.0;
    r.st.city_fix = {{"Add X on Setup > Tax tables", "/a"}, {"Change Ann Lee's city", "/b"}};
    r.st.leave_over_holiday = "ticked";
    // An empty record has to be put in place first, since the assignments below reach through it.
    r.st.pr = en::SalaryProration{};
    r.st.pr->full = 2000.0;
    r.st.pr->amount = r.st.pr->prorated = 1600.0;
    r.st.pr->num = 8;
    r.st.pr->den = 10;
    r.st.pr->reason = "hired";
    r.st.pr->text = "Salary prorated";
    r.st.sal_ne = true;
    r.st.sn_detail = json{{"weekly", 800.0}, {"salary", 1600.0}, {"method", "fixed"}};
    auto out = r.record();
    std::vector<std::string> later;
    std::size_t i = 0;
    for (const auto& [k, v] : out.detail.items())
        if (i++ >= 35)
            later.push_back(k);
    EXPECT_EQ(later,
              (std::vector<std::string>{"reimburse", "family", "prevailing", "prevailing_credits",
                                        "time_bank", "corr_sick", "corr_vac", "tip_tax_carry",
                                        "tip_tax_left", "fix_links", "leave_over_holiday",
                                        "salary_prorate", "salary_calc", "salary_nonexempt"}));
    EXPECT_EQ(out.line.reimburse, 82.0);
    EXPECT_EQ(out.line.tb_in, 50.0);
    EXPECT_EQ(out.line.tb_in_hours, 2.5);
    EXPECT_FALSE(out.detail["reimburse"].contains("what"));
    // The weekly figure set in sn_detail does not go into this stored object; salary and method
    // do.
    EXPECT_EQ(out.detail["salary_nonexempt"],
              json::parse(R"({"salary": 1600.0, "method": "fixed"})"));
    EXPECT_EQ(out.detail["salary_prorate"]["prorated"], 1600.0); // the figure, not a flag
    EXPECT_EQ(out.detail["fix_links"][1],
              json::parse(R"({"label": "Change Ann Lee's city", "url": "/b"})"));
}

// Gives the storage test a database connection of its own, while the tests above work on the
// record in memory and need none.
class LineRecordRow : public tw::testing::EncryptedDb {};

TEST_F(LineRecordRow, StoredAndReadBackFigureForFigure) {
    // The company, employee and run are inserted before the pay line, which refers to run 12 and
    // employee 7 by id.
    conn_.execute("INSERT INTO companies (id, name) VALUES (1, 'Acme')");
    conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name) "
                  "VALUES (7, 1, 'Ann', 'Lee')");
    conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, pay_date) "
                  "VALUES (12, 1, '2026-02-15', '2026-02-28', '2026-03-06')");
    Round r;
    r.st.gp.reg_hours = 80;
    r.st.gp.reg_pay = 1600;
    r.st.gp.gross = 1600;
    r.st.ss_w = 1600;
    r.st.net = 1234.56;
    r.st.check_amt = 1234.56;
    r.st.pw.pw_cash = 3.21;
    auto out = r.record();
    en::PayLineRow row_in;
    row_in.run_id = 12;
    row_in.employee_id = 7;
    row_in.city_name = out.city_name;
    row_in.tax_table_id = r.in.tt.id;
    row_in.tax_table_version = r.in.tt.version;
    // The detail is stored as text, so reading it back also tests that numbers, nulls and key
    // order survive the conversion.
    row_in.detail = tw::stored_json::dumps(out.detail);
    row_in.figures = out.line;
    auto id = en::insert_pay_line(conn_, row_in);
    auto back = en::read_pay_line(*conn_.query_one("SELECT * FROM pay_lines WHERE id=?", {id}));
    // Compares the whole set of figures exactly, so a column that is skipped, swapped or rounded
    // on the way shows up as long as its values differ. The single checks after it guard against
    // both sides being wrong alike: 1,600 x 6.2% = 99.20.
    EXPECT_EQ(back.figures, out.line);
    EXPECT_EQ(back.figures.rate, 20.0);
    EXPECT_EQ(back.figures.er_ss, 99.2);
    EXPECT_EQ(back.figures.pw_cash, 3.21);
    EXPECT_EQ(tw::stored_json::loads(back.detail), out.detail);
}

} // namespace
