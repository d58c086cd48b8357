// The payroll page's gathering: the "Ready to finalize?" list and the main button as tables of
// cases, the notes on copied boxes and on what a corrected payroll already paid, and the page
// drawn for a draft and a finished payroll through the real handler.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "core/clock.hpp"
#include "core/dates.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/review.hpp"
#include "engine/run/timesheet.hpp"
#include "store/fieldcrypt.hpp"
#include "store/transaction.hpp"
#include "support/pages.hpp"
#include "support/real_app.hpp"
#include "support/test_db.hpp"
#include "views/runs/notes.hpp"
#include "views/runs/ready.hpp"
#include "views/shared/runs_sig.hpp"
#include "web/templates.hpp"

namespace tw::views::runs {
namespace {

using json = nlohmann::ordered_json;
using testing_frame::make_row;

// ---------------------------------------------------------------------------------------------
// The ready list and the main button: pure functions of what the page gathered.

struct In {
    std::int64_t id;
    std::string first, last;
    // Ticked by default, so a case writes the fourth value just to leave someone out, as {1,
    // "Ann", "Able", false} does.
    bool include = true;
};
// The cases fill this by position, and six doubles stand side by side, so a field added or moved
// in the middle shifts figures without a compile error. {2, "Bo", "Baker", 0, 0, 5} reads as gross
// 0, net 0 and 5 of expenses paid back. The defaults give an ordinary paid line with no deposit
// and an empty detail.
struct Line {
    std::int64_t id;
    std::string first, last;
    double gross = 100, net = 80, reimburse = 0, sick = 0, vac = 0, dd = 0;
    json detail = json::object();
};

// Builds the rows ready_list takes in place of a run_inputs query, in the order given. They carry
// these four columns and no others, with include as the integer 1 or 0 that the database would
// hold. If ready_list comes to read another column, it has to be added here too.
db::Rows inputs_of(const std::vector<In>& ins) {
    db::Rows out;
    for (const auto& i : ins)
        out.push_back(make_row({"employee_id", "first_name", "last_name", "include"},
                               {i.id, i.first, i.last, std::int64_t(i.include ? 1 : 0)}));
    return out;
}

// Pairs each row of figures with its detail, the two halves of an engine::RunLine. The block
// sentence and the vacation unit reach ready_list through the detail, the amounts and balances
// through the row.
std::vector<engine::RunLine> lines_of(const std::vector<Line>& ls) {
    std::vector<engine::RunLine> out;
    for (const auto& l : ls)
        out.push_back(
            {make_row({"employee_id", "first_name", "last_name", "gross", "net", "reimburse",
                       "sick_balance", "vac_balance", "dd_amount"},
                      {l.id, l.first, l.last, l.gross, l.net, l.reimburse, l.sick, l.vac, l.dd}),
             l.detail});
    return out;
}

// Shared by the ready list and the main button tests. ready_list cases vary just the direct
// deposit switch, while primary_action cases set all three values. The switches go in as integers,
// like the columns they stand for.
db::Row company_with(bool dd_on, bool checks_on = false, const std::string& method = "printed") {
    return make_row({"id", "feature_direct_deposit", "feature_checks", "check_method"},
                    {std::int64_t(1), std::int64_t(dd_on), std::int64_t(checks_on), method});
}

// A draft with nothing but its pay date to vary. It has no run_type column, so the bonus payroll
// test builds its own row.
db::Row run_paid(const std::string& pay_date) {
    return make_row({"id", "status", "pay_date"},
                    {std::int64_t(9), std::string("draft"), pay_date});
}

// The day the list is told it is. Passing it in keeps the pay date cases fixed: 2026-04-10 is 31
// days after it and 2026-04-11 is 32, whatever day the tests run on.
const std::string TODAY = "2026-03-10";
// The summary expected for one line with net 1234.5. It fits just the cases whose lines are that
// single paycheck; a case with another net or more lines has to spell out its own sentence.
const ReadyItem SUMMARY_ONE = {"ok",
                               "1 employee paid, take-home pay $1,234.50 in all. Look over each "
                               "paycheck in the Preview below.",
                               "#preview-card"};
// The closing item. The cases expect it after notes and ok items, and leave it out as soon as one
// item is a stop or when nothing has been calculated yet, so its presence tells a list that lets
// Finalize go from one that holds it.
const ReadyItem READY = {"ok", "Ready: click 3. Finalize payroll.", ""};

// One row of the table: what the page would have gathered, then the items expected, in order. The
// name becomes part of the test's name, so it must be unique and made of letters and digits, as
// GoogleTest requires.
struct ReadyCase {
    std::string name;
    std::vector<In> inputs;
    std::vector<Line> lines;
    ReadyFacts facts;
    // The same day as today by default, which is neither past nor more than a month ahead, so a
    // case that doesn't set it gets no note on dates.
    std::string pay_date = TODAY;
    bool dd_on = false;
    std::vector<ReadyItem> want;
};

// Lets a case change a few facts inside the table while the rest keep their defaults.
// with([](ReadyFacts& f) { f.review_open = 3; }) differs from {} by the three open warnings alone.
ReadyFacts with(std::function<void(ReadyFacts&)> f) {
    ReadyFacts r;
    f(r);
    return r;
}

// The ids 1, 2 and 3 have to match the ids typed in the cases' lines, since the tick on an input
// and the figures on a line are joined by employee.
const In ANN{1, "Ann", "Able"}, BO{2, "Bo", "Baker"}, CY{3, "Cy", "Cole"};

// The table runs from stops to notes. Nobody ticked ends the list at once, even with lines left
// from an earlier calculation, and no lines at all gives the next step alone. With lines, the
// summary comes first, and stops, notes and cash follow it before the closing item. The texts are
// compared whole, so a changed word in ready_list has to be changed here as well.
std::vector<ReadyCase> ready_cases() {
    const std::string ok_two = "2 employees paid, take-home pay $2,000.00 in all. Look over each "
                               "paycheck in the Preview below.";
    // Some cases sit on an edge. A balance of -0.004 isn't named as below zero, while -1.5 and -2
    // are. Ann with gross 0 but 25 of expenses isn't told she has no pay, and Cy with 0 isn't
    // either, because he is unticked. In the paper check case Bo has net 0 and so needs no check:
    // of the two without a deposit, just Cy, with 1,000.00, is named.
    return {
        {"NobodyTickedStopsEvenWithOldLines",
         {{1, "Ann", "Able", false}},
         {{1, "Ann", "Able"}},
         {},
         TODAY,
         false,
         {{"stop", "Nobody is ticked to be paid (the Pay? column).", "#hours"}}},
        {"NoLinesYetGivesOnlyTheNextStep",
         {ANN},
         {},
         {},
         TODAY,
         false,
         {{"hint", "Next: click 2. Calculate & preview to see each paycheck.", ""}}},
        {"OneLineIsOneEmployeeWithGroupedDollars",
         {ANN},
         {{1, "Ann", "Able", 1500, 1234.5}},
         {},
         TODAY,
         false,
         {SUMMARY_ONE, READY}},
        {"TwoBlockedLinesStopInLineOrderAndNoReady",
         {ANN, BO},
         {{1, "Ann", "Able", 1200, 1000, 0, 0, 0, 0, {{"block", "Net pay would be low."}}},
          {2, "Bo", "Baker", 1200, 1000, 0, 0, 0, 0, {{"block", "Vacation used too much."}}}},
         {},
         TODAY,
         false,
         {{"ok", ok_two, "#preview-card"},
          {"stop", "Ann Able: Net pay would be low.", "#hours"},
          {"stop", "Bo Baker: Vacation used too much.", "#hours"}}},
        {"OneCheckThisWarningIsSingular",
         {ANN},
         {{1, "Ann", "Able", 1500, 1234.5}},
         with([](ReadyFacts& f) { f.review_open = 1; }),
         TODAY,
         false,
         {SUMMARY_ONE,
          {"stop", "1 \"Check this\" warning to look at and tick.", "#check-this-head"}}},
        {"ThreeCheckThisWarningsArePlural",
         {ANN},
         {{1, "Ann", "Able", 1500, 1234.5}},
         with([](ReadyFacts& f) { f.review_open = 3; }),
         TODAY,
         false,
         {SUMMARY_ONE,
          {"stop", "3 \"Check this\" warnings to look at and tick.", "#check-this-head"}}},
        {"TaxTableDaylightSavingHolidaysAndSalaryStopInOrder",
         {ANN},
         {{1, "Ann", "Able", 1500, 1234.5}},
         with([](ReadyFacts& f) {
             // All four stops are raised together to fix their order: tax table, daylight saving,
             // holidays, salary. Raised one at a time they would pass in whatever order ready_list
             // wrote them.
             f.tt_mismatch = f.open_dst = f.hol_open = f.salary_paid = true;
             f.tt_version = "2026.1";
         }),
         TODAY,
         false,
         {SUMMARY_ONE,
          {"stop",
           "This year's tax table isn't installed: install it, or tick \"Use the older tax "
           "table (version 2026.1) for this payroll\" below.",
           "#tt-confirm"},
          {"stop", "A daylight saving time question in the time clock file is still open.",
           "#run-dst-open"},
          {"stop", "Two paid holidays land on the same day: decide on the Holidays page.",
           "#run-holidays"},
          {"stop", "A salary would be paid twice for days already paid in another pay group.",
           "#salary-paid-elsewhere"}}},
        {"NoPayListsTickedLinesWithoutGrossOrExpenses",
         {ANN, BO, {3, "Cy", "Cole", false}},
         {{1, "Ann", "Able", 0, 25, 25}, {2, "Bo", "Baker", 0, 0}, {3, "Cy", "Cole", 0, 0}},
         {},
         TODAY,
         false,
         {{"ok",
           "3 employees paid, take-home pay $25.00 in all. Look over each paycheck in the "
           "Preview below.",
           "#preview-card"},
          {"note",
           "No pay on the check for Bo Baker (no hours typed?). Type their hours, or untick Pay? "
           "to leave them out.",
           "#hours"},
          READY}},
        {"BalancesBelowZeroSickInHoursVacationInWeeks",
         {ANN, BO, CY},
         {{1, "Ann", "Able", 500, 400, 0, -1.5, 3},
          {2, "Bo", "Baker", 500, 400, 0, 2, -2, 0, {{"vac_unit", "weeks"}}},
          {3, "Cy", "Cole", 500, 400, 0, -0.004, -0.004}},
         {},
         TODAY,
         false,
         {{"ok",
           "3 employees paid, take-home pay $1,200.00 in all. Look over each paycheck in the "
           "Preview below.",
           "#preview-card"},
          {"note",
           "Goes below zero after this check: Ann Able's sick time (-1.5 h); Bo Baker's vacation "
           "(-2 wk).",
           "#hours"},
          READY}},
        {"PaperChecksNeverNotedWithoutDirectDeposit",
         {ANN, BO},
         {{1, "Ann", "Able", 1200, 1000}, {2, "Bo", "Baker", 1200, 1000, 0, 0, 0, 1000}},
         {},
         TODAY,
         false,
         {{"ok", ok_two, "#preview-card"}, READY}},
        {"PaperChecksNotNotedWhenNobodyHasADeposit",
         {ANN, BO},
         {{1, "Ann", "Able", 1200, 1000}, {2, "Bo", "Baker", 1200, 1000}},
         {},
         TODAY,
         true,
         {{"ok", ok_two, "#preview-card"}, READY}},
        {"PaperChecksNotedForTheOneOfThreeWithoutADeposit",
         {ANN, BO, CY},
         {{1, "Ann", "Able", 1200, 1000, 0, 0, 0, 1000},
          {2, "Bo", "Baker", 0, 0, 5},
          {3, "Cy", "Cole", 1200, 1000}},
         {},
         TODAY,
         true,
         {{"ok",
           "3 employees paid, take-home pay $2,000.00 in all. Look over each paycheck in the "
           "Preview below.",
           "#preview-card"},
          {"note", "Paid by paper check (no direct deposit account on their page): Cy Cole.", ""},
          READY}},
        {"PayDateYesterdayHasPassed",
         {ANN},
         {{1, "Ann", "Able", 1500, 1234.5}},
         {},
         "2026-03-09",
         false,
         {SUMMARY_ONE,
          {"note",
           "The pay date (03/09/2026) has already passed. Taxes are figured by the pay date; use "
           "Change the dates at the top if it isn't right.",
           "#change-dates"},
          READY}},
        {"PayDate31DaysAheadIsNoNote",
         {ANN},
         {{1, "Ann", "Able", 1500, 1234.5}},
         {},
         "2026-04-10",
         false,
         {SUMMARY_ONE, READY}},
        {"PayDate32DaysAheadIsAMonthAway",
         {ANN},
         {{1, "Ann", "Able", 1500, 1234.5}},
         {},
         "2026-04-11",
         false,
         {SUMMARY_ONE,
          {"note",
           "The pay date (04/11/2026) is more than a month away. Use Change the dates at the top "
           "if it isn't right.",
           "#change-dates"},
          READY}},
        {"PayDateThatIsNoDateIsNoNote",
         {ANN},
         {{1, "Ann", "Able", 1500, 1234.5}},
         {},
         "2026-13-40",
         false,
         {SUMMARY_ONE, READY}},
        {"CashNeededSaysWhatToHaveByPayday",
         {ANN},
         {{1, "Ann", "Able", 1500, 1234.5}},
         with([](ReadyFacts& f) {
             // Cash is an ok item, not a note or a stop, so the closing item still follows it.
             // Both amounts are given so that the sentence shows which one is due by payday and
             // which later.
             f.cash_payday = 1234.5;
             f.cash_later = 4321;
         }),
         TODAY,
         false,
         {SUMMARY_ONE,
          {"ok",
           "Have $1,234.50 in the payroll account by the pay date (net pay); taxes and "
           "deductions to send later: $4,321.00.",
           "#cash-needed"},
          READY}},
        {"CorrectionWarnsWhatTheOriginalAlreadyPaidOut",
         {ANN},
         {{1, "Ann", "Able", 1500, 1234.5}},
         with([](ReadyFacts& f) {
             // By position: the payroll's id, the deposits, the number of checks and what they
             // come to. The wanted sentence reads them back in that order as #41, $1,000.00, 2
             // checks and $468.25. It is a note, so the correction can still be finalized.
             f.original = OriginalGiven{41, 1000.0, 2, 468.25};
         }),
         TODAY,
         false,
         {SUMMARY_ONE,
          {"note",
           "Payroll #41, which this payroll corrects, already paid $1,000.00 by direct deposit "
           "(its bank file was made) and 2 checks ($468.25). Finalizing pays every paycheck here "
           "again in full: make sure that money came back, or lower these paychecks by it, so "
           "nobody is paid twice.",
           "#original-paid"},
          READY}},
    };
}

class ReadyList : public ::testing::TestWithParam<ReadyCase> {};

// Runs once for each row of ready_cases. State, text and link are compared one by one, so a
// failure says which part of which item differs.
TEST_P(ReadyList, GivesTheItemsInOrder) {
    const auto& c = GetParam();
    const auto got = ready_list(company_with(c.dd_on), TODAY, run_paid(c.pay_date),
                                inputs_of(c.inputs), lines_of(c.lines), c.facts);
    // Stops here when the counts differ: the loop below indexes both lists by the same i and would
    // read past the end of the shorter one.
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].state, c.want[i].state) << "item " << i;
        EXPECT_EQ(got[i].text, c.want[i].text) << "item " << i;
        EXPECT_EQ(got[i].href, c.want[i].href) << "item " << i;
    }
}

