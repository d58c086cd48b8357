// Prevailing-wage pay on certified jobs, the repayment taken off gross, and the rate checked
// against the minimum wage.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "engine/line/prevailing.hpp"
#include "engine/rules/min_wage.hpp"
#include "fixture.hpp"
#include "rows.hpp"
#include "store/transaction.hpp"
#include "support/test_db.hpp"
#include "timekeeping/certified/hours.hpp"
#include "timekeeping/certified/prevailing.hpp"
#include "timekeeping/certified/records.hpp"

namespace en = tw::engine;
namespace cp = tw::certpay;
using json = nlohmann::ordered_json;
using tw::taxcalc::GrossPay;

namespace {

// Fills in the gross alone; the tests that use it read nothing else from the result.
GrossPay gross_of(double gross) {
    GrossPay gp;
    gp.gross = gross;
    return gp;
}

// The hours are the hours on the job, which the code under test compares with the hours worked on
// the payroll, a separate argument. The rows list stays empty, since the gross and the warnings
// are expected from these four values alone.
cp::RequiredPay owed(double pay, double cash, double hours, bool salaried = false) {
    cp::RequiredPay p;
    p.pw_pay = pay;
    p.pw_cash = cash;
    p.hours = hours;
    p.salaried = salaried;
    return p;
}

// The figures are part of the text, so it fits only a case with 42 job hours against 40 hours
// worked.
const char* const CERT_HOURS =
    "Certified payroll: 42.00 hours on the job this pay period, but only 40.00 hours worked on "
    "this payroll. Put all the hours worked in the payroll (or the Timesheet).";

} // namespace

// Pay and cash are both added to the gross: 1000.00 + 120.50 + 30.00 = 1150.50. Job hours above
// the hours worked bring a warning but take nothing away, so the 42-hour case has the same gross
// as the 38-hour one. An excess of 0.004 hours brings no warning.
TEST(LinePrevailing, PayAndCashGoIntoGrossAndJobHoursAreCheckedAgainstTheHoursWorked) {
    struct Case {
        const char* name;
        cp::RequiredPay pw;
        std::string who;
        double want_gross;
        // The warnings are compared as a whole list, so their order counts: the salaried warning
        // comes before the one about hours. Salaried with 8 job hours gets the first alone,
        // because 8 is within the 40 worked.
        std::vector<std::string> want;
    } cases[] = {
        {"owed on 38 job hours", owed(120.50, 30.00, 38), "Ann Lee", 1150.50, {}},
        {"42 job hours against 40", owed(120.50, 30.00, 42), "Ann Lee", 1150.50, {CERT_HOURS}},
        {"40.004 job hours is within the tolerance", owed(0, 0, 40.004), "Ann Lee", 1000.0, {}},
        {"salaried, named",
         owed(0, 0, 42, true),
         "Ann Lee",
         1000.0,
         {"Ann Lee has hours on a certified payroll job but is salaried: no prevailing wage pay "
          "was figured. Certified payroll is for hourly workers.",
          CERT_HOURS}},
        {"salaried, no name",
         owed(0, 0, 8, true),
         "",
         1000.0,
         {"This employee has hours on a certified payroll job but is salaried: no prevailing wage "
          "pay was figured. Certified payroll is for hourly workers."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh gross and an empty list for each case, because the call changes both in place
        // and would otherwise carry one case's pay and warnings into the next.
        GrossPay gp = gross_of(1000.0);
        std::vector<std::string> warnings;
        en::add_prevailing_wage(gp, c.pw, c.who, 40.0, warnings);
        EXPECT_DOUBLE_EQ(gp.gross, c.want_gross);
        EXPECT_EQ(warnings, c.want);
    }
}

// take_repayment lowers the gross it is given and returns the amount it really took. The last
// argument marks a bonus payroll, where it takes nothing and returns 0, so a caller must record
// the returned amount and not the one it asked for.
TEST(LinePrevailing, RepaymentComesOffGrossExceptOnABonusPayroll) {
    GrossPay gp = gross_of(1000.0);
    EXPECT_DOUBLE_EQ(en::take_repayment(gp, 25.0, false), 25.0);
    EXPECT_DOUBLE_EQ(gp.gross, 975.0);
    GrossPay bonus = gross_of(1000.0);
    EXPECT_DOUBLE_EQ(en::take_repayment(bonus, 25.0, true), 0.0);
    EXPECT_DOUBLE_EQ(bonus.gross, 1000.0);
    GrossPay half = gross_of(1000.0);
    // The amount is rounded to the cent before it is taken, with the half cent going up: 10.005
    // becomes 10.01 and the gross 1000.00 - 10.01 = 989.99. The gross and the returned amount
    // therefore agree to the cent.
    EXPECT_DOUBLE_EQ(en::take_repayment(half, 10.005, false), 10.01);
    EXPECT_DOUBLE_EQ(half.gross, 989.99);
}

// The rate held against the minimum depends on how the worker is paid. Hourly and fixed-salary
// workers use the rate given last in the basis; a fluctuating workweek uses the worst week, so
// that a long week cannot hide behind a short one.
TEST(LinePrevailing, RateCheckedAgainstTheMinimumWage) {
    // Two of these weeks are there to be passed over: the one with 0 hours at 9.00 and the one
    // with blank hours at 3.00 are both lower than the expected 14.50. Only the weeks of 44 and 38
    // hours count, and the lower of 14.50 and 15.7895 is taken.
    const json prorated = json::parse(R"({"weeks": [
        {"week": "2026-03-02", "hours": 0, "regular_rate": 9.0},
        {"week": "2026-03-09", "hours": 44, "regular_rate": 14.5},
        {"week": "2026-03-16", "hours": "", "regular_rate": 3.0},
        {"week": "2026-03-23", "hours": 38, "regular_rate": 15.7895}]})");
    // For the plain fluctuating workweek the weekly 600.00 is divided by each week's hours: 600 /
    // 45 = 13.33 and 600 / 50 = 12.00, so 12.00 is the answer. With 0 hours in both weeks there is
    // nothing to divide by and the given rate of 15 is used. With prorated weeks the stored
    // regular rates replace the division, since 600 / 44 = 13.64 would otherwise win over 14.50.
    struct Case {
        const char* name;
        en::MinWageBasis b;
        std::vector<double> weeks;
        double want;
    } cases[] = {
        {"hourly", {false, "", false, nullptr, 0, 12.5}, {45, 50}, 12.5},
        {"fixed salary: the frame's regular rate", {true, "", false, nullptr, 600, 15}, {45}, 15},
        {"fluctuating workweek: the lowest week",
         {true, "fww", false, nullptr, 600, 15},
         {45, 50},
         12.0},
        {"fluctuating workweek without hours", {true, "fww", false, nullptr, 600, 15}, {0, 0}, 15},
        {"prorated fluctuating workweek: lowest week with hours",
         {true, "fww", true, &prorated, 600, 15},
         {44, 38},
         14.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(en::min_wage_rate(c.b, c.weeks), c.want);
    }
}

// The expected values follow one pattern. The rate paid is the higher of the basic and the own
// rate, and overtime is 1.5 times that. Cash per hour is basic + fringe - credit - rate paid, not
// below 0. Then come the credit, the cash and the gross for the row, and last what is owed on top
// of the worker's own pay, as pay and as cash.
TEST(LinePrevailing, CertifiedRowPay) {
    struct Case {
        const char* name;
        double base, fringe;
        std::optional<double> own;
        double credit, st, ot;
        // First case: 40 x 30 + 2 x 45 + 42 x 6 = 1542.00 gross, and over the own rate of 28 it is
        // 40 x 2 + 2 x 3 = 86.00. With an own rate of 35 the extra 5 goes toward the fringe: 30 +
        // 10 - 4 - 35 = 1.00 cash. Credits of 12 against a fringe of 10 stop the cash at 0 and do
        // not lower the basic rate.
        cp::RowPay want;
    } cases[] = {
        {"own rate below the basic rate",
         30,
         10,
         28,
         4,
         40,
         2,
         {30.0, 45.0, 6.0, 168.0, 252.0, 1542.0, 86.0, 252.0}},
        {"own rate above the basic rate counts toward the fringe",
         30,
         10,
         35,
         4,
         40,
         0,
         {35.0, 52.5, 1.0, 160.0, 40.0, 1440.0, 0.0, 40.0}},
        {"credits above the fringe",
         30,
         10,
         0,
         12,
         8,
         0,
         {30.0, 45.0, 0.0, 96.0, 0.0, 240.0, 240.0, 0.0}},
        {"odd rates",
         31.37,
         12.50,
         25,
         3.25,
         37.5,
         4.25,
         {31.37, 47.055, 9.25, 135.69, 386.19, 1762.55, 279.48, 386.19}},
        {"no own rate counts as 0",
         20,
         0,
         std::nullopt,
         0,
         10,
         2,
         {20.0, 30.0, 0.0, 0.0, 0.0, 260.0, 260.0, 0.0}},
    };
    // The odd rates show where rounding happens. The overtime rate stays at 47.055, and the pay
    // owed is rounded once, on the sum: 37.5 x 6.37 + 4.25 x 9.555 = 279.48375, so 279.48.
    // Rounding the two parts first would give 238.88 + 40.61 = 279.49.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const cp::RowPay p = cp::row_pay(c.base, c.fringe, c.own, c.credit, c.st, c.ot);
        // Compared as JSON so that a mismatch prints both records with their field names.
        EXPECT_EQ(p.to_json(), c.want.to_json());
    }
}

