// The tax payments list, one payment's page, recording a payment and the payment log, through
// the real pages.
#include "taxpay_fixture.hpp"

#include <chrono>

#include "core/dates.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

// Walks the tax payments list, one payment's page, its recording form and the log, working from
// the March 2026 payrolls of TaxPages: 506.00 owed on Form 941 and 80.00 to Michigan. A payment is
// addressed by kind and period in its path, and recording one lowers what is owed for the posts
// that follow. Refusals go through expect_refused_beside, which posts a form, follows it back to
// the page and checks that the table is still empty. Limits that move with the calendar are
// computed from today's local date, so the cases hold in later years.
int this_year() {
    return static_cast<int>(std::chrono::year_month_day{dates::local_today()}.year());
}

// Adds no rows of its own, only the check that the two refusal tests share.
class PaymentPages : public TaxPages {
protected:
    // A refused payment comes back on its page opened at the form, what was typed in each box kept
    // and each sentence beside its box; nothing is stored and nothing is said at the top.
    void expect_refused_beside(const std::string& body,
                               const std::vector<std::pair<std::string, std::string>>& beside,
                               const std::string& amount) {
        auto r = b.post("/tax-payments/pay/941/2026-03/log", body);
        // A refused recording answers with a redirect, unlike the setup form, which answers 200.
        // The typed values and the sentences have to survive until the page is opened again.
        EXPECT_EQ(r.status, 302) << body;
        EXPECT_EQ(r.location(), "/tax-payments/pay/941/2026-03#record") << body;
        EXPECT_EQ(flashes(), Flashes{}) << body;
        // From here on, shown is this page body and hides the fixture's function of the same name.
        const std::string shown = b.get("/tax-payments/pay/941/2026-03").body;
        EXPECT_TRUE(has(shown, "id=\"record\"")) << body;
        for (const auto& [field, said_iso] : beside) {
            // the page shows every ISO date in US order
            std::string sentence = said_iso;
            // Expected sentences are written with ISO dates, so a date found in one is changed to
            // the page's form first: 2026-05-07 would become 05/07/2026.
            for (const std::string& iso :
                 {std::string("2026-10-15"), dates::iso(dates::local_today())})
                if (const auto at = sentence.find(iso); at != std::string::npos)
                    sentence.replace(at, iso.size(), dates::us(*dates::read_date(iso)));
            EXPECT_TRUE(has(shown, "aria-describedby=\"e_" + field + "\"")) << body;
            // the sentence right after its box, no other box between
            const auto box = shown.find("name=\"" + field + "\"");
            const auto said = shown.find("<p class=\"field-error\">" + escaped(sentence) + "</p>");
            // Both positions must be real before they are compared, because npos is the largest
            // size_t and would satisfy or break the order checks by accident. ASSERT leaves only
            // this helper; the calling test goes on with its next case.
            ASSERT_NE(box, std::string::npos) << field;
            ASSERT_NE(said, std::string::npos) << body << "\n" << sentence;
            EXPECT_LT(box, said) << sentence;
            // Takes the nearer of the next input and the next select after the box and requires
            // the sentence to come before it. If there is no further box, find gives npos, which
            // compares as later than anything.
            EXPECT_GT(std::min(shown.find("<input", box), shown.find("<select", box + 1)), said)
                << sentence;
        }
        // The placeholder stays at the full 506.00 owed, while the value is the text as typed,
        // even when it isn't a usable amount.
        EXPECT_TRUE(has(shown, "name=\"paid_amount\" inputmode=\"decimal\" placeholder=\"506.00\" "
                               "value=\"" +
                                   escaped(amount) + "\""))
            << body;
        // Holds for a whole run of cases as long as none of them is stored, so callers must not
        // record a payment first.
        EXPECT_EQ(real.count("SELECT COUNT(*) FROM tax_payments"), 0);
    }
};

