// The journal entry of a payroll: its sums, its lines worked by hand from the pay lines, the
// balance to the cent, and the memo, number and date.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/digest.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/finalize.hpp"
#include "output/accountant/accounts.hpp"
#include "output/accountant/exports.hpp"
#include "output/accountant/journal.hpp"
#include "output/accountant/journal_csv.hpp"
#include "store/vault.hpp"
#include "support/golden.hpp"
#include "support/test_db.hpp"
#include "taxes/tables/store.hpp"

namespace tw::accountant {
namespace {

// TW_TEST_DATA_DIR is a string literal that the compiler joins with the one after it. The closing
// slash is needed because the tests append bare file names.
const std::string DATA = TW_TEST_DATA_DIR "/journal/";

using Figures = std::map<std::string, double>;

// One line of an entry as worked by hand. `account` is the short key the journal uses, such as
// "er_taxes", not the name a company gives it; an unused side is 0.
struct Expected {
    const char* account;
    double debit;
    double credit;
};

// Rounds to whole cents so that amounts can be compared and added as integers. A product can fall
// a hair beside the cent, such as 8896.9999999 for 8897, and llround puts it right.
long long cents(double x) {
    return std::llround(x * 100.0);
}

// The fixture writes finished payrolls straight into the tables, without the engine, so a test can
// set figures that don't agree with each other. All pay lines go to one employee, since an entry
// adds up the whole payroll.
class Journal : public testing::EncryptedDb {
protected:
    std::int64_t company_ = 0, emp_ = 0;
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Lakeshore Bakery')");
        company_ = conn_.last_insert_rowid();
        conn_.execute(
            "INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'A', 'B')",
            {company_});
        emp_ = conn_.last_insert_rowid();
        conn_.commit();
    }
    // Writes a finished payroll with one pay line for each map in `lines`; the keys are column
    // names of pay_lines, and a column left out gets the table's default. An empty list makes a
    // payroll without pay lines, while a list holding an empty map makes one pay line without
    // figures.
    std::int64_t payroll(const std::vector<Figures>& lines, const char* run_type = "regular",
                         const char* start = "2026-03-02", const char* end = "2026-03-15",
                         const char* pay = "2026-03-20", std::int64_t id = 0) {
        // An id of 0 leaves it to the database.
        conn_.execute("INSERT INTO payroll_runs (id, company_id, period_start, period_end, "
                      "pay_date, status, run_type) VALUES (NULLIF(?, 0), ?, ?, ?, ?, 'final', ?)",
                      {id, company_, start, end, pay, run_type});
        // Taken before the pay lines are inserted, as each of those changes the last row id.
        const auto run = conn_.last_insert_rowid();
        for (const auto& figures : lines) {
            // Columns, marks and parameters grow in step, so the third mark belongs to the first
            // figure: gross and net give "run_id, employee_id, gross, net" and four marks. The
            // names are joined into the text because SQL binds values only.
            std::string cols = "run_id, employee_id", marks = "?, ?";
            db::Params params{run, emp_};
            for (const auto& [column, amount] : figures) {
                cols += ", " + column;
                marks += ", ?";
                params.emplace_back(amount);
            }
            conn_.execute("INSERT INTO pay_lines (" + cols + ") VALUES (" + marks + ")", params);
        }
        conn_.commit();
        return run;
    }
    db::Row run(std::int64_t id) {
        return *conn_.query_one("SELECT * FROM payroll_runs WHERE id = ?", {id});
    }
};

// Two paychecks (the reviewer's worked payroll). A: hourly with tips, 401(k), HSA, cafeteria,
// after-tax, a reimbursement and a time-bank payout. B: salaried with 401(k), Roth 401(k), a
// garnishment and time-bank savings. Each net is gross - cash tips - taxes - deductions +
// reimbursement + time bank paid out.
const Figures A = {
    {"gross", 1500},         {"tips_cash", 100},  {"tips_charged", 200},     {"fit", 120},
    {"ss", 88.97},           {"medicare", 20.81}, {"mi_tax", 58.65},         {"city_tax", 15},
    {"total_taxes", 303.43}, {"er_ss", 88.97},    {"er_medicare", 20.81},    {"futa", 8.61},
    {"suta", 38.75},         {"er_hsa", 50},      {"ded_401k", 60},          {"ded_hsa", 25},
    {"ded_125", 40},         {"ded_post", 10},    {"total_deductions", 135}, {"reimburse", 45},
    {"tb_out", 100},         {"net", 1106.57}};
// The deductions include what goes into the time bank: 125 + 25 + 150 + 40 = 340, so the net is
// 2,500 - 539 - 340 = 1,621.
const Figures B = {
    {"gross", 2500},           {"fit", 250},         {"ss", 155},      {"medicare", 36.25},
    {"mi_tax", 97.75},         {"total_taxes", 539}, {"er_ss", 155},   {"er_medicare", 36.25},
    {"ded_401k", 125},         {"ded_roth401k", 25}, {"garnish", 150}, {"tb_in", 40},
    {"total_deductions", 340}, {"net", 1621}};

// A and B together, in the order of the entry's lines. Wages are 4,000 less 100 of cash and 200 of
// charged tips = 3,700. Social security is both shares, 2 x 243.97 = 487.94. The employer's taxes
// are 243.97 + 57.06 + 8.61 + 38.75 = 348.39. ret401k joins 60, 125 and the Roth 25 = 210. The
// time bank pays out 100 less 40 put in = 60, a debit. Cash is 1,106.57 + 1,621 = 2,727.57.
const std::vector<Expected> WORKED = {
    {"wages", 3700.00, 0},     {"tips", 200.00, 0},     {"er_taxes", 348.39, 0},
    {"er_benefits", 50.00, 0}, {"reimburse", 45.00, 0}, {"fit", 0, 370.00},
    {"ss", 0, 487.94},         {"medicare", 0, 114.12}, {"mi", 0, 156.40},
    {"city", 0, 15.00},        {"futa", 0, 8.61},       {"suta", 0, 38.75},
    {"ret401k", 0, 210.00},    {"hsa", 0, 75.00},       {"sec125", 0, 40.00},
    {"posttax", 0, 10.00},     {"garnish", 0, 150.00},  {"timebank", 60.00, 0},
    {"cash", 0, 2727.57}};

// Works on a copy, so A and B stay as they are for the other tests. A key already there is
// overwritten and a new one is added, as dd_amount is in the fingerprint test.
Figures with(Figures f, const Figures& changes) {
    for (const auto& [k, v] : changes)
        f[k] = v;
    return f;
}

// Swaps in the line for the same account and keeps its place. An account that isn't in the list
// changes nothing, so a mistyped key would leave the expected lines as they were.
std::vector<Expected> replaced(std::vector<Expected> lines, const Expected& line) {
    for (auto& l : lines)
        if (std::string(l.account) == line.account)
            l = line;
    return lines;
}

// Puts a line where the journal puts it, since the test compares by position: "other" has to come
// right before "cash". An unknown `before` leaves the list as it was.
std::vector<Expected> inserted_before(std::vector<Expected> lines, const char* before,
                                      const Expected& line) {
    for (auto it = lines.begin(); it != lines.end(); ++it)
        if (std::string(it->account) == before) {
            // The insert invalidates `it`, so the loop has to end here.
            lines.insert(it, line);
            break;
        }
    return lines;
}

struct Variant {
    const char* name;
    std::vector<Figures> lines;
    std::vector<Expected> expected;
};

// Several cases turn on the net pay line, which takes up what is left between the two sides. With
// A's net at 1,106.56 the credits are a cent short, and cash is raised to 2,727.57 again. With a
// net of -50 and deductions of 149.98, cash is debited 50.00, the debits come to 150.00 and the
// missing 0.02 is credited on the same line. B's total of 350 against 340 in the deduction columns
// gives the "other" line of 10.00.
const std::vector<Variant>& variants() {
    static const std::vector<Variant> v = {
        {"the worked payroll", {A, B}, WORKED},
        // Old-program figures one cent short: the net pay line takes the cent.
        {"net one cent short", {with(A, {{"net", 1106.56}}), B}, WORKED},
        // A deduction of a kind outside the columns: only in the total.
        {"a deduction outside the columns",
         {A, with(B, {{"total_deductions", 350}, {"net", 1611}})},
         inserted_before(replaced(WORKED, {"cash", 0, 2717.57}), "cash", {"other", 0, 10.00})},
        {"nothing at all", {Figures{}}, {}},
        // Net pay of nothing with a cent left over: a net pay line is made for it.
        {"net pay of nothing, a cent over",
         {{{"gross", 100}, {"ded_post", 99.99}, {"total_deductions", 99.99}, {"net", 0}}},
         {{"wages", 100.00, 0}, {"posttax", 0, 99.99}, {"cash", 0, 0.01}}},
        {"negative net pay",
         {{{"gross", 100}, {"ded_post", 150}, {"total_deductions", 150}, {"net", -50}}},
         {{"wages", 100.00, 0}, {"posttax", 0, 150.00}, {"cash", 50.00, 0}}},
        {"negative net pay two cents off",
         {{{"gross", 100}, {"ded_post", 149.98}, {"total_deductions", 149.98}, {"net", -50}}},
         {{"wages", 100.00, 0}, {"posttax", 0, 149.98}, {"cash", 50.00, 0.02}}},
        {"tips",
         {{{"gross", 1000}, {"tips_cash", 30}, {"tips_charged", 50}, {"net", 970}}},
         {{"wages", 920.00, 0}, {"tips", 50.00, 0}, {"cash", 0, 970.00}}},
        {"reimbursement",
         {{{"gross", 500}, {"reimburse", 45.5}, {"net", 545.5}}},
         {{"wages", 500.00, 0}, {"reimburse", 45.50, 0}, {"cash", 0, 545.50}}},
        {"time bank paid out more than put in",
         {{{"gross", 1000},
           {"tb_in", 40},
           {"tb_out", 100},
           {"total_deductions", 40},
           {"net", 1060}}},
         {{"wages", 1000.00, 0}, {"timebank", 60.00, 0}, {"cash", 0, 1060.00}}},
        {"time bank savings",
         {{{"gross", 1000}, {"tb_in", 40}, {"total_deductions", 40}, {"net", 960}}},
         {{"wages", 1000.00, 0}, {"timebank", 0, 40.00}, {"cash", 0, 960.00}}},
        {"city tax",
         {{{"gross", 1000}, {"city_tax", 10}, {"total_taxes", 10}, {"net", 990}}},
         {{"wages", 1000.00, 0}, {"city", 0, 10.00}, {"cash", 0, 990.00}}},
        {"employer HSA",
         {{{"gross", 1000},
           {"er_hsa", 50},
           {"ded_hsa", 25},
           {"total_deductions", 25},
           {"net", 975}}},
         {{"wages", 1000.00, 0},
          {"er_benefits", 50.00, 0},
          {"hsa", 0, 75.00},
          {"cash", 0, 975.00}}},
        {"garnishment",
         {{{"gross", 800}, {"garnish", 120}, {"total_deductions", 120}, {"net", 680}}},
         {{"wages", 800.00, 0}, {"garnish", 0, 120.00}, {"cash", 0, 680.00}}},
        // Float noise of a thousandth of a cent rounds to nothing and never shows as -0.00.
        {"a sum of -0.001",
         {{{"gross", 100}, {"ded_post", -0.001}, {"net", 100}}},
         {{"wages", 100.00, 0}, {"cash", 0, 100.00}}},
        // A cent of net pay the other figures leave nothing for: the line taken back to nothing
        // goes, as every line of no amount does.
        {"net pay taken back to nothing",
         {{{"gross", 100}, {"ded_post", 100}, {"total_deductions", 100}, {"net", 0.01}}},
         {{"wages", 100.00, 0}, {"posttax", 0, 100.00}}},
    };
    return v;
}

TEST_F(Journal, EveryVariantGivesItsWorkedLinesAndBalancesToTheCent) {
    for (const auto& variant : variants()) {
        SCOPED_TRACE(variant.name);
        // The variants go into the same database one after another, so an entry may hold only the
        // figures of its own run.
        const auto id = payroll(variant.lines);
        const JournalEntry e = journal_entry(conn_, run(id));
        // Lines of no amount are left out of an entry, so the count matters as much as the
        // amounts. A wrong count ends the whole test, as the index below could run past the
        // shorter list.
        ASSERT_EQ(e.lines.size(), variant.expected.size());
        // Added in whole cents, where the balance can be checked exactly; sums of doubles could
        // miss by a fraction.
        long long debits = 0, credits = 0;
        for (std::size_t i = 0; i < e.lines.size(); ++i) {
            SCOPED_TRACE(variant.expected[i].account);
            EXPECT_EQ(e.lines[i].account, variant.expected[i].account);
            EXPECT_EQ(cents(e.lines[i].debit), cents(variant.expected[i].debit));
            EXPECT_EQ(cents(e.lines[i].credit), cents(variant.expected[i].credit));
            // An empty side is a plain zero, never a negative zero.
            if (e.lines[i].debit == 0.0) {
                // -0.0 == 0.0 holds, so the comparison above lets a negative zero in and only
                // signbit tells it apart.
                EXPECT_FALSE(std::signbit(e.lines[i].debit));
            }
            if (e.lines[i].credit == 0.0) {
                EXPECT_FALSE(std::signbit(e.lines[i].credit));
            }
            debits += cents(e.lines[i].debit);
            credits += cents(e.lines[i].credit);
        }
        EXPECT_EQ(debits, credits);
    }
}

TEST_F(Journal, TheWorkedPayrollAddsUpTo4403Dollars39OnEachSide) {
    const JournalEntry e = journal_entry(conn_, run(payroll({A, B})));
    double debits = 0, credits = 0;
    for (const auto& l : e.lines) {
        debits += l.debit;
        credits += l.credit;
    }
    // Debits: 3,700.00 + 200.00 + 348.39 + 50.00 + 45.00 + 60.00 = 4,403.39. The doubles are
    // rounded only after adding.
    EXPECT_EQ(cents(debits), 440339);
    EXPECT_EQ(cents(credits), 440339);
    // The totals hold every summed field, also one without a figure: dd_amount was set on neither
    // paycheck and is 0.0.
    EXPECT_EQ(e.totals.size(), SUM_FIELDS.size());
    EXPECT_DOUBLE_EQ(e.totals.at("gross"), 4000.00);
    EXPECT_DOUBLE_EQ(e.totals.at("net"), 2727.57);
    // The totals hold the employees' share alone, 88.97 + 155.00 = 243.97, while the "ss" line of
    // the entry holds both shares.
    EXPECT_DOUBLE_EQ(e.totals.at("ss"), 243.97);
    EXPECT_DOUBLE_EQ(e.totals.at("dd_amount"), 0.0);
}

TEST_F(Journal, NumberDateAndMemoOfARegularAndAnImportedPayroll) {
    const auto regular = payroll({A, B});
    const JournalEntry r = journal_entry(conn_, run(regular));
    EXPECT_EQ(r.date, "2026-03-20");
    EXPECT_EQ(r.number, "PR-" + std::to_string(regular));
    EXPECT_EQ(r.memo, "Payroll 2026-03-02 to 2026-03-15, paid 2026-03-20 (Tallyworth #" +
                          std::to_string(regular) + ")");

    // The memo of an imported payroll leaves the period out, although the row has one.
    const auto imported = payroll({A}, "imported", "2024-03-01", "2024-03-14", "2024-03-15");
    const JournalEntry i = journal_entry(conn_, run(imported));
    EXPECT_EQ(i.date, "2024-03-15");
    EXPECT_EQ(i.memo, "Payroll paid 2024-03-15 by the old payroll program (Tallyworth #" +
                          std::to_string(imported) + ")");
}

TEST_F(Journal, ARunRecordWithoutItsTypeCountsAsRegular) {
    const auto id = payroll({A});
    // The query leaves run_type out, so the row has no such column, which is not the same as an
    // empty value. journal_entry has to take that for a regular payroll.
    const auto row = *conn_.query_one(
        "SELECT id, pay_date, period_start, period_end FROM payroll_runs WHERE id = ?", {id});
    EXPECT_EQ(journal_entry(conn_, row).memo,
              "Payroll 2026-03-02 to 2026-03-15, paid 2026-03-20 (Tallyworth #" +
                  std::to_string(id) + ")");
}

TEST_F(Journal, APayrollWithoutLinesHasNoLinesButItsNumberDateAndMemo) {
    const auto id = payroll({});
    const JournalEntry e = journal_entry(conn_, run(id));
    EXPECT_TRUE(e.lines.empty());
    EXPECT_EQ(e.number, "PR-" + std::to_string(id));
    EXPECT_EQ(e.date, "2026-03-20");
    EXPECT_FALSE(e.memo.empty());
    // at() throws for a missing key, so this also shows that each field is there, with 0.0 as the
    // sum of no pay lines.
    for (const char* f : SUM_FIELDS)
        EXPECT_EQ(e.totals.at(f), 0.0) << f;
}

TEST_F(Journal, SumsRoundToFourPlacesThenToCentsHalfUp) {
    // 1.00 + 0.005 is 1.005 in four places, a tie that goes up: 1.01. Three lines of 0.10
    // add up to 0.30000000000000004 in binary, which is 0.30.
    const auto id = payroll({{{"gross", 1.0}, {"fit", 0.1}, {"ded_post", -0.004}},
                             {{"gross", 0.005}, {"fit", 0.1}},
                             {{"fit", 0.1}, {"net", 2.675}}});
    const auto t = sums(conn_, id);
    EXPECT_EQ(t.size(), SUM_FIELDS.size());
    EXPECT_DOUBLE_EQ(t.at("gross"), 1.01);
    EXPECT_DOUBLE_EQ(t.at("fit"), 0.30);
    // In binary 2.675 is slightly less than that, so rounding the double straight to cents could
    // give 2.67; going through four places makes it a tie that goes up.
    EXPECT_DOUBLE_EQ(t.at("net"), 2.68);
    EXPECT_EQ(t.at("ded_post"), 0.0);
    EXPECT_EQ(t.at("tb_out"), 0.0);
}

TEST_F(Journal, SeveralPayrollsComeInTheOrderGiven) {
    const auto first = payroll({A});
    const auto second = payroll({B});
    const auto company = *db::get_company(conn_, company_);
    // Given against the order of their ids, to show that journal() doesn't sort these payrolls
    // itself.
    const auto entries = journal(conn_, company, {run(second), run(first)});
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].number, "PR-" + std::to_string(second));
    EXPECT_EQ(entries[1].number, "PR-" + std::to_string(first));
    EXPECT_TRUE(journal(conn_, company, {}).empty());
}

