// The employee import pages: masked samples on the columns page, the row check's messages, the
// run that adds the rows that pass (sealed bank numbers, prenote choice, history rows) exactly
// once, and the pure pieces (pay notes, new-hire dates, the success message).
#include "support/real_app.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "core/dates.hpp"
#include "core/money.hpp"
#include "engine/run/compute.hpp"
#include "engine/run/setup.hpp"
#include "files/emp_import.hpp"
#include "shared/form_once_support.hpp"
#include "store/form_token.hpp"
#include "support/hostile_books.hpp"
#include "support/test_thread.hpp"
#include "views/employees/import.hpp"

#include "form_fields.hpp"

using namespace tw;
using namespace tw::testing_views;
namespace imp = tw::views::employees_import;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>;

// The run and check steps word this refusal differently, so tests have to pick the sentence of the
// step they posted to.
const std::string GONE_RUN = "That spreadsheet is no longer waiting. Choose it again.";
const std::string GONE_CHECK = "That spreadsheet is no longer waiting (30 minutes passed or "
                               "Tallyworth was locked). Choose it again.";
const std::string NO_NAMES =
    "Match a column to First name and Last name (or one column to Full name).";
// Passes the routing checksum, which weights the digits 3, 7, 1 in turn: the 1s in second, third
// and eighth place and the final 5 give 7 + 1 + 7 + 5 = 20, a multiple of 10.
const std::string GOOD_ROUTING = "011000015";

// Looks for the pair anywhere in the list, because one import can leave several messages, such as
// a success and a new-hire warning. Text and category must both match exactly.
bool flashed(const Flashes& f, const std::string& message, const std::string& category) {
    for (const auto& [m, c] : f)
        if (m == message && c == category)
            return true;
    return false;
}

// Used in failure output, one message per line with its category first, since the list itself is
// emptied by reading it.
std::string flash_list(const Flashes& f) {
    std::string out;
    for (const auto& [m, c] : f)
        out += c + ": " + m + "\n";
    return out;
}

// ---- the pure pieces ----

TEST(ImportColumns, SamplesAreMaskedByFieldByHeaderAndByValueShape) {
    // The first row is the header. Ann, Bob and Cy are the three data rows that samples come from,
    // and Di is there to show that a fourth is ignored.
    const emp_import::Rows rows = {
        {"Name", "SSN", "SSN", "", "Spouse Social", "Notes", "Bank", "Empty"},
        {"Ann", "123-45-6789", "987-65-4321", "x", "987654321", "hello", "12", ""},
        {"Bob", "", "111-22-3333", "y", "", "12-34", "", " "},
        {"Cy", "222-33-4489", "", "z", "", "", "", ""},
        {"Di", "999-99-9999", "", "w", "", "", "", "kept out"},
    };
    // Maps a column's position to a field. Columns 2 and 4 hold SSNs but are deliberately left
    // out, so their masking can't rest on the match.
    const emp_import::Mapping mapping = {{0, "full_name"}, {1, "ssn"}, {6, "account"}};
    const auto cols = imp::column_entries(rows, mapping);
    // Each header cell gives an entry, even a blank one or one whose column is empty.
    ASSERT_EQ(cols.size(), 8u);
    struct Case {
        int i;
        std::string header, key;
        std::vector<std::string> samples;
    };
    // In column 1 the samples come from 123-45-6789 and 222-33-4489, both ending in 89; Bob's
    // blank is skipped and not replaced by Di's number. In column 5, "12-34" stays readable
    // because four digits don't have the shape of an SSN.
    const std::vector<Case> cases = {
        {0, "Name", "full_name", {"Ann", "Bob", "Cy"}},
        // matched to SSN: "•••" and the last two
        {1, "SSN", "ssn", {"•••89", "•••89"}},
        // a second SSN column, left unmatched, is still masked by its header
        {2, "SSN", "", {"•••21", "•••33"}},
        // a blank header is named by its place
        {3, "(column 4)", "", {"x", "y", "z"}},
        // an unmatched column of SSN-shaped values is masked by their shape
        {4, "Spouse Social", "", {"•••21"}},
        {5, "Notes", "", {"hello", "12-34"}},
        // two characters or fewer show no character at all
        {6, "Bank", "account", {"••"}},
        // blank cells in the first three data rows give no sample; the fourth row is not read
        {7, "Empty", "", {}},
    };
    for (const auto& c : cases) {
        const auto& col = cols[std::size_t(c.i)];
        EXPECT_EQ(col["i"], c.i);
        EXPECT_EQ(col["header"], c.header) << c.i;
        EXPECT_EQ(col["key"], c.key) << c.i;
        EXPECT_EQ(col["samples"].get<std::vector<std::string>>(), c.samples) << c.i;
    }
    // one data row gives at most one sample a column
    const auto one = imp::column_entries({{"First", "SSN"}, {"Al", "123456789"}}, {});
    EXPECT_EQ(one[0]["samples"].size(), 1u);
    // Nine digits without dashes are masked as well, here with no column matched at all.
    EXPECT_EQ(one[1]["samples"][0], "•••89");
}

