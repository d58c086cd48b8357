// The W-2 file page through the real pages: the masked record it draws, the EFW2 step's
// refusals in order and what each leaves stored, the sealed PIN, the open-payroll refusal, the
// cut values, the download, and the same file made for another page storing nothing.
#include "support/real_app.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "output/w2/copies/notice.hpp"
#include "output/w2/copies/w2_copies.hpp"
#include "store/fieldcrypt.hpp"
#include "store/statement_count.hpp"
#include "views/reports/w2_file.hpp"
#include "views/shared/pages.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

const char* const PIN = "S-123456-6";

class W2FilePage : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t co = 0, ann = 0;
    Browser b;

    void SetUp() override {
        co = real.insert("INSERT INTO companies (name, ein, address, city, state, zip, "
                         "pay_frequency, fund_gen_account, check_account) VALUES ('Acme Tool', "
                         "'38-7654321', '5 Elm St', 'Flint', 'MI', '48502', 'weekly', "
                         "'998877665544', '112233445566')");
        ann = real.insert("INSERT INTO employees (company_id, first_name, last_name, ssn, "
                          "employee_number) VALUES (?, 'Ann', 'Able', '123-45-6789', '7')",
                          {co});
        run("final", "2026-03-13");
        b = real.as("owner", "owner");
    }
    std::int64_t run(const std::string& status, const std::string& pay_date) {
        const auto id = real.insert(
            "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
            "run_type, pay_group_id) VALUES (?, '2026-03-02', '2026-03-08', ?, ?, 'regular', 0)",
            {co, pay_date, status});
        real.insert("INSERT INTO pay_lines (run_id, employee_id, gross, fit_wages, ss_wages, "
                    "med_wages, state_wages, fit, ss, medicare, mi_tax, net, check_amount) "
                    "VALUES (?, ?, 1000, 1000, 1000, 1000, 1000, 80, 62, 14.5, 42.5, 801, 801)",
                    {id, ann});
        return id;
    }
    std::string stored(const std::string& column) {
        auto c = db::connect(real.db_path);
        return std::get<std::string>(
            c.query_stored("SELECT " + column + " FROM companies WHERE id=?", {co})[0][0]);
    }
    std::string opened(const std::string& column) {
        auto c = db::connect(real.db_path);
        return c.query("SELECT " + column + " FROM companies WHERE id=?", {co})[0].text(column);
    }
    static std::string choices(const std::string& extra = "",
                               const std::string& contact = "Mary Baker") {
        return form({{"action", "efw2"},
                     {"year", "2026"},
                     {"bso_user_id", " AB12CD34 "},
                     {"efw2_contact_name", contact},
                     {"efw2_contact_phone", "517-555-0142"},
                     {"efw2_contact_email", "mary@acme.com"}}) +
               extra;
    }
    std::vector<std::pair<std::string, std::string>> flashes() { return real.flashes(b); }
};

TEST(W2FileYear, AWholeYearFrom1900To9999ElseThisYear) {
    struct Case {
        const char* typed;
        int year;
    };
    for (const Case& c :
         {Case{"2025", 2025}, Case{"", 2026}, Case{"abc", 2026}, Case{"-5", 2026},
          Case{"10000", 2026}, Case{"1899", 2026}, Case{"9999", 9999}, Case{"2025.5", 2026}})
        EXPECT_EQ(views::reports_w2file::year_of(c.typed, 2026), c.year) << c.typed;
    EXPECT_EQ(views::reports_w2file::masked_pin(""), "");
    EXPECT_EQ(views::reports_w2file::masked_pin(PIN), "\u2022\u2022\u20226");
}