TEST_F(Journal, TheWorkedPayrollAsAJournalCsv) {
    const auto id = payroll({A, B});
    const auto entries = journal(conn_, *db::get_company(conn_, company_), {run(id)});
    const std::string csv = journal_csv(entries, accounts(*db::get_company(conn_, company_)));
    // The memo holds a comma after the period's end, so the file has to carry it in quotes.
    const std::string memo = "\"Payroll 2026-03-02 to 2026-03-15, paid 2026-03-20 (Tallyworth #" +
                             std::to_string(id) + ")\"";
    const std::string number = "PR-" + std::to_string(id);
    const std::string expected_start = "Date,Journal no.,Account,Debit,Credit,Memo\r\n"
                                       "2026-03-20," +
                                       number + ",Payroll Expenses:Wages,3700.00,," + memo + "\r\n";
    EXPECT_EQ(csv.substr(0, expected_start.size()), expected_start);
    const std::string expected_end =
        "2026-03-20," + number + ",Payroll Liabilities:Employee Time Bank,60.00,," + memo +
        "\r\n2026-03-20," + number + ",Payroll Checking,,2727.57," + memo + "\r\n";
    // Sizes are unsigned: with a shorter text the subtraction below would wrap round and substr
    // would throw.
    ASSERT_GE(csv.size(), expected_end.size());
    EXPECT_EQ(csv.substr(csv.size() - expected_end.size()), expected_end);
    std::size_t rows = 0;
    // Moving on by two steps over the "\r\n" just found; otherwise the search would find it again
    // and never end.
    for (std::size_t at = csv.find("\r\n"); at != std::string::npos; at = csv.find("\r\n", at + 2))
        ++rows;
    // One header and the 19 lines of WORKED.
    EXPECT_EQ(rows, 20u);
    EXPECT_EQ(csv.find('\n'), csv.find("\r\n") + 1); // no bare line feed

    // An imported payroll's memo has no comma and stands bare; a company's name with a comma
    // and quotes is quoted with its quotes doubled.
    const auto imported = payroll({{{"gross", 10}, {"net", 10}}}, "imported", "2024-03-15",
                                  "2024-03-15", "2024-03-15");
    conn_.execute("UPDATE companies SET gl_accounts = ? WHERE id = ?",
                  {std::string(R"({"wages": "Wages, \"net\""})"), company_});
    conn_.commit();
    // accounts() takes the names from the row it is given, so the company has to be read after the
    // update.
    const auto company = *db::get_company(conn_, company_);
    EXPECT_EQ(journal_csv(journal(conn_, company, {run(imported)}), accounts(company)),
              "Date,Journal no.,Account,Debit,Credit,Memo\r\n"
              "2024-03-15,PR-" +
                  std::to_string(imported) +
                  ",\"Wages, \"\"net\"\"\",10.00,,Payroll paid 2024-03-15 by the old payroll "
                  "program (Tallyworth #" +
                  std::to_string(imported) +
                  ")\r\n"
                  "2024-03-15,PR-" +
                  std::to_string(imported) +
                  ",Payroll Checking,,10.00,Payroll paid 2024-03-15 by the old payroll program "
                  "(Tallyworth #" +
                  std::to_string(imported) + ")\r\n");
}

// The worked payroll as #57 and an old-program payroll as #12 (500.00 of wages with 40.00 of
// federal tax, 31.00 + 31.00 of social security, 7.25 + 7.25 of Medicare and 21.25 of Michigan
// tax: 400.50 net), with the wages account renamed to a name that holds a comma and quotes. The
// file was written from the worked lines by Python's csv module: the name quoted with its quotes
// doubled, the regular memo quoted for its comma, the old program's memo bare.
TEST_F(Journal, TheWorkedPayrollsAsAJournalCsvFile) {
    // The ids are fixed because the expected file holds them in its journal numbers and memos.
    payroll({A, B}, "regular", "2026-03-02", "2026-03-15", "2026-03-20", 57);
    payroll({{{"gross", 500},
              {"fit", 40},
              {"ss", 31},
              {"medicare", 7.25},
              {"mi_tax", 21.25},
              {"total_taxes", 99.5},
              {"er_ss", 31},
              {"er_medicare", 7.25},
              {"net", 400.5}}},
            "imported", "2024-03-15", "2024-03-15", "2024-03-15", 12);
    save_accounts(conn_, company_, {{"gl_0", "Wages, \"net\""}});
    const auto company = *db::get_company(conn_, company_);
    // final_runs orders by pay date, so #12 of 2024 comes before #57 of 2026 although it was
    // written later.
    const auto runs = final_runs(conn_, company_, "2024-01-01", "2026-12-31");
    testing::expect_golden(journal_csv(journal(conn_, company, runs), accounts(company)),
                           DATA + "worked-payroll-renamed-wages.csv");
}

// The fingerprint of the worked payroll paid by direct deposit, as the exports store it: the
// JSON text Python's json.dumps writes with sorted keys and its own separators, every total a
// string of two decimals. The text and its digest are pinned: a payroll exported by an earlier
// version must not look changed to the next "only what changed" export.
TEST_F(Journal, TheWorkedPayrollsFingerprintIsPinned) {
    const auto id = payroll({with(A, {{"dd_amount", 1106.57}}), with(B, {{"dd_amount", 1621}})},
                            "regular", "2026-03-02", "2026-03-15", "2026-03-20", 57);
    testing::expect_golden(totals_text("2026-03-20", sums(conn_, id)),
                           DATA + "worked-payroll-fingerprint.txt");
    // First the hash worked out from the database, then that of the file itself: together they tie
    // text and digest, so neither can be changed alone. The file is hashed as it stands, so even a
    // line end added at its end would fail.
    EXPECT_EQ(totals_hash(conn_, run(id)),
              "39457c1f0dcf504f58fb761a8b26e318d68e35cde43617c435eb0ea03755c851");
    EXPECT_EQ(digest::sha256_hex(testing::slurp(DATA + "worked-payroll-fingerprint.txt")),
              "39457c1f0dcf504f58fb761a8b26e318d68e35cde43617c435eb0ea03755c851");
}

// One hourly employee figured and finished by the engine: 80 hours at 20.00 = 1,600.00, exempt
// from income tax (federal and Michigan) on this year's W-4, so the taxes are worked by hand:
// social security 6.2% = 99.20 and Medicare 1.45% = 23.20 from each side, FUTA 0.6% = 9.60,
// UIA 2.7% = 43.20; net pay 1,600.00 - 122.40 = 1,477.60.
class JournalOfAFinishedPayroll : public testing::EncryptedDb {
protected:
    // Goes the whole way from hours to a finished payroll. Tax tables, company, employee, run and
    // hours have to be in the database before compute_run works out the pay, and finalize_run
    // comes last because it closes the computed run.
    void SetUp() override {
        EncryptedDb::SetUp();
        vault::set_key(db_path_, testing::TEST_DB_KEY);
        conn_.execute("PRAGMA synchronous = OFF");
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
        conn_.execute("INSERT INTO companies (name, ein, pay_frequency, workweek_start_day) "
                      "VALUES ('Harbor Supply', '38-7654321', 'biweekly', NULL)");
        co = conn_.last_insert_rowid();
        // fit_exempt_year is 2026, the year of the pay date, and mi_exempt is 1: with both
        // exemptions in force the entry has no income tax lines.
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, ssn, pay_type, "
                      "hourly_rate, w4_version, filing_status, fit_exempt, fit_exempt_year, "
                      "mi_exempt, mi_exemptions, city_exemptions, min_wage_class) VALUES (?, "
                      "'Ann', 'Lee', '123-45-6781', 'hourly', 20.0, '2020', 'single', 1, 2026, 1, "
                      "1, 1, 'regular')",
                      {co});
        const auto emp = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "pay_group_id) VALUES (?, '2026-01-10', '2026-01-23', '2026-01-30', 0)",
                      {co});
        run_id = conn_.last_insert_rowid();
        // 40 hours in each week keep the pay free of overtime, so it is 80 x 20.00 and nothing
        // more.
        conn_.execute("INSERT INTO run_inputs (run_id, employee_id, hours_wk1, hours_wk2) VALUES "
                      "(?, ?, 40, 40)",
                      {run_id, emp});
        conn_.commit();
        engine::compute_run(conn_, run_id);
        engine::finalize_run(conn_, run_id);
    }
    std::int64_t co = 0, run_id = 0;
};