// A blank pay type counts as hourly. A blank rate gives 0.0, which is still a value, while both
// salaried types give no value at all even with an hourly rate of 30 on the record. Callers can
// thus tell a worker without a rate from one who is not hourly.
TEST(LinePrevailing, OwnRateOnlyForHourlyWorkers) {
    EXPECT_EQ(cp::own_rate(row(R"({"pay_type": "", "hourly_rate": 22.5})")), 22.5);
    EXPECT_EQ(cp::own_rate(row(R"({"pay_type": "hourly", "hourly_rate": ""})")), 0.0);
    EXPECT_FALSE(cp::own_rate(row(R"({"pay_type": "salary_exempt", "hourly_rate": 30})")));
    EXPECT_FALSE(cp::own_rate(row(R"({"pay_type": "salary_nonexempt", "hourly_rate": 30})")));
}

// Job hours, classifications and credits are written straight into the tables, and required_pay
// then reads them back through the same connection. Employee 7 belongs to company 1; company 2 is
// there so that a test can show that another company's job is left out.
class CertifiedHours : public tw::testing::EncryptedDb {
protected:
    using I = std::int64_t;
    void SetUp() override {
        // The base set-up has to run first, because the inserts below use conn_.
        EncryptedDb::SetUp();
        for (I co : {1, 2})
            conn_.execute("INSERT INTO companies (id, name) VALUES (?, ?)",
                          {co, "Co " + std::to_string(co)});
        conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name) "
                      "VALUES (7, 1, 'Ann', 'Lee')");
    }
    // Jobs are stored as inactive, and so are the classifications below. The tests still expect
    // pay on them, so hours already recorded count even after a job is closed.
    I job(I company, const std::string& name) {
        conn_.execute("INSERT INTO cp_projects (company_id, name, active) VALUES (?, ?, 0)",
                      {company, name});
        // Read straight after the insert, since the next insert on this connection would replace
        // the id.
        return conn_.last_insert_rowid();
    }
    // The classification belongs to one job, whose id must come from job().
    I cls(I job_id, const std::string& name, double base, double fringe) {
        conn_.execute("INSERT INTO cp_classes (project_id, name, base_rate, fringe_rate, active) "
                      "VALUES (?, ?, ?, ?, 0)",
                      {job_id, name, base, fringe});
        return conn_.last_insert_rowid();
    }
    void hours(I job_id, I class_id, const std::string& day, double st, double ot) {
        conn_.execute("INSERT INTO cp_hours (project_id, employee_id, class_id, work_date, st, ot) "
                      "VALUES (?, 7, ?, ?, ?, ?)",
                      {job_id, class_id, day, st, ot});
    }
    // Each call makes a plan of its own, so several calls give the worker several credits that add
    // up.
    void credit(double hourly, bool active = true) {
        conn_.execute("INSERT INTO cp_plans (company_id, name, active) VALUES (1, 'Plan', ?)",
                      {I(active)});
        // The last row id here is that of the plan just inserted: the argument is evaluated before
        // the credit row is written.
        conn_.execute("INSERT INTO cp_credits (plan_id, employee_id, hourly) VALUES (?, 7, ?)",
                      {conn_.last_insert_rowid(), hourly});
    }
    // The period is fixed at 2026-03-01 to 2026-03-14, both days included, so a test picks the
    // hours that count by their dates.
    cp::RequiredPay pay(const char* emp_json) {
        return cp::required_pay(conn_, row(R"({"id": 1})"), row(emp_json), "2026-03-01",
                                "2026-03-14");
    }
};

