// The earlier-pay upload pages: the columns page's samples (SSNs masked by choice, header and
// value shape), the column-choice problems, the year-to-date defaults, the latest row of a missing
// person and the save messages; then the wizard itself: upload, columns, check, the save as pay
// before this program or as past payrolls exactly once, the confirmation and duplicate gates,
// saved column choices, lost files and the side trip through the employee import.
#include "support/real_app.hpp"

#include <algorithm>
#include <chrono>
#include <functional>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "files/emp_import.hpp"
#include "output/made_forms.hpp"
#include "support/hostile_books.hpp"
#include "support/outside_tools.hpp"
#include "support/temp_folder.hpp"
#include "support/test_thread.hpp"
#include "views/employees/prior_import.hpp"
#include "web/help_text.hpp"

#include "made_ask_check.hpp"

using namespace tw;
using namespace tw::testing_views;
namespace pip = tw::views::employees_prior_import;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>;

const std::string GONE = pip::GONE;
const std::string CONFIRM_YTD =
    "Nothing is saved yet: the year-to-date totals go on top of quarters already entered. Read "
    "what each year will total below, then tick “I checked these figures” (or clear those "
    "quarters first).";
const std::string CONFIRM = "Nothing is saved yet: read the points marked “check” below, then "
                            "tick “I checked these figures” (or fix the file or the columns).";
const std::string KEEP_DUPS_ON = "Nothing is saved yet: the checks with the same date and "
                                 "amounts are now kept. Check the figures again, then save.";
const std::string CHANGED_MEANWHILE =
    "Nothing is saved yet: the column choices of this file or the pay already entered were "
    "changed after this page was shown. Check the figures again, then save.";
const std::string WHO = "Match a column to Employee number, SSN, or the employee's name, so "
                        "Tallyworth knows whose pay each row is.";
const std::string PAYCHECK_DATE = "One row per paycheck needs the Pay date (check date) column.";
const std::string PERIOD_COLS =
    "One row per quarter or month needs a Quarter or Month column (or a date column).";
const std::string GROSS = "Match the Gross wages paid column (and the taxes withheld).";
const std::string YTD_QUARTER = "Choose the quarter the year-to-date totals go in.";

bool flashed(const Flashes& f, const std::string& message, const std::string& category) {
    for (const auto& [m, c] : f)
        if (m == message && c == category)
            return true;
    return false;
}

std::string flash_list(const Flashes& f) {
    std::string out;
    for (const auto& [m, c] : f)
        out += c + ": " + m + "\n";
    return out;
}

int current_year() {
    return static_cast<int>(std::chrono::year_month_day{dates::local_today()}.year());
}

// ---- the pure pieces ----

TEST(PriorImportColumns, SamplesAreMaskedByChoiceHeaderAndValueShape) {
    const emp_import::Rows rows = {
        {"SSN col", "Soc. Sec.", "", "Emp No", "Spouse SSN", "Bank", "Name", "Empty"},
        {"123-45-6789", "abc", "x", "123456789", "987-65-4321", "123456789012", "Ann", ""},
        {"7", "de", "y", "223456789", "", "", "Bob", ""},
        {"", "", "z", "323456789", "", "", "Cy", ""},
        {"", "", "w", "423456789", "", "", "Di", ""},
        {"555-66-7777", "", "fifth", "5", "", "", "Ed", "fifth"},
    };
    const prior_import::Mapping mapping = {{0, "ssn"}, {3, "emp_number"}, {6, "full_name"}};
    const auto cols = pip::column_entries(rows, mapping);
    ASSERT_EQ(cols.size(), 8u);
    struct Case {
        int i;
        std::string header, key;
        std::vector<std::string> samples;
    };
    const std::vector<Case> cases = {
        // matched to SSN: the last two digits, a one-character sample shows none
        {0, "SSN col", "ssn", {"•••89", "••"}},
        // a header that normalises to "soc sec" is masked whatever it holds
        {1, "Soc. Sec.", "", {"•••bc", "••"}},
        // a blank third header is named by its place; only the first four data rows are read
        {2, "(column 3)", "", {"x", "y", "z", "w"}},
        // employee numbers of nine digits look like SSNs: masked whatever they are matched to
        {3, "Emp No", "emp_number", {"•••89", "•••89", "•••89", "•••89"}},
        // an unmatched column of SSN-shaped values
        {4, "Spouse SSN", "", {"•••21"}},
        // an account-shaped value is masked too
        {5, "Bank", "", {"•••12"}},
        {6, "Name", "full_name", {"Ann", "Bob", "Cy", "Di"}},
        // empty in the first four data rows: no samples
        {7, "Empty", "", {}},
    };
    for (const auto& c : cases) {
        const auto& col = cols[std::size_t(c.i)];
        EXPECT_EQ(col["i"], c.i);
        EXPECT_EQ(col["header"], c.header) << c.i;
        EXPECT_EQ(col["key"], c.key) << c.i;
        EXPECT_EQ(col["samples"].get<std::vector<std::string>>(), c.samples) << c.i;
    }
}

TEST(PriorImportColumns, WholeSsnShapes) {
    const std::vector<std::pair<std::string, bool>> cases = {{"123-45-6789", true},
                                                             {"123456789", true},
                                                             {"12345678", false},
                                                             {"1234567890", false},
                                                             {"123-456-789", false},
                                                             {"x123-45-6789", false},
                                                             {"123-45-67890", false},
                                                             {" 123456789", false},
                                                             {"123456789\n", false},
                                                             {"", false},
                                                             {"123-456789", false},
                                                             {"12345-6789", false},
                                                             {"123-45-678a", false},
                                                             {"123 45 6789", false},
                                                             {std::string(200000, '1'), false}};
    for (const auto& [v, want] : cases)
        EXPECT_EQ(pip::ssn_shaped(v), want) << v;
}

TEST(PriorImportMapping, FirstProblemInOrder) {
    using M = prior_import::Mapping;
    const std::vector<std::tuple<M, std::string, std::optional<std::string>>> cases = {
        {{{0, "last_name"}, {1, "gross"}}, "ytd", WHO},
        {{{0, "first_name"}, {1, "gross"}}, "period", WHO},
        {{{0, "emp_number"}, {1, "gross"}}, "ytd", std::nullopt},
        {{{0, "first_name"}, {1, "last_name"}, {2, "gross"}}, "ytd", std::nullopt},
        {{{0, "full_name"}, {1, "gross"}}, "ytd", std::nullopt},
        {{{0, "emp_number"}, {1, "pay_date"}, {2, "gross"}}, "period", std::nullopt},
        {{{0, "emp_number"}, {1, "gross"}}, "period", PERIOD_COLS},
        {{{0, "emp_number"}, {1, "month"}, {2, "gross"}}, "period", std::nullopt},
        {{{0, "ssn"}, {1, "quarter"}, {2, "month"}, {3, "gross"}}, "paycheck", PAYCHECK_DATE},
        {{{0, "ssn"}, {1, "pay_date"}}, "paycheck", GROSS},
        {{{0, "ssn"}, {1, "quarter"}}, "period", GROSS},
        {{{0, "ssn"}}, "ytd", GROSS},
        {{}, "paycheck", WHO},
    };
    for (const auto& [mapping, layout, want] : cases)
        EXPECT_EQ(pip::mapping_problem(mapping, layout), want) << layout << " " << mapping.size();
}

TEST(PriorImportDefaults, YearToDateQuarterIsTheLastFinishedOne) {
    // month -> quarter: the first quarter while it runs and through June
    const std::vector<std::pair<int, int>> cases = {{1, 1}, {3, 1}, {5, 1},  {6, 1},  {7, 2},
                                                    {8, 2}, {9, 2}, {10, 3}, {11, 3}, {12, 3}};
    for (const auto& [month, q] : cases)
        EXPECT_EQ(pip::default_quarter(month), q) << month;
}

TEST(PriorImportMissing, LatestRowIsTheGreatestDateThenLine) {
    auto person = [](std::vector<std::pair<std::string, int>> recs) {
        prior_import::PlannedPerson p;
        for (const auto& [date, line] : recs) {
            prior_import::Record r;
            r.date = date;
            r.line = line;
            p.recs.push_back(r);
        }
        return p;
    };
    EXPECT_EQ(pip::latest_line(person({{"2025-03-15", 4}, {"2025-03-15", 9}, {"2025-02-28", 12}})),
              9);
    // a dated row wins over a later undated one
    EXPECT_EQ(pip::latest_line(person({{"", 20}, {"2025-01-02", 3}})), 3);
    // without dates: the last row of the file
    EXPECT_EQ(pip::latest_line(person({{"", 2}, {"", 7}, {"", 5}})), 7);
    EXPECT_EQ(pip::latest_line(person({})), 0);
}

TEST(PriorImportMessages, SavedOnlyWhenSomeoneGotAPeriod) {
    auto one = [](std::vector<std::string> saved, int checks) {
        imported::SavedPerson s;
        s.name = "Ann Able";
        s.saved = std::move(saved);
        s.checks = checks;
        return s;
    };
    EXPECT_EQ(pip::saved_message({}, false, "x.csv"), std::nullopt);
    // every quarter kept: nothing happened, so nothing is said
    EXPECT_EQ(pip::saved_message({one({}, 0), one({}, 0)}, false, "x.csv"), std::nullopt);
    EXPECT_EQ(pip::saved_message({one({"2026 Q1"}, 0), one({}, 0)}, false, "x.csv"),
              "Pay before Tallyworth saved for 1 employee from x.csv.");
    EXPECT_EQ(pip::saved_message({one({"2026 Q1"}, 0), one({"2026 Q2"}, 0)}, false, "x.csv"),
              "Pay before Tallyworth saved for 2 employees from x.csv.");
    EXPECT_EQ(pip::saved_message({one({"2026 Q1"}, 1)}, true, "pay.csv"),
              "1 check from pay.csv saved as past payrolls for 1 employee.");
    EXPECT_EQ(
        pip::saved_message({one({"2026 Q1"}, 2), one({"2026 Q1", "2026 Q2"}, 3)}, true, "pay.csv"),
        "5 checks from pay.csv saved as past payrolls for 2 employees.");
}