TEST_F(JournalOfAFinishedPayroll, ItsEntryHoldsTheWorkedFigures) {
    const auto run = *conn_.query_one("SELECT * FROM payroll_runs WHERE id = ?", {run_id});
    ASSERT_EQ(run.text("status"), "final");
    const JournalEntry e = journal_entry(conn_, run);
    // The employer's taxes are 99.20 + 23.20 + 9.60 + 43.20 = 175.20. Social security and Medicare
    // hold both shares, 198.40 and 46.40. Each side comes to 1,775.20.
    const std::vector<Expected> worked = {
        {"wages", 1600.00, 0}, {"er_taxes", 175.20, 0}, {"ss", 0, 198.40},   {"medicare", 0, 46.40},
        {"futa", 0, 9.60},     {"suta", 0, 43.20},      {"cash", 0, 1477.60}};
    ASSERT_EQ(e.lines.size(), worked.size());
    for (std::size_t i = 0; i < worked.size(); ++i) {
        SCOPED_TRACE(worked[i].account);
        EXPECT_EQ(e.lines[i].account, worked[i].account);
        EXPECT_EQ(cents(e.lines[i].debit), cents(worked[i].debit));
        EXPECT_EQ(cents(e.lines[i].credit), cents(worked[i].credit));
    }
    EXPECT_EQ(e.date, "2026-01-30");
    EXPECT_EQ(e.memo, "Payroll 2026-01-10 to 2026-01-23, paid 2026-01-30 (Tallyworth #" +
                          std::to_string(run_id) + ")");
    EXPECT_DOUBLE_EQ(e.totals.at("gross"), 1600.00);
    EXPECT_DOUBLE_EQ(e.totals.at("net"), 1477.60);
}