// The last argument names each test after its case instead of a number, so one case can be run
// alone and a failure points to its row.
INSTANTIATE_TEST_SUITE_P(Cases, ReadyList, ::testing::ValuesIn(ready_cases()),
                         [](const auto& c) { return c.param.name; });

// A bonus payroll pays its bonus alone: a ticked line it pays nothing is told so, not asked
// for hours its boxes would never pay.
TEST(ReadyListBonus, NoPayOnABonusPayrollAsksForTheBonusNotHours) {
    // The row run_paid makes plus run_type, which is what turns the sentence from hours to the
    // bonus. Everything else is the same as in the regular cases.
    const db::Row bonus =
        make_row({"id", "status", "pay_date", "run_type"},
                 {std::int64_t(9), std::string("draft"), TODAY, std::string("bonus")});
    const auto got =
        ready_list(company_with(false), TODAY, bonus, inputs_of({ANN, BO}),
                   lines_of({{1, "Ann", "Able", 500, 400}, {2, "Bo", "Baker", 0, 0}}), {});
    // Item 0 is the summary of the two lines and item 1 the note on Bo, so at least two must be
    // there before the second is read.
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[1].text, "No pay on the check for Bo Baker: a bonus payroll pays only the bonus "
                           "typed (no salary, hours or leave). Type their bonus, or untick Pay? "
                           "to leave them out.");
}

TEST(ReadyListDates, TodayThatIsNoDateFallsBackToTheComputersDate) {
    // Taken from the real clock on purpose: with an empty today, ready_list has nothing but the
    // computer's date to compare with, and yesterday by that date must count as passed.
    const std::string yesterday = dates::iso(dates::local_today() - std::chrono::days(1));
    const auto got = ready_list(company_with(false), "", run_paid(yesterday), inputs_of({ANN}),
                                lines_of({{1, "Ann", "Able", 1500, 1234.5}}), {});
    // The summary, the note on the passed date and the closing item. Three items also shows that a
    // missing today brings no complaint of its own.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NE(got[1].text.find("has already passed"), std::string::npos);
}

// Two decimals at most and no trailing zeros: -2.0 is written -2, and -0.126 is rounded to -0.13.
TEST(ReadyListNumbers, BalancesAsThePageWritesThem) {
    EXPECT_EQ(short_number(-1.5), "-1.5");
    EXPECT_EQ(short_number(-2.0), "-2");
    EXPECT_EQ(short_number(-0.126), "-0.13");
}

// The list's amounts are written as every page writes them: cents half up on the amount as
// typed (1.005 is $1.01 and 2.675 is $2.68, not the cent under them that their binary values
// round to), and a negative amount with its minus before the dollar sign.
TEST(ReadyListNumbers, AmountsAreCentsHalfUpWithTheMinusBeforeTheDollarSign) {
    // One paycheck's net and the two cash amounts, with the text each should end up as. All three
    // go through the same list, so one row checks the summary and the cash sentence together.
    struct Case {
        double net, payday, later;
        std::string summary, cash;
    };
    // Beyond the halves named above, 999.995 must carry over into the thousands and gain a comma,
    // 0.125 is exact in binary and goes up to 0.13 where rounding to even would give 0.12, and
    // -0.004 comes to zero cents and must not keep its minus. 12345678.9 needs two commas.
    const std::vector<Case> cases = {
        {1.005, 2.675, 999.995, "$1.01",
         "Have $2.68 in the payroll account by the pay date (net "
         "pay); taxes and deductions to send later: $1,000.00."},
        {1234.5, 0.125, -12.5, "$1,234.50",
         "Have $0.13 in the payroll account by the pay date (net pay); taxes and deductions to "
         "send later: -$12.50."},
        {-0.004, 12345678.9, 0, "$0.00",
         "Have $12,345,678.90 in the payroll account by the pay date (net pay); taxes and "
         "deductions to send later: $0.00."},
    };
    for (const auto& c : cases) {
        ReadyFacts f;
        f.cash_payday = c.payday;
        f.cash_later = c.later;
        const auto got = ready_list(company_with(false), TODAY, run_paid(TODAY), inputs_of({ANN}),
                                    lines_of({{1, "Ann", "Able", 1500, c.net}}), f);
        ASSERT_GE(got.size(), 2u) << c.net;
        EXPECT_EQ(got[0].text, "1 employee paid, take-home pay " + c.summary +
                                   " in all. Look over each paycheck in the Preview below.")
            << c.net;
        // The cash sentence is looked for anywhere in the list, since its place isn't what this
        // test is about; the table of cases above fixes that.
        bool cash_said = false;
        for (const auto& item : got)
            cash_said = cash_said || item.text == c.cash;
        EXPECT_TRUE(cash_said) << c.cash;
    }
}

// By position: deposits on, checks on, how checks are made, the amounts paid by deposit and by
// check, whether the bank file exists, and the button expected.
struct PrimaryCase {
    bool dd_on, checks_on;
    std::string method;
    double dd, check;
    bool has_file;
    std::string want;
};

// The rows walk down an order of choice. Deposits come first: with the setting on, 900 to deposit
// and no file yet, the button is the bank file. With the file made, 100 left on checks gives the
// checks button, or the handwritten one. When checks are off or come to 0, the stubs are left.
// Deposits that were paid while the setting is off don't ask for a file, and an empty check method
// acts as printed.
TEST(PrimaryAction, PicksTheOneMainButtonByHowThePayrollPaid) {
    const std::vector<PrimaryCase> cases = {
        {true, true, "printed", 900, 100, false, "ach"},
        {true, true, "printed", 900, 100, true, "checks"},
        {true, true, "handwritten", 900, 100, true, "handwritten"},
        {true, false, "printed", 900, 100, true, "stubs"},
        {true, true, "printed", 900, 0, true, "stubs"},
        {false, true, "printed", 900, 100, false, "checks"},
        {false, false, "printed", 0, 0, false, "stubs"},
        {true, true, "", 0, 250, false, "checks"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            primary_action(company_with(c.dd_on, c.checks_on, c.method), c.dd, c.check, c.has_file),
            c.want)
            << c.dd_on << c.checks_on << c.method << c.dd << c.check << c.has_file;
}

// ---------------------------------------------------------------------------------------------
// Notes that read the database.

class RunNotes : public testing::EncryptedDb {
protected:
    // Returns the new row's id, read from the same connection straight after the insert. It
    // doesn't commit; the tests commit once their rows are in place.
    std::int64_t insert(const std::string& sql, const db::Params& p) {
        conn_.execute(sql, p);
        return conn_.last_insert_rowid();
    }
    // The base class's part goes first because the inserts below use the connection this class
    // inherits from it. Ann and Bo belong to the one company that the notes are then asked about.
    void SetUp() override {
        EncryptedDb::SetUp();
        company_ =
            insert("INSERT INTO companies (name, pay_frequency) VALUES ('Acme', 'biweekly')", {});
        ann_ = insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                      "'Ann', 'Able')",
                      {company_});
        bo_ = insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Bo', "
                     "'Baker')",
                     {company_});
        conn_.commit();
    }
    // Makes a payroll for 2026-03-01 to 2026-03-14, paid 2026-03-20, and commits it. Without a
    // replaced payroll the column is null, and company 0 stands for the fixture's own. Each call
    // adds a new row, so run("draft", orig) gives a fresh correction every time.
    std::int64_t run(const std::string& status, std::optional<std::int64_t> replaces = {},
                     std::int64_t company = 0) {
        db::Params p = {company ? company : company_, status};
        // Pushed last to match the order of the question marks: company, status, replaced payroll.
        p.push_back(replaces ? db::Value(*replaces) : db::Value());
        const auto id = insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                               "pay_date, status, replaces_run_id) VALUES (?, '2026-03-01', "
                               "'2026-03-14', '2026-03-20', ?, ?)",
                               p);
        conn_.commit();
        return id;
    }
    // Reads the row anew, so a status or type changed by an UPDATE just before is seen. The id
    // must exist, as the result is used unchecked. The table name is joined into the SQL because a
    // name can't be bound as a value.
    db::Row row(const std::string& table, std::int64_t id) {
        return *conn_.query_one("SELECT * FROM " + table + " WHERE id = ?", {id});
    }
    // The lines with the employees' names beside them, which copied_view needs to write \"Ann
    // Able\" in its summary.
    db::Rows inputs(std::int64_t run_id) {
        return conn_.query("SELECT ri.*, e.first_name, e.last_name FROM run_inputs ri JOIN "
                           "employees e ON e.id = ri.employee_id WHERE ri.run_id = ? ORDER BY "
                           "e.last_name, e.first_name",
                           {run_id});
    }
    std::int64_t company_ = 0, ann_ = 0, bo_ = 0;
};

TEST_F(RunNotes, CopiedBoxesAreMarkedWhileTheyStillHoldTheCopiedValue) {
    // sched_last holds the hours the draft was pre-filled with, and copied holds what was taken
    // from the earlier payroll. A box counts as copied while it agrees with that to within less
    // than a cent: 50.004 against 50.0 does, 20.01 against 20.0 doesn't.
    const auto r = run("draft");
    // Ann: hours still the pre-fill, cash tips moved by 0.004 (still copied), charged by 0.01.
    conn_.execute("INSERT INTO run_inputs (run_id, employee_id, hours_wk1, hours_wk2, sched_last, "
                  "tips_cash, tips_charged, copied) VALUES (?, ?, 40, 0, '[40.0, 0.0]', 50.004, "
                  "20.01, ?)",
                  {r, ann_,
                   R"({"run": 7, "pay_date": "2026-03-06", "hours": [40.0, 0.0], "tips_cash": )"
                   R"(50.0, "tips_charged": 20.0})"});
    // Bo: hours typed over; the copy has a note and a zero cash tips value.
    conn_.execute("INSERT INTO run_inputs (run_id, employee_id, hours_wk1, hours_wk2, sched_last, "
                  "tips_cash, copied) VALUES (?, ?, 38, 0, '[40.0, 0.0]', 0, ?)",
                  {r, bo_,
                   R"({"run": 7, "pay_date": "2026-03-06", "hours": [40.0, 0.0], "tips_cash": )"
                   R"(0.0, "note": "Spread over two weeks."})"});
    conn_.commit();
    const auto company = *db::get_company(conn_, company_);
    auto [tags, summary] = copied_view(company, row("payroll_runs", r), inputs(r));
    // Checked first because reading a map with [] would add an empty entry for a missing employee
    // and hide that it was missing.
    ASSERT_EQ(tags.size(), 2u);
    // The marks are hours, cash tips, charged tips and the note. Bo's cash tips are 0 in the box
    // and 0 in the copy, yet carry no mark: an equal zero isn't shown as copied.
    EXPECT_EQ(tags[ann_], (CopiedMarks{true, true, false, std::nullopt}));
    EXPECT_EQ(tags[bo_], (CopiedMarks{false, false, false, std::string("Spread over two weeks.")}));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->run, 7);
    EXPECT_EQ(summary->pay_date, "2026-03-06");
    // The summary names people by box: Ann appears under tips although just one of her two tip
    // boxes still holds the copy. Bo, with hours typed over, appears under the notes alone.
    EXPECT_EQ(summary->hours, std::vector<std::string>{"Ann Able"});
    EXPECT_EQ(summary->tips, std::vector<std::string>{"Ann Able"});
    EXPECT_EQ(summary->notes, std::vector<std::string>{"Bo Baker: Spread over two weeks."});

    // A finished payroll shows nothing of a copy.
    conn_.execute("UPDATE payroll_runs SET status = 'final' WHERE id = ?", {r});
    conn_.commit();
    auto [tags2, summary2] = copied_view(company, row("payroll_runs", r), inputs(r));
    EXPECT_TRUE(tags2.empty());
    EXPECT_FALSE(summary2);
}

