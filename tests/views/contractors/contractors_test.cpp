// The Contractors page through the real application: the year a page opens on, the contractor form
// and its on/off button, the payment form and deleting a payment, the change-history rows, the
// Form 1099-NEC download's refusals in their order, and the worksheet offered while this
// computer has no blank of the year. Tax numbers reach no page but masked.
#include <gtest/gtest.h>

#include <algorithm>
#include <barrier>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/pdf_text.hpp"
#include "support/real_app.hpp"
#include "support/test_thread.hpp"

#include "core/clock.hpp"
#include "core/dates.hpp"
#include "store/form_token.hpp"
#include "views/shared/pages.hpp"

namespace contractor_pages {
namespace {

using namespace tw;
using namespace tw::testing_views;
using Flash = std::pair<std::string, std::string>;
using Flashes = std::vector<Flash>;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Joins the pairs as a form post body. The "&" goes in only once something is already written, so
// no fields give an empty body. Values are URL-quoted but keys go in as they are, so a key must
// hold no reserved character.
std::string body_of(const Fields& fields) {
    std::string out;
    for (const auto& [k, v] : fields)
        out += (out.empty() ? "" : "&") + k + "=" + web::url_quote(v);
    return out;
}

// The digits of a page with every dash and blank taken out, so a TIN is found however written.
std::string digits_run(const std::string& body) {
    std::string out;
    // Everything but dashes and blanks is kept, markup included: "123-45-6789" and "123 45 6789"
    // both become "123456789", while the masked "***-**-6789" becomes "*****6789" and so doesn't
    // match a search for the full number.
    for (char ch : body)
        if (ch != '-' && ch != ' ')
            out += ch;
    return out;
}

// Each test gets a fresh fixture, and so its own application, two companies and a signed-in owner.
// That is why the tests can count whole tables without a WHERE and expect exact totals.
class ContractorPages : public ::testing::Test {
protected:
    RealApp real;
    Browser b;
    // The pages are expected to work in co. The second company exists only so that tests can plant
    // rows the owner's pages must neither show nor change.
    std::int64_t co = 0, other = 0;

    void SetUp() override {
        // Later tests read these values back: the EIN 38-1234567 with the state MI appears as "MI
        // 381234567" on the worksheet, and as the payer's state number on the year's list.
        co = real.insert("INSERT INTO companies (name, ein, address, city, state, zip, tz_name) "
                         "VALUES ('Lakeshore Bakery', '38-1234567', '1 Main St', 'Lansing', 'MI', "
                         "'48933', 'America/Detroit')");
        other = real.insert("INSERT INTO companies (name, ein) VALUES ('Other Co', '38-7654321')");
        {
            auto c = db::connect(real.db_path);
            // The messages compared below carry dates as 2026-03-02, which depends on this
            // setting.
            db::set_setting(c, "date_format", "iso");
            c.commit();
        }
        b = real.as("owner", "owner");
        // Fixes the day the pages take as today, so the year they open on doesn't depend on when
        // the suite runs. In May that year is 2026.
        on("2026-05-10");
    }
    // The day set by on() lives outside the fixture, so it would carry into the next test in the
    // same process if it weren't cleared here. TearDown also runs after a failed ASSERT.
    void TearDown() override { views::testing::today().reset(); }

    void on(const std::string& day) { views::testing::today() = dates::parse_date(day); }
    // Reading the messages also uses them up: a second call returns only what was said since the
    // first. Tests therefore call it with the result dropped to clear earlier messages before
    // comparing an exact list.
    Flashes flashes() { return real.flashes(b); }