// The two hourly credits of 3.00 and 1.00 are added to 4.00, and each classification is figured
// with that whole amount, not a share of it. Each row is settled by itself before the rows are
// added.
TEST_F(CertifiedHours, TwoClassificationsEachRoundedAndAddedWithTheWholeCredit) {
    const I j = job(1, "School roof");
    const I roofer = cls(j, "Roofer", 30, 10);
    const I laborer = cls(j, "Laborer", 20, 5);
    hours(j, roofer, "2026-03-01", 8, 0);  // first day counts
    hours(j, roofer, "2026-03-14", 32, 2); // last day counts
    hours(j, laborer, "2026-03-05", 4, 0);
    hours(j, laborer, "2026-03-15", 8, 0);                       // after the period
    // The classification is the first company's own, so only the job's company can keep these
    // hours out.
    hours(job(2, "Other company"), laborer, "2026-03-05", 8, 0); // not this company's job
    credit(3.0);
    credit(1.0);
    credit(50.0, false); // an inactive plan gives no credit
    const cp::RequiredPay p = pay(R"({"id": 7, "pay_type": "hourly", "hourly_rate": 28})");
    // roofer 40 + 2 at 30 over 28: 86.00, cash 6.00 an hour x 42 = 252.00; laborer at 28: no pay,
    // cash max(0, 20 + 5 - 4 - 28) = 0
    EXPECT_DOUBLE_EQ(p.pw_pay, 86.0);
    // The floor of 0 is applied per classification. Without it the laborer row would come to 4
    // hours x -7.00 = -28.00 and pull the roofer's 252.00 down to 224.00.
    EXPECT_DOUBLE_EQ(p.pw_cash, 252.0);
    // 40 + 2 roofer hours and 4 laborer hours; the 8 after the period and the 8 on the other
    // company's job are left out.
    EXPECT_DOUBLE_EQ(p.hours, 46.0);
    EXPECT_FALSE(p.salaried);
    // Stops the test here if a row is missing, because the lines below index into the list.
    ASSERT_EQ(p.rows.size(), 2u);
    EXPECT_EQ(p.rows[0]["project"], "School roof");
    EXPECT_EQ(p.rows[0]["cls"], "Roofer");
    EXPECT_EQ(p.rows[0]["st"], 40.0);
    EXPECT_EQ(p.rows[0]["ot"], 2.0);
    // The rows are not in order of name: Roofer comes before Laborer.
    EXPECT_EQ(p.rows[1]["cls"], "Laborer");
    EXPECT_EQ(p.rows[1]["cash_hr"], 0.0);
}

// The salaried mark depends on job hours as well as on the pay type. Without hours it stays false,
// so a salaried worker who is on no certified job gets no warning. With hours it is set, but pay,
// cash, hours and rows all stay empty.
TEST_F(CertifiedHours, SalariedWorkerGetsNothingFiguredAndNoHoursNoRecord) {
    const I j = job(1, "Bridge");
    EXPECT_EQ(pay(R"({"id": 7, "pay_type": "salary_exempt"})").salaried, false);
    hours(j, cls(j, "Laborer", 20, 5), "2026-03-02", 8, 0);
    const cp::RequiredPay s = pay(R"({"id": 7, "pay_type": "salary_exempt"})");
    EXPECT_TRUE(s.salaried);
    EXPECT_DOUBLE_EQ(s.pw_pay + s.pw_cash + s.hours, 0.0);
    EXPECT_TRUE(s.rows.empty());
}