// Checks what the check page says about pay for one row: the type's label, the rate, the wording,
// and whether to mark the figure as suspicious. A large hourly rate may really be a salary, and a
// tiny salary may really be a rate.
TEST(ImportPayNote, MarksAmountsThatLookReadTheWrongWay) {
    struct Case {
        std::string pay_type, rate, salary;
        std::string type;
        std::optional<double> want_rate; // none: the save refuses it
        // salaried says whether the note must carry a salary entry, check whether the figure is
        // marked.
        bool salaried, check;
    };
    // The pairs pin the edges. An hourly 200 is left alone and 200.01 is marked; a salary of 99.99
    // is marked and 100 is not. A salary of 0 isn't marked either. A blank type is treated as
    // hourly, and an unknown one such as "piece" is shown under its own word.
    const std::vector<Case> cases = {
        {"hourly", "200", "0", "Hourly", 200, false, false},
        {"hourly", "200.01", "0", "Hourly", 200.01, false, true},
        {"", "18.50", "", "Hourly", 18.5, false, false},
        // what the save refuses shows as no rate, never as a figure it won't save
        {"hourly", "abc", "0", "Hourly", std::nullopt, false, false},
        {"hourly", "inf", "0", "Hourly", std::nullopt, false, false},
        {"hourly", "1.5E+3", "0", "Hourly", std::nullopt, false, false},
        {"hourly", "18,50", "0", "Hourly", std::nullopt, false, false},
        {"salary_exempt", "0", "99.99", "Salary", 0, true, true},
        {"salary_exempt", "0", "100", "Salary", 0, true, false},
        {"salary_nonexempt", "0", "0", "Salary (non-exempt)", 0, true, false},
        {"piece", "0", "0", "piece", 0, false, false},
    };
    for (const auto& c : cases) {
        emp_import::Form f;
        f.set("pay_type", c.pay_type);
        f.set("hourly_rate", c.rate);
        f.set("salary_per_period", c.salary);
        const auto note = imp::pay_note(f);
        EXPECT_EQ(note["type"], c.type) << c.pay_type << " " << c.rate;
        // A salaried row still has a rate, 0, so "no rate" means null and is kept apart from zero.
        if (c.want_rate) {
            EXPECT_DOUBLE_EQ(note["rate"].get<double>(), *c.want_rate) << c.rate;
            if (!c.salaried) {
                // The wording is compared for the rows not marked salaried, which includes "piece"
                // with $0.00 an hour.
                EXPECT_EQ(note["pay_text"], money::dollars(*c.want_rate) + " an hour");
            }
        } else {
            // An unreadable rate must give both a null and the words "no rate read"; a zero here
            // would look like a figure from the file.
            EXPECT_TRUE(note["rate"].is_null()) << c.rate;
            EXPECT_EQ(note["pay_text"], "no rate read") << c.rate;
        }
        // The salary entry is left out entirely for other pay types, not set to zero or null.
        EXPECT_EQ(note.contains("salary"), c.salaried) << c.pay_type;
        EXPECT_EQ(note["check"], c.check) << c.pay_type << " " << c.rate << " " << c.salary;
    }
}

TEST(ImportNewHires, DueTwentyDaysAfterAHireWithinThirtyDaysOfToday) {
    // An empty entry means the hire needs no report and is left out of the warning.
    struct Case {
        std::string hire, today;
        std::optional<std::string> entry;
    };
    // Both ends of the window count, and it reaches forward as well as back, so someone hired up
    // to 30 days ahead is listed. The hire of 2026-02-08 is due on 02/28, already past on
    // 2026-03-10, and is listed all the same. A blank hire date gives nothing.
    const std::vector<Case> cases = {
        {"2026-03-02", "2026-03-10", "Ann Able by 03/22/2026"},
        {"2026-02-08", "2026-03-10", "Ann Able by 02/28/2026"}, // 30 days before
        {"2026-04-09", "2026-03-10", "Ann Able by 04/29/2026"}, // 30 days after
        {"2026-03-10", "2026-03-10", "Ann Able by 03/30/2026"},
        {"2026-02-07", "2026-03-10", std::nullopt}, // 31 days before
        {"2026-04-10", "2026-03-10", std::nullopt}, // 31 days after
        {"", "2026-03-10", std::nullopt},
        {"03/02/2026", "2026-03-10", "Ann Able by 03/22/2026"}, // as the pages show dates
    };
    for (const auto& c : cases)
        EXPECT_EQ(imp::new_hire_entry("Ann Able", c.hire, c.today), c.entry) << c.hire;
}

// Each noun follows its own count, so 3 employees can stand beside 1 account. With no accounts the
// whole "and" part goes; "and 0 bank accounts" must not appear in this message.
TEST(ImportMessage, CountsWithTheirPluralsAndTheBankPartOnlyWhenAccountsWereAdded) {
    const std::string tail =
        ". Open each one to check the details, deductions and vacation policy.";
    const std::vector<std::tuple<int, int, std::string>> cases = {
        {2, 1, "Imported 2 employees and 1 bank account"},
        {1, 0, "Imported 1 employee"},
        {3, 2, "Imported 3 employees and 2 bank accounts"},
        {1, 1, "Imported 1 employee and 1 bank account"},
    };
    for (const auto& [n, banks, head] : cases)
        EXPECT_EQ(imp::imported_message(n, banks), head + tail);
}

// ---- the pages ----

class ImportPages : public ::testing::Test {
protected:
    RealApp real;
    // Set in SetUp; the tests use these ids to count rows and to stage files for one company or
    // the other.
    std::int64_t acme = 0, zenith = 0, ann = 0;
    Browser b;

    void SetUp() override {
        // Waiting spreadsheets are kept outside the test's own database, so a new RealApp doesn't
        // remove them. They are cleared before and after each test so that none reaches the next
        // one.
        emp_import::clear_all();
        // Weekly pay gives 52 periods a year, which the annual-salary figures depend on. Tests
        // that need 26 periods change it to biweekly first.
        acme = real.insert("INSERT INTO companies (name, pay_frequency) VALUES ('Acme', 'weekly')");
        zenith =
            real.insert("INSERT INTO companies (name, pay_frequency) VALUES ('Zenith', 'weekly')");
        // Ann is inactive, yet the check must still find her SSN on file. She also means that Acme
        // starts with one employee, which the expected totals include.
        ann = real.insert("INSERT INTO employees (company_id, first_name, last_name, ssn, "
                          "ssn_last4, active) VALUES (?, 'Ann', 'Able', '123-45-6789', '6789', "
                          "0)",
                          {acme});
        // Another company's SSN never counts as on file here.
        real.insert("INSERT INTO employees (company_id, first_name, last_name, ssn, ssn_last4) "
                    "VALUES (?, 'Zed', 'Zorn', '555-66-7777', '7777')",
                    {zenith});
        auto& app = *real.app;
        // The earlier-pay check page belongs to another module; a stand-in shows where the run
        // sends the browser back.
        web::Blueprint prior("employees", "/employees");
        if (!app.router.has_endpoint("employees.prior_import_check"))
            prior.route("/prior-import/check", {"GET", "POST"}, "prior_import_check",
                        [](web::Request& rq) {
                            return rq.render("message.html", {{"heading", "Earlier pay"}});
                        });
        app.register_blueprint(prior);
        b = real.with_token(real.as("owner", "owner"), "token-for-the-import-pages");
    }
    void TearDown() override { emp_import::clear_all(); }

    // Reading empties the list. Tests call this without using the result to drop the messages of
    // earlier steps, and keep a copy when they need to look twice.
    Flashes flashes() { return real.flashes(b); }

