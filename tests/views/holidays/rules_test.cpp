// The Holiday rules page through the real application: each form saves its own settings and
// nothing else, refusals come back as flashed sentences with nothing stored, every post goes back
// to its form, and the page shows what is stored with the active employees' balances.
#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "core/dates.hpp"
#include "security/users.hpp"
#include "store/setting_keys.hpp"
#include "support/real_app.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>;

// Every setting of the three forms, each set away from its default, as one posted form.
const std::vector<std::pair<std::string, std::string>> ALL_CHANGED = {
    {"hol_weekend", "fri_fri"},
    {"hol_collision", "next"},
    {"hol_jewish_day", "eve"},
    {"hol_hours_basis", "average"},
    {"hol_premium_day", "both"},
    {"hol_credit_method", "dollars"},
    {"hol_avg_weeks", "26"},
    {"hol_waiting_days", "30"},
    {"hol_normal_day_only", "1"},
    {"hol_require_adjacent", "1"},
    {"hol_auto_apply", "1"},
    {"hol_day_0", "1"},
    {"hol_day_2", "1"},
    {"hol_day_5", "1"},
    {"float_days", "2.5"},
    {"float_carry_cap", "1.5"},
    {"float_carryover", "carry"},
    {"float_since", "2024"},
    {"float_prorate", "1"},
    {"float_payout", "1"},
    {"float_by_hour", "1"},
    {"float_birthday", "1"},
    {"float_birthday_rule", "window"},
    {"float_birthday_window", "3"},
    {"float_birthday_wait", "10"},
};

// The stored settings after ALL_CHANGED is saved by each group (hol_adjacent_excused is left
// unticked by the form, so the rules save turns it off).
const std::map<std::string, std::string> RULES_SAVED = {
    {"hol_weekend", "fri_fri"},     {"hol_collision", "next"},     {"hol_jewish_day", "eve"},
    {"hol_hours_basis", "average"}, {"hol_premium_day", "both"},   {"hol_credit_method", "dollars"},
    {"hol_avg_weeks", "26"},        {"hol_waiting_days", "30"},    {"hol_normal_day_only", "1"},
    {"hol_require_adjacent", "1"},  {"hol_adjacent_excused", "0"}, {"hol_auto_apply", "1"},
    {"hol_workdays", "0,2,5"}};
// The float_ prefix is shared with the birthday settings, so the split between this map and the
// next is what tells a floating save from a birthday save. A key put in the wrong map makes the
// comparison of whole settings fail.
const std::map<std::string, std::string> FLOATING_SAVED = {
    {"float_days", "2.5"},   {"float_carry_cap", "1.5"}, {"float_carryover", "carry"},
    {"float_since", "2024"}, {"float_prorate", "1"},     {"float_payout", "1"},
    {"float_by_hour", "1"}};
// The birthday form has its own address, so no `which` value goes with this group.
const std::map<std::string, std::string> BIRTHDAY_SAVED = {{"float_birthday", "1"},
                                                           {"float_birthday_rule", "window"},
                                                           {"float_birthday_window", "3"},
                                                           {"float_birthday_wait", "10"}};

// Joins the pairs in the order given, so {{"a", "1"}, {"b", "2"}} becomes a=1&b=2 and an empty
// list gives an empty body. Only values are quoted; names go in as they stand and must need no
// quoting.
std::string body_of(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [k, v] : fields)
        out += (out.empty() ? "" : "&") + k + "=" + web::url_quote(v);
    return out;
}

// Expected sentences and stored years are built from this, so the tests hold in whatever year they
// run.
int this_year() {
    return int(std::chrono::year_month_day{dates::local_today()}.year());
}

// GoogleTest builds a new fixture object for each test, so tests share no state. The rounds of a
// loop inside one test do share the application and the company, unless the test resets them
// itself.
class HolidayRulesPage : public ::testing::Test {
protected:
    // Declared before `owner`, so it is destroyed after the browser that was obtained from it.
    RealApp real;
    // Id of the current company, set by SetUp and bound into the queries below; 0 matches no
    // company until then.
    std::int64_t co = 0;
    Browser owner;