// A rate equal to the minimum passes and only a lower one warns. The tipped class is held to the
// cash rate of 5.49, with the regular rate quoted in the text as what tips must reach.
TEST(LineMinimumWage, WarnsBelowTheCashRateOfTheClass) {
    const json tt = json::parse(R"({"min_wage": {"federal": 7.25, "michigan": [
          {"effective": "2026-01-01", "regular": 13.73, "tipped": 5.49, "minor_85": 11.67,
           "training": 4.25}]}})");
    const auto emp = [](const char* j) { return row(j); };
    const auto company = row(R"({"min_wage_check": 1})");
    EXPECT_TRUE(tw::benefits::min_wage_warnings(tt, emp(R"({"min_wage_class": "tipped"})"), company,
                                                "2026-03-06", 5.49, 40)
                    .empty());
    EXPECT_EQ(tw::benefits::min_wage_warnings(tt, emp(R"({"min_wage_class": "tipped"})"), company,
                                              "2026-03-06", 5.0, 40),
              std::vector<std::string>{"Minimum wage: $5.00 an hour is below the Michigan tipped "
                                       "rate $5.49 (tips must bring it to $13.73). Raise the rate "
                                       "(MCL 408.934)."});
    const auto regular = emp(R"({"min_wage_class": "regular"})");
    EXPECT_EQ(tw::benefits::min_wage_warnings(tt, regular, company, "2026-03-06", 12.0, 40),
              std::vector<std::string>{
                  "Minimum wage: $12.00 an hour is below the Michigan regular rate $13.73 in "
                  "effect 2026-01-01. Raise the rate (MCL 408.934)."});
    EXPECT_TRUE(
        tw::benefits::min_wage_warnings(tt, regular, company, "2026-03-06", 13.73, 40).empty());
    // With 0 hours nothing was worked at the low rate, so there is no warning.
    EXPECT_TRUE(
        tw::benefits::min_wage_warnings(tt, regular, company, "2026-03-06", 12.0, 0).empty());
    EXPECT_TRUE(tw::benefits::min_wage_warnings(tt, regular, row(R"({"min_wage_check": 0})"),
                                                "2026-03-06", 12.0, 40)
                    .empty());
    // Only a 0 switches the check off; a null setting still warns.
    EXPECT_EQ(tw::benefits::min_wage_warnings(tt, regular, row(R"({"min_wage_check": null})"),
                                              "2026-03-06", 12.0, 40)
                  .size(),
              1u);
}

// What a paycheck is short of the minimum: (minimum − rate) × hours, to the cent, on the pay
// date's row: tipped servers at last year's 5.49 on 01/15/2027, when the tipped rate is 6.30.
TEST(LineMinimumWage, BelowTheMinimumSaysWhatThePaycheckIsShort) {
    // The row used is the latest one in effect on the date given. On 2026-12-31 that is still
    // 5.49, which the rate of 5.49 meets; on 2027-01-15 it is 6.30, and the same rate is 0.81
    // short.
    const json tt = json::parse(R"({"min_wage": {"federal": 7.25, "michigan": [
          {"effective": "2026-01-01", "regular": 13.73, "tipped": 5.49, "minor_85": 11.67,
           "training": 4.25},
          {"effective": "2027-01-01", "regular": 15.0, "tipped": 6.3, "minor_85": 12.75,
           "training": 4.25}]}})");
    const auto tipped = row(R"({"min_wage_class": "tipped"})");
    const auto company = row(R"({"min_wage_check": 1})");
    namespace b = tw::benefits;
    const auto ann = b::below_minimum(tt, tipped, company, "2027-01-15", 5.49, 70);
    // An assertion that ends the test, since the lines below read through the result, which is
    // empty when nothing is short.
    ASSERT_TRUE(ann);
    // An exact comparison works because the amount is already rounded to the cent; the difference
    // 6.30 - 5.49 has no exact binary form by itself.
    EXPECT_EQ(ann->short_by, 56.70); // 0.81 x 70
    EXPECT_EQ(ann->minimum, 6.3);
    EXPECT_EQ(ann->why, "Michigan tipped rate $6.30 (tips must bring it to $15.00)");
    EXPECT_EQ(b::below_minimum(tt, tipped, company, "2027-01-15", 5.49, 58)->short_by, 46.98);
    // 13.73 − 12.10 = 1.63, x 37.5 = 61.125: a tie, up
    EXPECT_EQ(b::below_minimum(tt, row(R"({"min_wage_class": "regular"})"), company, "2026-06-05",
                               12.10, 37.5)
                  ->short_by,
              61.13);
    EXPECT_FALSE(b::below_minimum(tt, tipped, company, "2026-12-31", 5.49, 70));
    EXPECT_FALSE(b::below_minimum(tt, tipped, company, "2027-01-15", 5.49, 0));
    EXPECT_FALSE(
        b::below_minimum(tt, tipped, row(R"({"min_wage_check": 0})"), "2027-01-15", 5.49, 70));
}

namespace {

// A round of an hourly employee at 12.00 with 40 hours worked, stepped to the gross it closes.
struct PrevailingRound {
    // A test changes these inputs first and then calls run(); the state below holds what the steps
    // left behind for the test to read.
    LineInputs in;
    en::LineState st;
    PrevailingRound() {
        in.emp = row(R"({"id": 7, "first_name": "Ann", "last_name": "Lee", "pay_type": "hourly",
                         "hourly_rate": 12.0})");
        in.inp = row(R"({"hours_wk1": 20, "hours_wk2": 20})");
        // A table with a single Michigan row, so the minimum in the expected warnings does not
        // depend on the table LineInputs brings along.
        in.tt.data["min_wage"] = json::parse(R"({"federal": 7.25, "michigan": [
            {"effective": "2026-01-01", "regular": 13.73, "tipped": 5.49, "minor_85": 11.67,
             "training": 4.25}]})");
    }
    // The arguments are built again only to swap the connection. Tests that keep their job hours
    // in the fixture's database must pass that connection, or the step would look for the hours in
    // the one LineInputs owns.
    void run(double recovery, tw::db::Connection* conn = nullptr) {
        en::LineArgs args = in.args();
        en::LineArgs with_conn{
            conn ? *conn : in.conn, args.company,  args.emp,        args.inp,          args.run,
            args.tt_info,           args.sick_pol, args.deductions, args.bank_accounts};
        en::RoundArgs round;
        round.recovery = recovery;
        // Only the first step and the one under test are run. The first must come before the next
        // line, which reads the pay type from the state; what the steps in between would leave is
        // set by hand.
        en::ROUND_STEPS[0].run(with_conn, round, st);
        st.exempt = st.pay_type == "salary_exempt"; // as the hourly step leaves it
        st.gp.gross = 1000.0;
        // The step is picked by its position, so its name is checked before it runs: a step added
        // or moved ahead of it fails here instead of testing the wrong one. The assertion leaves
        // run() only, and the calling test goes on with its own checks.
        ASSERT_STREQ(en::ROUND_STEPS[9].name, "prevailing wage and repayment");
        en::ROUND_STEPS[9].run(with_conn, round, st);
    }
};

