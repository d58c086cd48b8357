// The main pages other than the Dashboard: companies (add, switch, delete), the demo company,
// Help with the version check and the notices' answers, the support file and the data folder
// choice.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/dates.hpp"
#include "core/zip_memory.hpp"
#include "output/made_forms_watch.hpp"
#include "output/reports/filings.hpp"
#include "output/support.hpp"
#include "platform/build_info.hpp"
#include "shared/form_once_support.hpp"
#include "store/form_token.hpp"
#include "support/real_app.hpp"
#include "support/smtp_server.hpp"
#include "taxes/autoupdate/newversion.hpp"
#include "tw/version.hpp"

#include "made_ask_check.hpp"

namespace tw::testing_views {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::ordered_json;
using tw::testing::SmtpServer;

std::string today_plus(int days) {
    return dates::iso(dates::local_today() + std::chrono::days(days));
}

struct MainPages : ::testing::Test {
    RealApp a;
    Browser owner = a.as();

    std::int64_t company(const std::string& name, bool demo = false) {
        return a.insert("INSERT INTO companies (name, is_demo) VALUES (?, ?)",
                        {db::Value(name), db::Value(std::int64_t(demo))});
    }
    std::int64_t employee(std::int64_t company_id, const std::string& location = "") {
        return a.insert("INSERT INTO employees (company_id, first_name, last_name, location) "
                        "VALUES (?, 'Pat', 'Sample', ?)",
                        {db::Value(company_id), db::Value(location)});
    }
    void setting(const std::string& key, const std::string& value) {
        auto c = db::connect(a.db_path);
        db::set_setting(c, key, db::Value(value));
    }
    std::pair<std::string, std::string> last_flash(Browser& b) {
        auto all = a.flashes(b);
        return all.empty() ? std::pair<std::string, std::string>{} : all.back();
    }
    std::int64_t session_company(Browser& b) {
        auto s = b.session();
        return s.contains("company_id") && s["company_id"].is_number_integer()
                   ? s["company_id"].get<std::int64_t>()
                   : 0;
    }
};

// ---- Companies ------------------------------------------------------------------------------

// The add form sent twice: one company, and both answers choose it and go to its setup, so
// whichever answer the browser keeps last, the setup filled in next is the new company's.
TEST_F(MainPages, ANewCompanySentTwiceIsAddedOnceAndBothAnswersChooseIt) {
    const auto old = company("Old Shop");
    setting("current_company_id", std::to_string(old));
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "released together" : "one after the other");
        const std::string name = together ? "Second Shop" : "First Shop";
        const std::string token =
            form_once_cases::token_after(owner.get("/companies").body, "action=\"/companies\"");
        ASSERT_TRUE(form_token::read(token));
        a.flashes(owner);
        const std::string body = form({{"name", name}, {"form_token", token}});
        auto sent = form_once_cases::post_from_two_tabs(owner, "/companies", body, together);
        EXPECT_EQ(a.count("SELECT COUNT(*) FROM companies WHERE name = '" + name + "'"), 1);
        const auto made = a.count("SELECT id FROM companies WHERE name = '" + name + "'");
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(sent.answers[i].location(), "/company/settings") << i;
            EXPECT_EQ(session_company(sent.tabs[i]), made) << i;
        }
        const auto said = form_once_cases::flashes_of(a, sent);
        EXPECT_EQ(std::count(said.begin(), said.end(),
                             std::pair<std::string, std::string>{form_once_cases::again("company"),
                                                                 "info"}),
                  1);
        owner = sent.tabs[1];
    }
}

TEST_F(MainPages, AddingACompanyTrimsTheNameStoresTheStartingSettingsAndChoosesIt) {
    auto r = owner.post("/companies", form({{"name", "  Acme Tool  "}}));
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/company/settings");
    EXPECT_EQ(last_flash(owner),
              (std::pair<std::string, std::string>{
                  "Company created. Fill in the setup details below.", "success"}));
    auto c = db::connect(a.db_path);
    auto row = c.query_one("SELECT * FROM companies WHERE name = 'Acme Tool'");
    ASSERT_TRUE(row);
    const std::pair<const char*, const char*> expected[] = {{"state", "MI"},
                                                            {"workweek_start_day", "6"},
                                                            {"sick_midyear_mode", "prorate"},
                                                            {"sick_prorate_method", "days"},
                                                            {"esta_increase_timing", "law"},
                                                            {"ret_limit_stop", "1"},
                                                            {"email_pin_length", "12"},
                                                            {"hol_normal_day_only", "1"},
                                                            {"email_pin_kind", "random"}};
    for (const auto& [column, value] : expected)
        EXPECT_EQ(row->text(column), value) << column;
    const auto id = row->integer("id");
    EXPECT_EQ(a.setting("current_company_id"), std::to_string(id));
    EXPECT_EQ(session_company(owner), id);
}

TEST_F(MainPages, ABlankCompanyNameIsRefusedOnThePageItself) {
    for (const std::string body : {"name=+++", "x=1"}) {
        auto r = owner.post("/companies", body);
        EXPECT_EQ(r.status, 200) << body;
        EXPECT_TRUE(has(r.body, "Company name is required.")) << body;
    }
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM companies"), 0);
}

TEST_F(MainPages, TheCompanyListCountsActiveEmployeesAndShowsOnlyNamesAndNumbers) {
    const auto acme = company("Acme Tool");
    employee(acme);
    employee(acme);
    a.insert("UPDATE companies SET ein = '381234567' WHERE id = ?", {db::Value(acme)});
    auto page = owner.get("/companies");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "Acme Tool"));
    EXPECT_TRUE(has(page.body, "<td class=\"num\">2</td>"));
    EXPECT_FALSE(has(page.body, "381234567"));
}

TEST_F(MainPages, ADeletedCompanysNumberIsNeverGivenAgain) {
    setting("backup_local_dir", (a.dir.path() / "backups").string());
    company("First");
    const auto second = company("Second");
    owner.post("/company/switch", "company_id=" + std::to_string(second));
    owner.post("/company/delete", form({{"confirm", "Second"}}));
    ASSERT_EQ(a.count("SELECT COUNT(*) FROM companies"), 1);
    owner.post("/companies", form({{"name", "Third"}}));
    auto c = db::connect(a.db_path);
    EXPECT_GT(c.query_one("SELECT id FROM companies WHERE name = 'Third'")->integer("id"), second);
}

