// The Time-off requests page through the real application: saving and changing a request, a
// refused save that keeps what was typed, the edit values, decisions and where they return, the
// balance answer, who may open what, the supervisor's location limit, and what of an employee
// the pages read at all.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <thread>

#include "core/dates.hpp"
#include "shared/form_once_support.hpp"
#include "store/db.hpp"
#include "store/form_token.hpp"
#include "store/setting_keys.hpp"
#include "support/real_app.hpp"
#include "support/test_thread.hpp"
#include "views/timeoff/timeoff.hpp"
#include "web/request.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>;

std::string body_of(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [k, v] : fields)
        out += (out.empty() ? "" : "&") + k + "=" + web::url_quote(v);
    return out;
}

class TimeOffPages : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t co = 0, other = 0, ann = 0, bo = 0, stranger = 0;
    Browser owner;

    std::int64_t person(std::int64_t company, const std::string& first,
                        const std::string& location = "") {
        return real.insert(
            "INSERT INTO employees (company_id, first_name, last_name, active, location, "
            "scheduled_hours_day, scheduled_days_week, scheduled_hours_week, ssn, hourly_rate) "
            "VALUES (?, ?, 'Tester', 1, ?, 8, 5, 40, '123-45-6789', 31.75)",
            {company, first, location});
    }
    std::int64_t request(std::int64_t emp, const std::string& kind, const std::string& start,
                         double amount, std::int64_t typed = 1,
                         const std::string& status = "pending", std::int64_t company = 0) {
        return real.insert(
            "INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, end_date, "
            "amount, unit, status, hours_typed) VALUES (?, ?, ?, ?, ?, ?, 'hours', ?, ?)",
            {company ? company : co, emp, kind, start, start, amount, status, typed});
    }
    db::Row stored(std::int64_t rid) {
        auto c = db::connect(real.db_path);
        return *c.query_one("SELECT * FROM time_off_requests WHERE id = ?", {rid});
    }
    std::int64_t count() {
        auto c = db::connect(real.db_path);
        return c.query_one("SELECT COUNT(*) AS n FROM time_off_requests")->integer("n");
    }

    void SetUp() override {
        co = real.insert("INSERT INTO companies (name, pay_frequency, tor_email_employee) "
                         "VALUES ('Acme Tool', 'weekly', 0)");
        other =
            real.insert("INSERT INTO companies (name, pay_frequency) VALUES ('Other', 'weekly')");
        auto c = db::connect(real.db_path);
        db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(co)));
        ann = person(co, "Ann", "South");
        bo = person(co, "Bo", "North");
        stranger = person(other, "Sid");
        owner = real.as();
    }

    struct Posted {
        int status = 0;
        std::string location;
        Flashes flashes;
        std::string body;
    };
    Posted post(Browser& b, const std::string& path,
                const std::vector<std::pair<std::string, std::string>>& fields) {
        auto r = b.post(path, body_of(fields));
        return {r.status, r.location(), real.flashes(b), r.body};
    }
    std::vector<std::pair<std::string, std::string>> form(std::int64_t emp, const std::string& kind,
                                                          const std::string& start,
                                                          const std::string& amount) {
        return {{"tor_employee", std::to_string(emp)},
                {"tor_kind", kind},
                {"tor_start", start},
                {"tor_end", ""},
                {"tor_amount", amount},
                {"tor_note", "dentist"}};
    }
};

TEST_F(TimeOffPages, ANewRequestIsSavedWaitingAndTheAnswerJumpsToIt) {
    const auto p = post(owner, "/timeoff/", form(ann, "unpaid", "2030-03-04", "8"));
    ASSERT_EQ(p.status, 302);
    auto c = db::connect(real.db_path);
    const auto id = c.query_one("SELECT MAX(id) AS id FROM time_off_requests")->integer("id");
    EXPECT_EQ(p.location, "/timeoff/#req-" + std::to_string(id));
    ASSERT_FALSE(p.flashes.empty());
    EXPECT_EQ(p.flashes.front(),
              std::make_pair(std::string("Request saved; it is waiting for approval."),
                             std::string("success")));
    const auto r = stored(id);
    EXPECT_EQ(r.text("status"), "pending");
    EXPECT_EQ(r.text("source"), "");
    EXPECT_EQ(r.text("recorded_by"), "owner");
    EXPECT_EQ(r.text("note"), "dentist");

    // A change says so, and lands on the same request.
    auto change = form(ann, "unpaid", "2030-03-05", "4");
    const auto q = post(owner, "/timeoff/" + std::to_string(id) + "/edit", change);
    EXPECT_EQ(q.location, "/timeoff/#req-" + std::to_string(id));
    ASSERT_FALSE(q.flashes.empty());
    EXPECT_EQ(q.flashes.front().first, "Request changed.");
    EXPECT_EQ(stored(id).text("start_date"), "2030-03-05");
    EXPECT_EQ(count(), 1);
}

TEST_F(TimeOffPages, ARefusedSaveKeepsEveryTypedValueAndStoresNothing) {
    auto f = form(ann, "unpaid", "2030-02-30", "8");
    f.emplace_back("tor_pay_anyway", "1");
    f[5].second = "typed & kept";
    const auto p = post(owner, "/timeoff/", f);
    // The page is shown again at once, the refusal beside the box it is about.
    EXPECT_EQ(p.status, 200);
    EXPECT_TRUE(has(p.body, "aria-invalid=\"true\" aria-describedby=\"e_tor_start\"><p "
                            "class=\"field-error\" id=\"e_tor_start\">First day is not a day on "
                            "the calendar; check the month and day.</p>"))
        << p.body;
    EXPECT_TRUE(has(p.body, "value=\"2030-02-30\"")) << p.body;
    EXPECT_TRUE(has(p.body, "value=\"typed &amp; kept\""));
    EXPECT_TRUE(has(p.body, "name=\"tor_pay_anyway\" value=\"1\" checked"));
    EXPECT_EQ(count(), 0);
}