TEST_F(RunNotes, OriginalPaidSumsTheReplacedPayrollsLinesFilesAndChecks) {
    // The replaced payroll is void, as it is by the time a correction is made, and its lines,
    // files and checks must still be read.
    const auto orig = run("void");
    const auto other_company = insert("INSERT INTO companies (name) VALUES ('Other')", {});
    conn_.commit();
    // A payroll of another company, used further down to show that a correction pointing at it
    // gets nothing.
    const auto foreign = run("void", std::nullopt, other_company);
    // The odd 0.004 shows that sums are brought to cents: 600.004 + 400.5 gives a net of 1000.5,
    // and the deposits come to 600.0.
    const auto l1 = insert("INSERT INTO pay_lines (run_id, employee_id, net, dd_amount) VALUES "
                           "(?, ?, 600.004, 600.004)",
                           {orig, ann_});
    insert("INSERT INTO pay_lines (run_id, employee_id, net, dd_amount) VALUES (?, ?, 400.5, 0)",
           {orig, bo_});
    // A file of kind funding isn't the paychecks' own deposit file, so of the two files here just
    // the one with a null kind may be listed.
    insert("INSERT INTO ach_files (company_id, run_id, kind, file_name, entry_count, total_credit) "
           "VALUES (?, ?, 'funding', 'fund.ach', 1, 1000)",
           {company_, orig});
    insert("INSERT INTO ach_files (company_id, run_id, kind, file_name, entry_count, total_credit) "
           "VALUES (?, ?, NULL, 'pay.ach', 1, 600)",
           {company_, orig});
    // Check 1002 goes in before 1001 so that the expected order, 1001 then 1002, can't come from
    // the order of the inserts. Its print_count of 1 is what makes it printed.
    insert("INSERT INTO checks (company_id, run_id, line_id, check_number, amount, payee, status, "
           "print_count) VALUES (?, ?, ?, 1002, 400.5, 'Bo Baker', 'void', 1)",
           {company_, orig, l1});
    insert("INSERT INTO checks (company_id, run_id, check_number, amount, payee, handwritten) "
           "VALUES (?, ?, 1001, 12, 'Ann Able', 1)",
           {company_, orig});
    conn_.commit();
    const auto company = *db::get_company(conn_, company_);

    // The correction is a draft whose replaces_run_id is the void payroll; original_paid starts
    // from the draft and reads the other one's rows.
    auto o = original_paid(conn_, company, row("payroll_runs", run("draft", orig)));
    ASSERT_TRUE(o);
    EXPECT_EQ(o->id, orig);
    EXPECT_EQ(o->status, "void");
    EXPECT_DOUBLE_EQ(o->net, 1000.5);
    EXPECT_DOUBLE_EQ(o->dd, 600.0);
    ASSERT_EQ(o->ach.size(), 1u);
    EXPECT_EQ(o->ach[0].file_name, "pay.ach");
    ASSERT_EQ(o->checks.size(), 2u);
    EXPECT_EQ(o->checks[0].check_number, 1001);
    EXPECT_TRUE(o->checks[0].handwritten);
    EXPECT_TRUE(o->checks[1].printed);

    // Three ways to have no original: nothing replaced, a replaced payroll of another company, and
    // an id that has no payroll. Each gives no value at all, which differs from an original that
    // exists but paid nothing, checked next.
    EXPECT_FALSE(original_paid(conn_, company, row("payroll_runs", run("draft"))));
    EXPECT_FALSE(original_paid(conn_, company, row("payroll_runs", run("draft", foreign))));
    EXPECT_FALSE(original_paid(conn_, company, row("payroll_runs", run("draft", 99999))));
    // A replaced payroll without lines gives zeros and empty lists.
    auto empty = original_paid(conn_, company, row("payroll_runs", run("draft", run("void"))));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->net, 0.0);
    EXPECT_TRUE(empty->ach.empty());
    EXPECT_TRUE(empty->checks.empty());
}

TEST(OriginalGivenOut, CountsDepositsSentAndChecksThatLeftTheOffice) {
    using Check = OriginalPaid::Check;
    // Builds an original with the same net and deposits each time, varying the two things
    // given_out_of decides by: whether a bank file exists and which checks there are.
    auto paid = [](bool bank_file, std::vector<Check> checks) {
        OriginalPaid o;
        o.id = 41;
        o.net = 1700.0;
        o.dd = 1000.0;
        if (bank_file)
            o.ach.push_back({"PPD_41.txt", 2, 1000.0, "2026-03-19 10:00:00"});
        o.checks = std::move(checks);
        return o;
    };
    // The last two values are handwritten and printed. Status void doesn't take a check out of the
    // count, since the paper was still handed over; never having been printed or written does, and
    // so does status deleted, even with the printed mark that the fourth check has.
    const Check printed{1001, "Bo Baker", 400.0, "void", false, true};
    const Check by_hand{1002, "Cy Cole", 300.25, "void", true, false};
    const Check never_printed{1003, "Di Dunn", 99.0, "void", false, false};
    const Check retired{1004, "Ed Eng", 50.0, "deleted", false, true};

    // Of the four checks the printed one and the one by hand count: 400.00 + 300.25 = 700.25. The
    // 99.00 and the 50.00 stay out.
    auto all = given_out_of(paid(true, {printed, by_hand, never_printed, retired}));
    ASSERT_TRUE(all);
    EXPECT_EQ(all->run_id, 41);
    EXPECT_EQ(all->deposits, 1000.0);
    EXPECT_EQ(all->checks, 2);
    EXPECT_DOUBLE_EQ(all->check_amount, 700.25);

    // Deposits without a bank file never reached the bank.
    auto checks_only = given_out_of(paid(false, {printed}));
    ASSERT_TRUE(checks_only);
    EXPECT_EQ(checks_only->deposits, 0.0);
    EXPECT_EQ(checks_only->checks, 1);

    // With no deposit sent and no check that counts there is nothing to warn of, so the result is
    // empty rather than a record of zeros.
    EXPECT_FALSE(given_out_of(paid(false, {never_printed, retired})));
}

TEST_F(RunNotes, DaysPaidInAnotherGroupWarnOncePerPayrollUntilTheLineIsHandled) {
    // The overlaps come from this second group: its periods are cut differently from the main
    // group's, so one employee's days can fall in both.
    const auto group = insert("INSERT INTO pay_groups (company_id, name, pay_frequency) VALUES "
                              "(?, 'Weekly crew', 'weekly')",
                              {company_});
    // Makes a finished payroll of the weekly crew with one line for Ann, paid on the last day of
    // its period, and returns its id for the expected text. Gross and type are left to the caller
    // because they decide whether the payroll counts.
    auto other = [&](const std::string& start, const std::string& end, double gross,
                     const std::string& type) {
        const auto id = insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                               "pay_date, status, run_type, pay_group_id) VALUES (?, ?, ?, ?, "
                               "'final', ?, ?)",
                               {company_, start, end, end, type, group});
        insert("INSERT INTO pay_lines (run_id, employee_id, gross) VALUES (?, ?, ?)",
               {id, ann_, gross});
        return id;
    };
    // Listed by their period starts, whatever order they were made in.
    const auto second = other("2026-03-14", "2026-03-20", 100, "regular");
    // The warning names just the days both periods share. For 2026-02-25 to 2026-03-03 against a
    // draft starting 2026-03-01 that is 03-01 to 03-03; for the one starting 2026-03-14, the
    // draft's last day, it is that single date and is written without a \"to\".
    const auto first = other("2026-02-25", "2026-03-03", 500, "regular");
    other("2026-03-04", "2026-03-10", 80, "bonus");  // a bonus never counts
    other("2026-03-04", "2026-03-10", 0, "regular"); // nor a line without pay
    const auto r = run("draft");                     // 2026-03-01 to 2026-03-14, main group
    // The hours equal sched_last, so this line starts out as an untouched pre-fill. The steps
    // further down turn on that comparison.
    conn_.execute("INSERT INTO run_inputs (run_id, employee_id, hours_wk1, hours_wk2, "
                  "sched_last) VALUES (?, ?, 40, 40, '[40.0, 40.0]')",
                  {r, ann_});
    conn_.execute("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, ?)", {r, bo_});
    conn_.commit();
    const auto company = *db::get_company(conn_, company_);
    const std::vector<std::string> both = {
        fmt::format("Ann Able was already paid for 2026-03-01 to 2026-03-03 in payroll #{} "
                    "(Weekly crew). Untick Pay? or adjust hours to avoid paying twice.",
                    first),
        fmt::format("Ann Able was already paid for 2026-03-14 in payroll #{} (Weekly crew). "
                    "Untick Pay? or adjust hours to avoid paying twice.",
                    second)};
    // The whole map is compared, so it also shows that Bo, who has a line here but no pay in the
    // other group, gets no entry.
    EXPECT_EQ(paid_elsewhere(conn_, company, row("payroll_runs", r)),
              (std::map<std::int64_t, std::vector<std::string>>{{ann_, both}}));

    // Handled when the draft was made, hours still the pre-fill: quiet.
    conn_.execute("UPDATE run_inputs SET paid_note = 'Ann Able was already paid through "
                  "2026-03-03.' WHERE run_id = ? AND employee_id = ?",
                  {r, ann_});
    conn_.commit();
    // Two things together keep it quiet: the note left when the draft was made and hours that
    // still equal the pre-fill. The next steps break one at a time, first the hours, then the
    // note's meaning.
    EXPECT_TRUE(paid_elsewhere(conn_, company, row("payroll_runs", r)).empty());
    // Hours typed over afterwards: the warnings come back.
    conn_.execute("UPDATE run_inputs SET hours_wk1 = 44 WHERE run_id = ? AND employee_id = ?",
                  {r, ann_});
    conn_.commit();
    EXPECT_EQ(paid_elsewhere(conn_, company, row("payroll_runs", r)).at(ann_), both);
    // Left out, then ticked again: the warnings stay whatever the hours.
    conn_.execute("UPDATE run_inputs SET hours_wk1 = 40, paid_note = 'Ann Able was already paid "
                  "for every day: left out of this payroll.' WHERE run_id = ? AND employee_id = ?",
                  {r, ann_});
    conn_.commit();
    EXPECT_EQ(paid_elsewhere(conn_, company, row("payroll_runs", r)).at(ann_), both);
    // Unticked: nothing to warn about.
    conn_.execute("UPDATE run_inputs SET include = 0 WHERE run_id = ? AND employee_id = ?",
                  {r, ann_});
    conn_.commit();
    EXPECT_TRUE(paid_elsewhere(conn_, company, row("payroll_runs", r)).empty());
}

TEST_F(RunNotes, ASalaryPaidInFullOverDaysPaidElsewhereIsListed) {
    // Again a second pay group, this time to show the days of a salaried employee being paid by
    // both.
    const auto group = insert("INSERT INTO pay_groups (company_id, name, pay_frequency) VALUES "
                              "(?, 'Weekly crew', 'weekly')",
                              {company_});
    // This payroll ends on 2026-03-03, inside the draft that starts on 2026-03-01, so three of the
    // draft's days were already paid.
    const auto other = insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                              "pay_date, status, pay_group_id) VALUES (?, '2026-02-25', "
                              "'2026-03-03', '2026-03-06', 'final', ?)",
                              {company_, group});
    insert("INSERT INTO pay_lines (run_id, employee_id, gross) VALUES (?, ?, 900)", {other, bo_});
    conn_.execute("UPDATE employees SET pay_type = 'salary_exempt' WHERE id = ?", {bo_});
    const auto r = run("draft");
    conn_.execute("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, ?)", {r, bo_});
    conn_.commit();
    // Sets whether a partly covered period pays the full salary, then reads the company again,
    // because paid_notes goes by the row it is given and an older copy would hold the old setting.
    // The second half of its result is the list of salaries.
    auto salaried = [&](int full_partial) {
        conn_.execute("UPDATE companies SET salary_full_partial = ? WHERE id = ?",
                      {std::int64_t(full_partial), company_});
        conn_.commit();
        return paid_notes(conn_, *db::get_company(conn_, company_), row("payroll_runs", r)).second;
    };
    // Prorated to the unpaid days: nothing to list.
    EXPECT_TRUE(salaried(0).empty());
    // With the setting at 1 the salary isn't cut for the days already paid, so Bo would get them
    // twice and has to be listed, with the other payroll and the last day it paid through.
    const auto listed = salaried(1);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].employee_id, bo_);
    EXPECT_EQ(listed[0].name, "Bo Baker");
    EXPECT_EQ(listed[0].text,
              fmt::format("Bo Baker was already paid through 2026-03-03 in payroll #{} (Weekly "
                          "crew)",
                          other));
    // "Pay full salary this time" on the line lists it too.
    conn_.execute("UPDATE run_inputs SET salary_full_ok = 1 WHERE run_id = ?", {r});
    conn_.commit();
    // The setting is back at 0 here, so it is the line's own choice that lists Bo.
    EXPECT_EQ(salaried(0).size(), 1u);
    // A bonus payroll never lists one.
    conn_.execute("UPDATE payroll_runs SET run_type = 'bonus' WHERE id = ?", {r});
    conn_.commit();
    // Asked with the setting at 1, the case that listed him before, so the type of the payroll
    // alone empties the list.
    EXPECT_TRUE(salaried(1).empty());
}

TEST_F(RunNotes, PaidNotesAreOnlyForADraft) {
    const auto r = run("draft");
    // The note is stored text from when the draft was made. paid_notes hands it back as it stands
    // and skips Bo, whose line has none.
    conn_.execute("INSERT INTO run_inputs (run_id, employee_id, paid_note) VALUES (?, ?, "
                  "'Ann Able was already paid through 2026-03-07.')",
                  {r, ann_});
    conn_.execute("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, ?)", {r, bo_});
    conn_.commit();
    const auto company = *db::get_company(conn_, company_);
    auto [notes, salaried] = paid_notes(conn_, company, row("payroll_runs", r));
    EXPECT_EQ(notes, (std::map<std::int64_t, std::string>{
                         {ann_, "Ann Able was already paid through 2026-03-07."}}));
    EXPECT_TRUE(salaried.empty());
    // A stored note alone is no overlap: paid_elsewhere looks for another group's payrolls, and
    // there are none here.
    EXPECT_TRUE(paid_elsewhere(conn_, company, row("payroll_runs", r)).empty());
    conn_.execute("UPDATE payroll_runs SET status = 'final' WHERE id = ?", {r});
    conn_.commit();
    EXPECT_TRUE(paid_notes(conn_, company, row("payroll_runs", r)).first.empty());
}

// ---------------------------------------------------------------------------------------------
// The page through the real handler.

class PayrollPageShown : public ::testing::Test {
protected:
    // GoogleTest makes a new fixture object for each test, so each has its own app and database.
    // Tests write through connections of their own to app.db_path and then ask for the page, much
    // as another window would.
    testing_views::RealApp app;