// Fits a rate of 12.00 against the single 2026 row set up above.
const char* const BELOW_MINIMUM = "Minimum wage: $12.00 an hour is below the Michigan regular "
                                  "rate $13.73 in effect 2026-01-01. Raise the rate (MCL 408.934).";

} // namespace

// base_gross keeps the 1000.00 from before the repayment while both gross figures drop to 975.00.
// The minimum-wage warning comes from the 12.00 rate, so the repayment neither causes nor changes
// it.
TEST(LinePrevailingStep, RepaymentLeavesTheGrossBeforeItAsTheBase) {
    PrevailingRound r;
    r.run(25.0);
    EXPECT_DOUBLE_EQ(r.st.base_gross, 1000.0);
    EXPECT_DOUBLE_EQ(r.st.gross, 975.0);
    EXPECT_DOUBLE_EQ(r.st.gp.gross, 975.0);
    EXPECT_DOUBLE_EQ(r.st.recovery, 25.0);
    EXPECT_EQ(r.st.warnings, std::vector<std::string>{BELOW_MINIMUM});

    PrevailingRound bonus;
    bonus.in.run = row(R"({"id": 12, "pay_date": "2026-03-06", "period_start": "2026-02-15",
                           "period_end": "2026-02-28", "run_type": "bonus"})");
    bonus.run(25.0);
    EXPECT_DOUBLE_EQ(bonus.st.recovery, 0.0);
    EXPECT_DOUBLE_EQ(bonus.st.gross, 1000.0);
    EXPECT_TRUE(bonus.st.warnings.empty()); // no minimum-wage check on a bonus payroll
}

// The exempt and the idle worker both have a rate of 12.00, below the minimum, so only the pay
// type or the lack of hours can keep the warning away.
TEST(LinePrevailingStep, MinimumWageCheckedForAllButSalariedExempt) {
    PrevailingRound exempt;
    exempt.in.emp = row(R"({"id": 7, "pay_type": "salary_exempt", "hourly_rate": 12.0})");
    exempt.run(0.0);
    EXPECT_TRUE(exempt.st.warnings.empty());

    PrevailingRound idle;
    idle.in.inp = row(R"({"hours_wk1": 0, "hours_wk2": 0})");
    idle.run(0.0);
    EXPECT_TRUE(idle.st.warnings.empty());

    PrevailingRound fww; // 1,200.00 biweekly is 600.00 a week, over 45 and 50 hours: 12.00
    // The hourly rate of 20.00 is above the minimum and would raise no warning, so the expected
    // text shows that the rate was taken from the salary and the hours. The first week's 600 / 45
    // = 13.33 is also too low, but the warning names the lowest.
    fww.in.emp = row(R"({"id": 7, "pay_type": "salary_nonexempt", "salary_method": "fww",
                         "salary_per_period": 1200, "hourly_rate": 20.0})");
    fww.in.inp = row(R"({"hours_wk1": 45, "hours_wk2": 50})");
    fww.run(0.0);
    EXPECT_EQ(fww.st.warnings, std::vector<std::string>{BELOW_MINIMUM});
}

class CertifiedLine : public CertifiedHours {};

TEST_F(CertifiedLine, PrevailingPayGoesIntoGrossAndTheDetail) {
    const I j = job(1, "School roof");
    // The date has to fall in the pay period of the run in LineInputs, or these hours would not be
    // counted.
    hours(j, cls(j, "Roofer", 30, 10), "2026-02-16", 42, 0);
    PrevailingRound r;
    r.in.company = row(R"({"id": 1, "pay_frequency": "biweekly", "feature_certified": 1})");
    r.in.emp = row(R"({"id": 7, "first_name": "Ann", "last_name": "Lee", "pay_type": "hourly",
                       "hourly_rate": 28.0})");
    r.run(0.0, &conn_);
    // 42 hours at 2.00 over the own rate, and the whole 10.00 fringe an hour in cash (no plan)
    EXPECT_DOUBLE_EQ(r.st.pw.pw_pay, 84.0);
    EXPECT_DOUBLE_EQ(r.st.pw.pw_cash, 420.0);
    // The step's own 1000.00 + 84.00 + 420.00 = 1504.00. With no repayment base_gross is the same,
    // so the prevailing pay is already in the base from which a repayment is taken.
    EXPECT_DOUBLE_EQ(r.st.gross, 1000.0 + 84.0 + 420.0);
    EXPECT_DOUBLE_EQ(r.st.base_gross, r.st.gross);
    EXPECT_EQ(r.st.pw.rows.size(), 1u);
    EXPECT_EQ(r.st.warnings, std::vector<std::string>{
                                 "Certified payroll: 42.00 hours on the job this pay period, but "
                                 "only 40.00 hours worked on this payroll. Put all the hours "
                                 "worked in the payroll (or the Timesheet)."});

    PrevailingRound off; // the switch off: nothing asked
    // Only the employee is copied over, not the company with the switch on. The job hours are
    // still in the database that run() is given, so the unchanged gross comes from the switch and
    // not from a lack of hours.
    off.in.emp = r.in.emp;
    off.run(0.0, &conn_);
    EXPECT_DOUBLE_EQ(off.st.gross, 1000.0);
    EXPECT_TRUE(off.st.pw.rows.empty());
}

class RepaidLine : public tw::testing::EncryptedDb {};