    // Adds a contractor through its form; answers its id.
    std::int64_t add(const Fields& fields) {
        const auto reply = b.post("/contractors/new", body_of(fields));
        // EXPECT and not ASSERT, since ASSERT can't be used in a function that returns a value.
        // After a refused save the id returned below isn't that of a new contractor.
        EXPECT_EQ(reply.status, 302) << reply.body;
        // Drops the "Saved ..." message, so the caller's next flashes() holds only what its own
        // steps caused.
        flashes();
        return real.count("SELECT MAX(id) FROM contractors");
    }
    // A contractor with nothing missing for a 1099-NEC: a tax number, street, city and ZIP. Tests
    // that want gaps call add() with fewer fields.
    std::int64_t add_full(const std::string& name, const std::string& tin = "123-45-6789") {
        return add({{"name", name},
                    {"tin", tin},
                    {"address", "9 Elm St"},
                    {"city", "Okemos"},
                    {"zip", "48864"}});
    }
    // Unlike add(), this leaves the message waiting, because many tests check it. A caller that
    // doesn't must clear it with flashes() before comparing later messages. The method matters to
    // the totals: check counts toward the 1099-NEC limit, card doesn't.
    Reply pay(std::int64_t cid, const std::string& date, const std::string& amount,
              const std::string& method = "check") {
        return b.post("/contractors/payment", body_of({{"contractor_id", std::to_string(cid)},
                                                       {"pay_date", date},
                                                       {"amount", amount},
                                                       {"method", method}}));
    }
    // The condition is pasted into the SQL as it stands, and the default "1" is true for every
    // row. Tests compare the count before and after a step to show whether the step left a history
    // row.
    std::int64_t history(const std::string& where = "1") {
        return real.count("SELECT COUNT(*) FROM change_log WHERE " + where);
    }
    std::string text(const std::string& sql) {
        auto c = db::connect(real.db_path);
        const auto r = c.query(sql);
        return r.empty() ? std::string("<none>") : db::value_text(r[0][0]);
    }
};

TEST_F(ContractorPages, TheYearShownFollowsTheDateAndTheAskedYear) {
    // Without a usable year asked for, the page opens on last year through March 31 and on the
    // current year from April 1. A year counts from 2000 to 2100; anything else falls back to the
    // date's own choice, so 2101 shows 2026 in May but 2025 in February.
    struct Case {
        const char* today;
        const char* query;
        const char* shown;
    };
    for (const Case& c : std::vector<Case>{{"2026-03-31", "", "2025"},
                                           {"2026-04-01", "", "2026"},
                                           {"2026-01-01", "", "2025"},
                                           {"2026-05-10", "?year=2100", "2100"},
                                           {"2026-05-10", "?year=2000", "2000"},
                                           {"2026-05-10", "?year=2101", "2026"},
                                           {"2026-05-10", "?year=1999", "2026"},
                                           {"2026-05-10", "?year=0", "2026"},
                                           {"2026-05-10", "?year=abc", "2026"},
                                           {"2026-02-15", "?year=2101", "2025"}}) {
        // Replaces the day from SetUp for this case, and must come before the page is fetched.
        on(c.today);
        const auto page = b.get(std::string("/contractors/") + c.query);
        ASSERT_EQ(page.status, 200) << c.today << c.query;
        EXPECT_TRUE(has(page.body, std::string("Contractors in ") + c.shown)) << c.today << c.query;
    }
    // In February the page opens on 2025 while the menu still reaches the current year 2026, so
    // the selected year isn't the last one offered.
    on("2026-02-10");
    const auto page = b.get("/contractors/");
    EXPECT_TRUE(has(page.body, "<option value=\"2024\">2024</option><option value=\"2025\" "
                               "selected>2025</option><option value=\"2026\">2026</option>"));
}

TEST_F(ContractorPages, TheCopiesAreDueByJanuaryThirtyFirstMovedOffAWeekend) {
    // January 31 is a Friday in 2025 and stays; in 2026 it is a Saturday and moves to Monday,
    // February 2; in 2027 it is a Sunday and moves to Monday, February 1.
    const std::int64_t cid = add_full("Acme Cleaning");
    for (const auto& [year, by] : std::vector<std::pair<std::string, std::string>>{
             {"2024", "2025-01-31"}, {"2025", "2026-02-02"}, {"2026", "2027-02-01"}}) {
        // 2,500 is over both the $600 and the $2,000 limit, so the contractor is due a form in
        // each of the three years.
        pay(cid, year + "-06-01", "2500");
        const auto page = b.get("/contractors/?year=" + year);
        EXPECT_TRUE(has(page.body, "Copy 2 by " + by + ",")) << year;
    }
    // The limit of the year: $600 through 2025, $2,000 after.
    EXPECT_TRUE(has(b.get("/contractors/?year=2025").body, "paid $600 or more"));
    EXPECT_TRUE(has(b.get("/contractors/?year=2026").body, "paid $2,000 or more"));
}

TEST_F(ContractorPages, AddingAContractorRecordsItAndShowsItsTaxNumberOnlyMasked) {
    // Posted directly and not through add(), which would use up the message checked below. The
    // blanks around the name are there to be trimmed: the message and the history note both show
    // "Acme Cleaning" without them.
    const auto reply = b.post("/contractors/new", body_of({{"name", "  Acme Cleaning  "},
                                                           {"tin", "123-45-6789"},
                                                           {"address", "9 Elm St"},
                                                           {"city", "Okemos"},
                                                           {"zip", "48864"}}));
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(reply.location(), "/contractors/");
    EXPECT_EQ(flashes(), (Flashes{{"Saved Acme Cleaning.", "success"}}));
    const std::int64_t cid = real.count("SELECT MAX(id) FROM contractors");
    EXPECT_EQ(history("kind = 'contractor'"), 1);
    EXPECT_EQ(text("SELECT note FROM change_log WHERE kind = 'contractor'"),
              "Contractor Acme Cleaning added");
    EXPECT_EQ(text("SELECT entity || ':' || entity_id FROM change_log WHERE kind = 'contractor'"),
              "contractor:" + std::to_string(cid));
    // Stored sealed, never as typed.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM contractors WHERE tin LIKE '%6789%'"), 0);

    // An existing contractor saved with the TIN box left empty keeps it; the note says changed.
    EXPECT_EQ(b.post("/contractors/" + std::to_string(cid),
                     body_of({{"name", "Acme Cleaning"}, {"tin", ""}, {"zip", "48864"}}))
                  .status,
              302);
    EXPECT_EQ(flashes(), (Flashes{{"Saved Acme Cleaning.", "success"}}));
    EXPECT_EQ(text("SELECT note FROM change_log WHERE kind = 'contractor' ORDER BY id DESC"),
              "Contractor Acme Cleaning changed");
    // The last four digits have a column of their own, which still reads 6789 after the save with
    // an empty box. The query on the tin column above finds no such digits there.
    EXPECT_EQ(text("SELECT tin_last4 FROM contractors"), "6789");

    // Puts an amount into 2026, so the year's list below has a paid contractor to show.
    pay(cid, "2026-02-01", "2500");
    // The list links the contractor's own page.
    EXPECT_TRUE(has(b.get("/contractors/?year=2026").body,
                    "<a href=\"/contractors/" + std::to_string(cid) + "\">Acme Cleaning</a>"));
    EXPECT_TRUE(has(b.get("/contractors/").body, "href=\"/contractors/new\""));
    // The third page is a refused save: the empty name sends the form back with what was typed,
    // and the full tax number was among it. It must come back masked like the stored one.
    const std::string pages[] = {b.get("/contractors/?year=2026").body,
                                 b.get("/contractors/" + std::to_string(cid)).body,
                                 b.post("/contractors/" + std::to_string(cid),
                                        body_of({{"name", ""}, {"tin", "123-45-6789"}}))
                                     .body};
    for (const auto& page : pages) {
        EXPECT_TRUE(has(page, "***-**-6789"));
        // Searching the page with dashes and blanks removed catches the full number in any of its
        // usual spellings, which a plain search for "123-45-6789" would miss.
        EXPECT_FALSE(has(digits_run(page), "123456789"));
    }
}

TEST_F(ContractorPages, ARefusedSaveShowsTheTypedValuesAndEverySentenceBesideItsBox) {
    const std::int64_t cid = add_full("Acme Cleaning");
    // Taken after add_full, which writes a history row of its own, so the comparison at the end
    // covers the refused save alone.
    const auto before = history();
    const auto page =
        b.post("/contractors/" + std::to_string(cid), body_of({{"name", " "},
                                                               {"tin", "12345"},
                                                               {"city", "East Lansing"},
                                                               {"zip", "4886"},
                                                               {"w9_date", "yesterday"}}));
    // A refused save answers with the form itself, status 200, where an accepted one redirects
    // with 302. The typed values therefore come back in this same reply.
    EXPECT_EQ(page.status, 200);
    // Flashed in order on the page itself, and each beside its box.
    const std::string said = "Type the contractor&#39;s name (a person&#39;s name, or the business "
                             "name).";
    EXPECT_TRUE(has(page.body, said)) << page.body;
    // The city was acceptable and is still put back with the refused boxes, so nothing has to be
    // typed again except the tax number.
    for (const char* beside :
         {"id=\"e_name\">Type the contractor", "id=\"e_tin\">The SSN or EIN has 9 digits",
          "id=\"e_zip\">The ZIP code is 5 digits",
          "id=\"e_w9_date\">The W-9 date must be a date written MM/DD/YYYY or YYYY-MM-DD",
          "value=\"East Lansing\"", "value=\"4886\"", "value=\"yesterday\""})
        EXPECT_TRUE(has(page.body, beside)) << beside;
    EXPECT_FALSE(has(page.body, "12345\"")); // the typed TIN isn't put back
    // The save is all or nothing: "East Lansing" was a valid city, yet Okemos stays because other
    // boxes were refused.
    EXPECT_EQ(text("SELECT name || '|' || city || '|' || zip FROM contractors"),
              "Acme Cleaning|Okemos|48864");
    EXPECT_EQ(history(), before);
}

TEST_F(ContractorPages, TheOnOffButtonTakesAContractorOffTheListAndBack) {
    const std::int64_t cid = add_full("Acme Cleaning");
    const auto before = history();
    const std::string path = "/contractors/" + std::to_string(cid);
    // The same action works both ways. The first post turns active from 1 to 0, and the identical
    // post further down turns it back to 1; the message tells which happened.
    auto first = b.post(path, "action=deactivate");
    EXPECT_EQ(first.location(), "/contractors/");
    EXPECT_EQ(flashes(),
              (Flashes{{"Acme Cleaning is no longer on the list of people you pay.", "success"}}));
    EXPECT_EQ(real.count("SELECT active FROM contractors"), 0);
    // Off the list and paid nothing this year: gone from the year's list and the payment form.
    const auto page = b.get("/contractors/");
    EXPECT_FALSE(has(page.body, "Acme Cleaning"));
    b.post(path, "action=deactivate");
    EXPECT_EQ(flashes(), (Flashes{{"Acme Cleaning is back on the list.", "success"}}));
    EXPECT_EQ(real.count("SELECT active FROM contractors"), 1);
    // Neither press of the button leaves a row in the change history, unlike adding or changing a
    // contractor.
    EXPECT_EQ(history(), before);
}

TEST_F(ContractorPages, AnotherCompanysContractorIsNeitherShownNorChanged) {
    // Planted by SQL, because the form would create the contractor in the owner's own company. It
    // also leaves no history row, so the count of 0 further down is exact.
    const std::int64_t theirs = real.insert(
        "INSERT INTO contractors (company_id, name, active) VALUES (?, 'Theirs', 1)", {other});
    const std::string path = "/contractors/" + std::to_string(theirs);
    // The empty string stands for opening the page with a GET; the other two are posts, one for
    // the button and one for a save. All three must get the same refusal.
    for (const char* form : {"", "action=deactivate", "name=Mine"}) {
        const auto reply = *form == '\0' ? b.get(path) : b.post(path, form);
        EXPECT_EQ(reply.status, 302);
        EXPECT_EQ(reply.location(), "/contractors/");
        EXPECT_EQ(flashes(), (Flashes{{"That contractor isn't in this company.", "error"}}));
    }
    // Name and active flag are read as one string, so "Theirs1" shows at once that neither the
    // rename nor the button took effect.
    EXPECT_EQ(text("SELECT name || active FROM contractors"), "Theirs1");
    EXPECT_EQ(history(), 0);

    // The id 0 is a new contractor.
    EXPECT_TRUE(has(b.get("/contractors/0").body, "Add a contractor"));
    // A plus sign in a form body stands for a blank, so the name arrives as "Delta IT".
    EXPECT_EQ(b.post("/contractors/0", "name=Delta+IT").status, 302);
    EXPECT_EQ(text("SELECT note FROM change_log WHERE kind = 'contractor'"),
              "Contractor Delta IT added");
}

TEST_F(ContractorPages, APaymentLeadsBackToItsYearAndARefusedOneKeepsWhatWasTyped) {
    const std::int64_t cid = add_full("Acme Cleaning");
    // The year in the redirect comes from the date paid, not from today: the day is fixed in May
    // 2026, yet a payment of 2025-12-31 leads back to 2025.
    auto reply = pay(cid, "2025-12-31", "1,234.50");
    EXPECT_EQ(reply.location(), "/contractors/?year=2025#pay-form");
    EXPECT_EQ(flashes(), (Flashes{{"Payment recorded.", "success"}}));
    EXPECT_EQ(text("SELECT pay_date || ' ' || amount FROM contractor_payments"),
              "2025-12-31 1234.5");
    EXPECT_EQ(history(), 1); // the contractor's own row only

    // A week date is no form a date box takes.
    const std::string listed = "The date paid must be a date written MM/DD/YYYY or YYYY-MM-DD, in "
                               "the years 2000 to 2100.";
    // Both boxes are wrong, and both are told in one answer, the date first. With no date that can
    // be read there is no year to return to, so the redirect names none.
    reply = pay(cid, "2025-W52-3", "abc");
    EXPECT_EQ(reply.location(), "/contractors/#pay-form");
    EXPECT_EQ(flashes(),
              (Flashes{{listed, "error"},
                       {"The amount paid must be an amount in dollars and cents, like 1,234.50.",
                        "error"}}));
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM contractor_payments"), 1);
    // The refusal was a redirect, so the typed values and their sentences have to survive until
    // this next GET, which draws them and uses them up.
    const auto page = b.get("/contractors/");
    for (const std::string& beside :
         {"id=\"e_pay_date\">" + listed,
          std::string("id=\"e_amount\">The amount paid must be an amount "
                      "in dollars and cents, like 1,234.50."),
          std::string("value=\"2025-W52-3\""), std::string("value=\"abc\"")})
        EXPECT_TRUE(has(page.body, beside)) << beside;
    // Shown once: the next showing has the plain form again.
    EXPECT_FALSE(has(b.get("/contractors/").body, "value=\"abc\""));

    // The date is good here and only the contractor is missing, so the redirect can name the year
    // 2026 although nothing is recorded.
    reply = b.post("/contractors/payment", "pay_date=2026-01-05&amount=10");
    EXPECT_EQ(reply.location(), "/contractors/?year=2026#pay-form");
    EXPECT_EQ(flashes(), (Flashes{{"Choose the contractor who was paid.", "error"}}));
}

// Each refused amount is told beside its box with the sentence true of what was typed, which
// stays in the box: "100,00" is never recorded as $10,000.00 on a 1099-NEC, and digits of another
// script or more digits than any amount are told so, not asked for an amount.
TEST_F(ContractorPages, ARefusedAmountIsToldWhyBesideItsBoxKeepingWhatWasTyped) {
    const std::int64_t cid = add_full("Acme Cleaning");
    const std::string comma = "The amount paid must be an amount in dollars and cents. A comma "
                              "may only separate thousands: type a decimal point, like "
                              "1,234.50.";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"100,00", comma},
        {"12,5", comma},
        {"12,50", comma},
        {"1.234,56", comma},
        {"\u0661\u0662\u0663", "The amount paid must be typed with the digits 0 to 9, like "
                               "1,234.50."},
        {std::string(400, '9'), "The amount paid has more digits than any amount."},
        {"1.5E+3", "The amount paid must be written out in digits, like 1500.00, without an "
                   "exponent."},
        {"(12.50)", "The amount paid must be 0 or more, without parentheses or a minus sign."},
        {"2.675", "The amount paid must be in dollars and cents, at most two places after the "
                  "point, like 2.68."},
        {"", "Type the amount paid (more than $0)."},
        {"0", "The amount paid must be more than $0.00."},
    };
    // The cases share one contractor and one table. The count must stay 0 after each, and each
    // round fetches the page, so the amount kept for one case isn't still waiting when the next
    // begins.
    for (const auto& [typed, sentence] : cases) {
        // Cut to 30 characters because one case is 400 digits long and would flood the failure
        // text.
        SCOPED_TRACE(typed.substr(0, 30));
        const auto reply = pay(cid, "2026-03-02", typed);
        EXPECT_EQ(reply.location(), "/contractors/?year=2026#pay-form");
        EXPECT_EQ(flashes(), (Flashes{{sentence, "error"}}));
        EXPECT_EQ(real.count("SELECT COUNT(*) FROM contractor_payments"), 0);
        const auto page = b.get("/contractors/?year=2026");
        // Matches the attributes as one run, in their exact order, so the typed value, the invalid
        // mark and the link to the sentence are shown to belong to the same box. The typed text is
        // compared in its HTML-escaped form.
        EXPECT_TRUE(has(page.body, "name=\"amount\" value=\"" + escaped(typed) +
                                       "\" inputmode=\"decimal\" aria-invalid=\"true\" "
                                       "aria-describedby=\"e_amount\">"));
        EXPECT_TRUE(has(page.body, "id=\"e_amount\">" + escaped(sentence) + "</p>"));
    }
    // A comma that does separate thousands is still accepted after all the refusals, and the
    // stored 1000.0 shows it wasn't read as a decimal point.
    pay(cid, "2026-03-02", "1,000.00");
    EXPECT_EQ(text("SELECT amount FROM contractor_payments"), "1000.0");
}