    // Sets up a company with deposits and printed checks on, three hourly employees and one draft,
    // but no calculated lines. What needs figures calls add_lines first.
    void SetUp() override {
        auto c = db::connect(app.db_path);
        c.execute("INSERT INTO companies (name, pay_frequency, feature_direct_deposit, "
                  "feature_checks, check_method) VALUES ('Acme Bakery', 'biweekly', 1, 1, "
                  "'printed')");
        company_ = c.last_insert_rowid();
        // The order fixes the indexes the tests use: emps_[0] is Ann, emps_[1] Bo, emps_[2] Cy.
        // All three share one SSN, sealed before it is stored, so a single search of the page
        // shows whether the digits leak.
        for (auto [first, last] : {std::pair{"Ann", "Able"}, {"Bo", "Baker"}, {"Cy", "Cole"}}) {
            c.execute("INSERT INTO employees (company_id, first_name, last_name, ssn, "
                      "employee_number, hourly_rate) VALUES (?, ?, ?, ?, ?, 20)",
                      {company_, std::string(first), std::string(last),
                       fieldcrypt::seal(c, db::Value(std::string("123-45-6789"))),
                       std::string("E-") + first});
            emps_.push_back(c.last_insert_rowid());
        }
        c.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date) "
                  "VALUES (?, '2026-03-02', '2026-03-15', '2026-03-20')",
                  {company_});
        run_ = c.last_insert_rowid();
        // 40 and 38.5 hours make the 78.5 that add_lines puts on each line.
        for (auto e : emps_)
            c.execute("INSERT INTO run_inputs (run_id, employee_id, hours_wk1, hours_wk2) VALUES "
                      "(?, ?, 40, 38.5)",
                      {run_, e});
        // Without the commit the app's own connection would see none of these rows.
        c.commit();
    }

    // Lines as a calculation leaves them: Ann paid by direct deposit into a sealed account.
    void add_lines() {
        // Writes the lines directly instead of calculating them, so the tests can rely on round
        // figures. It covers the employees in emps_ alone, and the table of figures has one entry
        // for each of the three; a fourth in emps_ would read past its end.
        auto c = db::connect(app.db_path);
        json deposit = json::array({{{"bank_account_id", 1},
                                     {"routing", "072000326"},
                                     {"account", "000123456789"},
                                     {"acct_type", "checking"},
                                     {"amount", 1234.5}}});
        // Sealed before it goes into the detail, the state in which the page has to open it to
        // show the last four digits.
        deposit = fieldcrypt::seal_deposits(c, deposit);
        // Gross, net, deposit and detail. The check amount is net less deposit: 0 for Ann,
        // 1,200.00 for Bo and 1,190.25 for Cy, which gives the 2 checks and $2,390.25 that later
        // tests expect. The nets add up to $3,624.75.
        const std::vector<std::tuple<double, double, double, std::string>> figures = {
            {1571.0, 1234.5, 1234.5, json({{"deposits", deposit}}).dump()},
            {1571.0, 1200.0, 0.0, "{}"},
            {1571.0, 1190.25, 0.0, "{}"}};
        for (std::size_t i = 0; i < emps_.size(); ++i) {
            auto [gross, net, dd, detail] = figures[i];
            c.execute("INSERT INTO pay_lines (run_id, employee_id, gross, net, dd_amount, "
                      "check_amount, reg_hours, detail, tax_table_version) VALUES (?, ?, ?, ?, ?, "
                      "?, 78.5, ?, '2026.1')",
                      {run_, emps_[i], gross, net, dd, net - dd, detail});
        }
        c.commit();
    }

    // Changes the status column and nothing else, so a test gets a final or void payroll without
    // the checks Finalize would have made.
    void set_status(const std::string& status) {
        auto c = db::connect(app.db_path);
        c.execute("UPDATE payroll_runs SET status = ? WHERE id = ?", {status, run_});
        c.commit();
    }

    // Asks for the page through the real route and returns its HTML. The status is checked with
    // EXPECT because ASSERT can't be used in a function that returns a value; on failure the start
    // of the body is shown, so the error page can be read.
    std::string page() {
        auto b = app.as();
        auto r = b.get("/payroll/" + std::to_string(run_));
        EXPECT_EQ(r.status, 200) << r.body.substr(0, 2000);
        return r.body;
    }

    std::int64_t company_ = 0, run_ = 0;
    std::vector<std::int64_t> emps_;
};

using testing_views::has;

TEST_F(PayrollPageShown, DraftShowsEveryLinesBoxesAndTheNextStep) {
    const std::string body = page();
    // The box names end in the employee's id, which is how a saved form finds its line. The
    // closing quote in each search keeps id 1 from matching id 10.
    for (auto e : emps_) {
        const std::string id = std::to_string(e);
        EXPECT_TRUE(has(body, "name=\"line_" + id + "\"")) << id;
        EXPECT_TRUE(has(body, "name=\"include_" + id + "\"")) << id;
        EXPECT_TRUE(has(body, "name=\"hours_wk1_" + id + "\" value=\"40\"")) << id;
        EXPECT_TRUE(has(body, "name=\"hours_wk2_" + id + "\" value=\"38.5\"")) << id;
        EXPECT_TRUE(has(body, "name=\"sick_hours_" + id + "\"")) << id;
        EXPECT_TRUE(has(body, "name=\"vacation_unit_" + id + "\"")) << id;
    }
    EXPECT_TRUE(has(body, "name=\"csrf_token\""));
    for (const char* anchor : {"id=\"hours\"", "id=\"change-dates\""})
        EXPECT_TRUE(has(body, anchor)) << anchor;
    EXPECT_TRUE(has(
        body, testing_views::escaped("Next: click 2. Calculate & preview to see each paycheck.")));
    EXPECT_FALSE(has(body, "id=\"preview-card\""));
    // A draft is deleted, not voided, so just the first of these two actions may be on the page.
    EXPECT_TRUE(has(body, "action=\"/payroll/" + std::to_string(run_) + "/delete\""));
    EXPECT_FALSE(has(body, "/void\""));
    // No lines yet: no fingerprint is kept.
    EXPECT_EQ(app.setting(sig_key(run_)), "");
    // The same SSN is searched for with and without its dashes.
    EXPECT_FALSE(has(body, "123-45-6789"));
    EXPECT_FALSE(has(body, "123456789"));
}

// The lines stand in the order SQLite sorts the employees' names in (bytes, a tie by id), with
// or without figures, and a box whose employee is gone is left out.
TEST_F(PayrollPageShown, LinesStandInTheOrderOfTheEmployeesNames) {
    // Ends up as the id of the last employee added, Gus Gone, who is deleted further down.
    std::int64_t gone = 0;
    {
        auto c = db::connect(app.db_path);
        // The names pick at the order. The second Ann Able ties with the fixture's and falls to
        // the id; ann comes after Ann and baker after Gone, because small letters sort after
        // capitals in bytes; Éclair comes last, as its first byte is above any plain letter. A
        // sort that ignored case or knew accents would place them differently.
        for (auto [first, last] : {std::pair{"Ann", "Able"},
                                   {"ann", "Able"},
                                   {"Zed", "Aaron"},
                                   {"\u00c9mile", "\u00c9clair"},
                                   {"Bo", "baker"},
                                   {"Al", "Able"},
                                   {"Gus", "Gone"}}) {
            c.execute("INSERT INTO employees (company_id, first_name, last_name, hourly_rate) "
                      "VALUES (?, ?, ?, 20)",
                      {company_, std::string(first), std::string(last)});
            gone = c.last_insert_rowid();
            c.execute("INSERT INTO run_inputs (run_id, employee_id, hours_wk1) VALUES (?, ?, 40)",
                      {run_, gone});
        }
        c.commit();
    }
    // Reads the order off the page: where each employee's box stands in the HTML, sorted by
    // position. One without a box is skipped, so the list also shows who is missing.
    const auto order = [&](const std::string& body) {
        std::vector<std::pair<std::size_t, std::int64_t>> at;
        auto c = db::connect(app.db_path);
        for (const auto& r : c.query("SELECT employee_id FROM run_inputs WHERE run_id = ?", {run_}))
            if (const auto p = body.find("name=\"hours_wk1_" +
                                         std::to_string(r.integer("employee_id")) + "\"");
                p != std::string::npos)
                at.emplace_back(p, r.integer("employee_id"));
        std::sort(at.begin(), at.end());
        std::vector<std::int64_t> ids;
        for (const auto& [p, id] : at)
            ids.push_back(id);
        return ids;
    };
    // The expected order comes from SQLite itself rather than from a typed list. The inner join
    // drops a line whose employee no longer exists, which is what the page must do too.
    const auto sorted = [&] {
        auto c = db::connect(app.db_path);
        std::vector<std::int64_t> ids;
        for (const auto& r : c.query("SELECT e.id FROM run_inputs ri JOIN employees e ON e.id = "
                                     "ri.employee_id WHERE ri.run_id = ? ORDER BY e.last_name, "
                                     "e.first_name, e.id",
                                     {run_}))
            ids.push_back(r.integer("id"));
        return ids;
    };
    EXPECT_EQ(order(page()), sorted());
    // Gives figures to the first three and leaves the added ones without, so the order is checked
    // with both sorts of line on one page.
    add_lines();
    EXPECT_EQ(order(page()), sorted());
    {
        auto c = db::connect(app.db_path);
        // Lets the employee go while the run_inputs row stays behind. SQLite ignores this setting
        // inside a transaction, so it has to come before the delete, and it holds for this
        // connection alone.
        c.execute("PRAGMA foreign_keys = OFF");
        c.execute("DELETE FROM employees WHERE id = ?", {gone});
        c.commit();
    }
    const std::string body = page();
    EXPECT_FALSE(has(body, "name=\"hours_wk1_" + std::to_string(gone) + "\""));
    EXPECT_EQ(order(body), sorted());
    // Three from SetUp and seven added, less the one deleted, leaves nine.
    EXPECT_EQ(sorted().size(), emps_.size() + 6);
    auto c = db::connect(app.db_path);
    EXPECT_TRUE(has(body, "name=\"drawn_sig\" value=\"" + preview_sig(c, run_) + "\""));
}

// The boxes and the employee's columns beside them follow every change another window commits
// between two views of the draft, with figures or without, and a second view draws the same.
TEST_F(PayrollPageShown, BoxesAndNamesFollowEveryChangeBetweenViews) {
    // All the steps change Bo, whose row is in the middle of the grid.
    const std::string id = std::to_string(emps_[1]);
    // Any one line of the run will do for the correction to hang on; it is a subquery because the
    // id isn't known until add_lines has run.
    const std::string line =
        "(SELECT id FROM pay_lines WHERE run_id = " + std::to_string(run_) + " LIMIT 1)";
    // The changes pile up from step to step, so their order matters: lines are added before the
    // employee number is changed, and the correction needs such a line. For the last two steps
    // E-77 merely shows the grid is still drawn; what they test is the fingerprint below.
    const struct {
        std::string sql, shown;
        bool add_lines_first = false;
    } steps[] = {
        {"", "name=\"hours_wk1_" + id + "\" value=\"40\""},
        {"UPDATE run_inputs SET hours_wk1 = 12.5 WHERE employee_id = " + id,
         "name=\"hours_wk1_" + id + "\" value=\"12.5\""},
        {"UPDATE employees SET first_name = 'Bea' WHERE id = " + id, ">Bea Baker<"},
        {"UPDATE employees SET employee_number = 'E-77' WHERE id = " + id, "E-77", true},
        {"UPDATE run_inputs SET bonus = 75 WHERE employee_id = " + id,
         "name=\"bonus_" + id + "\" value=\"75\""},
        // Read beside the kept rows: the fingerprint follows it all the same.
        {"INSERT INTO correction_lines (pay_line_id, run_id, employee_id, kind, amount, text) "
         "VALUES (" +
             line + ", " + std::to_string(run_) + ", " + id + ", 'pay', 25, 'Missed shift')",
         "E-77"},
        {"UPDATE payroll_runs SET pay_date = '2026-03-19' WHERE id = " + std::to_string(run_),
         "E-77"},
    };
    // The grid of boxes, to the end of its table.
    const auto grid = [](const std::string& body) {
        // Cuts out the boxes, so that a name or number found elsewhere on the page, as in the
        // preview, can't make a step pass.
        const auto from = body.find("id=\"hours\"");
        return body.substr(from, body.find("</tbody>", from) - from);
    };
    for (const auto& step : steps) {
        if (step.add_lines_first)
            add_lines();
        auto c = db::connect(app.db_path);
        if (!step.sql.empty()) {
            c.execute(step.sql);
            c.commit();
        }
        // The first view comes after a committed change and the second after none. Whatever the
        // page keeps between them, both must match the data as it now stands.
        const std::string first = page();
        EXPECT_TRUE(has(grid(first), step.shown)) << step.sql;
        const std::string again = page();
        // Compared inside EXPECT_TRUE, so a failure prints the step's SQL and not two whole
        // tables.
        EXPECT_TRUE(grid(again) == grid(first)) << step.sql;
        // The fingerprint is worked out here from the database and must be the one the page
        // carries, on the view after the change and on the repeat.
        for (const auto& body : {first, again})
            EXPECT_TRUE(has(body, "name=\"drawn_sig\" value=\"" + preview_sig(c, run_) + "\""))
                << step.sql;
    }
}

// Every line has both bonus boxes, each column saying what it does to overtime.
TEST_F(PayrollPageShown, EachLineHasAGiftBonusAndAnEarnedBonusBox) {
    {
        auto c = db::connect(app.db_path);
        // Two different amounts, so that boxes swapped between the columns would show. Bo has
        // neither and must still have the box.
        c.execute("UPDATE run_inputs SET bonus = 50, bonus_nd = 100 WHERE employee_id = ?",
                  {emps_[0]});
        c.commit();
    }
    const std::string body = page();
    const std::string ann = std::to_string(emps_[0]), bo = std::to_string(emps_[1]);
    EXPECT_TRUE(has(body, "name=\"bonus_" + ann + "\" value=\"50\""));
    EXPECT_TRUE(has(body, "name=\"bonus_nd_" + ann + "\" value=\"100\""));
    EXPECT_TRUE(has(body, "name=\"bonus_nd_" + bo + "\""));
    // One column, each box under its label, the heading saying what each does to overtime.
    EXPECT_TRUE(has(body, "<span class=\"box-label\">gift: overtime unchanged; earned: raises "
                          "the overtime rate</span>"));
    EXPECT_TRUE(has(body, "<label><span class=\"box-label\">Gift</span>"));
    EXPECT_TRUE(has(body, "<label><span class=\"box-label\">Earned</span>"));
}