    // Runs before each test and is also called by hand inside a loop, so it must bear a second run
    // in the same application. The insert names only two columns, which leaves every holiday
    // setting at its database default.
    void SetUp() override {
        co = real.insert("INSERT INTO companies (name, pay_frequency) VALUES ('Acme Tool', "
                         "'weekly')");
        // The setting has to follow each new company row: after a delete and a second SetUp the id
        // may differ, and the pages work on the company this setting names.
        auto c = db::connect(real.db_path);
        db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(co)));
        // The holiday list, where the birthday form sends people back to.
        if (!real.app->router.has_endpoint("holidays.library")) {
            // The name checked above is this blueprint's name and the route's name joined by a
            // dot. After the first registration the check finds it, so a second SetUp doesn't
            // register it twice.
            web::Blueprint stand_in("holidays", "/holidays");
            stand_in.route("/library", {"GET"}, "library", [](web::Request& rq) {
                return rq.render("message.html", {{"heading", "Holiday list"}});
            });
            real.app->register_blueprint(stand_in);
        }
        // A second SetUp replaces the browser as well, so nothing flashed to the earlier one can
        // reach the next round.
        owner = real.as();
    }

    // Every setting of the three groups as stored, as text ("" for NULL).
    std::map<std::string, std::string> stored() {
        // A new connection on each call reads what the application has really saved to the
        // database, not what a page claims.
        auto c = db::connect(real.db_path);
        // The result is dereferenced at once, so the company row must exist; a test that deletes
        // the company can't call this.
        auto row = *c.query_one("SELECT * FROM companies WHERE id = ?", {co});
        std::map<std::string, std::string> out;
        // Columns are picked by prefix, not from a list, so a new hol_ or float_ column joins
        // every whole-map comparison by itself. The price is that NULL and an empty text look the
        // same here.
        for (const auto& col : row.columns())
            if (col.starts_with("hol_") || col.starts_with("float_"))
                out[col] = row.is_null(col) ? "" : row.text(col);
        return out;
    }
    // `location` is the redirect target with its #fragment, which is how the tests tell which form
    // a post went back to.
    struct Posted {
        int status;
        std::string location;
        Flashes flashes;
    };
    // Posts as `owner` and then collects the sentences flashed to that same browser. Requests made
    // by another browser need their own call to real.flashes, as the sign-in test does.
    Posted post(const std::string& path, const std::string& body) {
        auto r = owner.post(path, body);
        return {r.status, r.location(), real.flashes(owner)};
    }
    // The rules form as the page sends it: every workday of the week ticked unless given.
    Posted post_rules(std::vector<std::pair<std::string, std::string>> fields,
                      bool workdays = true) {
        // `fields` is taken by value, so adding `which` and the ticks leaves the caller's case
        // untouched.
        fields.emplace_back("which", "rules");
        if (workdays)
            for (int d = 0; d < 5; ++d)
                fields.emplace_back("hol_day_" + std::to_string(d), "1");
        return post("/holidays/rules", body_of(fields));
    }
    // Workdays belong to the rules group, so none are sent and a floating save must pass without
    // them.
    Posted post_floating(std::vector<std::pair<std::string, std::string>> fields) {
        fields.emplace_back("which", "floating");
        return post("/holidays/rules", body_of(fields));
    }
    // Leaving out `own_days` stores NULL, meaning no number of the employee's own, which is not
    // the same as passing 0. The hire and birth dates are fixed, so the employees differ only in
    // name, active flag and own days.
    std::int64_t employee(const std::string& first, const std::string& last, int active = 1,
                          std::optional<double> own_days = std::nullopt) {
        return real.insert(
            "INSERT INTO employees (company_id, first_name, last_name, active, "
            "hire_date, birth_date, float_days_own, filing_status) VALUES (?, ?, ?, "
            "?, '2020-01-06', '1990-03-14', ?, 'single')",
            {co, first, last, std::int64_t(active), own_days ? db::Value(*own_days) : db::Value()});
    }
};