TEST_F(ContractorPages, DeletingAPaymentSaysWhichAndAnotherCompanysIsLeftAlone) {
    const std::int64_t cid = add_full("Acme Cleaning");
    pay(cid, "2026-03-02", "1234.5");
    // Clears "Payment recorded.", without which the check for no messages after the first delete
    // would fail.
    flashes();
    const std::int64_t pid = real.count("SELECT MAX(id) FROM contractor_payments");
    // The payment belongs to the other company but names the owner's own contractor, so the delete
    // has to be decided by the payment's company and not by its contractor's.
    const std::int64_t theirs = real.insert(
        "INSERT INTO contractor_payments (company_id, contractor_id, pay_date, amount) VALUES (?, "
        "?, '2026-03-02', 50)",
        {other, cid});
    // The refusal is silent: a redirect without a year, no message, and both payments still there.
    auto reply = b.post("/contractors/payment/" + std::to_string(theirs) + "/delete");
    EXPECT_EQ(reply.location(), "/contractors/");
    EXPECT_TRUE(flashes().empty());
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM contractor_payments"), 2);

    reply = b.post("/contractors/payment/" + std::to_string(pid) + "/delete");
    EXPECT_EQ(reply.location(), "/contractors/?year=2026");
    EXPECT_EQ(flashes(), (Flashes{{"Payment of $1,234.50 on 2026-03-02 deleted.", "success"}}));
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM contractor_payments"), 1);
    // The one row is from adding the contractor. Recording and deleting payments add none.
    EXPECT_EQ(history(), 1);
}