TEST(PriorImportHelp, EveryFieldOfTheWizardHasWrittenHelp) {
    for (const char* key :
         {"prior.pbi_file", "prior.pcol", "prior.pbi_layout", "prior.pbi_year", "prior.pbi_quarter",
          "prior.pbi_saved", "prior.pbi_save_name", "prior.pbi_mode", "prior.pbi_as",
          "prior.pbi_keep_dups", "prior.pbi_confirm"}) {
        const help_text::Entry* entry = nullptr;
        for (const auto& [k, e] : help_text::HELP())
            if (k == key)
                entry = &e;
        ASSERT_TRUE(entry) << key;
        EXPECT_FALSE(has(entry->text, "Explained in the User's Manual")) << key;
        EXPECT_EQ(entry->anchor, "import-pay-before") << key;
    }
    // the wizard's pages look their fields up under their own page context
    EXPECT_EQ(help_text::ctx_for_endpoint("employees.prior_import_check"), "prior");
    const auto found = help_text::lookup("pcol_3", "prior");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->first, "prior.pcol");
}

TEST(PriorImportWithoutACompany, EveryStepAsksForACompanyFirst) {
    emp_import::clear_all();
    RealApp real;
    Browser b = real.with_token(real.as("owner", "owner"), "token-without-a-company");
    const std::vector<std::pair<std::string, std::string>> asks = {
        {"GET", "/employees/prior-import"},
        {"POST", "/employees/prior-import"},
        {"POST", "/employees/prior-import/columns"},
        {"GET", "/employees/prior-import/check?token=x"},
        {"POST", "/employees/prior-import/check"},
        {"POST", "/employees/prior-import/run"},
        {"POST", "/employees/prior-import/add-employees"},
        {"POST", "/employees/prior-import/saved/1/delete"},
    };
    for (const auto& [method, path] : asks) {
        const auto r = method == "GET"
                           ? b.get(path)
                           : b.post(path, "token=x&pcol_0=emp_number&pbi_layout=ytd&pbi_mode=fill");
        EXPECT_EQ(r.status, 302) << method << " " << path;
        EXPECT_EQ(real.flashes(b), (Flashes{{"Create a company first.", "warning"}}))
            << method << " " << path;
    }
}

// ---- the pages ----

class PriorImportPages : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t acme = 0, zenith = 0, ann = 0, bob = 0;
    Browser b;
    int y = current_year();

    void SetUp() override {
        emp_import::clear_all();
        acme = real.insert("INSERT INTO companies (name, pay_frequency) VALUES ('Acme', 'weekly')");
        zenith =
            real.insert("INSERT INTO companies (name, pay_frequency) VALUES ('Zenith', 'weekly')");
        ann = real.insert("INSERT INTO employees (company_id, first_name, last_name, "
                          "employee_number, ssn, ssn_last4) VALUES (?, 'Ann', 'Able', 'E1', "
                          "'123-45-6789', '6789')",
                          {acme});
        bob = real.insert("INSERT INTO employees (company_id, first_name, last_name, "
                          "employee_number, ssn, ssn_last4) VALUES (?, 'Bob', 'Baker', 'E2', "
                          "'234-56-7890', '7890')",
                          {acme});
        real.insert("INSERT INTO employees (company_id, first_name, last_name, employee_number) "
                    "VALUES (?, 'Zed', 'Zorn', 'E9')",
                    {zenith});
        b = real.with_token(real.as("owner", "owner"), "token-for-the-earlier-pay-pages");
    }
    void TearDown() override { emp_import::clear_all(); }

    Flashes flashes() { return real.flashes(b); }

    Reply upload(const std::string& filename, const std::string& content) {
        httplib::Request req;
        req.method = "POST";
        req.target = req.path = "/employees/prior-import";
        req.remote_addr = b.remote;
        req.headers.emplace("Host", b.host);
        req.headers.emplace("Cookie", "ledgerbay_session=" + b.cookie);
        req.headers.emplace("Content-Type", "multipart/form-data; boundary=x");
        req.body = "multipart";
        req.files.emplace("csrf_token", httplib::MultipartFormData{"csrf_token", b.csrf(), "", ""});
        if (!filename.empty() || !content.empty())
            req.files.emplace(
                "pbi_file", httplib::MultipartFormData{"pbi_file", content, filename, "text/csv"});
        httplib::Response res;
        b.app->handle(req, res);
        for (auto [it, end] = res.headers.equal_range("Set-Cookie"); it != end; ++it) {
            const std::string& c = it->second;
            const auto eq = c.find('='), semi = c.find(';');
            b.cookie = c.substr(eq + 1, semi - eq - 1);
        }
        return {res.status, res.body, res.headers};
    }

    static std::string token_of(const std::string& page) {
        const std::string mark = "name=\"token\" value=\"";
        const auto at = page.find(mark);
        if (at == std::string::npos)
            return "";
        const auto start = at + mark.size();
        return page.substr(start, page.find('"', start) - start);
    }

    // Posts the column form: each column's field key, then the other choices.
    Reply check(const std::string& token, const std::vector<std::string>& keys,
                const std::string& layout, const std::string& more = "") {
        std::string body = "token=" + web::url_quote(token) + "&pbi_layout=" + layout;
        for (std::size_t i = 0; i < keys.size(); ++i)
            body += "&pcol_" + std::to_string(i) + "=" + web::url_quote(keys[i]);
        if (!more.empty())
            body += "&" + more;
        return b.post("/employees/prior-import/check", body);
    }
    // The check page's fingerprint of the plan it shows (empty on any other page).
    static std::string plan_of(const std::string& page) {
        const std::string mark = "name=\"pbi_plan\" value=\"";
        const auto at = page.find(mark);
        if (at == std::string::npos)
            return "";
        const auto start = at + mark.size();
        return page.substr(start, page.find('"', start) - start);
    }
    // The check page as it is now, as a window would show it before its Save.
    std::string shown_plan(const std::string& token) {
        if (!staged(token))
            return "";
        return plan_of(b.get("/employees/prior-import/check?token=" + web::url_quote(token)).body);
    }
    // Posts the save form of the check page shown just before it (unless `more` names the plan).
    Reply run(const std::string& token, const std::string& more = "") {
        std::string body = "token=" + web::url_quote(token) + (more.empty() ? "" : "&" + more);
        if (more.find("pbi_plan=") == std::string::npos)
            body += "&pbi_plan=" + shown_plan(token);
        return b.post("/employees/prior-import/run", body);
    }
    std::string saved_already(const std::string& filename) {
        return fmt::format(fmt::runtime(pip::SAVED_ALREADY), filename);
    }

    std::optional<emp_import::Staged> staged(const std::string& token) {
        return emp_import::get(token, acme);
    }
    // Quarters of pay before this program saved (a quarter may be kept month by month).
    std::int64_t prior_rows() {
        return real.count(
            "SELECT COUNT(*) FROM (SELECT DISTINCT employee_id, year, quarter FROM prior_wages)");
    }
    // The cents of a sum of pay before this program.
    std::int64_t prior_cents(const std::string& where) {
        return real.count(
            "SELECT CAST(ROUND(SUM(gross) * 100) AS INTEGER) FROM prior_wages WHERE " + where);
    }
    std::int64_t imported_runs() {
        return real.count("SELECT COUNT(*) FROM payroll_runs WHERE run_type = 'imported'");
    }

    // A file of quarters whose taxes are all at their rates: no points to check.
    std::string quarters_file() {
        const std::string yr = std::to_string(y - 1);
        return "Emp No,Employee,SSN,Year,Quarter,Gross Wages,Federal Tax,Social Security,"
               "Medicare\n"
               "E1,Ann Able,123-45-6789," +
               yr + ",1,1000.00,100.00,62.00,14.50\n" + "E2,Bob Baker,234-56-7890," + yr +
               ",1,2000.00,150.00,124.00,29.00\n" + "E2,Bob Baker,234-56-7890," + yr +
               ",2,2000.00,150.00,124.00,29.00\n";
    }
    const std::vector<std::string> quarter_keys = {
        "emp_number", "full_name", "ssn", "year", "quarter", "gross", "fit", "ss", "medicare"};
};

TEST_F(PriorImportPages, UploadPageAndRefusals) {
    const auto page = b.get("/employees/prior-import");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "name=\"pbi_file\""));
    EXPECT_TRUE(has(page.body, ".csv,.txt,.tsv,.prn,.xlsx,.xls,.ods,.dbf"));

    struct Case {
        std::string filename, content, message;
    };
    const std::vector<Case> cases = {
        {"", "", "Choose the file first."},
        {"empty.csv", "Emp No,Gross\n",
         "The file needs a header row (the column names) and at least one row of pay below it."},
    };
    for (const auto& c : cases) {
        const auto r = upload(c.filename, c.content);
        EXPECT_EQ(r.status, 302) << c.filename;
        EXPECT_EQ(r.location(), "/employees/prior-import");
        const auto f = flashes();
        EXPECT_TRUE(flashed(f, c.message, "error")) << flash_list(f);
    }
}

// The earlier-pay upload reads spreadsheets with the same reader: a cell nested 100,000 deep
// and an .ods cell nested 150,000 deep are refused with the reader's sentence.
TEST_F(PriorImportPages, DeeplyNestedSpreadsheetsAreRefusedWithASentence) {
    const std::pair<std::string, std::string> files[] = {
        {"pay.xlsx", test::deep_xlsx(100000)},
        {"pay.ods", test::deep_ods(150000)},
        {"pay.xlsx", test::unclosed_xlsx(300000)},
    };
    for (const auto& [name, data] : files) {
        SCOPED_TRACE(name);
        const auto r = upload(name, data);
        EXPECT_EQ(r.status, 302);
        EXPECT_EQ(r.location(), "/employees/prior-import");
        const auto f = flashes();
        EXPECT_TRUE(has(flash_list(f), "couldn't be read")) << flash_list(f);
    }
}