// A balance is stated as the stop over it offers it, cut down: 1.2667 hours left reads 1.26, the
// most that can be used.
TEST_F(PayrollPageShown, LeaveBalancesAreStatedCutDownAsTheyCanBeUsed) {
    add_lines();
    {
        auto c = db::connect(app.db_path);
        c.execute("INSERT INTO leave_adjustments (employee_id, kind, adj_date, hours) VALUES (?, "
                  "'sick', '2026-01-01', 1.2667)",
                  {emps_[0]});
        c.commit();
    }
    const std::string body = page();
    EXPECT_TRUE(has(body, "Sick 1.26 h"));
    EXPECT_FALSE(has(body, "Sick 1.27 h"));
}

// What a line can use is kept between views only while nothing is written: each change to what
// the balance counts shows at the next view, and a view again shows the same.
TEST_F(PayrollPageShown, LeaveAvailableFollowsEveryChangeBetweenViews) {
    add_lines();
    const std::string ann = "id=\"line-" + std::to_string(emps_[0]) + "\"";
    // Her row and the row of notes under it, where the leave she can use is said.
    auto ann_row = [&](const std::string& body) {
        // Starts at Ann's row and ends at the second closing tag after it: the first ends her
        // boxes, the next the notes. Another employee's balance stays out of the text.
        const std::string from = body.substr(body.find(ann));
        return from.substr(0, from.find("</tr>", from.find("</tr>") + 1));
    };
    const std::string id = std::to_string(emps_[0]);
    // Each step builds on the one before. 2.5 hours are entered and then raised to 4; turning on
    // vacation adds a balance of 0 beside them, 8 hours fill it, and deleting the adjustments
    // takes both kinds back to 0 while vacation stays named.
    const struct {
        std::string sql, shown;
    } steps[] = {
        {"", "Sick 0 h available"},
        {"INSERT INTO leave_adjustments (employee_id, kind, adj_date, hours) VALUES (" + id +
             ", 'sick', '2026-01-05', 2.5)",
         "Sick 2.5 h available"},
        {"UPDATE leave_adjustments SET hours = 4 WHERE employee_id = " + id, "Sick 4 h available"},
        {"UPDATE employees SET vac_method = 'per_period' WHERE id = " + id,
         "Sick 4 h, vacation 0 h available"},
        {"INSERT INTO leave_adjustments (employee_id, kind, adj_date, hours) VALUES (" + id +
             ", 'vacation', '2026-02-01', 8)",
         "Sick 4 h, vacation 8 h available"},
        {"DELETE FROM leave_adjustments WHERE employee_id = " + id,
         "Sick 0 h, vacation 0 h available"},
    };
    for (const auto& step : steps) {
        if (!step.sql.empty()) {
            auto c = db::connect(app.db_path);
            c.execute(step.sql);
            c.commit();
        }
        const std::string first = ann_row(page());
        EXPECT_TRUE(has(first, step.shown)) << step.sql << "\n" << first;
        // Asked again with nothing written between, so a kept result has to read the same as a
        // fresh one.
        EXPECT_EQ(ann_row(page()), first) << step.sql;
    }
}

// A line's blocking sentence is also among its warnings: the preview draws it once, as the block.
TEST_F(PayrollPageShown, ABlockingSentenceIsDrawnOnce) {
    add_lines();
    const std::string stop = "Sick hours used (5.00) exceed available balance (1.27). Lower the "
                             "sick hours for Bo Baker to 1.26 or less: pay the rest as vacation "
                             "or leave it unpaid.";
    {
        auto c = db::connect(app.db_path);
        // Puts the same sentence in both places of Bo's detail, along with an ordinary warning
        // that must still be drawn as one.
        c.execute("UPDATE pay_lines SET detail = ? WHERE employee_id = ?",
                  {json({{"block", stop}, {"warnings", {"Overtime 2.00 hours.", stop}}}).dump(),
                   emps_[1]});
        c.commit();
    }
    const std::string body = page();
    const std::string shown = testing_views::escaped(stop);
    const std::string block = "<div class=\"block\">" + shown + "</div>";
    EXPECT_TRUE(has(body, block));
    // The first and the last place it is found are the same, so it is there exactly once.
    EXPECT_EQ(body.find(block), body.rfind(block));
    EXPECT_FALSE(has(body, "<div class=\"line-warn\">" + shown + "</div>"));
    EXPECT_TRUE(has(body, "<div class=\"line-warn\">Overtime 2.00 hours.</div>"));
}

// The first step of every draft is a hint in the list's plain style: no stop mark, no "Stop:"
// for a screen reader, none of the error colours.
// "Pay sick or vacation over a holiday anyway" is asked only on the lines with a holiday row.
TEST_F(PayrollPageShown, PayLeaveOverAHolidayIsAskedOnlyWhereTheLineHasAHoliday) {
    {
        auto c = db::connect(app.db_path);
        // Just Bo has a holiday row. The loop below checks both ways, that his line has the box
        // and that Ann's and Cy's don't.
        c.execute("INSERT INTO holiday_pay (run_id, employee_id, hkey, name, hdate, kind, hours, "
                  "applied) VALUES (?, ?, 'memorial', 'Closed for the move', '2026-03-09', 'off', "
                  "8, 8)",
                  {run_, emps_[1]});
        c.commit();
    }
    const std::string body = page();
    for (std::size_t i = 0; i < emps_.size(); ++i)
        EXPECT_EQ(has(body, "name=\"leave_over_holiday_ok_" + std::to_string(emps_[i]) + "\""),
                  i == 1)
            << i;
}

TEST_F(PayrollPageShown, TheNextStepIsAHintNotAStop) {
    const std::string body = page();
    const std::string text =
        testing_views::escaped("Next: click 2. Calculate & preview to see each paycheck.");
    const auto at = body.find(text);
    ASSERT_NE(at, std::string::npos);
    // Goes back from the text to the list item it stands in, and takes what comes before the text:
    // the tag, the mark and any words for a screen reader.
    const auto li = body.rfind("<li", at);
    const std::string item = body.substr(li, at - li);
    // With 0 as the place to search from, rfind can match at the very start alone, so this asks
    // whether the item begins with the hint's class.
    EXPECT_EQ(item.rfind("<li class=\"state-hint\">", 0), 0u) << item;
    EXPECT_FALSE(has(item, "✕"));
    EXPECT_FALSE(has(item, "Stop:"));
    EXPECT_FALSE(has(body, "<li class=\"state-stop\">")) << "nothing stops this draft";
    // The hint's own look, apart from the stop's.
    EXPECT_TRUE(has(body, ".ready .state-hint { border-color: var(--line); background: "
                          "var(--accent-soft); }"));
}

// The reason box of Void starts empty, with an example as its placeholder: a void is never
// recorded with a reason the owner didn't type.
TEST_F(PayrollPageShown, TheVoidReasonStartsEmpty) {
    add_lines();
    // The box is on the page of a finished payroll, as a draft can't be voided.
    set_status("final");
    const std::string body = page();
    EXPECT_TRUE(has(body, "<label for=\"void-note\">Reason for voiding it (optional)</label>"))
        << body;
    EXPECT_TRUE(has(body, "<input id=\"void-note\" name=\"note\" value=\"\" maxlength=\"200\" "
                          "placeholder=\"Example: wrong week\" data-notip>"));
    EXPECT_FALSE(has(body, "value=\"voided\""));
}

// The preview shows each tax in a column of its own, with its total, before Finalize. Worked
// example, three paychecks of $1,571.00:
//   federal      120.35 +  98.10 +   0.00 = 218.45
//   soc. sec.     97.40 +  97.40 +  97.40 = 292.20   (6.2% of 1,571.00 = 97.402)
//   Medicare      22.78 +  23.68 +  22.78 =  69.24   (1.45% = 22.7795; Bo's 0.90 additional)
//   Michigan      57.29 +  57.29 +  44.54 = 159.12
//   city          18.85 +   0.00 +   9.43 =  28.28
// The city column is there only for a company with city tax (or a line that withheld some).
TEST_F(PayrollPageShown, ThePreviewShowsEachTaxWithItsTotal) {
    // Brings the gross, net, deposit and check amounts; the taxes are then written over it and
    // nothing is calculated again, so the totals for net and checks stay what add_lines made them.
    add_lines();
    {
        auto c = db::connect(app.db_path);
        // The columns follow the UPDATE below: federal, social security, Medicare, additional
        // Medicare, Michigan, city. The fourth has no column of its own on the page but is added
        // to Medicare: Bo's 22.78 + 0.90 shows as 23.68.
        const double taxes[3][6] = {{120.35, 97.40, 22.78, 0.00, 57.29, 0.00},
                                    {98.10, 97.40, 22.78, 0.90, 57.29, 0.00},
                                    {0.00, 97.40, 22.78, 0.00, 44.54, 0.00}};
        for (std::size_t i = 0; i < 3; ++i)
            c.execute("UPDATE pay_lines SET fit=?, ss=?, medicare=?, addl_medicare=?, mi_tax=?, "
                      "city_tax=? WHERE run_id=? AND employee_id=?",
                      {taxes[i][0], taxes[i][1], taxes[i][2], taxes[i][3], taxes[i][4], taxes[i][5],
                       run_, emps_[i]});
        c.commit();
    }
    // The money cells of one part of the preview table, in order.
    auto cells = [](const std::string& part) {
        // Collects the text of each money cell up to its closing tag and takes out the strong tags
        // that the totals may carry, so plain amounts can be compared in order.
        std::vector<std::string> out;
        const std::string open = "<td class=\"money\">";
        for (auto at = part.find(open); at != std::string::npos; at = part.find(open, at + 1)) {
            const auto from = at + open.size();
            std::string cell = part.substr(from, part.find("</td>", from) - from);
            for (const char* tag : {"<strong>", "</strong>"})
                if (const auto t = cell.find(tag); t != std::string::npos)
                    cell.erase(t, std::string(tag).size());
            out.push_back(cell);
        }
        return out;
    };
    // Asks for the page again on each call and cuts out the preview's table, because the cash and
    // documents parts also hold amounts.
    auto preview = [&] {
        const std::string body = page();
        const auto at = body.find("id=\"preview-card\"");
        EXPECT_NE(at, std::string::npos);
        return body.substr(at, body.find("</table>", at) - at);
    };
    std::string table = preview();
    EXPECT_TRUE(has(table, "<th scope=\"col\" class=\"money\">Gross</th><th scope=\"col\" "
                           "class=\"money\">Federal</th><th scope=\"col\" "
                           "class=\"money\">Social security</th><th scope=\"col\" "
                           "class=\"money\">Medicare</th><th scope=\"col\" "
                           "class=\"money\">Michigan</th><th scope=\"col\" "
                           "class=\"money\">Deductions</th>"))
        << table;
    EXPECT_FALSE(has(table, ">City</th>"));
    EXPECT_FALSE(has(table, ">Taxes</th>"));
    auto foot = table.substr(table.find("<tfoot>"));
    // hours (none in the foot), gross, the four taxes, deductions, net, deposit, check
    EXPECT_EQ(cells(foot),
              (std::vector<std::string>{"$4,713.00", "$218.45", "$292.20", "$69.24", "$159.12",
                                        "$0.00", "$3,624.75", "$1,234.50", "$2,390.25"}));
    const auto body_rows = table.substr(table.find("<tbody>"), table.find("<tfoot>"));
    // Looks between the start of the body and the foot, so the cells read are from Bo's own row.
    const auto bo = body_rows.find("Bo Baker");
    ASSERT_NE(bo, std::string::npos);
    const auto bo_cells = cells(body_rows.substr(bo, body_rows.find("</tr>", bo) - bo));
    // hours, gross, federal, social security, Medicare with the additional, Michigan, ...
    ASSERT_GE(bo_cells.size(), 6u);
    // Skips the first cell, the hours, and takes the next five. The deductions, net and payment
    // after them are covered by the totals.
    EXPECT_EQ(std::vector<std::string>(bo_cells.begin() + 1, bo_cells.begin() + 6),
              (std::vector<std::string>{"$1,571.00", "$98.10", "$97.40", "$23.68", "$57.29"}));

    // With city tax: its own column and total.
    {
        auto c = db::connect(app.db_path);
        // Both the setting and two amounts are added: 18.85 + 9.43 = 28.28, with Cy's share in the
        // row of index 2 and none for Bo. The new total goes between Michigan and the deductions,
        // and the others don't move.
        c.execute("UPDATE companies SET feature_city_tax = 1 WHERE id = ?", {company_});
        c.execute("UPDATE pay_lines SET city_tax = 18.85 WHERE run_id = ? AND employee_id = ?",
                  {run_, emps_[0]});
        c.execute("UPDATE pay_lines SET city_tax = 9.43 WHERE run_id = ? AND employee_id = ?",
                  {run_, emps_[2]});
        c.commit();
    }
    table = preview();
    EXPECT_TRUE(has(table, ">Michigan</th><th scope=\"col\" class=\"money\">City</th>")) << table;
    foot = table.substr(table.find("<tfoot>"));
    EXPECT_EQ(cells(foot),
              (std::vector<std::string>{"$4,713.00", "$218.45", "$292.20", "$69.24", "$159.12",
                                        "$28.28", "$0.00", "$3,624.75", "$1,234.50", "$2,390.25"}));
}

