// The holiday list page through the real application: the library form saved whole or not at all
// (with the usual-six button), the company's own days saved whole or not at all, the blank rows
// offered, the birthday section, and who may open the page.
#include <algorithm>
#include <regex>
#include <tuple>

#include "core/numbers.hpp"
#include "fixture.hpp"
#include "shared/form_once_support.hpp"
#include "store/form_token.hpp"
#include "timekeeping/holidays/dates.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

// The tests post the holiday page's two forms and compare the flashed messages with the rows left
// in company_holidays and custom_holidays. A form is kept as a list of name and value pairs: a
// test starts from untouched or from rows of its own, alters fields with set where needed, and
// body turns the list into the text that post sends. stored and own_days then read the tables back
// as plain strings in a fixed order, so one comparison shows both what was saved and what wasn't.
class HolidayListPage : public HolidayPages {
protected:
    // The library form as the page posts it untouched for a company without choices: every
    // holiday at 1.0 with the first rule of its list, nothing ticked.
    std::vector<std::pair<std::string, std::string>> untouched() {
        std::vector<std::pair<std::string, std::string>> out;
        const auto& catalog = holiday_dates::catalog();
        // The number in a field name is the holiday's position in the catalog, so a new catalog
        // entry is covered without a change here. No hol_paid field is added, because a browser
        // doesn't send an unticked box.
        for (std::size_t i = 0; i < catalog.size(); ++i) {
            out.emplace_back("hol_premium_" + std::to_string(i), "1.0");
            out.emplace_back("hol_rule_" + std::to_string(i),
                             catalog[i].sunday ? "monday" : "company");
        }
        return out;
    }
    // The key must be one the catalog knows, since the result of order is dereferenced straight
    // away.
    static std::string at(const char* key) { return std::to_string(*holiday_dates::order(key)); }
    static void set(std::vector<std::pair<std::string, std::string>>& f, const std::string& name,
                    const std::string& value) {
        // An existing field is replaced in place and a missing one goes to the end, so set never
        // makes a second field of the same name.
        auto it = std::find_if(f.begin(), f.end(), [&](const auto& p) { return p.first == name; });
        if (it == f.end())
            f.emplace_back(name, value);
        else
            it->second = value;
    }
    // Only the values are encoded, so field names have to be plain text. The empty result marks
    // the first pair, which gets no ampersand before it.
    static std::string body(const std::vector<std::pair<std::string, std::string>>& f) {
        std::string out;
        for (const auto& [k, v] : f)
            out += (out.empty() ? "" : "&") + k + "=" + web::url_quote(v);
        return out;
    }
    // The company's library rows as "key paid premium weekend", by key.
    std::vector<std::string> stored() {
        std::vector<std::string> out;
        // Sorting by key makes the result independent of the order of saving. The premium is
        // written in its shortest form, so 1.0 reads as 1 and an entry looks like "labor 0 1.5
        // company".
        for (const auto& r : rows("SELECT hkey, paid, premium, weekend FROM company_holidays "
                                  "WHERE company_id=? ORDER BY hkey",
                                  {co}))
            out.push_back(r.text("hkey") + " " + r.text("paid") + " " +
                          numbers::shortest_text(r.real("premium")) + " " + r.text("weekend"));
        return out;
    }
    std::vector<std::string> own_days() {
        std::vector<std::string> out;
        for (const auto& r : rows("SELECT id, name FROM custom_holidays WHERE company_id=? "
                                  "ORDER BY id",
                                  {co}))
            out.push_back(r.text("id") + " " + r.text("name"));
        return out;
    }
    std::int64_t fixed_day(const std::string& name, int month, int day, std::int64_t company = 0) {
        // A company of 0 stands for the fixture's own; the returned id is what the forms send back
        // in cust_id.
        return real.insert("INSERT INTO custom_holidays (company_id, name, rule, month, day) "
                           "VALUES (?, ?, 'fixed', ?, ?)",
                           {company ? company : co, name, std::int64_t(month), std::int64_t(day)});
    }
};