TEST_F(W2FilePage, TheFileDownloadsAndThePinIsStoredSealed) {
    const auto r = b.post("/reports/w2-file", choices("&efw2_signature_pin=" + std::string(PIN)));
    ASSERT_EQ(r.status, 200) << r.location();
    EXPECT_EQ(r.header("Content-Type").rfind("text/plain", 0), 0u);
    EXPECT_EQ(r.header("Content-Disposition"), "attachment; filename=W2REPORT_2026.txt");
    EXPECT_EQ(r.header("Cache-Control"), "no-store");
    EXPECT_EQ(r.body.substr(0, 2), "RA");
    EXPECT_EQ(r.body.size(), 5u * 514u);                    // RA RE RW RT RF
    EXPECT_NE(r.body.find("123456789"), std::string::npos); // the file itself holds the SSN
    EXPECT_EQ(stored("bso_user_id"), "AB12CD34");
    EXPECT_EQ(stored("efw2_preparer"), "L");
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log WHERE kind='viewed' AND "
                         "note='EFW2 file for 2026'"),
              1);
    EXPECT_TRUE(fieldcrypt::is_sealed(stored("efw2_employer_pin")));
    EXPECT_EQ(opened("efw2_employer_pin"), PIN);

    // The page draws the stored choices, the PIN masked, and nothing of the company's secrets.
    const auto page = b.get("/reports/w2-file?year=2026");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "value=\"AB12CD34\""));
    EXPECT_TRUE(has(page.body, "\u2022\u2022\u20226"));
    EXPECT_TRUE(has(page.body, "Able, Ann (#7)"));
    for (const char* secret :
         {PIN, "123456", "998877665544", "112233445566", "123-45-6789", "6789"})
        EXPECT_FALSE(has(page.body, secret)) << secret;
    // Nothing the program wrote beside the database holds the PIN.
    for (const auto& f : std::filesystem::recursive_directory_iterator(real.dir.path())) {
        if (!f.is_regular_file())
            continue;
        std::ifstream in(f.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        EXPECT_EQ(text.str().find(PIN), std::string::npos) << f.path();
    }
    // The file carries the PIN in the employer record; a blank PIN empties the stored one and
    // the file made with it carries none.
    const std::string re = r.body.substr(514, 512);
    EXPECT_EQ(re.substr(318, 10), PIN);
    const auto blank = b.post("/reports/w2-file", choices());
    ASSERT_EQ(blank.status, 200);
    EXPECT_EQ(stored("efw2_employer_pin"), "");
    EXPECT_EQ(blank.body.substr(514, 512).substr(318, 10), std::string(10, ' '));
}

TEST_F(W2FilePage, RefusalsComeInOrderAndStoreOnlyAfterThePinAndPreparer) {
    const std::string back = "/reports/w2-file?year=2026";
    // A wrong PIN: the message, nothing stored although other choices changed.
    auto r = b.post("/reports/w2-file", choices("&efw2_signature_pin=S-123456-7"));
    EXPECT_EQ(r.location(), back);
    auto f = flashes();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].first, "EFW2 file not made: the SSA Employer Signature PIN must be exactly "
                          "S-XXXXXX-Y (capital S, six digits, check digit, hyphens included), e.g. "
                          "S-123456-6. Leave it blank if you don't have one.");
    EXPECT_EQ(f[0].second, "error");
    EXPECT_EQ(stored("bso_user_id"), "");
    // Preparer X: the preparer message, nothing stored.
    r = b.post("/reports/w2-file", choices("&efw2_preparer=X"));
    EXPECT_EQ(r.location(), back);
    f = flashes();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].first, "EFW2 file not made: choose who prepared the file (A, L, S, P or O).");
    EXPECT_EQ(stored("bso_user_id"), "");
    // Preparer typed s: stored as S; then blank keeps the stored one.
    ASSERT_EQ(b.post("/reports/w2-file", choices("&efw2_preparer=s")).status, 200);
    EXPECT_EQ(stored("efw2_preparer"), "S");
    ASSERT_EQ(b.post("/reports/w2-file", choices("&efw2_preparer=")).status, 200);
    EXPECT_EQ(stored("efw2_preparer"), "S");
    // Submitter details SSA would refuse: every one said beside its box at once, with what was
    // typed, and nothing stored.
    r = b.post("/reports/w2-file",
               form({{"action", "efw2"}, {"year", "2026"}, {"bso_user_id", "ZZ99YY88"}}));
    EXPECT_EQ(r.location(), back);
    f = flashes();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].first,
              "EFW2 file not made: correct the details marked below (nothing was saved).");
    EXPECT_EQ(stored("bso_user_id"), "AB12CD34");
    const auto page = b.get(back).body;
    EXPECT_TRUE(has(page, "name=\"bso_user_id\" value=\"ZZ99YY88\""));
    for (const char* need :
         {"efw2_contact_name_need", "efw2_contact_phone_need", "efw2_contact_email_need"})
        EXPECT_TRUE(has(page, "<span class=\"field-error\" id=\"" + std::string(need) + "\">"))
            << need;
    // No W-2 data in the year.
    r = b.post("/reports/w2-file", choices().replace(choices().find("2026"), 4, "2024"));
    EXPECT_EQ(r.location(), "/reports/w2-file?year=2024");
    f = flashes();
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(f.back().first, "EFW2 file not made: There is no W-2 data for 2024: no finalized "
                              "payroll and no pay before Tallyworth in that year.");
}