    // Sends the type text/csv whatever the file is, so workbooks uploaded through this have to be
    // recognized by their name or content. An empty filename stands for a form sent with no file
    // chosen.
    Reply upload(const std::string& filename, const std::string& content) {
        return b.post_file("/employees/import", "import_file", filename, content, "text/csv");
    }

    // The token of a columns page.
    static std::string token_of(const std::string& page) {
        // The token is whatever stands between this text and the next quote mark. A page without
        // the field, such as a redirect's, gives an empty string, which the check step then
        // refuses.
        const std::string mark = "name=\"token\" value=\"";
        const auto at = page.find(mark);
        if (at == std::string::npos)
            return "";
        const auto start = at + mark.size();
        return page.substr(start, page.find('"', start) - start);
    }

    // Posts the check step with the columns' choices (index -> field key).
    Reply check(const std::string& token, const std::vector<std::string>& keys) {
        std::string body = "token=" + web::url_quote(token);
        // The position in the list is the column's position in the file, and an empty key leaves
        // that column unmatched.
        for (std::size_t i = 0; i < keys.size(); ++i)
            body += "&col_" + std::to_string(i) + "=" + web::url_quote(keys[i]);
        return b.post("/employees/import/check", body);
    }
    // Like a browser's tick box, the prenote field is sent when ticked and left out otherwise, so
    // the default run is the unticked one.
    Reply run(const std::string& token, bool prenote = false) {
        return b.post("/employees/import/run",
                      "token=" + web::url_quote(token) + (prenote ? "&import_prenote=1" : ""));
    }

    // The run form of `file` checked with the columns' choices, as its check page posts it with
    // its token.
    std::string run_form(const std::string& file, const std::vector<std::string>& keys) {
        const std::string token = token_of(upload("people.csv", file).body);
        const auto checked = check(token, keys);
        EXPECT_EQ(checked.status, 200);
        // Taken from the form that posts to the run address, since the page may hold other forms
        // with tokens of their own.
        const std::string once =
            form_once_cases::token_after(checked.body, "action=\"/employees/import/run\"");
        // Points at the cause here when the page gave no readable token; the double-post tests
        // would otherwise fail later with a confusing message.
        EXPECT_TRUE(form_token::read(once));
        // Drops what the upload and check said, so the caller sees just the messages of the run.
        flashes();
        return "token=" + token + "&form_token=" + once;
    }

    // The check page's table row of one line of the file.
    static std::string line_row(const std::string& page, int line) {
        const auto at = page.find("<td>" + std::to_string(line) + "</td>");
        // An empty result also satisfies a check that some text is absent. Where a row must be
        // there, test for that first, as the duplicates test does.
        if (at == std::string::npos)
            return "";
        return page.substr(at, page.find("</tr>", at) - at);
    }

    // Counts inactive employees too, so Acme gives 1 before anything is imported.
    std::int64_t employees_of(std::int64_t company) {
        return real.count("SELECT COUNT(*) FROM employees WHERE company_id = " +
                          std::to_string(company));
    }
};

// Seven field keys, in the same order as the header that people() writes. The two must change
// together, because columns are matched by position.
const std::vector<std::string> THREE_COLS = {
    "first_name", "last_name", "ssn", "employee_number", "routing", "account", "hourly_rate"};
// A file of these columns, each row paid 18.00 an hour.
std::string people(const std::vector<std::string>& lines) {
    // Each line supplies the first six cells and the rate is added as the seventh. "Al,One,,,," is
    // therefore a person with a name and a rate, and with SSN, number and bank left blank.
    std::string out = "First Name,Last Name,SSN,Employee Number,Routing,Account,Rate\n";
    for (const auto& l : lines)
        out += l + ",18\n";
    return out;
}

TEST_F(ImportPages, TemplateDownloadsAndUploadsWithMaskedSamplesAndAskedForNames) {
    const auto t = b.get("/employees/import/template.csv");
    ASSERT_EQ(t.status, 200);
    // rfind with position 0 tests how the text begins, so a character set may follow the type.
    EXPECT_EQ(t.headers.find("Content-Type")->second.rfind("text/csv", 0), 0u);
    EXPECT_EQ(t.headers.find("Content-Disposition")->second,
              "attachment; filename=Tallyworth-employee-import.csv");
    EXPECT_EQ(t.headers.find("Cache-Control")->second, "no-store");

    // The template goes straight back in as downloaded, which shows that the program can read the
    // file it hands out.
    const auto page = upload("Tallyworth-employee-import.csv", t.body);
    ASSERT_EQ(page.status, 200) << page.body;
    EXPECT_TRUE(has(page.body, "Match the columns"));
    const std::string token = token_of(page.body);
    // The check step further down posts this token, so the test stops here if it isn't as
    // expected.
    ASSERT_EQ(token.size(), 24u);

    // An SSN in the file is shown only masked
    const auto masked = upload("people.csv", "First,Last,Social Security Number,Other ID\n"
                                             "Al,One,111-22-3389,987654321\n");
    ASSERT_EQ(masked.status, 200);
    EXPECT_FALSE(has(masked.body, "111-22-3389"));
    // This number sits under "Other ID", a header that says nothing of an SSN, so its nine-digit
    // shape has to be what gets it masked.
    EXPECT_FALSE(has(masked.body, "987654321"));
    EXPECT_TRUE(has(masked.body, "•••89"));

    // No name column: the message and the columns page with the choices as posted
    std::vector<std::string> none(26, "");
    // One choice is made and no name column, so the check has to fail, and the page that comes
    // back must still have this choice selected.
    none[4] = "ssn";
    const auto again = check(token, none);
    // The columns page is shown again in place, not through a redirect, because the posted choices
    // would be lost on the way.
    ASSERT_EQ(again.status, 200);
    EXPECT_TRUE(has(again.body, "Match the columns"));
    EXPECT_TRUE(has(again.body, "<option value=\"ssn\" selected>"));
    EXPECT_TRUE(has(again.body, escaped(NO_NAMES)));
}

