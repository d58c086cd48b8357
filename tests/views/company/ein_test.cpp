// A company given an EIN another company uses, through the real frame and an encrypted database:
// the save first shows what that employer's tax details would replace and copies them only on a
// yes; what they replaced stays in the change history and the page puts it back; and copying
// tax details between the companies of one EIN leaves their pay before this program as figured.
#include "support/real_app.hpp"

#include <chrono>
#include <tuple>

#include "core/dates.hpp"
#include "engine/base/employer.hpp"
#include "output/made_forms.hpp"
#include "output/w2/made.hpp"
#include "store/audit.hpp"
#include "store/fieldcrypt.hpp"
#include "store/write_watch.hpp"

#include "made_ask_check.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>;

// Asked when a test runs, not while the program loads.
std::int64_t this_year() {
    return testing_views::company_year();
}

// One tax detail of the table: its column, the source company's value and the joining one's.
struct Detail {
    std::string column;
    db::Value acme, bakery;
};

// The details copied and put back: text, choices, switches, a year and a sealed secret.
const std::vector<Detail> DETAILS = {
    {"forms_legal_name", std::string("Acme Holdings LLC"), std::string("Bakery Partners")},
    {"business_type", std::string("mmllc"), std::string("sole_prop")},
    {"mi_withholding_acct", std::string("38-1234567"), std::string("TR123456")},
    {"mi_uia_acct", std::string("1234567890"), std::string("5555555")},
    {"suta_rate", 0.031, 0.02},
    {"suta_wage_base_mode", std::string("qualified"), std::string("delinquent")},
    {"depositor_schedule", std::string("semiweekly"), std::string("monthly")},
    {"mi_filing_frequency", std::string("monthly"), std::string("quarterly")},
    {"nonprofit", std::int64_t(0), std::int64_t(1)},
    {"org_501c3", std::int64_t(0), std::int64_t(1)},
    {"org_501c3_year", db::Value{}, std::int64_t(2019)},
    {"esta_additional_employees", std::int64_t(3), std::int64_t(0)},
    {"efw2_contact_name", std::string("Ann Acme"), std::string("Bob Baker")},
    {"efw2_employer_pin", std::string("ACMEPIN1"), std::string("BAKEPIN2")},
};

struct JoinEin : ::testing::Test {
    RealApp real;
    std::int64_t acme = 0, bakery = 0;

    void SetUp() override {
        acme = real.insert("INSERT INTO companies (name, ein) VALUES ('Acme Tool', '38-1234567')");
        bakery = real.insert("INSERT INTO companies (name, ein, ein_shared_ok) VALUES ('Acme "
                             "Bakery', '38-7654321', 1)");
        auto c = db::connect(real.db_path);
        for (const auto& d : DETAILS)
            for (const auto& [id, value] : {std::pair{acme, d.acme}, std::pair{bakery, d.bakery}})
                c.execute(
                    "UPDATE companies SET " + d.column + "=? WHERE id=?",
                    {d.column == "efw2_employer_pin" ? fieldcrypt::seal(c, value) : value, id});
        c.execute("INSERT INTO suta_rates (company_id, year, rate) VALUES (?, ?, 0.031)",
                  {acme, this_year()});
        c.execute("INSERT INTO suta_rates (company_id, year, rate) VALUES (?, ?, 0.025), (?, ?, "
                  "0.02)",
                  {bakery, this_year() - 1, bakery, this_year()});
        c.commit();
    }
    Browser in(std::int64_t id) {
        auto b = real.as();
        auto s = b.session();
        s[web::session_keys::COMPANY_ID] = std::to_string(id);
        b.cookie = web::session_cookie::encode(s, real.app->secret_key);
        return real.with_token(b, "token-for-company-setup");
    }
    db::Value col(std::int64_t id, const std::string& column) {
        auto c = db::connect(real.db_path);
        return c.query_one("SELECT " + column + " FROM companies WHERE id=?", {id})->at(column);
    }
    std::string rates(std::int64_t id) {
        auto c = db::connect(real.db_path);
        std::string out;
        for (const auto& r :
             c.query("SELECT year, rate FROM suta_rates WHERE company_id=? ORDER BY year", {id}))
            out += (out.empty() ? "" : " ") + r.text("year") + ":" + r.text("rate");
        return out;
    }
    std::int64_t count(const std::string& sql) { return real.count(sql); }
    // The bakery's post of Company Setup with an EIN, its own UIA rate as the page shows it.
    Reply post_ein(Browser& b, const std::string& ein, const std::string& yes = "") {
        return b.post("/company/settings", form({{"name", "Acme Bakery"},
                                                 {"ein", ein},
                                                 {"suta_rate_pct", "2"},
                                                 {"suta_rate_year", std::to_string(this_year())},
                                                 {"ein_join", yes}}));
    }
    void expect_bakery_own(const std::string& when) {
        for (const auto& d : DETAILS)
            EXPECT_TRUE(audit::same(col(bakery, d.column), d.bakery)) << d.column << " " << when;
        EXPECT_EQ(rates(bakery), std::to_string(this_year() - 1) + ":0.025 " +
                                     std::to_string(this_year()) + ":0.02")
            << when;
    }
};