TEST_F(W2FilePage, AnOpenPayrollOfTheYearNeedsTheTick) {
    const auto draft = run("draft", "2026-03-20");
    auto r = b.post("/reports/w2-file", choices());
    EXPECT_EQ(r.location(), "/reports/w2-file?year=2026");
    auto f = flashes();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].first,
              "EFW2 file not made: Payroll #" + std::to_string(draft) +
                  " (pay date 03/20/2026) is neither finalized nor voided, so its pay is not in "
                  "the W-2s. Finalize or void it before you give out or file the 2026 W-2s. Or "
                  "tick \"Make the file without the open payrolls\" and press the button again.");
    EXPECT_EQ(f[0].second, "error");
    // The page names it and offers the tick.
    const auto page = b.get("/reports/w2-file?year=2026");
    EXPECT_TRUE(has(page.body, "name=\"accept_open\""));
    // With the tick the file is made, and the sentence stays said.
    r = b.post("/reports/w2-file", choices("&accept_open=1"));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body.substr(0, 2), "RA");
    f = flashes();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].second, "warning");
}

TEST_F(W2FilePage, CutValuesAreShownUntilTheTick) {
    const std::string long_name = "Mary Elizabeth Bakersfield-Jones";
    auto r = b.post("/reports/w2-file", choices("", long_name));
    EXPECT_EQ(r.location(), "/reports/w2-file?year=2026&cut=1");
    auto f = flashes();
    ASSERT_EQ(f.size(), 2u);
    EXPECT_EQ(f[0].second, "warning");
    EXPECT_EQ(f[0].first.rfind("The contact name 'MARY ELIZABETH BAKERSFIELD-JONES' has 32", 0),
              0u);
    EXPECT_EQ(f[1].first, "The EFW2 file was not made yet: the values above don't fit SSA's "
                          "fields. Fix them, or tick \"Make the file anyway\" and press the "
                          "button again.");
    EXPECT_EQ(f[1].second, "error");
    const auto page = b.get(r.location());
    EXPECT_TRUE(has(page.body, "name=\"accept_cut\""));
    r = b.post("/reports/w2-file", choices("&accept_cut=1", long_name));
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(flashes().empty());
}