TEST_F(HolidayListPage, AnUntouchedFormStoresNothing) {
    const auto r = post(owner, "/holidays/library", body(untouched()));
    EXPECT_EQ(r.location, "/holidays/library?year=" + this_year());
    EXPECT_EQ(r.flashes, (Flashes{{"Holidays saved.", "success"}}));
    // Values equal to the defaults are no choice at all, so the save succeeds and writes no row.
    EXPECT_TRUE(stored().empty());
}

TEST_F(HolidayListPage, WhatTheLibraryFormKeeps) {
    auto f = untouched();
    set(f, "hol_premium_" + at("labor"), "1.5");           // unpaid, a premium: kept
    set(f, "hol_rule_" + at("memorial"), "none_none");     // only a rule of its own: kept
    set(f, "hol_paid_" + at("easter"), "1");               // always a Sunday...
    set(f, "hol_rule_" + at("easter"), "fri_mon");         // ...so not a rule of its list
    set(f, "hol_paid_" + at("christmas"), "");             // present but empty: unticked
    set(f, "hol_rule_" + at("thanksgiving"), "sometimes"); // unknown: the company rule
    set(f, "hol_premium_" + at("juneteenth"), "");         // empty: 1.0
    const auto r = post(owner, "/holidays/library?year=2031", body(f));
    EXPECT_EQ(r.location, "/holidays/library?year=2031");
    EXPECT_EQ(r.flashes, (Flashes{{"Holidays saved.", "success"}}));
    // Six holidays are edited but three leave rows. Christmas, Thanksgiving and Juneteenth end up
    // unticked with the company rule and 1.0, which are the defaults, so they are dropped like
    // untouched ones. Easter keeps its tick, with its rule put back to monday.
    EXPECT_EQ(stored(), (std::vector<std::string>{"easter 1 1 monday", "labor 0 1.5 company",
                                                  "memorial 0 1 none_none"}));
}

TEST_F(HolidayListPage, TheUsualSixAreAddedToTheTicks) {
    // Easter is ticked by hand and isn't one of the six, so seven rows show that the button adds
    // to the ticks instead of replacing them.
    auto f = untouched();
    set(f, "hol_paid_" + at("easter"), "1");
    f.emplace_back("preset", "usual");
    // The year 1999 isn't accepted, so the answer goes to this year, where 2031 in the test above
    // was kept.
    const auto r = post(owner, "/holidays/library?year=1999", body(f));
    EXPECT_EQ(r.location, "/holidays/library?year=" + this_year());
    EXPECT_EQ(r.flashes, (Flashes{{"Holidays saved. The usual six are ticked.", "success"}}));
    EXPECT_EQ(stored(), (std::vector<std::string>{"christmas 1 1 company", "easter 1 1 monday",
                                                  "independence 1 1 company", "labor 1 1 company",
                                                  "memorial 1 1 company", "new_year 1 1 company",
                                                  "thanksgiving 1 1 company"}));

    f.back().second = "Usual"; // only the exact value is the button
    // A save replaces the earlier choices: the six rows just stored have no tick in this form, so
    // they go and Easter stays. Changing the button's value above relies on preset being the last
    // pair.
    post(owner, "/holidays/library", body(f));
    EXPECT_EQ(stored(), (std::vector<std::string>{"easter 1 1 monday"}));
}

TEST_F(HolidayListPage, ABadRateRefusesTheWholeForm) {
    // If any part of the form were saved, New Year or others of the usual six would join this row,
    // so finding it alone shows that one bad rate stops the ticks and the button too.
    choose("christmas");
    for (const char* rate : {"1.25", "abc", "nan", "0"}) {
        auto f = untouched();
        set(f, "hol_paid_" + at("new_year"), "1");
        set(f, "hol_premium_" + at("labor"), rate);
        f.emplace_back("preset", "usual");
        const auto r = post(owner, "/holidays/library?year=2031", body(f));
        EXPECT_EQ(r.location, "/holidays/library?year=2031") << rate;
        EXPECT_EQ(r.flashes,
                  (Flashes{{"The premium must be one of 1.0, 1.5, 2.0, 2.5 or 3.0.", "error"}}))
            << rate;
        EXPECT_EQ(stored(), (std::vector<std::string>{"christmas 1 1 company"})) << rate;
    }
}