TEST_F(ContractorPages, TheYearListSaysWhoIsDueAndWhy) {
    const std::int64_t cid = add_full("Acme Cleaning");
    // One cent below the 2026 limit. The 0.01 paid next brings the total to exactly 2,000.00,
    // which already counts, since the rule is the limit or more.
    pay(cid, "2026-02-01", "1,999.99");
    auto page = b.get("/contractors/?year=2026");
    EXPECT_TRUE(has(page.body, "Under $2,000 by check, cash or bank transfer: no 1099-NEC."));
    EXPECT_TRUE(has(page.body, "No contractor needs a 2026 Form 1099-NEC"));
    pay(cid, "2026-03-01", "0.01");
    page = b.get("/contractors/?year=2026");
    EXPECT_TRUE(has(page.body, "Paid $2,000.00 by check, cash or bank transfer this year (the "
                               "limit is $2,000)."));
    EXPECT_TRUE(has(page.body, "1 contractor gets a 2026 Form 1099-NEC"));
    EXPECT_TRUE(has(page.body, "The payer's state number for box 6 is 381234567."));
}

TEST_F(ContractorPages, TheDownloadRefusesInItsOrderAndNamesWhatIsMissing) {
    // Nothing due: the warning comes first whatever the EIN.
    real.insert("UPDATE companies SET ein = '' WHERE id = ?", {co});
    auto reply = b.get("/contractors/1099.pdf?year=2026");
    EXPECT_EQ(reply.location(), "/contractors/?year=2026");
    EXPECT_EQ(flashes(), (Flashes{{"No contractor needs a 2026 Form 1099-NEC.", "warning"}}));

    // Four contractors for four outcomes: Acme has neither tax number nor address, Delta lacks
    // only the address, Small Jobs is complete but paid just 100, and Big Corp is paid 2,500 but
    // is a corporation.
    const std::int64_t acme = add({{"name", "Acme Cleaning"}});
    const std::int64_t delta = add({{"name", "Delta IT"}, {"tin", "12-3456789"}});
    const std::int64_t under = add_full("Small Jobs");
    const std::int64_t corp =
        add({{"name", "Big Corp"}, {"kind", "corporation"}, {"tin", "98-7654321"}});
    for (auto id : {acme, delta, corp})
        pay(id, "2026-04-01", "2500");
    pay(under, "2026-04-01", "100");
    flashes();
    // An empty EIN and one with only eight digits get the same answer. It comes before the
    // contractors' own gaps, although Acme and Delta have some at this point.
    for (const std::string ein : {"", "38-123456"}) {
        real.insert("UPDATE companies SET ein = ? WHERE id = ?", {ein, co});
        reply = b.get("/contractors/1099.pdf?year=2026");
        EXPECT_EQ(flashes(), (Flashes{{"Type your federal EIN in Company Setup first: it goes on "
                                       "every Form 1099-NEC as the payer's TIN.",
                                       "error"}}))
            << ein;
    }
    real.insert("UPDATE companies SET ein = '38-1234567' WHERE id = ?", {co});
    // With the EIN in order the contractors' gaps are next. All are told in one message; Big Corp
    // has no address either but isn't named, because it needs no form.
    reply = b.get("/contractors/1099.pdf?year=2026&copies=state");
    EXPECT_EQ(reply.location(), "/contractors/?year=2026");
    EXPECT_EQ(flashes(), (Flashes{{"Fix these first: Acme Cleaning: No SSN or EIN: ask for a Form "
                                   "W-9. The address isn't complete.; Delta IT: The address isn't "
                                   "complete.",
                                   "error"}}));
    // Under the limit, a corporation, another company's: none needs one.
    const std::int64_t theirs = real.insert(
        "INSERT INTO contractors (company_id, name, active) VALUES (?, 'Theirs', 1)", {other});
    // Asking for one contractor by id doesn't get around the rules on who is due: each of these
    // gets the same warning as a year with nobody due.
    for (auto id : {under, corp, theirs}) {
        b.get("/contractors/1099.pdf?year=2026&contractor=" + std::to_string(id));
        EXPECT_EQ(flashes(), (Flashes{{"No contractor needs a 2026 Form 1099-NEC.", "warning"}}));
    }
    // One contractor alone passes the checks of the others; with no blank of the year here the
    // blank's own sentence is the answer, and no history row is written.
    b.post(
        "/contractors/" + std::to_string(delta),
        body_of({{"name", "Delta IT"}, {"address", "2 Oak"}, {"city", "Troy"}, {"zip", "48083"}}));
    // Clears the "Saved" message of the post above, which sent no tax number and so kept Delta's.
    // Delta is now complete while Acme still isn't.
    flashes();
    const auto before = history();
    reply =
        b.get("/contractors/1099.pdf?year=2026&copies=state&contractor=" + std::to_string(delta));
    EXPECT_EQ(reply.location(), "/contractors/?year=2026");
    const auto said = flashes();
    // Stops the test here if the count is wrong, since the lines below read the first message by
    // index.
    ASSERT_EQ(said.size(), 1u);
    EXPECT_TRUE(has(said[0].first, "Form 1099-NEC")) << said[0].first;
    EXPECT_EQ(said[0].second, "error");
    EXPECT_EQ(history(), before);
}