TEST(Period, MonthsQuartersAndYearsGiveTheirDaysAndLabels) {
    struct Case {
        const char* kind;
        int year, month, quarter;
        Period want;
    };
    // Arguments a kind has no use for are ignored: quarter 9 for a month, or month 7 and quarter 2
    // for a year. An empty kind means the whole year. February 2024 ends on the 29th, as 2024 is a
    // leap year.
    const Case cases[] = {
        {"month", 2025, 12, 0, {"2025-12-01", "2025-12-31", "December 2025"}},
        {"month", 2024, 2, 0, {"2024-02-01", "2024-02-29", "February 2024"}},
        {"month", 2025, 2, 0, {"2025-02-01", "2025-02-28", "February 2025"}},
        {"month", 2025, 3, 9, {"2025-03-01", "2025-03-31", "March 2025"}},
        {"quarter", 2025, 0, 1, {"2025-01-01", "2025-03-31", "Q1 2025"}},
        {"quarter", 2025, 0, 4, {"2025-10-01", "2025-12-31", "Q4 2025"}},
        {"year", 2025, 7, 2, {"2025-01-01", "2025-12-31", "Year 2025"}},
        {"", 2025, 0, 0, {"2025-01-01", "2025-12-31", "Year 2025"}},
        {"year", 999, 0, 0, {"999-01-01", "999-12-31", "Year 999"}},
    };
    for (const auto& c : cases) {
        const Period p = period(c.kind, c.year, c.month, c.quarter);
        EXPECT_EQ(p.start, c.want.start) << c.kind << " " << c.year;
        EXPECT_EQ(p.end, c.want.end) << c.kind << " " << c.year;
        EXPECT_EQ(p.label, c.want.label) << c.kind << " " << c.year;
    }
    // A month or quarter that no date holds is refused, not turned into another one.
    EXPECT_THROW(period("month", 2025, 13), std::invalid_argument);
    EXPECT_THROW(period("month", 2025, 0), std::invalid_argument);
    EXPECT_THROW(period("quarter", 2025, 0, 5), std::invalid_argument);
    EXPECT_THROW(period("month", 0, 1), std::invalid_argument);
    // A month or quarter of a year no date holds is refused, however large the number; the whole
    // year builds no date and is written as the number stands.
    for (const int y : {-1, 10000, 32768, 65537, std::numeric_limits<int>::max(),
                        std::numeric_limits<int>::min()}) {
        // 65537 cut down to 16 bits would be 1, a year that is accepted, so the number has to be
        // checked at its full width.
        EXPECT_THROW(period("month", y, 1), std::invalid_argument) << y;
        EXPECT_THROW(period("quarter", y, 0, 4), std::invalid_argument) << y;
    }
    // The highest and the lowest year that have dates. The end of December 9999 has to be found
    // without failing on January 10000, and year 1 is padded to four digits, unlike 999 as a whole
    // year.
    EXPECT_EQ(period("month", 9999, 12).end, "9999-12-31");
    EXPECT_EQ(period("quarter", 1, 0, 1).start, "0001-01-01");
    const Period big = period("year", 12345);
    EXPECT_EQ(big.start, "12345-01-01");
    EXPECT_EQ(big.end, "12345-12-31");
    EXPECT_EQ(big.label, "Year 12345");
    EXPECT_EQ(period("", std::numeric_limits<int>::max()).label, "Year 2147483647");
}