TEST_F(HolidayListPage, BlankRowsOffered) {
    fixed_day("Founders Day", 3, 10);
    // blank is the number of empty rows offered. Zero and text give the default of 3, a negative
    // number is raised to 1, and 50 is cut to the maximum of 20.
    struct Case {
        const char* query;
        int blank;
    } cases[] = {{"", 3},          {"?rows=0", 3},  {"?rows=abc", 3}, {"?rows=5", 5},
                 {"?rows=50", 20}, {"?rows=-4", 1}, {"?rows=20", 20}};
    for (const auto& c : cases) {
        const std::string shown = page(std::string("/holidays/library") + c.query);
        auto count = [&](const std::regex& re) {
            return std::distance(std::sregex_iterator(shown.begin(), shown.end(), re),
                                 std::sregex_iterator());
        };
        const auto names = count(std::regex("name=\"cust_name_[0-9]+\""));
        const auto blanks = count(std::regex("name=\"cust_id_[0-9]+\" value=\"\""));
        // Founders Day takes a named row of its own, hence one more than the blanks; blank rows
        // are told apart by their empty id.
        EXPECT_EQ(names, c.blank + 1) << c.query;
        EXPECT_EQ(blanks, c.blank) << c.query;
    }
}

TEST_F(HolidayListPage, ThePageShowsTheChoicesAndTheYearsDates) {
    choose("independence", true, 1.5);
    const std::string shown = page("/holidays/library?year=2026");
    const std::string i = at("independence");
    EXPECT_TRUE(has(shown, "name=\"hol_paid_" + i + "\" value=\"1\" checked"));
    // The checks are held to this one table row, cut at its first closing tag, since another
    // holiday's row could hold the same selected premium and match in its place.
    const auto row = shown.substr(shown.find("<tr id=\"lib-independence\">"));
    // July 4, 2026 is a Saturday, and the row must show that date itself whatever day off the
    // weekend rule gives.
    EXPECT_TRUE(has(row.substr(0, row.find("</tr>")), "Sat 07/04/2026"));
    EXPECT_TRUE(has(row.substr(0, row.find("</tr>")), "<option value=\"1.5\" selected>"));
    EXPECT_TRUE(has(shown, "id=\"custom-days\""));
    EXPECT_TRUE(has(shown, "id=\"birthday-holiday\""));
}

TEST_F(HolidayListPage, TheBirthdaySectionNamesWhoHasNoBirthdayOnFile) {
    // NULLIF turns an empty birth date into NULL, which is how a person without one is made.
    auto person = [&](const char* first, const char* last, const char* born, int active) {
        real.insert(
            "INSERT INTO employees (company_id, first_name, last_name, birth_date, "
            "active, filing_status) VALUES (?, ?, ?, NULLIF(?, ''), ?, 'single')",
            {co, std::string(first), std::string(last), std::string(born), std::int64_t(active)});
    };
    // They are added out of order, while the page lists them by last name and then first name. Bo
    // has a date and Gil is inactive, so neither is named.
    person("Zed", "Baker", "", 1);
    person("Amy", "Baker", "", 1);
    person("Ann", "Able", "", 1);
    person("Bo", "Born", "1990-03-14", 1);
    person("Gil", "Gone", "", 0);
    EXPECT_FALSE(has(page("/holidays/library"), "No birthday on file"))
        << "not said while the birthday holiday is off";
    real.insert("UPDATE companies SET float_birthday=1 WHERE id=?", {co});
    EXPECT_TRUE(has(page("/holidays/library"),
                    "No birthday on file, so no birthday holiday yet for: Ann Able, Amy Baker, "
                    "Zed Baker."));
}

