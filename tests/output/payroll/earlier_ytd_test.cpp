// The year to date after earlier pay, on every way it comes in: typed by quarter, typed by
// month, an upload added up by month, and an upload kept as past payrolls. On each the stub,
// My pay, the W-2 and the 941 show the same year: regular pay and tips apart, earlier deductions
// joined to this check's by their kind, the earlier take-home counted. Worked by hand:
//
// Sue, a server at $5.49 an hour, had two earlier checks (01/09 and 01/23), each 40 hours:
// 219.60 of pay, 300.00 of cash tips and 500.00 of charged tips, gross 1,019.60; withheld
// 60.00 + 63.22 + 14.78 + 43.33 = 181.33; net 1,019.60 - 181.33 - 300.00 cash tips = 538.27.
// Her first check here (02/06) is the same. Year to date: gross 3 x 1,019.60 = 3,058.80,
// regular 3 x 219.60 = 658.80 (the stub had 2,039.20 + 219.60 = 2,258.80 on the kept path, its
// rows adding to 4,658.80), cash tips 900.00, charged 1,500.00; 658.80 + 900.00 + 1,500.00 =
// 3,058.80. The earlier checks paid $5.49 an hour (they were kept at 1,019.60 / 40 = $25.49).
// Her cash tips she kept, her charged tips the checks paid: her year's take-home is 3 x 538.27 =
// 1,614.81 on every path. Typed or uploaded by period it was 2 x (1,019.60 - 181.33) = 1,676.54
// of earlier take-home, the 600.00 of cash tips counted as paid, plus 538.27 = 2,214.81.
// Her tips on the W-2: box 7 and box 12 TP 3 x 800.00 = 2,400.00; the 941's line 5b the same.
//
// Max, salaried at 3,000.00 a check with 120.00 of health insurance (Section 125), had two
// earlier checks and one here: withheld 250.00 + 178.56 + 41.76 + 115.00 = 585.32 a check, net
// 3,000.00 - 585.32 - 120.00 = 2,294.68. Year to date: gross 9,000.00, taxes 1,755.96,
// deductions 360.00 (health 3 x 120.00, W-2 box 14), take-home 9,000.00 - 1,755.96 - 360.00 =
// 6,884.04. Before, the stub kept the upload's "Section 125" apart from this check's "Health
// insurance" (120.00), and My pay left the typed earlier pay out of deductions (120.00) and
// take-home (2,294.68).
//
// The 941 of the first quarter, line 2: Sue 3,058.80 + Max 3 x 2,880.00 = 11,698.80.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/dates.hpp"
#include "core/rounding.hpp"
#include "engine/base/ytd.hpp"
#include "engine/prior/imported_plan.hpp"
#include "engine/prior/prior.hpp"
#include "engine/prior/upload_plan.hpp"
#include "files/prior_import.hpp"
#include "output/payroll/stub_data.hpp"
#include "output/reports/941.hpp"
#include "output/reports/w2.hpp"
#include "output/stubs/pay_stub.hpp"
#include "support/test_db.hpp"
#include "taxes/tables/store.hpp"

namespace tw {
namespace {

using Amounts = std::map<std::string, double>;

// One earlier check of each: the file's amounts (an upload's columns) and its hours.
const Amounts SUE_CHECK = {{"gross", 1019.60},     {"tips_cash", 300.00}, {"tips_charged", 500.00},
                           {"fit", 60.00},         {"ss", 63.22},         {"medicare", 14.78},
                           {"mi_tax", 43.33},      {"ss_wages", 1019.60}, {"med_wages", 1019.60},
                           {"fit_wages", 1019.60}, {"ss_tips", 800.00}};
const Amounts MAX_CHECK = {{"gross", 3000.00},    {"ded_125", 120.00},    {"fit", 250.00},
                           {"ss", 178.56},        {"medicare", 41.76},    {"mi_tax", 115.00},
                           {"ss_wages", 2880.00}, {"med_wages", 2880.00}, {"fit_wages", 2880.00}};
const char* const EARLIER_DATES[] = {"2026-01-09", "2026-01-23"};
// The columns of the old payroll's file, each named by the field it is matched to.
const std::vector<std::string> FILE_COLUMNS = {
    "first_name", "last_name", "pay_date", "gross",    "tips_cash", "tips_charged",
    "fit",        "ss",        "medicare", "mi_tax",   "ss_wages",  "med_wages",
    "fit_wages",  "ss_tips",   "ded_125",  "ded_401k", "hours",     "net"};

enum class Path { by_quarter, by_month, upload_added_up, upload_kept };

double row_money(const reports::Section& s, const std::string& label) {
    for (const auto& r : s.rows)
        if (!r.empty() && std::holds_alternative<std::string>(r[0]) &&
            std::get<std::string>(r[0]).rfind(label, 0) == 0)
            return rounding::r2(std::get<double>(r[1]));
    ADD_FAILURE() << "no row " << label;
    return -1;
}

class EarlierYearToDate : public testing::EncryptedDb {
protected:
    std::int64_t co = 0, sue = 0, max = 0, program_run = 0;