// Each round posts every setting of all three groups, so the values of the other two groups do
// arrive and must be ignored. A floating save, for example, receives hol_avg_weeks=26 and must
// leave the stored weeks alone.
TEST_F(HolidayRulesPage, EachFormSavesItsOwnGroupAndLeavesTheOthers) {
    struct Case {
        std::string which; // posted `which`; "birthday" goes to the birthday address
        // Points at one of the constant maps above, which outlive the test, so nothing is copied
        // or freed.
        const std::map<std::string, std::string>* saved;
        std::string location;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"rules", &RULES_SAVED, "/holidays/rules", "Saved."},
        {"floating", &FLOATING_SAVED, "/holidays/rules#floating", "Saved."},
        {"birthday", &BIRTHDAY_SAVED, "/holidays/library#birthday-holiday",
         "Birthday holiday saved: each employee's birthday is a paid day off."},
    };
    for (const auto& c : cases) {
        // Starts each round from a new company with default settings; otherwise the values saved
        // by the round before would already be in `before`. real.insert serves here to run a plain
        // statement, and its result is dropped.
        real.insert("DELETE FROM companies");
        SetUp();
        const auto before = stored();
        auto fields = ALL_CHANGED;
        if (c.which != "birthday")
            fields.emplace_back("which", c.which);
        const auto r =
            post(c.which == "birthday" ? "/holidays/birthday" : "/holidays/rules", body_of(fields));
        EXPECT_EQ(r.status, 302) << c.which;
        EXPECT_EQ(r.location, c.location) << c.which;
        EXPECT_EQ(r.flashes, (Flashes{{c.message, "success"}})) << c.which;
        // The expected state is the old one with this group's values laid over it. Comparing the
        // whole map catches both a setting that wasn't saved and one that changed without
        // belonging to the group.
        auto want = before;
        for (const auto& [k, v] : *c.saved)
            want[k] = v;
        EXPECT_EQ(stored(), want) << c.which;
    }
}

// The group name is matched exactly: a missing `which`, "birthday", a capital letter or a trailing
// space all end in a rules save, as the redirect without #floating shows.
TEST_F(HolidayRulesPage, TheRulesPageNeverSavesTheBirthdayGroup) {
    for (const std::string& which :
         std::vector<std::string>{"", "birthday", "Floating", "floating "}) {
        const auto before = stored();
        auto fields = ALL_CHANGED;
        if (!which.empty())
            fields.emplace_back("which", which);
        const auto r = post("/holidays/rules", body_of(fields));
        EXPECT_EQ(r.location, "/holidays/rules") << which;
        // The company isn't reset between rounds, so from the second round on `before` already
        // holds the rules values. What those rounds add is that no float_ value moves.
        auto want = before;
        for (const auto& [k, v] : RULES_SAVED)
            want[k] = v;
        EXPECT_EQ(stored(), want) << which;
    }
}