// A company of a shared EIN takes its pay off the returns the EIN filed when it is deleted: the
// delete asks first, names the return of the other company it changes and deletes nothing
// without the tick.
TEST_F(MainPages, DeletingACompanyWhosePayAFiledReturnOfItsEinCountsAsksFirst) {
    setting("backup_local_dir", (a.dir.path() / "backups").string());
    const auto bakery = company("Bakery"), cafe = company("Cafe");
    a.insert("UPDATE companies SET ein = '38-1234567', ein_shared_ok = 1");
    const auto eve = employee(cafe);
    const auto run = a.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                              "pay_date, status, run_type) VALUES (?, '2026-03-02', '2026-03-15', "
                              "'2026-03-13', 'final', 'regular')",
                              {db::Value(cafe)});
    a.insert("INSERT INTO pay_lines (run_id, employee_id, gross, fit_wages, ss_wages, med_wages, "
             "state_wages, fit, ss, medicare, net) VALUES (?, ?, 2400, 2400, 2400, 2400, 2400, "
             "201, 148.80, 34.80, 2015.40)",
             {db::Value(run), db::Value(eve)});
    a.insert("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES (?, '941', "
             "'2026-Q1', '2026-04-20')",
             {db::Value(bakery)});
    owner.post("/company/switch", "company_id=" + std::to_string(cafe));
    const auto refused = owner.post("/company/delete", form({{"confirm", "Cafe"}}));
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM companies"), 2);
    EXPECT_TRUE(has(refused.body, "Not deleted: the Form 941 of Q1 2026 was marked filed on "
                                  "04/20/2026, and deleting this company changes the Form 941 of "
                                  "Q1 2026 (Bakery): it needs a Form 941-X."))
        << refused.body;
    EXPECT_TRUE(has(refused.body, "name=\"confirm_w2\"")) << refused.body;
    expect_asked_tick_drawn(refused.body);

    owner.post("/company/delete", form({{"confirm", "Cafe"}, {"confirm_w2", "1"}}));
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM companies"), 1);
}

// The returns the company marked filed are its EIN's: deleted, it hands its marks and the
// returns kept as filed to the other company of the EIN, so the delete asks what its pay changes
// in them and the other company still reads them filed, beside what differs.
TEST_F(MainPages, DeletingTheCompanyThatMarkedTheEinsReturnsHandsThemToItsSister) {
    setting("backup_local_dir", (a.dir.path() / "backups").string());
    const auto bakery = company("Bakery"), cafe = company("Cafe");
    a.insert("UPDATE companies SET ein = '38-1234567', ein_shared_ok = 1");
    const auto ann = employee(bakery);
    const auto run = a.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                              "pay_date, status, run_type) VALUES (?, '2026-03-02', '2026-03-15', "
                              "'2026-03-13', 'final', 'regular')",
                              {db::Value(bakery)});
    a.insert("INSERT INTO pay_lines (run_id, employee_id, gross, fit_wages, ss_wages, med_wages, "
             "state_wages, fit, ss, medicare, net) VALUES (?, ?, 2400, 2400, 2400, 2400, 2400, "
             "201, 148.80, 34.80, 2015.40)",
             {db::Value(run), db::Value(ann)});
    a.insert("INSERT INTO filings (company_id, form, period_key, filed_date) VALUES (?, '941', "
             "'2026-Q1', '2026-04-20')",
             {db::Value(bakery)});
    {
        auto c = db::connect(a.db_path);
        madeforms::keep_now(c, bakery, dates::local_today());
    }
    owner.post("/company/switch", "company_id=" + std::to_string(bakery));
    const auto refused = owner.post("/company/delete", form({{"confirm", "Bakery"}}));
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM companies"), 2);
    EXPECT_TRUE(has(refused.body, "Not deleted: the Form 941 of Q1 2026 was marked filed on "
                                  "04/20/2026, and deleting this company changes the Form 941 of "
                                  "Q1 2026"))
        << refused.body;
    EXPECT_TRUE(has(refused.body, "it needs a Form 941-X.")) << refused.body;

    owner.post("/company/delete", form({{"confirm", "Bakery"}, {"confirm_w2", "1"}}));
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM companies"), 1);
    auto c = db::connect(a.db_path);
    EXPECT_TRUE(filings::filed(c, cafe).contains({"941", "2026-Q1"}));
    const auto differs =
        madeforms::difference(c, *db::get_company(c, cafe), "941", "2026-Q1", dates::local_today());
    ASSERT_TRUE(differs);
    EXPECT_FALSE(differs->lines.empty());
    EXPECT_NE(differs->fix.find("941-X"), std::string::npos) << differs->fix;
}

TEST_F(MainPages, SwitchingRefusesNumbersThatNameNoCompany) {
    const auto acme = company("Acme Tool");
    const auto gone = company("Gone");
    a.insert("DELETE FROM companies WHERE id = ?", {db::Value(gone)});
    owner.post("/company/switch", "company_id=" + std::to_string(acme));
    a.flashes(owner);
    for (const std::string& typed :
         std::vector<std::string>{"abc", "0", "", "-1", "1.5", std::to_string(gone)}) {
        auto r = owner.post("/company/switch", "company_id=" + typed);
        ASSERT_EQ(r.status, 302) << typed;
        EXPECT_EQ(r.location(), "/companies") << typed;
        EXPECT_EQ(last_flash(owner),
                  (std::pair<std::string, std::string>{
                      "That company wasn't found. Nothing was changed.", "error"}))
            << typed;
        EXPECT_EQ(session_company(owner), acme) << typed;
    }
}