// 9999-12-31 was saved as a request: a day of years no one means is refused on the page, with
// what was typed kept.
TEST_F(TimeOffPages, ADayOfAYearNoOneMeansIsRefused) {
    for (const char* day : {"9999-12-31", "1900-01-01"}) {
        const auto p = post(owner, "/timeoff/", form(ann, "unpaid", day, "8"));
        EXPECT_EQ(p.status, 200) << day;
        EXPECT_TRUE(has(p.body, "id=\"e_tor_start\">First day must be a date written MM/DD/YYYY or "
                                "YYYY-MM-DD, in the years "))
            << day;
        EXPECT_TRUE(has(p.body, std::string("value=\"") + day + "\"")) << day;
    }
    EXPECT_EQ(count(), 0);
}

TEST_F(TimeOffPages, AStoredRequestOpensWithItsAmountOnlyWhenItWasTyped) {
    struct Case {
        double amount;
        std::int64_t typed;
        const char* shown;
    } cases[] = {{16.0, 1, "value=\"16\""},
                 {1.5, 1, "value=\"1.5\""},
                 {0.2, 1, "value=\"0.2\""},
                 {8.0, 0, "name=\"tor_amount\" value=\"\""},
                 // Every place stored: "1234.12" sent back would change the request.
                 {1234.125, 1, "value=\"1234.125\""},
                 {2.675, 1, "value=\"2.675\""}};
    for (const auto& c : cases) {
        const auto id = request(ann, "unpaid", "2030-03-04", c.amount, c.typed);
        auto r = owner.get("/timeoff/" + std::to_string(id) + "/edit");
        ASSERT_EQ(r.status, 200);
        EXPECT_TRUE(has(r.body, c.shown)) << c.amount;
        EXPECT_TRUE(has(r.body, "Change request #" + std::to_string(id)));
    }
}

// The edit form posted to the list's address, where it added a second request and left the
// first as it was: the form sends its change to the request it shows.
TEST_F(TimeOffPages, AnEditFormSentChangesItsRequestAndAddsNoOther) {
    const auto id = request(ann, "unpaid", "2030-03-04", 8.0);
    const auto page = owner.get("/timeoff/" + std::to_string(id) + "/edit");
    ASSERT_EQ(page.status, 200);
    const std::string mark = "<form method=\"post\" action=\"";
    const auto at = page.body.find(mark + "/timeoff/");
    ASSERT_NE(at, std::string::npos) << page.body;
    const auto from = at + mark.size();
    const std::string action = page.body.substr(from, page.body.find('"', from) - from);
    EXPECT_EQ(action, "/timeoff/" + std::to_string(id) + "/edit");
    const auto p = post(owner, action, form(ann, "unpaid", "2030-03-04", "4"));
    EXPECT_EQ(p.status, 302);
    EXPECT_EQ(count(), 1);
    EXPECT_DOUBLE_EQ(stored(id).real("amount"), 4.0);
}

TEST_F(TimeOffPages, AnotherCompanysRequestOrAnUnknownOneIsNotFound) {
    const auto theirs = request(stranger, "unpaid", "2030-03-04", 8, 1, "pending", other);
    for (const std::string& path :
         {"/timeoff/" + std::to_string(theirs) + "/edit", std::string("/timeoff/99999/edit")}) {
        EXPECT_EQ(owner.get(path).status, 404) << path;
        EXPECT_EQ(owner.post(path, body_of(form(ann, "unpaid", "2030-03-04", "8"))).status, 404)
            << path;
    }
    EXPECT_EQ(stored(theirs).integer("employee_id"), stranger);
}

TEST_F(TimeOffPages, ADecisionFlashesTheModelsTextAndReturnsOnlyToALocalPath) {
    const auto id = request(ann, "unpaid", "2030-03-04", 8);
    const std::string url = "/timeoff/" + std::to_string(id) + "/decide";
    auto p = post(owner, url, {{"action", "approve"}, {"back", "/timeoff/?year=2030"}});
    EXPECT_EQ(p.location, "/timeoff/?year=2030");
    EXPECT_EQ(p.flashes, (Flashes{{"Approved.", "success"}}));
    EXPECT_EQ(stored(id).text("status"), "approved");

    struct Case {
        std::vector<std::pair<std::string, std::string>> fields;
        Flashes flashes;
    } cases[] = {
        {{{"action", "approve"}, {"back", "//evil.example/"}},
         {{"Only a waiting request can be approved.", "error"}}},
        {{{"action", "fly"}, {"back", "http://evil.example/"}}, {{"Unknown action.", "error"}}},
        {{{"back", "/time off"}}, {{"Unknown action.", "error"}}},
        {{{"action", "deny"}, {"back", "\\\\evil"}},
         {{"Only a waiting request can be denied.", "error"}}},
    };
    for (const auto& c : cases) {
        const auto q = post(owner, url, c.fields);
        EXPECT_EQ(q.location, "/timeoff/");
        EXPECT_EQ(q.flashes, c.flashes);
    }
    const auto cancel = post(owner, url, {{"action", "cancel"}});
    EXPECT_EQ(cancel.flashes, (Flashes{{"Cancelled.", "success"}}));
    const auto reopen = post(owner, url, {{"action", "reopen"}});
    EXPECT_EQ(reopen.flashes, (Flashes{{"Back to waiting.", "success"}}));
    EXPECT_EQ(stored(id).text("status"), "pending");
}