// compute_line first figures the line with the correction pay and no repayment, hands that line to
// plan_recovery, and then figures it again with the planned amount taken off: 1,570.00 + 40.00 =
// 1,610.00, less 25.00 is 1,585.00.
TEST_F(RepaidLine, SecondPassTakesTheRepaymentOffTheGrossThatSizedIt) {
    conn_.execute("INSERT INTO companies (id, name) VALUES (1, 'Co')");
    conn_.execute("INSERT INTO employees (id, company_id, first_name, last_name) "
                  "VALUES (7, 1, 'Ann', 'Lee')");
    LineInputs in; // 40 + 38.5 hours at 20.00: 1,570.00
    en::LineArgs args{conn_, in.company, in.emp,        in.inp,          in.run,
                      in.tt, in.sick,    in.deductions, in.bank_accounts};
    en::LineHooks hooks;
    hooks.pending = [](const en::LineArgs&) {
        en::PendingCorrections c;
        c.pay = 40.0;
        // One overpayment of 100.00; the plan below takes 25.00 of it and leaves 75.00.
        c.overpayments = {one_overpayment(5, 100.0)};
        return std::optional<en::PendingCorrections>(c);
    };
    // Starts at a value no gross here can have, so the test fails if the hook is not called.
    double sized_on = -1;
    hooks.plan_recovery = [&](const en::LineArgs&, const en::LineResult& line,
                              en::PendingCorrections&) {
        sized_on = line.line.gross;
        return std::vector<en::RecoveryEntry>{{5, "OP-5", 25.0, 75.0, "pct", 0.0}};
    };
    const en::LineResult out = en::compute_line(args, hooks);
    EXPECT_DOUBLE_EQ(sized_on, 1610.0); // the pay and the correction pay, nothing taken
    EXPECT_DOUBLE_EQ(out.line.corr_pay, 40.0);
    EXPECT_DOUBLE_EQ(out.line.overpay_recovery, 25.0);
    EXPECT_DOUBLE_EQ(out.line.gross, 1585.0);
}

namespace {

// One weekly paycheck for the week ending Saturday 2026-03-14 of a company whose workweek starts
// on Sunday, with the worker's job hours saved through the certified payroll records. The worker
// agreed before the job to overtime at the rate of the work done in it, so the overtime hours
// are paid 1.5 times the rate of their own classification.
struct CertifiedPaycheck {
    LineInputs in;
    std::int64_t job = 0;
    // hours_worked are all the hours on the payroll, job hours included. The job hours are saved
    // separately through days(), so a test can make the two differ.
    CertifiedPaycheck(double own_rate, double hours_worked) {
        // The workweek start is set here and again in the database row below. The paycheck is
        // figured from this row, while days() reads the company from the database, so the two must
        // agree.
        in.company = row(R"({"id": 1, "pay_frequency": "weekly", "workweek_start_day": 6,
                             "feature_certified": 1})");
        // The doubled braces are fmt's way of writing a literal brace; the single pair takes the
        // own rate.
        in.emp = row(fmt::format(R"({{"id": 7, "first_name": "Dana", "last_name": "Kowalski",
                                     "pay_type": "hourly", "hourly_rate": {},
                                     "cp_ot_agreed": "2026-01-05"}})",
                                 own_rate)
                         .c_str());
        in.inp = row(fmt::format(R"({{"hours_wk1": {}, "hours_wk2": 0, "sick_hours": 0,
                                     "holiday_hours": 0}})",
                                 hours_worked)
                         .c_str());
        in.run = row(R"({"id": 12, "pay_date": "2026-03-20", "period_start": "2026-03-08",
                         "period_end": "2026-03-14", "run_type": "regular"})");
        in.conn.execute("INSERT INTO companies (id, name, workweek_start_day) VALUES (1, 'Co', 6)");
        in.conn.execute("INSERT INTO employees (id, company_id, first_name, last_name) "
                        "VALUES (7, 1, 'Dana', 'Kowalski')");
        in.conn.commit();
        job = cp::save_project(in.conn, 1, {{"name", "Main St Bridge"}, {"wage_det", "MI2026"}});
    }
    std::int64_t cls(const char* name, const char* base, const char* fringe) {
        return cp::save_class(in.conn, job, name, base, fringe);
    }
    void credit(const char* plan, const char* hourly) {
        // The plan is saved first, because its id is needed to set the credit of employee 7. Each
        // call adds one more plan to the hourly credits.
        cp::set_credit(in.conn, cp::save_plan(in.conn, 1, plan, "", "", true), 7, hourly);
    }
    // Straight-time and overtime hours of one classification, Sunday first.
    void days(std::int64_t class_id, const std::vector<double>& st, const std::vector<double>& ot) {
        tw::db::in_write_transaction(in.conn, [&](tw::db::Transaction&) {
            const tw::db::Row company = *tw::db::get_company(in.conn, 1);
            tw::dates::Date day = tw::dates::parse_date("2026-03-08");
            // Index 0 is Sunday 2026-03-08 and index 6 is Saturday 2026-03-14, the last day of the
            // period. Seven entries fill the week exactly; more would fall outside it.
            for (std::size_t i = 0; i < st.size(); ++i, day += std::chrono::days{1})
                cp::save_hours(in.conn, company, job, 7, class_id, day, fmt::format("{}", st[i]),
                               fmt::format("{}", ot[i]));
        });
    }
    // The worked week's hours: 8 a day Monday to Thursday as Electrician, 8 on Friday and 2
    // overtime on Saturday as Laborer; health 6.40 and pension 8.20 an hour of credits.
    void worked_week() {
        // 32 Electrician hours, and 8 + 2 Laborer hours on the next line, make 42 job hours, which
        // is what the tests compare with the hours worked.
        days(cls("Electrician", "38.50", "21.15"), {0, 8, 8, 8, 8, 0, 0}, {0, 0, 0, 0, 0, 0, 0});
        days(cls("Laborer", "24.10", "15.40"), {0, 0, 0, 0, 0, 8, 0}, {0, 0, 0, 0, 0, 0, 2});
        // The two credits add up to 14.60 an hour and apply to both classifications. Electrician
        // cash is 21.15 - 14.60 = 6.55 an hour. For the Laborer 24.10 + 15.40 - 14.60 = 24.90 is
        // below the own rate of 32.00, so no cash is owed.
        credit("Health", "6.40");
        credit("Pension", "8.20");
    }
    // Figures from the inputs as they stand at the call, so a test must make its changes to them
    // before this.
    en::LineResult figure() { return en::compute_line(in.args()); }
};

} // namespace