TEST_F(PaymentPages, TheListShowsTheYearsPaymentsWithTheirDueDates) {
    // The year is given in the query because the list otherwise opens on the current one, which
    // would lose March 2026 once that year is over.
    const auto r = b.get("/tax-payments/?year=2026");
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "Tax payments 2026"));
    // Form 941 for March: two payrolls of 253.00 each.
    EXPECT_TRUE(has(r.body, "$506.00"));
    EXPECT_TRUE(has(r.body, "04/15/2026"));
    // Michigan tax of 40.00 from each of the two payrolls.
    EXPECT_TRUE(has(r.body, "$80.00")) << "Michigan March";
    EXPECT_TRUE(has(r.body, "04/20/2026"));
    // A list entry carries its kind and period joined by a bar, the same form that the ACH post
    // takes in its pay field.
    EXPECT_TRUE(has(r.body, "value=\"941|2026-03\""));
    EXPECT_TRUE(has(r.body, "value=\"mi_wh|2026-03\""));
    EXPECT_TRUE(has(r.body, "href=\"/tax-payments/pay/941/2026-03\""));
}

// The agencies' details are reached from the list, beside the log and the set-up.
TEST_F(PaymentPages, TheListLeadsToTheAgencyDetails) {
    EXPECT_TRUE(
        has(b.get("/tax-payments/").body, "href=\"/tax-payments/agencies\">Agency details</a>"));
}

TEST_F(PaymentPages, TheYearIsReadWithASignAndBlanksAndBoundedElseItIsTodays) {
    const std::string now = "Tax payments " + std::to_string(this_year());
    // Accepted years run from 2000 to next year, so 1999 and the year after next are the nearest
    // ones outside. Text, a decimal and a number too big for 64 bits fall back to the current year
    // as well.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", now},
        {"?year=abc", now},
        {"?year=", now},
        {"?year=1999", now},
        {"?year=" + std::to_string(this_year() + 2), now},
        {"?year=99999999999999999999", now},
        {"?year=2026.0", now},
        {"?year=+2026", "Tax payments 2026"},
        {"?year=%202026%20", "Tax payments 2026"},
        {"?year=2000", "Tax payments 2000"},
        {"?year=" + std::to_string(this_year() + 1),
         "Tax payments " + std::to_string(this_year() + 1)},
    };
    for (const auto& [query, heading] : cases) {
        const auto r = b.get("/tax-payments/" + query);
        // A year that can't be used is never an error page: the list opens all the same, on
        // today's year.
        EXPECT_EQ(r.status, 200) << query;
        EXPECT_TRUE(has(r.body, heading)) << query;
    }
}

TEST_F(PaymentPages, APaymentsPageShowsWhereTheMoneyGoesAndHowToRecordIt) {
    const auto r = b.get("/tax-payments/pay/941/2026-03");
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "061036000")) << "the IRS's receiving bank";
    // The stored EIN is 12-3456789; the payment details carry it without the hyphen.
    EXPECT_TRUE(has(r.body, "123456789")) << "the EIN as the identification";
    EXPECT_TRUE(has(r.body, "TXP*123456789*94105*"));
    EXPECT_TRUE(has(r.body, "$506.00"));
    EXPECT_TRUE(has(r.body, "/tax-payments/pay/941/2026-03/slip.pdf"));
    EXPECT_TRUE(has(r.body, "/tax-payments/pay/941/2026-03/check.pdf"));
    // The form's target is built from the same kind and period as the page, so the recording lands
    // on this payment.
    EXPECT_TRUE(has(r.body, "action=\"/tax-payments/pay/941/2026-03/log\""));
}

TEST_F(PaymentPages, AnUnknownKindOrPeriodIsNotFound) {
    // An unknown kind, a month 13, a word instead of a period, and a month for uia, which doesn't
    // take one.
    for (const std::string path : {"/tax-payments/pay/999/2026-03", "/tax-payments/pay/941/2026-13",
                                   "/tax-payments/pay/941/March", "/tax-payments/pay/uia/2026-03"})
        EXPECT_EQ(b.get(path).status, 404) << path;
    // The date and amount are fine, so the 404 can come only from the kind in the path.
    const auto r = b.post("/tax-payments/pay/999/2026-03/log",
                          form({{"paid_date", "2026-04-10"}, {"paid_amount", "5"}}));
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM tax_payments"), 0);
    // An id that isn't a number is not found, with no message and nothing removed.
    EXPECT_EQ(b.get("/tax-payments/log/abc/delete").status, 404);
    // A period without payrolls is a payment with nothing to pay: its page still opens.
    EXPECT_EQ(b.get("/tax-payments/pay/941/2025-03").status, 200);
}