TEST_F(JoinEin, AnEinInUseShowsWhatWouldBeCopiedAndSavesNothing) {
    auto b = in(bakery);
    const auto history = count("SELECT COUNT(*) FROM change_log");
    auto r = post_ein(b, "381234567");
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, escaped("The EIN 38-1234567 is also used by Acme Tool. Nothing is "
                                    "saved yet: check what saving would copy from Acme Tool, "
                                    "then choose Copy and save, or correct the EIN.")));
    // Each detail that differs, with the bakery's value and the one it would get; no secret.
    for (const auto& [label, mine, theirs] :
         std::vector<std::tuple<std::string, std::string, std::string>>{
             {"Type of business", "Sole proprietor (including a DBA)",
              "Multi-member LLC (partnership)"},
             {"Michigan Treasury account", "TR123456", "38-1234567"},
             {"501(c)(3) since", "2019", "(blank)"},
             {"SSA Employer PIN", "(hidden)", "(hidden)"},
             {"UIA tax rate", "2%", "3.1%"},
             {"UIA tax rate by year",
              std::to_string(this_year() - 1) + ": 2.5%, " + std::to_string(this_year()) + ": 2%",
              std::to_string(this_year() - 1) + ": 2.5%, " + std::to_string(this_year()) +
                  ": 3.1%"}})
        EXPECT_TRUE(has(r.body, "<tr><td>" + escaped(label) + "</td><td>" + escaped(mine) +
                                    "</td><td>" + escaped(theirs) + "</td></tr>"))
            << label;
    EXPECT_TRUE(has(r.body, "<button type=\"submit\" name=\"ein_join\" value=\"381234567\">"));
    EXPECT_FALSE(has(r.body, "BAKEPIN2"));
    EXPECT_FALSE(has(r.body, "ACMEPIN1"));
    EXPECT_EQ(db::value_text(col(bakery, "ein")), "38-7654321");
    expect_bakery_own("after the question");
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log"), history);

    // A yes given for another EIN is no yes to this one.
    EXPECT_EQ(post_ein(b, "381234567", "389999999").status, 200);
    expect_bakery_own("after a yes to another EIN");
}