TEST_F(ContractorPages, WithNoBlankThePageSaysSoAndOffersTheWorksheet) {
    const std::int64_t cid = add_full("Acme Cleaning");
    pay(cid, "2026-02-01", "1500");
    pay(cid, "2026-03-01", "700.25");
    // Paid by card, so it must not count: 1,500 + 700.25 = 2,200.25 is expected on the worksheet,
    // where 2,500.25 would mean the card payment was included.
    pay(cid, "2026-03-05", "300", "card");
    const auto page = b.get("/contractors/?year=2026");
    EXPECT_TRUE(has(page.body, "id=\"no-blank\">Tallyworth"));
    EXPECT_TRUE(has(page.body, "href=\"/contractors/1099-worksheet.pdf?year=2026\""));
    // The link to the form itself must be absent. The worksheet's address doesn't match this
    // search, because it goes on with "-worksheet" where the form's has ".pdf".
    EXPECT_FALSE(has(page.body, "/contractors/1099.pdf"));

    const auto before = history();
    const auto pdf = b.get("/contractors/1099-worksheet.pdf?year=2026");
    ASSERT_EQ(pdf.status, 200);
    EXPECT_EQ(pdf.header("Content-Type"), "application/pdf");
    EXPECT_TRUE(has(pdf.header("Content-Disposition"), "1099-NEC_2026_worksheet.pdf"));
    // The checks need the text drawn on the PDF's pages, so it is taken out first. The tax number
    // rule holds here as on the web pages: masked, and never the nine digits.
    const std::string drawn = tw::testing::drawn_text(pdf.body);
    // 1,500 + 700.25 by check; the card payment is left out of the boxes.
    for (const char* want : {"Form 1099-NEC worksheet for 2026", "Acme Cleaning", "***-**-6789",
                             "2200.25", "MI 381234567", "38-1234567"})
        EXPECT_TRUE(has(drawn, want)) << want << "\n" << drawn;
    EXPECT_FALSE(has(digits_run(drawn), "123456789"));
    EXPECT_EQ(history(), before);
}

