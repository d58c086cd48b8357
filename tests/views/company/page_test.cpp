// The Company Setup page as drawn through the real frame: what it shows of a stored company, what
// it never shows (full bank numbers, stored passwords), and the page drawn again after a refused
// save with what was typed.
#include "support/real_app.hpp"

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>

#include "core/dates.hpp"
#include "store/setting_keys.hpp"
#include "views/company/choices.hpp"
#include "views/company/setup.hpp"

#include "section_table.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

int this_year() {
    return static_cast<int>(std::chrono::year_month_day{dates::local_today()}.year());
}

// The option of a select that is chosen, as the page writes it.
std::string selected(const std::string& value, const std::string& label) {
    return "<option value=\"" + escaped(value) + "\" selected>" + escaped(label) + "</option>";
}

struct CompanyPage : ::testing::Test {
    RealApp real;
    std::int64_t cid = 0;
    Browser b;

    void SetUp() override {
        cid = real.insert("INSERT INTO companies (name, address, ein) VALUES ('Acme Tool', "
                          "'1 Main St', '38-1234567')");
        {
            auto c = db::connect(real.db_path);
            db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(cid));
        }
        // A refused save draws the page again from the stored row with what was typed over it.
        web::Blueprint extra("main");
        extra.route("/company/test-refused", {"POST"}, "test_refused", [](web::Request& rq) {
            db::Row shown = *rq.g.company;
            shown.at("tz_name") = db::Value(std::string("Mars/Base"));
            shown.at("name") = db::Value(std::string("Acme <Typed>"));
            shown.at("fund_by_file") = db::Value(std::int64_t(1));
            shown.at("fund_pay_account") = db::Value(std::string("12345X"));
            shown.at("check_account") =
                db::Value(views::company_setup::masked_number(rq.g.company->text("check_account")));
            return views::company_setup::company_page(rq, shown, std::string("abc"),
                                                      {"tz_name", "", "fund_gen_routing"},
                                                      std::string("2,7"), std::string(""));
        });
        real.app->register_blueprint(extra);
        b = real.as();
    }
    void store(const std::string& assignments, const db::Params& params = {}) {
        db::Params all = params;
        all.push_back(cid);
        auto c = db::connect(real.db_path);
        c.execute("UPDATE companies SET " + assignments + " WHERE id=?", all);
        c.commit();
    }
    std::string page() {
        auto r = b.get("/company/settings");
        EXPECT_EQ(r.status, 200);
        return r.body;
    }
};

TEST_F(CompanyPage, ShowsTheStoredSettings) {
    store("tz_name='America/Chicago', workweek_start_time='06:30', payday_day=4, "
          "check_style='middle', fund_default='everything', vac_steps='[[0.0, 1.0], [5.0, 2.0]]'");
    const std::string body = page();
    EXPECT_TRUE(has(body, "value=\"Acme Tool\""));
    EXPECT_TRUE(has(body, selected("America/Chicago", "Central time (America/Chicago)")));
    EXPECT_TRUE(has(body, selected("06:30", "6:30 a.m.")));
    EXPECT_TRUE(has(body, selected("4", "Friday")));
    EXPECT_TRUE(has(body, selected("everything", "Everything paid from the payroll account")));
    EXPECT_TRUE(has(body, "id=\"style_middle\" name=\"check_style\" value=\"middle\" checked"));
    EXPECT_TRUE(has(body, "name=\"step_years\" value=\"5\""));
    // The markers that tell the save which sections were on the page.
    for (const char* marker :
         {"benefits_shown", "wc_shown", "filing_reminders_shown", "vac_steps_rows", "fund_default",
          "esta_additional_employees", "vac_avg_basis_default", "sick_choice"})
        EXPECT_TRUE(has(body, std::string("name=\"") + marker + "\"")) << marker;
}

// The Dashboard's getting-started buttons open the page at these places.
TEST_F(CompanyPage, HoldsThePlacesTheGettingStartedStepsOpen) {
    const std::string body = page();
    for (const char* id : {"step-business", "step-schedule", "step-taxes", "step-paying"})
        EXPECT_TRUE(has(body, std::string("id=\"") + id + "\"")) << id;
}