TEST_F(TimeOffPages, TwoWindowsApprovingAtOnceApproveItOnce) {
    const auto id = request(ann, "unpaid", "2030-03-04", 8);
    const std::string url = "/timeoff/" + std::to_string(id) + "/decide";
    auto second = real.as();
    Flashes a, b;
    std::atomic<int> ready{0};
    auto go = [&](Browser& br, Flashes& out) {
        ++ready;
        while (ready < 2)
            std::this_thread::yield();
        br.post(url, body_of({{"action", "approve"}}));
        out = real.flashes(br);
    };
    tw::testing::TestThread t1([&] { go(owner, a); });
    tw::testing::TestThread t2([&] { go(second, b); });
    t1.join();
    t2.join();
    Flashes both = a;
    both.insert(both.end(), b.begin(), b.end());
    std::sort(both.begin(), both.end());
    EXPECT_EQ(both, (Flashes{{"Approved.", "success"},
                             {"Only a waiting request can be approved.", "error"}}));
}

TEST_F(TimeOffPages, TheBalanceAnswerRefusesWhatItCantTell) {
    auto ask = [&](const std::string& q) {
        auto r = owner.get("/timeoff/available?" + q);
        EXPECT_EQ(r.status, 200) << q;
        return nlohmann::json::parse(r.body);
    };
    const nlohmann::json untracked = {{"tracked", false}};
    EXPECT_EQ(ask("employee=abc&kind=sick"), untracked);
    EXPECT_EQ(ask("employee=" + std::to_string(ann) + "&kind=overtime"), untracked);
    EXPECT_EQ(ask("employee=" + std::to_string(stranger) + "&kind=sick"), untracked);
    const auto unpaid = ask("employee=" + std::to_string(ann) + "&kind=unpaid&start=2030-03-04");
    EXPECT_EQ(unpaid["unit"], "hours");
    EXPECT_EQ(unpaid["tracked"], false);
    EXPECT_EQ(unpaid["first_name"], "Ann");
    EXPECT_FALSE(unpaid.contains("balance"));
    // One Monday at 8 hours a day; Monday to Wednesday come to 24 hours.
    EXPECT_EQ(unpaid["figured"], 8.0) << unpaid.dump();
    const auto three =
        ask("employee=" + std::to_string(ann) + "&kind=unpaid&start=2030-03-04&end=2030-03-06");
    EXPECT_EQ(three["figured"], 24.0);
    // End before start, or a typed amount: no suggestion.
    EXPECT_FALSE(
        ask("employee=" + std::to_string(ann) + "&kind=unpaid&start=2030-03-06&end=2030-03-04")
            .contains("figured"));
    EXPECT_FALSE(ask("employee=" + std::to_string(ann) + "&kind=unpaid&start=2030-03-04&amount=3")
                     .contains("figured"));
    // No kind asks about vacation.
    EXPECT_EQ(ask("employee=" + std::to_string(ann))["kind"], "vacation");
}

TEST_F(TimeOffPages, WhoMayOpenWhat) {
    real.add_person("sam", "supervisor", "given password 1", false);
    real.add_person("eve", "employee", "given password 2", false);
    auto sam = real.as("sam", "supervisor");
    auto eve = real.as("eve", "employee");
    EXPECT_EQ(sam.get("/timeoff/").status, 200);
    EXPECT_EQ(sam.get("/timeoff/callin").status, 200);
    for (const char* path : {"/timeoff/settings", "/timeoff/apply/1"}) {
        const auto r = sam.post(path, "");
        EXPECT_EQ(r.status, 302) << path;
        EXPECT_FALSE(has(r.location(), "/timeoff")) << path;
    }
    for (const char* path : {"/timeoff/", "/timeoff/available", "/timeoff/callin"}) {
        const auto r = eve.get(path);
        EXPECT_EQ(r.status, 302) << path;
        EXPECT_FALSE(has(r.location(), "/timeoff")) << path;
    }
    // The way to the settings form is offered to those who may save it only.
    EXPECT_TRUE(has(owner.get("/timeoff/").body, "id=\"timeoff-settings\""));
    EXPECT_TRUE(has(owner.get("/timeoff/").body, "href=\"/timeclock/settings#timeoff-settings\""));
    EXPECT_FALSE(has(sam.get("/timeoff/").body, "id=\"timeoff-settings\""));
}

TEST_F(TimeOffPages, ASupervisorWithLocationsSeesAndHandlesOnlyTheirPeople) {
    real.add_person("sam", "supervisor", "given password 1", false);
    real.insert("UPDATE app_users SET locations = 'south' WHERE username = 'sam'");
    auto sam = real.as("sam", "supervisor");
    const auto mine = request(ann, "unpaid", "2030-03-04", 8);
    const auto theirs = request(bo, "unpaid", "2030-03-05", 8);
    auto r = sam.get("/timeoff/?year=2030");
    ASSERT_EQ(r.status, 200);
    EXPECT_TRUE(has(r.body, "id=\"req-" + std::to_string(mine) + "\""));
    EXPECT_FALSE(has(r.body, "id=\"req-" + std::to_string(theirs) + "\""));
    EXPECT_FALSE(has(r.body, ">Bo Tester<"));
    EXPECT_EQ(sam.get("/timeoff/" + std::to_string(theirs) + "/edit").status, 404);
    const auto p =
        post(sam, "/timeoff/" + std::to_string(theirs) + "/decide", {{"action", "approve"}});
    EXPECT_EQ(p.flashes,
              (Flashes{{"That employee isn't at your location, so you can't change their time.",
                        "error"}}));
    EXPECT_EQ(stored(theirs).text("status"), "pending");
    // The owner sees both.
    auto all = owner.get("/timeoff/?year=2030");
    EXPECT_TRUE(has(all.body, "id=\"req-" + std::to_string(theirs) + "\""));
}