TEST_F(ContractorPages, OnlyOwnerAndPayrollSignInsOpenThePagesAndAGetWritesNothing) {
    const std::int64_t cid = add_full("Acme Cleaning");
    pay(cid, "2026-02-01", "2500");
    flashes();
    // Puts the counts of contractors, payments and history rows and the active flag into one
    // string, such as "1/1/1/1", so a single comparison shows whether any of them moved.
    const auto rows = [&] {
        return std::to_string(real.count("SELECT COUNT(*) FROM contractors")) + "/" +
               std::to_string(real.count("SELECT COUNT(*) FROM contractor_payments")) + "/" +
               std::to_string(history()) + "/" + text("SELECT active FROM contractors");
    };
    const std::string before = rows();
    // Covers the pages and both downloads, including one with the copies parameter. The replies
    // aren't looked at here; what matters is that rows() reads the same afterwards.
    for (const std::string& target : std::vector<std::string>{
             "/contractors/", "/contractors/?year=2025", "/contractors/new",
             "/contractors/" + std::to_string(cid), "/contractors/1099.pdf?year=2026",
             "/contractors/1099.pdf?year=2026&copies=state", "/contractors/1099-worksheet.pdf"})
        b.get(target);
    EXPECT_EQ(rows(), before);

    real.add_person("pam", "payroll", "pam's password 1", false);
    real.add_person("sue", "supervisor", "sue's password 1", false);
    real.add_person("eve", "employee", "eve's password 1", false);
    Browser payroll = real.as("pam", "payroll");
    EXPECT_EQ(payroll.get("/contractors/").status, 200);
    for (const auto& [user, role] : {std::pair{"sue", "supervisor"}, {"eve", "employee"}}) {
        Browser other_one = real.as(user, role);
        // Only "not 200" is asked for, so the test holds whether a supervisor or employee is
        // redirected or given an error status.
        EXPECT_NE(other_one.get("/contractors/").status, 200) << role;
        EXPECT_NE(other_one.get("/contractors/1099-worksheet.pdf?year=2026").status, 200) << role;
    }
    // The way there from every page the owner opens, the Dashboard among them.
    EXPECT_TRUE(has(b.get("/contractors/").body, "href=\"/contractors/\""));
}