    void SetUp() override {
        EncryptedDb::SetUp();
        taxtables::install_bundled(conn_, TW_SOURCE_DIR "/tax_tables");
        conn_.execute("INSERT INTO companies (name, state, pay_frequency, paid_before_app) VALUES "
                      "('Harbor Grill', 'MI', 'biweekly', 'yes')");
        co = conn_.last_insert_rowid();
        sue = person("Sue", "Alder", "hourly", "111-22-3331");
        max = person("Max", "Birch", "salary_exempt", "111-22-3332");
    }
    std::int64_t person(const std::string& first, const std::string& last,
                        const std::string& pay_type, const std::string& ssn) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, pay_type, "
                      "hourly_rate, salary_per_period, hire_date, ssn, active) VALUES (?, ?, ?, ?, "
                      "5.49, 3000, '2024-03-01', ?, 1)",
                      {co, first, last, pay_type, ssn});
        return conn_.last_insert_rowid();
    }
    db::Row company() { return *db::get_company(conn_, co); }

    // The two earlier checks added up, as the boxes of a typed period: cash and charged tips
    // in their own boxes.
    static prior::Period added_up(const Amounts& check, const std::string& through) {
        prior::Period p;
        for (const auto& [k, v] : check)
            p.amounts[k] = rounding::r2(2 * v);
        p.through_date = through;
        return p;
    }

    // The old payroll's file: a row for each of the first `checks` earlier paydays of each of
    // `rows` (person, amounts, hours, net pay).
    using FileRow = std::tuple<std::string, Amounts, double, double>;
    void upload(const std::vector<FileRow>& rows, bool as_runs, int checks = 2) {
        Grid grid;
        grid.push_back(FILE_COLUMNS);
        for (const auto& [name, check, hours, net] : rows)
            for (int n = 0; n < checks; ++n) {
                const std::string date = EARLIER_DATES[n];
                std::vector<std::string> cells;
                for (const auto& column : FILE_COLUMNS) {
                    const auto it = check.find(column);
                    cells.push_back(
                        column == "first_name"  ? name
                        : column == "last_name" ? (name == "Sue" ? std::string("Alder") : "Birch")
                        : column == "pay_date"  ? date
                        : column == "hours"     ? (hours != 0 ? fmt::format("{:.2f}", hours) : "")
                        : column == "net"       ? fmt::format("{:.2f}", net)
                        : it == check.end()     ? std::string()
                                                : fmt::format("{:.2f}", it->second));
                }
                grid.push_back(std::move(cells));
            }
        prior_import::Upload up;
        up.rows = std::make_shared<const Grid>(std::move(grid));
        for (std::size_t i = 0; i < FILE_COLUMNS.size(); ++i)
            up.mapping[int(i)] = FILE_COLUMNS[i];
        up.layout = "paycheck";
        up.as_runs = as_runs;
        const auto today = dates::parse_date("2026-02-01");
        const auto plan = prior_import::build_plan(conn_, company(), up, today);
        ASSERT_EQ(plan.found.size(), rows.size());
        prior_import::save_upload(conn_, company(), plan, "replace", "old.csv", today);
    }