TEST_F(HolidayListPage, OwnDaysAreCheckedRowByRow) {
    const std::string bad = ": the date isn't complete or doesn't exist (check the month, day, "
                            "weekday or date).";
    // A fixed date has to exist in some year, so February 29 passes and February 30 doesn't. For
    // nth, -1 is taken and 5 is refused. A one-time date written year first needs a two-digit
    // month and day, so 2027-6-1 fails. An unknown rule is an error here, unlike in the library
    // form, while the row that sends no rule is refused for its premium alone.
    struct Case {
        std::vector<std::pair<std::string, std::string>> fields; // of row 1
        std::string error;                                       // empty: saved
    } cases[] = {
        {{{"rule", "fixed"}, {"month", "2"}, {"day", "29"}}, ""},
        {{{"rule", "fixed"}, {"month", "2"}, {"day", "30"}}, "Leap Day" + bad},
        {{{"rule", "nth"}, {"month", "6"}, {"nth", "-1"}, {"weekday", "4"}}, ""},
        {{{"rule", "nth"}, {"month", "6"}, {"nth", "5"}, {"weekday", "4"}}, "Leap Day" + bad},
        {{{"rule", "once"}, {"date", "2027-06-01"}}, ""},
        {{{"rule", "once"}, {"date", "2027-6-1"}},
         "Leap Day: the date must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 2000 "
         "to 2100."},
        {{{"rule", "yearly"}, {"month", "2"}, {"day", "1"}}, "Leap Day: pick how the date is set."},
        {{{"month", "2"}, {"day", "1"}, {"premium", "1.25"}},
         "The premium must be one of 1.0, 1.5, 2.0, 2.5 or 3.0."},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> f = {{"cust_id_1", ""},
                                                              {"cust_name_1", "Leap Day"}};
        for (const auto& [k, v] : c.fields)
            f.emplace_back("cust_" + k + "_1", v);
        // Days from earlier cases stay in the database, so the count is compared with the one just
        // before the post. Three cases are accepted under the same name, so a repeated name is no
        // error.
        const auto before = own_days().size();
        const auto r = post(owner, "/holidays/custom", body(f));
        EXPECT_EQ(r.location, "/holidays/library#custom-days") << c.error;
        if (c.error.empty()) {
            EXPECT_EQ(r.flashes,
                      (Flashes{{"Custom days saved: 1 added, 0 changed, 0 deleted.", "success"}}));
            EXPECT_EQ(own_days().size(), before + 1);
        } else {
            EXPECT_EQ(r.flashes, (Flashes{{c.error, "error"}}));
            EXPECT_EQ(own_days().size(), before);
        }
    }
}

TEST_F(HolidayListPage, OwnDaysAddedChangedAndDeletedTogether) {
    const auto a = fixed_day("Founders Day", 3, 10);
    const auto b = fixed_day("Plant Day", 6, 1);
    const auto c = fixed_day("Picnic Day", 8, 1);
    const auto d = fixed_day("Old Day", 9, 1);
    const auto e = fixed_day("Spare Day", 10, 1);
    const auto theirs = fixed_day("Their Day", 5, 5,
                                  real.insert("INSERT INTO companies (name) "
                                              "VALUES ('Other Co')"));
    auto row = [](int n, std::string id, std::string name, std::string month, std::string day,
                  std::string del = "") {
        const std::string s = std::to_string(n);
        return std::vector<std::pair<std::string, std::string>>{
            {"cust_id_" + s, id},       {"cust_name_" + s, name}, {"cust_month_" + s, month},
            {"cust_day_" + s, day},     {"cust_paid_" + s, "1"},  {"cust_delete_" + s, del},
            {"cust_rule_" + s, "fixed"}};
    };
    std::vector<std::pair<std::string, std::string>> f;
    for (auto part : {row(1, std::to_string(a), "Founders Day", "3", "11"),
                      row(2, std::to_string(b), "", "6", "1"),             // name cleared: deleted
                      row(3, std::to_string(c), "Picnic Day", "8", "1"),   // unchanged
                      row(4, std::to_string(d), "Old Day", "9", "1", " "), // a blank tick
                      row(5, std::to_string(e), "Spare Day", "10", "1", "1"), // ticked
                      row(10, std::to_string(theirs), "Their Day", "5", "5"), // not ours: added
                      row(11, "", "", "1", ""),                               // blank: ignored
                      row(12, "", "Gone Day", "1", "2", "1")}) // new and ticked: ignored
        f.insert(f.end(), part.begin(), part.end());
    // Founders Day moves from the 10th to the 11th and is the one change. Plant Day loses its name
    // and Spare Day is ticked, which makes two deletions. The id of another company's day isn't
    // matched, so that row becomes the one addition. Picnic Day and Old Day are sent as they were
    // and count nowhere.
    const auto r = post(owner, "/holidays/custom", body(f));
    EXPECT_EQ(r.flashes,
              (Flashes{{"Custom days saved: 1 added, 1 changed, 2 deleted.", "success"}}));
    const auto now = own_days();
    ASSERT_EQ(now.size(), 4u);
    EXPECT_EQ(now[0], std::to_string(a) + " Founders Day");
    EXPECT_EQ(now[1], std::to_string(c) + " Picnic Day");
    EXPECT_EQ(now[2], std::to_string(d) + " Old Day");
    // The new day's id isn't known in advance, so only the text from the first space on is
    // compared.
    EXPECT_EQ(now[3].substr(now[3].find(' ')), " Their Day");
    EXPECT_EQ(rows("SELECT day FROM custom_holidays WHERE id=?", {a})[0].integer("day"), 11);
    EXPECT_EQ(rows("SELECT name FROM custom_holidays WHERE id=?", {theirs})[0].text("name"),
              "Their Day")
        << "another company's day is never touched";
}