TEST_F(TimeOffPages, ThePagesReadNoSealedValueOrPayRate) {
    auto c = db::connect(real.db_path);
    const auto rows = views::timeoff_views::emps(c, co);
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& r : rows)
        for (const char* secret : {"ssn", "hourly_rate", "salary", "photo", "bank_account"})
            EXPECT_FALSE(r.has(secret)) << secret;
    EXPECT_FALSE(views::timeoff_views::emp(c, co, stranger));
    request(ann, "unpaid", "2030-03-04", 8);
    for (const std::string& path :
         {std::string("/timeoff/?year=2030"), "/timeoff/callin?emp=" + std::to_string(ann),
          "/timeoff/available?employee=" + std::to_string(ann) + "&kind=sick"}) {
        const auto body = owner.get(path).body;
        EXPECT_FALSE(has(body, "123-45-6789")) << path;
        EXPECT_FALSE(has(body, "31.75")) << path;
    }
}

TEST_F(TimeOffPages, CallInsPayrollsAndSettingsAnswerAsTheyShould) {
    // Any call-in action but change and delete is not found.
    const auto id = request(ann, "sick", "2030-03-04", 8, 1, "approved");
    EXPECT_EQ(owner.post("/timeoff/callin/" + std::to_string(id) + "/reopen", "").status, 404);
    const auto missing = post(owner, "/timeoff/callin/99999/delete", {{"year", "2030"}});
    EXPECT_EQ(missing.location, "/timeoff/?year=2030#callins");
    EXPECT_EQ(missing.flashes, (Flashes{{"Call-in not found.", "error"}}));

    // A payroll that isn't there has nothing to add.
    const auto none = post(owner, "/timeoff/apply/99999", {});
    EXPECT_EQ(none.flashes, (Flashes{{"Nothing new to add.", "warning"}}));

    // Settings with no weekday ticked are refused and change nothing.
    const auto refused = post(owner, "/timeoff/settings", {{"tor_auto_apply", "1"}});
    EXPECT_EQ(refused.flashes,
              (Flashes{{"Tick at least one day that counts for time off.", "error"}}));
    EXPECT_EQ(refused.location, "/timeclock/settings#timeoff-settings");
    const auto saved = post(owner, "/timeoff/settings", {{"tor_day_0", "1"}, {"tor_day_2", "1"}});
    EXPECT_EQ(saved.flashes, (Flashes{{"Time-off settings saved.", "success"}}));
    auto c = db::connect(real.db_path);
    EXPECT_EQ(
        c.query_one("SELECT tor_weekdays FROM companies WHERE id = ?", {co})->text("tor_weekdays"),
        "0,2");

    // A refused call-in shows the calendar again with the picked days kept.
    const auto again =
        post(owner, "/timeoff/callin",
             {{"ci_employee", std::to_string(ann)}, {"ci_kind", "sick"}, {"day_2030-03-11", "30"}});
    EXPECT_EQ(again.status, 200);
    EXPECT_TRUE(has(again.body, "Hours for 03/11/2030: type a number of hours from 0 to 24."));
    // Said beside the day's box, which keeps what was typed.
    EXPECT_TRUE(has(again.body, "name=\"day_2030-03-11\" value=\"30\""));
    EXPECT_TRUE(has(again.body, "aria-invalid=\"true\" aria-describedby=\"callin-refused\""));
    EXPECT_TRUE(has(again.body, "2030-03-11"));
    EXPECT_TRUE(has(again.body, "id=\"months\""));
}

} // namespace