TEST_F(MainPages, SwitchingGoesBackOnlyToAPageOfThisProgramWithoutARecordNumber) {
    const auto acme = company("Acme Tool");
    struct Case {
        const char* referer;
        const char* lands;
    };
    const Case cases[] = {
        {"http://127.0.0.1:5000/employees/", "/employees/"},
        {"http://127.0.0.1:5000/payroll/?year=2025", "/payroll/?year=2025"},
        {"http://127.0.0.1:5000/employees/12", "/"},
        {"http://127.0.0.1:5000/payroll/7/edit", "/"},
        {"http://127.0.0.1:5000/employees/12?tab=pay", "/"},
        {"http://127.0.0.1:5000/reports/2026", "/"},
        {"http://127.0.0.1:5000/v2x/a1/", "/v2x/a1/"},
        {"http://127.0.0.1:5000/w2/2025x", "/w2/2025x"},
        {"http://127.0.0.1:5000/employees/?id=/12", "/employees/?id=/12"},
        {"http://127.0.0.1:5000/company/switch", "/"},
        {"http://127.0.0.1:5000", "/"},
        {"http://127.0.0.1:5001/employees/", "/"},
        {"http://127.0.0.1:5000//evil.example/x", "/"},
        {"http://127.0.0.1:5000/\\evil.example", "/"},
        {"", "/"},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> headers;
        if (*c.referer)
            headers["Referer"] = c.referer;
        auto r = owner.post("/company/switch", "company_id=" + std::to_string(acme), headers);
        ASSERT_EQ(r.status, 302) << c.referer;
        EXPECT_EQ(r.location(), c.lands) << c.referer;
    }
    EXPECT_EQ(last_flash(owner).first,
              "You are now in Acme Tool. Payroll and employees on screen are this company's.");
    EXPECT_EQ(a.setting("current_company_id"), std::to_string(acme));
}

TEST_F(MainPages, ASupervisorSwitchesOnlyToCompaniesWithEmployeesAtTheirLocations) {
    const auto north = company("North Shop");
    const auto south = company("South Shop");
    employee(north, "North");
    employee(south, "South");
    a.add_person("sam", "supervisor", "given password 1", false);
    a.add_person("una", "supervisor", "given password 2", false);
    a.insert("UPDATE app_users SET locations = 'north' WHERE username = 'sam'");
    auto sam = a.as("sam", "supervisor");
    auto r = sam.post("/company/switch", "company_id=" + std::to_string(south));
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(last_flash(sam).second, "error");
    EXPECT_NE(session_company(sam), south); // still the company it was shown
    sam.post("/company/switch", "company_id=" + std::to_string(north));
    EXPECT_EQ(last_flash(sam).second, "success");
    EXPECT_EQ(session_company(sam), north);
    // Without locations a supervisor sees every company.
    auto una = a.as("una", "supervisor");
    una.post("/company/switch", "company_id=" + std::to_string(south));
    EXPECT_EQ(session_company(una), south);
}

TEST_F(MainPages, ASupervisorsSwitchIsTheirsAlone) {
    const auto north = company("North Shop");
    const auto south = company("South Shop");
    a.add_person("una", "supervisor", "given password 1", false);
    a.add_person("pat", "payroll", "given password 2", false);
    owner.post("/company/switch", "company_id=" + std::to_string(north));
    ASSERT_EQ(a.setting("current_company_id"), std::to_string(north));

    auto una = a.as("una", "supervisor");
    una.post("/company/switch", "company_id=" + std::to_string(south));
    EXPECT_EQ(last_flash(una).first,
              "You are now in South Shop. Payroll and employees on screen are this company's.");
    EXPECT_EQ(session_company(una), south);
    EXPECT_TRUE(has(una.get("/help").body, "<span class=\"company\" title=\"Current company\">"
                                           "South Shop</span>"));
    // Everyone else, and the next sign-in, still opens where the office chose.
    EXPECT_EQ(a.setting("current_company_id"), std::to_string(north));
    EXPECT_TRUE(has(a.as().get("/companies").body, "North Shop<span class=\"badge\">current"));

    // The payroll user's choice is the office's, as the owner's is.
    auto pat = a.as("pat", "payroll");
    pat.post("/company/switch", "company_id=" + std::to_string(south));
    EXPECT_EQ(a.setting("current_company_id"), std::to_string(south));
}

// ---- Every page's frame ---------------------------------------------------------------------

// The links at the top of a page, as "label" or "label*" for the one that is marked current.
std::vector<std::string> nav_of(const std::string& body) {
    std::vector<std::string> out;
    const auto start = body.find("<nav class=\"mainnav\">");
    const auto end = body.find("</nav>", start);
    if (start == std::string::npos || end == std::string::npos)
        return out;
    const std::string nav = body.substr(start, end - start);
    for (std::size_t at = nav.find("<a "); at != std::string::npos; at = nav.find("<a ", at + 1)) {
        const auto close = nav.find('>', at), stop = nav.find("</a>", at);
        std::string label = nav.substr(close + 1, stop - close - 1);
        if (nav.substr(at, close - at).find("aria-current=\"page\"") != std::string::npos)
            label += "*";
        out.push_back(label);
    }
    return out;
}

TEST_F(MainPages, EveryPageLinksTheMainPagesTheSignInMayOpen) {
    const auto shop = company("North Shop");
    owner.post("/company/switch", "company_id=" + std::to_string(shop));
    const auto emp = employee(shop);
    // The whole menu in its order; each page marks its own entry.
    const std::vector<std::string> menu = {
        "Dashboard",    "Employees",       "Payrolls",  "Corrections", "Contractors", "Reports",
        "Tax payments", "Owners&#39; tax", "Timesheet", "Time off",    "Time clock",  "Holidays",
        "Calculator",   "Company Setup",   "Companies", "Setup",       "Help"};
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/", "Dashboard"},
        {"/employees/" + std::to_string(emp), "Employees"},
        {"/payroll/", "Payrolls"},
        {"/timesheet/", "Timesheet"},
        {"/timeoff/", "Time off"},
        {"/timeclock/settings", "Time clock"},
        {"/holidays/", "Holidays"},
        {"/corrections/", "Corrections"},
        {"/reports/", "Reports"},
        {"/tax-payments/", "Tax payments"},
        {"/contractors/", "Contractors"},
        {"/owners/", "Owners&#39; tax"},
        {"/help", "Help"},
        {"/setup-pages", "Setup"},
    };
    for (const auto& [path, own] : cases) {
        std::vector<std::string> nav = menu;
        for (auto& entry : nav)
            if (entry == own)
                entry += "*";
        const auto r = owner.get(path);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_EQ(nav_of(r.body), nav) << path;
    }
    // A supervisor is offered only what the guard lets them open.
    a.add_person("una", "supervisor", "given password 1", false);
    auto una = a.as("una", "supervisor");
    EXPECT_EQ(nav_of(una.get("/help").body),
              (std::vector<std::string>{"Timesheet", "Time off", "Help*"}));
    EXPECT_EQ(nav_of(una.get("/timesheet/").body),
              (std::vector<std::string>{"Timesheet*", "Time off", "Help"}));
}