// A file SSA asked to be sent again carries the WFID of its notice, and says it is resent.
TEST_F(W2FilePage, AResubmissionCarriesItsWfid) {
    auto r = b.post("/reports/w2-file", choices("&efw2_wfid=ab12c3"));
    ASSERT_EQ(r.status, 200) << r.location();
    EXPECT_EQ(r.body.substr(28, 7), "1AB12C3");
    r = b.post("/reports/w2-file", choices());
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body.substr(28, 7), "0      ");
    r = b.post("/reports/w2-file", choices("&efw2_wfid=AB-12"));
    EXPECT_EQ(r.location(), "/reports/w2-file?year=2026");
    const auto f = flashes();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].first, "EFW2 file not made: The WFID 'AB-12' must be the 6 letters and digits "
                          "of SSA's resubmission notice.");
    EXPECT_TRUE(has(b.get("/reports/w2-file?year=2026").body, "name=\"efw2_wfid\""));
}

TEST_F(W2FilePage, TheFileForAnotherPageStoresNothing) {
    const std::string q = "/reports/efw2?year=2026&bso_user_id=AB12CD34&efw2_contact_name=Mary"
                          "&efw2_contact_phone=5175550142&efw2_contact_email=m%40acme.com";
    auto r = b.get(q);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.header("Content-Disposition"), "attachment; filename=W2REPORT_2026.txt");
    EXPECT_EQ(stored("bso_user_id"), "");
    r = b.get(q + "&efw2_preparer=X");
    EXPECT_EQ(r.location(), "/reports/w2-file?year=2026");
    EXPECT_EQ(flashes().size(), 1u);
    EXPECT_EQ(stored("efw2_preparer"), "L");
}

TEST_F(W2FilePage, TheYearChoiceOpensOnTheYearJustEndedInJanuaryAndFebruary) {
    struct Day {
        const char* today;
        int year;
        bool no_pay;
    };
    for (const Day& d : {Day{"2027-01-04", 2026, false}, Day{"2027-02-28", 2026, false},
                         Day{"2027-03-01", 2027, true}, Day{"2026-12-30", 2026, false}}) {
        views::testing::today() = dates::parse_date(d.today);
        const auto page = b.get("/reports/w2-file");
        ASSERT_EQ(page.status, 200) << d.today;
        EXPECT_TRUE(has(page.body, "W-2 file for " + std::to_string(d.year))) << d.today;
        const auto at = page.body.find("id=\"w2-year\"");
        ASSERT_NE(at, std::string::npos);
        const std::string choice = page.body.substr(at, page.body.find("</select>", at) - at);
        EXPECT_TRUE(has(choice, "<option value=\"" + std::to_string(d.year) + "\" selected>"))
            << d.today << choice;
        EXPECT_TRUE(has(choice, "<option value=\"2026\"")) << "the year with pay is offered";
        EXPECT_EQ(has(page.body, "id=\"w2-no-pay\""), d.no_pay) << d.today;
        // The copies without a year open on the same year.
        const auto pdf = b.get("/reports/w2-copies");
        ASSERT_EQ(pdf.status, 200) << d.today;
        EXPECT_TRUE(has(pdf.header("Content-Disposition"),
                        "W2_" + std::to_string(d.year) + "_copies_BC2.pdf"))
            << d.today;
    }
    // A year asked for is the one shown, also in January.
    views::testing::today() = dates::parse_date("2027-01-04");
    EXPECT_TRUE(has(b.get("/reports/w2-file?year=2025").body, "W-2 file for 2025"));
    views::testing::today().reset();
}