    void earlier(Path path, double max_file_net = 0) {
        const db::Row c = company();
        if (path == Path::upload_added_up) {
            upload({{"Sue", SUE_CHECK, 40.0, 538.27},
                    {"Max", MAX_CHECK, 0.0, max_file_net != 0 ? max_file_net : 2294.68}},
                   false);
            return;
        }
        for (const auto& [emp, check] : {std::pair{sue, SUE_CHECK}, std::pair{max, MAX_CHECK}}) {
            switch (path) {
            case Path::by_quarter:
                prior::save(conn_, c, emp, 2026, 1, added_up(check, "2026-01-23"));
                break;
            case Path::by_month:
                prior::save_months(conn_, c, emp, 2026, {{1, added_up(check, "2026-01-23")}});
                break;
            case Path::upload_added_up:
            case Path::upload_kept:
                break;
            }
        }
        if (path != Path::upload_kept)
            return;
        std::vector<imported::PlanPerson> people;
        for (const auto& [emp, check, hours] :
             {std::tuple{sue, SUE_CHECK, 40.0}, std::tuple{max, MAX_CHECK, 0.0}}) {
            imported::PlanPerson p{emp, emp == sue ? "Sue Alder" : "Max Birch", {}, {}};
            imported::PlanQuarter q{2026, 1, false, false, {}};
            int line = 2;
            for (const char* date : EARLIER_DATES) {
                std::map<std::string, std::optional<double>> a;
                for (const auto& [k, v] : check)
                    a[k == "tips_charged" ? imported::TIPS_CHARGED : k] = v;
                std::map<std::string, double> extra{{"hours", hours}};
                if (emp == max && max_file_net != 0)
                    extra["net"] = max_file_net;
                auto lv = imported::line_values(a, extra);
                q.checks.push_back({date, line++, "", "", lv.values, lv.deductions, "", ""});
            }
            p.quarters.push_back(std::move(q));
            people.push_back(std::move(p));
        }
        imported::save_plan(conn_, c, people, "replace", "old.csv",
                            dates::parse_date("2026-02-01"));
    }

    // This program's first payroll, of 02/06, finished.
    void first_payroll() {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, '2026-01-24', '2026-02-06', '2026-02-06', "
                      "'final', 'regular')",
                      {co});
        program_run = conn_.last_insert_rowid();
        conn_.execute(
            "INSERT INTO pay_lines (run_id, employee_id, reg_hours, rate, reg_pay, tips_cash, "
            "tips_charged, gross, fit_wages, ss_wages, med_wages, state_wages, ss_tips, fit, ss, "
            "medicare, mi_tax, total_taxes, total_deductions, net, check_amount, detail) VALUES "
            "(?, ?, 40, 5.49, 219.60, 300, 500, 1019.60, 1019.60, 1019.60, 1019.60, 1019.60, 800, "
            "60, 63.22, 14.78, 43.33, 181.33, 0, 538.27, 538.27, '{\"pay_type\": \"hourly\"}')",
            {program_run, sue});
        conn_.execute(
            "INSERT INTO pay_lines (run_id, employee_id, reg_pay, gross, ded_125, fit_wages, "
            "ss_wages, med_wages, state_wages, fit, ss, medicare, mi_tax, total_taxes, "
            "total_deductions, net, check_amount, detail) VALUES (?, ?, 3000, 3000, 120, 2880, "
            "2880, 2880, 2880, 250, 178.56, 41.76, 115, 585.32, 120, 2294.68, 2294.68, "
            "'{\"pay_type\": \"salary_exempt\", \"deductions\": [{\"name\": \"Health "
            "insurance\", \"type\": \"pretax_125\", \"amount\": 120}]}')",
            {program_run, max});
        conn_.commit();
    }

    stubs::StubData stub_of(std::int64_t emp) {
        const db::Row run =
            *conn_.query_one("SELECT * FROM payroll_runs WHERE id=?", {program_run});
        for (auto& s : services::stub_data(conn_, company(), run))
            if (conn_.query_one("SELECT 1 FROM pay_lines WHERE id=? AND employee_id=?",
                                {s.line_id, emp}))
                return std::move(s.stub);
        ADD_FAILURE() << "no stub";
        return {};
    }
};

// A box of a W-2 page, in whichever of its sections holds it.
double w2_box(const reports::Report& w2, const std::string& label) {
    for (const auto& s : w2.sections)
        for (const auto& r : s.rows)
            if (!r.empty() && std::holds_alternative<std::string>(r[0]) &&
                std::get<std::string>(r[0]).rfind(label, 0) == 0)
                return rounding::r2(std::get<double>(r[1]));
    return 0.0;
}