TEST_F(PaymentPages, RecordingAPaymentFlashesAndSettles) {
    // The blanks around the date and the confirmation are trimmed before they are stored and
    // shown: " A1 " comes back as A1 in the message.
    auto r = b.post("/tax-payments/pay/941/2026-03/log", form({{"paid_date", " 2026-04-10 "},
                                                               {"paid_amount", "500.00"},
                                                               {"confirmation", " A1 "},
                                                               {"log_method", "electronic"}}));
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/tax-payments/pay/941/2026-03");
    EXPECT_EQ(flashes(), (Flashes{{"Payment recorded (confirmation A1).", "success"}}));
    // Read from the table because the message alone doesn't show which company, amount or method
    // was stored.
    auto rows = query("SELECT company_id, amount, paid_date, method FROM tax_payments");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].integer("company_id"), maple);
    EXPECT_DOUBLE_EQ(rows[0].real("amount"), 500.00);
    EXPECT_EQ(rows[0].text("paid_date"), "2026-04-10");
    EXPECT_TRUE(has(b.get("/tax-payments/pay/941/2026-03").body, "$6.00")) << "506.00 - 500.00";

    // The same payment sent again is not a second payment.
    b.post("/tax-payments/pay/941/2026-03/log", form({{"paid_date", "2026-04-10"},
                                                      {"paid_amount", "500.00"},
                                                      {"confirmation", "A1"},
                                                      {"log_method", "electronic"}}));
    // Its amount is now more than is owed, said beside the box.
    EXPECT_EQ(flashes(), Flashes{});
    // After the first 500.00 only 6.00 is left, so the repeated 500.00 is measured against that
    // and refused.
    EXPECT_TRUE(has(b.get("/tax-payments/pay/941/2026-03").body,
                    "<p class=\"field-error\">500.00 is more than the 6.00 owed toward March 2026: "
                    "record at most 6.00.</p>"));
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM tax_payments"), 1);

    // An empty amount is what is still owed; no method means the payment's own; a blank
    // confirmation leaves the brackets out.
    b.post("/tax-payments/pay/941/2026-03/log", form({{"paid_date", "2026-04-11"}}));
    EXPECT_EQ(flashes(), (Flashes{{"Payment recorded.", "success"}}));
    // The newest row is the one recorded with nothing but a date: its amount was filled in with
    // the remaining 506.00 - 500.00 = 6.00.
    rows = query("SELECT amount, method FROM tax_payments ORDER BY id DESC LIMIT 1");
    EXPECT_DOUBLE_EQ(rows[0].real("amount"), 6.00);
    EXPECT_EQ(rows[0].text("method"), "electronic");
    EXPECT_TRUE(has(b.get("/tax-payments/pay/941/2026-03").body, "paid"));
}