// The valid fields in a case matter too: NoWorkdayTicked also sends a good weekend rule and a good
// number of weeks, and neither may be stored once the form is refused.
TEST_F(HolidayRulesPage, RefusalsAreFlashedAndNothingOfTheFormIsStored) {
    const std::string year = std::to_string(this_year());
    struct Case {
        std::string name;
        bool floating;
        std::vector<std::pair<std::string, std::string>> fields;
        // Read only for the rules form; a floating case ignores it.
        bool workdays;
        std::vector<std::string> errors;
    };
    // The sentence depends on how the text fails. For the weeks, an empty box and 53 get the range
    // sentence, while "many" and "4.7" get the whole number one. 2.25 days lies within 0 to 30 but
    // is not a multiple of a half day.
    const std::vector<Case> cases = {
        {"NoWorkdayTicked",
         false,
         {{"hol_weekend", "fri_fri"}, {"hol_avg_weeks", "13"}},
         false,
         {"Tick at least one workday."}},
        {"EmptyWeeksToAverage",
         false,
         {{"hol_avg_weeks", ""}},
         true,
         {"Weeks to average must be from 1 to 52."}},
        {"WordForWeeks",
         false,
         {{"hol_avg_weeks", "many"}},
         true,
         {"Weeks to average must be a whole number from 1 to 52."}},
        {"SeveralAtOnce",
         false,
         {{"hol_avg_weeks", "53"}, {"hol_waiting_days", "-1"}},
         false,
         {"Weeks to average must be from 1 to 52.",
          "Waiting period for new hires (days) must be a whole number from 0 to 365.",
          "Tick at least one workday."}},
        {"QuarterDays",
         true,
         {{"float_days", "2.25"}},
         false,
         {"Personal days per year must be from 0 to 30 days, in half days."}},
        {"NotANumber",
         true,
         {{"float_days", "two"}, {"float_carry_cap", "nan"}},
         false,
         {"Personal days per year: type a number of days from 0 to 30.",
          "Carry-over cap (days): type a number of days from 0 to 30."}},
        {"WeeksAreNeverCutToAWholeNumber",
         false,
         {{"hol_avg_weeks", "4.7"}},
         true,
         {"Weeks to average must be a whole number from 1 to 52."}},
        {"FirstYearTooEarly",
         true,
         {{"float_since", "1999"}},
         false,
         {"First year of personal days must be a year like " + year + "."}},
        {"FirstYearTwoAhead",
         true,
         {{"float_since", std::to_string(this_year() + 2)}},
         false,
         {"First year of personal days must be a year like " + year + "."}},
    };
    for (const auto& c : cases) {
        const auto before = stored();
        const auto r = c.floating ? post_floating(c.fields) : post_rules(c.fields, c.workdays);
        EXPECT_EQ(r.status, 302) << c.name;
        EXPECT_EQ(r.location, c.floating ? "/holidays/rules#floating" : "/holidays/rules")
            << c.name;
        // Flashes are compared as a list, so their number and order count: SeveralAtOnce needs
        // exactly its three sentences, weeks first and workdays last.
        Flashes want;
        for (const auto& e : c.errors)
            want.emplace_back(e, "error");
        EXPECT_EQ(r.flashes, want) << c.name;
        EXPECT_EQ(stored(), before) << c.name;
    }
}

// These inputs are accepted but not stored as typed: an unknown choice falls back to fri_mon, " 4
// " loses its spaces, and personal days without a first year start in the current one.
TEST_F(HolidayRulesPage, WhatASaveStoresForLooseInput) {
    struct Case {
        std::string name;
        bool floating;
        std::vector<std::pair<std::string, std::string>> fields;
        // Only the settings a case is about; the others aren't compared.
        std::map<std::string, std::string> want;
    };
    const std::vector<Case> cases = {
        {"UnknownChoiceIsTheDefault",
         false,
         {{"hol_weekend", "sat_sun"}, {"hol_avg_weeks", "13"}},
         {{"hol_weekend", "fri_mon"}}},
        {"WeeksWithSpacesRound", false, {{"hol_avg_weeks", " 4 "}}, {{"hol_avg_weeks", "4"}}},
        {"UntickedExcuseIsOff",
         false,
         {{"hol_avg_weeks", "13"}},
         {{"hol_adjacent_excused", "0"}, {"hol_auto_apply", "0"}}},
        {"HalfDaysAreKept", true, {{"float_days", "2.5"}}, {{"float_days", "2.5"}}},
        {"DaysWithoutAFirstYearStartThisYear",
         true,
         {{"float_days", "3"}, {"float_since", ""}},
         {{"float_since", std::to_string(this_year())}}},
        {"EmptyCapIsNoCap", true, {{"float_carry_cap", ""}}, {{"float_carry_cap", ""}}},
    };
    for (const auto& c : cases) {
        // The workdays argument is left at its default, so the rules form always has ticks and can
        // be saved.
        const auto r = c.floating ? post_floating(c.fields) : post_rules(c.fields);
        EXPECT_EQ(r.flashes, (Flashes{{"Saved.", "success"}})) << c.name;
        const auto now = stored();
        // `at` throws for a name that isn't a stored column, so a misspelt setting fails the test
        // instead of comparing with an empty text.
        for (const auto& [k, v] : c.want)
            EXPECT_EQ(now.at(k), v) << c.name << " " << k;
    }
}

