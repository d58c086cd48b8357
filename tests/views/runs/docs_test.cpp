// A payroll's documents through the real pages: the register in its four forms and as a page, the
// cash needed, and the refusals for another company's or an old-program payroll.
#include "support/real_app.hpp"

#include "engine/base/vocabulary.hpp"
#include "support/pdf_overlaps.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

// Two companies and one employee, with each test creating the payrolls it needs. Unlike a test
// that posts forms, these only read pages, so SetUp doesn't fetch one first.
class PayrollDocs : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t acme = 0, zenith = 0, ann = 0;
    Browser b;

    void SetUp() override {
        acme = insert("INSERT INTO companies (name, pay_frequency) VALUES ('Acme', 'weekly')");
        zenith = insert("INSERT INTO companies (name, pay_frequency) VALUES ('Zenith', 'weekly')");
        ann = insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, 'Ann', "
                     "'Able')",
                     {acme});
        b = real.as("owner", "owner");
    }
    std::int64_t insert(const std::string& sql, const db::Params& params = {}) {
        return real.insert(sql, params);
    }
    // Adds a payroll with a single pay line: gross 1234.5, and net 1000.25 paid entirely by check.
    // The line is for Ann even when the payroll is Zenith's, which is enough for tests that expect
    // a 404.
    std::int64_t run(std::int64_t company, const std::string& status,
                     const std::string& type = "regular") {
        const auto id = insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                               "pay_date, status, run_type, pay_group_id) VALUES (?, "
                               "'2026-03-02', '2026-03-08', '2026-03-13', ?, ?, 0)",
                               {company, status, type});
        insert("INSERT INTO pay_lines (run_id, employee_id, gross, net, check_amount) VALUES (?, "
               "?, 1234.5, 1000.25, 1000.25)",
               {id, ann});
        return id;
    }
    // The rest must bring its own slash; an empty one gives the address of the payroll page
    // itself.
    static std::string at(std::int64_t id, const std::string& rest) {
        return "/payroll/" + std::to_string(id) + rest;
    }
};

TEST_F(PayrollDocs, RegisterFormatsAnswerWithTheirTypesAndFileNames) {
    const auto id = run(acme, "final");
    const std::string n = std::to_string(id);
    struct Case {
        std::string query, type, disposition;
    };
    // "pdf" and "pdfsave" are the same kind of file and differ in the disposition: inline opens it
    // in the browser, attachment saves it.
    const std::vector<Case> cases = {
        {"?format=pdf", "application/pdf", "inline; filename=register_run" + n + ".pdf"},
        {"?format=pdfsave", "application/pdf", "attachment; filename=register_run" + n + ".pdf"},
        {"?format=csv", "text/csv", "attachment; filename=register_run" + n + ".csv"},
        {"?format=xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
         "attachment; filename=register_run" + n + ".xlsx"},
    };
    for (const auto& c : cases) {
        auto reply = b.get(at(id, "/register" + c.query));
        ASSERT_EQ(reply.status, 200) << c.query;
        // rfind with position 0 tests whether the header starts with the type, so a charset added
        // after "text/csv" is accepted. The disposition below must match in full.
        EXPECT_EQ(reply.header("Content-Type").rfind(c.type, 0), 0u) << c.query;
        EXPECT_EQ(reply.header("Content-Disposition"), c.disposition) << c.query;
    }
    const auto csv = b.get(at(id, "/register?format=csv")).body;
    EXPECT_TRUE(has(csv, "Payroll Register")) << csv;
    // The name last name first, quoted for its comma; five hour columns before the gross.
    EXPECT_TRUE(has(csv, "\"Able, Ann\",0.0,0.0,0.0,0.0,0.0,1234.5,")) << csv;
    // An xlsx workbook is a zip archive and starts with "PK"; a PDF starts with "%PDF-". This
    // shows that the body really is what the header claims.
    EXPECT_EQ(b.get(at(id, "/register?format=xlsx")).body.substr(0, 2), "PK");
    EXPECT_EQ(b.get(at(id, "/register?format=pdf")).body.substr(0, 5), "%PDF-");
}

TEST_F(PayrollDocs, RegisterPageOffersDownloadsOnlyForAFinishedPayroll) {
    const auto done = run(acme, "final");
    auto page = b.get(at(done, "/register"));
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "Payroll Register"));
    EXPECT_TRUE(has(page.body, "Status: FINAL"));
    EXPECT_TRUE(has(page.body, "1,234.50")) << "amounts shown with commas and cents";
    // The positions are compared to fix the order of the links: PDF, then Excel, then CSV.
    const auto pdf = page.body.find("format=pdf");
    const auto xlsx = page.body.find("format=xlsx");
    const auto csv = page.body.find("format=csv");
    ASSERT_NE(pdf, std::string::npos);
    EXPECT_LT(pdf, xlsx);
    EXPECT_LT(xlsx, csv);
    EXPECT_TRUE(has(page.body, "the Excel file"));

    // A draft or void payroll still shows its register on the page, just without the download
    // links.
    for (const std::string status : {"draft", "void"}) {
        const auto id = run(acme, status);
        // An unknown format isn't an error: "xml" shows the page, the same as no format at all.
        for (const std::string query : {"", "?format=xml"}) {
            auto other = b.get(at(id, "/register" + query));
            ASSERT_EQ(other.status, 200) << status << query;
            EXPECT_TRUE(has(other.body, "Payroll Register")) << status << query;
            EXPECT_FALSE(has(other.body, "format=csv")) << status << query;
        }
    }
}