TEST_F(PayrollPageShown, DraftWithLinesCarriesTheFingerprintOfWhatItShows) {
    add_lines();
    const std::string body = page();
    auto c = db::connect(app.db_path);
    // The form carries it back to Finalize; the page view stores nothing.
    EXPECT_TRUE(has(body, "name=\"shown_sig\" value=\"" + preview_sig(c, run_) + "\""));
    EXPECT_EQ(app.setting(sig_key(run_)), "");
    EXPECT_TRUE(has(body, "id=\"preview-card\""));
    EXPECT_TRUE(has(body, "3 employees paid, take-home pay $3,624.75 in all."));
    EXPECT_TRUE(has(body, "id=\"cash-needed\""));
    EXPECT_TRUE(has(body, "Have $3,624.75 in the payroll account by the pay date (net pay)"));
    EXPECT_TRUE(has(body, "Paid by paper check (no direct deposit account on their page): Bo "
                          "Baker, Cy Cole."));
    EXPECT_FALSE(has(body, "123-45-6789"));
    EXPECT_FALSE(has(body, "000123456789"));
    EXPECT_FALSE(has(body, "072000326"));
}

// The page remembers what each sealed SSN's digits come to, never the digits: an SSN sealed
// again to the same digits leaves the fingerprint alone, other digits change it on the next
// page, and neither the page nor the rows the fingerprint reads hold them in the clear.
TEST_F(PayrollPageShown, TheFingerprintFollowsAnSsnSavedSinceTheLastPage) {
    add_lines();
    // Takes the 64 characters after the field's opening quote. A missing field gives an empty
    // text, because EXPECT lets the code go on and taking a part from npos would throw.
    const auto shown = [&] {
        const std::string body = page();
        const std::string field = "name=\"shown_sig\" value=\"";
        const auto at = body.find(field);
        EXPECT_NE(at, std::string::npos);
        return at == std::string::npos ? std::string() : body.substr(at + field.size(), 64);
    };
    // Seals the digits anew at each save and commits, as another window would. Going by the stored
    // text instead of the digits could take a mere new sealing for a change.
    const auto save_ssn = [&](const std::string& ssn) {
        auto c = db::connect(app.db_path);
        c.execute("UPDATE employees SET ssn = ? WHERE id = ?",
                  {fieldcrypt::seal(c, db::Value(ssn)), emps_[1]});
        c.commit();
    };
    const std::string first = shown();
    EXPECT_EQ(shown(), first);
    save_ssn("123-45-6789");
    EXPECT_EQ(shown(), first) << "sealed again to the same digits";
    save_ssn("123-45-6780");
    const std::string changed = shown();
    EXPECT_NE(changed, first);
    auto c = db::connect(app.db_path);
    // Equal to a fingerprint worked out now on another connection, so what the page remembers of
    // the digits agrees with reading them afresh.
    EXPECT_EQ(changed, preview_sig(c, run_));
    save_ssn("123-45-6789");
    EXPECT_EQ(shown(), first) << "back to the digits first shown";
    for (const auto& row : sig_employees(c, run_))
        EXPECT_TRUE(fieldcrypt::is_sealed(row["ssn"])) << "read as stored";
}

// Two tipped servers still at 2026's $5.49 on a payroll of 01/04-01/17/2027, when Michigan's
// tipped rate is $6.30: the list above Finalize names each paycheck below the minimum wage with
// what it is short, (6.30 − 5.49) × 70 hours and × 58 hours; Cy at $20 an hour is not named.
TEST_F(PayrollPageShown, PaychecksBelowTheMinimumWageAreNamedBeforeFinalize) {
    // Sets the program's clock to January 2027 for the length of this test, to go with the payroll
    // dates below.
    tw::clock::testing::Scope day{"2027-01-12T10:00:00", true};
    {
        auto c = db::connect(app.db_path);
        c.execute("UPDATE payroll_runs SET period_start = '2027-01-04', period_end = "
                  "'2027-01-17', pay_date = '2027-01-22' WHERE id = ?",
                  {run_});
        c.execute("UPDATE employees SET hourly_rate = 5.49, min_wage_class = 'tipped' WHERE id "
                  "IN (?, ?)",
                  {emps_[0], emps_[1]});
        c.execute("UPDATE run_inputs SET hours_wk1 = 40, hours_wk2 = 30 WHERE employee_id = ?",
                  {emps_[0]});
        c.execute("UPDATE run_inputs SET hours_wk1 = 30, hours_wk2 = 28 WHERE employee_id = ?",
                  {emps_[1]});
        c.commit();
        // Calculated for real instead of with add_lines, since the shortfall depends on the hours,
        // rates and dates just set. The commit before it saves those, the one after it the lines.
        tw::engine::compute_run(c, run_);
        c.commit();
    }
    const std::string body = page();
    EXPECT_TRUE(has(
        body, testing_views::escaped(
                  "Below the minimum wage in force on the days worked: Ann Able is $56.70 short: "
                  "$5.49 an hour for 70 hours is below the Michigan tipped rate $6.30 "
                  "(tips must bring it to $15.00); Bo Baker is $46.98 short: $5.49 an "
                  "hour for 58 hours is below the Michigan tipped rate $6.30 (tips "
                  "must bring it to $15.00). Raise the rate on the employee's page "
                  "and calculate again (MCL 408.934).")))
        << body.substr(body.find("Ready to finalize"), 4000);
    EXPECT_FALSE(has(body, "Cy Cole is $"));
}

// Lines figured with another year's tax table: the page says what stops Finalize in the words
// of the tick that lets it go, and marks the tick as needed, so the question isn't asked first.
TEST_F(PayrollPageShown, AnotherYearsTableIsNamedBeforeFinalizeInTheTicksOwnWords) {
    add_lines();
    {
        auto c = db::connect(app.db_path);
        // Marks all the lines as figured with another year's table. Their version, 2026.1, comes
        // from add_lines and is what the tick names.
        c.execute("UPDATE pay_lines SET detail='{\"tt_mismatch\": true}' WHERE run_id=?", {run_});
        c.commit();
    }
    const std::string tick = "Use the older tax table (version 2026.1) for this payroll";
    std::string body = page();
    EXPECT_TRUE(has(body, " <span>" + tick + "</span></label>"));
    // data-needed is on the tick while the answer is still owed. The sentence above Finalize
    // repeats the tick's label word for word, so both are built from the same text here and can't
    // drift apart unnoticed.
    EXPECT_TRUE(has(body, "name=\"confirm_table\" value=\"1\" data-needed=\"1\""));
    EXPECT_TRUE(has(body, "This year&#39;s tax table isn&#39;t installed: install it, or tick "
                          "&#34;" +
                              tick + "&#34; below."));

    // Given once at an earlier finalize, the tick is no longer needed.
    {
        auto c = db::connect(app.db_path);
        // Any stored time counts as the answer given. The box stays on the page, but nothing on it
        // is marked as needed any more.
        c.execute("UPDATE payroll_runs SET tt_confirmed='2027-01-01T09:00:00' WHERE id=?", {run_});
        c.commit();
    }
    body = page();
    EXPECT_TRUE(has(body, " <span>" + tick + "</span></label>"));
    EXPECT_FALSE(has(body, "data-needed"));
}

// A payroll of a year whose W-2s were made names, before Finalize, whose W-2 it changes, with
// the tick that finalizes it all the same; the question carries the tick once given.
TEST_F(PayrollPageShown, W2sAlreadyMadeThatThePayrollChangesAreNamedBeforeFinalize) {
    add_lines();
    // No W-2s made yet, so there is nothing to ask, even with lines ready to finalize.
    EXPECT_FALSE(has(page(), "w2-confirm"));
    {
        auto c = db::connect(app.db_path);
        // The page learns that W-2s exist from this log entry: the note names the year, and the
        // time it was written gives the 01/25/2027 in the sentence.
        c.execute("INSERT INTO change_log (at, company_id, kind, entity, entity_id, note) VALUES "
                  "('2027-01-25 15:00:00', ?, 'w2', 'company', ?, 'W-2 copies for 2026')",
                  {company_, company_});
        c.commit();
    }
    const std::string tick = "Finalize anyway: I&#39;ll give Ann Able, Bo Baker, Cy Cole a "
                             "corrected 2026 W-2 (Form W-2c)";
    std::string body = page();
    EXPECT_TRUE(has(body, "<label class=\"tt-confirm\" id=\"w2-confirm\"><input "
                          "type=\"checkbox\" name=\"confirm_w2\" value=\"1\" data-needed=\"1\""));
    EXPECT_TRUE(has(body, " <span>" + tick + "</span></label>"));
    EXPECT_TRUE(has(body, "W-2s of 2026 were already made (W-2 copies on 01/25/2027), and "
                          "finalizing this payroll changes the 2026 W-2 of Ann Able, Bo Baker, Cy "
                          "Cole: each needs a corrected W-2 (Form W-2c), and SSA a Form W-3c. "
                          "Tick the box below to finalize it all the same."));
    auto b = app.as();
    // The w2=1 in the address stands for a tick already given; the question has to pass it on as a
    // hidden field, or the answer would be lost between the two posts.
    body = b.get("/payroll/" + std::to_string(run_) + "?confirm=finalize&w2=1").body;
    EXPECT_TRUE(has(body, "<input type=\"hidden\" name=\"confirm_w2\" value=\"1\">"));
}

// Finalize asks once, with the paychecks and the net pay the page shows: the lines' nets
// $1,234.50 + $1,200.00 + $1,190.25 = $3,624.75. A page asked by a post without the answer shows
// the question as a card whose form sends the answer and what the page showed.
TEST_F(PayrollPageShown, FinalizeAsksWithThePaychecksAndNetThePageShows) {
    EXPECT_FALSE(has(page(), "finalize-dialog")) << "nothing to finalize before Calculate";
    add_lines();
    // Built once and looked for in both places, the dialog and the card, so the two have to word
    // it alike.
    const std::string question = "Finalize payroll #" + std::to_string(run_) +
                                 ": 3 paychecks, net $3,624.75? This locks it.";
    std::string body = page();
    EXPECT_TRUE(has(body,
                    "data-confirm-dialog=\"finalize-dialog\" "
                    "data-confirm-field=\"finalize_confirmed\">3. Finalize payroll</button>"));
    // Empty on the normal page and 1 on the card: the value is what tells a post that was
    // confirmed from one that wasn't.
    EXPECT_TRUE(has(body, "<input type=\"hidden\" name=\"finalize_confirmed\" value=\"\">"));
    EXPECT_TRUE(has(body, "<p id=\"finalize-question\"><strong>" + question + "</strong></p>"));
    EXPECT_TRUE(has(body, "<script src=\"/static/finalize_confirm.js\" defer></script>"));
    EXPECT_FALSE(has(body, "id=\"confirm-finalize\""));

    auto b = app.as();
    // The same card with and without the tax table answer. The hidden confirm_table field may be
    // there just when the address carried it, so the check goes both ways.
    for (const std::string query : {"?confirm=finalize", "?confirm=finalize&table=1"}) {
        SCOPED_TRACE(query);
        const auto r = b.get("/payroll/" + std::to_string(run_) + query);
        ASSERT_EQ(r.status, 200);
        body = r.body;
        EXPECT_TRUE(has(body, "<h2 id=\"confirm-head\">" + question + "</h2>"));
        EXPECT_TRUE(has(body, "<input type=\"hidden\" name=\"finalize_confirmed\" value=\"1\">"));
        EXPECT_TRUE(has(body, "<input type=\"hidden\" name=\"action\" value=\"finalize\">"));
        auto c = db::connect(app.db_path);
        // The card must carry the fingerprint of what is shown too, as it posts Finalize just like
        // the main form.
        EXPECT_TRUE(has(body, "name=\"shown_sig\" value=\"" + preview_sig(c, run_) + "\""));
        EXPECT_EQ(has(body, "<input type=\"hidden\" name=\"confirm_table\" value=\"1\">"),
                  query.find("table=1") != std::string::npos);
    }

    // One paycheck is one paycheck; a finished payroll asks nothing.
    {
        auto c = db::connect(app.db_path);
        // Leaves Ann's line alone, which turns the wording to the singular and the net to her
        // $1,234.50.
        c.execute("DELETE FROM pay_lines WHERE run_id=? AND employee_id<>?", {run_, emps_[0]});
        c.commit();
    }
    EXPECT_TRUE(has(page(), "Finalize payroll #" + std::to_string(run_) +
                                ": 1 paycheck, net $1,234.50? This locks it."));
    set_status("final");
    body = b.get("/payroll/" + std::to_string(run_) + "?confirm=finalize").body;
    EXPECT_FALSE(has(body, "finalize-dialog"));
    EXPECT_FALSE(has(body, "id=\"confirm-finalize\""));
}

