// The owners' estimated tax pages through the real application: who may open them, the list
// and its add form, the owner page's five posts and where each lands, refusals with their
// sentence beside the box and nothing written, another company's owner not found, the
// how-to-pay page's paths, its paid-in-full and past-due instructions, the worked owner's
// figures to the cent, and pages that figure nothing when no tax table is installed.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <barrier>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "output/owners/owners.hpp"
#include "store/db.hpp"
#include "store/setting_keys.hpp"
#include "support/real_app.hpp"
#include "support/test_thread.hpp"
#include "views/owners/owners.hpp"
#include "views/shared/pages.hpp"
#include "web/request.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>;

// Shared ground for the owner page tests: a fresh application, two companies, a signed-in owner
// and a fixed day. The helpers write through the selfemp functions on a connection opened for that
// one call and closed on return, so none of them holds the database open while a browser makes its
// next request. The tests then read the outcome in two ways, from the drawn pages and straight
// from the tables.
class OwnerPages : public ::testing::Test {
protected:
    RealApp real;
    // co is the company made current for the signed-in owner. other exists so that tests can show
    // that its owners can't be seen or changed from co.
    std::int64_t co = 0, other = 0;
    Browser owner;

    void SetUp() override {
        co = real.insert("INSERT INTO companies (name) VALUES ('Hale Woodworks')");
        other = real.insert("INSERT INTO companies (name) VALUES ('Other Shop')");
        auto c = db::connect(real.db_path);
        // The setting holds the company's id as text. It is committed before the browser signs in,
        // because the requests run on other connections and would not see a change still pending
        // on this one.
        db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(co)));
        c.commit();
        owner = real.as("owner", "owner");
        // On this day six whole months of 2026 have passed, which gives the worked owner's
        // projection a factor of 12/6. The first two IRS dates, 04/15 and 06/15, are behind and
        // the other two are ahead.
        on("2026-07-10");
    }
    // The fixed day is an optional held outside the fixture, so it would stay set for whatever
    // test runs next. Clearing it here covers tests that stop early at a failed ASSERT as well,
    // since TearDown still runs.
    void TearDown() override { views::testing::today().reset(); }

    void on(const std::string& day) { views::testing::today() = dates::parse_date(day); }

    // A browser that has drawn a page, so that its posts carry the form token.
    Browser& ready(Browser& b) {
        b.get("/owners/");
        return b;
    }

    // The company is a parameter, unlike in the helpers for entries and payments, so that a test
    // can put an owner in the other company. The form is the same kind of field-and-text map a
    // post would give, so amounts, years and ticks are written as text.
    std::int64_t add_owner(std::int64_t company, selfemp::Form form) {
        auto c = db::connect(real.db_path);
        return selfemp::save_owner(c, company, form);
    }
    // A company of 0 means the current one. The lookup goes by company and id together, and its
    // result is dereferenced unchecked: the owner must exist in that company, so an owner of the
    // other one needs it named, as in stored(theirs, other).
    selfemp::Owner stored(std::int64_t id, std::int64_t company = 0) {
        auto c = db::connect(real.db_path);
        return *selfemp::get_owner(c, company ? company : co, id);
    }
    // The owner is looked up in the current company only, and must be there. The amount is passed
    // as typed text and goes through the reading of amounts in add_entry.
    void entry(std::int64_t id, const std::string& kind, const std::string& day,
               const std::string& amount) {
        auto c = db::connect(real.db_path);
        selfemp::add_entry(c, *selfemp::get_owner(c, co, id),
                           {{"entry_kind", kind}, {"entry_date", day}, {"entry_amount", amount}});
    }
    // The default day is 2026-04-14, one day before the first IRS date. The quarter is the payment
    // number the money is recorded under; as the how-to-pay tests show, what is left over from one
    // installment counts toward the next.
    void paid(std::int64_t id, const std::string& agency, const std::string& q,
              const std::string& amount, const std::string& day = "2026-04-14") {
        auto c = db::connect(real.db_path);
        selfemp::add_payment(c, *selfemp::get_owner(c, co, id),
                             {{"pay_agency", agency},
                              {"pay_quarter", q},
                              {"pay_date", day},
                              {"pay_amount", amount},
                              {"pay_method", "direct_pay"}});
    }

    // The worked owner: single, 2026, books, annualized, QBI, prior-year tax 15,000 on an AGI
    // of 120,000, a Grand Rapids resident on the city's own dates; income 10,000 and expenses
    // 2,500 each month January to June, 5,000 more on 07/05, other income 1,200 on 03/01, and
    // IRS payments of 3,750 (payment 1) and 2,000 (payment 2).
    std::int64_t worked_owner() {
        const auto id = add_owner(co, {{"owner_name", "Robin Hale"},
                                       {"tax_year", "2026"},
                                       {"use_qbi", "1"},
                                       {"prior_year_tax", "15000"},
                                       {"prior_year_agi", "120000"},
                                       {"city_name", "Grand Rapids"},
                                       {"city_resident", "1"},
                                       {"city_due_dates", "04-30,06-30,09-30,01-31"}});
        // Two entries a month make 12, and the two after the loop make 14; with the two IRS
        // payments these are the counts that the refusal tests expect to find unchanged. Adding a
        // row here means changing 14 and 2 in those tests.
        for (int m = 1; m <= 6; ++m) {
            entry(id, "income", fmt::format("2026-{:02d}-10", m), "10000");
            entry(id, "expense", fmt::format("2026-{:02d}-10", m), "2500");
        }
        // Dated in July, which is not over on the fixed day. The estimate as of 2026-07-10 leaves
        // these 5,000 out of its projection, while the test set in April 2027 counts them.
        entry(id, "income", "2026-07-05", "5000");
        entry(id, "other_income", "2026-03-01", "1200");
        paid(id, "irs", "1", "3750");
        paid(id, "irs", "2", "2000");
        return id;
    }

    // The path has no slash at its end, so tests append "/pay/irs/2" for the payment page or
    // "#entries" for the place a post lands.
    std::string detail(std::int64_t id) { return "/owners/" + std::to_string(id); }
    Flashes flashes(Browser& b) { return real.flashes(b); }
    std::int64_t count(const std::string& sql) { return real.count(sql); }
};

// The text of the element with that id, up to its closing tag.
std::string element(const std::string& body, const std::string& id, const std::string& tag) {
    const auto at = body.find("id=\"" + id + "\"");
    if (at == std::string::npos)
        return "<none>";
    return body.substr(at, body.find("</" + tag + ">", at) - at);
}

// The sentence beside the box `field`, or empty text.
std::string beside(const std::string& body, const std::string& field) {
    // The search wants the error paragraph directly inside the box's own "e_" element, so a
    // sentence drawn beside another box is not taken for this one. Empty text is the expected
    // answer for a box that was not refused, and the tests compare with it to show that a sentence
    // has gone.
    const auto at = body.find("<div id=\"e_" + field + "\"><p class=\"field-error\">");
    if (at == std::string::npos)
        return "";
    const auto start = body.find("\">", body.find("field-error", at)) + 2;
    return body.substr(start, body.find("</p>", start) - start);
}

// The value of the box `field` as the page escaped it.
std::string box(const std::string& body, const std::string& field) {
    // The first box of that name on the page is read, and its value attribute must come after its
    // name. The result is still escaped, so tests compare it with escaped(...) wherever the typed
    // text could hold special characters.
    const auto at = body.find("name=\"" + field + "\"");
    if (at == std::string::npos)
        return "<no box>";
    const auto value = body.find("value=\"", at) + 7;
    return body.substr(value, body.find('"', value) - value);
}

// ---- Who may open them -------------------------------------------------------------------

TEST_F(OwnerPages, OnlyOwnerAndPayrollSignInsOpenThem) {
    const auto id = worked_owner();
    // One path for each kind of page: the list, an owner and a payment. The supervisor and the
    // employee are turned away from each of them with a redirect, and the owner's name must not be
    // in that answer's body either.
    const std::vector<std::string> paths = {"/owners/", detail(id), detail(id) + "/pay/irs/2"};
    real.add_person("pat", "payroll", "given password 1", false);
    real.add_person("una", "supervisor", "given password 2", false);
    real.add_person("eve", "employee", "given password 3", false);
    for (const auto& [user, role] :
         std::vector<std::pair<std::string, std::string>>{{"owner", "owner"}, {"pat", "payroll"}}) {
        auto b = real.as(user, role);
        for (const auto& p : paths)
            EXPECT_EQ(b.get(p).status, 200) << role << " " << p;
        // Both may change the owners' records too.
        EXPECT_EQ(b.post(detail(id), form({{"act", "entry"},
                                           {"entry_kind", "draw"},
                                           {"entry_date", "2026-07-09"},
                                           {"entry_amount", "10"}}))
                      .location(),
                  detail(id) + "#entries")
            << role;
    }
    // One draw from the owner and one from the payroll role. This shows that both posts were
    // written, since a redirect to #entries alone could also follow a refusal.
    EXPECT_EQ(count("SELECT COUNT(*) FROM owner_entries WHERE kind='draw'"), 2);
    for (const auto& [user, role] : std::vector<std::pair<std::string, std::string>>{
             {"una", "supervisor"}, {"eve", "employee"}}) {
        auto b = real.as(user, role);
        for (const auto& p : paths) {
            const auto r = b.get(p);
            EXPECT_EQ(r.status, 302) << role << " " << p;
            EXPECT_FALSE(has(r.body, "Robin Hale")) << role << " " << p;
        }
        // Nor may they post: nothing is added or changed.
        b.post("/owners/", form({{"owner_name", "Sneaky"}, {"tax_year", "2026"}}));
        // The answers to these two posts are not looked at. What counts is the database: still one
        // owner, and the name unchanged.
        b.post(detail(id), form({{"act", "save"}, {"owner_name", "Renamed"}}));
        EXPECT_EQ(count("SELECT COUNT(*) FROM owners"), 1) << role;
        EXPECT_EQ(stored(id).owner_name, "Robin Hale") << role;
    }
}