// The own-days form sent twice with its token is told so the second time, whatever the first
// did: a change to a saved day sent again reports no second save.
TEST_F(HolidayListPage, OwnDaysSentTwiceAreSavedOnceAndTheSecondAnswerSaysSo) {
    const auto a = fixed_day("Founders Day", 3, 10);
    const std::string token = form_once_cases::token_after(owner.get("/holidays/library").body,
                                                           "action=\"/holidays/custom\"");
    ASSERT_TRUE(form_token::read(token));
    // Any messages still waiting are read out first, so the exact comparisons below see just what
    // each post flashed.
    real.flashes(owner);
    const std::vector<std::pair<std::string, std::string>> f = {{"cust_id_1", std::to_string(a)},
                                                                {"cust_name_1", "Founders Day"},
                                                                {"cust_rule_1", "fixed"},
                                                                {"cust_month_1", "3"},
                                                                {"cust_day_1", "11"},
                                                                {"cust_paid_1", "1"},
                                                                {"cust_id_2", ""},
                                                                {"cust_name_2", "Plant Day"},
                                                                {"cust_rule_2", "fixed"},
                                                                {"cust_month_2", "6"},
                                                                {"cust_day_2", "1"},
                                                                {"cust_paid_2", "1"},
                                                                {"form_token", token}};
    EXPECT_EQ(post(owner, "/holidays/custom", body(f)).flashes,
              (Flashes{{"Custom days saved: 1 added, 1 changed, 0 deleted.", "success"}}));
    // The same token again gets the notice in place of counts, and the two days found afterwards
    // show that Plant Day wasn't added twice.
    EXPECT_EQ(post(owner, "/holidays/custom", body(f)).flashes,
              (Flashes{{form_once_cases::again("holiday"), "info"}}));
    EXPECT_EQ(own_days().size(), 2u);
    // A form that only changes a saved day, sent twice.
    const std::string other = form_once_cases::token_after(owner.get("/holidays/library").body,
                                                           "action=\"/holidays/custom\"");
    real.flashes(owner);
    // This form carries the token of a newly loaded page, as the first one is used up. It moves
    // the day from the 11th to the 12th.
    const std::vector<std::pair<std::string, std::string>> change = {
        {"cust_id_1", std::to_string(a)},
        {"cust_name_1", "Founders Day"},
        {"cust_rule_1", "fixed"},
        {"cust_month_1", "3"},
        {"cust_day_1", "12"},
        {"cust_paid_1", "1"},
        {"form_token", other}};
    EXPECT_EQ(post(owner, "/holidays/custom", body(change)).flashes,
              (Flashes{{"Custom days saved: 0 added, 1 changed, 0 deleted.", "success"}}));
    // Sent again, this form has nothing left to change, so the row count couldn't reveal a repeat;
    // the notice that comes with the used token is what tells the owner.
    EXPECT_EQ(post(owner, "/holidays/custom", body(change)).flashes,
              (Flashes{{form_once_cases::again("holiday"), "info"}}));
}