TEST_F(PayrollDocs, CashNeededIsAPdfUnlessExcelIsAsked) {
    const auto id = run(acme, "draft");
    const std::string n = std::to_string(id);
    // Here an unknown format gives the PDF, unlike the register, where it gives the page. A draft
    // will do, as the cash needed doesn't require a finished payroll.
    for (const std::string query : {"", "?format=pdf", "?format=anything"}) {
        auto reply = b.get(at(id, "/cash-needed" + query));
        ASSERT_EQ(reply.status, 200) << query;
        EXPECT_EQ(reply.header("Content-Type"), "application/pdf");
        EXPECT_EQ(reply.header("Content-Disposition"),
                  "inline; filename=cash_needed_run" + n + ".pdf");
    }
    auto book = b.get(at(id, "/cash-needed?format=xlsx"));
    ASSERT_EQ(book.status, 200);
    EXPECT_EQ(book.header("Content-Disposition"),
              "attachment; filename=cash_needed_run" + n + ".xlsx");
    EXPECT_EQ(book.body.substr(0, 2), "PK");
}

TEST_F(PayrollDocs, AnotherCompanysPayrollIsNotFoundAndOldProgramCashIsRefused) {
    const auto theirs = run(zenith, "final");
    // The refusal covers the page, a download and the cash needed alike, and it answers the same
    // 404 as an id that doesn't exist.
    for (const std::string path : {"/register", "/register?format=csv", "/cash-needed"})
        EXPECT_EQ(b.get(at(theirs, path)).status, 404) << path;
    EXPECT_EQ(b.get(at(987654, "/register")).status, 404);

    // An imported payroll keeps its register, as a page and as a download. The cash needed sends
    // the browser back to the payroll with a message.
    const auto old = run(acme, "final", "imported");
    EXPECT_EQ(b.get(at(old, "/register")).status, 200);
    EXPECT_EQ(b.get(at(old, "/register?format=csv")).status, 200);
    auto refused = b.get(at(old, "/cash-needed"));
    EXPECT_EQ(refused.status, 302);
    // Searches for the path instead of comparing the whole location, so a full address with host
    // passes too.
    EXPECT_TRUE(has(refused.location(), at(old, ""))) << refused.location();
    const auto flashed = real.flashes(b);
    // Must be fatal: calling back() on an empty vector is undefined.
    ASSERT_FALSE(flashed.empty());
    EXPECT_EQ(flashed.back().first, engine::IMPORTED_NO);
}

TEST_F(PayrollDocs, PrintedDocumentsAnswerInlineWithTheirFileNames) {
    const auto id = run(acme, "final");
    const std::string n = std::to_string(id);
    // run() returns the payroll id and not its line id, so the line is looked up in the same
    // statement. The payroll has one line, so exactly one check is added. The payroll id is passed
    // twice, once for the new row and once for the lookup.
    const auto check =
        insert("INSERT INTO checks (company_id, run_id, line_id, employee_id, "
               "check_number, amount, payee, issue_date) SELECT ?, ?, id, ?, "
               "1207, 1000.25, 'Ann Able', '2026-03-13' FROM pay_lines WHERE run_id=?",
               {acme, id, ann, id});
    // Connects anew on every call, so the count is read as it stands after the pages have been
    // opened.
    auto prints = [&] {
        auto c = db::connect(real.db_path);
        return c.query_one("SELECT print_count FROM checks WHERE id=?", {check})
            ->integer("print_count");
    };
    // Values that aren't numbers are ignored and not refused: "line=abc" still prints stubs, and
    // "check=x" still prints the check. Three of the six paths open checks.pdf, and each adds one
    // to the print count, even the one that carries two check values. Stubs and the slip add
    // nothing.
    for (const auto& [path, name] : std::vector<std::pair<std::string, std::string>>{
             {"/stubs.pdf", "paystubs_run"},
             {"/stubs.pdf?line=abc", "paystubs_run"},
             {"/checks.pdf", "checks_run"},
             {"/checks.pdf?check=" + std::to_string(check) + "&check=x", "checks_run"},
             {"/checks.pdf?check=x", "checks_run"},
             {"/checkwriting_slip.pdf", "checkwriting_slip_run"}}) {
        auto reply = b.get(at(id, path));
        ASSERT_EQ(reply.status, 200) << path;
        EXPECT_EQ(reply.header("Content-Type"), "application/pdf") << path;
        EXPECT_EQ(reply.header("Content-Disposition"), "inline; filename=" + name + n + ".pdf")
            << path;
        EXPECT_EQ(reply.body.substr(0, 5), "%PDF-") << path;
    }
    // opening the checks is printing them: three openings above
    EXPECT_EQ(prints(), 3);
}