TEST_F(ImportPages, UploadRefusalsStageNothing) {
    // 1,000 rows of long notes making exactly 5 MB
    std::string exact = "First Name,Notes\n";
    // A row is "Al," plus 5,239 letters and a line end: 3 + 5,239 + 1 = 5,243 bytes. A thousand of
    // them would overshoot 5 MB by a little, so the last one is cut to fit.
    const std::size_t row = 5243;
    for (int i = 0; i < 999; ++i)
        exact += "Al," + std::string(row - 4, 'x') + "\n";
    // After the 17-byte header and 999 rows the text is 5,237,774 bytes long. That leaves 5,106
    // for the last row, of which 5,102 are letters. Longer rows above would take the total past
    // MAX_BYTES and make this unsigned subtraction wrap around.
    exact += "Al," + std::string(emp_import::MAX_BYTES - exact.size() - 4, 'x') + "\n";
    // Ties the constant to the "5 MB" of the message: 5 x 1,024 x 1,024.
    ASSERT_EQ(exact.size(), 5242880u);
    // A file of exactly the limit is accepted, and the same file with one more byte is refused
    // below.
    EXPECT_EQ(upload("big.csv", exact).status, 200) << flash_list(flashes());
    const auto over = upload("big.csv", exact + "x");
    EXPECT_EQ(over.status, 302);
    EXPECT_TRUE(flashed(flashes(),
                        "The file is larger than 5 MB. Save only the employee list and try again.",
                        "error"));
    // Content without a filename counts as no file chosen, even though the content would be a
    // readable list.
    const auto none = upload("", "First,Last\nA,B\n");
    EXPECT_EQ(none.status, 302);
    EXPECT_TRUE(flashed(flashes(), "Choose the spreadsheet file first.", "error"));
}

// Spreadsheets of a kilobyte or so that ask the reader for far too much: a cell nesting
// 100,000 runs (the file of about 1,200 bytes that once brought the program down), an .ods cell
// nesting 150,000 spans, 300,000 rows never closed, one long text in every cell. Each is refused
// with its sentence and nothing is staged; the program is still there for the next upload.
TEST_F(ImportPages, HostileSpreadsheetsAreRefusedWithASentence) {
    // Both the deep cell and the unclosed rows are answered with this sentence; the repeated text
    // has its own, which names the unpacked size.
    const std::string xlsx_unreadable =
        "The Excel file couldn't be read. Save it as .xlsx or CSV and try again.";
    const struct {
        const char* what;
        std::string name, data, sentence;
    } cases[] = {
        {"a cell 100,000 deep", "staff.xlsx", test::deep_xlsx(100000), xlsx_unreadable},
        {"an .ods cell 150,000 deep", "staff.ods", test::deep_ods(150000),
         "The OpenDocument (.ods) file couldn't be read. Save it as .xlsx or CSV and try again."},
        {"300,000 unclosed rows", "staff.xlsx", test::unclosed_xlsx(300000), xlsx_unreadable},
        {"one text in every cell", "staff.xlsx", test::shared_copies_xlsx(40, 26, 100000),
         "The Excel file takes more than 48 MB once unpacked. Save only the list you need as .xlsx "
         "or CSV and try again."},
    };
    for (const auto& c : cases) {
        // Puts the case's name into any failure inside the loop, including those raised in
        // helpers.
        SCOPED_TRACE(c.what);
        // Shows that the file is far below the 5 MB upload limit, so the refusal has to come from
        // reading it and not from its size.
        EXPECT_LT(c.data.size(), 8192u);
        const auto r = upload(c.name, c.data);
        EXPECT_EQ(r.status, 302);
        // Kept in a variable because the failure output needs the messages again after the check
        // has read them.
        const auto f = flashes();
        EXPECT_TRUE(flashed(f, c.sentence, "error")) << flash_list(f);
    }
    // An ordinary upload straight afterwards shows that the program still answers.
    EXPECT_EQ(upload("people.csv", people({"Al,One,,,,"})).status, 200);
}

TEST_F(ImportPages, CheckFindsDuplicatesAndBadBankNumbersInOrder) {
    const std::string csv = people({
        "Al,One,111-22-3333, E7,,",       // 2
        "Bo,Two,,e7 ,,",                  // 3
        "Cy,Three,123-45-6789,,,",        // 4: on file
        "Di,Four,111223333,,,",           // 5
        "Ed,Five,123456789,,,",           // 6: on file
        "Fy,Six,555-66-7777,,,12345",     // 7
        "Gi,Seven,,,123456789,bad#acct!", // 8
        "Ho,Eight,111-22-333,,,",         // 9: 8 digits
        "Iv,Nine,111 22 3333,,,",         // 10
    });
    const auto page = upload("people.csv", csv);
    ASSERT_EQ(page.status, 200) << page.body;
    const auto checked = check(token_of(page.body), THREE_COLS);
    ASSERT_EQ(checked.status, 200) << flash_list(flashes());
    const std::string& body = checked.body;
    const std::string on_file = "An employee with this SSN is already in Tallyworth";
    const std::string routing = "Routing number fails the bank-number check (ABA checksum)";
    const std::string account = "Bank account number must be 1-17 letters or digits";
    // lacks matters as much as has: it shows which message gives way when two could apply.
    struct Case {
        int line;
        std::vector<std::string> has, lacks;
    };
    const std::vector<Case> cases = {
        {2, {"Ready", "XXX-XX-3333"}, {"Same"}},
        {3, {"Same employee number as line 2"}, {"Ready"}},
        {4, {on_file}, {"Same SSN"}},
        {5, {"Same SSN as line 2"}, {on_file}},
        {6, {on_file}, {"Same SSN as line 4"}},
        {7, {routing, "XXX-XX-7777"}, {on_file, account}}, // another company's SSN passes
        {8, {routing, account}, {"Ready"}},
        {9, {}, {"Same SSN", on_file}},
        {10, {"Same SSN as line 2"}, {}},
    };
    for (const auto& c : cases) {
        const std::string row = line_row(body, c.line);
        // Stops here if the row isn't found; the absence checks below would pass on an empty
        // string.
        ASSERT_FALSE(row.empty()) << c.line;
        for (const auto& h : c.has)
            EXPECT_TRUE(has(row, escaped(h))) << c.line << ": " << row;
        for (const auto& l : c.lacks)
            EXPECT_FALSE(has(row, escaped(l))) << c.line << ": " << row;
    }
    // both bank messages, routing first
    const std::string row8 = line_row(body, 8);
    // Compares where the two messages stand in the row. Both are known to be there from the loop
    // above.
    EXPECT_LT(row8.find(escaped(routing)), row8.find(escaped(account)));
    // no SSN in clear anywhere on the page
    for (const char* ssn : {"111-22-3333", "111223333", "123-45-6789", "555-66-7777"})
        EXPECT_FALSE(has(body, ssn)) << ssn;
    // a check writes nothing
    EXPECT_EQ(employees_of(acme), 1);
}