TEST_F(MainPages, DeletingNeedsTheExactNameAndChangesNothingOtherwise) {
    const auto acme = company("Acme Tool");
    owner.post("/company/switch", "company_id=" + std::to_string(acme));
    for (const std::string& body : std::vector<std::string>{
             form({{"confirm", "acme tool"}}), form({{"confirm", "Acme Tool "}}),
             form({{"confirm", " Acme Tool"}}), std::string("x=1")}) {
        auto r = owner.post("/company/delete", body);
        ASSERT_EQ(r.status, 302) << body;
        EXPECT_EQ(r.location(), "/company/settings");
        EXPECT_EQ(last_flash(owner),
                  (std::pair<std::string, std::string>{
                      "Type the exact company name to confirm deletion.", "error"}));
    }
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM companies"), 1);
}

TEST_F(MainPages, DeletingARealCompanyBacksUpFirstAndTakesEverythingOfIt) {
    const auto acme = company("Acme Tool");
    const auto other = company("Other");
    employee(acme);
    employee(other);
    const auto backups = a.dir.path() / "backups";
    setting("backup_local_dir", backups.string());
    owner.post("/company/switch", "company_id=" + std::to_string(acme));
    a.flashes(owner);
    auto r = owner.post("/company/delete", form({{"confirm", "Acme Tool"}}));
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/companies");
    auto [message, category] = last_flash(owner);
    EXPECT_EQ(category, "success");
    EXPECT_TRUE(
        message.starts_with("Company deleted. A backup made just before is in " + backups.string()))
        << message;
    EXPECT_TRUE(message.ends_with(" (keep it 4 years: payroll records must be kept that long)."));
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM companies WHERE id = " + std::to_string(acme)), 0);
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM employees WHERE company_id = " + std::to_string(acme)),
              0);
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM employees"), 1);
    int files = 0;
    for (const auto& e : fs::directory_iterator(backups))
        files += e.path().filename().string().starts_with("before-deleting-company") ? 1 : 0;
    EXPECT_EQ(files, 1);
    EXPECT_FALSE(owner.session().contains("company_id"));
    // The setting still names the deleted company: the next page opens in the first one left.
    EXPECT_TRUE(has(owner.get("/companies").body, "Other<span class=\"badge\">current</span>"));
}

TEST_F(MainPages, ACompanyWhoseBackupFailsIsNotDeleted) {
    const auto acme = company("Acme Tool");
    const auto blocker = a.dir.path() / "not-a-folder";
    std::ofstream(blocker) << "x";
    setting("backup_local_dir", (blocker / "backups").string());
    owner.post("/company/switch", "company_id=" + std::to_string(acme));
    auto r = owner.post("/company/delete", form({{"confirm", "Acme Tool"}}));
    EXPECT_EQ(r.location(), "/company/settings");
    auto [message, category] = last_flash(owner);
    EXPECT_EQ(category, "error");
    EXPECT_TRUE(message.starts_with("The company was not deleted: Tallyworth couldn't make a "
                                    "backup first ("))
        << message;
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM companies"), 1);
    EXPECT_EQ(session_company(owner), acme);
}

TEST_F(MainPages, TheDemoCompanyIsDeletedWithoutABackup) {
    const auto demo = company("Demo", true);
    setting("backup_local_dir", (a.dir.path() / "backups").string());
    owner.post("/company/switch", "company_id=" + std::to_string(demo));
    owner.post("/company/delete", form({{"confirm", "Demo"}}));
    EXPECT_EQ(last_flash(owner),
              (std::pair<std::string, std::string>{"Company deleted.", "success"}));
    EXPECT_FALSE(fs::exists(a.dir.path() / "backups"));
}

// ---- The demo company -------------------------------------------------------------------------

TEST_F(MainPages, ResettingTheDemoBuildsAFreshOneAndLeavesRealCompaniesAlone) {
    const auto acme = company("Acme Tool");
    employee(acme);
    auto r = owner.post("/demo/reset");
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/");
    EXPECT_EQ(last_flash(owner).first, "Demo company reset with fresh sample data.");
    const auto first = session_company(owner);
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM companies WHERE is_demo = 1 AND id = " +
                      std::to_string(first)),
              1);
    EXPECT_GT(a.count("SELECT COUNT(*) FROM employees WHERE company_id = " + std::to_string(first)),
              0);
    owner.post("/demo/reset");
    const auto second = session_company(owner);
    EXPECT_GT(second, first);
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM companies WHERE is_demo = 1"), 1);
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM employees WHERE company_id = " + std::to_string(acme)),
              1);
    EXPECT_EQ(a.setting("current_company_id"), "") << "the reset changes this session only";
}

// Failing while its people are added, or at its 20th payroll after 19 were finished: either
// way the old demo stays and no half-made one is left.
TEST_F(MainPages, ADemoThatCantBeBuiltLeavesTheOldOneInPlace) {
    const auto old = company("Old demo", true);
    employee(old);
    for (const char* trigger :
         {"CREATE TRIGGER no_room BEFORE INSERT ON employees WHEN NEW.last_name = 'Delgado' "
          "BEGIN SELECT RAISE(ABORT, 'no room'); END",
          "CREATE TRIGGER no_room BEFORE INSERT ON payroll_runs WHEN NEW.pay_date = "
          "'2026-05-22' BEGIN SELECT RAISE(ABORT, 'no room'); END"}) {
        a.insert(trigger);
        EXPECT_EQ(owner.post("/demo/reset").status, 500) << trigger;
        EXPECT_EQ(a.count("SELECT COUNT(*) FROM companies WHERE is_demo = 1 AND id = " +
                          std::to_string(old)),
                  1)
            << trigger;
        EXPECT_EQ(a.count("SELECT COUNT(*) FROM companies"), 1) << trigger;
        EXPECT_EQ(a.count("SELECT COUNT(*) FROM employees"), 1) << trigger;
        EXPECT_EQ(a.count("SELECT COUNT(*) FROM payroll_runs"), 0) << trigger;
        a.insert("DROP TRIGGER no_room");
    }
}