// Follows one week from the saved job hours to the taxes. Prevailing pay and cash in lieu must
// reach every wage base as well as the gross, which is why the same 1,793.60 is expected in each
// of them.
TEST(CertifiedPaycheckLine, WorkedWeekPaysThePrevailingWageAndTaxesItAsWages) {
    CertifiedPaycheck p(32.0, 42);
    p.worked_week();
    const en::LineResult r = p.figure();
    const en::PayLine& l = r.line;
    struct Figure {
        const char* name;
        double value;
    };
    // the payroll's own 40 x 32.00 + 2 x 48.00 = 1,376.00, prevailing wage pay 32 x 6.50 =
    // 208.00 and cash in lieu 32 x 6.55 = 209.60: 1,793.60, the two WH-347 gross figures
    // 1,441.60 + 352.00; social security 6.2% and Medicare 1.45% of it
    const Figure figures[] = {
        {"reg_pay", 1280.0},    {"ot_pay", 96.0},      {"pw_pay", 208.0},
        {"pw_cash", 209.6},     {"gross", 1793.6},     {"ss_wages", 1793.6},
        {"med_wages", 1793.6},  {"fit_wages", 1793.6}, {"state_wages", 1793.6},
        {"futa_wages", 1793.6}, {"ss", 111.2},         {"medicare", 26.01},
    };
    for (const auto& f : figures)
        EXPECT_DOUBLE_EQ(*en::figure(l, f.name), f.value) << f.name;
    // The result is const, and indexing a const JSON object by a key it lacks is undefined, so the
    // key and the number of rows are asserted first.
    ASSERT_TRUE(r.detail.contains("prevailing"));
    ASSERT_EQ(r.detail["prevailing"].size(), 2u);
    EXPECT_EQ(r.detail["prevailing"][0]["cls"], "Electrician");
    // 14.60 an hour of credits x 32 hours.
    EXPECT_EQ(r.detail["prevailing"][0]["fringe_credit"], 467.2);
    // 8 x 32.00 + 2 x 48.00: the own rate is above the Laborer's basic 24.10, so this row is
    // figured at the own rate.
    EXPECT_EQ(r.detail["prevailing"][1]["gross"], 352.0);
    // 42 job hours against 42 worked: no hours warning
    for (const auto& w : r.detail.value("warnings", json::array()))
        EXPECT_EQ(w.get<std::string>().find("Certified payroll"), std::string::npos) << w;
}

// Overtime on a week of job and other work: the job's overtime hours are topped up at 1.5 times
// the difference, while overtime worked on the other work stays paid at the worker's own rate.
TEST(CertifiedPaycheckLine, MixedWeekTopsUpOnlyTheJobsOvertime) {
    // Both cases have 45 hours at 20.00, which the payroll pays as 40 x 20 + 5 x 30 = 950.00. Only
    // the top-up differs: 950 + 175 = 1,125.00 when the job hours are the overtime ones and 950 +
    // 100 = 1,050.00 when they are not.
    struct Case {
        const char* name;
        std::vector<double> st, ot;
        double pw_pay, gross;
    } cases[] = {
        // 30 hours of other work first, then 10 job hours and 5 job overtime hours at a basic
        // rate of 30.00 over an own rate of 20.00: 10 x 10 + 5 x 15 = 175.00 on 40 x 20 + 5 x 30
        {"the job's hours come last", {0, 0, 0, 0, 0, 0, 10}, {0, 0, 0, 0, 0, 0, 5}, 175.0, 1125.0},
        // 10 job hours first, then 35 hours of other work: the 5 overtime hours are not the
        // job's, so only 10 x 10 = 100.00
        {"the other work comes last", {10, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0}, 100.0, 1050.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CertifiedPaycheck p(20.0, 45);
        // The classification has no fringe, so no cash in lieu is owed and the whole difference
        // between the cases is in the prevailing pay.
        p.days(p.cls("Operator", "30.00", "0"), c.st, c.ot);
        const en::LineResult r = p.figure();
        // The payroll's own overtime is the same in both cases; the job's extra goes into the
        // prevailing pay and does not change this figure.
        EXPECT_DOUBLE_EQ(r.line.ot_pay, 150.0);
        EXPECT_DOUBLE_EQ(r.line.pw_pay, c.pw_pay);
        EXPECT_DOUBLE_EQ(r.line.pw_cash, 0.0);
        EXPECT_DOUBLE_EQ(r.line.gross, c.gross);
    }
}

// The bare paycheck, 40 x 32.00 + 2 x 48.00 = 1,376.00, is what the switched-off one is compared
// with. It has a job but no job hours, and with the switch on it already shows no prevailing
// detail.
TEST(CertifiedPaycheckLine, SwitchOffOrBonusPayrollLeavesThePaycheckAsItIs) {
    // the line of the same paycheck without any job hours in the database
    CertifiedPaycheck bare(32.0, 42);
    const en::LineResult plain = bare.figure();
    EXPECT_DOUBLE_EQ(plain.line.gross, 1376.0);
    EXPECT_FALSE(plain.detail.contains("prevailing"));

    CertifiedPaycheck off(32.0, 42);
    off.worked_week();
    // Changed after the hours are saved, so the 42 job hours are in the database and only the
    // switch can keep them out of the line.
    off.in.company = row(R"({"id": 1, "pay_frequency": "weekly", "workweek_start_day": 6,
                             "feature_certified": 0})");
    const en::LineResult r = off.figure();
    // The whole line and the whole detail are compared, so a stray warning or an empty prevailing
    // entry would fail as well.
    EXPECT_EQ(en::to_json(r.line), en::to_json(plain.line));
    EXPECT_EQ(r.detail, plain.detail);

    // The certified switch stays on here, so it is the run type that must stop the prevailing pay.
    // With 42 job hours against 0 worked, the hours warning would also appear if the check still
    // ran.
    CertifiedPaycheck bonus(32.0, 0);
    bonus.worked_week();
    bonus.in.inp = row(R"({"hours_wk1": 0, "hours_wk2": 0, "bonus": 500})");
    bonus.in.run = row(R"({"id": 13, "pay_date": "2026-03-20", "period_start": "2026-03-08",
                           "period_end": "2026-03-14", "run_type": "bonus"})");
    const en::LineResult b = bonus.figure();
    EXPECT_DOUBLE_EQ(b.line.pw_pay + b.line.pw_cash, 0.0);
    EXPECT_FALSE(b.detail.contains("prevailing"));
    // The search text leaves out the first letter so that it finds both the warning that starts
    // with a capital and the one with the words in the middle of a sentence.
    for (const auto& w : b.detail.value("warnings", json::array()))
        EXPECT_EQ(w.get<std::string>().find("ertified payroll"), std::string::npos) << w;
}