TEST_F(ImportPages, TheCheckPageMarksARateThatLooksLikeASalary) {
    const emp_import::Rows rows = {
        {"First", "Last", "Rate"}, {"Al", "One", "200.01"}, {"Bo", "Two", "200"}};
    const std::string token = emp_import::stage(acme, "people.csv", rows);
    const auto page = check(token, {"first_name", "last_name", "hourly_rate"});
    ASSERT_EQ(page.status, 200);
    // Both the formatted rate and the mark right after it have to match, so a mark elsewhere in
    // the row wouldn't do.
    EXPECT_TRUE(
        has(line_row(page.body, 2), "$200.01 an hour <span class=\"check-this\">check this"));
    EXPECT_TRUE(has(line_row(page.body, 3), "$200.00 an hour"));
    // 200 exactly is on the unmarked side of the edge.
    EXPECT_FALSE(has(line_row(page.body, 3), "check this"));
}

// A salary with more than two places after the point is refused on its row, naming its box,
// never rounded; what the employee page takes reads as before.
TEST_F(ImportPages, AnAmountFinerThanACentIsRefusedOnItsRow) {
    // The sentence names the box the value would land in, so a salary per period and an annual
    // salary are told apart.
    const std::string finer = "Salary per pay period must be in dollars and cents, at most two "
                              "places after the point, like 2.68.";
    const std::string yearly = "Annual salary must be in dollars and cents, at most two places "
                               "after the point, like 2.68.";
    // The two refused values have three decimals, one in each salary column. The others show that
    // a thousands comma and a dollar sign are still accepted.
    const emp_import::Rows rows = {{"First", "Last", "Salary", "Yearly"},
                                   {"Al", "One", "2.675", ""},
                                   {"Bo", "Two", "2.68", ""},
                                   {"Cy", "Three", "1,234.50", ""},
                                   {"Di", "Four", "$2.60", ""},
                                   {"Ed", "Five", "", "52,000.675"},
                                   {"Fay", "Six", "", "52,000.52"}};
    const std::string token = emp_import::stage(acme, "people.csv", rows);
    const auto page =
        check(token, {"first_name", "last_name", "salary_per_period", "salary_per_year"});
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(line_row(page.body, 2), finer)) << line_row(page.body, 2);
    for (int line : {3, 4, 5, 7})
        EXPECT_FALSE(has(line_row(page.body, line), "dollars and cents"))
            << line_row(page.body, line);
    EXPECT_TRUE(has(line_row(page.body, 6), yearly)) << line_row(page.body, 6);
    // 52,000.52 a year over Acme's 52 weekly paychecks is 1,000.01 each (1,000.01 exactly).
    const auto built = emp_import::build_form(
        rows[6],
        {{0, "first_name"}, {1, "last_name"}, {2, "salary_per_period"}, {3, "salary_per_year"}},
        52.0, {});
    // Compared as text, since the form holds what would be typed in the box: two decimals and no
    // thousands comma.
    EXPECT_EQ(built.form.get("salary_per_period"), "1000.01");
}

TEST_F(ImportPages, RunAddsTheReadyRowsOnceWithSealedBanksAndHistory) {
    // Al has a bank account and Bo has none, so the message must count two people and one account.
    // Cy carries Ann's SSN.
    const std::string csv =
        people({"Al,One,111-22-3333,A1," + GOOD_ROUTING + ",12345678", "Bo,Two,,A2,,",
                "Cy,Three,123-45-6789,A3,,"}); // on file: skipped
    const auto page = upload("people.csv", csv);
    const std::string token = token_of(page.body);
    const auto checked = check(token, THREE_COLS);
    ASSERT_EQ(checked.status, 200);
    // Drops the messages of the upload and check before the run's own are looked at.
    flashes();

    const auto done = run(token, /*prenote=*/true);
    ASSERT_EQ(done.status, 302) << done.body;
    const auto f = flashes();
    EXPECT_TRUE(flashed(f,
                        "Imported 2 employees and 1 bank account. Open each one to check the "
                        "details, deductions and vacation policy.",
                        "success"))
        << flash_list(f);
    // Ann, who was there before, plus Al and Bo.
    EXPECT_EQ(employees_of(acme), 3);
    // The fv1: prefix marks a sealed value, so neither number may be stored as typed. The file has
    // no columns for split, priority or account type, so these are the values an imported account
    // starts with, and the ticked box makes its prenote pending.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM bank_accounts WHERE routing LIKE 'fv1:%' AND "
                         "account LIKE 'fv1:%' AND prenote_status = 'pending' AND split_type = "
                         "'remainder' AND priority = 1 AND acct_type = 'checking'"),
              1);
    // Bo's blank bank cells must not create an empty account.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM bank_accounts"), 1);
    // History has two levels: one entry per person with the file and line they came from, and one
    // summary entry for the whole import under "employees".
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log WHERE kind = 'import' AND entity = "
                         "'employee' AND note IN ('Added from people.csv, line 2', 'Added from "
                         "people.csv, line 3')"),
              2);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log WHERE kind = 'import' AND entity = "
                         "'employees' AND note = 'Imported 2 employees and 1 bank account "
                         "from people.csv'"),
              1);
    // the SSN is stored sealed
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM employees WHERE first_name = 'Al' AND ssn LIKE "
                         "'fv1:%' AND ssn_last4 = '3333'"),
              1);

    // Posting the form again adds nobody
    const auto again = run(token, true);
    // run() sends no form token, so what stops this second post is that the first one used up the
    // waiting file.
    EXPECT_EQ(again.status, 302);
    EXPECT_TRUE(flashed(flashes(), GONE_RUN, "error"));
    EXPECT_EQ(employees_of(acme), 3);
}