TEST_F(OwnerPages, EveryRouteNeedsACompany) {
    const auto id = worked_owner();
    // real.insert runs any statement, here deletes. Entries and payments go before the owners they
    // belong to, and owners before companies, so no row is left pointing at a deleted one.
    real.insert("DELETE FROM owner_entries");
    real.insert("DELETE FROM owner_payments");
    real.insert("DELETE FROM owners");
    real.insert("DELETE FROM companies");
    for (const auto& p : {std::string("/owners/"), detail(id), detail(id) + "/pay/irs/1"}) {
        auto r = owner.get(p);
        EXPECT_EQ(r.status, 302) << p;
        // The paths still carry the id of an owner that no longer exists. A redirect to
        // /companies, and not a 404, shows that the question of a company is settled before the
        // owner is looked up.
        EXPECT_EQ(r.location(), "/companies") << p;
        // Exactly one flash is expected on each pass, so this also shows that reading a flash
        // takes it away: otherwise the second path would find two.
        EXPECT_EQ(flashes(owner), (Flashes{{"Create a company first.", "warning"}})) << p;
    }
}

TEST_F(OwnerPages, APostWithoutTheFormTokenWritesNothing) {
    const auto id = worked_owner();
    // The page is drawn first so that the browser does have a token, and the extra argument then
    // holds it back. The refusal is thus owed to the post lacking it and not to a session that
    // never had one.
    ready(owner);
    owner.post("/owners/", form({{"owner_name", "No Token"}}), {{"no-token", "1"}});
    owner.post(detail(id),
               form({{"act", "entry"},
                     {"entry_kind", "income"},
                     {"entry_date", "2026-07-01"},
                     {"entry_amount", "5"}}),
               {{"no-token", "1"}});
    EXPECT_EQ(count("SELECT COUNT(*) FROM owners"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM owner_entries"), 14);
}

// ---- The list page ------------------------------------------------------------------------

TEST_F(OwnerPages, AddingAnOwnerGoesToItsPageAndKeepsTheFlagsTheFormDoesNotShow) {
    ready(owner);
    // The name is typed with blanks around it and must be stored as "Dana Cole". Only three fields
    // are sent, so the rest of the row shows what a new owner gets by default.
    auto r = owner.post("/owners/", form({{"owner_name", "  Dana Cole "},
                                          {"tax_year", "2026"},
                                          {"filing_status", "married_jointly"}}));
    ASSERT_EQ(r.status, 302);
    const auto id = real.count("SELECT MAX(id) FROM owners");
    EXPECT_EQ(r.location(), detail(id));
    EXPECT_EQ(flashes(owner), (Flashes{{"Owner added. Fill in the details below.", "success"}}));
    const auto o = stored(id);
    EXPECT_EQ(o.owner_name, "Dana Cole");
    EXPECT_EQ(o.filing_status, "married_jointly");
    // The form did not send a number of exemptions. Two is what comes with married_jointly, one
    // for each spouse.
    EXPECT_EQ(o.mi_exemptions, 2);
    // No marker on the add form: the boxes it doesn't have keep their defaults.
    EXPECT_TRUE(o.active);
    EXPECT_TRUE(o.city_resident);
}

TEST_F(OwnerPages, AnAddRefusedShowsItsSentenceBesideTheBoxAndInsertsNothing) {
    // In each case the first field must be owner_name, because the last check of the loop takes
    // fields[0] as the name that was typed.
    struct Case {
        std::vector<std::pair<std::string, std::string>> fields;
        std::string sentence, field;
    };
    const std::vector<Case> cases = {
        {{{"owner_name", "  "}, {"tax_year", "2026"}}, "Enter the owner's name.", "owner_name"},
        {{{"owner_name", "Lee"}, {"tax_year", "1999"}},
         "Tax year: enter a year from 2000 to 2100.",
         "tax_year"},
        {{{"owner_name", "Lee"}, {"tax_year", "twenty"}},
         "Tax year: enter a year from 2000 to 2100.",
         "tax_year"},
        {{{"owner_name", "Lee"}, {"filing_status", "widow"}},
         "Filing status: pick one of the choices.",
         "filing_status"},
    };
    for (const auto& c : cases) {
        ready(owner);
        std::string body;
        // The fields are joined here by hand because they are also needed one by one afterwards.
        // Each value is quoted, so the blank name travels as two spaces and must come back in its
        // box as two spaces, not trimmed.
        for (const auto& [k, v] : c.fields)
            body += (body.empty() ? "" : "&") + k + "=" + web::url_quote(v);
        auto r = owner.post("/owners/", body);
        ASSERT_EQ(r.status, 302) << c.sentence;
        EXPECT_EQ(r.location(), "/owners/#add-owner");
        EXPECT_EQ(flashes(owner), (Flashes{{c.sentence, "error"}}));
        // The fixture makes no owner, so zero means that this post and the ones before it inserted
        // nothing.
        EXPECT_EQ(count("SELECT COUNT(*) FROM owners"), 0) << c.sentence;
        const auto page = owner.get("/owners/");
        EXPECT_EQ(beside(page.body, c.field), escaped(c.sentence)) << c.sentence;
        // What was typed is kept in its box (the year's box holds this year when none was).
        std::string year = "2026";
        for (const auto& [k, v] : c.fields)
            if (k == "tax_year")
                year = v;
        EXPECT_EQ(box(page.body, "tax_year"), escaped(year)) << c.sentence;
        EXPECT_EQ(box(page.body, "owner_name"), escaped(c.fields[0].second)) << c.sentence;
    }
}

TEST_F(OwnerPages, TheListShowsEveryOwnerWithWhatIsStillDueOrWhyNot) {
    const auto robin = worked_owner();
    // Avery differs from Robin in two ways, each for its own check: the tax year 2025 puts the row
    // below Robin's, and the empty "active" is stored as off and gives the "No" cell.
    const auto old =
        add_owner(co, {{"owner_name", "Avery Old"}, {"tax_year", "2025"}, {"active", ""}});
    add_owner(other, {{"owner_name", "Not Ours"}, {"tax_year", "2026"}});
    const auto body = owner.get("/owners/").body;
    // The newest tax year first.
    EXPECT_LT(body.find("owner-" + std::to_string(robin)),
              body.find("owner-" + std::to_string(old)));
    // The owner of the other company has the current tax year and would be listed if the list did
    // not keep to the company in use.
    EXPECT_FALSE(has(body, "Not Ours"));
    const std::string row = element(body, "owner-" + std::to_string(robin), "tr");
    // IRS: 3,750 x 4 less 5,750 paid; Michigan 767.31 x 4; the city 344.25 x 4.
    for (const char* part : {"$9,250.00", "$3,069.24", "$1,377.00", "Single"})
        EXPECT_TRUE(has(row, part)) << part << "\n" << row;
    EXPECT_TRUE(has(element(body, "owner-" + std::to_string(old), "tr"), "<td>No</td>"));
    EXPECT_TRUE(
        has(body, escaped(std::string("This is an ESTIMATE to help you plan, not tax advice."))));
}

// ---- The owner page --------------------------------------------------------------------

TEST_F(OwnerPages, TheWorkedOwnersEstimateToTheCent) {
    // How the first figures come about: January to June bring 6 x (10,000 - 2,500) = 45,000, and
    // 12/6 of it is the profit of 90,000. Other income goes the same way, 1,200 x 2 = 2,400.
    // Self-employment tax is 90,000 x 0.9235 = 83,115, times 15.3%, which is 12,716.595 and rounds
    // to 12,716.60. Half of it, 6,358.30, comes off the income: 90,000 + 2,400 - 6,358.30 =
    // 86,041.70 of AGI.
    const auto id = worked_owner();
    const auto body = owner.get(detail(id)).body;
    // From AGI to taxable income: 86,041.70 less the standard deduction of 16,100 leaves
    // 69,941.70. The QBI deduction is the smaller of 20% of that, 13,988.34, and 20% of the profit
    // less half the self-employment tax, 16,728.34. The first one rules, and 69,941.70 - 13,988.34
    // = 55,953.36.
    struct Figure {
        const char* id;
        const char* value;
    };
    // The federal total is 12,716.60 + 7,021.74 = 19,738.34. 90% of it would be 17,764.51, so last
    // year's 15,000 is the smaller and becomes the required amount. Michigan: 86,041.70 less 5,800
    // is 80,241.70, at 4.25% it gives 3,410.27, and 90% of that is 3,069.24. The city: 90,000 +
    // 2,400 less 600 is 91,800, and 1.5% of it is 1,377.00, required in full.
    for (const auto& f : std::vector<Figure>{{"est-profit", "$90,000.00"},
                                             {"est-other", "$2,400.00"},
                                             {"est-se", "$12,716.60"},
                                             {"est-half-se", "$6,358.30"},
                                             {"est-agi", "$86,041.70"},
                                             {"est-qbi", "$13,988.34"},
                                             {"est-taxable", "$55,953.36"},
                                             {"est-income-tax", "$7,021.74"},
                                             {"est-fed-total", "$19,738.34"},
                                             {"est-required", "$15,000.00"},
                                             {"est-mi-taxable", "$80,241.70"},
                                             {"est-mi-tax", "$3,410.27"},
                                             {"est-mi-required", "$3,069.24"},
                                             {"est-city-taxable", "$91,800.00"},
                                             {"est-city-tax", "$1,377.00"}})
        EXPECT_TRUE(has(element(body, f.id, "tr"), f.value)) << f.id << "\n"
                                                             << element(body, f.id, "tr");
    // The installments: IRS 1 paid, 1,750.00 left of the second; the due dates as shown.
    struct Row {
        std::string id;
        std::vector<std::string> parts;
    };
    // Each installment is a quarter of the required amount: 15,000 / 4 = 3,750.00, 3,069.24 / 4 =
    // 767.31 and 1,377 / 4 = 344.25. The second IRS row has 2,000 paid, so 1,750.00 is left. The
    // owner's last city date is 01-31, which in 2027 is a Sunday, so the row shows the Monday,
    // 02/01/2027.
    for (const auto& r : std::vector<Row>{{"sched-irs-1", {"04/15/2026", "$3,750.00", "Paid"}},
                                          {"sched-irs-2", {"06/15/2026", "$2,000.00", "$1,750.00"}},
                                          {"sched-irs-4", {"01/15/2027", "$0.00", "$3,750.00"}},
                                          {"sched-mi-1", {"04/15/2026", "$767.31"}},
                                          {"sched-city-1", {"04/30/2026", "$344.25"}},
                                          {"sched-city-4", {"02/01/2027", "$344.25"}}}) {
        const std::string tr = element(body, r.id, "tr");
        for (const auto& p : r.parts)
            EXPECT_TRUE(has(tr, p)) << r.id << " " << p << "\n" << tr;
    }
    EXPECT_TRUE(has(body, "href=\"/owners/" + std::to_string(id) + "/pay/irs/2\""));
    // The projection note first among the notes.
    const std::string notes = element(body, "est-notes", "ul");
    // Equal positions mean that the sentence opens the very first item of the list. The 45,000.00
    // in it is the net of the six months behind the projection, not the projected 90,000.
    EXPECT_EQ(notes.find("<li>Projected for the full year: $45,000.00"), notes.find("<li>"))
        << notes;
}

TEST_F(OwnerPages, EachPostOfTheOwnerPageAndWhereItLands) {
    const auto id = worked_owner();
    struct Case {
        std::string body, location, flash;
    };
    const std::string at = detail(id);
    // The act field picks what a post does. Entries and payments return to their own section,
    // while a save returns to the top of the page. The last four cases show that a missing, empty
    // or unknown act is handled as a save, so such a post still has to carry a valid owner_name.
    const std::vector<Case> cases = {
        {form({{"act", "entry"},
               {"entry_kind", "draw"},
               {"entry_date", "2026-07-09"},
               {"entry_amount", "$1,000"},
               {"entry_note", "July draw"}}),
         at + "#entries", "Entry added."},
        {form({{"act", "payment"},
               {"pay_agency", "mi"},
               {"pay_quarter", "2"},
               {"pay_date", "2026-06-12"},
               {"pay_amount", "767.31"},
               {"pay_method", "mi_epay"},
               {"pay_confirmation", "MI-778"}}),
         at + "#payments", "Payment recorded."},
        {form({{"owner_name", "Robin Hale"}, {"tax_year", "2026"}}), at, "Owner details saved."},
        {form({{"act", ""}, {"owner_name", "Robin Hale"}}), at, "Owner details saved."},
        {form({{"act", "save"}, {"owner_name", "Robin Hale"}}), at, "Owner details saved."},
        {form({{"act", "explode"}, {"owner_name", "Robin Hale"}}), at, "Owner details saved."},
    };
    for (const auto& c : cases) {
        ready(owner);
        auto r = owner.post(at, c.body);
        ASSERT_EQ(r.status, 302) << c.body;
        EXPECT_EQ(r.location(), c.location) << c.body;
        EXPECT_EQ(flashes(owner), (Flashes{{c.flash, "success"}})) << c.body;
    }
    // The amount was typed as "$1,000" and must be stored as the number 1000.
    EXPECT_EQ(count("SELECT COUNT(*) FROM owner_entries WHERE kind='draw' AND amount=1000 AND "
                    "note='July draw'"),
              1);
    // The form did not send a tax year for the payment; the 2026 in the row comes from the owner
    // it belongs to.
    EXPECT_EQ(count("SELECT COUNT(*) FROM owner_payments WHERE agency='mi' AND quarter=2 AND "
                    "tax_year=2026 AND confirmation='MI-778'"),
              1);
}

// A date box takes the day as the page shows it (MM/DD/YYYY, month and day of one or two digits)
// or as YYYY-MM-DD, as its help says, and keeps it as YYYY-MM-DD.
TEST_F(OwnerPages, ADateBoxTakesTheDayInEitherForm) {
    const auto id = worked_owner();
    const std::string at = detail(id);
    struct Case {
        std::string body, stored;
    };
    // The note or the confirmation is different in each case, so a count of 1 speaks for that
    // case's own row and not for one of the worked owner's. Between them the cases cover one-digit
    // months and days, blanks around the date, and both ways of writing it, for entries as well as
    // payments.
    const std::vector<Case> cases = {
        {form({{"act", "entry"},
               {"entry_kind", "draw"},
               {"entry_date", "7/9/2026"},
               {"entry_amount", "100"},
               {"entry_note", "typed 1"}}),
         "SELECT COUNT(*) FROM owner_entries WHERE entry_date='2026-07-09' AND note='typed 1'"},
        {form({{"act", "entry"},
               {"entry_kind", "draw"},
               {"entry_date", " 07/10/2026 "},
               {"entry_amount", "100"},
               {"entry_note", "typed 2"}}),
         "SELECT COUNT(*) FROM owner_entries WHERE entry_date='2026-07-10' AND note='typed 2'"},
        {form({{"act", "payment"},
               {"pay_agency", "mi"},
               {"pay_quarter", "2"},
               {"pay_date", "06/12/2026"},
               {"pay_amount", "10"},
               {"pay_method", "mi_epay"},
               {"pay_confirmation", "US-1"}}),
         "SELECT COUNT(*) FROM owner_payments WHERE paid_date='2026-06-12' AND "
         "confirmation='US-1'"},
        {form({{"act", "payment"},
               {"pay_agency", "mi"},
               {"pay_quarter", "2"},
               {"pay_date", "2026-06-13"},
               {"pay_amount", "10"},
               {"pay_method", "mi_epay"},
               {"pay_confirmation", "ISO-1"}}),
         "SELECT COUNT(*) FROM owner_payments WHERE paid_date='2026-06-13' AND "
         "confirmation='ISO-1'"},
    };
    for (const auto& c : cases) {
        ready(owner);
        const auto r = owner.post(at, c.body);
        ASSERT_EQ(r.status, 302) << c.body;
        EXPECT_EQ(count(c.stored), 1) << c.body;
    }
}

TEST_F(OwnerPages, SavingTheOwnerPageStoresAnUntickedBoxAsOff) {
    const auto id = worked_owner();
    ready(owner);
    // The page's own form, as drawn, with "Active" and "City resident" unticked.
    const auto page = owner.get(detail(id)).body;
    // A browser sends nothing for a box that is not ticked, so "active", "city_resident" and
    // "qbi_sstb" are simply left out. On a save from this page that means off, whereas on the add
    // form the same absence leaves the defaults standing. The other values are taken from the page
    // as drawn, so the save hands back what was stored.
    std::string body = "act=save";
    for (const char* f : {"owner_name", "tax_year", "prior_year_tax", "prior_year_agi",
                          "city_due_dates", "expected_profit"})
        body += std::string("&") + f + "=" + web::url_quote(box(page, f));
    body += "&filing_status=single&city_name=Grand+Rapids&use_qbi=1";
    owner.post(detail(id), body);
    const auto o = stored(id);
    EXPECT_FALSE(o.active);
    EXPECT_FALSE(o.city_resident);
    EXPECT_FALSE(o.qbi_sstb);
    EXPECT_TRUE(o.use_qbi);
    EXPECT_EQ(o.prior_year_tax, 15000.0);
    EXPECT_EQ(o.city_name, "Grand Rapids");
}

TEST_F(OwnerPages, ARefusedPostWritesNothingAndShowsTheSentenceBesideItsBox) {
    const auto id = worked_owner();
    const std::string at = detail(id);
    struct Case {
        std::string body, sentence, field, anchor;
    };
    // Each case has one bad field and otherwise acceptable ones, so a single sentence is expected.
    // Some values lie just past a border: "IRS" is refused because agencies are matched with their
    // case, 0.004 is refused for its third decimal and not rounded to zero, and 2026-02-30 is well
    // written but not a day, which has a different sentence from a date that can't be read.
    const std::vector<Case> cases = {
        {form({{"act", "save"}, {"owner_name", "Robin Hale"}, {"tax_year", "1999"}}),
         "Tax year: enter a year from 2000 to 2100.", "tax_year", "#profile"},
        {form({{"act", "save"}, {"owner_name", "Robin Hale"}, {"ownership_pct", "120"}}),
         "Ownership %: enter more than 0 and at most 100.", "ownership_pct", "#profile"},
        {form({{"act", "save"}, {"owner_name", "Robin Hale"}, {"mi_credits", "12,5x"}}),
         "Michigan credits must be an amount in dollars and cents, like 1,234.50.", "mi_credits",
         "#profile"},
        {form({{"act", "save"}, {"owner_name", "Robin Hale"}, {"other_income", "nan"}}),
         "Other income for the year must be an amount in dollars and cents, like 1,234.50.",
         "other_income", "#profile"},
        {form({{"act", "save"}, {"owner_name", "Robin Hale"}, {"city_due_dates", "04-30"}}),
         "City due dates: four month-day dates separated by commas, e.g. "
         "04-30,06-30,09-30,01-31.",
         "city_due_dates", "#profile"},
        {form({{"act", "save"}, {"owner_name", ""}}), "Enter the owner's name.", "owner_name",
         "#profile"},
        {form({{"act", "entry"},
               {"entry_kind", "gift"},
               {"entry_date", "2026-07-01"},
               {"entry_amount", "5"}}),
         "Pick the kind of entry.", "entry_kind", "#entries"},
        {form({{"act", "entry"},
               {"entry_kind", "income"},
               {"entry_date", "2026-02-30"},
               {"entry_amount", "5"}}),
         "Date is not a day on the calendar; check the month and day.", "entry_date", "#entries"},
        {form({{"act", "entry"},
               {"entry_kind", "income"},
               {"entry_date", "2026-07-01"},
               {"entry_amount", "0"}}),
         "Amount must be more than $0.00. Enter a refund or return as a business expense or "
         "income.",
         "entry_amount", "#entries"},
        {form({{"act", "entry"},
               {"entry_kind", "income"},
               {"entry_date", "2026-07-01"},
               {"entry_amount", "0.004"}}),
         "Amount must be in dollars and cents, at most two places after the point, like 2.68.",
         "entry_amount", "#entries"},
        {form({{"act", "entry"},
               {"entry_kind", "income"},
               {"entry_date", "2026-07-01"},
               {"entry_amount", "inf"}}),
         "Amount must be an amount in dollars and cents, like 1,234.50.", "entry_amount",
         "#entries"},
        {form({{"act", "payment"},
               {"pay_agency", "IRS"},
               {"pay_quarter", "1"},
               {"pay_date", "2026-07-01"},
               {"pay_amount", "5"}}),
         "Pick who the payment went to.", "pay_agency", "#payments"},
        {form({{"act", "payment"},
               {"pay_agency", "irs"},
               {"pay_quarter", "5"},
               {"pay_date", "2026-07-01"},
               {"pay_amount", "5"}}),
         "Payment number must be 1, 2, 3 or 4.", "pay_quarter", "#payments"},
        {form({{"act", "payment"},
               {"pay_agency", "irs"},
               {"pay_quarter", "1"},
               {"pay_date", "07/01/2026x"},
               {"pay_amount", "5"}}),
         "Date paid must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 2000 to 2100.",
         "pay_date", "#payments"},
        {form({{"act", "payment"},
               {"pay_agency", "irs"},
               {"pay_quarter", "1"},
               {"pay_date", "2026-07-01"},
               {"pay_amount", "-5"}}),
         "Amount paid must be 0 or more, without a minus sign.", "pay_amount", "#payments"},
        {form({{"act", "payment"},
               {"pay_agency", "irs"},
               {"pay_quarter", "1"},
               {"pay_date", "2026-07-01"},
               {"pay_amount", "5"},
               {"pay_method", "bitcoin"}}),
         "Pick how it was paid.", "pay_method", "#payments"},
    };
    for (const auto& c : cases) {
        ready(owner);
        auto r = owner.post(at, c.body);
        ASSERT_EQ(r.status, 302) << c.body;
        EXPECT_EQ(r.location(), at + c.anchor) << c.body;
        // Reading the flash does not use up what is kept for the page: the same sentence must
        // still appear beside its box when the page is drawn next.
        EXPECT_EQ(flashes(owner), (Flashes{{c.sentence, "error"}})) << c.body;
        const auto page = owner.get(at).body;
        EXPECT_EQ(beside(page, c.field), escaped(c.sentence)) << c.body;
        EXPECT_EQ(count("SELECT COUNT(*) FROM owner_entries"), 14) << c.body;
        EXPECT_EQ(count("SELECT COUNT(*) FROM owner_payments"), 2) << c.body;
        // These are the worked owner's values before any post, among them the 100% ownership and
        // the zero credits it never set. updated_at is the widest check: it is empty until a first
        // save, so it would betray a save that happened to leave the compared fields alone.
        const auto o = stored(id);
        EXPECT_EQ(o.tax_year, 2026);
        EXPECT_EQ(o.ownership_pct, 100.0);
        EXPECT_EQ(o.mi_credits, 0.0);
        EXPECT_EQ(o.owner_name, "Robin Hale");
        EXPECT_EQ(o.city_due_dates, "04-30,06-30,09-30,01-31");
        EXPECT_FALSE(o.updated_at.has_value()) << c.body;
        // Drawn once: the page after shows the stored values again.
        EXPECT_EQ(beside(owner.get(at).body, c.field), "") << c.body;
    }
    // The typed value stays in its box for the showing after the refusal.
    ready(owner);
    owner.post(at, form({{"act", "save"}, {"owner_name", "Robin Hale"}, {"tax_year", "1999"}}));
    // The two requests look alike but must differ. The first draws the refused form with what was
    // typed, and that uses it up; the second draws the stored year again.
    EXPECT_EQ(box(owner.get(at).body, "tax_year"), "1999");
    EXPECT_EQ(box(owner.get(at).body, "tax_year"), "2026");
}

// A save with several boxes that can't be kept names every one of them at once, each beside
// its box and by the label the box shows, and keeps what was typed in each.
TEST_F(OwnerPages, EveryRefusedBoxIsSaidBesideItByItsLabelAtOnce) {
    const auto id = worked_owner();
    const std::string at = detail(id);
    ready(owner);
    // The fields are sent with credits first, while the expected sentences begin with the W-2
    // wages. The order of the sentences thus follows the form's own order of boxes and not the
    // order of the post.
    const auto r = owner.post(at, form({{"act", "save"},
                                        {"owner_name", "Robin Hale"},
                                        {"credits", "-250"},
                                        {"w2_ss_wages", "-1"},
                                        {"senior_count", "5"}}));
    ASSERT_EQ(r.status, 302);
    const std::vector<std::pair<std::string, std::string>> each = {
        {"w2_ss_wages", "W-2 social security wages from a job must be 0 or more, without a minus "
                        "sign."},
        {"senior_count", "People 65 or older (enhanced deduction): enter a whole number from 0 "
                         "to 2."},
        {"credits", "Tax credits must be 0 or more, without a minus sign."}};
    // The flash is a single message: the sentences joined by one space. The page takes them apart
    // again, each beside its own box.
    std::string all;
    for (const auto& [field, sentence] : each)
        all += (all.empty() ? "" : " ") + sentence;
    EXPECT_EQ(flashes(owner), (Flashes{{all, "error"}}));
    const auto page = owner.get(at).body;
    for (const auto& [field, sentence] : each) {
        EXPECT_EQ(beside(page, field), escaped(sentence)) << field;
        // The label is asked of selfemp::profile_label, the same name the sentence begins with. If
        // the page called the box something else, the reader could not match the sentence to it.
        EXPECT_TRUE(has(page, escaped(std::string(selfemp::profile_label(field))))) << field;
    }
    EXPECT_EQ(box(page, "credits"), "-250");
    EXPECT_EQ(box(page, "senior_count"), "5");
    EXPECT_FALSE(stored(id).updated_at.has_value());
}

// A form refused in many boxes comes back whole, however long its sentences and what was
// typed: every box shows its own sentence and keeps its text.
TEST_F(OwnerPages, AFormRefusedInManyBoxesComesBackWhole) {
    const auto id = worked_owner();
    const std::string at = detail(id);
    ready(owner);
    const std::vector<std::string> boxes = {
        "w2_ss_wages", "w2_medicare_wages", "adjustments",     "credits",
        "other_taxes", "fed_withholding",   "mi_additions",    "mi_subtractions",
        "mi_credits",  "mi_withholding",    "city_withholding"};
    // The note alone has 1,200 characters, more than the 1,000 allowed below for the cookie.
    // Keeping the refused form in the cookie would therefore fail the test even before its
    // sentences were added.
    std::vector<std::pair<std::string, std::string>> fields = {
        {"act", "save"}, {"owner_name", "Robin Hale"}, {"note", std::string(1200, 'n')}};
    // The values run from -100 to -110, a different one for each box, so text or a sentence that
    // ended up at the wrong box would be noticed.
    for (std::size_t i = 0; i < boxes.size(); ++i)
        fields.emplace_back(boxes[i], "-" + std::to_string(100 + i));
    std::string body;
    for (const auto& [k, v] : fields)
        body += (body.empty() ? "" : "&") + k + "=" + web::url_quote(v);
    ASSERT_EQ(owner.post(at, body).status, 302);
    flashes(owner);
    const auto page = owner.get(at).body;
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        EXPECT_EQ(beside(page, boxes[i]), escaped(std::string(selfemp::profile_label(boxes[i])) +
                                                  " must be 0 or more, without a minus sign."))
            << boxes[i];
        EXPECT_EQ(box(page, boxes[i]), "-" + std::to_string(100 + i)) << boxes[i];
    }
    EXPECT_TRUE(has(page, std::string(1200, 'n')));
    EXPECT_FALSE(stored(id).updated_at.has_value());
    // The session's cookie carries none of it.
    EXPECT_LT(owner.cookie.size(), 1000u);
}

// ---- Dollar boxes -------------------------------------------------------------------------

// A dollar box of the owner page: its field, its label, the most it takes as the page says it,
// whether a loss may be typed in it, and what it adds to the sentence refusing a minus sign.
struct DollarBox {
    // field is the name of the box in the form and of its column in the owners table; one test
    // uses it for both. label and most are texts as the page words them, not numbers to calculate
    // with.
    std::string field, label, most;
    // Where this is true a minus sign is taken. Among the owner's boxes that holds for the
    // expected profit, the other income and last year's AGI, which can all be negative.
    bool loss = false;
    std::string after_minus = {};
};

const std::vector<DollarBox>& profile_dollar_boxes() {
    // Built once, at the first call, and handed out by reference. A new dollar box on the owner
    // page belongs in this list, with its loss flag, to be covered by the test that goes through
    // it.
    static const std::vector<DollarBox> boxes = {
        {"expected_profit", "Expected yearly net profit", "$1,000,000,000.00", true},
        {"w2_ss_wages", "W-2 social security wages from a job", "$1,000,000,000.00"},
        {"w2_medicare_wages", "W-2 Medicare wages from a job", "$1,000,000,000.00"},
        {"other_income", "Other income for the year", "$1,000,000,000.00", true},
        {"adjustments", "Other adjustments to income", "$1,000,000,000.00"},
        {"itemized_amount", "Itemized deductions amount", "$1,000,000,000.00"},
        {"qbi_ubia", "Business property (UBIA)", "$1,000,000,000.00"},
        {"qbi_adjustments", "Other QBI reductions", "$1,000,000,000.00"},
        {"credits", "Tax credits", "$1,000,000,000.00"},
        {"other_taxes", "Other taxes", "$1,000,000,000.00"},
        {"fed_withholding", "Expected federal withholding", "$1,000,000,000.00"},
        {"prior_year_tax", "Last year's total federal tax", "$1,000,000,000.00"},
        {"prior_year_agi", "Last year's AGI", "$1,000,000,000.00", true},
        {"mi_additions", "Michigan additions", "$1,000,000,000.00"},
        {"mi_subtractions", "Michigan subtractions", "$1,000,000,000.00"},
        {"mi_credits", "Michigan credits", "$1,000,000,000.00"},
        {"mi_withholding", "Expected Michigan withholding", "$1,000,000,000.00"},
        {"mi_prior_year_tax", "Last year's Michigan tax", "$1,000,000,000.00"},
        {"city_withholding", "Expected city withholding", "$1,000,000,000.00"},
    };
    return boxes;
}

// A text typed in a dollar box: the amount it is read as, or the sentence beside the box with
// "{label}" and "{most}" standing for the box's.
struct TypedText {
    std::string text;
    // With a value the text must be accepted and stored as exactly that amount, and sentence stays
    // empty. Without one it must be refused with the sentence.
    std::optional<double> read;
    std::string sentence = {};
};

const std::vector<TypedText>& typed_texts() {
    // Several of these would pass a general number reader: "1e3", "+500" and "0x10" are numbers to
    // strtod. The two rows of nines part two refusals: 400 digits are beyond what a double can
    // hold, while 40 digits can be read and then exceed the most allowed. "12,50" has two digits
    // after its comma, so the comma can't be separating thousands. The accepted texts come last,
    // so the refusals are tried on untouched columns.
    static const std::vector<TypedText> texts = {
        {"2.675", std::nullopt,
         "{label} must be in dollars and cents, at most two places after the point, like 2.68."},
        {"-0", std::nullopt, "{label} must be 0 or more, without a minus sign."},
        {"12,50", std::nullopt,
         "{label} must be an amount in dollars and cents. A comma may only separate thousands: "
         "type a decimal point, like 1,234.50."},
        {"1e3", std::nullopt,
         "{label} must be written out in digits, like 1500.00, without an exponent."},
        {"1.5E+3", std::nullopt,
         "{label} must be written out in digits, like 1500.00, without an exponent."},
        {"+500", std::nullopt, "{label} must be typed without a plus sign."},
        {"\u0664\u0662", std::nullopt,
         "{label} must be typed with the digits 0 to 9, like 1,234.50."},
        {std::string(400, '9'), std::nullopt, "{label} has more digits than any amount."},
        {std::string(40, '9'), std::nullopt, "{label} must be at most {most}."},
        {"0x10", std::nullopt, "{label} must be an amount in dollars and cents, like 1,234.50."},
        {"1 000", std::nullopt, "{label} must be an amount in dollars and cents, like 1,234.50."},
        {"$1,000", 1000.00},
        {"1,000.50", 1000.50},
        {"$ 12.5", 12.50},
    };
    return texts;
}

std::string said(const TypedText& t, const DollarBox& b) {
    // The sentence is only known at run time, so it needs fmt::runtime in place of a checked
    // format string. The addition for a minus sign goes with "-0" alone, because no other text in
    // the list is refused for its minus.
    std::string s =
        fmt::format(fmt::runtime(t.sentence), fmt::arg("label", b.label), fmt::arg("most", b.most));
    if (t.text == "-0")
        s += b.after_minus;
    return s;
}

// The box `field`'s tag, as drawn.
std::string input_tag(const std::string& body, const std::string& field) {
    const auto at = body.find("name=\"" + field + "\"");
    if (at == std::string::npos)
        return "<no box>";
    // From the name the search goes back to the "<" that opens the tag, so attributes written
    // before the name are included as well as those after it.
    const auto start = body.rfind('<', at);
    return body.substr(start, body.find('>', at) - start + 1);
}

// A box the page marks as refused, pointing at the sentence beside it.
bool marked(const std::string& body, const std::string& field) {
    const std::string tag = input_tag(body, field);
    // Both attributes are required. The second one must name "e_" and the field, the same element
    // that beside() reads, so the mark and the sentence are known to belong together.
    return has(tag, "aria-invalid=\"true\"") && has(tag, "aria-describedby=\"e_" + field + "\"");
}

// Every dollar box of the owner page reads what is typed as every box of dollars does: an
// amount in dollars and cents, "$" and thousands commas taken; anything else refused with the
// sentence that says what is wrong with it beside its box, what was typed kept in the box and
// nothing saved.
TEST_F(OwnerPages, EveryDollarBoxReadsAsEveryBoxOfDollarsDoes) {
    const auto id = worked_owner();
    const std::string at = detail(id);
    // A column's name can't be bound as a parameter, so it is put into the statement; it comes
    // only from the fixed list of boxes above. NULL is returned as no value, which keeps an amount
    // never entered apart from a stored 0.
    auto column = [&](const std::string& field) -> std::optional<double> {
        auto c = db::connect(real.db_path);
        const auto row = c.query_one("SELECT " + field + " AS v FROM owners WHERE id=?", {id});
        if (row->is_null("v"))
            return std::nullopt;
        return row->real("v");
    };
    for (const auto& t : typed_texts()) {
        // The profile: every dollar box holding the text at once.
        std::map<std::string, std::optional<double>> before;
        // Taken anew for each text, because the accepted ones change the columns: after "$1,000"
        // each of them holds 1000, and the next text starts from there.
        for (const auto& b : profile_dollar_boxes())
            before[b.field] = column(b.field);
        std::string body = form({{"act", "save"}, {"owner_name", "Robin Hale"}});
        // The same text goes into all the profile's dollar boxes in one post, so each round tests
        // every box's sentence together. One refused box is enough to keep the whole save from
        // happening.
        for (const auto& b : profile_dollar_boxes())
            body += "&" + b.field + "=" + web::url_quote(t.text);
        ready(owner);
        auto r = owner.post(at, body);
        ASSERT_EQ(r.status, 302) << t.text;
        EXPECT_EQ(r.location(), at + (t.read ? "" : "#profile")) << t.text;
        // The flash is only cleared here. With so many boxes refused at once it is one long joined
        // text; the sentences are checked box by box below.
        flashes(owner);
        std::string page = owner.get(at).body;
        for (const auto& b : profile_dollar_boxes()) {
            // A box taking a loss reads "-0" as 0; the others refuse it, so nothing is saved.
            const bool read = t.read || (b.loss && t.text == "-0");
            // Whether a box could be read and whether the form was saved are two questions, and
            // "-0" answers them differently. The expected profit reads it as 0 and shows no
            // sentence, but the tax credits refuse it, so nothing is saved and both boxes come
            // back with "-0" typed in them.
            const bool saved = t.read.has_value();
            if (read)
                EXPECT_EQ(beside(page, b.field), "") << b.field << " " << t.text;
            else
                EXPECT_EQ(beside(page, b.field), escaped(said(t, b))) << b.field << " " << t.text;
            EXPECT_EQ(marked(page, b.field), !read) << b.field << " " << t.text;
            if (saved) {
                EXPECT_EQ(column(b.field), t.read) << b.field << " " << t.text;
            } else {
                EXPECT_EQ(box(page, b.field), escaped(t.text)) << b.field << " " << t.text;
                EXPECT_EQ(column(b.field), before[b.field]) << b.field << " " << t.text;
            }
        }

        // The entry and the payment forms' amounts.
        struct Small {
            // act selects the form, and table is where its row would go. rest holds the other
            // fields, all valid, so that the amount is the only thing that can be refused.
            std::string act, table;
            DollarBox box;
            std::vector<std::pair<std::string, std::string>> rest;
        };
        // The two amounts differ in their limits and in their words. Forty nines are answered with
        // $1,000,000,000.00 for an entry but $99,999,999.99 for a payment, and only the entry's
        // refusal of a minus sign goes on to say how to enter a refund or return.
        const std::vector<Small> smalls = {
            {"entry",
             "owner_entries",
             {"entry_amount", "Amount", "$1,000,000,000.00", false,
              " Enter a refund or return as a business expense or income."},
             {{"entry_kind", "income"}, {"entry_date", "2026-07-01"}}},
            {"payment",
             "owner_payments",
             {"pay_amount", "Amount paid", "$99,999,999.99"},
             {{"pay_agency", "irs"},
              {"pay_quarter", "3"},
              {"pay_date", "2026-07-01"},
              {"pay_method", "eftps"}}},
        };
        for (const auto& s : smalls) {
            // Counted afresh for each text, since the accepted ones add a row each time.
            const auto rows = count("SELECT COUNT(*) FROM " + s.table);
            std::string posted = "act=" + s.act + "&" + s.box.field + "=" + web::url_quote(t.text);
            for (const auto& [k, v] : s.rest)
                posted += "&" + k + "=" + web::url_quote(v);
            ready(owner);
            r = owner.post(at, posted);
            ASSERT_EQ(r.status, 302) << s.act << " " << t.text;
            const Flashes flashed = flashes(owner);
            page = owner.get(at).body;
            if (t.read) {
                EXPECT_EQ(count("SELECT COUNT(*) FROM " + s.table), rows + 1) << t.text;
                auto c = db::connect(real.db_path);
                // The row with the highest id is the one just added. Its amount is compared
                // exactly, which is fair because the accepted amounts, 1000, 1000.5 and 12.5, have
                // exact values as doubles.
                EXPECT_EQ(c.query_one("SELECT amount FROM " + s.table + " ORDER BY id DESC LIMIT 1")
                              ->real("amount"),
                          *t.read)
                    << s.act << " " << t.text;
                // What follows concerns refusals only: the sentence, the mark, the text kept in
                // the box and an unchanged number of rows.
                continue;
            }
            EXPECT_EQ(flashed, (Flashes{{said(t, s.box), "error"}})) << s.act << " " << t.text;
            EXPECT_EQ(beside(page, s.box.field), escaped(said(t, s.box))) << s.act << " " << t.text;
            EXPECT_TRUE(marked(page, s.box.field)) << s.act << " " << t.text;
            EXPECT_EQ(box(page, s.box.field), escaped(t.text)) << s.act << " " << t.text;
            EXPECT_EQ(count("SELECT COUNT(*) FROM " + s.table), rows) << s.act << " " << t.text;
        }
    }
}

// A post with a bad date and a bad amount names both, each beside its own box, and keeps
// what was typed in each; a bad choice with them is named too.
TEST_F(OwnerPages, ABadDateAndABadAmountInOnePostAreBothNamed) {
    const auto id = worked_owner();
    const std::string at = detail(id);
    struct Case {
        std::vector<std::pair<std::string, std::string>> fields;
        std::vector<std::pair<std::string, std::string>> refused; // in the form's order
        std::string anchor;
    };
    // The cases go from two refused boxes up to a payment with all five refused. Two kinds of bad
    // date are mixed in: 2026-13-01 has the right shape but names no month, while "soon" and
    // "06/15/2026x" can't be read as dates at all, and the sentences differ accordingly. Valid
    // fields in the same post must not be named.
    const std::vector<Case> cases = {
        {{{"act", "entry"},
          {"entry_kind", "income"},
          {"entry_date", "2026-02-30"},
          {"entry_amount", "1e3"}},
         {{"entry_date", "Date is not a day on the calendar; check the month and day."},
          {"entry_amount", "Amount must be written out in digits, like 1500.00, without an "
                           "exponent."}},
         "#entries"},
        {{{"act", "entry"}, {"entry_kind", "gift"}, {"entry_date", "soon"}, {"entry_amount", ""}},
         {{"entry_kind", "Pick the kind of entry."},
          {"entry_date",
           "Date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 2000 to 2100."},
          {"entry_amount", "Amount is empty: type an amount, like 1,234.50."}},
         "#entries"},
        {{{"act", "payment"},
          {"pay_agency", "irs"},
          {"pay_quarter", "2"},
          {"pay_date", "06/15/2026x"},
          {"pay_amount", "+500"},
          {"pay_method", "direct_pay"}},
         {{"pay_date",
           "Date paid must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 2000 to 2100."},
          {"pay_amount", "Amount paid must be typed without a plus sign."}},
         "#payments"},
        {{{"act", "payment"},
          {"pay_agency", "state"},
          {"pay_quarter", "9"},
          {"pay_date", "2026-13-01"},
          {"pay_amount", "2.675"},
          {"pay_method", "cash"}},
         {{"pay_agency", "Pick who the payment went to."},
          {"pay_quarter", "Payment number must be 1, 2, 3 or 4."},
          {"pay_date", "Date paid is not a day on the calendar; check the month and day."},
          {"pay_amount", "Amount paid must be in dollars and cents, at most two places after "
                         "the point, like 2.68."},
          {"pay_method", "Pick how it was paid."}},
         "#payments"},
    };
    for (const auto& c : cases) {
        std::string body;
        for (const auto& [k, v] : c.fields)
            body += (body.empty() ? "" : "&") + k + "=" + web::url_quote(v);
        ready(owner);
        const auto r = owner.post(at, body);
        ASSERT_EQ(r.status, 302) << body;
        EXPECT_EQ(r.location(), at + c.anchor) << body;
        std::string all;
        for (const auto& [field, sentence] : c.refused)
            all += (all.empty() ? "" : " ") + sentence;
        EXPECT_EQ(flashes(owner), (Flashes{{all, "error"}})) << body;
        const auto page = owner.get(at).body;
        for (const auto& [field, sentence] : c.refused) {
            EXPECT_EQ(beside(page, field), escaped(sentence)) << body;
            EXPECT_TRUE(marked(page, field)) << field << " " << body;
        }
        // Only dates and amounts are compared as typed text. The kind, agency, payment number and
        // method are choices, and a value like "gift" is not among those the page offers.
        for (const auto& [k, v] : c.fields)
            if (k == "entry_date" || k == "entry_amount" || k == "pay_date" || k == "pay_amount") {
                EXPECT_EQ(box(page, k), escaped(v)) << body;
            }
        EXPECT_EQ(count("SELECT COUNT(*) FROM owner_entries"), 14) << body;
        EXPECT_EQ(count("SELECT COUNT(*) FROM owner_payments"), 2) << body;
    }
}

TEST_F(OwnerPages, DeletingOnlyTheOwnersOwnRowsAndSayingSo) {
    const auto id = worked_owner();
    const auto lee = add_owner(co, {{"owner_name", "Lee Park"}, {"tax_year", "2026"}});
    entry(lee, "income", "2026-02-01", "100");
    paid(lee, "irs", "1", "100");
    // Lee's rows were added after all of Robin's, so the highest ids are Lee's and the lowest are
    // Robin's. This depends on the order of the calls above.
    const auto lees = count("SELECT MAX(id) FROM owner_entries");
    const auto lees_payment = count("SELECT MAX(id) FROM owner_payments");
    const auto first = count("SELECT MIN(id) FROM owner_entries");
    const auto pay = count("SELECT MIN(id) FROM owner_payments");
    struct Case {
        std::string body;
        Flashes flash;
        std::int64_t entries, payments;
    };
    const Flashes none = {{"Nothing was deleted: that row is not one of this owner's.", "error"}};
    // The counts are running totals: 14 + 1 entries and 2 + 1 payments to begin with, then one
    // less after each real deletion, so the order of the cases matters. A row id that is missing,
    // not a number or another owner's gets the same answer, which does not tell whether such a row
    // exists.
    const std::vector<Case> cases = {
        {form({{"act", "del_entry"}, {"row_id", "abc"}}), none, 15, 3},
        {form({{"act", "del_entry"}}), none, 15, 3},
        {form({{"act", "del_entry"}, {"row_id", std::to_string(lees)}}), none, 15, 3},
        {form({{"act", "del_payment"}, {"row_id", std::to_string(lees_payment)}}), none, 15, 3},
        {form({{"act", "del_entry"}, {"row_id", std::to_string(first)}}),
         {{"Deleted.", "success"}},
         14,
         3},
        {form({{"act", "del_payment"}, {"row_id", std::to_string(pay)}}),
         {{"Deleted.", "success"}},
         14,
         2},
    };
    for (const auto& c : cases) {
        ready(owner);
        auto r = owner.post(detail(id), c.body);
        ASSERT_EQ(r.status, 302) << c.body;
        EXPECT_EQ(r.location(), detail(id)) << c.body;
        EXPECT_EQ(flashes(owner), c.flash) << c.body;
        EXPECT_EQ(count("SELECT COUNT(*) FROM owner_entries"), c.entries) << c.body;
        EXPECT_EQ(count("SELECT COUNT(*) FROM owner_payments"), c.payments) << c.body;
    }
}

TEST_F(OwnerPages, AnotherCompanysOwnerIsNotFound) {
    const auto theirs = add_owner(other, {{"owner_name", "Not Ours"}, {"tax_year", "2026"}});
    ready(owner);
    // Both owners are in the same database, so only the check against the current company stands
    // between them. The answer is 404, the same as for the id 999999 that was never used.
    EXPECT_EQ(owner.get(detail(theirs)).status, 404);
    EXPECT_EQ(owner.get(detail(theirs) + "/pay/irs/1").status, 404);
    EXPECT_EQ(
        owner.post(detail(theirs), form({{"act", "save"}, {"owner_name", "Mine now"}})).status,
        404);
    EXPECT_EQ(owner
                  .post(detail(theirs), form({{"act", "entry"},
                                              {"entry_kind", "income"},
                                              {"entry_date", "2026-07-01"},
                                              {"entry_amount", "5"}}))
                  .status,
              404);
    // Read under the other company, where the row lives. With the default company the lookup would
    // find nothing to dereference.
    EXPECT_EQ(stored(theirs, other).owner_name, "Not Ours");
    EXPECT_EQ(count("SELECT COUNT(*) FROM owner_entries"), 0);
    EXPECT_EQ(owner.get("/owners/999999").status, 404);
    EXPECT_EQ(owner.get("/owners/abc").status, 404);
}

TEST_F(OwnerPages, TheOwnerPageShowsNothingTheProfileDoesNotSayAndEscapesWhatWasTyped) {
    // The note begins with a quote and an angle bracket, which would close a value attribute and
    // its tag if written out raw. The name has tags and an "&", and is looked for once raw, where
    // it must be absent, and once escaped, where it must be present.
    const auto id = add_owner(co, {{"owner_name", "<b>Sam</b> & Co"},
                                   {"tax_year", "2026"},
                                   {"note", "\"><script>alert(1)</script>"}});
    const auto body = owner.get(detail(id)).body;
    EXPECT_FALSE(has(body, "<script>alert(1)"));
    EXPECT_FALSE(has(body, "<b>Sam</b>"));
    EXPECT_TRUE(has(body, escaped("<b>Sam</b> & Co")));
    // The stored row's bookkeeping columns never reach the page.
    EXPECT_FALSE(has(main_of(body), "company_id"));
    EXPECT_FALSE(has(main_of(body), "created_at"));
}

TEST_F(OwnerPages, EveryBoxHasWrittenHelpAndTheDatesOfferADayOfTheTaxYear) {
    const auto id = worked_owner();
    for (const auto& p : {std::string("/owners/"), detail(id)}) {
        const auto page = owner.get(p);
        ASSERT_EQ(page.status, 200) << p;
        // Both texts are signs of a box whose help has not been written, so neither may occur on
        // these two pages.
        EXPECT_FALSE(has(page.body, "Explained in the User")) << p;
        EXPECT_FALSE(has(page.body, "data-missing-help")) << p;
    }
    struct Case {
        const char* today;
        const char* offered;
    };
    // The offered day is today kept within the tax year. Within 2026 it is today itself, in March
    // 2027 it falls back to 2026-12-31, and in November 2025 it moves up to 2026-01-01.
    for (const auto& c : std::vector<Case>{{"2026-07-10", "2026-07-10"},
                                           {"2027-03-02", "2026-12-31"},
                                           {"2025-11-30", "2026-01-01"}}) {
        on(c.today);
        const auto body = owner.get(detail(id)).body;
        EXPECT_EQ(box(body, "entry_date"), c.offered) << c.today;
        EXPECT_EQ(box(body, "pay_date"), c.offered) << c.today;
    }
}

// ---- GETs never write -------------------------------------------------------------------

TEST_F(OwnerPages, OpeningThePagesWritesNothing) {
    const auto id = worked_owner();
    // Every column of every row of the three tables is strung together, so a touched timestamp
    // would show as readily as a changed amount. It opens a connection for each call and so sees
    // what the requests in between have committed.
    auto snapshot = [&] {
        auto c = db::connect(real.db_path);
        std::string out;
        for (const char* sql : {"SELECT * FROM owners", "SELECT * FROM owner_entries",
                                "SELECT * FROM owner_payments"})
            for (const auto& row : c.query(sql))
                for (std::size_t i = 0; i < row.size(); ++i)
                    out += db::value_text(row[i]) + "|";
        return out;
    };
    const std::string before = snapshot();
    // Payment pages of all three agencies are opened here, because each is drawn from its own
    // schedule.
    for (const auto& p : {std::string("/owners/"), detail(id), detail(id) + "/pay/irs/2",
                          detail(id) + "/pay/city/4", detail(id) + "/pay/mi/1"})
        EXPECT_EQ(owner.get(p).status, 200) << p;
    EXPECT_EQ(snapshot(), before);
}

// ---- The how-to-pay page ----------------------------------------------------------------

TEST_F(OwnerPages, HowToPayAnswersOnlyTheAgenciesAndPaymentNumbersOfTheSchedule) {
    const auto id = worked_owner();
    // This owner has no city, so there is no city schedule and its payment page is not found,
    // while the IRS page of the same owner is. The agency must match in its case too: "IRS" and
    // "Mi" are refused where "irs" and "mi" are answered.
    const auto plain = add_owner(co, {{"owner_name", "No City"}, {"tax_year", "2026"}});
    struct Case {
        std::string path;
        int status;
    };
    for (const auto& c : std::vector<Case>{{detail(id) + "/pay/irs/1", 200},
                                           {detail(id) + "/pay/mi/4", 200},
                                           {detail(id) + "/pay/city/3", 200},
                                           {detail(id) + "/pay/IRS/1", 404},
                                           {detail(id) + "/pay/Mi/1", 404},
                                           {detail(id) + "/pay/state/1", 404},
                                           {detail(id) + "/pay/irs/0", 404},
                                           {detail(id) + "/pay/irs/5", 404},
                                           {detail(id) + "/pay/irs/x", 404},
                                           {detail(plain) + "/pay/city/1", 404},
                                           {detail(plain) + "/pay/irs/1", 200}})
        EXPECT_EQ(owner.get(c.path).status, c.status) << c.path;
}

TEST_F(OwnerPages, HowToPayTheSecondInstallmentOfTheWorkedOwner) {
    const auto id = worked_owner();
    const auto body = owner.get(detail(id) + "/pay/irs/2").body;
    EXPECT_TRUE(has(body, "Federal estimated tax (Form 1040-ES), 2026 payment 2")) << body;
    // Three figures that must agree: the full installment of 3,750.00, the 2,000.00 already paid
    // toward it, and the difference of 1,750.00. The steps for paying by check must name the
    // difference and not the full installment.
    EXPECT_TRUE(has(element(body, "pay-amount", "dd"), "$3,750.00"));
    EXPECT_TRUE(has(element(body, "pay-applied", "dd"), "$2,000.00"));
    EXPECT_TRUE(has(element(body, "pay-still-due", "dd"), "$1,750.00"));
    const std::string steps = element(body, "pay-check", "ol");
    EXPECT_TRUE(has(steps, "United States Treasury")) << steps;
    EXPECT_TRUE(has(steps, "1,750.00")) << steps;
    EXPECT_TRUE(has(element(body, "pay-online", "ul"), "<li>")) << body;
}

TEST_F(OwnerPages, HowToPayAPaidInstallmentSaysSoAndANoBalanceOneDoesNot) {
    const auto id = worked_owner();
    // 3,750 paid under payment 1: paid in full.
    auto body = owner.get(detail(id) + "/pay/irs/1").body;
    EXPECT_TRUE(has(element(body, "paid-in-full", "p"),
                    "Nothing is due for this payment: it is paid in full."))
        << body;
    // An installment paid in full offers no ways to pay online, so that nobody is led to pay it
    // again.
    EXPECT_FALSE(has(body, "id=\"pay-online\""));
    // A payment larger than the first installment, recorded as payment 1, applies to the next.
    const auto lee = add_owner(co, {{"owner_name", "Lee Park"},
                                    {"tax_year", "2026"},
                                    {"projection", "manual"},
                                    {"expected_profit", "90000"}});
    // Its federal total 22,287.77 (self-employment tax 12,716.60, income tax 9,571.17), 90% of
    // it 20,058.99, installments of 5,014.75: 6,000 leaves 985.25 for the second.
    paid(lee, "irs", "1", "6000");
    // The first installment takes 5,014.75 of the 6,000, and the 985.25 left over is applied to
    // this one even though it was recorded as payment 1. Still due is 5,014.75 - 985.25 =
    // 4,029.50, so it is not paid in full.
    body = owner.get(detail(lee) + "/pay/irs/2").body;
    EXPECT_FALSE(has(body, "id=\"paid-in-full\""));
    EXPECT_TRUE(has(element(body, "pay-amount", "dd"), "$5,014.75")) << body;
    EXPECT_TRUE(has(element(body, "pay-applied", "dd"), "$985.25")) << body;
    EXPECT_TRUE(has(element(body, "pay-still-due", "dd"), "$4,029.50")) << body;
    // No balance at all: the ordinary instructions, for 0.00.
    const auto zero = add_owner(co, {{"owner_name", "Zero Profit"}, {"tax_year", "2026"}});
    body = owner.get(detail(zero) + "/pay/irs/3").body;
    // Nothing due because nothing was owed is a different case from nothing due because it was
    // paid. With no entries and no payments the page must not claim a payment in full.
    EXPECT_FALSE(has(body, "id=\"paid-in-full\""));
    EXPECT_TRUE(has(element(body, "pay-check", "ol"), "0.00")) << body;
}

TEST_F(OwnerPages, HowToPayAfterTheReturnIsDueSaysToPayWithTheReturn) {
    // The balance follows from 50,000 of profit and 1,200 of other income, not annualized any
    // more. The federal total is 9,847.27 and 90% of it is 8,862.54. That is now below last year's
    // 15,000 and so becomes the required amount, where in July the 15,000 did.
    const auto id = worked_owner();
    // As of the year's last day the whole year's entries count: a balance of 8,862.54 in
    // installments of 2,215.64, the fourth taking the rest (8,862.54 - 6,646.92 = 2,215.62), of
    // which the 5,750 paid covers the first two and part of the third.
    on("2027-04-16");
    // Two installments take 4,431.28 of the 5,750 paid, and the other 1,318.72 goes to the third.
    // Nothing reaches the fourth, so its whole 2,215.62 is still due.
    auto body = owner.get(detail(id) + "/pay/irs/4").body;
    EXPECT_TRUE(has(element(body, "pay-still-due", "dd"), "$2,215.62")) << body;
    const std::string steps = element(body, "pay-check", "ol");
    EXPECT_TRUE(has(steps, "The 2026 estimated-tax payments are past. Pay what is still due, "
                           "$2,215.62, with your 2026 Form 1040"))
        << body;
    // Once the return's due date has passed, the online choices for estimated payments are left
    // out and the steps point to the return.
    EXPECT_FALSE(has(body, "id=\"pay-online\""));
    // Paid in full still comes first.
    body = owner.get(detail(id) + "/pay/irs/1").body;
    EXPECT_TRUE(has(body, "Nothing is due for this payment: it is paid in full."));
}

// ---- Without a tax table -----------------------------------------------------------------

TEST_F(OwnerPages, WithoutATaxTableThePagesSaySoAndShowTheRest) {
    const auto id = worked_owner();
    // The tables are switched off and not deleted, after the owner and the entries were stored, so
    // the pages have records to show but nothing to calculate with.
    real.insert("UPDATE tax_tables SET status = 'inactive'");
    const std::string why = "No tax tables installed. Go to Tax Tables and import one.";
    auto body = owner.get(detail(id)).body;
    EXPECT_TRUE(has(element(body, "est-error", "p"), escaped(why))) << body;
    EXPECT_TRUE(has(body, "id=\"entries\""));
    EXPECT_TRUE(has(body, "$10,000.00")); // an entry still listed
    // No city list: the stored city stays chosen, named as not in the table.
    EXPECT_TRUE(has(body, "Grand Rapids (not in this year&#39;s tax table)"));
    body = owner.get("/owners/").body;
    // On the list the reason stands in the owner's own row, in the place of the amounts due.
    EXPECT_TRUE(has(element(body, "owner-" + std::to_string(id), "tr"), escaped(why)));
    // The owner page and the list still draw what is stored, but this page answers with a server
    // error when there is no table to figure the payment from.
    EXPECT_EQ(owner.get(detail(id) + "/pay/irs/1").status, 500);
}

} // namespace