namespace {

// What follows the first `mark` of `body`, for a failure's message.
std::string around(const std::string& body, const std::string& mark) {
    const auto at = body.find(mark);
    return at == std::string::npos ? std::string() : body.substr(at, 80);
}

std::string this_year() {
    return std::to_string(int(std::chrono::year_month_day{tw::dates::local_today()}.year()));
}

TEST_F(TimeOffPages, TheListReadsItsQueryAsTheFiltersSay) {
    const std::string year = this_year();
    const auto ann_req = request(ann, "unpaid", year + "-06-01", 8);
    const auto bo_req = request(bo, "unpaid", year + "-06-02", 8, 1, "approved");
    const std::string a = "id=\"req-" + std::to_string(ann_req) + "\"";
    const std::string b = "id=\"req-" + std::to_string(bo_req) + "\"";
    struct Case {
        std::string query;
        bool shows_ann, shows_bo;
    } cases[] = {
        {"", true, true},
        {"?year=0", true, true},
        {"?year=abc", true, true},
        {"?employee=abc", true, true},
        {"?employee=" + std::to_string(bo), false, true},
        {"?status=pending", true, false},
        {"?status=approved", false, true},
        {"?status=lost", false, false},
        {"?year=2001", false, false},
    };
    for (const auto& c : cases) {
        const auto r = owner.get("/timeoff/" + c.query);
        ASSERT_EQ(r.status, 200) << c.query;
        EXPECT_EQ(has(r.body, a), c.shows_ann) << c.query;
        EXPECT_EQ(has(r.body, b), c.shows_bo) << c.query;
        EXPECT_EQ(has(r.body, "No requests to list."), !c.shows_ann && !c.shows_bo) << c.query;
    }
    // Without a query: this year, an empty form, nothing being changed.
    const auto plain = owner.get("/timeoff/");
    EXPECT_TRUE(has(plain.body, "Requests of " + year));
    EXPECT_TRUE(has(plain.body, ">New request<"));
    EXPECT_FALSE(has(plain.body, "Change request #"));
    EXPECT_TRUE(has(plain.body, "name=\"tor_note\" value=\"\""));
    EXPECT_TRUE(has(plain.body, "id=\"callins\""));
}

// Until a year is chosen the page opens on every waiting request, whatever its year, counted at
// the top; the year's list holds the rest. A chosen year lists that year's requests only, the
// count staying with a way back to the waiting ones.
TEST_F(TimeOffPages, EveryWaitingRequestIsListedWhateverItsYearWithTheirCount) {
    const int y = std::stoi(this_year());
    const std::string now = std::to_string(y), next = std::to_string(y + 1),
                      last = std::to_string(y - 1);
    const auto ann_next = request(ann, "unpaid", next + "-01-08", 8);
    const auto ann_last = request(ann, "unpaid", last + "-12-28", 8);
    const auto bo_now = request(bo, "unpaid", now + "-06-01", 8);
    const auto ann_done = request(ann, "unpaid", now + "-03-02", 8, 1, "approved");
    const auto bo_next_done = request(bo, "unpaid", next + "-02-03", 8, 1, "approved");
    const auto row = [](std::int64_t id) { return "id=\"req-" + std::to_string(id) + "\""; };
    // Where a request's row is: in the waiting list, the year's list, or not on the page.
    const auto where = [&](const std::string& body, std::int64_t id) {
        const auto at = body.find(row(id));
        if (at == std::string::npos)
            return std::string("absent");
        const auto waiting = body.find("id=\"waiting\""), year = body.find("id=\"year-list\"");
        if (waiting != std::string::npos && at > waiting &&
            (year == std::string::npos || at < year))
            return std::string("waiting");
        return year != std::string::npos && at > year ? std::string("year") : std::string("?");
    };

    const auto plain = owner.get("/timeoff/");
    ASSERT_EQ(plain.status, 200);
    EXPECT_TRUE(has(plain.body, "<strong>3 requests wait for a decision.</strong>")) << plain.body;
    EXPECT_TRUE(has(plain.body, "Waiting for a decision (3)"));
    EXPECT_EQ(where(plain.body, ann_next), "waiting");
    EXPECT_EQ(where(plain.body, ann_last), "waiting");
    EXPECT_EQ(where(plain.body, bo_now), "waiting");
    EXPECT_EQ(where(plain.body, ann_done), "year");
    EXPECT_EQ(where(plain.body, bo_next_done), "absent");
    EXPECT_TRUE(has(plain.body, "Requests of " + now));
    EXPECT_FALSE(has(plain.body, "List every waiting request"));
    // Next January's request comes first: the waiting ones go by their first day, latest first.
    EXPECT_LT(plain.body.find(row(ann_next)), plain.body.find(row(bo_now)));
    EXPECT_LT(plain.body.find(row(bo_now)), plain.body.find(row(ann_last)));

    struct Case {
        std::string query;
        std::vector<std::int64_t> listed;
    } cases[] = {
        {"?year=" + next, {ann_next, bo_next_done}},
        {"?year=" + now, {bo_now, ann_done}},
        {"?year=" + now + "&status=pending", {bo_now}},
        {"?year=" + last, {ann_last}},
    };
    for (const auto& c : cases) {
        const auto r = owner.get("/timeoff/" + c.query);
        ASSERT_EQ(r.status, 200) << c.query;
        EXPECT_FALSE(has(r.body, "id=\"waiting\"")) << c.query;
        EXPECT_TRUE(has(r.body, "<strong>3 requests wait for a decision.</strong>")) << c.query;
        EXPECT_TRUE(has(r.body, "List every waiting request")) << c.query;
        for (const auto id : {ann_next, ann_last, bo_now, ann_done, bo_next_done}) {
            const bool listed = std::find(c.listed.begin(), c.listed.end(), id) != c.listed.end();
            EXPECT_EQ(where(r.body, id), listed ? "year" : "absent") << c.query << " #" << id;
        }
    }

    // A supervisor counts and sees only their own location's waiting requests.
    real.add_person("sam", "supervisor", "given password 1", false);
    real.insert("UPDATE app_users SET locations = 'south' WHERE username = 'sam'");
    const auto sam = real.as("sam", "supervisor").get("/timeoff/");
    ASSERT_EQ(sam.status, 200);
    EXPECT_TRUE(has(sam.body, "<strong>2 requests wait for a decision.</strong>")) << sam.body;
    EXPECT_EQ(where(sam.body, ann_next), "waiting");
    EXPECT_EQ(where(sam.body, bo_now), "absent");

    // Once decided, nothing waits.
    auto c = db::connect(real.db_path);
    c.execute("UPDATE time_off_requests SET status = 'denied' WHERE status = 'pending'");
    c.commit();
    const auto none = owner.get("/timeoff/").body;
    EXPECT_TRUE(has(none, "<strong>No request waits for a decision.</strong>"));
    EXPECT_TRUE(has(none, "Nothing waits for a decision."));
}

TEST_F(TimeOffPages, AnEmployeeSignInIsTurnedAwayFromEveryAddress) {
    real.add_person("eve", "employee", "given password 2", false);
    auto eve = real.as("eve", "employee");
    const auto id = std::to_string(request(ann, "unpaid", "2030-03-04", 8));
    for (const std::string& path :
         {"/timeoff/" + id + "/edit", "/timeoff/callin?emp=" + std::to_string(ann)}) {
        const auto r = eve.get(path);
        EXPECT_EQ(r.status, 302) << path;
        EXPECT_FALSE(has(r.location(), "/timeoff")) << path;
    }
    for (const std::string& path :
         {std::string("/timeoff/"), "/timeoff/" + id + "/edit", "/timeoff/" + id + "/decide",
          std::string("/timeoff/callin"), "/timeoff/callin/" + id + "/delete",
          std::string("/timeoff/apply/1"), std::string("/timeoff/settings")}) {
        const auto r = eve.post(path, body_of({{"action", "approve"}, {"tor_day_0", "1"}}));
        EXPECT_EQ(r.status, 302) << path;
        EXPECT_FALSE(has(r.location(), "/timeoff")) << path;
    }
    EXPECT_EQ(stored(std::stoll(id)).text("status"), "pending");
}

TEST_F(TimeOffPages, TheCallInPageDrawsACalendarOnlyForOnesOwnPeople) {
    real.add_person("sam", "supervisor", "given password 1", false);
    real.insert("UPDATE app_users SET locations = 'south' WHERE username = 'sam'");
    auto sam = real.as("sam", "supervisor");
    const std::string how = "Record an employee who called in: pick the days on a month calendar "
                            "(click, or drag / swipe across days).";
    struct Case {
        Browser* who;
        std::string query;
        bool calendar;
    } cases[] = {
        {&owner, "", false},
        {&owner, "?emp=" + std::to_string(ann), true},
        {&owner, "?emp=" + std::to_string(stranger), false},
        {&owner, "?emp=abc", false},
        {&sam, "?emp=" + std::to_string(ann), true},
        {&sam, "?emp=" + std::to_string(bo), false},
    };
    for (const auto& c : cases) {
        const auto r = c.who->get("/timeoff/callin" + c.query);
        ASSERT_EQ(r.status, 200) << c.query;
        EXPECT_TRUE(has(r.body, how)) << c.query;
        EXPECT_EQ(has(r.body, "id=\"months\""), c.calendar) << c.query;
        EXPECT_EQ(has(r.body, "Pick the employee to see their calendar."), !c.calendar) << c.query;
    }
    // The supervisor's picker lists only their people.
    const auto list = sam.get("/timeoff/callin").body;
    EXPECT_TRUE(has(list, ">Ann Tester<"));
    EXPECT_FALSE(has(list, ">Bo Tester<"));
}

TEST_F(TimeOffPages, ARecordedCallInSaysWhatWasRecordedAndGoesBackOnlyToALocalPath) {
    const auto p = post(owner, "/timeoff/callin",
                        {{"ci_employee", std::to_string(ann)},
                         {"ci_kind", "sick"},
                         {"day_2030-03-11", "10"},
                         {"day_2030-03-12", "10"},
                         {"back", "/timeoff/?year=2030"}});
    ASSERT_EQ(p.status, 302);
    EXPECT_EQ(p.location, "/timeoff/?year=2030");
    ASSERT_FALSE(p.flashes.empty());
    // Two days of 10 hours, and no draft payroll covers them.
    EXPECT_EQ(p.flashes.front(), std::make_pair(std::string("Called in sick recorded for Ann: 2 "
                                                            "days, 20 hours. It goes into the "
                                                            "payroll that covers those days."),
                                                std::string("success")));
    for (std::size_t i = 1; i < p.flashes.size(); ++i)
        EXPECT_EQ(p.flashes[i].second, "warning") << p.flashes[i].first;
    {
        auto c = db::connect(real.db_path);
        EXPECT_EQ(c.query_one("SELECT COUNT(*) AS n FROM time_off_requests WHERE source = "
                              "'callin' AND status = 'approved' AND employee_id = ?",
                              {ann})
                      ->integer("n"),
                  2);
    }
    // A `back` that would leave the program goes to the call-ins of the requests page.
    struct Case {
        const char* day;
        const char* back;
    } cases[] = {{"day_2030-03-13", "//evil.example/"},
                 {"day_2030-03-14", "\\\\evil"},
                 {"day_2030-03-15", "http://evil.example/"},
                 {"day_2030-03-18", ""}};
    for (const auto& c : cases) {
        const auto q = post(owner, "/timeoff/callin",
                            {{"ci_employee", std::to_string(ann)},
                             {"ci_kind", "unpaid"},
                             {c.day, "8"},
                             {"back", c.back}});
        EXPECT_EQ(q.status, 302) << c.back;
        EXPECT_EQ(q.location, "/timeoff/#callins") << c.back;
    }
    EXPECT_EQ(count(), 6);
    // The list shows each call-in at its anchor, with its change and delete.
    const auto list = owner.get("/timeoff/?year=2030").body;
    auto c = db::connect(real.db_path);
    for (const auto& r : c.query("SELECT id FROM time_off_requests WHERE source = 'callin'")) {
        const std::string id = std::to_string(r.integer("id"));
        EXPECT_TRUE(has(list, "id=\"callin-" + id + "\"")) << id;
        EXPECT_TRUE(has(list, "action=\"/timeoff/callin/" + id + "/change\"")) << id;
        EXPECT_TRUE(has(list, "action=\"/timeoff/callin/" + id + "/delete\"")) << id;
    }
}

// A call-in of 2.675 hours was drawn "2.67" in its Change box, and the box sent back as drawn
// stored 2.67: sick pay of 18.50 x 2.67 = 49.40 for 49.49. The box holds every place stored, and
// sent back as drawn changes nothing.
TEST_F(TimeOffPages, ACallInsChangeBoxHoldsEveryPlaceStoredAndSentBackChangesNothing) {
    const auto p = post(owner, "/timeoff/callin",
                        {{"ci_employee", std::to_string(ann)},
                         {"ci_kind", "sick"},
                         {"day_2030-03-11", "2.675"},
                         {"back", "/timeoff/?year=2030"}});
    ASSERT_EQ(p.status, 302);
    auto c = db::connect(real.db_path);
    const auto id = c.query_one("SELECT MAX(id) AS id FROM time_off_requests")->integer("id");
    EXPECT_DOUBLE_EQ(stored(id).real("amount"), 2.675);
    const auto list = owner.get("/timeoff/?year=2030").body;
    const std::string box = "id=\"ch-" + std::to_string(id) + "\" name=\"hours\" value=\"";
    const auto at = list.find(box);
    ASSERT_NE(at, std::string::npos) << list;
    const std::string drawn =
        list.substr(at + box.size(), list.find('"', at + box.size()) - at - box.size());
    EXPECT_EQ(drawn, "2.675");
    post(owner, "/timeoff/callin/" + std::to_string(id) + "/change",
         {{"year", "2030"}, {"hours", drawn}});
    EXPECT_EQ(stored(id).real("amount"), 2.675);
}

TEST_F(TimeOffPages, TheSettingsFieldsCarryTheirHelp) {
    const auto body = owner.get("/timeoff/").body;
    EXPECT_TRUE(has(body, "class=\"tip\" data-key=\"timeoff.employee\""));
    // The settings form is on the Time settings page, each field with its help there.
    const auto settings = owner.get("/timeclock/settings").body;
    for (const char* key :
         {"timeclock.tor_day", "timeclock.tor_allow_over_balance", "timeclock.tor_auto_apply",
          "timeclock.tor_email_employee", "timeclock.whosoff_email", "timeclock.whosoff_weekly",
          "timeclock.whosoff_on_request"})
        EXPECT_TRUE(has(settings, "class=\"tip\" data-key=\"" + std::string(key) + "\"")) << key;
    // Every field of the page has its help.
    EXPECT_FALSE(has(body, "data-missing-help")) << around(body, "data-missing-help");
    const auto callin = owner.get("/timeoff/callin?emp=" + std::to_string(ann)).body;
    EXPECT_FALSE(has(callin, "data-missing-help")) << around(callin, "data-missing-help");
}

} // namespace