// The warning does not reduce the pay: all 32 Electrician hours are still topped up by 6.50, which
// gives 208.00 although the payroll has only 40 hours.
TEST(CertifiedPaycheckLine, JobHoursBeyondTheHoursWorkedAreWarnedOf) {
    CertifiedPaycheck p(32.0, 40);
    p.worked_week(); // 42 job hours
    const en::LineResult r = p.figure();
    EXPECT_DOUBLE_EQ(r.line.pw_pay, 208.0);
    bool warned = false;
    for (const auto& w : r.detail.value("warnings", json::array()))
        warned = warned ||
                 w == "Certified payroll: 42.00 hours on the job this pay period, but only 40.00 "
                      "hours worked on this payroll. Put all the hours worked in the payroll (or "
                      "the Timesheet).";
    EXPECT_TRUE(warned);
}

// The minimum is the one in force on the days worked, not on the pay date. Michigan's regular
// minimum is 13.73 in 2026 and 15.00 from 01/01/2027; Ann is paid 14.00 every two weeks.
TEST(LinePrevailingStep, TheMinimumWageIsTheOneInForceOnTheDaysWorked) {
    // Each week is held to the minimum for its own days, and the amounts of the short weeks are
    // added. An empty short_by means that nothing may be reported.
    struct Case {
        const char *what, *ps, *pe, *pd;
        double wk1, wk2;
        std::optional<double> short_by, hours;
    };
    for (const Case& c : {
             // week 1 12/27-01/02 holds days of both years: held to 13.73, not short; week 2
             // 01/03-01/09 is 2027's: 40 x (15.00 - 14.00) = 40.00
             Case{"across New Year", "2026-12-27", "2027-01-09", "2027-01-15", 40, 40, 40.00, 40},
             // worked in 2026 and paid in 2027: nothing short
             Case{"paid in the new year", "2026-12-13", "2026-12-26", "2027-01-01", 40, 40,
                  std::nullopt, std::nullopt},
             // both weeks in 2027: 75.5 x 1.00 = 75.50
             Case{"all 2027", "2027-01-03", "2027-01-16", "2027-01-22", 40, 35.5, 75.50, 75.5},
         }) {
        // A new round for each case, because run() leaves its results and warnings in the state.
        PrevailingRound r;
        r.in.emp = row(R"({"id": 7, "first_name": "Ann", "last_name": "Lee", "pay_type":
                           "hourly", "hourly_rate": 14.0})");
        r.in.inp =
            row(fmt::format(R"({{"hours_wk1": {}, "hours_wk2": {}}})", c.wk1, c.wk2).c_str());
        r.in.run = row(fmt::format(R"({{"id": 12, "pay_date": "{}", "period_start": "{}",
                                         "period_end": "{}", "run_type": "regular"}})",
                                   c.pd, c.ps, c.pe)
                           .c_str());
        // Replaces the single-row table from the constructor; without the 2027 row every case
        // would be held to 13.73, and 14.00 would pass.
        r.in.tt.data["min_wage"] = json::parse(R"({"federal": 7.25, "michigan": [
            {"effective": "2026-01-01", "regular": 13.73, "tipped": 5.49, "minor_85": 11.67,
             "training": 4.25},
            {"effective": "2027-01-01", "regular": 15.0, "tipped": 6.3, "minor_85": 12.75,
             "training": 4.25}]})");
        r.run(0.0);
        // With nothing short, both the record and the warning must be missing, and the remaining
        // checks are skipped because they read the record.
        if (!c.short_by) {
            EXPECT_FALSE(r.st.below_min) << c.what;
            EXPECT_TRUE(r.st.warnings.empty()) << c.what;
            continue;
        }
        ASSERT_TRUE(r.st.below_min) << c.what;
        EXPECT_EQ(r.st.below_min->short_by, *c.short_by) << c.what;
        // Counts only the hours of the weeks that are short: 40 of the 80 in the period across New
        // Year, but 40 + 35.5 = 75.5 when both weeks are in 2027.
        EXPECT_EQ(r.st.below_min->hours, *c.hours) << c.what;
        EXPECT_EQ(r.st.below_min->minimum, 15.0) << c.what;
        // One warning for the whole period, even when both weeks are short.
        EXPECT_EQ(r.st.warnings,
                  std::vector<std::string>{"Minimum wage: $14.00 an hour is below the Michigan "
                                           "regular rate $15.00 in effect 2027-01-01. Raise the "
                                           "rate (MCL 408.934)."})
            << c.what;
    }
}