// A finished payroll lists what comes next, in a card of its own: the bank file with the day to
// send it, the checks, the stubs and the taxes with their due dates, each link a page of the
// program. Paid Friday 03/20/2026: the bank file by Wednesday 03/18; the federal deposit of a
// monthly depositor by 04/15; Michigan's monthly return by 04/20.
TEST_F(PayrollPageShown, AFinishedPayrollListsItsNextSteps) {
    add_lines();
    {
        // Ann: income tax 150.00, Social Security 97.40 and Medicare 22.78, each matched;
        // Michigan 60.00, the city 15.00. Federal deposit 150.00 + 2 x 97.40 + 2 x 22.78 = 390.36.
        auto c = db::connect(app.db_path);
        // The er_ columns are the employer's matching shares; without them the federal deposit
        // would miss half of the Social Security and Medicare. Bo's and Cy's lines have no taxes,
        // so the sums owed come from Ann alone.
        c.execute("UPDATE pay_lines SET fit=150, ss=97.40, er_ss=97.40, medicare=22.78, "
                  "er_medicare=22.78, mi_tax=60, city_tax=15 WHERE run_id=? AND employee_id=?",
                  {run_, emps_[0]});
        c.commit();
    }
    EXPECT_FALSE(has(page(), "id=\"next-steps\"")) << "a draft has none";
    set_status("final");
    const std::string run = "/payroll/" + std::to_string(run_);
    const std::string body = page();
    const auto card = body.find("id=\"next-steps\"");
    ASSERT_NE(card, std::string::npos);
    // Cuts out the card, so a link or button elsewhere on the page can't stand in for one missing
    // here.
    const std::string steps = body.substr(card, body.find("</section>", card) - card);
    // The amounts follow from add_lines: the deposit is Ann's $1,234.50, and the two checks are
    // 1,200.00 + 1,190.25 = $2,390.25.
    for (const std::string& want : {
             // The day to send it is Wednesday 03/18; once it has passed the step says so.
             testing_views::escaped("Make the bank deposit file ($1,234.50) and send it to your "
                                    "bank "),
             testing_views::escaped("banks need a direct-deposit file one or two banking days "
                                    "before the pay date, Fri 03/20/2026"),
             std::string("Wed 03/18/2026"),
             "<form method=\"post\" action=\"" + run + "/ach\">",
             std::string("<button type=\"submit\" class=\"small\">Make the bank deposit "
                         "file</button></form>"),
             testing_views::escaped("Print the 2 checks ($2,390.25) and hand them out on the pay "
                                    "date, Fri 03/20/2026."),
             "<a href=\"" + run + "/checks.pdf\">Print the checks</a>",
             "<a href=\"" + run + "/stubs.pdf\">Print pay stubs</a>",
             testing_views::escaped("Deposit the federal taxes, $390.36 (income tax, Social "
                                    "Security and Medicare), through EFTPS by Wed 04/15/2026: as a "
                                    "monthly depositor"),
             testing_views::escaped("Pay Michigan Treasury the $60.00 of Michigan income tax "
                                    "withheld with your monthly withholding return, due Mon "
                                    "04/20/2026"),
             testing_views::escaped("Pay the $15.00 of city income tax withheld to each city"),
             std::string("<a href=\"#cash-needed\">Cash needed</a>"),
         })
        EXPECT_TRUE(has(steps, want)) << want << "\n" << steps;
    EXPECT_TRUE(has(body, "id=\"cash-needed\""));
    // Nothing on the card is an error.
    EXPECT_FALSE(has(steps, "flash-error"));

    // The bank file made: the step is done, and its file downloads from the Payments card.
    auto c = db::connect(app.db_path);
    // The file's own date and total, 03/16/2026 and $1,234.50, are what the finished step repeats.
    c.execute("INSERT INTO ach_files (company_id, run_id, file_name, entry_count, total_credit, "
              "created_at) VALUES (?, ?, 'PPD_1.txt', 1, 1234.5, '2026-03-16 09:30:00')",
              {company_, run_});
    c.commit();
    const std::string after = page();
    EXPECT_TRUE(has(after, "<li class=\"done\"><span class=\"visually-hidden\">Done: </span>" +
                               testing_views::escaped("Bank deposit file made 03/16/2026 "
                                                      "($1,234.50). Upload it on your bank's "
                                                      "website ")));
    EXPECT_TRUE(has(after, "<a href=\"#checks\">Download it</a>"));
    EXPECT_TRUE(has(after, "id=\"checks\""));
}

TEST_F(PayrollPageShown, CheckThisTicksNameTheWarningsThePageShowed) {
    auto c = db::connect(app.db_path);
    // Three finished payrolls of 80 hours, then 30 on this one: Ann's hours get a warning.
    for (const char* end : {"2026-02-01", "2026-02-15", "2026-03-01"}) {
        // The end date serves three times: thirteen days back for the start, which makes a period
        // of fourteen days, as the end, and as the pay date.
        c.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status) VALUES (?, date(?, '-13 days'), ?, ?, 'final')",
                  {company_, std::string(end), std::string(end), std::string(end)});
        // The id is read before this insert runs, so it is still the payroll's; the line then
        // becomes the last row.
        c.execute("INSERT INTO pay_lines (run_id, employee_id, reg_hours, gross, net) VALUES (?, "
                  "?, 80, 1600, 1300)",
                  {c.last_insert_rowid(), emps_[0]});
    }
    c.execute("INSERT INTO pay_lines (run_id, employee_id, reg_hours, gross, net) VALUES (?, ?, "
              "30, 600, 500)",
              {run_, emps_[0]});
    c.commit();
    // Asks the engine for the warnings first, so the id in the page can be compared with the real
    // one and not a typed text. There must be exactly one, on Ann.
    const auto checks = engine::review_checks(c, run_);
    ASSERT_EQ(checks.size(), 1u);
    ASSERT_EQ(checks[0].warnings.size(), 1u);
    const std::string body = page();
    const std::string id = std::to_string(emps_[0]);
    // The page posts two things for the line: which warnings it showed and which were ticked. Both
    // use the warning's own id, so a tick can be matched to the very warning it was given for.
    EXPECT_TRUE(
        has(body, "name=\"review_shown_" + id + "\" value=\"" + checks[0].warnings[0].id + "\""));
    EXPECT_TRUE(
        has(body, "name=\"review_ack_" + id + "\" value=\"" + checks[0].warnings[0].id + "\""));
    EXPECT_TRUE(has(body, "id=\"check-this-head\""));
    EXPECT_TRUE(has(body, web::escape_html("1 \"Check this\" warning to look at and tick.")));
}

TEST_F(PayrollPageShown, FinishedPayrollShowsItsMainButtonAndWritesNothing) {
    add_lines();
    set_status("final");
    std::string body = page();
    EXPECT_EQ(app.setting(sig_key(run_)), "");
    // Ann's $1,234.50 goes by deposit and no file exists, so the bank file is the main button.
    EXPECT_TRUE(has(body, "Make the bank deposit file"));
    EXPECT_FALSE(has(body, "Ready to finalize?"));
    EXPECT_FALSE(has(body, "name=\"hours_wk1_"));
    // The deposit shows only its account's last four digits.
    EXPECT_TRUE(has(body, "Checking ending 6789"));
    EXPECT_FALSE(has(body, "000123456789"));
    EXPECT_FALSE(has(body, "123-45-6789"));
    // A finished payroll is fixed by Void & correct or Void, or, while nothing of it went out,
    // deleted outright with a reason.
    const std::string run_path = "action=\"/payroll/" + std::to_string(run_);
    EXPECT_TRUE(has(body, "id=\"corrections\""));
    EXPECT_TRUE(has(body, run_path + "/correct\""));
    EXPECT_TRUE(has(body, run_path + "/void\""));
    EXPECT_TRUE(has(body, run_path + "/delete_final\""));
    EXPECT_FALSE(has(body, "name=\"del_given_out_ok\""));
    EXPECT_FALSE(has(body, run_path + "/delete\""));

    // Once the bank file is made, the checks are next; a printed check counts as given out.
    auto c = db::connect(app.db_path);
    // The check is marked printed once. Together with the file below, this moves the payroll from
    // nothing given out to both kinds given out.
    c.execute("INSERT INTO checks (company_id, run_id, employee_id, check_number, amount, payee, "
              "print_count) VALUES (?, ?, ?, 1001, 1200, 'Bo Baker', 1)",
              {company_, run_, emps_[1]});
    c.execute("INSERT INTO ach_files (company_id, run_id, file_name, entry_count, total_credit) "
              "VALUES (?, ?, 'PPD_1.txt', 1, 1234.5)",
              {company_, run_});
    c.commit();
    body = page();
    // The button goes once the file exists, and the checks take its place, the same order the main
    // button's cases give.
    EXPECT_FALSE(has(body, "Make the bank deposit file"));
    EXPECT_TRUE(has(body, "Print the checks"));
    // Checks on blank stock without the bank line are said before they are printed; pre-printed
    // stock carries its own.
    EXPECT_TRUE(has(body, "id=\"micr-problem\""));
    EXPECT_TRUE(has(body, "The checks print without the bank line (MICR) that bank machines "
                          "read: turn on MICR printing and choose the MICR font in Company Setup "
                          "&gt; Paper checks."));
    // Turned on and off again: the note on the missing bank line follows the setting at each view,
    // and it is back for the checks that come after.
    c.execute("UPDATE companies SET check_preprinted=1 WHERE id=?", {company_});
    c.commit();
    EXPECT_FALSE(has(page(), "id=\"micr-problem\""));
    c.execute("UPDATE companies SET check_preprinted=0 WHERE id=?", {company_});
    c.commit();
    body = page();
    // The file downloads from its row, and making it again asks for a reason.
    const auto file_id =
        c.query_one("SELECT id FROM ach_files WHERE file_name = 'PPD_1.txt'")->integer("id");
    EXPECT_TRUE(
        has(body, "<a href=\"/payroll/ach/" + std::to_string(file_id) + "\">PPD_1.txt</a>"));
    EXPECT_TRUE(has(body, "name=\"reason\" required"));
    EXPECT_TRUE(has(body, "Already given out"));
    EXPECT_TRUE(has(body, "Check 1001 to Bo Baker"));
    // With its bank file made it can only be voided.
    EXPECT_TRUE(has(body, run_path + "/correct\""));
    // Deleting outright was offered above while nothing had gone out; with a deposit file and a
    // printed check it may no longer be.
    EXPECT_FALSE(has(body, run_path + "/delete_final\""));
}

TEST_F(PayrollPageShown, APayrollWithPaychecksLinksItsDocuments) {
    const std::string run = "/payroll/" + std::to_string(run_);
    EXPECT_FALSE(has(page(), "id=\"documents\"")) << "nothing to print before Calculate";
    add_lines();
    std::string body = page();
    EXPECT_TRUE(has(body, "id=\"documents\""));
    EXPECT_TRUE(has(body, "previews, marked DRAFT - NOT FINAL"));
    EXPECT_TRUE(has(body, "href=\"" + run +
                              "/stubs.pdf\" target=\"_blank\" rel=\"noopener\">Pay "
                              "stubs (PDF)</a>"));
    EXPECT_TRUE(has(body, "href=\"" + run + "/register\">Payroll register</a>"));
    EXPECT_TRUE(has(body, "href=\"" + run + "/cash-needed\""));
    // Checks get their numbers later than the figures, so a calculated draft has stubs and a
    // register but no checks to link.
    EXPECT_FALSE(has(body, "Checks (PDF)")) << "no check numbered yet";

    set_status("final");
    auto c = db::connect(app.db_path);
    // One numbered check, not yet printed, is enough for the link to the checks to appear.
    c.execute("INSERT INTO checks (company_id, run_id, employee_id, check_number, amount, payee) "
              "VALUES (?, ?, ?, 1001, 1200, 'Bo Baker')",
              {company_, run_, emps_[1]});
    c.commit();
    body = page();
    EXPECT_FALSE(has(body, "previews, marked DRAFT"));
    EXPECT_TRUE(has(body, "href=\"" + run + "/stubs.pdf\""));
    EXPECT_TRUE(has(body, "href=\"" + run + "/register\""));
    EXPECT_TRUE(has(body, "href=\"" + run +
                              "/checks.pdf\" target=\"_blank\" rel=\"noopener\">Checks "
                              "(PDF)</a>"));
}

TEST_F(PayrollPageShown, ACorrectionWarnsWhatItsOriginalAlreadyPaidOut) {
    add_lines();
    auto c = db::connect(app.db_path);
    // The original is a void payroll of the same period, with one deposit and one check of its
    // own. It is linked to the draft last, once its rows are there.
    c.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status) "
              "VALUES (?, '2026-03-02', '2026-03-15', '2026-03-20', 'void')",
              {company_});
    const auto orig = c.last_insert_rowid();
    c.execute("INSERT INTO pay_lines (run_id, employee_id, net, dd_amount) VALUES (?, ?, 1234.5, "
              "1234.5)",
              {orig, emps_[0]});
    c.execute("INSERT INTO ach_files (company_id, run_id, file_name, entry_count, total_credit, "
              "created_at) VALUES (?, ?, 'PPD_7.txt', 1, 1234.5, '2026-03-18 14:05:00')",
              {company_, orig});
    c.execute("INSERT INTO checks (company_id, run_id, check_number, amount, payee, status, "
              "print_count) VALUES (?, ?, 1001, 1200, 'Bo Baker', 'void', 1)",
              {company_, orig});
    // This link turns the plain draft into a correction; the page follows it to the original's
    // lines, file and check.
    c.execute("UPDATE payroll_runs SET replaces_run_id = ? WHERE id = ?", {orig, run_});
    c.commit();
    const std::string body = page();
    EXPECT_TRUE(has(body, "id=\"original-paid\""));
    // The card has the id, and the note in the ready list links to it, so one can't be renamed
    // without the other.
    EXPECT_TRUE(has(body, "href=\"#original-paid\""));
    EXPECT_TRUE(has(body, "Payroll #" + std::to_string(orig) +
                              ", which this payroll corrects, already paid $1,234.50 by direct "
                              "deposit (its bank file was made) and 1 check ($1,200.00)."));
    EXPECT_TRUE(has(body, "PPD_7.txt"));
    // When its file was made, on the company's clock once (14:05 UTC is 10:05 AM in Michigan).
    EXPECT_TRUE(has(body, "<td>03/18/2026 10:05 AM EDT</td>")) << body;
    // The original's file is only shown: this draft has no bank file to make again.
    EXPECT_FALSE(has(body, "Make the file again"));
}

TEST_F(PayrollPageShown, HandwrittenChecksStillToWriteAreListed) {
    add_lines();
    set_status("final");
    auto c = db::connect(app.db_path);
    // With deposits off and checks written by hand, the payroll's own step is to write the checks:
    // Bo's $1,200.00 and Cy's $1,190.25, the check amounts from add_lines.
    c.execute("UPDATE companies SET check_method = 'handwritten', feature_direct_deposit = 0");
    c.commit();
    const std::string body = page();
    EXPECT_TRUE(has(body, "Checks still to write by hand"));
    EXPECT_TRUE(has(body, "Bo Baker: $1,200.00"));
    EXPECT_TRUE(has(body, "Cy Cole: $1,190.25"));
    EXPECT_TRUE(has(body, "Record the checks written by hand"));
}