TEST_F(JoinEin, AConfirmedCopyIsKeptInTheHistoryAndPutBack) {
    auto b = in(bakery);
    auto r = post_ein(b, "381234567", "381234567");
    ASSERT_EQ(r.status, 302);
    for (const auto& d : DETAILS)
        EXPECT_TRUE(audit::same(col(bakery, d.column), d.acme)) << d.column;
    EXPECT_EQ(rates(bakery),
              std::to_string(this_year() - 1) + ":0.025 " + std::to_string(this_year()) + ":0.031");
    EXPECT_EQ(db::value_text(col(bakery, "ein_shared_ok")), "0");
    // One history row per detail, with what it was; the PIN only as "changed".
    auto c = db::connect(real.db_path);
    for (const auto& d : DETAILS) {
        const auto row = c.query_one("SELECT old_value, new_value FROM change_log WHERE "
                                     "entity_id=? AND field=? AND note LIKE 'Replaced by%'",
                                     {bakery, d.column});
        ASSERT_TRUE(row) << d.column;
        EXPECT_EQ(row->text("old_value"), audit::mask(d.column, d.bakery)) << d.column;
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE old_value LIKE '%BAKEPIN2%' OR "
                    "new_value LIKE '%BAKEPIN2%' OR note LIKE '%BAKEPIN2%'"),
              0);

    // Correcting the EIN doesn't bring them back by itself, and the page offers the put-back.
    post_ein(b, "38-7654321");
    EXPECT_EQ(db::value_text(col(bakery, "depositor_schedule")), "semiweekly");
    const auto page = b.get("/company/settings").body;
    ASSERT_TRUE(has(page, "Put back this company&#39;s own tax details"));
    const auto record = count("SELECT MAX(id) FROM change_log WHERE field='" +
                              std::string(employer::REPLACED_RECORD) + "'");

    auto back = b.post("/company/put-back", form({{"record", std::to_string(record)}}));
    ASSERT_EQ(back.status, 302);
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"This company's own tax details and UIA rates are back as they were "
                        "before the EIN change copied another company's.",
                        "success"}}));
    expect_bakery_own("after the put-back");
    EXPECT_EQ(fieldcrypt::is_sealed(c.query_stored("SELECT efw2_employer_pin FROM companies "
                                                   "WHERE id=?",
                                                   {bakery})
                                        .at(0)
                                        .text("efw2_employer_pin")),
              true);
    EXPECT_FALSE(has(b.get("/company/settings").body, "Put back this company"));
    // Acme kept its own all along.
    for (const auto& d : DETAILS)
        EXPECT_TRUE(audit::same(col(acme, d.column), d.acme)) << d.column;

    // Once only.
    b.post("/company/put-back", form({{"record", std::to_string(record)}}));
    EXPECT_EQ(real.flashes(b), (Flashes{{"Those tax details were put back already.", "error"}}));
}

// A PIN kept under an earlier data key (a Recovery Key renewal since) no longer opens: written
// back it would be lost for good, so it stays as it is now and the user is asked to type it.
TEST_F(JoinEin, APinThatNoLongerOpensIsLeftAndAskedFor) {
    auto b = in(bakery);
    ASSERT_EQ(post_ein(b, "381234567", "381234567").status, 302);
    post_ein(b, "38-7654321");
    real.flashes(b);
    const auto record = count("SELECT MAX(id) FROM change_log WHERE field='" +
                              std::string(employer::REPLACED_RECORD) + "'");
    auto c = db::connect(real.db_path);
    auto kept = nlohmann::json::parse(
        c.query_one("SELECT old_value FROM change_log WHERE id=?", {record})->text("old_value"));
    std::string pin = kept["fields"]["efw2_employer_pin"].get<std::string>();
    ASSERT_TRUE(fieldcrypt::is_sealed(pin));
    pin[pin.size() / 2] = pin[pin.size() / 2] == 'A' ? 'B' : 'A'; // sealed under another key
    kept["fields"]["efw2_employer_pin"] = pin;
    // The history is only added to: the same record again, with that PIN.
    c.execute("INSERT INTO change_log (at, company_id, who, win_user, kind, entity, entity_id, "
              "employee_id, field, old_value, new_value, note) SELECT at, company_id, who, "
              "win_user, kind, entity, entity_id, employee_id, field, ?, new_value, note FROM "
              "change_log WHERE id=?",
              {kept.dump(), record});
    const auto altered = c.last_insert_rowid();
    c.commit();
    const auto pin_now = db::value_text(col(bakery, "efw2_employer_pin"));

    b.post("/company/put-back", form({{"record", std::to_string(altered)}}));
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"This company's own tax details and UIA rates are back as they were "
                        "before the EIN change copied another company's.",
                        "success"},
                       {"SSA Employer PIN could not be put back: it was kept under the data key "
                        "before your last Recovery Key renewal. Type it again below.",
                        "warning"}}));
    EXPECT_EQ(db::value_text(col(bakery, "efw2_employer_pin")), pin_now);
    // The other details are its own again.
    EXPECT_EQ(db::value_text(col(bakery, "depositor_schedule")), "monthly");
}