TEST_F(MainPages, RemovingTheDemoTakesEveryDemoCompanyAndSaysWhenThereIsNone) {
    company("Acme Tool");
    company("Demo one", true);
    company("Demo two", true);
    auto r = owner.post("/demo/remove");
    EXPECT_EQ(r.location(), "/companies");
    EXPECT_EQ(last_flash(owner), (std::pair<std::string, std::string>{
                                     "Demo company and all demo data removed.", "success"}));
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM companies WHERE is_demo = 1"), 0);
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM companies"), 1);
    owner.post("/demo/remove");
    EXPECT_EQ(last_flash(owner),
              (std::pair<std::string, std::string>{
                  "There is no demo company to remove. Nothing was changed.", "info"}));
}

// ---- Help and the notices -----------------------------------------------------------------------

TEST_F(MainPages, SnoozeTakesAWholeNumberOfDaysFromOneTo365) {
    struct Case {
        std::string body;
        int days; // 0: refused
    };
    const Case cases[] = {{"x=1", 7},        {"days=1", 1},     {"days=365", 365},
                          {"days=+30+", 30}, {"days=0", 0},     {"days=366", 0},
                          {"days=-1", 0},    {"days=abc", 0},   {"days=7.5", 0},
                          {"days=", 0},      {"days=12abc", 0}, {"days=99999999999999999999", 0},
                          {"days=nan", 0}};
    for (const auto& c : cases) {
        setting("snooze_until", "");
        auto r = owner.post("/notices/snooze", c.body);
        ASSERT_EQ(r.status, 302) << c.body;
        // A refusal is said beside the Days box of Help, the page that has one.
        EXPECT_EQ(r.location(), c.days ? "/" : "/help#help_snooze") << c.body;
        auto [message, category] = last_flash(owner);
        if (c.days) {
            EXPECT_EQ(message, "Reminder snoozed for " + std::to_string(c.days) + " days.");
            EXPECT_EQ(a.setting("snooze_until"), today_plus(c.days)) << c.body;
        } else {
            EXPECT_EQ(category, "error") << c.body;
            EXPECT_EQ(a.setting("snooze_until"), "") << c.body;
        }
    }
}

TEST_F(MainPages, NoticeAnswersReturnOnlyToPagesOfThisProgram) {
    const std::pair<const char*, const char*> cases[] = {
        {"http://127.0.0.1:5000/employees/3", "/employees/3"},
        {"http://127.0.0.1:5000/payroll/?a=1#x", "/payroll/?a=1"},
        {"http://localhost:5000/employees/", "/"},
        {"http://127.0.0.1:5000//evil.example/", "/"},
    };
    for (const auto& [referer, lands] : cases)
        for (const std::string target : {"/notices/snooze", "/notices/new-version/dismiss"}) {
            auto r = owner.post(target, "x=1", {{"Referer", referer}});
            EXPECT_EQ(r.location(), lands) << target << " " << referer;
        }
}

TEST_F(MainPages, DismissingTheBannerStoresItsTagCutTo60) {
    owner.post("/notices/new-version/dismiss", "id=2.1.0%402026-12-01");
    EXPECT_EQ(a.setting("app_version_dismissed"), "2.1.0@2026-12-01");
    owner.post("/notices/new-version/dismiss", "id=" + std::string(80, '9'));
    EXPECT_EQ(a.setting("app_version_dismissed"), std::string(60, '9'));
    owner.post("/notices/new-version/dismiss");
    EXPECT_EQ(a.setting("app_version_dismissed"), "");
}

TEST_F(MainPages, TheNewVersionBannerStaysUntilItsOwnTagIsDismissed) {
    const std::string banner =
        std::string("Tallyworth 999.0 is out (you have ") + tw::kVersion + ").";
    EXPECT_FALSE(has(owner.get("/help").body, banner));
    setting("app_version_latest", R"({"version": "999.0", "built": "2030-01-01 00:00"})");
    auto page = owner.get("/help");
    ASSERT_TRUE(has(page.body, banner));
    EXPECT_TRUE(has(page.body, "action=\"/notices/new-version/dismiss\""));
    EXPECT_TRUE(has(page.body, "name=\"id\" value=\"999.0\""));
    EXPECT_TRUE(has(page.body, "href=\"" + std::string(newversion::DOWNLOAD_PAGE) + "\""));
    owner.post("/notices/new-version/dismiss", "x=1");
    EXPECT_TRUE(has(owner.get("/help").body, banner)) << "an empty tag matches no banner";
    owner.post("/notices/new-version/dismiss", "id=999.0");
    EXPECT_FALSE(has(owner.get("/help").body, banner));
    EXPECT_FALSE(has(owner.get("/").body, banner)) << "dismissed on every page";
    // A later version brings it back.
    setting("app_version_latest", R"({"version": "999.1"})");
    EXPECT_TRUE(has(owner.get("/help").body, "Tallyworth 999.1 is out"));
}

TEST_F(MainPages, HidingGettingStartedIsPerCompanyAndNeedsOne) {
    auto r = owner.post("/getting-started/hide");
    EXPECT_EQ(r.location(), "/");
    EXPECT_TRUE(a.flashes(owner).empty());
    const auto acme = company("Acme Tool");
    owner.post("/getting-started/hide");
    EXPECT_EQ(a.setting("getting_started_hidden_" + std::to_string(acme)), "1");
    EXPECT_EQ(last_flash(owner).second, "success");
}

// Answers the version check's request in place of the website.
struct FakeOpener {
    explicit FakeOpener(newversion::Opener o) { newversion::testing::opener() = std::move(o); }
    ~FakeOpener() { newversion::testing::opener() = nullptr; }
};