TEST_F(CompanyPage, BankNumbersShowOnlyTheirLastFourAndSecretsNeverShow) {
    store("check_routing='091000019', check_account='5551234567', ach_offset_account='99887766',"
          " fund_gen_account='12-34-5678', fund_pay_account='445566778899', "
          "email_password_enc='mail-password-kept-here', acct_password_enc='acct-secret-here', "
          "efw2_employer_pin='PIN98765'");
    const std::string body = page();
    for (const char* full : {"091000019", "5551234567", "99887766", "12-34-5678", "445566778899",
                             "mail-password-kept-here", "acct-secret-here", "PIN98765"})
        EXPECT_FALSE(has(body, full)) << full;
    EXPECT_TRUE(has(body, "name=\"check_account\" value=\"\u2022\u2022\u2022\u20224567\""));
    EXPECT_TRUE(has(body, "name=\"fund_gen_account\" value=\"\u2022\u2022\u2022\u20225678\""));
}

TEST_F(CompanyPage, AZoneOrTimeOutsideTheListsIsOfferedUnderItsOwnName) {
    store("tz_name='America/Boise', workweek_start_time='07:15'");
    const std::string body = page();
    EXPECT_TRUE(has(body, selected("America/Boise", "America/Boise")));
    EXPECT_TRUE(has(body, selected("07:15", "07:15")));
    store("tz_name='', workweek_start_time=''");
    const std::string plain = page();
    EXPECT_TRUE(
        has(plain, selected("America/Detroit", "Michigan - Eastern time (America/Detroit)")));
    EXPECT_TRUE(has(plain, selected("00:00", "midnight (12:00 a.m.) at the start of the day")));
}

// The folded schedule settings say what the company has: a new company's workweek is Sunday's.
TEST_F(CompanyPage, TheScheduleFoldSaysTheZoneAndWorkweekSet) {
    store("workweek_start_day=6, tz_name=''");
    std::string body = page();
    EXPECT_TRUE(has(body, selected("6", "Sunday")));
    EXPECT_TRUE(has(body, "now: Michigan - Eastern time, the workweek from Sunday</span>")) << body;
    EXPECT_FALSE(has(body, "the workweek from Monday"));
    store("workweek_start_day=2, tz_name='America/Chicago'");
    body = page();
    EXPECT_TRUE(has(body, "now: Central time, the workweek from Wednesday</span>"));
}

// A link is drawn only for a sign-in that may follow it: the payroll clerk may not open the
// Companies page.
TEST_F(CompanyPage, TheCompaniesLinkIsTheOwnersOnly) {
    const std::string link = "<a href=\"/companies\">Companies</a>";
    EXPECT_TRUE(has(page(), link));
    real.insert("INSERT INTO app_users (username, role) VALUES ('clerk', 'payroll')");
    Browser clerk = real.as("clerk", "payroll");
    const auto r = clerk.get("/company/settings");
    ASSERT_EQ(r.status, 200) << r.location();
    EXPECT_FALSE(has(r.body, link)) << "the clerk would be told the page is not theirs";
    EXPECT_NE(clerk.get("/companies").status, 200);
}

// The deposit schedule sends the owner here to type the lookback's 941 totals: the note beside
// the schedule leads to the page that takes them.
TEST_F(CompanyPage, AnUnknownLookbackLeadsToCompanyTotalsAndDeposits) {
    const std::string body = page();
    const auto at = body.find("id=\"lookback-missing\"");
    ASSERT_NE(at, std::string::npos) << "a company with no payroll has no lookback yet";
    const std::string note = body.substr(at, body.find("</p>", at) - at);
    EXPECT_TRUE(has(note, "<a href=\"/employees/prior-company\">Company totals and deposits</a>"))
        << note;
}

TEST_F(CompanyPage, ThePayMethodShownFollowsTheSwitchesWhenNoneWasChosen) {
    struct Case {
        const char* assignments;
        const char* key;
    };
    for (const Case& c :
         {Case{"feature_direct_deposit=1, feature_checks=1, check_method='handwritten', "
               "pay_method=''",
               "dd_handwritten"},
          Case{"feature_direct_deposit=1, feature_checks=1, check_method='', pay_method=''",
               "dd_printed"},
          Case{"feature_direct_deposit=0, feature_checks=0, pay_method=''", "other"},
          Case{"feature_direct_deposit=0, feature_checks=0, pay_method='printed'", "printed"}}) {
        store(c.assignments);
        std::string label;
        for (const auto& m : views::company_setup::PAY_METHODS)
            if (std::string(m.key) == c.key)
                label = m.label;
        EXPECT_TRUE(has(page(), selected(c.key, label))) << c.key;
    }
}