TEST_F(JoinEin, APutBackWaitsUntilTheEinIsTheCompanysOwnAndTakesOnlyItsOwnRecord) {
    auto b = in(bakery);
    ASSERT_EQ(post_ein(b, "381234567", "381234567").status, 302);
    real.flashes(b);
    const auto record = count("SELECT MAX(id) FROM change_log WHERE field='" +
                              std::string(employer::REPLACED_RECORD) + "'");
    b.post("/company/put-back", form({{"record", std::to_string(record)}}));
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"This company still shares its EIN with Acme Tool, so a save would copy "
                        "their tax details over again. Type this company's own EIN and save, "
                        "then put its tax details back.",
                        "error"}}));
    EXPECT_EQ(db::value_text(col(bakery, "depositor_schedule")), "semiweekly");

    auto a = in(acme);
    for (const std::string& other : std::vector<std::string>{std::to_string(record), "0", "x"}) {
        a.post("/company/put-back", form({{"record", other}}));
        EXPECT_EQ(real.flashes(a),
                  (Flashes{{"That record of replaced tax details isn't this company's.", "error"}}))
            << other;
    }
}

// The page offering the put-back figures no form (that would hold the write lock while it is only
// shown): the post finds what putting the details back changes, asks beside the button with its
// tick, and puts them back once it is ticked.
TEST_F(JoinEin, APutBackThatChangesTheW2sMadeIsAskedByThePostNotThePage) {
    auto b = in(bakery);
    ASSERT_EQ(post_ein(b, "381234567", "381234567").status, 302);
    post_ein(b, "38-7654321");
    real.flashes(b);
    // Last year's W-2 copies made while Acme's legal name is the bakery's: they carry it.
    const std::int64_t last = this_year() - 1;
    const auto ann = real.insert("INSERT INTO employees (company_id, first_name, last_name, ssn) "
                                 "VALUES (?, 'Ann', 'Novak', '123-45-6701')",
                                 {bakery});
    const auto run = real.insert(
        "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, status, "
        "run_type) VALUES (?, ?, ?, ?, 'final', 'regular')",
        {bakery, std::to_string(last) + "-06-01", std::to_string(last) + "-06-14",
         std::to_string(last) + "-06-19"});
    real.insert("INSERT INTO pay_lines (run_id, employee_id, gross, fit_wages, ss_wages, "
                "med_wages, state_wages, fit, ss, medicare, mi_tax, net) VALUES (?, ?, 1000, "
                "1000, 1000, 1000, 1000, 80, 62, 14.5, 42.5, 801)",
                {run, ann});
    real.insert("INSERT INTO change_log (at, company_id, kind, entity, note) VALUES (?, ?, 'w2', "
                "'company', ?)",
                {std::to_string(this_year()) + "-01-02 10:00:00", bakery,
                 w2forms::copies_log_note(static_cast<int>(last))});
    const auto record = count("SELECT MAX(id) FROM change_log WHERE field='" +
                              std::string(employer::REPLACED_RECORD) + "'");
    std::vector<std::string> tried;
    Reply page;
    {
        db::testing::WritesTried watch(tried);
        page = b.get("/company/settings");
    }
    ASSERT_TRUE(has(page.body, "Put back this company&#39;s own tax details"));
    EXPECT_EQ(tried, std::vector<std::string>{});
    // The put-back's own form, beside its button.
    const auto put_back_form = [](const std::string& body) {
        const auto at = body.find("id=\"put-back\"");
        return at == std::string::npos ? std::string()
                                       : body.substr(at, body.find("</form>", at) - at);
    };
    EXPECT_FALSE(has(put_back_form(page.body), madeforms::TICK_FIELD));

    auto asked = b.post("/company/put-back", form({{"record", std::to_string(record)}}));
    ASSERT_EQ(asked.status, 200);
    EXPECT_TRUE(has(asked.body, "the " + std::to_string(last) + " W-2 of Ann Novak")) << asked.body;
    EXPECT_TRUE(has(put_back_form(asked.body), std::string("name=\"") + madeforms::TICK_FIELD));
    expect_asked_tick_drawn(asked.body);
    EXPECT_EQ(db::value_text(col(bakery, "depositor_schedule")), "semiweekly");

    auto back = b.post("/company/put-back",
                       form({{"record", std::to_string(record)}, {madeforms::TICK_FIELD, "1"}}));
    ASSERT_EQ(back.status, 302);
    expect_bakery_own("after the put-back ticked");
}