// Stubs can be printed for an imported payroll, while both check documents are refused with a
// redirect and the same message as the cash needed.
TEST_F(PayrollDocs, OldProgramPayrollsPrintStubsButNoChecks) {
    const auto old = run(acme, "final", "imported");
    EXPECT_EQ(b.get(at(old, "/stubs.pdf")).status, 200);
    for (const std::string path : {"/checks.pdf", "/checkwriting_slip.pdf"}) {
        auto refused = b.get(at(old, path));
        EXPECT_EQ(refused.status, 302) << path;
        // Read inside the loop, so each refusal has to leave a message of its own.
        const auto flashed = real.flashes(b);
        ASSERT_FALSE(flashed.empty()) << path;
        EXPECT_EQ(flashed.back().first, engine::IMPORTED_NO);
    }
    const auto theirs = run(zenith, "final");
    for (const std::string path : {"/stubs.pdf", "/checks.pdf", "/checkwriting_slip.pdf"})
        EXPECT_EQ(b.get(at(theirs, path)).status, 404) << path;
}

// Every document of a payroll of a long-named company and employee, large amounts and every
// deduction, as a draft and finished: no word printed over another (the cash needed once printed
// its long federal deposit line over the amount).
TEST_F(PayrollDocs, NoDocumentPrintsAWordOverAnother) {
    // insert() is used here just to run the statement; the id it returns means nothing for an
    // UPDATE.
    insert("UPDATE companies SET name = 'Great Lakes Precision Tool & Die Manufacturing Company "
           "of Greater Detroit, LLC', check_bank_name = 'The Huntington National Bank of "
           "Michigan, Detroit Downtown Branch' WHERE id = ?",
           {acme});
    const auto big = acme;
    for (const std::string status : {"draft", "final"}) {
        // Written out instead of calling run(), which would add Ann's ordinary line and use the
        // short March period.
        const auto id = insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                               "pay_date, status, run_type, pay_group_id) VALUES (?, "
                               "'2026-11-29', '2026-12-12', '2026-12-18', ?, 'regular', 0)",
                               {big, status});
        // Two employees for each payroll, their names differing in the final digit, so documents
        // that list people have more than one long row to set.
        for (int i = 0; i < 2; ++i) {
            const auto emp =
                insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                       "'Maximiliana Alexandrovna', ?)",
                       {big, "Konstantinopoulou-Vanderwhitfield " + std::to_string(i + 1)});
            // Fills the deduction and tax columns with wide figures. The payment parts still add
            // up: 123456.78 by direct deposit and 1111111.11 by check make the net of 1234567.89.
            const auto line = insert(
                "INSERT INTO pay_lines (run_id, employee_id, gross, fit, ss, medicare, "
                "addl_medicare, mi_tax, city_tax, ded_401k, ded_roth401k, ded_403b, ded_simple, "
                "ded_hsa, er_hsa, ded_125, ded_post, garnish, net, dd_amount, check_amount, "
                "er_ss, er_medicare, futa, suta) VALUES (?, ?, 2691357.99, 345678.9, 76543.21, "
                "17901.23, 11111.11, 52467.13, 29629.63, 123456.78, 123456.78, 23456.78, "
                "3456.78, 8300, 4150, 12345.67, 1234.56, 234567.89, 1234567.89, 123456.78, "
                "1111111.11, 76543.21, 17901.23, 42, 1234.56)",
                {id, emp});
            // Only the finished payroll gets checks, numbered 1234567 and 1234568. The draft has
            // none, yet its check document and slip must still open and pass the same test.
            if (status == "final")
                insert("INSERT INTO checks (company_id, run_id, line_id, employee_id, "
                       "check_number, amount, payee, issue_date, memo) VALUES (?, ?, ?, ?, ?, "
                       "1111111.11, 'Maximiliana Alexandrovna Konstantinopoulou-Vanderwhitfield', "
                       "'2026-12-18', 'Wages for 2026-11-29 to 2026-12-12 and the year-end bonus')",
                       {big, id, line, emp, 1234567 + i});
        }
        for (const auto& [path, name] :
             std::vector<std::pair<std::string, std::string>>{{"/cash-needed", "cash-needed"},
                                                              {"/register?format=pdf", "register"},
                                                              {"/stubs.pdf", "stubs"},
                                                              {"/checks.pdf", "checks"},
                                                              {"/checkwriting_slip.pdf", "slip"}}) {
            auto reply = b.get(at(id, path));
            // Fatal, so that the overlap search isn't run on an error page in place of a PDF.
            ASSERT_EQ(reply.status, 200) << status << path;
            // The second argument names the document, for example "draft-cash-needed", and is
            // different for every status and document pair. An empty result means no overlaps;
            // otherwise the words found are printed with the failure.
            const auto found = tw::testing::overlapping_words(reply.body, status + "-" + name);
            EXPECT_TRUE(found.empty()) << status << path << "\n" << tw::testing::joined(found);
        }
    }
}

} // namespace