TEST_F(CompanyPage, SickRateIsShownAsAFractionWithItsWarning) {
    store("sick_method='accrue', sick_small_frontload=0, sick_accrual_rate=0.025");
    const std::string low = page();
    EXPECT_TRUE(has(low, "name=\"sick_accrual_rate\" value=\"1/40\""));
    EXPECT_TRUE(has(low, "Warning: a sick accrual rate of 1/40 (1 hour per 40 hours worked) is "
                         "below the Michigan Earned Sick Time Act minimum"));
    store("sick_accrual_rate=?", {db::Value(1.0 / 30.0)});
    const std::string minimum = page();
    EXPECT_TRUE(has(minimum, "name=\"sick_accrual_rate\" value=\"1/30\""));
    EXPECT_FALSE(has(minimum, "Warning: a sick accrual rate"));
    store("sick_small_frontload=1, sick_accrual_rate=0.025");
    const std::string frontload = page();
    EXPECT_FALSE(has(frontload, "Warning: a sick accrual rate"));
    EXPECT_TRUE(has(frontload, selected("frontload_minimum",
                                        "Give the Michigan minimum each January (40 or 72 hours, "
                                        "no carryover)")));
}

TEST_F(CompanyPage, WeeksBeforeTheProgramAreShownForTheYearsTheyBelongTo) {
    const int y = this_year();
    store("esta_preapp_year=?, esta_preapp_weeks_cur=15, esta_preapp_weeks_prev=3",
          {db::Value(std::int64_t(y - 1))});
    const std::string body = page();
    EXPECT_TRUE(has(body, "name=\"esta_preapp_weeks_cur\" value=\"0\""));
    EXPECT_TRUE(has(body, "name=\"esta_preapp_weeks_prev\" value=\"15\""));
}

TEST_F(CompanyPage, UiaRateBoxAndTheRatesByYear) {
    const int y = this_year();
    real.insert("INSERT INTO suta_rates (company_id, year, rate) VALUES (?, ?, 0.031)",
                {cid, db::Value(std::int64_t(y))});
    const std::string body = page();
    EXPECT_TRUE(has(body, "name=\"suta_rate_pct\" value=\"3.1\""));
    EXPECT_TRUE(has(body, "name=\"suta_rate_year\" value=\"" + std::to_string(y) + "\""));
    EXPECT_TRUE(has(body, std::to_string(y) + ": 3.1%"));
}

TEST_F(CompanyPage, CheckStylesComeWithTheirDrawings) {
    const std::string body = page();
    const std::regex drawing("<svg[^>]*viewBox=\"0 0 85 110\" width=\"96\" height=\"124\"");
    EXPECT_EQ(std::distance(std::sregex_iterator(body.begin(), body.end(), drawing),
                            std::sregex_iterator()),
              3);
    const auto top = body.find("Check on top"), middle = body.find("Check in the middle"),
               bottom = body.find("Check on the bottom");
    ASSERT_NE(top, std::string::npos);
    EXPECT_LT(top, middle);
    EXPECT_LT(middle, bottom);
}

TEST_F(CompanyPage, DrawsWithoutATaxTableAndAVisitWritesNothing) {
    {
        auto c = db::connect(real.db_path);
        c.execute("DELETE FROM tax_tables");
        c.commit();
    }
    auto c = db::connect(real.db_path);
    const std::string row_before = db::get_company(c, cid)->text("esta_large_since");
    const auto years_before = real.count("SELECT COUNT(*) FROM esta_years");
    const std::string body = page();
    EXPECT_TRUE(has(body, "Company Setup"));
    EXPECT_FALSE(has(body, "id=\"city-list\""));
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM esta_years"), years_before);
    EXPECT_EQ(db::get_company(c, cid)->text("esta_large_since"), row_before);
}

TEST_F(CompanyPage, TheCityListLinksOnlyToWebAddresses) {
    const std::string body = page();
    if (!has(body, "id=\"city-list\""))
        GTEST_SKIP() << "no tax table with cities installed";
    const std::regex link("<a href=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), link);
         it != std::sregex_iterator(); ++it) {
        const std::string href = (*it)[1].str();
        // The table of sections links within the page, to ids the page holds.
        if (href.starts_with("#")) {
            EXPECT_TRUE(has(body, " id=\"" + href.substr(1) + "\"")) << href;
            continue;
        }
        EXPECT_TRUE(href.starts_with("https://") || href.starts_with("http://") ||
                    href.starts_with("/"))
            << href;
    }
    EXPECT_TRUE(has(body, "Detroit"));
}