// An old Excel workbook LibreOffice saved with an empty text cell opens on the columns page,
// the cell read as empty; a small workbook of one long text in thousands of cells is refused
// with the reader's sentence.
TEST_F(PriorImportPages, WorkbooksLibreOfficeMakesAreReadAndCopiesAreRefused) {
    tw::testing::TempDir dir("tw-prior-xls-");
    const std::string source = dir.file("pay.fods");
    tw::testing::write_file(
        source, tw::testing::fods_of_texts({{"Emp No", "Year", "Quarter", "Gross", "Note"},
                                            {"E1", "2026", "1", "1000.00", ""},
                                            {"E2", "2026", "1", "2000.00", "x"}}));
    std::string error;
    const std::string made = tw::testing::calc_convert(dir, source, "xls", error);
    ASSERT_FALSE(made.empty()) << error;
    const auto r = upload("pay.xls", tw::testing::read_file(made));
    EXPECT_EQ(r.status, 200) << flash_list(flashes());
    EXPECT_TRUE(has(r.body, "Emp No"));

    const auto copies = upload("pay.xlsx", test::shared_copies_xlsx(3000, 1, 32000));
    EXPECT_EQ(copies.status, 302);
    const auto f = flashes();
    EXPECT_TRUE(flashed(f,
                        "The Excel file takes more than 48 MB once unpacked. Save only the list "
                        "you need as .xlsx or CSV and try again.",
                        "error"))
        << flash_list(f);
}

TEST_F(PriorImportPages, ByteAndRowLimits) {
    // 20,971,520 bytes exactly are read; one more is refused
    std::string exact = "Emp No,Gross,Notes\n";
    const std::string line_head = "E1,10.00,";
    while (exact.size() + 1000 < prior_import::MAX_BYTES)
        exact += line_head + std::string(1000 - line_head.size() - 1, 'x') + "\n";
    exact += line_head +
             std::string(prior_import::MAX_BYTES - exact.size() - line_head.size() - 1, 'x') + "\n";
    ASSERT_EQ(exact.size(), prior_import::MAX_BYTES);
    const auto ok = upload("big.csv", exact);
    EXPECT_EQ(ok.status, 200) << flash_list(flashes());
    EXPECT_TRUE(has(ok.body, "Match the columns"));
    const auto big = upload("big.csv", exact + "\n");
    EXPECT_EQ(big.status, 302);
    auto f = flashes();
    EXPECT_TRUE(flashed(f,
                        "The file is larger than 20 MB. Export only this year's and last year's "
                        "pay from your old program, or open the file in Excel, delete the older "
                        "rows and save it as CSV.",
                        "error"))
        << flash_list(f);

    std::string rows = "Emp No,Gross\n";
    for (int i = 0; i < 50000; ++i)
        rows += "E1,1\n";
    EXPECT_EQ(upload("rows.csv", rows).status, 200);
    EXPECT_EQ(upload("rows.csv", rows + "E1,1\n").status, 302);
    f = flashes();
    EXPECT_TRUE(flashed(f,
                        "The file has more than 50,000 rows. Export only this year's and last "
                        "year's pay from your old program, or open the file in Excel, delete the "
                        "older rows and save it as CSV.",
                        "error"))
        << flash_list(f);
}

TEST_F(PriorImportPages, QuartersUploadedCheckedAndSavedOnce) {
    const auto cols = upload("Old payroll.csv", quarters_file());
    ASSERT_EQ(cols.status, 200) << flash_list(flashes()) << cols.body;
    EXPECT_TRUE(has(cols.body, "Match the columns of Old payroll.csv"));
    EXPECT_FALSE(has(cols.body, "123-45-6789"));
    EXPECT_FALSE(has(cols.body, "234-56-7890"));
    EXPECT_TRUE(has(cols.body, "•••89"));
    const std::string token = token_of(cols.body);
    ASSERT_EQ(token.size(), 24u);
    const auto rec = staged(token);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->extra["purpose"], "prior");
    EXPECT_EQ(rec->extra["kind"], "csv");

    const auto page = check(token, quarter_keys, "period", "pbi_as=runs");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "Check the earlier pay in Old payroll.csv")) << page.body;
    EXPECT_TRUE(has(page.body, "Ann Able"));
    EXPECT_TRUE(has(page.body, "$2,000.00"));
    EXPECT_FALSE(has(page.body, "123-45-6789"));
    EXPECT_EQ(staged(token)->extra["layout"], "period");
    EXPECT_EQ(staged(token)->extra["keep_dups"], false);

    // an unknown mode saves as "replace"
    const auto done = run(token, "pbi_mode=everything");
    ASSERT_EQ(done.status, 200);
    EXPECT_TRUE(has(done.body, escaped("Replace the quarters already entered")));
    EXPECT_TRUE(has(done.body, escaped("Pay before Tallyworth saved for 2 employees from Old "
                                       "payroll.csv.")))
        << done.body;
    // no column of checks for a save that keeps none
    EXPECT_FALSE(has(done.body, "Checks saved"));
    EXPECT_EQ(prior_rows(), 3);
    // Bob: two quarters of $2,000.00; Ann: one of $1,000.00
    EXPECT_EQ(prior_cents("employee_id = " + std::to_string(bob)), 400000);
    EXPECT_EQ(prior_cents("employee_id = " + std::to_string(ann)), 100000);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log WHERE entity = 'prior_wages'"), 2);
    EXPECT_FALSE(staged(token));

    // a second post of the same form (Back, then Save) saves nothing again and says it was saved
    const auto again = run(token, "pbi_plan=" + plan_of(page.body));
    EXPECT_EQ(again.status, 302);
    EXPECT_EQ(again.location(), "/employees/prior-check");
    const auto f = flashes();
    EXPECT_TRUE(flashed(f, saved_already("Old payroll.csv"), "success")) << flash_list(f);
    EXPECT_FALSE(flashed(f, GONE, "error"));
    EXPECT_EQ(prior_rows(), 3);
}

// A file's tips columns are saved with the earlier pay, and a quarter with city tax but no city
// name is refused with its reason while the others are saved.
TEST_F(PriorImportPages, TipsAreSavedAndCityTaxWithoutACityIsRefused) {
    const std::string yr = std::to_string(y - 1);
    const auto cols =
        upload("tips.csv",
               "Emp No,Employee,SSN,Year,Quarter,Gross Wages,Federal Tax,Social Security,"
               "Medicare,SS Tips,Tips,City Tax\n"
               "E1,Ann Able,123-45-6789," +
                   yr + ",1,10000.00,700.00,620.00,145.00,4000.00,4000.00,0\n" +
                   "E2,Bob Baker,234-56-7890," + yr + ",1,3000.00,300.00,186.00,43.50,0,0,72.00\n");
    ASSERT_EQ(cols.status, 200) << flash_list(flashes()) << cols.body;
    const std::string token = token_of(cols.body);
    const auto page = check(token,
                            {"emp_number", "full_name", "ssn", "year", "quarter", "gross", "fit",
                             "ss", "medicare", "ss_tips", "tips_cash", "city_tax"},
                            "period");
    ASSERT_EQ(page.status, 200);
    const std::string refused = yr + " Q1: the file has city wages or tax with no city name, so "
                                     "this quarter isn't saved. Match the column of city names "
                                     "on the previous page, or add one to the file.";
    EXPECT_TRUE(has(page.body, escaped(refused))) << page.body;
    const auto done = run(token, "pbi_mode=replace&pbi_confirm=1");
    ASSERT_EQ(done.status, 200) << flash_list(flashes());
    EXPECT_EQ(
        real.count("SELECT COUNT(*) FROM prior_wages WHERE employee_id = " + std::to_string(bob)),
        0);
    auto c = db::connect(real.db_path);
    const auto row = c.query_one("SELECT SUM(ss_tips) AS ss_tips, SUM(tips_cash) AS tips FROM "
                                 "prior_wages WHERE employee_id=?",
                                 {ann});
    ASSERT_TRUE(row);
    EXPECT_DOUBLE_EQ(row->real("ss_tips"), 4000.0);
    EXPECT_DOUBLE_EQ(row->real("tips"), 4000.0);
}

TEST_F(PriorImportPages, TwoSavesAtOnceSaveOnce) {
    const auto cols = upload("twice.csv", quarters_file());
    const std::string token = token_of(cols.body);
    ASSERT_EQ(check(token, quarter_keys, "period").status, 200);
    // A double click: the same save form posted twice at the same moment.
    const std::string body = "token=" + token + "&pbi_plan=" + shown_plan(token);
    Browser first = b, second = b;
    Reply a, c;
    std::latch go(2);
    tw::testing::TestThread one([&] {
        go.arrive_and_wait();
        a = first.post("/employees/prior-import/run", body);
    });
    tw::testing::TestThread two([&] {
        go.arrive_and_wait();
        c = second.post("/employees/prior-import/run", body);
    });
    one.join();
    two.join();
    std::vector<int> statuses = {a.status, c.status};
    std::sort(statuses.begin(), statuses.end());
    EXPECT_EQ(statuses, (std::vector<int>{200, 302}));
    // The click that lost waited for the other's save and says the file was saved.
    const Reply& lost = a.status == 302 ? a : c;
    EXPECT_EQ(lost.location(), "/employees/prior-check");
    const auto f = real.flashes(a.status == 302 ? first : second);
    EXPECT_TRUE(flashed(f, saved_already("twice.csv"), "success")) << flash_list(f);
    EXPECT_EQ(prior_rows(), 3);
    EXPECT_EQ(prior_cents("1 = 1"), 500000);
}