// The order of the cases matters, since all three work on one company. The first stores the tick
// as 1 and the second, with the box left out, turns it to 0. The third posts the tick again with
// two bad numbers, so the 0 still found afterwards proves that the refused form saved nothing.
TEST_F(HolidayRulesPage, TheBirthdayFormSaysWhatWasSavedAndReturnsToTheHolidayList) {
    struct Case {
        std::string body;
        Flashes flashes;
        std::string stored_tick;
    };
    const std::vector<Case> cases = {
        {"float_birthday=1&float_birthday_rule=auto&float_birthday_window=7&float_birthday_wait=90",
         {{"Birthday holiday saved: each employee's birthday is a paid day off.", "success"}},
         "1"},
        {"float_birthday_rule=auto&float_birthday_window=7&float_birthday_wait=90",
         {{"Birthday holiday saved: not given.", "success"}},
         "0"},
        {"float_birthday=1&float_birthday_window=32&float_birthday_wait=abc",
         {{"Days either side of the birthday must be from 0 to 31.", "error"},
          {"Birthday waiting period for new hires (days) must be a whole number from 0 to 365.",
           "error"}},
         "0"},
    };
    for (const auto& c : cases) {
        const auto r = post("/holidays/birthday", c.body);
        EXPECT_EQ(r.status, 302) << c.body;
        EXPECT_EQ(r.location, "/holidays/library#birthday-holiday") << c.body;
        EXPECT_EQ(r.flashes, c.flashes) << c.body;
        EXPECT_EQ(stored().at("float_birthday"), c.stored_tick) << c.body;
    }
}

TEST_F(HolidayRulesPage, ThePageShowsTheStoredSettingsWithEveryFieldExplained) {
    // Written straight to the database, so the page is tested apart from the forms. The values
    // differ from a new company's, and the three NULLs cover numbers that were never set.
    real.insert("UPDATE companies SET hol_weekend = 'none_mon', hol_workdays = '1,3', "
                "hol_adjacent_excused = 0, float_days = 2.5, float_carry_cap = NULL, "
                "hol_avg_weeks = NULL, hol_waiting_days = NULL WHERE id = ?",
                {co});
    auto r = owner.get("/holidays/rules");
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "<option value=\"none_mon\" selected>"));
    // fri_mon is the default choice, so it would be the one selected if the page ignored the
    // stored value.
    EXPECT_FALSE(has(r.body, "<option value=\"fri_mon\" selected>"));
    EXPECT_TRUE(has(r.body, "name=\"hol_day_1\" value=\"1\" checked"));
    EXPECT_TRUE(has(r.body, "name=\"hol_day_3\" value=\"1\" checked"));
    EXPECT_FALSE(has(r.body, "name=\"hol_day_0\" value=\"1\" checked"));
    EXPECT_FALSE(has(r.body, "name=\"hol_adjacent_excused\" value=\"1\" checked"));
    // The UPDATE leaves this setting alone, so the tick is what a new company shows.
    EXPECT_TRUE(has(r.body, "name=\"hol_auto_apply\" value=\"1\" checked"));
    EXPECT_TRUE(has(r.body, "name=\"float_days\" value=\"2.5\""));
    // NULL means something for the cap, so the box stays empty, unlike the two numbers below,
    // where NULL is shown as the default in use.
    EXPECT_TRUE(has(r.body, "name=\"float_carry_cap\" value=\"\"")) << "no cap";
    // Unset numbers show the values they are worked with.
    EXPECT_TRUE(has(r.body, "name=\"hol_avg_weeks\" value=\"13\""));
    EXPECT_TRUE(has(r.body, "name=\"hol_waiting_days\" value=\"0\""));
    EXPECT_TRUE(has(r.body, "id=\"floating\""));
    EXPECT_FALSE(has(r.body, "data-missing-help")) << "every field has its help entry";
    EXPECT_FALSE(has(r.body, "Explained in the User's Manual under"))
        << "every help entry is written out";
}