TEST_F(PayrollPageShown, OldProgramAndVoidedPayrollsGetNoReadyListCashOrMainButton) {
    add_lines();
    set_status("final");
    auto c = db::connect(app.db_path);
    // An imported payroll was already paid elsewhere, so its page says so and offers no cash
    // figure, bank file, stubs or correction, although it is final and has lines.
    c.execute("UPDATE payroll_runs SET run_type = 'imported' WHERE id = ?", {run_});
    c.commit();
    std::string body = page();
    EXPECT_TRUE(has(body, testing_views::escaped("This payroll's checks were paid by your old "
                                                 "payroll program")));
    EXPECT_FALSE(has(body, "id=\"cash-needed\""));
    EXPECT_FALSE(has(body, "Make the bank deposit file"));
    EXPECT_FALSE(has(body, "Print pay stubs"));
    EXPECT_FALSE(has(body, "id=\"corrections\""));

    // The type is put back so that what is missing below comes from the void status alone.
    c.execute("UPDATE payroll_runs SET run_type = 'regular', status = 'void' WHERE id = ?", {run_});
    c.commit();
    body = page();
    EXPECT_TRUE(has(body, "id=\"cash-needed\"")); // its lines still show what they needed
    EXPECT_FALSE(has(body, "Make the bank deposit file"));
    EXPECT_FALSE(has(body, "Ready to finalize?"));
    EXPECT_FALSE(has(body, "id=\"corrections\""));
    EXPECT_TRUE(has(body, "Ann Able"));
}

TEST_F(PayrollPageShown, ExpensesColumnsWhenTheSettingIsOnOrALineCarriesThem) {
    const std::string column = "<th scope=\"col\" class=\"money\">Expenses</th>";
    add_lines();
    set_status("final");
    EXPECT_FALSE(has(page(), column));
    // The setting is off, but a line still pays back expenses: the columns show them.
    auto c = db::connect(app.db_path);
    // Just Bo's line changes. One amount above zero is enough to show the column for the whole
    // payroll.
    c.execute("UPDATE pay_lines SET reimburse = 25.5 WHERE employee_id = ?", {emps_[1]});
    c.commit();
    std::string body = page();
    EXPECT_TRUE(has(body, column));
    EXPECT_TRUE(has(body, "$25.50"));
    // Set back to zero so that the setting alone has to bring the column the second time.
    c.execute("UPDATE pay_lines SET reimburse = 0");
    c.execute("UPDATE companies SET feature_reimburse = 1");
    c.commit();
    EXPECT_TRUE(has(page(), column));
}

TEST_F(PayrollPageShown, SemimonthlyHoursAreTypedPerWorkweekPiece) {
    auto c = db::connect(app.db_path);
    // The two changes work together: semimonthly periods don't start with the workweek, and the
    // workweek's first day decides where they are cut.
    c.execute("UPDATE companies SET pay_frequency = 'semimonthly', workweek_start_day = 0");
    // March 1, 2026 is a Sunday: the period cuts into Sunday alone and two Monday weeks.
    c.execute("UPDATE payroll_runs SET period_start = '2026-03-01', period_end = '2026-03-15'");
    // One entry per piece, in date order: 8 + 40 + 32.5 = 80.5, and that sum is what hours_wk1
    // holds. hours_wk2 isn't used and stays 0.
    c.execute("UPDATE run_inputs SET week_hours = '[8.0, 40.0, 32.5]', hours_wk1 = 80.5, "
              "hours_wk2 = 0");
    c.commit();
    const std::string body = page();
    const std::string id = std::to_string(emps_[0]);
    EXPECT_TRUE(has(body, "name=\"week_hours_0_" + id + "\" value=\"8\""));
    EXPECT_TRUE(has(body, "name=\"week_hours_1_" + id + "\" value=\"40\""));
    EXPECT_TRUE(has(body, "name=\"week_hours_2_" + id + "\" value=\"32.5\""));
    // Three pieces give the boxes 0, 1 and 2. A fourth, or the usual first week box beside them,
    // would let the same hours be typed twice.
    EXPECT_FALSE(has(body, "name=\"week_hours_3_" + id + "\""));
    EXPECT_FALSE(has(body, "name=\"hours_wk1_" + id + "\""));
    for (const char* label : {">03/01", ">03/02-03/08<", ">03/09-03/15<"})
        EXPECT_TRUE(has(body, label)) << label;
}

// Approved time off isn't added to a line that takes its hours from the Timesheet; the page
// names what is not on the payroll. Hours worked on the Timesheet leave the approved vacation
// already on the line where it is: only Timesheet vacation hours would take its place.
TEST_F(PayrollPageShown, ApprovedTimeOffLeftOffForTheTimesheetIsNamed) {
    const auto ann = emps_[0], bo = emps_[1], cy = emps_[2];
    auto c = db::connect(app.db_path);
    // Adds one request and returns its id, so the first can be marked as already on this payroll.
    auto request = [&](std::int64_t emp, const char* kind, const char* start, const char* end,
                       double amount, const char* unit, const char* status) {
        c.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, "
                  "end_date, amount, unit, status) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                  {company_, emp, kind, start, end, amount, unit, status});
        return c.last_insert_rowid();
    };
    const auto on_run =
        request(ann, "vacation", "2026-03-03", "2026-03-03", 8, "hours", "approved");
    c.execute("INSERT INTO time_off_applied (request_id, run_id, amount) VALUES (?, ?, 8)",
              {on_run, run_});
    // For the draft of 2026-03-02 to 2026-03-15 just Ann's sick time and Cy's day are missing. Her
    // vacation of 03-03 is on it already, the one of 03-10 is pending and the one of 03-16 falls
    // after the period. Bo's is approved but he has no Timesheet day, so the reason given doesn't
    // fit him.
    request(ann, "sick", "2026-03-05", "2026-03-06", 4, "hours", "approved");
    request(ann, "vacation", "2026-03-10", "2026-03-10", 8, "hours", "pending");
    request(ann, "vacation", "2026-03-16", "2026-03-17", 16, "hours", "approved");
    request(bo, "vacation", "2026-03-10", "2026-03-10", 8, "hours", "approved");
    request(cy, "floating", "2026-03-12", "2026-03-12", 1, "days", "approved");
    for (auto emp : {ann, cy})
        c.execute("INSERT INTO timesheet_days (company_id, employee_id, work_date, worked) "
                  "VALUES (?, ?, '2026-03-04', 8)",
                  {company_, emp});
    c.commit();
    engine::timesheet_into_drafts(c); // as saving the days does

    const std::string body = page();
    const std::string why = "'s approved time off is not on this payroll because their hours "
                            "come from the Timesheet: ";
    EXPECT_TRUE(has(
        body, testing_views::escaped("Ann Able" + why +
                                     "Sick time 4 hours (03/05/2026 to 03/06/2026). Type it on the "
                                     "Timesheet to pay it.")))
        << body;
    EXPECT_TRUE(has(body, testing_views::escaped("Cy Cole" + why +
                                                 "Personal day 1 day (03/12/2026). Type it on "
                                                 "the Timesheet to pay it.")));
    EXPECT_FALSE(has(body, testing_views::escaped("Bo Baker" + why)));
    // Bringing the Timesheet into the draft must not have taken off the vacation applied before
    // it: Ann's day there has hours worked and no vacation.
    EXPECT_TRUE(c.query_one("SELECT 1 FROM time_off_applied WHERE request_id=?", {on_run}));

    // Nothing can be typed on a finished payroll any more: no note.
    set_status("final");
    // The sentence is searched without a name, so it may not appear for anyone.
    EXPECT_FALSE(has(page(), testing_views::escaped(why)));
}

// A row whose hours come from the Timesheet shows them, marked and read-only, with the way back
// to typed hours; the other rows stay typed.
TEST_F(PayrollPageShown, TimesheetRowsAreShownNotTyped) {
    auto c = db::connect(app.db_path);
    c.execute("INSERT INTO timesheet_days (company_id, employee_id, work_date, worked) VALUES (?, "
              "?, '2026-03-04', 7.5)",
              {company_, emps_[1]});
    c.commit();
    engine::timesheet_into_drafts(c); // as saving the day does
    const std::string body = page();
    const std::string bo = body.substr(body.find("id=\"line-" + std::to_string(emps_[1]) + "\""));
    // Ends at the first closing tag, so the marks and the read-only boxes are looked for in Bo's
    // own row.
    const std::string bo_row = bo.substr(0, bo.find("</tr>"));
    EXPECT_TRUE(has(bo_row, "hours from the Timesheet")) << bo_row;
    EXPECT_TRUE(has(bo_row, "value=\"7.5\"")) << bo_row;
    EXPECT_TRUE(has(bo_row, "readonly"));
    // The button clears his Timesheet days for typed hours again, and back_run brings the owner
    // back to this payroll afterwards.
    EXPECT_TRUE(has(body, "formaction=\"/timesheet/" + std::to_string(emps_[1]) + "/clear?"));
    EXPECT_TRUE(has(body, "back_run=" + std::to_string(run_)));
    const std::string ann = body.substr(body.find("id=\"line-" + std::to_string(emps_[0]) + "\""));
    EXPECT_FALSE(has(ann.substr(0, ann.find("</tr>")), "readonly"));
}

// A sick day on the Timesheet fills only the sick box: the hours worked stay the payroll's to
// type.
TEST_F(PayrollPageShown, ASickDayOnTheTimesheetLeavesTheHoursBoxesTyped) {
    auto c = db::connect(app.db_path);
    c.execute("INSERT INTO timesheet_days (company_id, employee_id, work_date, sick) VALUES (?, "
              "?, '2026-03-04', 8)",
              {company_, emps_[1]});
    c.commit();
    engine::timesheet_into_drafts(c); // as saving the day does
    const std::string body = page();
    const std::string bo = body.substr(body.find("id=\"line-" + std::to_string(emps_[1]) + "\""));
    const std::string bo_row = bo.substr(0, bo.find("</tr>"));
    const std::string sid = std::to_string(emps_[1]);
    // Cuts one box from its name to the end of its tag, since several boxes share the row and
    // readonly on one must not be taken for another's.
    auto box = [&](const std::string& name) {
        const std::string from = bo_row.substr(bo_row.find("name=\"" + name + "\""));
        return from.substr(0, from.find('>'));
    };
    EXPECT_FALSE(has(box("hours_wk1_" + sid), "readonly")) << bo_row;
    EXPECT_TRUE(has(box("sick_hours_" + sid), "readonly")) << bo_row;
    EXPECT_FALSE(has(box("vacation_hours_" + sid), "readonly")) << bo_row;
    EXPECT_TRUE(has(body, "Sick hours come from the Timesheet; change them there."));
}

// A draft shown reads only: while another window holds the write lock (a save, a finalize) the
// page answers at once, and a Timesheet day removed meanwhile is out of it once the drafts are
// brought up to date.
TEST_F(PayrollPageShown, ADraftShownAgainReadsOnlyWhileAnotherWindowWrites) {
    add_lines();
    auto c = db::connect(app.db_path);
    c.execute("INSERT INTO timesheet_days (company_id, employee_id, work_date, worked) VALUES (?, "
              "?, '2026-03-04', 7.5)",
              {company_, emps_[1]});
    c.commit();
    engine::timesheet_into_drafts(c); // as saving the day does
    const std::string bo = "id=\"line-" + std::to_string(emps_[1]) + "\"";
    // Bo's row alone, used before the lock, under it and after the day is removed.
    auto bo_row = [&](const std::string& body) {
        const std::string from = body.substr(body.find(bo));
        return from.substr(0, from.find("</tr>"));
    };
    // The page shows the fingerprint of what it shows (in its form: nothing is stored by a view).
    EXPECT_TRUE(has(page(), "name=\"shown_sig\" value=\"" + preview_sig(c, run_) + "\""));
    EXPECT_EQ(app.setting(sig_key(run_)), "");

    {
        // A second connection stands for the other window. It stays open through the page view,
        // and the braces end it before the test writes again.
        auto other = db::connect(app.db_path);
        db::Transaction writing(other);
        // One row changed shows that the write really took place, so the transaction holds the
        // write lock while the page is asked for.
        ASSERT_EQ(writing.execute("UPDATE companies SET name = 'Acme Bakery Inc' WHERE id = ?",
                                  {company_}),
                  1);
        // A page that tried to write would have to wait for the lock or fail. The steady clock is
        // used because it can't jump when the computer's time is set.
        const auto t0 = std::chrono::steady_clock::now();
        const std::string body = page();
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
        EXPECT_TRUE(has(bo_row(body), "hours from the Timesheet")) << bo_row(body);
        EXPECT_TRUE(has(body, "id=\"preview-card\""));
        // Gives up the lock and the new name, so the delete below can go ahead.
        writing.rollback();
    }
    EXPECT_EQ(app.setting(sig_key(run_)), "");

    c.execute("DELETE FROM timesheet_days WHERE employee_id = ?", {emps_[1]});
    c.commit();
    // The draft isn't changed by removing the day itself; this call takes the hours off again, and
    // the view after it just shows the result.
    engine::timesheet_into_drafts(c);
    const std::string body = page();
    EXPECT_FALSE(has(bo_row(body), "hours from the Timesheet")) << bo_row(body);
    // The row's own mark must be cleared as well as the words on the page, or the boxes would stay
    // tied to a Timesheet that has nothing for Bo.
    EXPECT_EQ(c.query_one("SELECT ts_used FROM run_inputs WHERE run_id = ? AND employee_id = ?",
                          {run_, emps_[1]})
                  ->integer("ts_used"),
              0);
    EXPECT_EQ(app.setting(sig_key(run_)), "");
}

TEST_F(PayrollPageShown, AnotherCompanysPayrollIsNotFound) {
    // The payroll is real and committed, so the 404 comes from its belonging to another company
    // and not from a missing row. The answer is the same as for an id that doesn't exist, which
    // gives nothing away about the other company.
    auto c = db::connect(app.db_path);
    c.execute("INSERT INTO companies (name) VALUES ('Other')");
    const auto other = c.last_insert_rowid();
    c.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date) VALUES "
              "(?, '2026-03-02', '2026-03-15', '2026-03-20')",
              {other});
    const auto foreign = c.last_insert_rowid();
    c.commit();
    auto b = app.as();
    EXPECT_EQ(b.get("/payroll/" + std::to_string(foreign)).status, 404);
}

} // namespace
} // namespace tw::views::runs