// Ann's first quarter of last year with Michigan tax withheld (4.25% of $1,000.00 = $42.50).
class SavedAsShown : public PriorImportPages {
protected:
    std::string mi_file() {
        return "Emp No,Employee,SSN,Year,Quarter,Gross Wages,Federal Tax,Social Security,"
               "Medicare,Michigan Tax\n"
               "E1,Ann Able,123-45-6789," +
               std::to_string(y - 1) + ",1,1000.00,100.00,62.00,14.50,42.50\n";
    }
    std::vector<std::string> with_mi() {
        auto keys = quarter_keys;
        keys.push_back("mi_tax");
        return keys;
    }
    // The same columns with the Michigan tax column left unmatched.
    std::string without_mi_form(const std::string& token) {
        std::string body = "token=" + web::url_quote(token) + "&pbi_layout=period";
        for (std::size_t i = 0; i < quarter_keys.size(); ++i)
            body += "&pcol_" + std::to_string(i) + "=" + web::url_quote(quarter_keys[i]);
        return body + "&pcol_" + std::to_string(quarter_keys.size()) + "=";
    }
    std::string save_form(const std::string& token, const std::string& plan) {
        return "token=" + web::url_quote(token) + "&pbi_confirm=1&pbi_plan=" + plan;
    }
    std::int64_t mi_cents() {
        return real.count("SELECT COALESCE(CAST(ROUND(SUM(mi_tax) * 100) AS INTEGER), 0) FROM "
                          "prior_wages WHERE employee_id = " +
                          std::to_string(ann));
    }
};

// A Save saves the plan its page showed, not what is staged when it is posted: another window (or
// this one, after Back and "Change the columns") choosing other columns, or pay entered into the
// quarter meanwhile, is refused with the new check page, and only a Save of that page saves.
TEST_F(SavedAsShown, FiguresChangedAfterThePageWasShownAreShownAgainNotSaved) {
    struct Case {
        const char* name;
        std::function<void(const std::string& token)> meanwhile;
        std::int64_t rows_before; // quarters saved before the refused Save
        std::int64_t mi_after;    // Michigan tax saved by the Save of the new page, in cents
    };
    const std::vector<Case> cases = {
        {"columns changed in another window",
         [&](const std::string& token) {
             Browser other = b;
             ASSERT_EQ(other.post("/employees/prior-import/check", without_mi_form(token)).status,
                       200);
         },
         0, 0},
        {"pay entered into the quarter meanwhile",
         [&](const std::string&) {
             real.insert("INSERT INTO prior_wages (company_id, employee_id, year, quarter, month, "
                         "through_date, gross) VALUES (?, ?, ?, 1, 0, ?, 5)",
                         {acme, ann, std::int64_t{y - 1}, std::to_string(y - 1) + "-03-31"});
         },
         1, 4250},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        real.insert("DELETE FROM prior_wages");
        const std::string token = token_of(upload("mi.csv", mi_file()).body);
        const auto shown = check(token, with_mi(), "period");
        ASSERT_EQ(shown.status, 200);
        ASSERT_TRUE(has(shown.body, "$42.50")) << shown.body;
        const std::string plan = plan_of(shown.body);
        ASSERT_EQ(plan.size(), 64u);

        c.meanwhile(token);
        const auto refused = b.post("/employees/prior-import/run", save_form(token, plan));
        ASSERT_EQ(refused.status, 200);
        EXPECT_TRUE(has(refused.body, escaped(CHANGED_MEANWHILE))) << refused.body;
        EXPECT_TRUE(has(refused.body, "Check the earlier pay in mi.csv"));
        EXPECT_EQ(prior_rows(), c.rows_before);
        ASSERT_TRUE(staged(token));
        const std::string now_shown = plan_of(refused.body);
        EXPECT_NE(now_shown, plan);

        // The same old page posted again is refused again; the page now shown saves.
        EXPECT_TRUE(has(b.post("/employees/prior-import/run", save_form(token, plan)).body,
                        escaped(CHANGED_MEANWHILE)));
        const auto done = b.post("/employees/prior-import/run", save_form(token, now_shown));
        ASSERT_EQ(done.status, 200);
        EXPECT_TRUE(has(done.body, "Pay before Tallyworth saved for 1 employee from mi.csv."))
            << done.body;
        EXPECT_EQ(prior_rows(), 1);
        EXPECT_EQ(prior_cents("1 = 1"), 100000);
        EXPECT_EQ(mi_cents(), c.mi_after);
    }
}

// The Save of a page and another window's new columns, released together: whichever comes first,
// no Michigan tax withheld that the page showed is dropped by the save.
TEST_F(SavedAsShown, ASaveRacingAColumnChangeSavesOnlyWhatThePageShowed) {
    const std::string token = token_of(upload("race.csv", mi_file()).body);
    const auto shown = check(token, with_mi(), "period");
    ASSERT_EQ(shown.status, 200);
    const std::string plan = plan_of(shown.body);
    Browser first = b, second = b;
    Reply saved, columns;
    std::latch go(2);
    tw::testing::TestThread one([&] {
        go.arrive_and_wait();
        saved = first.post("/employees/prior-import/run", save_form(token, plan));
    });
    tw::testing::TestThread two([&] {
        go.arrive_and_wait();
        columns = second.post("/employees/prior-import/check", without_mi_form(token));
    });
    one.join();
    two.join();
    ASSERT_EQ(saved.status, 200);
    if (prior_rows() == 1) {
        // The save came first, with the columns its page showed; the column change then finds
        // the file saved.
        EXPECT_TRUE(has(saved.body, "Pay before Tallyworth saved for 1 employee from race.csv."));
        EXPECT_EQ(mi_cents(), 4250);
        EXPECT_EQ(columns.status, 302);
        EXPECT_EQ(columns.location(), "/employees/prior-check");
        EXPECT_FALSE(staged(token));
    } else {
        // The columns came first: nothing is saved and the page shows the new choice.
        EXPECT_EQ(prior_rows(), 0);
        EXPECT_TRUE(has(saved.body, escaped(CHANGED_MEANWHILE))) << saved.body;
        EXPECT_EQ(columns.status, 200);
        ASSERT_TRUE(staged(token));
        EXPECT_FALSE(staged(token)->extra["mapping"].contains(std::to_string(quarter_keys.size())));
    }
}

TEST_F(PriorImportPages, AFailedSaveSavesNothingAndLeavesTheFileWaiting) {
    const auto cols = upload("fail.csv", quarters_file());
    const std::string token = token_of(cols.body);
    ASSERT_EQ(check(token, quarter_keys, "period").status, 200);
    real.insert("CREATE TRIGGER no_more_pay BEFORE INSERT ON prior_wages WHEN NEW.employee_id = " +
                std::to_string(bob) + " BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
    const auto failed = run(token);
    EXPECT_EQ(failed.status, 500);
    // Ann's quarter was written before Bob's failed: the one transaction leaves neither
    EXPECT_EQ(prior_rows(), 0);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log WHERE entity = 'prior_wages'"), 0);
    ASSERT_TRUE(staged(token));

    real.insert("DROP TRIGGER no_more_pay");
    const auto done = run(token);
    ASSERT_EQ(done.status, 200);
    EXPECT_TRUE(has(done.body, "Pay before Tallyworth saved for 2 employees from fail.csv."));
    EXPECT_EQ(prior_rows(), 3);
}

// The earlier pay of a quarter whose Form 941 was marked filed changes the return: the save asks
// first, saves nothing without the tick and leaves the file waiting, as the employee's own
// earlier-pay page does.
TEST_F(PriorImportPages, EarlierPayOfAFiledQuarterAsksBeforeItIsSaved) {
    const std::string q1 = std::to_string(y - 1) + "-Q1";
    real.insert("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES (?, '941', "
                "?, ?)",
                {acme, q1, std::to_string(y - 1) + "-04-20"});
    const auto cols = upload("Old payroll.csv", quarters_file());
    const std::string token = token_of(cols.body);
    ASSERT_EQ(check(token, quarter_keys, "period").status, 200);
    const auto refused = run(token);
    EXPECT_EQ(prior_rows(), 0);
    EXPECT_TRUE(staged(token));
    EXPECT_TRUE(has(refused.body, "Not saved: the Form 941 of Q1 " + std::to_string(y - 1) +
                                      " was marked filed on 04/20/" + std::to_string(y - 1)))
        << refused.body;
    EXPECT_TRUE(has(refused.body, "it needs a Form 941-X")) << refused.body;
    expect_asked_tick_drawn(refused.body);

    const auto done = run(token, std::string(madeforms::TICK_FIELD) + "=1");
    ASSERT_EQ(done.status, 200) << flash_list(flashes());
    EXPECT_EQ(prior_rows(), 3);
    EXPECT_TRUE(has(done.body, escaped("This changed the Form 941 of Q1 " + std::to_string(y - 1))))
        << done.body;
}

TEST_F(PriorImportPages, DraftsAreFiguredAfterTheSaveAndAFailureIsToldNotUndone) {
    // A draft paying Ann whose dates no calendar holds: figuring it again fails.
    const std::int64_t draft =
        real.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
                    "status, run_type) VALUES (?, 'never', 'never', 'never', 'draft', 'regular')",
                    {acme});
    real.insert("INSERT INTO pay_lines (run_id, employee_id, gross) VALUES (?, ?, 0)",
                {draft, ann});
    const auto cols = upload("drafts.csv", quarters_file());
    const std::string token = token_of(cols.body);
    ASSERT_EQ(check(token, quarter_keys, "period").status, 200);
    const auto done = run(token);
    ASSERT_EQ(done.status, 200);
    EXPECT_TRUE(has(done.body, "Pay before Tallyworth saved for 2 employees from drafts.csv."));
    EXPECT_TRUE(has(done.body, "1 draft payroll could not be figured again. Open it and press "
                               "Calculate to see why."))
        << done.body;
    EXPECT_EQ(prior_rows(), 3);
}