namespace {

// "12,5" and "8E0" once got "Amount must be a number, e.g. 16 or 1.5." at the top, the box
// unmarked: each is read as every box of hours is and refused beside the box, kept as typed.
TEST_F(TimeOffPages, ARefusedAmountIsSaidBesideItsBoxKeepingWhatWasTyped) {
    const std::string why = "Amount: type a number of hours from 0 to 8,784.";
    for (const auto& [typed, said] :
         {std::pair<std::string, std::string>{"12,5", why + " A comma may only separate "
                                                            "thousands: type a decimal point, like "
                                                            "1,234.50."},
          {"8E0", why}}) {
        const auto p = post(owner, "/timeoff/", form(ann, "unpaid", "2030-03-05", typed));
        EXPECT_EQ(p.status, 200) << typed;
        EXPECT_TRUE(has(p.body, "<p class=\"field-error\" id=\"e_tor_amount\">" + said + "</p>"))
            << typed;
        EXPECT_TRUE(has(p.body, "name=\"tor_amount\" value=\"" + typed + "\"")) << typed;
        EXPECT_TRUE(has(p.body, "aria-invalid=\"true\"")) << typed;
        EXPECT_FALSE(has(p.body, "id=\"request-refused\"")) << typed;
        EXPECT_EQ(count(), 0) << typed;
    }
}

TEST_F(TimeOffPages, ARefusalIsShownAgainInTheFormThatKeptTheValues) {
    auto f = form(ann, "unpaid", "2030-03-05", "8");
    f[3].second = "2030-03-04";
    const auto p = post(owner, "/timeoff/", f);
    EXPECT_EQ(p.status, 200);
    EXPECT_TRUE(has(p.body, "id=\"request-refused\">The last day is before the first day.</p>"));
    EXPECT_FALSE(has(owner.get("/timeoff/").body, "id=\"request-refused\""));

    const auto q =
        post(owner, "/timeoff/callin", {{"ci_employee", std::to_string(ann)}, {"ci_kind", "sick"}});
    EXPECT_EQ(q.status, 200);
    EXPECT_TRUE(has(q.body, "id=\"callin-refused\">")) << q.body;
    EXPECT_FALSE(
        has(owner.get("/timeoff/callin?emp=" + std::to_string(ann)).body, "id=\"callin-refused\""));
    EXPECT_EQ(count(), 0);
}

} // namespace