TEST_F(ContractorPages, NoCompanyYetSendsToTheCompaniesPage) {
    // Removes both companies after sign-in, so the session stays valid and the missing company is
    // the one thing the pages can object to. The download addresses must redirect too, not answer
    // with a file.
    real.insert("DELETE FROM companies");
    for (const char* target :
         {"/contractors/", "/contractors/1099.pdf", "/contractors/1099-worksheet.pdf"}) {
        const auto reply = b.get(target);
        EXPECT_EQ(reply.status, 302);
        EXPECT_EQ(flashes(), (Flashes{{"Create a company first.", "warning"}}));
    }
}

} // namespace
} // namespace contractor_pages

namespace contractor_pages {
namespace {

// Two windows recording one payment (same contractor, date, amount and check number), each with
// its own form: both are kept (two real payments can look alike), and the second is said, in its
// answer and beside its row, to repeat the one recorded a moment ago, with its Delete button.
TEST_F(ContractorPages, APaymentLikeOneRecordedAMomentAgoIsKeptAndSaidToRepeatIt) {
    const std::int64_t cid = add_full("Acme Cleaning");
    // Each call sends a newly made form token, as a separate window would. With one token used
    // again the post would count as the same form sent twice and wouldn't be recorded. Messages
    // are cleared first, so the returned list belongs to this post.
    const auto record = [&](const std::string& check, const std::string& amount = "600.00") {
        b.get("/contractors/");
        flashes();
        b.post("/contractors/payment", body_of({{"contractor_id", std::to_string(cid)},
                                                {"pay_date", "2026-05-01"},
                                                {"amount", amount},
                                                {"method", "check"},
                                                {"check_number", check},
                                                {"form_token", form_token::make()}}));
        return flashes();
    };
    // Cuts out one payment's table row by its id, so a note found in it belongs to that payment
    // and not to a neighbour. A payment that isn't listed gives an empty string.
    const auto row_of = [&](std::int64_t pid) {
        const std::string page = b.get("/contractors/?year=2026").body;
        const auto at = page.find("<tr id=\"pay-" + std::to_string(pid) + "\">");
        return at == std::string::npos ? std::string()
                                       : page.substr(at, page.find("</tr>", at) - at);
    };
    const std::string beside = "Repeats a payment recorded a moment ago";
    // Puts the clock back when the test is left by any path, a failed ASSERT included. Without it
    // later tests in the process would run at the time set here.
    struct ClockBack {
        ~ClockBack() { clock::testing::reset(); }
    } clock_back;
    clock::testing::set_moving(*clock::testing::parse("2026-05-10T10:00"));
    EXPECT_EQ(record("1042"), (Flashes{{"Payment recorded.", "success"}}));
    const std::int64_t first = real.count("SELECT MAX(id) FROM contractor_payments");
    const Flashes second = record("1042");
    const std::int64_t repeat = real.count("SELECT MAX(id) FROM contractor_payments");
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].second, "warning");
    // The message carries its link inside the text: the sentence, a mark, the address, the mark
    // again, then the words of the link. The address ends in the id of the repeat's row, the one
    // with the Delete button.
    EXPECT_EQ(second[0].first, std::string("Payment recorded. It repeats one recorded a moment ago "
                                           "(same contractor, date, amount and check number); if "
                                           "it was recorded twice, delete it.") +
                                   web::FLASH_LINK_MARK + "/contractors/?year=2026#pay-" +
                                   std::to_string(repeat) + web::FLASH_LINK_MARK +
                                   "See it in the list");
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM contractor_payments"), 2);
    EXPECT_FALSE(has(row_of(first), beside));
    const std::string row = row_of(repeat);
    EXPECT_TRUE(has(row, beside)) << row;
    const std::string remove = "/contractors/payment/" + std::to_string(repeat) + "/delete";
    EXPECT_TRUE(has(row, "action=\"" + remove + "\"")) << row;