TEST_F(PaymentPages, ARefusedRecordingStoresNothingAndSaysWhyBesideEachBox) {
    // The two date sentences separate text that can't be read as a date from one that is well
    // formed but names no real day.
    const std::string date_msg =
        "Paid date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the "
        "years 1900 to 2100.";
    const std::string no_day = "Paid date is not a day on the calendar; check the month and day.";
    // One post, the sentence expected beside each named box, and the amount that must still stand
    // in its box.
    struct Case {
        std::string body;
        std::vector<std::pair<std::string, std::string>> beside;
        std::string amount;
    };
    // 2026-02-30 has the right shape, but February has no such day; 2026-W10-1 is an ISO week
    // date, which isn't one of the accepted forms. The hint for 2.675 is 2.68, rounded half up on
    // the decimal text; as a binary double 2.675 lies slightly below that and would print as 2.67.
    const std::vector<Case> cases = {
        {form({{"paid_date", ""}, {"paid_amount", "5"}}), {{"paid_date", date_msg}}, "5"},
        {form({{"paid_date", "2026-02-30"}, {"paid_amount", "5"}}), {{"paid_date", no_day}}, "5"},
        {form({{"paid_date", "2026-W10-1"}, {"paid_amount", "5"}}), {{"paid_date", date_msg}}, "5"},
        {form({{"paid_date", "2026-04-10"}, {"paid_amount", "0"}}),
         {{"paid_amount", "Amount paid must be more than $0.00."}},
         "0"},
        {form({{"paid_date", "2026-04-10"}, {"paid_amount", "5"}, {"log_method", "wire"}}),
         {{"log_method", "Pick how it was paid."}},
         "5"},
        // a bad date and a bad amount in one post: both named
        {form({{"paid_date", "2026-02-30"}, {"paid_amount", "2.675"}}),
         {{"paid_date", no_day},
          {"paid_amount", "Amount paid must be in dollars and cents, at most two places after "
                          "the point, like 2.68."}},
         "2.675"},
    };
    // The cases can share one database because each must leave the table empty, so the amount owed
    // stays at 506.00 throughout.
    for (const auto& c : cases)
        expect_refused_beside(c.body, c.beside, c.amount);
}

// $123,456,789,012 toward the $506.00 of March was "Payment recorded." and showed March paid;
// 1e308 too. Now the page says what is owed and March stays owed; a paid date to come is refused.
TEST_F(PaymentPages, AnAmountAboveWhatIsOwedOrADateToComeIsRefused) {
    // The end of the sentence; the case puts the typed amount in front of it.
    const std::string over =
        " is more than the 506.00 owed toward March 2026: record at most 506.00.";
    struct Case {
        std::string body, field, sentence, amount;
    };
    // Each amount meets a different limit: 123456789012 the fixed ceiling, 1e308 the ban on
    // exponents, and 506.01 the amount owed, by one cent. The year 9999 is outside 1900 to 2100,
    // while 2100-12-31 is inside it and so gets as far as the comparison with today.
    const std::vector<Case> cases = {
        {form({{"paid_date", "2026-04-10"}, {"paid_amount", "123456789012"}}), "paid_amount",
         "Amount paid must be at most $99,999,999.99.", "123456789012"},
        {form({{"paid_date", "2026-04-10"}, {"paid_amount", "1e308"}}), "paid_amount",
         "Amount paid must be written out in digits, like 1500.00, without an exponent.", "1e308"},
        {form({{"paid_date", "2026-04-10"}, {"paid_amount", "506.01"}}), "paid_amount",
         "506.01" + over, "506.01"},
        {form({{"paid_date", "9999-12-31"}, {"paid_amount", "5"}}), "paid_date",
         "Paid date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100.",
         "5"},
        {form({{"paid_date", "2100-12-31"}, {"paid_amount", "5"}}), "paid_date",
         "Paid date can't be after today (" + dates::iso(dates::local_today()) +
             "): type the day the payment was made.",
         "5"},
    };
    for (const auto& c : cases)
        expect_refused_beside(c.body, {{c.field, c.sentence}}, c.amount);
    const auto page = b.get("/tax-payments/pay/941/2026-03");
    // The date box carries the same limit, so a browser can stop a future day before the form is
    // sent.
    EXPECT_TRUE(has(page.body, "max=\"" + dates::iso(dates::local_today()) + "\""));
    // What is owed, to the cent, is taken.
    b.post("/tax-payments/pay/941/2026-03/log",
           form({{"paid_date", "2026-04-10"}, {"paid_amount", "506.00"}}));
    // The limit includes the owed amount itself: 506.00 is taken where 506.01 was refused.
    EXPECT_EQ(flashes(), (Flashes{{"Payment recorded.", "success"}}));
}