namespace {

// Add approved time off sent twice with the token of the payroll page shown, one after the other
// and released together: added once, and the second post is told so rather than that nothing
// was new.
// A draft payroll of the week of 2030-03-04 and the address that adds approved time off to it.
std::pair<std::int64_t, std::string> draft_and_apply(RealApp& real, std::int64_t co) {
    const auto run = real.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                                 "pay_date, status, run_type) VALUES (?, '2030-03-04', "
                                 "'2030-03-10', '2030-03-15', 'draft', 'regular')",
                                 {co});
    return {run, "/timeoff/apply/" + std::to_string(run)};
}

TEST_F(TimeOffPages, AddingTimeOffSentTwiceAddsItOnceAndTheSecondAnswerSaysSo) {
    const auto draft = draft_and_apply(real, co);
    const std::int64_t run = draft.first;
    const std::string path = draft.second;
    int day = 4;
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "released together" : "one after the other");
        request(ann, "unpaid", "2030-03-0" + std::to_string(day++), 8, 1, "approved");
        const auto shown = owner.get("/payroll/" + std::to_string(run));
        ASSERT_EQ(shown.status, 200);
        const std::string token =
            form_once_cases::token_after(shown.body, "action=\"" + path + "\"");
        ASSERT_TRUE(form_token::read(token));
        real.flashes(owner);
        const auto before = real.count("SELECT COUNT(*) FROM time_off_applied");
        const Flashes said =
            form_once_cases::sent_from_two_tabs(real, owner, path, "form_token=" + token, together);
        EXPECT_EQ(real.count("SELECT COUNT(*) FROM time_off_applied"), before + 1);
        EXPECT_EQ(std::count(said.begin(), said.end(),
                             std::pair<std::string, std::string>{form_once_cases::again("time off"),
                                                                 "info"}),
                  1);
        EXPECT_EQ(std::count(said.begin(), said.end(),
                             std::pair<std::string, std::string>{"Nothing new to add.", "warning"}),
                  0);
    }
}