// ---- pay before this program stays as figured ----

TEST_F(JoinEin, CopyingTaxDetailsLeavesTheOtherCompanysPayBeforeThisProgramAsFigured) {
    // The bakery's pay before this program, last year's fourth quarter, figured at its own rate
    // of that year: $5,000 of wages at 2.5% is $125.00 of UIA; FUTA at 0.6% is $30.00.
    const auto emp = real.insert("INSERT INTO employees (company_id, first_name, last_name) "
                                 "VALUES (?, 'Ann', 'Lee')",
                                 {bakery});
    real.insert("INSERT INTO prior_wages (company_id, employee_id, year, quarter, through_date, "
                "gross, ss_wages, med_wages, futa_subject, suta_subject, futa_wages, futa, "
                "suta_wages, suta) VALUES (?, ?, ?, 4, ?, 5000, 5000, 5000, 5000, 5000, 5000, 30, "
                "5000, 125)",
                {bakery, emp, this_year() - 1, std::to_string(this_year() - 1) + "-12-31"});
    auto figured = [&] {
        auto c = db::connect(real.db_path);
        const auto r = c.query_one("SELECT futa_wages, futa, suta_wages, suta FROM prior_wages "
                                   "WHERE employee_id=?",
                                   {emp});
        return r->text("futa_wages") + " " + r->text("futa") + " " + r->text("suta_wages") + " " +
               r->text("suta");
    };
    const std::string as_figured = "5000.0 30.0 5000.0 125.0";

    auto b = in(bakery);
    ASSERT_EQ(post_ein(b, "381234567", "381234567").status, 302);
    EXPECT_EQ(figured(), as_figured) << "joining the EIN";
    // Acme has no rate of last year: the bakery keeps its own for that year.
    EXPECT_EQ(rates(bakery),
              std::to_string(this_year() - 1) + ":0.025 " + std::to_string(this_year()) + ":0.031");

    // Acme's save with a new UIA rate, a 501(c)(3) start this year and the other wage base
    // copies them to the bakery; its pay before this program stays as figured.
    auto a = in(acme);
    a.post("/company/settings", form({{"name", "Acme Tool"},
                                      {"ein", "38-1234567"},
                                      {"suta_rate_pct", "3.5"},
                                      {"suta_rate_year", std::to_string(this_year())},
                                      {"suta_wage_base_mode", "delinquent"},
                                      {"benefits_shown", "1"},
                                      {"org_501c3", "on"},
                                      {"org_501c3_year", std::to_string(this_year())}}));
    EXPECT_EQ(db::value_text(col(bakery, "org_501c3")), "1");
    EXPECT_EQ(rates(bakery),
              std::to_string(this_year() - 1) + ":0.025 " + std::to_string(this_year()) + ":0.035");
    EXPECT_EQ(figured(), as_figured) << "copying out from Acme";

    // The bakery's own rate of this year figures its pay before this program again: last year's
    // quarter still takes last year's rate, not this year's 4%.
    b.post("/company/settings", form({{"name", "Acme Bakery"},
                                      {"ein", "38-1234567"},
                                      {"suta_rate_pct", "4"},
                                      {"suta_rate_year", std::to_string(this_year())}}));
    EXPECT_EQ(rates(bakery),
              std::to_string(this_year() - 1) + ":0.025 " + std::to_string(this_year()) + ":0.04");
    EXPECT_EQ(figured(), as_figured) << "figured again after the copies";
}

} // namespace