TEST_F(PaymentPages, RecordingGoesBackOnlyToALocalPath) {
    // Only the first is a plain path on this site. One that starts with two slashes is read by
    // browsers as another host, just like the full address; a path with a space and an empty one
    // are turned down too. Those four go back to the payment's own page.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/tax-payments/log", "/tax-payments/log"},
        {"//elsewhere.example/x", "/tax-payments/pay/mi_wh/2026-03"},
        {"https://elsewhere.example/", "/tax-payments/pay/mi_wh/2026-03"},
        {"/a b", "/tax-payments/pay/mi_wh/2026-03"},
        {"", "/tax-payments/pay/mi_wh/2026-03"},
    };
    // Gives each post its own day, 2026-04-10 to 2026-04-14, so none is a repeat of an earlier
    // payment. Five payments of 1.00 stay well within the 80.00 owed.
    int n = 0;
    for (const auto& [back, where] : cases) {
        auto r = b.post("/tax-payments/pay/mi_wh/2026-03/log",
                        form({{"paid_date", "2026-04-1" + std::to_string(n++)},
                              {"paid_amount", "1"},
                              {"back", back}}));
        // The payment is recorded in every case; the back value decides only where the browser
        // goes next.
        EXPECT_EQ(r.location(), where) << back;
        flashes();
    }
}

TEST_F(PaymentPages, TheLogSpansTheEmployerAndRemovesOnlyItsOwnRows) {
    // Shares maple's EIN and so belongs to the same employer; Zenith below has a different one.
    const auto branch = insert("INSERT INTO companies (name, pay_frequency, ein) VALUES ('Maple "
                               "Ridge West', 'weekly', '12-3456789')");
    const auto other = insert("INSERT INTO companies (name, pay_frequency, ein) VALUES ('Zenith', "
                              "'weekly', '98-7654321')");
    // Writes the row directly and skips the recording form, whose checks on the amount owed would
    // get in the way here.
    auto entry = [&](std::int64_t company, const char* conf) {
        return insert("INSERT INTO tax_payments (company_id, kind, period_key, amount, method, "
                      "paid_date, confirmation) VALUES (?, '941', '2026-03', 100, 'electronic', "
                      "'2026-04-10', ?)",
                      {company, std::string(conf)});
    };
    entry(maple, "OWN-1");
    const auto sister = entry(branch, "SISTER-2");
    const auto foreign = entry(other, "FOREIGN-3");
    const auto page = b.get("/tax-payments/log");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "OWN-1"));
    EXPECT_TRUE(has(page.body, "SISTER-2"));
    EXPECT_FALSE(has(page.body, "FOREIGN-3"));

    const std::string removed =
        "Log entry removed (only from Tallyworth's log; nothing at the agency changes).";
    // Another employer's entry, a sister's, and the sister's again once it is gone all get the
    // same answer. The message therefore doesn't tell whether a row was removed; the counts after
    // the loop do.
    for (const auto id : {foreign, sister, sister}) {
        auto r = b.post("/tax-payments/log/" + std::to_string(id) + "/delete");
        EXPECT_EQ(r.status, 302);
        EXPECT_EQ(r.location(), "/tax-payments/log");
        EXPECT_EQ(flashes(), (Flashes{{removed, "success"}}));
    }
    // The other employer's row survived, although the page answered as if it had been removed.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM tax_payments WHERE confirmation='FOREIGN-3'"), 1);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM tax_payments WHERE confirmation='SISTER-2'"), 0);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM tax_payments WHERE confirmation='OWN-1'"), 1);
}