// The running build's record for one test: this version, built at `at`.
struct RunningBuild {
    testing_frame::TempDir dir;
    explicit RunningBuild(const std::string& at) {
        const auto record = dir.path() / "_build_info.json";
        std::ofstream(record) << json{
            {"BUILD_KIND", "release"},
            {"FOR_VERSION", tw::kVersion},
            {"BUILT_AT", at}}.dump();
        build_info::testing::reload(record.string(), tw::kVersion, true);
    }
    ~RunningBuild() {
        build_info::testing::reload((dir.path() / "none.json").string(), tw::kVersion, true);
    }
};

TEST_F(MainPages, TheVersionCheckSaysWhatItFoundAndLandsOnItsBlock) {
    RunningBuild running("2026-12-01 20:31");
    const auto file = [](const std::string& version, const std::string& built = "") {
        json j = {{"product", "Tallyworth"}, {"version", version}};
        if (!built.empty())
            j["built"] = built;
        return j.dump();
    };
    struct Case {
        std::string file; // empty: offline
        std::string message;
    };
    const Case cases[] = {
        {"", "Couldn't check for a newer Tallyworth: couldn't reach the website (no network). "
             "Try again later."},
        {"not json", "Couldn't check for a newer Tallyworth: the version file isn't readable. "
                     "Try again later."},
        {R"({"version": "999.0"})", "Couldn't check for a newer Tallyworth: the version file "
                                    "isn't readable. Try again later."},
        {file("999.0"), "Tallyworth 999.0 is out: see below."},
        {file(tw::kVersion, "2026-12-05 14:10"),
         std::string("Tallyworth ") + tw::kVersion + " is out: see below."},
        // The running build itself is not newer than itself.
        {file(tw::kVersion, "2026-12-01 20:31"), "You have the newest Tallyworth."},
        {file(tw::kVersion), "You have the newest Tallyworth."},
        {file("0.0.1"), "You have the newest Tallyworth."},
    };
    for (const auto& c : cases) {
        FakeOpener fake([&c](const newversion::Request&, std::chrono::seconds) {
            if (c.file.empty())
                throw std::runtime_error("no network");
            return newversion::Answer{200, "OK", c.file};
        });
        auto r = owner.post("/help/check-version");
        EXPECT_EQ(r.location(), "/help#help_newer") << c.file;
        EXPECT_EQ(last_flash(owner).first, c.message) << c.file;
    }
    auto page = owner.get("/help");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "id=\"help_newer\""));
    EXPECT_TRUE(has(page.body, "Check now"));
}

TEST_F(MainPages, TheBannerComparesTheRunningBuildsOwnTime) {
    RunningBuild running("2026-12-01 20:31");
    const std::string version = tw::kVersion;
    setting("app_version_latest", json{{"version", version}, {"built", "2026-12-01 20:31"}}.dump());
    EXPECT_FALSE(has(owner.get("/help").body, "id=\"auto-new_version\"")) << "the running build";
    setting("app_version_latest", json{{"version", version}, {"built", "2026-12-05 14:10"}}.dump());
    const auto body = owner.get("/help").body;
    EXPECT_TRUE(
        has(body, "A newer build of Tallyworth " + version + " is out (built 12/05/2026 14:10)."))
        << body;
    EXPECT_TRUE(has(body, "name=\"id\" value=\"" + version + "@2026-12-05 14:10\""));
}

TEST_F(MainPages, TheHelpPageShowsTheRecordItsNotesAndTheLastTry) {
    EXPECT_TRUE(has(owner.get("/help").body, "Not checked yet."));
    setting("app_version_latest",
            json{{"version", "999.2"},
                 {"released", "2026-12-05"},
                 {"built", ""},
                 {"important", true},
                 {"notes", {"Fixes the <b>2027</b> tables.", "Faster start."}},
                 {"checked_at", "2026-12-06T10:00:00"}}
                .dump());
    setting(
        "app_version_tried",
        R"j({"at": "2026-12-06T11:00:00", "ok": false, "error": "the website answered 503 (Service Unavailable)"})j");
    auto body = owner.get("/help").body;
    EXPECT_TRUE(has(body, "Tallyworth 999.2 is out, released 12/05/2026.")) << body;
    EXPECT_TRUE(has(body, "It has a tax or law fix: install it before your next payroll."));
    EXPECT_TRUE(has(body, "<li>Fixes the &lt;b&gt;2027&lt;/b&gt; tables.</li>"));
    EXPECT_TRUE(has(body, "<li>Faster start.</li>"));
    EXPECT_TRUE(has(body, "Last checked 12/06/2026 11:00 AM EST: that check didn't work (the "
                          "website answered 503 (Service Unavailable))."))
        << body;
    // Not a record at all: the page shows nothing stored, and no banner.
    setting("app_version_latest", "[1, 2]");
    body = owner.get("/help").body;
    EXPECT_FALSE(has(body, "999.2"));
    EXPECT_FALSE(has(body, "id=\"auto-new_version\""));
}