TEST_F(PriorImportPages, FillModeKeepingEveryQuarterSaysNothing) {
    real.insert("INSERT INTO prior_wages (company_id, employee_id, year, quarter, month, "
                "through_date, gross) VALUES (?, ?, ?, 1, 0, ?, 5)",
                {acme, ann, std::int64_t{y - 1}, std::to_string(y - 1) + "-03-31"});
    const std::string yr = std::to_string(y - 1);
    const auto cols = upload("a.csv", "Emp No,Year,Quarter,Gross,Federal,SS,Medicare\nE1," + yr +
                                          ",1,1000,100,62,14.50\n");
    const std::string token = token_of(cols.body);
    ASSERT_EQ(
        check(token, {"emp_number", "year", "quarter", "gross", "fit", "ss", "medicare"}, "period")
            .status,
        200);
    const auto done = run(token, "pbi_mode=fill&pbi_confirm=1");
    ASSERT_EQ(done.status, 200);
    EXPECT_TRUE(has(done.body, "Earlier pay from a.csv"));
    EXPECT_FALSE(has(done.body, "Pay before Tallyworth saved for"));
    EXPECT_TRUE(has(done.body, "Nothing was written"));
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM prior_wages WHERE gross = 5"), 1);
    EXPECT_EQ(prior_rows(), 1);
}

TEST_F(PriorImportPages, SickHoursRecordedWhenNoQuarterIsSavedAreNotCalledNothing) {
    // Ann's only quarter of the file is already entered and kept; her sick hours left are still
    // unanswered this year, so the save records them with a history row.
    const std::string yr = std::to_string(y);
    real.insert("INSERT INTO prior_wages (company_id, employee_id, year, quarter, month, "
                "through_date, gross) VALUES (?, ?, ?, 1, 0, ?, 5)",
                {acme, ann, std::int64_t{y}, yr + "-03-31"});
    const auto cols =
        upload("s.csv", "Emp No,Year,Quarter,Gross,Federal,SS,Medicare,Sick Left\nE1," + yr +
                            ",1,1000,100,62,14.50,24.5\n");
    const std::string token = token_of(cols.body);
    ASSERT_EQ(
        check(token,
              {"emp_number", "year", "quarter", "gross", "fit", "ss", "medicare", "sick_left"},
              "period")
            .status,
        200);
    const auto done = run(token, "pbi_mode=fill&pbi_confirm=1");
    ASSERT_EQ(done.status, 200);
    EXPECT_FALSE(has(done.body, "Nothing was written")) << done.body;
    EXPECT_TRUE(has(done.body, "No quarter was saved")) << done.body;
    EXPECT_TRUE(has(done.body, "Sick time left this year from the old payroll program (s.csv)"))
        << done.body;
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM prior_wages WHERE gross = 5"), 1);
    EXPECT_EQ(prior_rows(), 1);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM leave_adjustments WHERE employee_id = " +
                         std::to_string(ann) + " AND kind = 'sick'"),
              1);
    EXPECT_EQ(
        real.count("SELECT sick_opening_set FROM employees WHERE id = " + std::to_string(ann)), y);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log WHERE entity = 'employee' AND "
                         "employee_id = " +
                         std::to_string(ann)),
              1);
}

TEST_F(PriorImportPages, AChecksFileSavedBeforeItsChoicesArePostedAddsTheChecksUp) {
    // The columns page offers to keep every check as a past payroll, but until that choice is
    // posted nothing was chosen: the figures are added up by month.
    const std::string yr = std::to_string(y - 1);
    const std::string file = "Emp No,Check Date,Gross,Federal,Social Security,Medicare\n"
                             "E1," +
                             yr + "-01-09,500.00,50.00,31.00,7.25\n" + "E1," + yr +
                             "-01-23,500.00,50.00,31.00,7.25\n" + "E2," + yr +
                             "-02-06,800.00,80.00,49.60,11.60\n";
    const auto cols = upload("checks.csv", file);
    ASSERT_EQ(cols.status, 200);
    EXPECT_TRUE(has(cols.body, "id=\"pbi_as_runs\" name=\"pbi_as\" value=\"runs\" checked"))
        << cols.body;
    const std::string token = token_of(cols.body);
    ASSERT_TRUE(staged(token));
    ASSERT_EQ(staged(token)->extra["layout"], "paycheck");
    EXPECT_FALSE(staged(token)->extra.contains("as_runs"));

    const auto page = b.get("/employees/prior-import/check?token=" + web::url_quote(token));
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "Check the earlier pay in checks.csv")) << page.body;
    EXPECT_FALSE(has(page.body, "would be kept as past payrolls")) << page.body;

    const auto done = run(token, "pbi_confirm=1");
    ASSERT_EQ(done.status, 200);
    EXPECT_TRUE(has(done.body, "Pay before Tallyworth saved for 2 employees from checks.csv."))
        << done.body;
    EXPECT_EQ(imported_runs(), 0);
    // Ann: two checks of $500.00 in January; Bob: one of $800.00 in February
    EXPECT_EQ(prior_cents("employee_id = " + std::to_string(ann)), 100000);
    EXPECT_EQ(prior_cents("employee_id = " + std::to_string(bob)), 80000);
}

TEST_F(PriorImportPages, PointsToCheckMustBeConfirmed) {
    const std::string yr = std::to_string(y - 1);
    // gross alone: social security and Medicare wages with no tax withheld are points to check
    const auto cols = upload("g.csv", "Emp No,Year,Quarter,Gross\nE1," + yr + ",1,1000\n");
    const std::string token = token_of(cols.body);
    ASSERT_EQ(check(token, {"emp_number", "year", "quarter", "gross"}, "period").status, 200);
    const auto refused = run(token);
    ASSERT_EQ(refused.status, 200);
    EXPECT_TRUE(has(refused.body, escaped(CONFIRM))) << refused.body;
    EXPECT_TRUE(has(refused.body, "confirm-needed"));
    EXPECT_EQ(prior_rows(), 0);
    ASSERT_TRUE(staged(token));

    const auto done = run(token, "pbi_confirm=1");
    ASSERT_EQ(done.status, 200);
    EXPECT_TRUE(has(done.body, "Pay before Tallyworth saved for 1 employee from g.csv."));
    EXPECT_EQ(prior_rows(), 1);
}

// A file saved with decimal commas is refused line by line, each line and column named with why:
// "100,00" is never $10,000.00 and "1.234,56" never $1.23 on a W-2.
TEST_F(PriorImportPages, AmountsWithDecimalCommasAreRefusedByLineAndColumn) {
    const std::string yr = std::to_string(y - 1);
    const auto cols =
        upload("comma.csv", "Emp No,Year,Quarter,Gross,Federal\nE1," + yr +
                                ",1,\"100,00\",\"10,00\"\nE2," + yr + ",1,\"1.234,56\",100.00\n");
    const std::string token = token_of(cols.body);
    const auto page = check(token, {"emp_number", "year", "quarter", "gross", "fit"}, "period");
    ASSERT_EQ(page.status, 200);
    const std::string why = ": a comma may only separate thousands (1,234.56), so save the file "
                            "with a point before the cents";
    for (const std::string& line :
         {"Line 2 (employee number E1): Gross wages paid \u201c100,00\u201d isn't an amount" + why +
              "; Federal income tax withheld \u201c10,00\u201d isn't an amount" + why + ".",
          "Line 3 (employee number E2): Gross wages paid \u201c1.234,56\u201d isn't an amount" +
              why + "."})
        EXPECT_TRUE(has(page.body, escaped(line))) << line << "\n" << page.body;
    EXPECT_FALSE(has(page.body, "10,000.00"));
    const auto done = run(token, "pbi_confirm=1");
    ASSERT_EQ(done.status, 200);
    EXPECT_EQ(prior_rows(), 0);
}

// Deposits of tax are not tax withheld from pay: a deposit column taken for withholding asks.
TEST_F(PriorImportPages, ADepositColumnTakenForWithholdingMustBeConfirmed) {
    const std::string yr = std::to_string(y - 1);
    const auto cols =
        upload("d.csv", "Emp No,Year,Quarter,Gross,Federal Tax Deposit,SS,Medicare\nE1," + yr +
                            ",1,1000,100,62,14.50\n");
    const std::string token = token_of(cols.body);
    const auto page =
        check(token, {"emp_number", "year", "quarter", "gross", "fit", "ss", "medicare"}, "period");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "The column \u201cFederal Tax Deposit\u201d looks like tax "
                               "deposits, not tax withheld from pay; check that it belongs in "
                               "Federal income tax withheld."))
        << page.body;
    // The page says what the plan does with the column: it is imported as the field chosen.
    EXPECT_TRUE(has(page.body, "The column that looks like tax deposits is imported as you "
                               "matched it: \u201cFederal Tax Deposit\u201d as Federal income "
                               "tax withheld."))
        << page.body;
    EXPECT_FALSE(has(page.body, "not imported"));
    const auto refused = run(token);
    ASSERT_EQ(refused.status, 200);
    EXPECT_TRUE(has(refused.body, escaped(CONFIRM))) << refused.body;
    EXPECT_EQ(prior_rows(), 0);

    const auto done = run(token, "pbi_confirm=1");
    ASSERT_EQ(done.status, 200);
    EXPECT_TRUE(has(done.body, "Pay before Tallyworth saved for 1 employee from d.csv."))
        << done.body;
    EXPECT_EQ(prior_rows(), 1);
}