// The table at the top links to each of the page's sections by an id the page holds, and no
// section is left out of it; the city rates sit folded behind their Show button.
TEST_F(CompanyPage, TheSectionTableLinksToEverySectionAndTheCityRatesAreFolded) {
    const std::string body = page();
    const auto table = section_table(body);
    ASSERT_TRUE(table.found);
    EXPECT_EQ(table.targets, (std::vector<std::string>{"company-basics", "pay-schedule", "paying",
                                                       "taxes", "sick-time", "vacation", "features",
                                                       "workers-comp", "funding", "company-save"}));
    EXPECT_EQ(table.dangling, std::vector<std::string>{});
    EXPECT_EQ(table.left_out, std::vector<std::string>{});
    EXPECT_EQ(table.untitled, std::vector<std::string>{});
    const auto folded = body.find("<details id=\"city-rates\"><summary><span "
                                  "class=\"fold-show\">Show</span>");
    ASSERT_NE(folded, std::string::npos);
    EXPECT_LT(folded, body.find("id=\"city-list\""));
    EXPECT_TRUE(has(body, "<script src=\"/static/unsaved.js\"></script>"));
    EXPECT_TRUE(has(body, "id=\"company-form\" autocomplete=\"off\" data-unsaved-warning>"));
}

TEST_F(CompanyPage, ARefusedSaveShowsWhatWasTypedAndMarksTheFields) {
    store("check_account='5551234567'");
    auto r = b.post("/company/test-refused", form({{"mileage_rate", "99"},
                                                   {"wc_shown", "1"},
                                                   {"wc_code_2", "8810"},
                                                   {"wc_rate_2", "x"},
                                                   {"wc_code_3", "8832"},
                                                   {"wc_rate_3", " $1.50 "},
                                                   {"wc_code_4", "5403"}}));
    ASSERT_EQ(r.status, 200);
    // Nothing of it is saved yet, so leaving the page asks first.
    EXPECT_TRUE(has(r.body, "data-unsaved-warning=\"refused\">"));
    EXPECT_TRUE(has(r.body, "value=\"Acme &lt;Typed&gt;\""));
    EXPECT_TRUE(has(r.body, selected("Mars/Base", "Mars/Base")));
    EXPECT_TRUE(has(r.body, "name=\"tz_name\" aria-invalid=\"true\" class=\"bad\""));
    EXPECT_TRUE(has(r.body, "name=\"fund_gen_routing\" value=\"\" aria-invalid=\"true\""));
    EXPECT_FALSE(has(r.body, "name=\"ein\" value=\"38-1234567\" aria-invalid"));
    EXPECT_TRUE(has(r.body, "name=\"sick_accrual_rate\" value=\"abc\""));
    EXPECT_TRUE(has(r.body, "name=\"suta_rate_pct\" value=\"2,7\""));
    EXPECT_TRUE(has(r.body, "name=\"suta_rate_year\" value=\"" + std::to_string(this_year())));
    EXPECT_TRUE(has(r.body, "name=\"mileage_rate\" value=\"99\""));
    EXPECT_TRUE(has(r.body, "name=\"wc_code_2\" value=\"8810\""));
    EXPECT_TRUE(has(r.body, "name=\"wc_code_6\" value=\"\""));
    // A class rate comes back as typed, never as a number it isn't; a blank row stays blank.
    EXPECT_TRUE(has(r.body, "name=\"wc_rate_2\" value=\"x\""));
    EXPECT_TRUE(has(r.body, "name=\"wc_rate_3\" value=\" $1.50 \""));
    EXPECT_TRUE(has(r.body, "name=\"wc_rate_4\" value=\"\""));
    EXPECT_TRUE(has(r.body, "name=\"wc_rate_6\" value=\"\""));
    EXPECT_TRUE(has(r.body, "id=\"f_fund_by_file\" name=\"fund_by_file\" value=\"1\" checked"));
    // A number just typed comes back as typed; a stored one posted back masked stays masked.
    EXPECT_TRUE(has(r.body, "name=\"fund_pay_account\" value=\"12345X\""));
    EXPECT_TRUE(has(r.body, "name=\"check_account\" value=\"\u2022\u2022\u2022\u20224567\""));
    EXPECT_FALSE(has(r.body, "5551234567"));
}

TEST_F(CompanyPage, TheChoiceListsCarryTheirOwnLabels) {
    struct Case {
        const char* assignments;
        const char* value;
        const char* label;
    };
    for (const Case& c : {
             Case{"business_type=''", "", "Not chosen"},
             Case{"business_type='sole_prop'", "sole_prop", "Sole proprietor (including a DBA)"},
             Case{"business_type='mmllc'", "mmllc", "Multi-member LLC (partnership)"},
             Case{"business_type='corp'", "corp", "Corporation"},
             Case{"business_type='nonprofit'", "nonprofit", "Nonprofit organization"},
             Case{"simple_plan_kind='standard'", "standard", "Standard SIMPLE limit"},
             Case{"simple_plan_kind='applicable'", "applicable",
                  "Higher limit (25 or fewer employees, or plan elects it)"},
         }) {
        store(c.assignments);
        EXPECT_TRUE(has(page(), selected(c.value, c.label))) << c.assignments;
    }
}