TEST_F(W2FilePage, TheSubmitterDetailsAreAskedBeforeTheButton) {
    const auto before_button = [](const std::string& body, const std::string& text) {
        const auto at = body.find(text);
        return at != std::string::npos && at < body.find("value=\"efw2\">Make the EFW2 file");
    };
    auto page = b.get("/reports/w2-file?year=2026").body;
    struct Need {
        const char* field;
        const char* sentence;
    };
    const Need needs[] = {
        {"bso_user_id",
         "Type the 8-character User ID of your SSA Business Services Online account."},
        {"efw2_contact_name", "Type the name of the person SSA may call about the file."},
        {"efw2_contact_phone", "Type the phone number SSA may call, with its area code."},
        {"efw2_contact_email", "The contact email is required: SSA writes to it about the file."}};
    EXPECT_TRUE(before_button(page, "Fill in the details marked below first."));
    for (const Need& n : needs) {
        const std::string id = std::string(n.field) + "_need";
        EXPECT_TRUE(before_button(page, "<span class=\"field-error\" id=\"" + id + "\">" +
                                            escaped(n.sentence) + "</span>"))
            << n.field;
        EXPECT_TRUE(has(page, "aria-describedby=\"" + id + "\"")) << n.field;
        EXPECT_TRUE(has(page, "name=\"" + std::string(n.field) + "\"")) << n.field;
    }
    // The copies don't need them: their button skips the browser's check of the boxes.
    EXPECT_TRUE(has(page, "value=\"copies\" formnovalidate>"));
    // A phone typed without its area code is named with what it lacks.
    ASSERT_EQ(b.post("/reports/w2-file",
                     choices().replace(choices().find("517-555-0142"), 12, "555-0142"))
                  .status,
              302);
    (void)flashes();
    page = b.get("/reports/w2-file?year=2026").body;
    EXPECT_TRUE(before_button(
        page, escaped("The phone number needs 10 digits with the area code (it has 7).")));
    EXPECT_FALSE(has(page, "id=\"bso_user_id_need\""));
    // An address SSA refuses (no real top-level domain) is refused at its box when the button
    // is pressed: said beside it with what was typed, and nothing is saved.
    ASSERT_EQ(b.post("/reports/w2-file", choices().replace(choices().find("mary%40acme.com"), 15,
                                                           "mary%40acme.example"))
                  .status,
              302);
    EXPECT_EQ(flashes(),
              (std::vector<std::pair<std::string, std::string>>{
                  {"EFW2 file not made: correct the details marked below (nothing was saved).",
                   "error"}}));
    EXPECT_EQ(opened("efw2_contact_email"), "");
    page = b.get("/reports/w2-file?year=2026").body;
    EXPECT_TRUE(has(page, "name=\"efw2_contact_email\" value=\"mary@acme.example\""));
    EXPECT_TRUE(before_button(
        page, "<span class=\"field-error\" id=\"efw2_contact_email_need\">" +
                  escaped("The contact email 'mary@acme.example' doesn't end in a real "
                          "top-level domain (such as .com, .org, .net or .us).") +
                  "</span>"));
    // Once they are all stored, nothing is asked.
    ASSERT_EQ(b.post("/reports/w2-file", choices()).status, 200);
    page = b.get("/reports/w2-file?year=2026").body;
    EXPECT_FALSE(has(page, "field-error"));
    EXPECT_FALSE(has(page, "Fill in the details marked below first."));
    EXPECT_EQ(views::reports_w2file::submitter_problems(" AB12CD34 ", "Mary", "(517) 555-0142",
                                                        "mary@acme.com")
                  .size(),
              0u);
    EXPECT_EQ(
        views::reports_w2file::submitter_problems("AB12-D34", "Mary", "5175550142", "mary@acme.com")
            .front()
            .second,
        "The BSO User ID is the 8 letters and digits SSA gave you.");
}

} // namespace

namespace {

// A street longer than SSA's 22 characters is said on the page before the file is asked for,
// with the W-2 it belongs to; a page whose addresses all fit says nothing of the kind.
TEST_F(W2FilePage, AStreetTooLongForTheFileIsSaidBeforeTheButton) {
    const auto button = [](const std::string& body) {
        return body.find("value=\"efw2\">Make the EFW2 file");
    };
    auto page = b.get("/reports/w2-file?year=2026").body;
    EXPECT_FALSE(has(page, "id=\"efw2-too-long\""));
    real.insert("UPDATE employees SET address = '12345 North Saginaw Boulevard', city = "
                "'Flint', state = 'MI', zip = '48502' WHERE id = ?",
                {ann});
    page = b.get("/reports/w2-file?year=2026").body;
    const auto at = page.find("id=\"efw2-too-long\"");
    ASSERT_NE(at, std::string::npos) << page;
    EXPECT_LT(at, button(page));
    const auto said = page.find("The street address of Ann Able", at);
    EXPECT_LT(said, button(page)) << page;
    EXPECT_TRUE(has(page.substr(at, button(page) - at), "has 29 characters; SSA&#39;s field holds "
                                                        "22"))
        << page.substr(at, button(page) - at);
}

} // namespace