namespace {

// The one-time token of the form that holds `field` on a page, as a browser would post it.
std::string token_of(const std::string& page, const std::string& marker) {
    // The owner page has several forms, so the search starts at the marker and takes the first
    // token after it. If the marker is not found it starts at the top of the page. No token gives
    // empty text, which the caller's check for 32 characters turns into a clear failure.
    const auto form_at = page.find(marker);
    const std::string name = "name=\"form_token\" value=\"";
    const auto at = page.find(name, form_at == std::string::npos ? 0 : form_at);
    return at == std::string::npos ? "" : page.substr(at + name.size(), 32);
}

} // namespace

TEST_F(OwnerPages, APaymentPostedTwiceAtOnceIsRecordedOnce) {
    // Record payment clicked twice: both posts carry the token of the one form shown, and reach
    // the server together on their own connections. One records the payment; the other is told
    // it was just recorded, and writes nothing.
    const auto id = add_owner(co, {{"owner_name", "Robin Hale"}, {"tax_year", "2026"}});
    // Which of two posts comes first varies from run to run, so the race is run five times. Each
    // round draws the page again for a new token and must add exactly one payment.
    for (int round = 0; round < 5; ++round) {
        // Two sign-ins and not one shared browser: each thread then has a browser of its own to
        // work with, and each keeps its own flash to be read afterwards.
        std::vector<Browser> tabs = {real.as("owner", "owner"), real.as("owner", "owner")};
        const std::string token = token_of(tabs[0].get(detail(id)).body, "id=\"payment-form\"");
        ASSERT_EQ(token.size(), 32u) << "round " << round;
        // The second browser draws the page as well, so that it can post in its own right. Its own
        // one-time token is not used; both send the one from the first page, as a double click
        // would.
        tabs[1].get(detail(id));
        const std::string body = form({{"act", "payment"},
                                       {"pay_agency", "irs"},
                                       {"pay_quarter", "1"},
                                       {"pay_date", "2026-04-14"},
                                       {"pay_amount", "1,250.00"},
                                       {"form_token", token}});
        // Each thread waits until the other has arrived, so neither post gets a head start from
        // its thread being created first.
        std::barrier start(2);
        std::vector<tw::testing::TestThread> threads;
        // Sized before the threads start. Each one writes only its own element, so no lock is
        // needed, and the values are read only after both have been joined.
        std::vector<int> status(2);
        for (std::size_t i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                // The index is captured by value because the loop goes on while the thread runs;
                // by reference, a thread could see the other's number or one past the end.
                start.arrive_and_wait();
                status[i] = tabs[i].post(detail(id), body).status;
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(status, (std::vector<int>{302, 302}));
        EXPECT_EQ(count("SELECT COUNT(*) FROM owner_payments WHERE owner_id=" + std::to_string(id)),
                  round + 1);
        Flashes both = flashes(tabs[0]);
        // Either browser may be the one whose payment was recorded, so the flashes are put
        // together and sorted before they are compared. "Payment recorded." sorts ahead of "This
        // payment...", which is the order expected below.
        for (auto& f : flashes(tabs[1]))
            both.push_back(f);
        std::sort(both.begin(), both.end());
        EXPECT_EQ(both, (Flashes{{"Payment recorded.", "success"},
                                 {"This payment was just recorded; the form was sent twice, so "
                                  "it is recorded once.",
                                  "info"}}))
            << "round " << round;
    }
    // The form drawn again gets a new token, so the same payment may be recorded on purpose.
    EXPECT_EQ(count("SELECT COUNT(*) FROM owner_payments WHERE amount=1250"), 5);
    // Five payments alike in amount, day and agency, told apart by five different tokens. The
    // guard therefore goes by the form that was sent and not by the payment's details.
    EXPECT_EQ(count("SELECT COUNT(DISTINCT form_token) FROM owner_payments"), 5);
}
