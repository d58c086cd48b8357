// Which download links may go to the accountant and the words that say what each one is; the
// form a file travels in, what a send button offers, and the user's choice checked against it.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "output/acctsend/documents.hpp"
#include "output/acctsend/settings.hpp"
#include "store/db.hpp"
#include "support/rows.hpp"
#include "support/test_db.hpp"

namespace tw::acctsend {
namespace {

// The refusal sentences here are compared in full with the text of the thrown SendError, so a
// change of wording in the code under test has to be made here as well. NOT_FOUND is expected
// alike for another company's payroll, for an id with no row and for an id that can't be read as a
// number, so the answer doesn't reveal that a payroll exists elsewhere.
const std::string NOT_FOUND = "That payroll wasn't found.";
// The register has no default format: a missing one, an empty one and "pdfsave" all end in this
// sentence.
const std::string REGISTER_FORMAT = "Choose PDF, Excel or CSV for the payroll register.";
// Cash needed differs from the register twice: CSV is refused, and a missing format means PDF
// instead of a refusal.
const std::string CASH_FORMAT = "Choose PDF or Excel for Cash needed.";
// Expected for a missing kind too, and for "W2", because report keys are matched with their case.
const std::string REPORT_KIND = "That report isn't one Tallyworth can send.";
// Also expected when "official" is asked of a report that has no official form, such as summary,
// although the sentence doesn't mention official forms.
const std::string REPORT_FORMAT = "Choose PDF, Excel or CSV for the report.";
// Besides being an expected answer, this sentence decides in the link test whether allowed()
// should say yes, so a case for an unlisted page must use it.
const std::string NOT_A_PAGE =
    "That page can't be sent to your accountant. Use the Send to my accountant buttons next to "
    "the downloads of reports, forms and worksheets.";
// The answer for a zip_only file whenever the choice is something other than "zip", including no
// choice at all.
const std::string ZIP_ONLY =
    "Nothing was sent: This file can't be sent as a PDF or Excel file. It can only go in an "
    "encrypted zip (needs 7-Zip or WinZip). Choose Send it zipped to send it.";

// The id and the three dates repeat what SetUp and run() insert; change the dates there and this
// text must follow.
const std::string RUN_7 = "payroll #7 paid 2026-03-06 (pay period 2026-02-21 to 2026-03-06)";

// Gives each test two companies and payrolls in four statuses. Tests that need no database rows
// use plain TEST instead and don't pay for this setup.
class SendableDocuments : public testing::EncryptedDb {
protected:
    void SetUp() override {
        // The base class supplies conn_, so its SetUp has to come before the first insert.
        EncryptedDb::SetUp();
        // Companies come before payrolls because each payroll row stores the id returned here.
        co = company("Lakeshore Bakery");
        other = company("Harbor Tools");
        // The ids are fixed, not generated, because the cases name them in run_id and in the
        // expected sentences ("payroll #8 is draft"). Id 12 must stay unused: it stands for a
        // payroll that doesn't exist.
        run(7, co, "final");
        run(8, co, "draft");
        run(9, co, "void");
        run(11, co, "finalizing");
        // Final on purpose: its status would let it be sent, so when it is refused for co the
        // owner is the only reason left.
        run(10, other, "final");
    }
    std::int64_t company(const std::string& name) {
        conn_.execute("INSERT INTO companies (name) VALUES (?)", {name});
        // Has to be read right after the insert, since another insert on this connection would
        // replace the value.
        const auto id = conn_.last_insert_rowid();
        conn_.commit();
        return id;
    }
    // All payrolls share the same period and pay date, so the cases tell them apart by id, company
    // and status alone.
    void run(std::int64_t id, std::int64_t company_id, const std::string& status) {
        conn_.execute(
            "INSERT INTO payroll_runs (id, company_id, period_start, period_end, "
            "pay_date, status) VALUES (?, ?, '2026-02-21', '2026-03-06', '2026-03-06', ?)",
            {id, company_id, status});
        conn_.commit();
    }
    // The words, or the refusal's sentence after "refused: ".
    std::string describe(const std::string& endpoint, const LinkArgs& view_args,
                         const LinkArgs& args) {
        // The result is dereferenced unchecked, which relies on SetUp having inserted co. The link
        // is always judged as co's, which is what makes payroll 10 a foreign one.
        const db::Row row = *db::get_company(conn_, co);
        // Only a SendError becomes text to compare. Another kind of exception passes through and
        // fails the test, so a crash on odd input can't be mistaken for a refusal.
        try {
            return check_and_describe(conn_, row, endpoint, view_args, args);
        } catch (const SendError& e) {
            // The prefix keeps a refusal from ever matching an accepted link's words, so one
            // string column in the table covers both outcomes.
            return std::string("refused: ") + e.what();
        }
    }
    std::int64_t co = 0;
    std::int64_t other = 0;
};

// One link and its expected result. The arguments are split as the checked code takes them:
// view_args holds what names the document (run_id, kind, key), args holds the options (format,
// year, quarter, employee_id). natural_kind receives only the endpoint and args, so it must manage
// without the first group.
struct LinkCase {
    std::string what;
    std::string endpoint;
    LinkArgs view_args;
    LinkArgs args;
    std::string words; // "refused: <sentence>" for a refusal
    std::string kind;  // the natural kind of an accepted link
};

// Several cases are wrong in two ways to fix the order of the checks. For a payroll, ownership
// comes first, then status, then format: payroll 10 with format "doc" gives NOT_FOUND, payroll 8
// with "doc" gives the draft sentence, and only a final payroll such as 7 gets as far as the
// format sentence. For a report, the kind comes before the format, so "stubs" with "doc" is
// refused for its kind.
TEST_F(SendableDocuments, EachLinkIsDescribedOrRefused) {
    // Must equal the prefix that describe() puts before a refusal, or no refused case can match.
    const std::string refused = "refused: ";
    // Formats are accepted in any case ("PDF", "XLSX", "Official"), while endpoints and report
    // kinds are not. Ids take plain ASCII digits only, and thirty sevens, far beyond a 64-bit
    // number, must give NOT_FOUND and not a wrapped id. The W-2 year is dropped from the words
    // unless it is digits alone, so " 2025" goes unnamed. In a payment key each line-break
    // character turns into one blank: "2026-Q1\r\nBcc: x" becomes "2026-Q1  Bcc: x", which keeps
    // the words on one line.
    const std::vector<LinkCase> cases = {
        // A finalized payroll's register and cash needed.
        {"register as Excel",
         "runs.register",
         {{"run_id", "7"}},
         {{"format", "xlsx"}},
         "the payroll register for " + RUN_7 + " (Excel)",
         "excel"},
        {"register as PDF in capitals",
         "runs.register",
         {{"run_id", "7"}},
         {{"format", "PDF"}},
         "the payroll register for " + RUN_7 + " (PDF)",
         "pdf"},
        {"register as XLSX in capitals",
         "runs.register",
         {{"run_id", "7"}},
         {{"format", "XLSX"}},
         "the payroll register for " + RUN_7 + " (Excel)",
         "excel"},
        {"register as CSV",
         "runs.register",
         {{"run_id", "7"}},
         {{"format", "csv"}},
         "the payroll register for " + RUN_7 + " (CSV)",
         "excel"},
        {"register without a format",
         "runs.register",
         {{"run_id", "7"}},
         {},
         refused + REGISTER_FORMAT,
         ""},
        {"register with an empty format",
         "runs.register",
         {{"run_id", "7"}},
         {{"format", ""}},
         refused + REGISTER_FORMAT,
         ""},
        {"register saved as a PDF to keep",
         "runs.register",
         {{"run_id", "7"}},
         {{"format", "pdfsave"}},
         refused + REGISTER_FORMAT,
         ""},
        {"cash needed without a format",
         "runs.cash_needed",
         {{"run_id", "7"}},
         {},
         "the cash needed for " + RUN_7 + " (PDF)",
         "pdf"},
        {"cash needed as Excel",
         "runs.cash_needed",
         {{"run_id", "7"}},
         {{"format", "xlsx"}},
         "the cash needed for " + RUN_7 + " (Excel)",
         "excel"},
        {"cash needed as CSV",
         "runs.cash_needed",
         {{"run_id", "7"}},
         {{"format", "csv"}},
         refused + CASH_FORMAT,
         ""},
        {"a draft payroll",
         "runs.register",
         {{"run_id", "8"}},
         {{"format", "pdf"}},
         refused +
             "Only a finalized payroll's reports can be sent to your accountant (payroll #8 is "
             "draft).",
         ""},
        {"a voided payroll",
         "runs.cash_needed",
         {{"run_id", "9"}},
         {},
         refused +
             "Only a finalized payroll's reports can be sent to your accountant (payroll #9 is "
             "void).",
         ""},
        {"a payroll being finalized",
         "runs.register",
         {{"run_id", "11"}},
         {{"format", "pdf"}},
         refused +
             "Only a finalized payroll's reports can be sent to your accountant (payroll #11 is "
             "finalizing).",
         ""},
        {"a draft is named before its format",
         "runs.register",
         {{"run_id", "8"}},
         {{"format", "doc"}},
         refused +
             "Only a finalized payroll's reports can be sent to your accountant (payroll #8 is "
             "draft).",
         ""},
        {"another company's payroll, even with a wrong format",
         "runs.register",
         {{"run_id", "10"}},
         {{"format", "doc"}},
         refused + NOT_FOUND,
         ""},
        {"no payroll of that id",
         "runs.cash_needed",
         {{"run_id", "12"}},
         {},
         refused + NOT_FOUND,
         ""},
        {"no run id", "runs.register", {}, {{"format", "doc"}}, refused + NOT_FOUND, ""},
        {"a run id that is not a number",
         "runs.register",
         {{"run_id", "7x"}},
         {{"format", "pdf"}},
         refused + NOT_FOUND,
         ""},
        {"a negative run id",
         "runs.register",
         {{"run_id", "-7"}},
         {{"format", "pdf"}},
         refused + NOT_FOUND,
         ""},
        {"a run id of full-width digits",
         "runs.register",
         {{"run_id", "\uff17"}},
         {{"format", "pdf"}},
         refused + NOT_FOUND,
         ""},
        {"a run id too long for a number",
         "runs.register",
         {{"run_id", std::string(30, '7')}},
         {{"format", "pdf"}},
         refused + NOT_FOUND,
         ""},
        // Reports and filled official forms.
        {"the 941 worksheet as PDF",
         "reports.view",
         {{"kind", "941"}},
         {{"format", "pdf"}, {"year", "2026"}, {"quarter", "1"}},
         "the Form 941 quarterly worksheet report (PDF) for Q1 2026",
         "pdf"},
        {"the 941 filled in",
         "reports.view",
         {{"kind", "941"}},
         {{"format", "official"}, {"year", "2026"}, {"quarter", "1"}},
         "Form 941 (the official form, filled in) for Q1 2026",
         "pdf"},
        {"Michigan 5081 filled in for the year",
         "reports.view",
         {{"kind", "mi5081"}},
         {{"format", "Official"}, {"year", "2025"}, {"period", "year"}},
         "Michigan Form 5081 (the official form, filled in) for the year 2025",
         "pdf"},
        {"a report as CSV",
         "reports.view",
         {{"kind", "summary"}},
         {{"format", "csv"}, {"year", "2026"}, {"period", "month"}, {"month", "3"}},
         "the Withholding summary (month / quarter / year) report (CSV) for March 2026",
         "excel"},
        {"a report as Excel",
         "reports.view",
         {{"kind", "deposits"}},
         {{"format", "xlsx"}, {"year", "2026"}, {"quarter", "2"}},
         "the Tax liability & deposit schedule report (Excel) for Q2 2026",
         "excel"},
        {"one employee's earnings",
         "reports.view",
         {{"kind", "earnings"}},
         {{"format", "pdf"}, {"year", "2026"}, {"period", "year"}, {"employee_id", "5"}},
         "the Employee earnings record, one employee report (PDF) for the year 2026",
         "pdf"},
        {"an empty employee is everyone",
         "reports.view",
         {{"kind", "earnings"}},
         {{"format", "pdf"}, {"year", "2026"}, {"period", "year"}, {"employee_id", ""}},
         "the Employee earnings record report (PDF) for the year 2026",
         "pdf"},
        {"a year with letters names no period",
         "reports.view",
         {{"kind", "checks"}},
         {{"format", "pdf"}, {"year", "20x6"}, {"quarter", "1"}},
         "the Check register report (PDF)",
         "pdf"},
        {"no period at all",
         "reports.view",
         {{"kind", "workcomp"}},
         {{"format", "pdf"}},
         "the Workers' comp payroll (for your insurance audit) report (PDF)",
         "pdf"},
        {"balances as of a day",
         "reports.view",
         {{"kind", "leave"}},
         {{"format", "xlsx"}, {"as_of", "2026-06-30"}, {"year", "2026"}},
         "the Sick & vacation balances report (Excel) as of 2026-06-30",
         "excel"},
        {"an official form of a report without one",
         "reports.view",
         {{"kind", "summary"}},
         {{"format", "official"}, {"year", "2026"}},
         refused + REPORT_FORMAT,
         ""},
        {"a report without a format",
         "reports.view",
         {{"kind", "941"}},
         {{"year", "2026"}},
         refused + REPORT_FORMAT,
         ""},
        {"a report in a format it has not",
         "reports.view",
         {{"kind", "941"}},
         {{"format", "html"}},
         refused + REPORT_FORMAT,
         ""},
        {"a report that isn't one, named before its format",
         "reports.view",
         {{"kind", "stubs"}},
         {{"format", "doc"}},
         refused + REPORT_KIND,
         ""},
        {"a report without a kind",
         "reports.view",
         {},
         {{"format", "pdf"}},
         refused + REPORT_KIND,
         ""},
        {"a report key in capitals is not one",
         "reports.view",
         {{"kind", "W2"}},
         {{"format", "pdf"}},
         refused + REPORT_KIND,
         ""},
        // The W-2 copies and file.
        {"W-2 copies of a year",
         "reports.w2_copies",
         {},
         {{"year", "2025"}},
         "the W-2 copies for 2025 (PDF)",
         "pdf"},
        {"W-2 copies without a year", "reports.w2_copies", {}, {}, "the W-2 copies (PDF)", "pdf"},
        {"W-2 copies of a year with letters",
         "reports.w2_copies",
         {},
         {{"year", "2025a"}},
         "the W-2 copies (PDF)",
         "pdf"},
        {"W-2 copies of a year with a blank",
         "reports.w2_copies",
         {},
         {{"year", " 2025"}},
         "the W-2 copies (PDF)",
         "pdf"},
        {"the EFW2 file",
         "reports.efw2_file",
         {},
         {{"year", "2025"}},
         "the SSA EFW2 W-2 file for 2025 (to upload to Business Services Online)",
         "zip_only"},
        {"the EFW2 file without a year",
         "reports.efw2_file",
         {},
         {{"format", "xlsx"}},
         "the SSA EFW2 W-2 file (to upload to Business Services Online)",
         "zip_only"},
        // A tax payment's papers.
        {"a payment slip",
         "taxpay.slip_pdf",
         {{"kind", "941"}, {"key", "2026-Q1"}},
         {},
         "the payment slip for the bank: Federal Form 941 deposit (social security, Medicare, "
         "federal income tax), 2026-Q1 (PDF)",
         "pdf"},
        {"check instructions",
         "taxpay.check_pdf",
         {{"kind", "mi_wh"}, {"key", "2026-03"}},
         {},
         "the check instructions: Michigan income tax withheld, 2026-03 (PDF)",
         "pdf"},
        {"a payment kind that isn't one names itself",
         "taxpay.slip_pdf",
         {{"kind", "fica"}, {"key", "2026-Q1"}},
         {},
         "the payment slip for the bank: fica, 2026-Q1 (PDF)",
         "pdf"},
        {"a payment without a key",
         "taxpay.check_pdf",
         {{"kind", "uia"}},
         {},
         "the check instructions: Michigan UIA unemployment tax,  (PDF)",
         "pdf"},
        {"a line break in a key is a blank in the words",
         "taxpay.slip_pdf",
         {{"kind", "city"}, {"key", "2026-Q1\r\nBcc: x"}},
         {},
         "the payment slip for the bank: City income tax withheld, 2026-Q1  Bcc: x (PDF)",
         "pdf"},
        // Pages that are not on the list.
        {"pay stubs",
         "runs.stubs",
         {{"run_id", "7"}},
         {{"format", "pdf"}},
         refused + NOT_A_PAGE,
         ""},
        {"checks", "runs.checks_pdf", {{"run_id", "7"}}, {}, refused + NOT_A_PAGE, ""},
        {"no endpoint", "", {}, {}, refused + NOT_A_PAGE, ""},
        {"an endpoint in capitals",
         "RUNS.REGISTER",
         {{"run_id", "7"}},
         {{"format", "pdf"}},
         refused + NOT_A_PAGE,
         ""},
    };
    // The checks are EXPECT, not ASSERT, so one failing link doesn't hide the results of those
    // after it; the case's name identifies it in the output.
    for (const auto& c : cases) {
        EXPECT_EQ(describe(c.endpoint, c.view_args, c.args), c.words) << c.what;
        // Refused links leave kind empty and skip this check. For the others, CSV counts as
        // "excel", and the EFW2 file stays "zip_only" even with format=xlsx in its link, so there
        // the endpoint decides and not the format.
        if (!c.kind.empty()) {
            EXPECT_EQ(natural_kind(c.endpoint, c.args), c.kind) << c.what;
        }
        // rfind with position 0 can match only at the start, so "!= 0" means the words don't begin
        // with the unlisted-page refusal. allowed() judges the page, not the document:
        // runs.register for draft payroll 8 is refused, yet its endpoint is still expected to be
        // allowed.
        EXPECT_EQ(allowed(c.endpoint), c.words.rfind(refused + NOT_A_PAGE, 0) != 0) << c.what;
    }
}

// The company row passed in decides what can be found, so the same payroll id is tried with both
// companies.
TEST_F(SendableDocuments, APayrollIsFoundOnlyForItsOwnCompany) {
    const db::Row mine = *db::get_company(conn_, co);
    const db::Row theirs = *db::get_company(conn_, other);
    const auto found = run_words(conn_, mine, 7);
    // ASSERT here, because the next lines dereference found and must not run when it is empty.
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->words, RUN_7);
    // The payroll's row comes back together with its words, so a caller can read the status
    // without a second query.
    EXPECT_EQ(found->run.text("status"), "final");
    // Payroll 10 does exist, as the check with its own company two lines below proves, so the
    // empty result here comes from the company and not from a missing row.
    EXPECT_FALSE(run_words(conn_, mine, 10).has_value());
    EXPECT_FALSE(run_words(conn_, theirs, 7).has_value());
    EXPECT_TRUE(run_words(conn_, theirs, 10).has_value());
    // A company row without an id column must find nothing; it may neither throw nor match a
    // payroll by its id alone.
    EXPECT_FALSE(run_words(conn_, testing::text_row({{"name", "No id"}}), 7).has_value());
}

// An as_of day outranks everything else. Otherwise a usable year is required, and without one the
// answer is empty, whatever month or quarter is given. A missing or empty period is read as a
// quarter, and a month or quarter that can't be used falls back to the whole year, so "week" with
// quarter 1 gives "the year 2026".
TEST(SendablePeriods, APeriodIsSaidInWords) {
    const std::vector<std::pair<LinkArgs, std::string>> cases = {
        {{{"as_of", "2026-06-30"}, {"year", "2026"}, {"period", "month"}, {"month", "3"}},
         "as of 2026-06-30"},
        {{{"as_of", "2026-06-30"}}, "as of 2026-06-30"},
        {{{"as_of", ""}, {"year", "2026"}, {"period", "year"}}, "the year 2026"},
        {{{"year", "2026"}, {"period", "month"}, {"month", "3"}}, "March 2026"},
        {{{"year", "2026"}, {"period", "month"}, {"month", "03"}}, "March 2026"},
        {{{"year", "2026"}, {"period", "month"}, {"month", "12"}}, "December 2026"},
        {{{"year", "2026"}, {"period", "month"}, {"month", "13"}}, "the year 2026"},
        {{{"year", "2026"}, {"period", "month"}, {"month", "0"}}, "the year 2026"},
        {{{"year", "2026"}, {"period", "month"}, {"month", ""}}, "the year 2026"},
        {{{"year", "2026"}, {"period", "month"}, {"month", "\u0663"}}, "the year 2026"},
        {{{"year", "2026"}, {"period", "month"}, {"month", "0000000000000000000003"}},
         "March 2026"},
        {{{"year", "2026"}, {"period", "month"}, {"month", "1000000000000000000003"}},
         "the year 2026"},
        {{{"year", "2026"}, {"period", "year"}, {"quarter", "2"}}, "the year 2026"},
        {{{"year", "2026"}, {"quarter", "2"}}, "Q2 2026"},
        {{{"year", "2026"}, {"period", "quarter"}, {"quarter", "3"}}, "Q3 2026"},
        {{{"year", "2026"}, {"period", ""}, {"quarter", "4"}}, "Q4 2026"},
        {{{"year", "2026"}, {"period", "week"}, {"quarter", "1"}}, "the year 2026"},
        {{{"year", "2026"}, {"quarter", "x"}}, "the year 2026"},
        {{{"year", "2026"}}, "the year 2026"},
        {{{"year", " 2026\u00a0"}, {"quarter", "1"}}, "Q1 2026"},
        {{{"year", "\uff12\uff10\uff12\uff16"}, {"quarter", "1"}}, ""},
        {{{"year", "2026.0"}, {"quarter", "1"}}, ""},
        {{{"year", ""}, {"quarter", "1"}}, ""},
        {{{"period", "month"}, {"month", "3"}}, ""},
        {{}, ""},
    };
    for (const auto& [args, words] : cases) {
        // These cases have no name, so the arguments themselves are joined into the failure
        // message, for example "year=2026 ". For the case with no arguments it stays empty.
        std::string shown;
        for (const auto& [k, v] : args)
            shown += k + "=" + v + " ";
        EXPECT_EQ(period_words(args), words) << shown;
    }
}

// The expected Button reads as label, action, form. The action is "confirm" for a zip_only file
// whatever the company's settings, and for other files only when the company zips and wants the
// reminder; in the remaining cases it is "send".
TEST(SendButtons, AButtonOffersWhatTheFileAndTheCompanyAllow) {
    // company maps column names to text. Leaving a name out means the row lacks that column, which
    // is not the same as holding "0".
    struct Case {
        std::string what;
        std::map<std::string, std::string> company;
        std::string kind;
        Button want;
    };
    // The reminder is on here although zipping is off, which shows that the reminder alone doesn't
    // make a PDF or workbook ask first.
    const std::map<std::string, std::string> own = {{"acct_zip", "0"}, {"acct_zip_remind", "1"}};
    const std::map<std::string, std::string> zip_remind = {{"acct_zip", "1"},
                                                           {"acct_zip_remind", "1"}};
    // Zips go without a question, except for a zip_only file, which still has to ask.
    const std::map<std::string, std::string> zip_quiet = {{"acct_zip", "1"},
                                                          {"acct_zip_remind", "0"}};
    // A missing column counts as off. Without acct_zip a PDF goes out as a PDF, and with acct_zip
    // "1" but no acct_zip_remind the zip is sent without asking.
    const std::vector<Case> cases = {
        {"a PDF on its own", own, "pdf", {"PDF", "send", "pdf"}},
        {"a workbook on its own", own, "excel", {"Excel", "send", "excel"}},
        {"a zip-only file asks first even when files go on their own",
         own,
         "zip_only",
         {"zip only", "confirm", "zip"}},
        {"zipped with the reminder", zip_remind, "pdf", {"zip", "confirm", "zip"}},
        {"zipped without the reminder", zip_quiet, "excel", {"zip", "send", "zip"}},
        {"a zip-only file asks first when zips go quietly",
         zip_quiet,
         "zip_only",
         {"zip only", "confirm", "zip"}},
        {"a record without the columns sends files on their own",
         {{"name", "Lakeshore Bakery"}},
         "pdf",
         {"PDF", "send", "pdf"}},
        {"zip set, the reminder not in the record",
         {{"acct_zip", "1"}},
         "pdf",
         {"zip", "send", "zip"}},
    };
    // The rows are built in memory from the map, so column sets that differ from the real table
    // can be tried.
    for (const auto& c : cases)
        EXPECT_EQ(button(testing::text_row(c.company), c.kind), c.want) << c.what;
}

// check_choice has three outcomes: true for a zip, false for the file in its own form, and a
// SendError when the choice doesn't fit. The file's kind decides which choices fit.
TEST(SendChoices, TheChoiceMustFitTheFile) {
    struct Case {
        std::string kind;
        // No value means that no choice was made at all; it is kept apart from an empty string,
        // and both must be refused.
        std::optional<std::string> choice;
        std::string want; // "zip", "own" or the refusal
    };
    // The choice is compared with its case, unlike the format in a link, so "ZIP" is refused.
    // "zip_only" is a kind of file and not a choice, so it is refused even for a zip_only file.
    // The refusal names the form that would have fitted: "pdf" for a workbook answers with Excel
    // or zipped.
    const std::vector<Case> cases = {
        {"pdf", "zip", "zip"},
        {"excel", "zip", "zip"},
        {"zip_only", "zip", "zip"},
        {"pdf", "pdf", "own"},
        {"excel", "excel", "own"},
        {"excel", "pdf", "Nothing was sent: this file can be sent as Excel or zipped."},
        {"excel", std::nullopt, "Nothing was sent: this file can be sent as Excel or zipped."},
        {"excel", "", "Nothing was sent: this file can be sent as Excel or zipped."},
        {"pdf", "excel", "Nothing was sent: this file can be sent as PDF or zipped."},
        {"pdf", "ZIP", "Nothing was sent: this file can be sent as PDF or zipped."},
        {"pdf", "zip_only", "Nothing was sent: this file can be sent as PDF or zipped."},
        {"zip_only", "pdf", ZIP_ONLY},
        {"zip_only", "zip_only", ZIP_ONLY},
        {"zip_only", std::nullopt, ZIP_ONLY},
    };
    for (const auto& c : cases) {
        const std::string label = c.kind + " / " + c.choice.value_or("(none)");
        // The view points into the string held by c, which outlives this pass of the loop, so
        // nothing is copied. When the case has no choice it stays empty and reaches check_choice
        // that way.
        std::optional<std::string_view> choice;
        if (c.choice)
            choice = *c.choice;
        // Both branches compare with the same want, so no separate failure call is needed. If a
        // refusal was due but nothing is thrown, "zip" or "own" is compared with the sentence and
        // fails; if a refusal comes unexpectedly, its sentence is compared with "zip" or "own" and
        // fails too.
        try {
            EXPECT_EQ(check_choice(c.kind, choice) ? "zip" : "own", c.want) << label;
        } catch (const SendError& e) {
            // what() returns a C string, but want is a std::string, so the texts are compared and
            // not the pointers.
            EXPECT_EQ(e.what(), c.want) << label;
        }
    }
}

// Fixes the list of pages and the wording shown to the user, so that neither changes unnoticed.
TEST(SendWords, TheWordTablesAndTheQuestionBeforeAZip) {
    // The endpoints are copied into strings so that the list can be compared as a whole, by text.
    std::vector<std::string> endpoints;
    for (const auto& page : ALLOWED)
        endpoints.emplace_back(page.endpoint);
    // The comparison covers order as well as content: adding, removing or moving a page in ALLOWED
    // fails here. A page added there also needs its own cases in the link test above.
    EXPECT_EQ(endpoints,
              (std::vector<std::string>{"runs.register", "runs.cash_needed", "reports.view",
                                        "reports.w2_copies", "reports.efw2_file", "taxpay.slip_pdf",
                                        "taxpay.check_pdf"}));
    EXPECT_EQ(format_word("official"), "the official form, filled in");
    EXPECT_EQ(format_word("xlsx"), "Excel");
    // An unknown format gives an empty word and no exception, so a caller can test for emptiness.
    EXPECT_EQ(format_word("docx"), "");
    EXPECT_EQ(form_word("zip_only"), "zip only");
    // Only the file type differs between this question and the PDF one; the password and zip
    // wording must stay the same in both.
    EXPECT_EQ(choice_text("excel"),
              "This can be sent as a password-protected Excel file (opens normally with the "
              "password) or in an encrypted zip (needs 7-Zip or WinZip).");
    EXPECT_EQ(choice_text("pdf"),
              "This can be sent as a password-protected PDF file (opens normally with the "
              "password) or in an encrypted zip (needs 7-Zip or WinZip).");
}

} // namespace
} // namespace tw::acctsend