// A server's tips paid before the program, typed on the pay-before page, reach W-2 box 7 and
// code TP in the W-2 file and line 5b of the 941 worksheet, and leave box 3 and line 5a: 10,000.00
// of earlier pay holding 4,000.00 of tips, beside the 1,000.00 paycheck of March 13.
TEST_F(W2FilePage, TipsTypedWithTheEarlierPayReachTheFileAndTheWorksheet) {
    real.insert("UPDATE employees SET tip_occupation_code1='102' WHERE id=?", {ann});
    Browser typing = real.with_token(real.as("owner", "owner"), "token-for-the-earlier-tips");
    const Reply saved =
        typing.post("/employees/" + std::to_string(ann) + "/prior",
                    "year=2026&prior_mode=quarter&gross_1=10000&fit_1=700&ss_1=620&medicare_1=145&"
                    "mi_tax_1=425&ss_tips_1=4000&tips_cash_1=4000&through_date_1=2026-02-27");
    ASSERT_EQ(saved.status, 302) << saved.body;

    const auto file =
        b.post("/reports/w2-file", choices("&efw2_signature_pin=" + std::string(PIN)));
    ASSERT_EQ(file.status, 200) << file.location();
    const std::string rw = file.body.substr(2 * 514, 512);
    ASSERT_EQ(rw.substr(0, 2), "RW");
    EXPECT_EQ(rw.substr(187, 11), "00001100000"); // box 1: 1,000.00 + 10,000.00
    EXPECT_EQ(rw.substr(209, 11), "00000700000"); // box 3: 11,000.00 less the tips
    EXPECT_EQ(rw.substr(220, 11), "00000068200"); // box 4: 62.00 + 620.00
    EXPECT_EQ(rw.substr(253, 11), "00000400000"); // box 7
    const std::string ro = file.body.substr(3 * 514, 512);
    ASSERT_EQ(ro.substr(0, 2), "RO");
    EXPECT_EQ(ro.substr(231, 11), "00000400000"); // code TP

    const auto csv = b.get("/reports/941?year=2026&quarter=1&format=csv").body;
    const auto row = [&](const std::string& start) {
        const auto at = csv.find(start);
        return at == std::string::npos ? std::string() : csv.substr(at, csv.find('\n', at) - at);
    };
    // 7,000.00 and 4,000.00 at 12.4%: 868.00 and 496.00
    EXPECT_TRUE(has(row("Line 5a Taxable"), ",7000.0,")) << csv;
    EXPECT_TRUE(has(row("Line 5a (col 2)"), ",868.0,")) << row("Line 5a (col 2)");
    EXPECT_TRUE(has(row("Line 5b Taxable"), ",4000.0,")) << row("Line 5b Taxable");
    EXPECT_TRUE(has(row("Line 5b (col 2)"), ",496.0,")) << row("Line 5b (col 2)");
}