// Deposit columns matched to no field are said to be left out, and only those.
TEST_F(PriorImportPages, DepositColumnsLeftUnmatchedAreSaidToBeLeftOut) {
    const std::string yr = std::to_string(y - 1);
    const auto cols = upload("d2.csv", "Emp No,Year,Quarter,Gross,Federal,SS,Medicare,Tax Deposit,"
                                       "EFTPS Payment\nE1," +
                                           yr + ",1,1000,100,62,14.50,176.50,176.50\n");
    const std::string token = token_of(cols.body);
    const auto page =
        check(token, {"emp_number", "year", "quarter", "gross", "fit", "ss", "medicare", "", ""},
              "period");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "Columns that look like tax deposits are not imported: Tax "
                               "Deposit, EFTPS Payment."))
        << page.body;
    EXPECT_FALSE(has(page.body, "imported as you matched"));
}

TEST_F(PriorImportPages, PaychecksSavedAsPastPayrollsWithTheDuplicateGate) {
    const std::string yr = std::to_string(y - 1);
    const std::string file = "Emp No,Check Date,Gross,Federal,Social Security,Medicare\n"
                             "E1," +
                             yr + "-01-09,500.00,50.00,31.00,7.25\n" + "E1," + yr +
                             "-01-09,500.00,50.00,31.00,7.25\n" + "E1," + yr +
                             "-01-23,500.00,50.00,31.00,7.25\n" + "E2," + yr +
                             "-02-06,800.00,80.00,49.60,11.60\n";
    const auto cols = upload("pay.csv", file);
    const std::string token = token_of(cols.body);
    const std::vector<std::string> keys = {"emp_number", "pay_date", "gross",
                                           "fit",        "ss",       "medicare"};
    const auto page = check(token, keys, "paycheck", "pbi_as=runs");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "name=\"pbi_keep_dups\"")) << page.body;

    // ticking the duplicates box first shows the figures again and saves nothing
    const auto kept = run(token, "pbi_keep_dups=1&pbi_confirm=1");
    ASSERT_EQ(kept.status, 200);
    EXPECT_TRUE(has(kept.body, escaped(KEEP_DUPS_ON)));
    EXPECT_EQ(imported_runs(), 0);
    EXPECT_EQ(staged(token)->extra["keep_dups"], true);

    // unticking it goes on to the save without the repeated check
    const auto done = run(token, "pbi_confirm=1");
    ASSERT_EQ(done.status, 200);
    EXPECT_TRUE(has(done.body, "3 checks from pay.csv saved as past payrolls for 2 employees."))
        << done.body;
    EXPECT_TRUE(has(done.body, "Checks saved"));
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM pay_lines l JOIN payroll_runs r ON r.id = l.run_id "
                         "WHERE r.run_type = 'imported'"),
              3);
    EXPECT_EQ(prior_rows(), 0);
    EXPECT_EQ(run(token, "pbi_confirm=1&pbi_plan=" + plan_of(kept.body)).status, 302);
    EXPECT_TRUE(flashed(flashes(), saved_already("pay.csv"), "success"));
}

TEST_F(PriorImportPages, CheckPostStoresChoicesAndRefusesUnusableOnes) {
    const auto cols = upload("y.csv", "Emp No,Gross,Month\nE1,100,3\n");
    const std::string token = token_of(cols.body);

    // a layout that isn't one: taken from the columns (a month column gives "period")
    EXPECT_EQ(check(token, {"emp_number", "gross", "month"}, "weekly").status, 200);
    EXPECT_EQ(staged(token)->extra["layout"], "period");

    // year-to-date with a year that isn't a whole number: this year and no quarter
    auto r = check(token, {"emp_number", "gross", ""}, "ytd", "pbi_year=20x6&pbi_quarter=2");
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, escaped(YTD_QUARTER))) << r.body;
    EXPECT_TRUE(has(r.body, "Match the columns"));
    EXPECT_EQ(staged(token)->extra["ytd_year"], y);
    EXPECT_TRUE(staged(token)->extra["ytd_quarter"].is_null());

    // three years back and quarter 5: neither is kept
    r = check(token, {"emp_number", "gross", ""}, "ytd",
              "pbi_year=" + std::to_string(y - 3) + "&pbi_quarter=5");
    EXPECT_TRUE(staged(token)->extra["ytd_year"].is_null());
    EXPECT_TRUE(staged(token)->extra["ytd_quarter"].is_null());

    // a problem with a name given saves no set, and the choices posted are kept
    r = check(token, {"", "gross", ""}, "ytd", "pbi_quarter=1&pbi_save_name=Mine&pbi_as=totals");
    EXPECT_TRUE(has(r.body, escaped(WHO)));
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM import_mappings"), 0);
    EXPECT_EQ(staged(token)->extra["as_runs"], false);
    EXPECT_TRUE(has(r.body, "<option value=\"gross\" selected>"));

    // usable choices go to the check page; GET with `columns` shows the columns page again
    r = check(token, {"emp_number", "gross", ""}, "ytd",
              "pbi_year=" + std::to_string(y - 1) + "&pbi_quarter=4");
    EXPECT_TRUE(has(r.body, "Check the earlier pay in y.csv"));
    EXPECT_EQ(staged(token)->extra["ytd_year"], y - 1);
    EXPECT_EQ(staged(token)->extra["ytd_quarter"], 4);
    const auto get_check = b.get("/employees/prior-import/check?token=" + token);
    EXPECT_TRUE(has(get_check.body, "Check the earlier pay in y.csv"));
    const auto get_cols = b.get("/employees/prior-import/check?token=" + token + "&columns=1");
    EXPECT_TRUE(has(get_cols.body, "Match the columns of y.csv"));
}