TEST_F(ImportPages, TwoRunsPostedAtOnceAddTheRowsOnce) {
    // Neither row has an SSN or a number, so the duplicate check couldn't stop a second import;
    // the waiting file has to be claimed by one run alone.
    const auto page = upload("people.csv", people({"Al,One,,,,", "Bo,Two,,,,"}));
    const std::string token = token_of(page.body);
    ASSERT_EQ(check(token, THREE_COLS).status, 200);
    // Each thread gets its own copy of the browser, so the two don't share session data while
    // posting.
    Browser first = b, second = b;
    tw::testing::TestThread one([&] { first.post("/employees/import/run", "token=" + token); });
    tw::testing::TestThread two([&] { second.post("/employees/import/run", "token=" + token); });
    // Both posts must have finished before the rows are counted.
    one.join();
    two.join();
    EXPECT_EQ(employees_of(acme), 3);
    // The summary entry is written once per import, so a single one shows that just one of the two
    // runs went through.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log WHERE entity = 'employees'"), 1);
}

// The run form sent twice with the token of the check page shown: the second post, one after
// the other or released together, adds nobody and is told the form was sent twice, not that the
// spreadsheet is gone.
TEST_F(ImportPages, TheRunFormSentTwiceImportsOnceAndTheSecondAnswerSaysSo) {
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "released together" : "one after the other");
        // The second round uses other people, since those of the first are in the company by then.
        const std::string body = run_form(together ? people({"Cy,Six,,,,", "Di,Seven,,,,"})
                                                   : people({"Al,One,,,,", "Bo,Two,,,,"}),
                                          THREE_COLS);
        // Counted anew in each round because the first round's two employees stay.
        const auto before = employees_of(acme);
        auto sent = form_once_cases::post_from_two_tabs(b, "/employees/import/run", body, together);
        EXPECT_EQ(employees_of(acme), before + 2);
        // The second post must land on the same page as the first, so a double click looks no
        // different to the user.
        EXPECT_EQ(sent.answers[0].location(), sent.answers[1].location());
        const Flashes said = form_once_cases::flashes_of(real, sent);
        EXPECT_TRUE(flashed(said, form_once_cases::again("import"), "info")) << flash_list(said);
        // By then the spreadsheet really is used up, so the repeated form has to be recognized
        // before the waiting file is looked for.
        EXPECT_FALSE(flashed(said, GONE_RUN, "error")) << flash_list(said);
    }
}

TEST_F(ImportPages, NewHiresAreNamedInOneWarningInFileOrder) {
    // Built from today's date because the warning covers hires within 30 days of it; a fixed date
    // would drop out of that window in time.
    const auto today = dates::local_today();
    const std::string hired = dates::iso(today);
    const std::string due = dates::iso(today + std::chrono::days(20));
    // Turns the ISO date into the form shown on pages: "2026-03-22" gives "03", "22" and "2026",
    // joined as 03/22/2026.
    const std::string shown = due.substr(5, 2) + "/" + due.substr(8, 2) + "/" + due.substr(0, 4);
    // Al has no hire date and stands between the other two. He must be imported but not named, and
    // Zoe must come before Bo as in the file, not by name.
    const emp_import::Rows rows = {{"First", "Last", "Rate", "Hired"},
                                   {"Zoe", "Zed", "18", hired},
                                   {"Al", "One", "18", ""},
                                   {"Bo", "Two", "18", hired}};
    const std::string token = emp_import::stage(acme, "people.csv", rows);
    ASSERT_EQ(check(token, {"first_name", "last_name", "hourly_rate", "hire_date"}).status, 200);
    flashes();
    ASSERT_EQ(run(token).status, 302);
    const auto f = flashes();
    EXPECT_TRUE(flashed(f,
                        "Report these new hires to the Michigan New Hire Operations Center "
                        "(within 20 days of the hire date): Zoe Zed by " +
                            shown + "; Bo Two by " + shown + ".",
                        "warning"))
        << flash_list(f);
    // The success message counts all three people, including the one the warning leaves out.
    EXPECT_TRUE(flashed(f,
                        "Imported 3 employees. Open each one to check the details, deductions "
                        "and vacation policy.",
                        "success"))
        << flash_list(f);
}

TEST_F(ImportPages, NoReadyRowIsNotReportedAsAnImport) {
    // The one row has Ann's SSN and so fails the check.
    const auto page = upload("people.csv", people({"Cy,Three,123-45-6789,,,"}));
    const std::string token = token_of(page.body);
    ASSERT_EQ(check(token, THREE_COLS).status, 200);
    flashes();
    run(token);
    const auto f = flashes();
    // Looks at the category, not the wording, so no kind of success message gets through.
    for (const auto& [m, c] : f)
        EXPECT_NE(c, "success") << m;
    // A run that adds nobody is still recorded, with zero counts.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log WHERE note = 'Imported 0 employees "
                         "and 0 bank accounts from people.csv'"),
              1);
    // Nothing was made: the spreadsheet still waits, so the same form may be sent again.
    EXPECT_TRUE(emp_import::get(token, acme));
}

// The run form of a file whose rows all fail the check, sent twice: the second post, one after
// the other or released together, is told what the first was (nobody imported), never that an
// import was just recorded.
TEST_F(ImportPages, TheRunFormOfNoReadyRowSentTwiceIsToldTheSameTwice) {
    const std::string nothing = "No employees were imported: none of the rows passed the check. "
                                "Correct the spreadsheet and choose it again.";
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "released together" : "one after the other");
        // Staged and checked afresh in each round, so each pair of posts has a new form token. The
        // row carries Ann's SSN, which keeps it from being imported.
        const std::string body = run_form(people({"Cy,Three,123-45-6789,,,"}), THREE_COLS);
        const auto before = employees_of(acme);
        auto sent = form_once_cases::post_from_two_tabs(b, "/employees/import/run", body, together);
        EXPECT_EQ(employees_of(acme), before);
        const Flashes said = form_once_cases::flashes_of(real, sent);
        EXPECT_TRUE(form_once_cases::told_only(said, {nothing, "warning"})) << flash_list(said);
    }
}