// The names are chosen so that only last name, then first name, gives the expected order. By first
// name Amy would come before Bob, and by order of entry Zed would come first.
TEST_F(HolidayRulesPage, BalancesListActiveEmployeesByName) {
    // Has to be asked before any employee is added, as it checks the text shown for an empty list.
    EXPECT_TRUE(has(owner.get("/holidays/rules").body, "No active employees."));
    employee("Zed", "Young");
    employee("Amy", "Young", 1, 2.0);
    employee("Bob", "Adams");
    employee("Old", "Gone", 0, 5.0);
    const std::string page = owner.get("/holidays/rules").body;
    const auto bob = page.find("<td>Bob Adams</td>"), amy = page.find("<td>Amy Young</td>"),
               zed = page.find("<td>Zed Young</td>");
    // These must stop the test: npos is the largest value of its type, so a missing Zed would
    // still pass the "less than" checks below.
    ASSERT_NE(bob, std::string::npos);
    ASSERT_NE(amy, std::string::npos);
    ASSERT_NE(zed, std::string::npos);
    EXPECT_LT(bob, amy);
    EXPECT_LT(amy, zed);
    // Own days don't bring an inactive employee back into the list, even with 5 of them.
    EXPECT_FALSE(has(page, "Old Gone"));
    // Personal days are in use (Amy's own number), so the others show that they get none.
    EXPECT_TRUE(has(page, "No personal days"));
}

// A refused role gets a redirect and a warning, not an error status, so the flashed sentence is
// what shows the refusal. Opening the page is refused as well as posting to it.
TEST_F(HolidayRulesPage, OnlyTheOwnerAndPayrollMayOpenIt) {
    for (const std::string& role : std::vector<std::string>{"supervisor", "employee"}) {
        // The user row is added first, with the same name and role that the browser then signs in
        // with.
        real.insert("INSERT INTO app_users (username, role) VALUES (?, ?)", {"u_" + role, role});
        Browser b = real.as("u_" + role, role);
        const std::string refused =
            "Your sign-in (" + users::ROLE_LABELS.at(role) + ") can't open that page.";
        // The flag is true for a POST. Inside this loop its name hides the fixture's post method,
        // which sends as `owner` and would be the wrong browser here.
        for (const auto& [path, post] :
             std::vector<std::pair<std::string, bool>>{{"/holidays/rules", false},
                                                       {"/holidays/rules", true},
                                                       {"/holidays/birthday", true}}) {
            const auto before = stored();
            auto r = post ? b.post(path, body_of(ALL_CHANGED)) : b.get(path);
            EXPECT_EQ(r.status, 302) << role << " " << path;
            // Read from `b`, the browser that was refused, because flashes belong to the browser
            // that made the request.
            EXPECT_EQ(real.flashes(b), (Flashes{{refused, "warning"}})) << role << " " << path;
            EXPECT_EQ(stored(), before) << role << " " << path;
        }
    }
    real.insert("INSERT INTO app_users (username, role) VALUES ('pat', 'payroll')");
    Browser pat = real.as("pat", "payroll");
    EXPECT_EQ(pat.get("/holidays/rules").status, 200);
}

// The posted values are the ones the other tests save successfully, so the lack of a company is
// the only reason left to refuse them.
TEST_F(HolidayRulesPage, WithoutACompanyNothingIsSaved) {
    auto c = db::connect(real.db_path);
    // Only the company row goes; the current company setting written by SetUp is not touched here
    // and still holds the old id.
    c.execute("DELETE FROM companies");
    // Without the commit the application's own connections would still see the company.
    c.commit();
    for (const std::string path : {"/holidays/rules", "/holidays/birthday"}) {
        const auto r = post(path, body_of(ALL_CHANGED));
        EXPECT_EQ(r.status, 302) << path;
        EXPECT_EQ(r.flashes, (Flashes{{"Create a company first.", "warning"}})) << path;
    }
}

} // namespace