// Add approved time off sent twice from a page shown before another window added it: nothing new
// to add, and the second post, one after the other or released together, says what the first
// said, never that time off was just recorded.
TEST_F(TimeOffPages, AddingNothingNewSentTwiceIsToldSoTwice) {
    const auto draft = draft_and_apply(real, co);
    const std::int64_t run = draft.first;
    const std::string path = draft.second;
    const auto token_shown = [&] {
        const auto shown = owner.get("/payroll/" + std::to_string(run));
        EXPECT_EQ(shown.status, 200);
        return form_once_cases::token_after(shown.body, "action=\"" + path + "\"");
    };
    int day = 4;
    for (const bool together : {false, true}) {
        SCOPED_TRACE(together ? "released together" : "one after the other");
        request(ann, "unpaid", "2030-03-0" + std::to_string(day++), 8, 1, "approved");
        const std::string stale = token_shown(), fresh = token_shown();
        ASSERT_TRUE(form_token::read(stale) && form_token::read(fresh));
        owner.post(path, "form_token=" + fresh); // the other window adds it
        real.flashes(owner);
        const auto before = real.count("SELECT COUNT(*) FROM time_off_applied");
        const Flashes said =
            form_once_cases::sent_from_two_tabs(real, owner, path, "form_token=" + stale, together);
        EXPECT_TRUE(form_once_cases::told_only(said, {"Nothing new to add.", "warning"}));
        EXPECT_EQ(real.count("SELECT COUNT(*) FROM time_off_applied"), before);
    }
}

TEST_F(TimeOffPages, AddingTimeOffToAPayrollCountsWhatItAdded) {
    auto run = [&](const char* status, const char* type) {
        return real.insert("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                           "pay_date, status, run_type) VALUES (?, '2030-03-04', '2030-03-10', "
                           "'2030-03-15', ?, ?)",
                           {co, std::string(status), std::string(type)});
    };
    const auto one = run("draft", "regular");
    request(ann, "unpaid", "2030-03-04", 8, 1, "approved");
    const auto p = post(owner, "/timeoff/apply/" + std::to_string(one), {});
    EXPECT_EQ(p.location, "/payroll/" + std::to_string(one));
    ASSERT_FALSE(p.flashes.empty());
    EXPECT_EQ(p.flashes.front(), std::make_pair(std::string("1 time-off request added to this "
                                                            "payroll."),
                                                std::string("success")));
    // A second time there is nothing new.
    EXPECT_EQ(post(owner, "/timeoff/apply/" + std::to_string(one), {}).flashes.front(),
              std::make_pair(std::string("Nothing new to add."), std::string("warning")));

    request(ann, "unpaid", "2030-03-05", 8, 1, "approved");
    request(bo, "unpaid", "2030-03-05", 8, 1, "approved");
    request(bo, "unpaid", "2030-03-06", 8, 1, "approved");
    const auto three = post(owner, "/timeoff/apply/" + std::to_string(one), {});
    ASSERT_FALSE(three.flashes.empty());
    EXPECT_EQ(three.flashes.front().first, "3 time-off requests added to this payroll.");

    // A finished or a bonus payroll takes none.
    for (const auto& [status, type] :
         {std::pair<const char*, const char*>{"final", "regular"}, {"draft", "bonus"}}) {
        const auto id = run(status, type);
        const auto q = post(owner, "/timeoff/apply/" + std::to_string(id), {});
        EXPECT_EQ(q.flashes, (Flashes{{"Nothing new to add.", "warning"}})) << status << type;
    }
}

} // namespace

namespace {

TEST_F(TimeOffPages, EachDecisionReturnsToTheListAsShownAtItsRequest) {
    const auto id = std::to_string(request(ann, "unpaid", "2030-03-04", 8));
    const auto bos = std::to_string(request(bo, "unpaid", "2030-03-05", 8));
    struct Case {
        std::string path, back;
    } cases[] = {
        {"/timeoff/?year=2030", "/timeoff/?year=2030#req-" + id},
        {"/timeoff/?year=2030&status=pending", "/timeoff/?year=2030&amp;status=pending#req-" + id},
        // From a request's edit page the decision goes back to the plain list.
        {"/timeoff/" + bos + "/edit?year=2030", "/timeoff/#req-" + id},
    };
    for (const auto& c : cases) {
        const auto r = owner.get(c.path);
        ASSERT_EQ(r.status, 200) << c.path;
        EXPECT_TRUE(has(r.body, "name=\"back\" value=\"" + c.back + "\"")) << c.path;
    }
    const auto p =
        post(owner, "/timeoff/" + id + "/decide",
             {{"action", "approve"}, {"back", "/timeoff/?year=2030&status=pending#req-" + id}});
    EXPECT_EQ(p.location, "/timeoff/?year=2030&status=pending#req-" + id);
}

} // namespace