// The year and quarter of year-to-date totals are read as digits alone: a sign, an underscore,
// a decimal point or a digit of another script makes them "not a whole number", so the year is
// this year and the quarter none; a year other than this one or the last is none.
TEST_F(PriorImportPages, YearAndQuarterAreDigitsAlone) {
    const auto cols = upload("w.csv", "Emp No,Gross\nE1,100\n");
    const std::string token = token_of(cols.body);
    const std::string now = std::to_string(y), before = std::to_string(y - 1);
    const struct {
        std::string year, quarter;
        std::optional<int> ytd_year, ytd_quarter;
    } cases[] = {
        {"", "", y, std::nullopt},
        {before, "2", y - 1, 2},
        {now, "4", y, 4},
        {" " + before + " ", " 3 ", y - 1, 3},
        {"+" + now, "2", y, std::nullopt},
        {now, "+3", y, std::nullopt},
        {now, "-1", y, std::nullopt},
        {now, "0", y, std::nullopt},
        {now, "5", y, std::nullopt},
        {now, "3.0", y, std::nullopt},
        {now, "\u0663", y, std::nullopt}, // Arabic-Indic three
        {before.substr(0, 2) + "_" + before.substr(2), "1", y, std::nullopt},
        {now, " ", y, std::nullopt},
        {std::to_string(y - 2), "1", std::nullopt, 1},
        {std::to_string(y + 1), "1", std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("year '" + c.year + "', quarter '" + c.quarter + "'");
        const auto r = check(token, {"emp_number", "gross"}, "ytd",
                             "pbi_year=" + web::url_quote(c.year) +
                                 "&pbi_quarter=" + web::url_quote(c.quarter));
        ASSERT_EQ(r.status, 200);
        const auto extra = staged(token)->extra;
        if (c.ytd_year)
            EXPECT_EQ(extra["ytd_year"], *c.ytd_year);
        else
            EXPECT_TRUE(extra["ytd_year"].is_null()) << extra["ytd_year"];
        if (c.ytd_quarter) {
            EXPECT_EQ(extra["ytd_quarter"], *c.ytd_quarter);
        } else {
            EXPECT_TRUE(extra["ytd_quarter"].is_null()) << extra["ytd_quarter"];
            // without a quarter the totals have nowhere to go: the columns page asks
            EXPECT_TRUE(has(r.body, escaped(YTD_QUARTER))) << r.body;
        }
    }
}

TEST_F(PriorImportPages, SavedColumnChoices) {
    const std::string name80(80, 'n');
    const std::string name60(60, 'n');
    const auto cols = upload("s.csv", "Emp No,Gross,Quarter\nE1,100,1\n");
    const std::string token = token_of(cols.body);
    auto r = check(token, {"emp_number", "gross", "quarter"}, "period", "pbi_save_name=" + name80);
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(
        has(r.body, escaped("Column choices saved as “" + name60 + "” for your next file.")))
        << r.body;
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM import_mappings WHERE name = '" + name60 + "'"), 1);
    const std::int64_t mid = real.count("SELECT id FROM import_mappings");
    EXPECT_EQ(staged(token)->extra["saved_id"], mid);

    // the next file with those columns gets the saved choices and layout at once
    const auto next = upload("s2.csv", "Quarter,Gross,Emp No,Other\n2,5,E2,x\n");
    const std::string t2 = token_of(next.body);
    EXPECT_EQ(staged(t2)->extra["saved_id"], mid);
    EXPECT_EQ(staged(t2)->extra["layout"], "period");
    EXPECT_EQ(staged(t2)->extra["mapping"],
              (nlohmann::ordered_json{{"0", "quarter"}, {"1", "gross"}, {"2", "emp_number"}}));

    // the guesses again clear the saved choice; choosing the set brings it back
    r = b.post("/employees/prior-import/columns", "token=" + t2 + "&pbi_saved=");
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(staged(t2)->extra["saved_id"].is_null());
    r = b.post("/employees/prior-import/columns",
               "token=" + t2 + "&pbi_saved=" + std::to_string(mid));
    EXPECT_EQ(staged(t2)->extra["saved_id"], mid);

    // another company's set is not deleted and nothing says it was
    const std::int64_t theirs =
        real.insert("INSERT INTO import_mappings (company_id, kind, name, settings) VALUES (?, "
                    "'prior', 'Theirs', '{}')",
                    {zenith});
    r = b.post("/employees/prior-import/saved/" + std::to_string(theirs) + "/delete");
    EXPECT_EQ(r.status, 302);
    auto f = flashes();
    EXPECT_FALSE(flashed(f, "Saved column choices deleted.", "success")) << flash_list(f);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM import_mappings"), 2);
    r = b.post("/employees/prior-import/saved/" + std::to_string(mid) + "/delete");
    EXPECT_EQ(r.location(), "/employees/prior-import");
    f = flashes();
    EXPECT_TRUE(flashed(f, "Saved column choices deleted.", "success")) << flash_list(f);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM import_mappings"), 1);
}

// A saved choice without a layout: the upload works the layout out from the columns it gives,
// and picking it on the columns page keeps the layout in use.
TEST_F(PriorImportPages, ASavedChoiceWithoutALayoutLeavesTheLayoutToTheColumns) {
    const std::int64_t mid = real.insert(
        "INSERT INTO import_mappings (company_id, kind, name, settings) VALUES (?, 'prior', "
        "'No layout', '{\"columns\": {\"emp no\": \"emp_number\", \"gross\": \"gross\", "
        "\"month\": \"month\"}, \"layout\": \"\"}')",
        {acme});
    const auto cols = upload("n.csv", "Month,Emp No,Gross,Hours\n3,E1,100,8\n");
    const std::string token = token_of(cols.body);
    ASSERT_TRUE(staged(token));
    EXPECT_EQ(staged(token)->extra["saved_id"], mid);
    EXPECT_EQ(staged(token)->extra["layout"], "period");
    EXPECT_EQ(staged(token)->extra["mapping"],
              (nlohmann::ordered_json{{"0", "month"}, {"1", "emp_number"}, {"2", "gross"}}));

    // the layout chosen since stays when the saved choice is picked again
    check(token, {"month", "emp_number", "gross", ""}, "ytd", "pbi_quarter=1");
    EXPECT_EQ(staged(token)->extra["layout"], "ytd");
    b.post("/employees/prior-import/columns",
           "token=" + token + "&pbi_saved=" + std::to_string(mid));
    EXPECT_EQ(staged(token)->extra["layout"], "ytd");
    EXPECT_EQ(staged(token)->extra["saved_id"], mid);
}

// Each waiting upload holds a whole export, SSNs and all: the sixth of one company pushes out
// its first, which is then no longer waiting; another company's upload stays.
TEST_F(PriorImportPages, AtMostFiveUploadsWaitPerCompany) {
    const std::string theirs =
        emp_import::stage(zenith, "z.csv", {{"Emp No", "Gross"}, {"E9", "1"}},
                          {{"purpose", "prior"}, {"layout", "ytd"}});
    std::vector<std::string> tokens;
    for (int i = 0; i < 6; ++i) {
        const auto cols = upload("u" + std::to_string(i) + ".csv", "Emp No,Gross\nE1,1\n");
        ASSERT_EQ(cols.status, 200);
        tokens.push_back(token_of(cols.body));
    }
    const auto first = check(tokens[0], {"emp_number", "gross"}, "ytd", "pbi_quarter=1");
    EXPECT_EQ(first.status, 302);
    EXPECT_TRUE(flashed(flashes(), GONE, "error"));
    for (std::size_t i = 1; i < tokens.size(); ++i)
        EXPECT_EQ(check(tokens[i], {"emp_number", "gross"}, "ytd", "pbi_quarter=1").status, 200)
            << i;
    EXPECT_TRUE(emp_import::get(theirs, zenith));
}

// A name of white space alone, of any script, saves nothing; a name is saved and shown trimmed.
TEST_F(PriorImportPages, ASaveNameIsTrimmedAsItIsSaved) {
    const auto cols = upload("t.csv", "Emp No,Gross\nE1,100\n");
    const std::string token = token_of(cols.body);
    auto r = check(token, {"emp_number", "gross"}, "ytd",
                   "pbi_quarter=1&pbi_save_name=" + web::url_quote("\u00a0 \u3000"));
    ASSERT_EQ(r.status, 200);
    EXPECT_FALSE(has(r.body, "Column choices saved as")) << r.body;
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM import_mappings"), 0);
    EXPECT_TRUE(staged(token)->extra["saved_id"].is_null());

    r = check(token, {"emp_number", "gross"}, "ytd",
              "pbi_quarter=1&pbi_save_name=" + web::url_quote("\u00a0Old export "));
    EXPECT_TRUE(has(r.body, escaped("Column choices saved as “Old export” for your next file.")))
        << r.body;
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM import_mappings WHERE name = 'Old export'"), 1);
}

// A file that no longer waits says so; another company's file, still waiting for it, is named as
// that company's, never as gone.
TEST_F(PriorImportPages, LostFilesAnswerNoLongerWaiting) {
    const std::string elsewhere = "That file was sent for Zenith, but the company open now is "
                                  "Acme (chosen in another window), so it wasn't used here. "
                                  "Choose Zenith under Companies to go on with it.";
    const std::string theirs =
        emp_import::stage(zenith, "z.csv", {{"Emp No", "Gross"}, {"E9", "1"}},
                          {{"purpose", "prior"}, {"layout", "ytd"}});
    const std::string employee_file =
        emp_import::stage(acme, "e.csv", {{"First", "Last"}, {"Al", "One"}});
    const std::vector<std::string> tokens = {"", "never-staged", theirs, employee_file};
    for (const auto& t : tokens) {
        const std::vector<std::function<Reply()>> routes = {
            [&] { return b.get("/employees/prior-import/check?token=" + t); },
            [&] { return b.post("/employees/prior-import/check", "token=" + t); },
            [&] { return b.post("/employees/prior-import/columns", "token=" + t); },
            [&] { return b.post("/employees/prior-import/run", "token=" + t); },
            [&] { return b.post("/employees/prior-import/add-employees", "token=" + t); }};
        for (std::size_t i = 0; i < routes.size(); ++i) {
            const auto r = routes[i]();
            EXPECT_EQ(r.status, 302) << t << " " << i;
            EXPECT_EQ(r.location(), "/employees/prior-import");
            EXPECT_TRUE(flashed(flashes(), t == theirs ? elsewhere : GONE, "error"))
                << t << " " << i;
        }
    }
    // the other company's file is untouched
    EXPECT_TRUE(emp_import::get(theirs, zenith));

    // 30 minutes after the upload the file is gone even while it is being worked on
    double now = 1e9;
    emp_import::testing::set_clock([&] { return now; });
    const auto cols = upload("t.csv", "Emp No,Gross\nE1,1\n");
    const std::string token = token_of(cols.body);
    now += 1800;
    EXPECT_EQ(check(token, {"emp_number", "gross"}, "ytd", "pbi_quarter=1").status, 200);
    now += 1;
    EXPECT_EQ(check(token, {"emp_number", "gross"}, "ytd", "pbi_quarter=1").status, 302);
    emp_import::testing::set_clock(nullptr);
    EXPECT_TRUE(flashed(flashes(), GONE, "error"));
}

TEST_F(PriorImportPages, MissingPeopleGoThroughTheEmployeeImportAndComeBack) {
    const std::string yr = std::to_string(y - 1);
    const std::string file = "Emp No,First,Last,Pay Date,Gross\n"
                             "E1,Ann,Able," +
                             yr + "-03-01,100\n" + "N7,Cat,Cole," + yr + "-03-15,100\n" +
                             "N7,Cat,Cole," + yr + "-02-28,100\n" + "N7,Cat,Cole," + yr +
                             "-03-15,200\n";
    const auto cols = upload("m.csv", file);
    const std::string token = token_of(cols.body);
    const auto page = check(token, {"emp_number", "first_name", "last_name", "pay_date", "gross"},
                            "paycheck", "pbi_as=runs");
    EXPECT_TRUE(has(page.body, "Not found in Tallyworth (1)")) << page.body;
    EXPECT_TRUE(has(page.body, "Add the missing employees"));
    // Counts read as words do: "1 employee", "4 rows", never "employee(s)".
    EXPECT_FALSE(has(page.body, "(s)")) << page.body;

    const auto side = b.post("/employees/prior-import/add-employees", "token=" + token);
    ASSERT_EQ(side.status, 200);
    EXPECT_TRUE(has(side.body, "Match the columns")) << side.body;
    EXPECT_TRUE(
        has(side.body, escaped("Add the 1 employee not found in Tallyworth from m.csv (one row "
                               "each). Check the columns, then the rows; after the import you come "
                               "back to the earlier pay.")));
    const std::string import_token = token_of(side.body);
    const auto rec = emp_import::get(import_token, acme);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->extra["return_prior"], token);
    EXPECT_FALSE(rec->extra.contains("purpose"));
    // the header and the person's latest row: the later of the two rows of the 15th
    ASSERT_EQ(rec->rows->size(), 2u);
    EXPECT_EQ((*rec->rows)[1][4], "200");

    // once everyone is an employee the check page says so
    real.insert("INSERT INTO employees (company_id, first_name, last_name, employee_number) VALUES "
                "(?, 'Cat', 'Cole', 'N7')",
                {acme});
    const auto all = b.post("/employees/prior-import/add-employees", "token=" + token);
    EXPECT_EQ(all.status, 302);
    EXPECT_EQ(all.location(), "/employees/prior-import/check?token=" + token);
    EXPECT_TRUE(
        flashed(flashes(), "Every employee in the file is already in Tallyworth.", "success"));
}