TEST(NewVersion, NewerComparesVersionsByNumberAndBuildsByTime) {
    struct Case {
        json latest;
        std::string current, built, kind;
    };
    const Case cases[] = {
        {{{"version", "1.10.0"}}, "1.9.3", "", "version"},
        {{{"version", "1.9.10"}}, "1.9.9", "", "version"},
        {{{"version", "1.9"}}, "1.9.0", "", ""},
        {{{"version", "1.9.0"}, {"built", "2026-12-02 10:00"}},
         "1.9.0",
         "2026-12-01 10:00",
         "build"},
        {{{"version", "1.9.0"}, {"built", "2026-11-30 10:00"}}, "1.9.0", "2026-12-01 10:00", ""},
        {{{"version", "1.9.0"}, {"built", "2026-12-01 10:00"}}, "1.9.0", "2026-12-01 10:00", ""},
        {{{"version", "1.8.9"}}, "1.9.0", "", ""},
        {{{"version", "x"}}, "1.9.0", "", ""},
        {json::object(), "1.9.0", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(newversion::newer(c.latest, c.current, c.built), c.kind) << c.latest.dump();
}

TEST_F(MainPages, SupervisorsOpenHelpAndTheSwitchButNotTheOwnersPages) {
    a.add_person("sam", "supervisor", "given password 1", false);
    a.add_person("pat", "payroll", "given password 2", false);
    auto sam = a.as("sam", "supervisor");
    auto help = sam.get("/help");
    EXPECT_EQ(help.status, 200);
    EXPECT_FALSE(has(help.body, "Check now"));
    EXPECT_EQ(sam.get("/companies").status, 302);
    auto pat = a.as("pat", "payroll");
    EXPECT_EQ(pat.get("/companies").status, 302);
    EXPECT_EQ(pat.get("/help").status, 200);
    company("Demo", true);
    EXPECT_EQ(pat.post("/demo/remove").location(), "/");
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM companies WHERE is_demo = 1"), 1);
    EXPECT_EQ(owner.post("/help").status, 405);
    // One who must still choose a password opens Help, offered nothing they can't open yet.
    auto fresh = a.as("pat", "payroll", true);
    auto limited = fresh.get("/help");
    EXPECT_EQ(limited.status, 200);
    EXPECT_FALSE(has(limited.body, "Check now"));
    EXPECT_FALSE(has(limited.body, "href=\"/help/support\""));
}

// ---- Support ------------------------------------------------------------------------------------

TEST(SupportFile, MaskHidesSsnAndAccountShapesButKeepsDates) {
    const std::pair<const char*, const char*> cases[] = {
        {"ssn 123-45-6789 here", "ssn [number hidden] here"},
        {"ssn 123 45 6789", "ssn [number hidden]"},
        {"ssn 123456789", "ssn [number hidden]"},
        {"acct 1234 5678 9012", "acct [number hidden]"},
        {"acct 12-3456-78", "acct [number hidden]"},
        {"acct 000123456789012", "acct [number hidden]"},
        {"zip 48933 and 12345", "zip 48933 and 12345"},
        {"on 2026-12-18 at noon", "on 2026-12-18 at noon"},
        {"==== 2026-12-18T14:05:00", "==== 2026-12-18T14:05:00"},
        {"made 2026-12-18 1405", "made 2026-12-18 1405"},
        {"version 1.10.2, $1,234.56", "version 1.10.2, $1,234.56"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(support::mask(in), out) << in;
}

struct Support : MainPages {
    std::int64_t acme = company("Acme Tool");
    Support() { owner.post("/company/switch", "company_id=" + std::to_string(acme)); }
    std::string member(const std::string& zip, const std::string& name) {
        zip_memory::Reader r(zip);
        return r.read(name, 1 << 20).value_or("<absent>");
    }
    void mail_to(int port, const std::string& host = "127.0.0.1") {
        a.insert("UPDATE companies SET email_smtp_host=?, email_smtp_port=?, "
                 "email_security='none', email_from_address='payroll@acme.example' WHERE id=?",
                 {db::Value(host), std::int64_t(port), acme});
    }
};

TEST_F(Support, TheDownloadCutsTheTextHidesNumbersAndHoldsOnlyShownSettings) {
    setting("backup_remote_password_enc", "fv1:very-secret");
    setting("backup_remote_url", "https://user:hunter2@backup.example/");
    setting("backup_keep", "30");
    auto r = owner.post("/help/support", form({{"what", std::string(6000, 'a')}}));
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("Content-Type"), "application/zip");
    EXPECT_EQ(r.header("Cache-Control"), "no-store");
    const auto disposition = r.header("Content-Disposition");
    EXPECT_TRUE(disposition.starts_with("attachment; filename=\"Tallyworth support " +
                                        dates::iso(dates::local_today())))
        << disposition;
    EXPECT_EQ(member(r.body, "what_happened.txt"), std::string(5000, 'a') + "\n");
    const auto about = member(r.body, "about.txt");
    EXPECT_TRUE(has(about, std::string("Version: ") + tw::kVersion + "\n"));
    EXPECT_TRUE(has(about, "backup_keep = 30"));
    EXPECT_FALSE(has(about, "very-secret"));
    EXPECT_FALSE(has(about, "hunter2"));
    EXPECT_FALSE(has(about, "Acme Tool"));
    EXPECT_NE(member(r.body, "error_log.txt"), "<absent>");

    auto masked = owner.post("/help/support", form({{"what", "SSN 123 45 6789, acct 1234-5678"}}));
    EXPECT_EQ(member(masked.body, "what_happened.txt"),
              "SSN [number hidden], acct [number hidden]\n");
    auto empty = owner.post("/help/support", form({{"action", "email"}}));
    EXPECT_EQ(empty.header("Content-Type"), "application/zip") << "no mail settings: a download";
    EXPECT_EQ(member(empty.body, "what_happened.txt"), "(nothing typed)\n");
}

TEST_F(Support, EmailingSendsTheFileToSupportWithNumbersHidden) {
    SmtpServer server;
    mail_to(server.port());
    auto page = owner.get("/help/support");
    EXPECT_TRUE(has(page.body, "value=\"email\""));
    auto r = owner.post("/help/support",
                        form({{"what", "  Stuck on 123-45-6789  "}, {"action", "email"}}));
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(r.location(), "/help");
    EXPECT_EQ(last_flash(owner).first,
              "Sent to support@alderbrook-software.example. Alderbrook Software Group will answer "
              "by email.");
    auto mails = server.mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].to, "support@alderbrook-software.example");
    EXPECT_EQ(mails[0].subject, "Tallyworth support: Acme Tool");
    EXPECT_TRUE(
        mails[0].body.starts_with("Stuck on [number hidden]\n\nFrom: Acme Tool\nTallyworth "))
        << mails[0].body;
    ASSERT_EQ(mails[0].files.size(), 1u);
    EXPECT_EQ(mails[0].files[0].type, "application/zip");
}

TEST_F(Support, AFailedEmailShowsThePageAgainWithTheTextKept) {
    mail_to(tw::testing::closed_port());
    auto r = owner.post("/help/support", form({{"what", "It froze"}, {"action", "email"}}));
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "The email wasn&#39;t sent: ")) << r.body;
    EXPECT_TRUE(has(r.body, ">It froze</textarea>"));
}