TEST_F(HolidayListPage, OneBadRowKeepsEveryRowAsItWas) {
    const auto a = fixed_day("Founders Day", 3, 10);
    const auto b = fixed_day("Plant Day", 6, 1);
    auto row = [](int n, std::string id, std::string name, std::string month, std::string day,
                  std::string del = "") {
        const std::string s = std::to_string(n);
        return std::vector<std::pair<std::string, std::string>>{{"cust_id_" + s, id},
                                                                {"cust_name_" + s, name},
                                                                {"cust_month_" + s, month},
                                                                {"cust_day_" + s, day},
                                                                {"cust_delete_" + s, del}};
    };
    const std::string bad = ": the date isn't complete or doesn't exist (check the month, day, "
                            "weekday or date).";
    // A deletion with its month cleared is refused, though the day was to go.
    auto f = row(1, std::to_string(a), "Founders Day", "", "10", "1");
    // The row's date is checked even though its delete box is ticked, so the empty month refuses
    // the post and the day stays.
    auto r = post(owner, "/holidays/custom", body(f));
    EXPECT_EQ(r.flashes, (Flashes{{"Founders Day" + bad, "error"}}));
    // Another row's error undoes a deletion and an addition; rows come by number, 9 before 10.
    f = row(10, std::to_string(b), "Plant Day", "2", "31");
    // Row 9 alone would delete Founders Day through its cleared name, and row 2 alone would add a
    // valid day. Row 3 has month 13 and row 10 has February 31, so two rows are wrong.
    for (auto part : {row(9, std::to_string(a), "", "3", "10"), row(2, "", "New Day", "4", "1"),
                      row(3, "", "Worse Day", "13", "1")})
        f.insert(f.end(), part.begin(), part.end());
    r = post(owner, "/holidays/custom", body(f));
    // Both errors are reported, not just the first, and row 3 comes before row 10 although 10 was
    // sent first and would sort first as text.
    EXPECT_EQ(r.flashes, (Flashes{{"Worse Day" + bad, "error"}, {"Plant Day" + bad, "error"}}));
    EXPECT_EQ(own_days(), (std::vector<std::string>{std::to_string(a) + " Founders Day",
                                                    std::to_string(b) + " Plant Day"}));
}

TEST_F(HolidayListPage, SupervisorsAndEmployeesAreTurnedAway) {
    real.insert("INSERT INTO app_users (username, role) VALUES ('sam', 'supervisor'), "
                "('eve', 'employee')");
    for (const auto& [user, role, label] :
         {std::tuple{"sam", "supervisor", "Supervisor"}, {"eve", "employee", "Employee"}}) {
        // Each role gets its own browser, and its messages are read after each request so that the
        // next comparison starts empty.
        Browser b = real.as(user, role);
        const std::string refused =
            std::string("Your sign-in (") + label + ") can't open that page.";
        EXPECT_EQ(b.get("/holidays/library").status, 302) << role;
        EXPECT_EQ(real.flashes(b), (Flashes{{refused, "warning"}})) << role;
        auto f = untouched();
        f.emplace_back("preset", "usual");
        EXPECT_EQ(post(b, "/holidays/library", body(f)).flashes, (Flashes{{refused, "warning"}}));
        EXPECT_EQ(
            post(b, "/holidays/custom",
                 form({{"cust_name_1", "Their Day"}, {"cust_month_1", "1"}, {"cust_day_1", "2"}}))
                .flashes,
            (Flashes{{refused, "warning"}}));
    }
    // Checked after both roles have posted, so a refusal that flashed the warning but still saved
    // would fail here.
    EXPECT_TRUE(stored().empty());
    EXPECT_TRUE(own_days().empty());
}

} // namespace