// The SSN column matched to the employee number: the check page's number column, the match
// warning and the person named in the notes show the SSN by its last four only; a short number
// stays as typed.
TEST_F(PriorImportPages, AnSsnMatchedToTheEmployeeNumberIsShownByItsLastFour) {
    real.insert("INSERT INTO employees (company_id, first_name, last_name, employee_number, ssn, "
                "ssn_last4) VALUES (?, 'Cy', 'Cole', '345678901', '345-67-8901', '8901')",
                {acme});
    for (int i = 0; i < 2; ++i)
        real.insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Eve', "
                    "'Eng')",
                    {acme});
    const std::string yr = std::to_string(y - 1);
    const std::string file = "Emp No,SSN,Name,Year,Quarter,Gross\n"
                             "123-45-6789,,Ann Able," +
                             yr + ",1,1000\n" + "345678901,1111,Cy Cole," + yr + ",1,1000\n" +
                             "987-65-4321,,Nobody Here," + yr + ",1,1000\n" + "555443333,,," + yr +
                             ",1,abc\n" + "N7,,Dee Dunn," + yr + ",1,1000\n" + ",,Eve Eng," + yr +
                             ",1,1000\n";
    const auto cols = upload("n.csv", file);
    const std::string token = token_of(cols.body);
    const auto page =
        check(token, {"emp_number", "ssn", "full_name", "year", "quarter", "gross"}, "period");
    ASSERT_EQ(page.status, 200) << page.body;
    EXPECT_TRUE(has(page.body, "number XXX-XX-6789")) << page.body;
    EXPECT_TRUE(has(page.body, "number XXX-XX-4321"));
    EXPECT_TRUE(has(page.body, "number N7"));
    EXPECT_TRUE(has(page.body,
                    escaped("Employee number XXX-XX-8901 is Cy Cole in Tallyworth, but the file's "
                            "SSN ends in 1111 (Tallyworth: 8901). Check that it is the same "
                            "person.")));
    EXPECT_TRUE(has(page.body, "(employee number XXX-XX-3333)"));
    // Someone the file's names can't tell apart is listed as not found, with the reason.
    EXPECT_TRUE(has(page.body, "Eve Eng"));
    EXPECT_TRUE(has(page.body, escaped("More than one employee is named Eve Eng; add an employee "
                                       "number or SSN column.")));
    for (const std::string whole :
         {"123-45-6789", "123456789", "345678901", "345-67-8901", "987-65-4321", "987654321",
          "555443333", "12345", "34567", "98765", "55544"})
        EXPECT_FALSE(has(page.body, whole)) << whole;
}

// An SSN column matched to the last name by mistake: the person not found is named by the SSN's
// last four, never the whole of it.
TEST_F(PriorImportPages, AnSsnMatchedToANameIsShownByItsLastFour) {
    const std::string yr = std::to_string(y - 1);
    const std::string file = "First,SSN,Year,Quarter,Gross\n"
                             "Ann,123-45-6789," +
                             yr + ",1,1000\n" + "Bo,987654321," + yr + ",1,1000\n";
    const auto cols = upload("names.csv", file);
    const auto page = check(token_of(cols.body),
                            {"first_name", "last_name", "year", "quarter", "gross"}, "period");
    ASSERT_EQ(page.status, 200) << page.body;
    EXPECT_TRUE(has(page.body, "Ann XXX-XX-6789")) << page.body;
    EXPECT_TRUE(has(page.body, "Bo XXX-XX-4321"));
    for (const std::string whole : {"123-45-6789", "123456789", "987654321", "98765"})
        EXPECT_FALSE(has(page.body, whole)) << whole;
}

// A year-to-date total saved into its quarter on top of quarters already entered: the page says
// what they hold, what the file holds and the year's gross after the save, and saves only once
// the user confirms those very figures.
class YearToDateOverEntered : public PriorImportPages {
protected:
    // Ann's year so far in the file: gross 12,345.67 with taxes at their rates (social security
    // 6.2% = 765.43, Medicare 1.45% = 179.01), so nothing else asks to be checked.
    std::string ytd_token(const std::string& mode_query = "") {
        const auto cols = upload("ytd.csv", "Emp No,Gross,Federal,SS,Medicare\n"
                                            "E1,12345.67,1000.00,765.43,179.01\n");
        const std::string token = token_of(cols.body);
        const auto page = check(token, {"emp_number", "gross", "fit", "ss", "medicare"}, "ytd",
                                "pbi_year=" + std::to_string(y) + "&pbi_quarter=2" + mode_query);
        EXPECT_EQ(page.status, 200) << page.body.substr(0, 2000);
        return token;
    }
    void entered(int quarter, double gross) {
        real.insert("INSERT INTO prior_wages (company_id, employee_id, year, quarter, month, "
                    "through_date, gross) VALUES (?, ?, ?, ?, 0, ?, ?)",
                    {acme, ann, std::int64_t{y}, std::int64_t{quarter},
                     std::to_string(y) + "-0" + std::to_string(quarter * 3) + "-15", gross});
    }
    std::int64_t year_cents() {
        return prior_cents("employee_id = " + std::to_string(ann) +
                           " AND year = " + std::to_string(y));
    }
    static std::string seen_of(const std::string& page) {
        const std::string mark = "name=\"pbi_ytd_seen\" value=\"";
        const auto at = page.find(mark);
        if (at == std::string::npos)
            return "";
        const auto start = at + mark.size();
        return page.substr(start, page.find('"', start) - start);
    }
    std::string sentence(const std::string& held, const std::string& sum, const std::string& total,
                         bool several) {
        const std::string yr = std::to_string(y);
        return "Ann Able: " + yr + " " + held + (several ? " already hold " : " already holds ") +
               sum +
               " of gross wages. The file's year-to-date gross of $12,345.67 goes in Q2 on "
               "top of " +
               (several ? "them" : "it") + ", so " + yr + "'s gross wages will be " + total +
               ". If the file's total already counts " +
               (several ? "those quarters, clear them" : "that quarter, clear it") +
               " on the employee's Pay before Tallyworth page first.";
    }
};

TEST_F(YearToDateOverEntered, SaysWhatTheYearWillTotalAndSavesOnlyOnceConfirmed) {
    entered(1, 3000.00);
    entered(3, 1000.50);
    const std::string token = ytd_token();
    // 3,000.00 + 1,000.50 = 4,000.50 entered; with the file's 12,345.67 the year is 16,346.17.
    const std::string told =
        sentence("Q1 ($3,000.00) and Q3 ($1,000.50)", "$4,000.50", "$16,346.17", true);
    const auto shown = b.get("/employees/prior-import/check?token=" + web::url_quote(token));
    ASSERT_EQ(shown.status, 200);
    EXPECT_TRUE(has(shown.body, escaped(told))) << shown.body;
    EXPECT_TRUE(has(shown.body, "id=\"pbi_confirm\""));

    // Saving without the tick writes nothing and says why.
    const auto refused = run(token, "pbi_ytd_seen=" + seen_of(shown.body));
    ASSERT_EQ(refused.status, 200);
    EXPECT_TRUE(has(refused.body, escaped(CONFIRM_YTD))) << refused.body;
    EXPECT_TRUE(has(refused.body, escaped(told)));
    EXPECT_EQ(year_cents(), 400050);
    ASSERT_TRUE(staged(token));

    const auto done = run(token, "pbi_confirm=1&pbi_ytd_seen=" + seen_of(refused.body));
    ASSERT_EQ(done.status, 200);
    EXPECT_TRUE(has(done.body, "Pay before Tallyworth saved for 1 employee from ytd.csv."))
        << done.body;
    EXPECT_EQ(year_cents(), 1634617);
}

TEST_F(YearToDateOverEntered, AQuarterEnteredAfterTheFiguresWereShownAsksAgain) {
    entered(1, 3000.00);
    const std::string token = ytd_token();
    const auto shown = b.get("/employees/prior-import/check?token=" + web::url_quote(token));
    EXPECT_TRUE(
        has(shown.body, escaped(sentence("Q1 ($3,000.00)", "$3,000.00", "$15,345.67", false))))
        << shown.body;
    const std::string seen = seen_of(shown.body);
    ASSERT_FALSE(seen.empty());

    // Another window enters Q4 before the confirmed figures are saved: 3,000.00 + 200.00 =
    // 3,200.00 entered, 15,545.67 for the year.
    entered(4, 200.00);
    const auto refused = run(token, "pbi_confirm=1&pbi_ytd_seen=" + seen);
    ASSERT_EQ(refused.status, 200);
    EXPECT_TRUE(has(refused.body, escaped(CONFIRM_YTD)));
    EXPECT_TRUE(has(refused.body, escaped(sentence("Q1 ($3,000.00) and Q4 ($200.00)", "$3,200.00",
                                                   "$15,545.67", true))));
    EXPECT_EQ(year_cents(), 320000);

    const auto done = run(token, "pbi_confirm=1&pbi_ytd_seen=" + seen_of(refused.body));
    ASSERT_EQ(done.status, 200);
    EXPECT_EQ(year_cents(), 1554567);
}

TEST_F(YearToDateOverEntered, NothingIsAskedWhenNothingGoesOnTop) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, double>> entered;
        std::string mode;
        std::int64_t cents; // the year's gross after the save
    } cases[] = {
        // no other quarter: the year is the file's 12,345.67
        {"nothing entered", {}, "replace", 1234567},
        // Q2 itself replaced: 12,345.67
        {"the same quarter replaced", {{2, 500.00}}, "replace", 1234567},
        // Q2 kept as it is: 500.00 + 100.00
        {"the quarter kept", {{2, 500.00}, {1, 100.00}}, "fill", 60000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        real.insert("DELETE FROM prior_wages");
        for (const auto& [q, gross] : c.entered)
            entered(q, gross);
        const std::string token = ytd_token();
        const auto done = run(token, "pbi_mode=" + c.mode);
        ASSERT_EQ(done.status, 200);
        EXPECT_FALSE(has(done.body, escaped(CONFIRM_YTD))) << done.body;
        EXPECT_TRUE(has(done.body, "Earlier pay from ytd.csv"));
        EXPECT_EQ(year_cents(), c.cents);
    }
}

} // namespace