TEST_F(Support, ACompanyNameWithALineBreakNeverReachesTheSubject) {
    SmtpServer server;
    mail_to(server.port());
    a.insert("UPDATE companies SET name = ? WHERE id = ?",
             {db::Value(std::string("Acme\r\nBcc: victim@example.com")), acme});
    auto r = owner.post("/help/support", form({{"action", "email"}}));
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "line break"));
    a.insert("UPDATE companies SET name = 'Acme', email_from_name = ? WHERE id = ?",
             {db::Value(std::string("Pay\nBcc: victim@example.com")), acme});
    r = owner.post("/help/support", form({{"action", "email"}}));
    EXPECT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "The email wasn&#39;t sent: ")) << r.body;
    EXPECT_TRUE(server.mails().empty());
}

// ---- The data folder choice
// ----------------------------------------------------------------------

struct DataFolder : MainPages {
    std::optional<json> banner;
    std::vector<std::string> saved;
    bool fail = false;
    DataFolder() {
        a.app->services.folder_notice = [this](const web::Application&, const std::string&,
                                               db::Connection&) { return banner; };
        a.app->services.save_location_choice =
            [this](const std::string& action, const std::string& literal, const std::string& real) {
                if (fail)
                    throw std::system_error(std::make_error_code(std::errc::permission_denied));
                saved.push_back(action + "|" + literal + "|" + real);
            };
    }
    json make(const std::string& kase) {
        return {{"case", kase}, {"literal", "C:/P/%ProgramData%"}, {"real", "C:/ProgramData"}};
    }
    std::int64_t rows() {
        return a.count("SELECT COUNT(*) FROM change_log WHERE kind = 'datafolder'");
    }
};

TEST_F(DataFolder, EachActionIsTakenOnlyInTheCasesItFits) {
    struct Case {
        const char* kase;
        const char* action; // nullptr: no field
        bool taken;
    };
    const Case cases[] = {
        {"move", "move", true},         {"move", "use_real", false},
        {"use_real", "use_real", true}, {"use_real", "use_literal", false},
        {"choose", "use_real", true},   {"choose", "use_literal", true},
        {"choose", "move", false},      {"choose", "", false},
        {"choose", nullptr, false},     {"move", "../../etc", false},
    };
    for (const auto& c : cases) {
        banner = make(c.kase);
        saved.clear();
        const auto before = rows();
        auto r = owner.post("/data-folder",
                            c.action ? "action=" + web::url_quote(c.action) : std::string("x=1"));
        ASSERT_EQ(r.status, 302);
        EXPECT_EQ(r.location(), "/#auto-data_location");
        auto [message, category] = last_flash(owner);
        if (c.taken) {
            ASSERT_EQ(saved.size(), 1u) << c.kase << " " << c.action;
            EXPECT_EQ(saved[0], std::string(c.action) + "|C:/P/%ProgramData%|C:/ProgramData");
            EXPECT_TRUE(message.starts_with("Saved. At the next start Tallyworth will "));
            EXPECT_EQ(rows(), before + 1);
        } else {
            EXPECT_TRUE(saved.empty());
            EXPECT_EQ(message, "That choice doesn't fit the folders as they are now. Nothing "
                               "was changed.");
            EXPECT_EQ(category, "error");
            EXPECT_EQ(rows(), before);
        }
    }
}

TEST_F(DataFolder, CancelClearsTheChoiceAndNoBannerChangesNothing) {
    banner = make("move");
    owner.post("/data-folder", "action=cancel");
    EXPECT_EQ(saved, std::vector<std::string>{"|C:/P/%ProgramData%|C:/ProgramData"});
    EXPECT_EQ(last_flash(owner).first, "Cancelled. Nothing was moved or renamed.");
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(a.count("SELECT COUNT(*) FROM change_log WHERE kind = 'datafolder' AND "
                      "company_id IS NULL"),
              1);
    banner.reset();
    saved.clear();
    for (const std::string action : {"cancel", "move"}) {
        owner.post("/data-folder", "action=" + action);
        EXPECT_EQ(last_flash(owner),
                  (std::pair<std::string, std::string>{
                      "Nothing to change: Tallyworth already uses the folder named in "
                      "data_location.txt.",
                      "info"}));
    }
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(rows(), 1);
}

TEST_F(DataFolder, TheBannerOffersTheButtonsOfItsCaseToTheOwnerOnly) {
    company("Acme"); // the Dashboard needs a company
    struct Case {
        const char* kase;
        bool pending;
        std::vector<std::string> shown;
    };
    const Case cases[] = {{"move", false, {"move"}},
                          {"use_real", true, {"use_real", "cancel"}},
                          {"choose", false, {"use_real", "use_literal"}}};
    const std::string all[] = {"move", "use_real", "use_literal", "cancel"};
    for (const auto& c : cases) {
        banner = make(c.kase);
        (*banner)["message"] = "Your payroll data is in two folders.";
        (*banner)["pending"] = c.pending ? json{{"action", "move"}} : json();
        auto page = owner.get("/");
        ASSERT_TRUE(has(page.body, "Your payroll data is in two folders.")) << c.kase;
        for (const auto& action : all) {
            const bool expected =
                std::find(c.shown.begin(), c.shown.end(), action) != c.shown.end();
            EXPECT_EQ(has(page.body, "name=\"action\" value=\"" + action + "\""), expected)
                << c.kase << " " << action;
        }
    }
    a.add_person("pat", "payroll", "given password 2", false);
    auto pat = a.as("pat", "payroll");
    EXPECT_FALSE(has(pat.get("/").body, "name=\"action\" value=\"use_real\""));
}

TEST_F(DataFolder, AChoiceThatCantBeSavedSaysSoAndRecordsNothing) {
    banner = make("move");
    fail = true;
    owner.post("/data-folder", "action=move");
    auto [message, category] = last_flash(owner);
    EXPECT_TRUE(message.starts_with("The choice couldn't be saved next to data_location.txt ("));
    EXPECT_EQ(category, "error");
    EXPECT_EQ(rows(), 0);
}

} // namespace
} // namespace tw::testing_views