TEST_F(CompanyPage, TheSharedEinLabelNamesEveryCompanyInIdOrder) {
    const auto bakery = real.insert("INSERT INTO companies (name, ein, suta_rate, "
                                    "efw2_employer_pin) VALUES ('Acme Bakery', '381234567', "
                                    "0.031, 'PIN24680')");
    {
        auto c = db::connect(real.db_path);
        db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(bakery));
    }
    // The bakery has the higher id, so it comes second in the label of its own page.
    const std::string body = page();
    EXPECT_TRUE(has(body, "This EIN is also used by Acme Tool."));
    EXPECT_TRUE(has(body, "EIN 38-1234567: Acme Tool + Acme Bakery"));
    // Where the two still differ, a secret shown as hidden only.
    // A rate reads as the percent typed for it, not the stored fraction.
    EXPECT_TRUE(has(body, "<tr><td>UIA tax rate</td><td>3.1%</td><td>Acme Tool</td>"
                          "<td>2.7%</td></tr>"))
        << body;
    EXPECT_TRUE(has(body, "<tr><td>SSA Employer PIN</td><td>(hidden)</td><td>Acme Tool</td>"
                          "<td>(blank)</td></tr>"));
    EXPECT_FALSE(has(body, "PIN24680"));
}

TEST_F(CompanyPage, ASharedEinNamesTheOtherCompaniesAndAsksAboutASeparateEntity) {
    const std::string alone = page();
    EXPECT_FALSE(has(alone, "id=\"shared-ein\""));
    EXPECT_FALSE(has(alone, "EIN 38-1234567:"));
    real.insert("INSERT INTO companies (name, ein, business_type) VALUES ('Acme Bakery', "
                "'381234567', 'sole_prop')");
    const std::string shared = page();
    EXPECT_TRUE(has(shared, "This EIN is also used by Acme Bakery."));
    EXPECT_TRUE(has(shared, "EIN 38-1234567: Acme Tool + Acme Bakery"));
    EXPECT_FALSE(has(shared, "Is this company a separate LLC or corporation?"));
    real.insert("UPDATE companies SET business_type='smllc' WHERE name='Acme Bakery'");
    EXPECT_TRUE(has(page(), "Is this company a separate LLC or corporation?"));
    store("ein_shared_ok=1");
    EXPECT_FALSE(has(page(), "Is this company a separate LLC or corporation?"));
}

TEST_F(CompanyPage, WithoutACompanyThePageSendsYouToTheCompanies) {
    real.insert("DELETE FROM companies");
    auto r = b.get("/company/settings");
    EXPECT_EQ(r.status, 302);
}

} // namespace

namespace {

// Every box of the page that a refusal may name has its place for the sentence under it, so a
// sentence said beside a box is never lost; what no box holds is said at the top.
TEST(CompanyPageBoxes, EveryBoxSaidBesideHasItsPlaceUnderTheBox) {
    std::ifstream in(TW_SOURCE_DIR "/payroll_app/templates/company_settings.html");
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(page.empty());
    std::set<std::string> names;
    static const std::regex box(R"re(<(?:input|select) [^>]*name="([a-z_0-9]+)")re");
    for (auto it = std::sregex_iterator(page.begin(), page.end(), box);
         it != std::sregex_iterator(); ++it)
        names.insert((*it)[1].str());
    std::size_t beside = 0;
    for (const auto& name : names) {
        if (!views::company_setup::said_beside(name))
            continue;
        ++beside;
        EXPECT_NE(page.find("id=\"err-" + name + "\""), std::string::npos) << name;
        EXPECT_NE(page.find("aria-describedby=\"err-" + name + "\""), std::string::npos) << name;
    }
    EXPECT_GE(beside, 70u);
    // The workers' comp rows draw theirs by row; a field of no box is said at the top.
    EXPECT_TRUE(views::company_setup::said_beside("wc_rate_3"));
    for (const char* none : {"", "check_method", "vac_steps", "wc_classes", "wc_rate_x"})
        EXPECT_FALSE(views::company_setup::said_beside(none)) << none;
}

} // namespace