// Earlier pay typed for "Detroit" beside paychecks of "DETROIT", and a row kept before a city was
// asked for, are one local line on the W-2: 1,000.00 / 24.00 paid, 10,000.00 / 240.00 typed and
// 500.00 / 12.00 kept with no city make DETROIT 11,500.00 / 276.00.
TEST_F(W2FilePage, TheLinesOfOneCityAreOneLocalLine) {
    real.insert("UPDATE pay_lines SET city_name='DETROIT', city_wages=1000, city_tax=24");
    Browser typing = real.with_token(real.as("owner", "owner"), "token-for-the-earlier-city");
    const Reply saved =
        typing.post("/employees/" + std::to_string(ann) + "/prior",
                    "year=2026&prior_mode=quarter&gross_1=10000&fit_1=700&ss_1=620&medicare_1=145&"
                    "mi_tax_1=425&city_wages_1=10000&city_tax_1=240&city_name_1=Detroit&"
                    "through_date_1=2026-02-27");
    ASSERT_EQ(saved.status, 302) << saved.body;
    real.insert("INSERT INTO prior_wages (company_id, employee_id, year, quarter, month, "
                "through_date, city_name, gross, fit_wages, ss_wages, med_wages, state_wages, "
                "city_wages, city_tax) VALUES (?, ?, 2026, 4, 12, '2026-12-04', '', 500, 500, "
                "500, 500, 500, 500, 12)",
                {co, ann});
    const auto csv = b.get("/reports/w2?year=2026&format=csv").body;
    const auto at = csv.find("Able");
    ASSERT_NE(at, std::string::npos) << csv;
    const std::string row = csv.substr(at, csv.find('\n', at) - at);
    EXPECT_TRUE(has(row, ",11500.0,276.0,DETROIT")) << row;
    EXPECT_FALSE(has(csv, "2nd locality")) << csv;
}

// What the copies section says of the notice page is what the PDF prints: the IRS's own text is
// promised missing only for a year the program doesn't hold it for.
TEST_F(W2FilePage, TheCopiesSaySoOnlyWhatTheNoticePagePrints) {
    const char* const missing = "This version doesn't print the IRS's own Notice to Employee";
    std::string page = b.get("/reports/w2-file?year=2026").body;
    EXPECT_TRUE(has(page, missing));
    EXPECT_FALSE(has(page, "with each employee's Notice to Employee after their copies"));
    EXPECT_TRUE(has(page, "a Notice to Employee page after each employee's copies that explains "
                          "their boxes"));
    const w2forms::testing::EmployeeTextOverride held(2026, {{"Notice."}, {"Instructions."}});
    page = b.get("/reports/w2-file?year=2026").body;
    EXPECT_FALSE(has(page, missing));
}

// Each file made is written down; what was made is kept (figured again) only when the data or the
// making changed since the last keep: the same file asked again on the same data keeps nothing.
TEST_F(W2FilePage, TheFileAskedAgainOnTheSameDataKeepsNothingNew) {
    const std::string q = "/reports/efw2?year=2026&bso_user_id=AB12CD34&efw2_contact_name=Mary"
                          "&efw2_contact_phone=5175550142&efw2_contact_email=m%40acme.com";
    // The statements of one file's making that read or write what is kept of the made forms.
    const auto keeping = [&] {
        db::testing::StatementsCounted counted;
        const auto r = b.get(q);
        EXPECT_EQ(r.status, 200);
        std::size_t n = 0;
        for (const auto& sql : counted.statements())
            n += sql.find("filed_forms") != std::string::npos ? 1 : 0;
        return n;
    };
    const auto kept = [this] {
        return real.count("SELECT COUNT(*) FROM filed_forms WHERE form='w2made' AND "
                          "period_key='2026'");
    };
    EXPECT_GT(keeping(), 0u) << "the first file is kept as made";
    EXPECT_EQ(kept(), 1);
    EXPECT_EQ(keeping(), 0u) << "the same file on the same data";
    EXPECT_EQ(keeping(), 0u);
    real.insert("UPDATE employees SET last_name = 'Zephyr' WHERE id = ?", {ann});
    EXPECT_GT(keeping(), 0u) << "a commit between";
    EXPECT_EQ(keeping(), 0u);
    EXPECT_EQ(kept(), 1);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM change_log WHERE note = '" +
                         w2forms::efw2_log_note(2026) + "'"),
              5)
        << "every making is written down";
}