TEST_F(ImportPages, AnImportThatStopsPartWayAddsNobodyAndCanBeRunAgain) {
    // The order matters: Al has no bank account and can be written before Bo's account fails.
    // Finding Al gone afterwards shows that the whole import was undone.
    const std::string csv = people({"Al,One,,,,", "Bo,Two,,," + GOOD_ROUTING + ",999"});
    // the second row's bank account cannot be written
    real.insert("CREATE TRIGGER no_banks BEFORE INSERT ON bank_accounts BEGIN SELECT "
                "RAISE(ABORT, 'disk trouble'); END");
    auto token = token_of(upload("people.csv", csv).body);
    ASSERT_EQ(check(token, THREE_COLS).status, 200);
    // The failure is an error from the database, not a refused row, so the answer is a 500 and not
    // a redirect with a message.
    const auto stopped = run(token);
    EXPECT_EQ(stopped.status, 500);
    EXPECT_EQ(employees_of(acme), 1);
    // The history entries have to be undone with the employees, or they would tell of people who
    // were never added.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log WHERE kind = 'import'"), 0);

    // With the trigger gone, the same file is uploaded again under a new token and must go
    // through.
    real.insert("DROP TRIGGER no_banks");
    flashes();
    token = token_of(upload("people.csv", csv).body);
    ASSERT_EQ(check(token, THREE_COLS).status, 200);
    EXPECT_EQ(run(token).status, 302);
    EXPECT_EQ(employees_of(acme), 3);
    // Exactly one Al and one Bo: the stopped attempt left no copies behind.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM employees WHERE first_name IN ('Al', 'Bo')"), 2);
    // unticked, the account waits for no prenote
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM bank_accounts WHERE prenote_status = 'none'"), 1);
}

TEST_F(ImportPages, TokensThatAreGoneForeignOrOfTheEarlierPayUploadAreRefused) {
    const emp_import::Rows rows = {{"First", "Last"}, {"Al", "One"}};
    // Staged for the other company, while the browser is working in Acme.
    const std::string foreign = emp_import::stage(zenith, "z.csv", rows);
    // Belongs to the right company but is marked for the earlier-pay import, so these pages must
    // treat it as if it weren't there.
    const std::string prior = emp_import::stage(acme, "p.csv", rows, {{"purpose", "prior"}});
    // Another company's file still waits, for that company: the refusal says so, not that time
    // ran out.
    const std::string elsewhere = "That file was sent for Zenith, but the company open now is "
                                  "Acme (chosen in another window), so it wasn't used here. "
                                  "Choose Zenith under Companies to go on with it.";
    // The literals are wrapped in std::string because a braced list in a range-for needs all its
    // elements to be of one type.
    for (const std::string& token :
         {std::string(), std::string("nothing-staged-here"), foreign, prior}) {
        const auto c = check(token, {"first_name", "last_name"});
        EXPECT_EQ(c.status, 302) << token;
        // The other company's file gets its own sentence; the empty, unknown and earlier-pay
        // tokens share the "no longer waiting" one.
        EXPECT_TRUE(flashed(flashes(), token == foreign ? elsewhere : GONE_CHECK, "error"))
            << token;
        const auto r = run(token);
        EXPECT_EQ(r.status, 302) << token;
        // Kept, because it is both checked and printed on failure.
        const auto said = flashes();
        EXPECT_TRUE(flashed(said, token == foreign ? elsewhere : GONE_RUN, "error"))
            << token << "\n"
            << flash_list(said);
    }
    // Refusing the file here must not remove it from the company it belongs to.
    EXPECT_TRUE(emp_import::get(foreign, zenith));
    // a record never checked is refused by the run, and kept
    const std::string unchecked = emp_import::stage(acme, "u.csv", rows);
    // The run needs the column choices that the check step stores, so it can't be called first.
    run(unchecked);
    EXPECT_TRUE(flashed(flashes(), GONE_RUN, "error"));
    EXPECT_TRUE(emp_import::get(unchecked, acme));
    // the earlier-pay upload keeps its own file
    EXPECT_TRUE(emp_import::get(prior, acme));
    // Still just Ann after all the refused posts.
    EXPECT_EQ(employees_of(acme), 1);
}

TEST_F(ImportPages, ARunStartedFromTheEarlierPayUploadGoesBackToIt) {
    const emp_import::Rows rows = {{"First", "Last", "Rate"}, {"Al", "One", "18"}};
    // The return_prior value is stored with the file at staging. It has to survive the check step
    // and be read by the run to decide where to go next.
    const std::string token =
        emp_import::stage(acme, "old.csv", rows, {{"return_prior", "prior-token-1"}});
    ASSERT_EQ(check(token, {"first_name", "last_name", "hourly_rate"}).status, 200);
    const auto done = run(token);
    ASSERT_EQ(done.status, 302);
    // Searched for within the address, not compared as a whole, so other text around it is
    // allowed.
    EXPECT_NE(done.location().find("/employees/prior-import/check?token=prior-token-1"),
              std::string::npos)
        << done.location();
    EXPECT_EQ(employees_of(acme), 2);
}