    // Another check number, or another amount, is another payment.
    EXPECT_EQ(record("1043"), (Flashes{{"Payment recorded.", "success"}}));
    EXPECT_EQ(record("1042", "600.01"), (Flashes{{"Payment recorded.", "success"}}));
    // Recorded more than ten minutes after the first (within the sign-in's idle time), it is a
    // payment of its own.
    clock::testing::set_moving(*clock::testing::parse("2026-05-10T10:12"));
    // Check 1043 for 600.00 was first recorded at about 10:00. Twelve minutes later the same
    // details bring no warning, so this is the plain success message again.
    EXPECT_EQ(record("1043"), (Flashes{{"Payment recorded.", "success"}}));

    // Its Delete button takes the repeat away, the first stays.
    EXPECT_EQ(b.post(remove).status, 302);
    flashes();
    EXPECT_EQ(
        real.count("SELECT COUNT(*) FROM contractor_payments WHERE id = " + std::to_string(repeat)),
        0);
    EXPECT_FALSE(has(row_of(first), beside));
    // Five payments were recorded: 1042 twice, 1043, 1042 for 600.01, and 1043 again. One was
    // deleted, which leaves four.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM contractor_payments"), 4);
}

TEST_F(ContractorPages, APaymentPostedTwiceAtOnceIsRecordedOnce) {
    // Record payment clicked twice: both posts carry the token of the one form shown, and reach
    // the server together on their own connections. One records it (one 1099-NEC box 1 amount);
    // the other is told it was just recorded, and writes nothing.
    const std::int64_t cid = add_full("Acme Cleaning");
    // One try might not bring the two posts close enough together, so the race is run five times
    // on the same table.
    for (int round = 0; round < 5; ++round) {
        // Two sign-ins of the same person, each with its own session, so each thread has a browser
        // to itself.
        std::vector<Browser> tabs = {real.as("owner", "owner"), real.as("owner", "owner")};
        const std::string page = tabs[0].get("/contractors/").body;
        const std::string name = "name=\"form_token\" value=\"";
        // The search starts at the payment form, so a token belonging to a form higher up on the
        // page isn't taken by mistake. The 32 characters after the matched text are the token.
        const auto at = page.find(name, page.find("id=\"pay-form\""));
        ASSERT_NE(at, std::string::npos) << "round " << round;
        const std::string token = page.substr(at + name.size(), 32);
        tabs[1].get("/contractors/");
        const std::string body = body_of({{"contractor_id", std::to_string(cid)},
                                          {"pay_date", "2026-05-01"},
                                          {"amount", "600.00"},
                                          {"method", "check"},
                                          {"form_token", token}});
        // Holds each thread until both have arrived, so the posts leave together and not in the
        // order the threads were started.
        std::barrier start(2);
        std::vector<tw::testing::TestThread> threads;
        // Sized before the threads start, so each writes only its own element and no lock is
        // needed. The index is captured by value because the loop goes on changing it.
        std::vector<int> status(2);
        for (std::size_t i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                status[i] = tabs[i].post("/contractors/payment", body).status;
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(status, (std::vector<int>{302, 302}));
        // Rows stay from round to round, so the total grows by exactly one each time: 1 after the
        // first round, 5 after the last.
        EXPECT_EQ(real.count("SELECT COUNT(*) FROM contractor_payments"), round + 1);
        // Either browser may win, so the messages of both are put together and sorted. "Payment
        // recorded" sorts before "This payment was just recorded", which places the winner's
        // message at index 0 and the other's at index 1.
        Flashes both = real.flashes(tabs[0]);
        for (auto& f : real.flashes(tabs[1]))
            both.push_back(f);
        std::sort(both.begin(), both.end());
        ASSERT_EQ(both.size(), 2u) << "round " << round;
        // The same payment recorded again from a form drawn anew is kept, and said to repeat the
        // one recorded a moment ago.
        EXPECT_EQ(both[0].second, round == 0 ? "success" : "warning") << "round " << round;
        EXPECT_TRUE(both[0].first.starts_with(
            round == 0 ? "Payment recorded."
                       : "Payment recorded. It repeats one recorded a moment ago"))
            << both[0].first;
        EXPECT_EQ(both[1], (std::pair<std::string, std::string>{
                               "This payment was just recorded; the form was sent twice, so "
                               "it is recorded once.",
                               "info"}))
            << "round " << round;
    }
    // Each form drawn anew may record the same payment on purpose: 5 x 600.00 = 3,000.00.
    EXPECT_EQ(
        real.count("SELECT CAST(ROUND(SUM(amount) * 100) AS INTEGER) FROM contractor_payments"),
        300000);
}

} // namespace
} // namespace contractor_pages