TEST_F(PaymentPages, TheRecentFilesAreTheCompanysOwnTwentyNewestTestFilesIncluded) {
    const auto branch = insert("INSERT INTO companies (name, pay_frequency, ein) VALUES ('Maple "
                               "Ridge West', 'weekly', '12-3456789')");
    // Adds one file row for the given company; just the kind and the name matter to this test.
    auto file = [&](std::int64_t company, const std::string& kind, const std::string& name) {
        insert("INSERT INTO ach_files (company_id, kind, file_name, entry_count, total_credit) "
               "VALUES (?, ?, ?, 1, 10)",
               {company, kind, name});
    };
    file(maple, "payroll", "PAYROLL_FILE.txt");
    file(branch, "tax", "SISTER_FILE.txt");
    // Writes TAXFILE_101 to TAXFILE_121, odd numbers as tax and even ones as tax_test. That makes
    // 11 and 10, so a list of twenty is filled only if both kinds count toward it. The numbers all
    // have three digits, so no name is part of another.
    for (int i = 1; i <= 21; ++i)
        file(maple, i % 2 ? "tax" : "tax_test", "TAXFILE_" + std::to_string(100 + i) + ".txt");
    const auto page = b.get("/tax-payments/?year=2026");
    ASSERT_EQ(page.status, 200);
    EXPECT_FALSE(has(page.body, "TAXFILE_101.txt")) << "the oldest of 21 is left off";
    for (int i = 2; i <= 21; ++i)
        EXPECT_TRUE(has(page.body, "TAXFILE_" + std::to_string(100 + i) + ".txt")) << i;
    // The employer's other company and the payroll's own bank files are not tax files of this
    // company.
    EXPECT_FALSE(has(page.body, "SISTER_FILE.txt"));
    EXPECT_FALSE(has(page.body, "PAYROLL_FILE.txt"));
    // The files were added in rising order, so the last one must stand first in the page.
    EXPECT_LT(page.body.find("TAXFILE_121.txt"), page.body.find("TAXFILE_102.txt"))
        << "newest first";
}

TEST_F(PaymentPages, OwnerAndPayrollSignInsOpenThePagesSupervisorsAndEmployeesNone) {
    real.add_person("pam", "payroll", "pam's password 1", false);
    real.add_person("sue", "supervisor", "sue's password 1", false);
    real.add_person("eve", "employee", "eve's password 1", false);
    // One address for each kind of page, with the payment's own page among them because it shows
    // the amount.
    const std::vector<std::string> pages = {"/tax-payments/", "/tax-payments/pay/941/2026-03",
                                            "/tax-payments/log", "/tax-payments/setup",
                                            "/tax-payments/banks/new"};
    for (const auto& [user, role] : {std::pair{"owner", "owner"}, {"pam", "payroll"}}) {
        auto br = real.as(user, role);
        for (const auto& p : pages)
            EXPECT_EQ(br.get(p).status, 200) << role << " " << p;
    }
    // Both roles are turned away from the pages and from the two posts that would change data.
    for (const auto& [user, role] : {std::pair{"sue", "supervisor"}, {"eve", "employee"}}) {
        // These browsers carry a token because they also post further down; the owner and payroll
        // ones above only read.
        auto br = real.with_token(real.as(user, role), "token-" + std::string(user));
        for (const auto& p : pages) {
            const auto r = br.get(p);
            // Any answer but 200 will do here, whether a redirect or an error, as long as the
            // amount isn't in it.
            EXPECT_NE(r.status, 200) << role << " " << p;
            EXPECT_FALSE(has(r.body, "$506.00")) << role << " " << p;
        }
        br.post("/tax-payments/pay/941/2026-03/log",
                form({{"paid_date", "2026-04-10"}, {"paid_amount", "5"}}));
        // The answers to the two posts aren't looked at. What counts is that both tables are still
        // empty at the end.
        br.post("/tax-payments/ach", form({{"pay", "941|2026-03"}}));
    }
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM tax_payments"), 0);
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM ach_files"), 0);
}

TEST_F(PaymentPages, WithoutACompanyThePagesSendToTheCompanies) {
    // Removes maple while the owner stays signed in, which leaves the session without a company to
    // work on.
    insert("DELETE FROM companies");
    for (const std::string path : {"/tax-payments/", "/tax-payments/log", "/tax-payments/setup"}) {
        const auto r = b.get(path);
        EXPECT_EQ(r.status, 302) << path;
        // The messages are taken on each round, so every page has to raise the warning itself.
        EXPECT_EQ(flashes(), (Flashes{{"Create a company first.", "warning"}})) << path;
    }
}

} // namespace