// An employee imported with their usual hours, then saved on their page without a change: the
// save writes nothing, and the next payroll still pre-fills the hours (80 for two weeks of 40 at
// $21.00: $1,680.00).
TEST_F(ImportPages, AnImportedEmployeeSavedUnchangedKeepsTheirHours) {
    // Two-week periods turn the 40 hours a week in the file into 80 per payroll. real.insert is
    // used here to run an update.
    real.insert("UPDATE companies SET pay_frequency = 'biweekly' WHERE id = ?", {acme});
    const auto page = upload("crew.csv", "First Name,Last Name,Rate,Hours per week\n"
                                         "Dee,Dunn,21,40\n");
    const std::string token = token_of(page.body);
    ASSERT_EQ(
        check(token, {"first_name", "last_name", "hourly_rate", "scheduled_hours_week"}).status,
        200);
    ASSERT_EQ(run(token).status, 302);
    flashes();
    // count() returns the first value of the first row, so it serves to fetch the id as well.
    const auto dee = real.count("SELECT id FROM employees WHERE first_name = 'Dee'");

    // Makes and figures a draft payroll for the given dates and returns its id. The connection is
    // opened and closed within the call, so it doesn't overlap with the browser's posts.
    auto draft = [&](const std::string& start, const std::string& end, const std::string& pay) {
        auto c = db::connect(real.db_path);
        engine::NewRun r;
        r.company_id = acme;
        r.period_start = start;
        r.period_end = end;
        r.pay_date = pay;
        // Asks for the hours to be filled in from the employee's usual week; no hours are entered
        // anywhere in this test.
        r.use_schedule = true;
        const auto id = engine::create_run(c, r);
        engine::compute_run(c, id);
        return id;
    };
    // Gives -1 when the run has no row for the employee, so someone left out of the payroll isn't
    // mistaken for someone with zero hours.
    auto hours = [&](std::int64_t run) {
        auto c = db::connect(real.db_path);
        const auto r = c.query("SELECT hours_wk1 + hours_wk2 AS h FROM run_inputs WHERE run_id = ? "
                               "AND employee_id = ?",
                               {run, dee});
        return r.empty() ? -1.0 : r[0].real("h");
    };
    auto gross = [&](std::int64_t run) {
        auto c = db::connect(real.db_path);
        const auto r =
            c.query("SELECT gross FROM pay_lines WHERE run_id = ? AND employee_id = ?", {run, dee});
        return r.empty() ? -1.0 : r[0].real("gross");
    };
    const auto first = draft("2026-11-30", "2026-12-13", "2026-12-18");
    EXPECT_DOUBLE_EQ(hours(first), 80.0);
    EXPECT_DOUBLE_EQ(gross(first), 1680.00);
    // Removed so that the second draft covers the same dates with nothing left over from the
    // first.
    real.insert("DELETE FROM payroll_runs WHERE id = ?", {first});

    auto c = db::connect(real.db_path);
    // Writes every column of the employee's row as "name=value" lines, so a failed comparison
    // shows which column the save altered.
    auto snapshot = [&] {
        const auto r = c.query_stored("SELECT * FROM employees WHERE id = ?", {dee});
        std::string out;
        for (std::size_t i = 0; i < r[0].size(); ++i)
            out += r[0].columns()[i] + "=" + db::value_text(r[0][i]) + "\n";
        return out;
    };
    const std::string before = snapshot();
    // The save must add no history either, since nothing was changed.
    const auto log_before = real.count("SELECT COUNT(*) FROM change_log");
    const std::string url = "/employees/" + std::to_string(dee);
    // Posts back exactly what the page shows, as a user would by pressing Save at once. A field
    // that the page displays differently from how it reads it would show up as a change.
    const auto shown = form_fields(b.get(url).body, "employee-form");
    // An empty list would mean the form wasn't found, and posting it would test nothing.
    ASSERT_FALSE(shown.empty());
    const auto saved = b.post(url, form_body(shown));
    ASSERT_EQ(saved.status, 302) << saved.body.substr(0, 3000);
    EXPECT_TRUE(flashed(flashes(), "Employee saved.", "success"));
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log"), log_before);

    // The same dates as the first draft, so the save is the one thing that could make the hours or
    // pay differ.
    const auto next = draft("2026-11-30", "2026-12-13", "2026-12-18");
    EXPECT_DOUBLE_EQ(hours(next), 80.0);
    EXPECT_DOUBLE_EQ(gross(next), 1680.00);
}

TEST_F(ImportPages, RowsStartFromTheCompanysDefaultsAndItsPayGroupsPeriods) {
    // The other-dependents default is set to empty text on purpose; imported rows must end up with
    // 0 there.
    real.insert("UPDATE companies SET pay_frequency = 'biweekly', default_w4_children = 2, "
                "default_w4_other_deps = '', default_mi_exemptions = 3 WHERE id = ?",
                {acme});
    // Takes one file through upload, check and run. The ASSERT macros leave just this lambda when
    // they fail, not the test, so the checks after it still run.
    auto import = [&](const std::string& name, const std::string& file) {
        const auto page = upload(name, file);
        const std::string token = token_of(page.body);
        const auto checked = check(token, {"first_name", "last_name", "salary_per_year",
                                           "hourly_rate", "pay_rate_unit", "pay_type"});
        ASSERT_EQ(checked.status, 200) << flash_list(flashes());
        ASSERT_EQ(run(token).status, 302);
        flashes();
    };
    // True for exactly one match, so both a missing row and a duplicate fail.
    auto has_one = [&](const std::string& where) {
        return real.count("SELECT COUNT(*) FROM employees WHERE company_id = " +
                          std::to_string(acme) + " AND " + where) == 1;
    };
    const std::string header = "First Name,Last Name,Annual salary,Rate,Per,Pay type\n";
    // Without pay groups, every row has the company's 26 periods.
    import("crew.csv", header + "Dee,Dunn,52000,,,\nEd,Eve,,800,Week,\nFay,Fox,,18.5,,Hourly\n");
    // 52,000 a year over 26 periods is 2,000. With a salary and no pay type the row becomes
    // salary_exempt. The remaining columns come from the company's defaults or, where it has none
    // set here, from fixed starting values.
    EXPECT_TRUE(has_one("first_name = 'Dee' AND pay_type = 'salary_exempt' AND "
                        "salary_per_period = 2000 AND hourly_rate = 0 AND w4_children = 2 AND "
                        "w4_other_deps = 0 AND mi_exemptions = 3 AND city_exemptions = 1 AND "
                        "state = 'MI' AND filing_status = 'single' AND w4_version = '2020' AND "
                        "vac_method = 'none'"));
    // 800 a week over a two-week period is 1,600. The rate is stored as a salary because its unit
    // is a week, not an hour.
    EXPECT_TRUE(has_one("first_name = 'Ed' AND pay_type = 'salary_exempt' AND "
                        "salary_per_period = 1600"));
    EXPECT_TRUE(has_one("first_name = 'Fay' AND pay_type = 'hourly' AND hourly_rate = 18.5 AND "
                        "salary_per_period = 0"));
    // With pay groups, a salaried row takes its default group's 12 periods; an hourly one with
    // no default group of its own keeps the company's 26.
    const auto office = real.insert("INSERT INTO pay_groups (company_id, name, pay_frequency) "
                                    "VALUES (?, 'Office', 'monthly')",
                                    {acme});
    // Sets the default group for salaried employees alone.
    real.insert("UPDATE companies SET pg_default_salary = ? WHERE id = ?", {office, acme});
    import("more.csv", header + "Gus,Gray,48000,,,\nHal,Hart,,1000,Period,Salary non-exempt\n");
    // 48,000 over the group's 12 periods is 4,000; with the company's 26 it would be about
    // 1,846.15.
    EXPECT_TRUE(has_one("first_name = 'Gus' AND pay_type = 'salary_exempt' AND "
                        "salary_per_period = 4000"));
    // A rate given per period is already in the right unit, so 1,000 is stored unchanged whatever
    // the number of periods.
    EXPECT_TRUE(has_one("first_name = 'Hal' AND pay_type = 'salary_nonexempt' AND "
                        "salary_per_period = 1000 AND hourly_rate = 0"));
    // Ann, the three people of the first file and the two of the second.
    EXPECT_EQ(employees_of(acme), 6);
}

} // namespace