TEST_F(Journal, FinalRunsAreTheCompanysFinishedPayrollsOfOneIdOrARange) {
    // a and b share a pay date, so only the id orders them; c is paid in the next month. b is
    // imported and still counts as finished.
    const auto a = payroll({}, "regular", "2026-03-02", "2026-03-15", "2026-03-20");
    const auto b = payroll({}, "imported", "2026-03-01", "2026-03-31", "2026-03-20");
    const auto c = payroll({}, "regular", "2026-03-16", "2026-03-29", "2026-04-03");
    // The draft is paid within March, so nothing but its status keeps it out. The other company's
    // payroll below is final and paid on the same day as a, so there only the company does.
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status) VALUES (?, '2026-03-16', '2026-03-29', '2026-03-21', 'draft')",
                  {company_});
    const auto draft = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO companies (name) VALUES ('Other')");
    const auto other = conn_.last_insert_rowid();
    conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                  "status) VALUES (?, '2026-03-02', '2026-03-15', '2026-03-20', 'final')",
                  {other});
    const auto others = conn_.last_insert_rowid();
    conn_.commit();
    auto ids = [](const std::vector<db::Row>& rows) {
        std::vector<std::int64_t> out;
        for (const auto& r : rows)
            out.push_back(r.integer("id"));
        return out;
    };
    using Ids = std::vector<std::int64_t>;
    // Same pay date: by id; the last day counts, the day after doesn't.
    EXPECT_EQ(ids(final_runs(conn_, company_, "2026-03-01", "2026-03-31")), (Ids{a, b}));
    EXPECT_EQ(ids(final_runs(conn_, company_, "2026-03-20", "2026-04-03")), (Ids{a, b, c}));
    // With one end of the range missing and no id, nothing is chosen: a missing start doesn't mean
    // "from the beginning". An id alone is enough, as the next check shows.
    EXPECT_EQ(ids(final_runs(conn_, company_, std::nullopt, "2026-12-31")), Ids{});
    EXPECT_EQ(ids(final_runs(conn_, company_, std::nullopt, std::nullopt, c)), Ids{c});
    // One payroll: never a draft or another company's; 0 means none was chosen.
    EXPECT_EQ(ids(final_runs(conn_, company_, std::nullopt, std::nullopt, draft)), Ids{});
    EXPECT_EQ(ids(final_runs(conn_, company_, std::nullopt, std::nullopt, others)), Ids{});
    // c is the only payroll paid in April, so getting it shows that the range was used and 0
    // wasn't looked up as an id.
    EXPECT_EQ(ids(final_runs(conn_, company_, "2026-04-01", "2026-04-30", 0)), Ids{c});
    EXPECT_EQ(final_runs(conn_, company_, std::nullopt, std::nullopt, a).front().text("pay_date"),
              "2026-03-20");
}

// Year, month and day are taken by position, characters 0-3, 5-6 and 8-9, and what is missing
// comes out empty: "20250307" has "30" at 5-6 and nothing at 8, which gives "30//2025". Short
// texts need care in the function, because std::string::substr throws when the start lies past the
// end.
TEST(UsDate, MovesTheCharactersWithoutAnyCheck) {
    const std::pair<const char*, const char*> cases[] = {{"2025-03-07", "03/07/2025"},
                                                         {"2025-12-31", "12/31/2025"},
                                                         {"", "//"},
                                                         {"2025-3", "3//2025"},
                                                         {"20250307", "30//2025"},
                                                         {"2025", "//2025"},
                                                         {"20", "//20"},
                                                         {"2025-0", "0//2025"},
                                                         {"2025-03-0", "03/0/2025"},
                                                         {"2025-03-07 16:05", "03/07/2025"}};
    for (const auto& [iso, us] : cases)
        EXPECT_EQ(us_date(iso), us) << iso;
}

} // namespace
} // namespace tw::accountant