double ytd_of(const std::vector<stubs::TableRow>& rows, const std::string& label) {
    for (const auto& r : rows)
        if (r[0] == stubs::Cell::of(label))
            return r[r.size() - 1].amount.value_or(0);
    return 0.0;
}

TEST_F(EarlierYearToDate, EveryPathShowsTheSameYearOnTheStubMyPayTheW2AndThe941) {
    struct Case {
        const char* name;
        Path path;
        // Sue's regular pay on the stub: on the paths that keep a period, the earlier pay less
        // its tips is a row of its own (2,039.20 - 600.00 - 1,000.00 = 439.20); her tips are
        // apart on every path.
        double sue_regular, sue_before;
    };
    const Case cases[] = {
        {"typed by quarter", Path::by_quarter, 219.60, 439.20},
        {"typed by month", Path::by_month, 219.60, 439.20},
        {"upload added up", Path::upload_added_up, 219.60, 439.20},
        {"upload kept as past payrolls", Path::upload_kept, 658.80, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        earlier(c.path);
        first_payroll();

        // Sue's stub: regular pay and tips apart, the earnings rows adding to the gross.
        const auto s = stub_of(sue);
        const auto rows = stubs::earnings_rows(s);
        EXPECT_NEAR(ytd_of(rows, "Regular"), c.sue_regular, 0.001);
        EXPECT_NEAR(ytd_of(rows, "Pay before Tallyworth"), c.sue_before, 0.001);
        EXPECT_NEAR(ytd_of(rows, "Cash tips (reported)"), 900.00, 0.001);
        EXPECT_NEAR(ytd_of(rows, "Charged tips"), 1500.00, 0.001);
        EXPECT_NEAR(ytd_of(rows, "GROSS PAY"), 3058.80, 0.001);
        double earned = 0;
        for (std::size_t i = 0; i + 1 < rows.size(); ++i)
            earned += rows[i][4].amount.value_or(0);
        EXPECT_NEAR(earned, 3058.80, 0.001);
        EXPECT_NEAR(s.ytd.net, 1614.81, 0.001);
        // Her stub's columns add: 3,058.80 - 3 x 181.33 of taxes - 900.00 of cash tips.
        const auto st = stubs::tax_table(s);
        double sue_left = s.ytd.gross;
        for (const auto* part : {&st.taxes, &st.deductions, &st.adjustments})
            for (const auto& r : *part)
                sue_left -= r[2].amount.value_or(0);
        EXPECT_NEAR(sue_left, 1614.81, 0.001);

        // Max's stub: the health insurance of every check under this check's own name.
        const auto m = stub_of(max);
        const auto t = stubs::tax_table(m);
        ASSERT_EQ(t.deductions.size(), 1u);
        EXPECT_EQ(t.deductions[0][0], stubs::Cell::of("Health insurance (pre-tax)"));
        EXPECT_NEAR(t.deductions[0][2].amount.value_or(0), 360.00, 0.001);
        EXPECT_NEAR(m.ytd.net, 6884.04, 0.001);
        // Its columns add: gross less taxes and deductions is the year's net pay.
        double left = m.ytd.gross;
        for (const auto& r : t.taxes)
            left -= r[2].amount.value_or(0);
        for (const auto& r : t.deductions)
            left -= r[2].amount.value_or(0);
        for (const auto& r : t.adjustments)
            left -= r[2].amount.value_or(0);
        EXPECT_NEAR(left, 6884.04, 0.001);

        // My pay's four figures of the year add up.
        const auto y = engine::ytd_totals(conn_, max, "2026-12-31");
        EXPECT_NEAR(y.get("gross"), 9000.00, 0.001);
        EXPECT_NEAR(y.get("total_taxes"), 1755.96, 0.001);
        EXPECT_NEAR(y.get("total_deductions"), 360.00, 0.001);
        EXPECT_NEAR(y.get("net"), 6884.04, 0.001);
        EXPECT_NEAR(engine::ytd_totals(conn_, sue, "2026-12-31").get("net"), 1614.81, 0.001);

        // The W-2 and the 941 say the same.
        const auto w2 = reports::w2_single(conn_, company(), 2026, max).sections[0];
        EXPECT_NEAR(row_money(w2, "14 Section 125"), 360.00, 0.001);
        EXPECT_NEAR(row_money(w2, "1 "), 8640.00, 0.001);
        EXPECT_NEAR(row_money(reports::w2_single(conn_, company(), 2026, sue).sections[0], "1 "),
                    3058.80, 0.001);
        const auto f941 = reports::form_941(conn_, company(), 2026, 1).sections[0];
        EXPECT_NEAR(row_money(f941, "Line 2 "), 11698.80, 0.001);
        // Sue's tips, cash and charged: 3 x 800.00.
        const auto sue_w2 = reports::w2_single(conn_, company(), 2026, sue);
        EXPECT_NEAR(w2_box(sue_w2, "7  Social security tips"), 2400.00, 0.001);
        EXPECT_NEAR(w2_box(sue_w2, "12 TP"), 2400.00, 0.001);
        EXPECT_NEAR(row_money(f941, "Line 5b Taxable social security tips"), 2400.00, 0.001);
    }
}

// Max's earlier checks paid 2,284.68 each, 10.00 less than their figures explain: a deduction
// the file doesn't name, kept as "Other deductions (old program)", after tax, on both ways of
// the upload, which his check here doesn't take. Its 20.00 is a row of its own, so the stub's
// columns still add: 9,000.00 - 1,755.96 - 360.00 - 20.00 = 6,864.04, his take-home (2 x
// 2,284.68 + 2,294.68). Added up, the file's net pay was dropped: 6,884.04 and 360.00.
TEST_F(EarlierYearToDate, AnOldProgramDeductionOfNoKindKeepsARowOfItsOwn) {
    for (const Path path : {Path::upload_kept, Path::upload_added_up}) {
        SCOPED_TRACE(path == Path::upload_kept ? "kept" : "added up");
        TearDown();
        SetUp();
        earlier(path, 2284.68);
        first_payroll();
        const auto m = stub_of(max);
        const auto t = stubs::tax_table(m);
        ASSERT_EQ(t.deductions.size(), 2u);
        EXPECT_NEAR(t.deductions[0][2].amount.value_or(0), 360.00, 0.001);
        EXPECT_EQ(t.deductions[1][0], stubs::Cell::of(imported::OTHER_DED_NAME));
        EXPECT_NEAR(t.deductions[1][2].amount.value_or(0), 20.00, 0.001);
        double left = m.ytd.gross;
        for (const auto& r : t.taxes)
            left -= r[2].amount.value_or(0);
        for (const auto& r : t.deductions)
            left -= r[2].amount.value_or(0);
        EXPECT_NEAR(left, 6864.04, 0.001);
        EXPECT_NEAR(m.ytd.net, 6864.04, 0.001);
        const auto y = engine::ytd_totals(conn_, max, "2026-12-31");
        EXPECT_NEAR(y.get("total_deductions"), 380.00, 0.001);
        EXPECT_NEAR(y.get("net"), 6864.04, 0.001);
        // The W-2 is the same: the deduction is after tax.
        EXPECT_NEAR(row_money(reports::w2_single(conn_, company(), 2026, max).sections[0], "1 "),
                    8640.00, 0.001);
    }
}

// Added up, a file's net pay tells what its columns don't, as it does for the checks kept one by
// one. Worked by hand, one check each, taxes 100.00 + 40.00 + 10.00 = 150.00:
// - gross 1,000.00, 401(k) 50.00, net 760.00: 1,000.00 - 150.00 - 50.00 = 800.00, so 40.00 of
//   an after-tax deduction no column names; deductions 90.00, net 760.00.
// - gross 1,000.00 with 300.00 of tips in one column, net 650.00: 850.00 - 650.00 = 200.00 of
//   cash tips kept, the other 100.00 charged and paid; deductions 0.00, net 650.00.
// - the same with net 950.00, more than the 850.00 the figures leave: the tips are all charged,
//   and 850.00 is the net (a column missing is the file's to mend, never made up).
TEST_F(EarlierYearToDate, AddedUpPayKeepsTheFilesNetPay) {
    struct Case {
        const char* name;
        double ded_401k, tips, file_net;
        double cash, charged, unnamed, deductions, net;
    };
    const Case cases[] = {
        {"an unnamed deduction", 50.00, 0, 760.00, 0, 0, 40.00, 90.00, 760.00},
        {"cash tips told by the net", 0, 300.00, 650.00, 200.00, 100.00, 0, 0, 650.00},
        {"a net above the figures", 0, 300.00, 950.00, 0, 300.00, 0, 0, 850.00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Amounts check{{"gross", 1000.00}, {"fit", 100.00}, {"ss", 40.00}, {"medicare", 10.00}};
        if (c.ded_401k != 0)
            check["ded_401k"] = c.ded_401k;
        if (c.tips != 0)
            check["tips_cash"] = c.tips;
        upload({{"Sue", check, 0.0, c.file_net}}, false, 1);
        const auto row = conn_.query_one(
            "SELECT tips_cash, tips_charged, ded_post FROM prior_wages WHERE employee_id=?", {sue});
        ASSERT_TRUE(row);
        EXPECT_NEAR(row->real("tips_cash"), c.cash, 0.001);
        EXPECT_NEAR(row->real("tips_charged"), c.charged, 0.001);
        EXPECT_NEAR(row->real("ded_post"), c.unnamed, 0.001);
        const auto y = engine::ytd_totals(conn_, sue, "2026-12-31");
        EXPECT_NEAR(y.get("total_deductions"), c.deductions, 0.001);
        EXPECT_NEAR(y.get("net"), c.net, 0.001);
        EXPECT_NEAR(y.get("tips_cash") + y.get("tips_charged"), c.tips, 0.001);
    }
}

// Pay before this program saved while one box held cash and charged tips together keeps what
// its W-2 and 941 said, and its take-home pay as it was read (the tips counted as paid, since
// which were cash was never told): Sue's quarter of 2,039.20 with 1,600.00 of tips in the one
// box. Upgraded, its tips are in the charged box: W-2 box 7 and box 12 TP 1,600.00 + 800.00 of
// her check here = 2,400.00, the 941's line 5b the same, her take-home 2,039.20 - 362.66 +
// 538.27 = 2,214.81 (the 941's line 2 with Max's check here: 3,058.80 + 2,880.00 = 5,938.80).
// A row saved since, its tips apart, says the same on the W-2 and the 941
// and 1,614.81 of take-home.
TEST_F(EarlierYearToDate, TipsSavedInOneBoxKeepTheirFormsAfterTheUpgrade) {
    for (const bool saved_before : {true, false}) {
        SCOPED_TRACE(saved_before ? "saved in one box" : "saved apart");
        TearDown();
        SetUp();
        prior::Period p = added_up(SUE_CHECK, "2026-01-23");
        if (saved_before) {
            p.amounts["tips_cash"] = 1600.00;
            p.amounts.erase("tips_charged");
        }
        prior::save(conn_, company(), sue, 2026, 1, p);
        if (saved_before) {
            // the table as it was, without the charged box
            std::string columns;
            for (const auto& c : conn_.query("PRAGMA table_info(prior_wages)"))
                if (c.text("name") != "tips_charged")
                    columns += (columns.empty() ? "" : ", ") + c.text("name");
            conn_.execute("CREATE TABLE prior_wages_old AS SELECT " + columns +
                          " FROM prior_wages");
            conn_.execute("DROP TABLE prior_wages");
            conn_.execute("ALTER TABLE prior_wages_old RENAME TO prior_wages");
            conn_.commit();
            db::migrate(conn_);
            const auto row = conn_.query_one("SELECT tips_cash, tips_charged FROM prior_wages");
            EXPECT_NEAR(row->real("tips_cash"), 0.00, 0.001);
            EXPECT_NEAR(row->real("tips_charged"), 1600.00, 0.001);
        }
        first_payroll();
        const auto w2 = reports::w2_single(conn_, company(), 2026, sue);
        EXPECT_NEAR(w2_box(w2, "7  Social security tips"), 2400.00, 0.001);
        EXPECT_NEAR(w2_box(w2, "12 TP"), 2400.00, 0.001);
        EXPECT_NEAR(w2_box(w2, "1 "), 3058.80, 0.001);
        const auto f941 = reports::form_941(conn_, company(), 2026, 1).sections[0];
        EXPECT_NEAR(row_money(f941, "Line 5b Taxable social security tips"), 2400.00, 0.001);
        // with Max's 2,880.00 of this program's check
        EXPECT_NEAR(row_money(f941, "Line 2 "), 5938.80, 0.001);
        const double net = saved_before ? 2214.81 : 1614.81;
        EXPECT_NEAR(engine::ytd_totals(conn_, sue, "2026-12-31").get("net"), net, 0.001);
        EXPECT_NEAR(stub_of(sue).ytd.net, net, 0.001);
    }
}

// The kept checks paid $5.49 an hour, the rate the first payroll here compares with; the
// salaried manager's checks name no hours and no rate.
TEST_F(EarlierYearToDate, AKeptCheckPaysItsRegularPayAtItsOwnRate) {
    earlier(Path::upload_kept);
    const auto lines = conn_.query("SELECT pl.employee_id, pl.reg_pay, pl.rate, pl.gross FROM "
                                   "pay_lines pl ORDER BY pl.employee_id, pl.id");
    ASSERT_EQ(lines.size(), 4u);
    for (const auto& l : lines) {
        const bool server = l.integer("employee_id") == sue;
        EXPECT_NEAR(l.real("reg_pay"), server ? 219.60 : 3000.00, 0.001);
        EXPECT_NEAR(l.real("rate"), server ? 5.49 : 0.00, 0.001);
    }
}

// Every blank box of earlier pay a form reads is figured alike on every path (typed by quarter,
// typed by month, an upload added up, an upload kept as past payrolls): an old payroll's file
// with only the gross, the taxes, the tips and the deductions, a City Tax and a City Name column
// and no City Wages. Worked by hand, each of two earlier checks (01/09 and 01/23) and the check
// here (02/06):
//
// Sue, here a Detroit machinist with no pre-tax deductions: gross 1,350.00, city tax 32.40 (2.4%).
// Every wage box is the gross: box 1, 3, 5 and 16 are 3 x 1,350.00 = 4,050.00, and box 18 too,
// with box 19 3 x 32.40 = 97.20 (before, box 18 was the check here alone, 1,350.00).
// Max, here a Detroit server: gross 1,000.00, of it 200.00 cash tips and 100.00 charged tips;
// 100.00 of 401(k) and 50.00 of Section 125; city tax 22.80. Federal and Michigan wages 1,000.00 -
// 100.00 - 50.00 = 850.00; social security and Medicare wages 1,000.00 - 50.00 = 950.00; city
// wages the same 950.00, as this program's own checks figure them (401(k) is city-taxed); her
// social security tips the 300.00 of tips. Year: box 1 and 16 3 x 850.00 = 2,550.00; box 5 and
// 18 3 x 950.00 = 2,850.00; box 7 3 x 300.00 = 900.00; box 3 2,850.00 - 900.00 = 1,950.00.
// The W-3's box 18: 4,050.00 + 2,850.00 = 6,900.00.
TEST_F(EarlierYearToDate, EveryBlankBoxAFormReadsIsFiguredAlikeOnEveryPath) {
    const std::vector<std::string> columns = {
        "first_name", "last_name", "pay_date",  "gross",     "fit",          "ss",       "medicare",
        "mi_tax",     "city_tax",  "city_name", "tips_cash", "tips_charged", "ded_401k", "ded_125"};
    using Check = std::map<std::string, std::string>;
    const Check gus_check = {
        {"first_name", "Sue"}, {"last_name", "Alder"}, {"gross", "1350.00"},
        {"fit", "120.00"},     {"ss", "83.70"},        {"medicare", "19.58"},
        {"mi_tax", "57.38"},   {"city_tax", "32.40"},  {"city_name", "Detroit"}};
    const Check tia_check = {{"first_name", "Max"},
                             {"last_name", "Birch"},
                             {"gross", "1000.00"},
                             {"fit", "80.00"},
                             {"ss", "58.90"},
                             {"medicare", "13.78"},
                             {"mi_tax", "36.13"},
                             {"city_tax", "22.80"},
                             {"city_name", "Detroit"},
                             {"tips_cash", "200.00"},
                             {"tips_charged", "100.00"},
                             {"ded_401k", "100.00"},
                             {"ded_125", "50.00"}};
    // The same two checks added up, as a person types a period's boxes.
    const auto typed = [](const Check& check) {
        prior::Period p;
        for (const auto& [k, v] : check)
            if (k != "first_name" && k != "last_name" && k != "city_name")
                p.amounts[k] = rounding::r2(2 * std::stod(v));
        p.city_name = "Detroit";
        p.through_date = "2026-01-23";
        return p;
    };
    const auto upload_file = [&](bool as_runs) {
        Grid grid;
        grid.push_back(columns);
        for (const Check* check : {&gus_check, &tia_check})
            for (const char* date : EARLIER_DATES) {
                std::vector<std::string> cells;
                for (const auto& column : columns) {
                    const auto it = check->find(column);
                    cells.push_back(column == "pay_date" ? std::string(date)
                                    : it == check->end() ? std::string()
                                                         : it->second);
                }
                grid.push_back(std::move(cells));
            }
        prior_import::Upload up;
        up.rows = std::make_shared<const Grid>(std::move(grid));
        for (std::size_t i = 0; i < columns.size(); ++i)
            up.mapping[int(i)] = columns[i];
        up.layout = "paycheck";
        up.as_runs = as_runs;
        const auto today = dates::parse_date("2026-02-01");
        const auto plan = prior_import::build_plan(conn_, company(), up, today);
        ASSERT_EQ(plan.found.size(), 2u);
        for (const auto& w : plan.people)
            for (const auto& e : w.errors)
                ADD_FAILURE() << e;
        prior_import::save_upload(conn_, company(), plan, "replace", "old.csv", today);
    };
    // This program's check of 02/06 for each, its city wages figured by the paycheck itself.
    const auto own_checks = [&] {
        conn_.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                      "status, run_type) VALUES (?, '2026-01-24', '2026-02-06', '2026-02-06', "
                      "'final', 'regular')",
                      {co});
        const auto run = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, fit_wages, ss_wages, "
                      "med_wages, state_wages, city_wages, city_name, fit, ss, medicare, mi_tax, "
                      "city_tax) VALUES (?, ?, 1350, 1350, 1350, 1350, 1350, 1350, 'Detroit', "
                      "120, 83.70, 19.58, 57.38, 32.40)",
                      {run, sue});
        conn_.execute("INSERT INTO pay_lines (run_id, employee_id, gross, tips_cash, tips_charged, "
                      "ded_401k, ded_125, fit_wages, ss_wages, med_wages, state_wages, ss_tips, "
                      "city_wages, city_name, fit, ss, medicare, mi_tax, city_tax) VALUES (?, ?, "
                      "1000, 200, 100, 100, 50, 850, 950, 950, 850, 300, 950, 'Detroit', 80, "
                      "58.90, 13.78, 36.13, 22.80)",
                      {run, max});
        conn_.commit();
    };
    struct Case {
        const char* name;
        Path path;
    };
    for (const Case& c :
         {Case{"typed by quarter", Path::by_quarter}, Case{"typed by month", Path::by_month},
          Case{"upload added up", Path::upload_added_up},
          Case{"upload kept as past payrolls", Path::upload_kept}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const db::Row firm = company();
        switch (c.path) {
        case Path::by_quarter:
            prior::save(conn_, firm, sue, 2026, 1, typed(gus_check));
            prior::save(conn_, firm, max, 2026, 1, typed(tia_check));
            break;
        case Path::by_month:
            prior::save_months(conn_, firm, sue, 2026, {{1, typed(gus_check)}});
            prior::save_months(conn_, firm, max, 2026, {{1, typed(tia_check)}});
            break;
        case Path::upload_added_up:
            upload_file(false);
            break;
        case Path::upload_kept:
            upload_file(true);
            break;
        }
        own_checks();
        struct Box {
            std::int64_t who;
            const char* label;
            double want;
        };
        for (const Box& b :
             {Box{sue, "1  Wages", 4050.00}, Box{sue, "3  Social", 4050.00},
              Box{sue, "5  Medicare", 4050.00}, Box{sue, "16 State wages", 4050.00},
              Box{sue, "18 Local wages", 4050.00}, Box{sue, "19 Local income tax", 97.20},
              Box{max, "1  Wages", 2550.00}, Box{max, "3  Social", 1950.00},
              Box{max, "5  Medicare", 2850.00}, Box{max, "7  Social security tips", 900.00},
              Box{max, "16 State wages", 2550.00}, Box{max, "18 Local wages", 2850.00},
              Box{max, "19 Local income tax", 68.40}}) {
            SCOPED_TRACE(b.label);
            EXPECT_NEAR(w2_box(reports::w2_single(conn_, company(), 2026, b.who), b.label), b.want,
                        0.001);
        }
    }
}

} // namespace
} // namespace tw
