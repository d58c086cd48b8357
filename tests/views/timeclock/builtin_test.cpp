// The built-in clock's office page through the real application: the clock switches and their
// history, PINs (never shown in clear but once), punches added and removed, "Check these hours"
// leading to the review, clock devices and their cookie, who may open the page, two PINs saved at
// once, and putting a reviewed import's hours on the Timesheet with the draft brought up to date.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "clock_pages.hpp"
#include "core/clock.hpp"
#include "core/digest.hpp"
#include "support/real_app.hpp"
#include "support/test_thread.hpp"
#include "timekeeping/punchclock/folder.hpp"
#include "timekeeping/punchclock/pins.hpp"
#include "timekeeping/punchclock/record.hpp"
#include "timekeeping/punchclock/tags.hpp"

using namespace tw;
using namespace tw::testing_views;
namespace pc = tw::punchclock;

namespace {

// The forms in these tests post to this one address, and the `action` field picks what is done.
// Redirects are compared with it as it stands, or with a fragment added, such as #clock-pins after
// a PIN is saved.
const std::string PAGE = "/timeclock/builtin";

// Fixture for the tests below. It adds the people, direct database access and punch helpers to
// what TimeClockPages sets up. Rows that are only a starting point are written straight to the
// database, and what is under test goes through act(), so the form handling, the redirects and the
// flashed messages are exercised as a browser would meet them.
class BuiltinClock : public TimeClockPages {
protected:
    // Row ids, filled in SetUp. Ann and Bob belong to the company under test, and the stranger
    // belongs to the `other` company, so any action on that id has to be refused.
    std::int64_t ann = 0, bob = 0, stranger = 0;
    // The base SetUp has to run first: the lookups need its database and the Ann and Bob rows in
    // it. real.count hands back the single integer a query selects, so here it serves to fetch an
    // id, not a count.
    void SetUp() override {
        TimeClockPages::SetUp();
        ann = real.count("SELECT id FROM employees WHERE first_name = 'Ann'");
        bob = real.count("SELECT id FROM employees WHERE first_name = 'Bob'");
        stranger = real.insert("INSERT INTO employees (company_id, first_name, last_name, active) "
                               "VALUES (?, 'Cy', 'Far', 1)",
                               {other});
    }
    void TearDown() override {
        // The hook is global and outlives a test. TearDown runs even when an ASSERT has left the
        // test body early, so clearing it here keeps a later PIN save from calling a lambda whose
        // captured locals are gone.
        pc::testing::after_pin_check = nullptr;
        TimeClockPages::TearDown();
    }
    // Posts one form and returns the answer as it came, without following a redirect. The messages
    // it flashes wait in the session until real.flashes reads them, which is why many tests call
    // that and drop the result: the next check then starts from an empty list.
    Reply act(Browser& b, const Fields& fields) { return b.post(PAGE, body_of(fields)); }
    Reply act(const Fields& fields) { return act(owner, fields); }
    // Reads the PIN over a connection of its own, so it sees what the request committed and not
    // what the page claims. The id must exist, as the row is used without a check. An employee
    // with no PIN reads as "".
    std::string pin_of(std::int64_t emp) {
        auto c = db::connect(real.db_path);
        return c.query_one("SELECT clock_pin FROM employees WHERE id = ?", {emp})
            ->text("clock_pin");
    }
    // Writes a PIN without going through the page, so no rule is applied and no message is left
    // behind. Without the commit the application's own connections would not see it.
    void set_pin_now(std::int64_t emp, const std::string& pin) {
        auto c = db::connect(real.db_path);
        c.execute("UPDATE employees SET clock_pin = ? WHERE id = ?", {pin, emp});
        c.commit();
    }
    // Counts change history rows. The condition is pasted into the SQL as it is, so it must be
    // complete, and rows of other companies count too unless it names company_id.
    std::int64_t history(const std::string& where) {
        return real.count("SELECT COUNT(*) FROM change_log WHERE " + where);
    }
    // Inserts a punch directly and returns its id. `at` is local time with its UTC offset, and
    // `kind` is "in" or "out". A company of 0 stands for the company under test, so only punches
    // for another company need the last argument.
    std::int64_t punch(std::int64_t emp, const std::string& at, const std::string& kind,
                       std::int64_t company = 0) {
        return real.insert("INSERT INTO clock_punches (company_id, employee_id, punch_at, kind) "
                           "VALUES (?, ?, ?, ?)",
                           {company ? company : co, emp, at, kind});
    }
    // Ann 08:00-16:00 on 03-02 and Bob 09:00-12:00 on 03-03, in Detroit's winter time.
    void two_shifts() {
        // Makes 8 hours for Ann and 3 for Bob, on two different dates that both lie in the draft
        // payroll's period of 03-01 to 03-14. Later tests count on these figures.
        punch(ann, "2026-03-02T08:00:00-05:00", "in");
        punch(ann, "2026-03-02T16:00:00-05:00", "out");
        punch(bob, "2026-03-03T09:00:00-05:00", "in");
        punch(bob, "2026-03-03T12:00:00-05:00", "out");
    }
    // The Set-Cookie header that carries the device cookie, or "".
    static std::string device_cookie(const Reply& r) {
        // A reply can carry several Set-Cookie headers, so all of them are looked at. rfind with
        // position 0 matches only at the start, which makes it a prefix test. The whole header
        // comes back, attributes included, and callers cut the token out themselves.
        for (auto [it, end] = r.headers.equal_range("Set-Cookie"); it != end; ++it)
            if (it->second.rfind(std::string(pc::DEVICE_COOKIE) + "=", 0) == 0)
                return it->second;
        return "";
    }
};

// One flashed message of the category, else a failure listing them all.
void expect_flash(const std::vector<std::pair<std::string, std::string>>& f,
                  const std::string& category, const std::string& message) {
    // The pairs hold the message first and the category second, the reverse of this function's
    // arguments. Both must match exactly, but other messages beside the wanted one don't fail the
    // check; tests that care about extras compare the list's size as well.
    bool found = false;
    for (const auto& [m, c] : f)
        found = found || (m == message && c == category);
    EXPECT_TRUE(found) << "wanted " << category << ": " << message << "\n" << flash_list(f);
}

// The cases run in order on the same employee, so each starts from the PIN the one before left:
// 48213, then none, then 59317 through three refusals, then none again. Moving a case means
// working out ann_pin_after again.
TEST_F(BuiltinClock, PinActionsRefuseOrSaveAsTheTableSays) {
    set_pin_now(ann, "48213");
    struct Case {
        const char* what;
        Fields fields;
        std::string category, message, ann_pin_after;
    };
    const std::string a = std::to_string(ann);
    // A blank PIN counts as a removal and not as a mistake. The employee "1x" must be refused
    // whole: reading only its leading digit would clear the PIN of whoever has id 1.
    const std::vector<Case> cases = {
        {"blank PIN removes it",
         {{"action", "pin_set"}, {"emp", a}, {"pin", "   "}},
         "success",
         "PIN removed.",
         ""},
        {"typed PIN, blanks trimmed",
         {{"action", "pin_set"}, {"emp", a}, {"pin", " 59317 "}},
         "success",
         "PIN saved: 59317.",
         "59317"},
        {"another company's employee",
         {{"action", "pin_set"}, {"emp", std::to_string(stranger)}, {"pin", "77315"}},
         "error",
         "Pick the employee.",
         "59317"},
        {"no employee", {{"action", "pin_new"}}, "error", "Pick the employee.", "59317"},
        {"employee not a number",
         {{"action", "pin_clear"}, {"emp", "1x"}},
         "error",
         "Pick the employee.",
         "59317"},
        {"clear", {{"action", "pin_clear"}, {"emp", a}}, "success", "PIN removed.", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = act(c.fields);
        // A success goes to the PIN section of the page, while a refusal to pick out the employee
        // goes to the top, without the fragment.
        EXPECT_EQ(r.location(), c.category == "success" ? PAGE + "#clock-pins" : PAGE);
        const auto f = real.flashes(owner);
        expect_flash(f, c.category, c.message);
        EXPECT_EQ(pin_of(ann), c.ann_pin_after);
        // Checked after every case, so a PIN landing on the other company's employee shows up
        // whichever action put it there.
        EXPECT_EQ(pin_of(stranger), "");
    }
    // A new PIN is made, saved and shown once.
    act({{"action", "pin_new"}, {"emp", a}});
    // The new PIN can't be known beforehand, so it is read from the database and the flashed
    // sentence is then built from it. That proves the PIN shown is the one that was saved.
    const std::string made = pin_of(ann);
    EXPECT_EQ(made.size(), 5u);
    expect_flash(real.flashes(owner), "success", "PIN saved: " + made + ".");
}

TEST_F(BuiltinClock, ThePageShowsTheWrongPinsAndTheLockAndClearsThem) {
    act({{"action", "settings"}, {"clock_on", "1"}});
    real.flashes(owner);
    // The failure table is reached without naming a database, so it belongs to the process and not
    // to this test's data. Wrong PINs left by earlier tests would spoil the exact counts below.
    pc::fail_table().clear();
    EXPECT_TRUE(has(owner.get(PAGE).body, "since they were last cleared: <strong>0</strong>."));
    for (int i = 0; i < pc::ALL_FAILS; ++i)
        try {
            // Nobody here has this PIN, so a ClockError is the expected end of a try and is
            // dropped. The test looks only at what the failures add up to.
            pc::punch(real.db_path, "000000", "in", "10.1.0." + std::to_string(i / 5));
        } catch (const pc::ClockError&) {
        }
    const std::string page = owner.get(PAGE).body;
    EXPECT_TRUE(has(page, "since they were last cleared: <strong>30</strong>.")) << page;
    EXPECT_TRUE(has(page, "Locked: 30 wrong PINs from all addresses in ten minutes."));
    EXPECT_TRUE(has(page, "Addresses waiting a minute after too many: 6."));
    EXPECT_FALSE(has(page, "10.1.0.")) << "no address is shown";
    act({{"action", "fails_clear"}});
    EXPECT_EQ(real.flashes(owner).at(0).first,
              "Wrong PINs cleared: the clock takes five tries a minute from each address again.");
    // Clearing has to reset the count and lift the lock as well. The status is asked directly and
    // then through the page, so a page that merely stopped showing the lock would not pass.
    const auto st = pc::fail_status();
    EXPECT_EQ(st.wrong, 0);
    EXPECT_EQ(st.locked_for, 0);
    EXPECT_FALSE(has(owner.get(PAGE).body, "Locked:"));
}

TEST_F(BuiltinClock, ThePageNeverShowsAPinOrTheDeviceToken) {
    set_pin_now(ann, "48213");
    const auto r = act({{"action", "device"}, {"device_name", "Front door"}});
    const std::string cookie = device_cookie(r);
    // The token is the 43 characters after the first "="; the cookie's attributes follow it.
    // DeviceCookieRegistryAndHistory checks that length.
    const std::string token = cookie.substr(cookie.find('=') + 1, 43);
    real.flashes(owner);
    const std::string session = owner.cookie;
    // Sends the session and the device cookie together, as a browser that is signed in and
    // registered would. The saved session is put back right after the request, because the second
    // half of the test needs the same owner without the device cookie.
    owner.cookie = session + "; " + pc::DEVICE_COOKIE + "=" + token;
    const auto page = owner.get(PAGE);
    owner.cookie = session;
    // This stops the test on any other status: an error page contains neither the PIN nor the
    // token, so the absence checks below would pass without proving anything.
    ASSERT_EQ(page.status, 200);
    EXPECT_FALSE(has(page.body, "48213"));
    EXPECT_FALSE(has(page.body, token));
    EXPECT_TRUE(has(page.body, "Front door <strong>(this browser)</strong>"));
    EXPECT_TRUE(has(page.body, "This browser is one of them."));
    EXPECT_TRUE(has(page.body, "keep this computer's account and that folder to yourself"));
    // Without the cookie nothing on the page is this browser.
    const auto plain = owner.get(PAGE);
    EXPECT_FALSE(has(plain.body, "(this browser)"));
    EXPECT_TRUE(has(plain.body, "This browser is not one of them."));
}

// Each case builds on the switches the one before left. Saving the form again with the same values
// must add no history, and a save that turns both switches off adds two rows, one for each field.
TEST_F(BuiltinClock, SettingsWriteHistoryOnlyForWhatChanged) {
    struct Case {
        const char* what;
        Fields fields;
        // `on` and `only` are the column values expected after the save, and rows_added is how
        // many history rows this save alone may write.
        std::int64_t on, only, rows_added;
        std::string message;
    };
    const std::string on_text = "Built-in time clock on: employees clock in and out at /clock/.";
    const std::vector<Case> cases = {
        {"turned on", {{"action", "settings"}, {"clock_on", "1"}}, 1, 0, 1, on_text},
        {"unchanged", {{"action", "settings"}, {"clock_on", "1"}}, 1, 0, 0, on_text},
        {"both on",
         {{"action", "settings"}, {"clock_on", "on"}, {"clock_devices_only", "1"}},
         1,
         1,
         1,
         on_text},
        {"empty values are off",
         {{"action", "settings"}, {"clock_on", ""}, {"clock_devices_only", ""}},
         0,
         0,
         2,
         "Built-in time clock off."},
    };
    // Running total of the history rows. The cases add 1, 0, 1 and 2, so the count reads 1, 1, 2
    // and 4. Comparing totals catches a surplus row in the very case that wrote it.
    std::int64_t rows = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = act(c.fields);
        EXPECT_EQ(r.location(), PAGE);
        expect_flash(real.flashes(owner), "success", c.message);
        EXPECT_EQ(real.count("SELECT clock_on FROM companies WHERE id = " + std::to_string(co)),
                  c.on);
        EXPECT_EQ(
            real.count("SELECT clock_devices_only FROM companies WHERE id = " + std::to_string(co)),
            c.only);
        rows += c.rows_added;
        EXPECT_EQ(history("kind = 'settings' AND entity = 'company'"), rows);
        // The clock's own file follows at once.
        const auto cfg = pc::config(real.db_path);
        // A key that is absent reads as off, so the check holds whether a switched-off clock is
        // written as false or left out.
        EXPECT_EQ(cfg.value("on", false), c.on == 1);
    }
    // Only the last case turns clock_on off, so exactly one row holds the change from 1 to 0, and
    // it must carry this company's id.
    EXPECT_EQ(history("entity = 'company' AND field = 'clock_on' AND old_value = '1' AND "
                      "new_value = '0' AND company_id = " +
                      std::to_string(co)),
              1);
}

TEST_F(BuiltinClock, DeviceCookieRegistryAndHistory) {
    // Registers the same name twice, first over http and then over https. The two cookies must
    // differ in form only by the Secure attribute, since a browser would not keep a Secure cookie
    // sent over plain http.
    for (const bool https : {false, true}) {
        SCOPED_TRACE(https ? "https" : "http");
        owner.https = https;
        // The tab, the line break and the outer blanks have to come out as single spaces or
        // nothing, so the registry and the message below say "Front door tablet".
        const auto r = act({{"action", "device"}, {"device_name", "  Front \t door\n tablet "}});
        owner.https = false;
        EXPECT_EQ(r.location(), PAGE + "#clock-devices");
        const std::string cookie = device_cookie(r);
        ASSERT_FALSE(cookie.empty());
        // Takes what lies between the first "=" and the first ";". The length is the distance
        // between the two less one, so neither sign ends up in the token.
        const std::string token =
            cookie.substr(cookie.find('=') + 1, cookie.find(';') - cookie.find('=') - 1);
        EXPECT_EQ(token.size(), 43u);
        // These are the letters, digits, "-" and "_" of URL-safe base64, none of which needs
        // quoting or escaping in a cookie value.
        EXPECT_EQ(token.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
        // The whole header is compared, so a dropped HttpOnly or SameSite fails here. Max-Age is
        // in seconds: 5 x 365 x 86,400 = 157,680,000, five years of 365 days.
        EXPECT_EQ(cookie, std::string(pc::DEVICE_COOKIE) + "=" + token +
                              "; Max-Age=157680000; Path=/; HttpOnly; SameSite=Strict" +
                              (https ? "; Secure" : ""));
        const auto reg = nlohmann::json::parse(real.setting(pc::DEVICES_KEY));
        // The registry is keyed by the token's SHA-256, and the token itself must not appear
        // anywhere in the setting. Someone reading the stored registry therefore can't rebuild the
        // cookie from it.
        const std::string key = digest::sha256_hex(token);
        ASSERT_TRUE(reg.contains(key));
        EXPECT_EQ(reg[key]["name"], "Front door tablet");
        EXPECT_EQ(reg[key]["by"], "owner");
        EXPECT_EQ(reg[key]["added"].get<std::string>().size(), 10u);
        EXPECT_FALSE(has(real.setting(pc::DEVICES_KEY), token));
        expect_flash(real.flashes(owner), "success",
                     "This device is now a time clock (Front door tablet). Sign out, then open "
                     "/clock/ on it.");
        // The clock's file knows the browser now.
        EXPECT_TRUE(pc::config(real.db_path)["devices"].contains(key));
    }
    // Two rows, one for each pass of the loop: a name already in use makes another device and does
    // not replace the first, because the key comes from the token and not from the name.
    EXPECT_EQ(history("entity = 'clock_device' AND field = 'added' AND new_value = 'Front door "
                      "tablet'"),
              2);
}

TEST_F(BuiltinClock, DeviceNamesAndRemovals) {
    struct Case {
        std::string typed, stored;
    };
    // Blanks are squeezed before the name is cut to 40 characters: "Back office tablet by the
    // loading dock d" is exactly 40 long, and cutting first would have spent some of those on the
    // doubled spaces. A name with nothing left becomes "Time clock", and an accented letter must
    // come through whole.
    const std::vector<Case> names = {
        {"   \t ", "Time clock"},
        {"", "Time clock"},
        {"Back  office   tablet by the loading dock door, left side",
         "Back office tablet by the loading dock d"},
        {"Café  tablet", "Café tablet"},
    };
    for (const auto& n : names) {
        SCOPED_TRACE(n.typed);
        const auto r = act({{"action", "device"}, {"device_name", n.typed}});
        const std::string cookie = device_cookie(r);
        const std::string token = cookie.substr(cookie.find('=') + 1, 43);
        const auto reg = nlohmann::json::parse(real.setting(pc::DEVICES_KEY));
        EXPECT_EQ(reg[digest::sha256_hex(token)]["name"], n.stored);
        real.flashes(owner);
    }
    // An unknown key: the registry is written again, with no history row.
    const auto before = history("entity = 'clock_device'");
    // Removing a key that isn't there still reports success, since the outcome asked for already
    // holds. A second click on the same button therefore doesn't end in an error.
    act({{"action", "device_remove"}, {"dev", "not-a-key"}});
    expect_flash(real.flashes(owner), "success", "That device is no longer a time clock.");
    EXPECT_EQ(history("entity = 'clock_device'"), before);
    // A known one goes, with its name in the history, and the clock no longer takes it.
    const auto r = act({{"action", "device"}, {"device_name", "Door"}});
    const std::string cookie = device_cookie(r);
    const std::string token = cookie.substr(cookie.find('=') + 1, 43);
    real.flashes(owner);
    // The form names the device by its registry key, the hash, so a device can be removed without
    // anyone knowing its token.
    act({{"action", "device_remove"}, {"dev", digest::sha256_hex(token)}});
    expect_flash(real.flashes(owner), "success", "That device is no longer a time clock.");
    EXPECT_EQ(history("entity = 'clock_device' AND field = 'removed' AND old_value = 'Door'"), 1);
    EXPECT_FALSE(
        nlohmann::json::parse(real.setting(pc::DEVICES_KEY)).contains(digest::sha256_hex(token)));
    // The clock works from its own file, so the removal has to reach that as well as the setting.
    // A key left in the file would keep the device registered there.
    EXPECT_FALSE(pc::config(real.db_path)["devices"].contains(digest::sha256_hex(token)));
}

TEST_F(BuiltinClock, PunchesAddedAndRemoved) {
    const auto theirs = punch(stranger, "2026-03-02T08:00:00-05:00", "in", other);
    const std::string a = std::to_string(ann);
    act({{"action", "add"},
         {"emp", a},
         {"day", "2026-03-02"},
         {"time", "08:05"},
         {"kind", "in"},
         {"note", "Forgot to clock in"}});
    expect_flash(real.flashes(owner), "success", "Punch added.");
    // Fetches the new punch's id. Only a punch added on the page has the source 'added', and this
    // is the one such punch Ann has, so the query finds a single row.
    const auto added = real.count("SELECT id FROM clock_punches WHERE employee_id = " + a +
                                  " AND source = 'added'");
    // The id goes into the removal case below; without a real one that case would fail for a
    // misleading reason.
    ASSERT_GT(added, 0);
    struct Case {
        const char* what;
        Fields fields;
        std::string category, message;
    };
    // A pid that is no proper number is told apart from one that finds nothing: "-3" asks for a
    // punch to be picked, while a missing pid gives "Punch not found." Another company's punch
    // gets that same answer, so the reply doesn't tell that it exists.
    const std::vector<Case> cases = {
        {"another company's punch",
         {{"action", "remove"}, {"pid", std::to_string(theirs)}, {"note", "Wrong"}},
         "error",
         "Punch not found."},
        {"no punch", {{"action", "remove"}, {"note", "Wrong"}}, "error", "Punch not found."},
        {"punch not a number",
         {{"action", "remove"}, {"pid", "-3"}, {"note", "Wrong"}},
         "error",
         "Pick the punch to remove."},
        {"removed",
         {{"action", "remove"}, {"pid", std::to_string(added)}, {"note", "Duplicate"}},
         "success",
         "Punch removed (it stays in the change history)."},
        {"unknown action", {{"action", "nothing"}}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = act(c.fields);
        EXPECT_EQ(r.location(), PAGE);
        const auto f = real.flashes(owner);
        // An action the page doesn't know sends the browser back without a message, so here an
        // empty list is the thing to prove.
        if (c.message.empty())
            EXPECT_TRUE(f.empty()) << flash_list(f);
        else
            expect_flash(f, c.category, c.message);
    }
    // Removal sets a mark and keeps the row. The other company's punch must still be unmarked
    // after the refused attempt.
    EXPECT_EQ(real.count("SELECT removed FROM clock_punches WHERE id = " + std::to_string(theirs)),
              0);
    EXPECT_EQ(real.count("SELECT removed FROM clock_punches WHERE id = " + std::to_string(added)),
              1);
    // The window shows the removed punch too, marked.
    const auto page = owner.get(PAGE + "?from=2026-03-01");
    EXPECT_TRUE(has(page.body, "Punches from 03/01/2026 to 03/14/2026"));
    EXPECT_TRUE(has(page.body, "class=\"removed\""));
    EXPECT_TRUE(has(page.body, "Duplicate"));
}

// A refused punch or PIN form comes back at once with what was typed and the sentence beside
// its box; nothing is written and nothing is flashed.
TEST_F(BuiltinClock, RefusedFormsComeBackAsTypedWithTheSentenceBesideTheBox) {
    // Gives Bob the PIN that the last case tries to give Ann. The check at the end makes sure the
    // refusal left it with him.
    set_pin_now(bob, "48213");
    const auto mine = punch(ann, "2026-03-02T08:00:00-05:00", "in");
    const std::string a = std::to_string(ann), pid = std::to_string(mine);
    // A complete form that would be accepted. Each adding case spoils it in one respect, so the
    // sentence shown can only come from that field.
    const Fields add = {{"action", "add"}, {"emp", a},     {"day", "2026-03-02"},
                        {"time", "08:05"}, {"kind", "in"}, {"note", "Forgot to clock in"}};
    // Takes the form by value, so the shared one stays as it was and calls can be nested to change
    // two fields. It replaces the value of a key already there; a key the form lacks is not added.
    auto with = [](Fields f, const std::string& key, const std::string& value) {
        for (auto& [k, v] : f)
            if (k == key)
                v = value;
        return f;
    };
    struct Case {
        const char* what;
        Fields fields;
        // box_id is the id of the element holding the sentence, which the input names in
        // aria-describedby. `sentence` need only be the start of the text, so "Pick a day from "
        // leaves the range that follows unchecked.
        std::string box_id, sentence;
        std::vector<std::string> kept; // texts of the re-shown form
    };
    // 2026-02-30 has the shape of a date but isn't in the calendar, while 9999-12-31 is a real day
    // too far off to accept, so the two get different sentences. The case without a reason also
    // picks "out", to show that the choice is kept. The removal sends `from` so that the page
    // drawn again covers 03-02 and has that punch's row to put the sentence in.
    const std::vector<Case> cases = {
        {"another company's employee",
         with(add, "emp", std::to_string(stranger)),
         "e_add_emp",
         "Pick the employee.",
         {"value=\"Forgot to clock in\"", "value=\"08:05\""}},
        {"employee not a number", with(add, "emp", "x1"), "e_add_emp", "Pick the employee.", {}},
        {"day not a date",
         with(add, "day", "2026-02-30"),
         "e_add_day",
         "Type the date and time, for example 11/24/2026 and 08:00.",
         {"value=\"2026-02-30\"", "value=\"Forgot to clock in\""}},
        {"a day no one means",
         with(add, "day", "9999-12-31"),
         "e_add_day",
         "Pick a day from ",
         {"value=\"9999-12-31\""}},
        {"time not a time",
         with(add, "time", "25:10"),
         "e_add_time",
         "Type the date and time, for example 11/24/2026 and 08:00.",
         {"value=\"25:10\""}},
        {"no reason",
         with(with(add, "note", "  "), "kind", "out"),
         "e_add_note",
         "Say why the punch is added (for example: forgot to clock in, started at 8:00).",
         {"<option value=\"out\" selected>", "<option value=\"" + a + "\" selected>"}},
        {"kind neither",
         with(add, "kind", "lunch"),
         "e_add_kind",
         "Choose In or Out.",
         {"value=\"2026-03-02\""}},
        {"removal without a reason",
         {{"action", "remove"}, {"pid", pid}, {"note", " "}, {"from", "2026-03-01"}},
         "e_note_" + pid,
         "Say why the punch is removed (for example: clocked in twice).",
         {}},
        {"PIN too short",
         {{"action", "pin_set"}, {"emp", a}, {"pin", "12"}},
         "e_pin_" + a,
         "A time clock PIN is 4 to 8 digits.",
         {"value=\"12\""}},
        {"PIN someone else has",
         {{"action", "pin_set"}, {"emp", a}, {"pin", "48213"}},
         "e_pin_" + a,
         "That PIN is already someone else",
         {}},
    };
    const auto punches_before = real.count("SELECT COUNT(*) FROM clock_punches");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = act(c.fields);
        // Status 200 and no location mean that the page was drawn in the answer to the post
        // itself. A redirect would lose what was typed.
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.location(), "");
        // If the marker is missing, find gives npos, and min brings that down to the body's
        // length. substr then yields an empty text where it would otherwise throw and hide the
        // real failure.
        EXPECT_TRUE(has(r.body, "<p class=\"field-error\" id=\"" + c.box_id + "\">" + c.sentence))
            << r.body.substr(std::min(r.body.size(), r.body.find("field-error\" id")), 300);
        EXPECT_TRUE(has(r.body, "aria-describedby=\"" + c.box_id + "\""));
        for (const auto& k : c.kept)
            EXPECT_TRUE(has(r.body, k)) << k;
        const auto f = real.flashes(owner);
        EXPECT_TRUE(f.empty()) << flash_list(f);
    }
    // Counted once after all the cases: one refused form that still wrote a punch would raise the
    // total.
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM clock_punches"), punches_before);
    EXPECT_EQ(real.count("SELECT removed FROM clock_punches WHERE id = " + pid), 0);
    EXPECT_EQ(pin_of(ann), "");
    EXPECT_EQ(pin_of(bob), "48213");
}

TEST_F(BuiltinClock, PunchWindow) {
    const auto page = owner.get(PAGE + "?from=2026-02-30");
    ASSERT_EQ(page.status, 200);
    const auto plain = owner.get(PAGE);
    // A `from` that is no date shows what no `from` shows: the 14 days ending today.
    const auto cut = [](const std::string& body) {
        // Cuts out the heading with both its dates. "Punches from MM/DD/YYYY to MM/DD/YYYY" is 37
        // characters, so 40 are enough to hold it whole.
        const auto at = body.find("Punches from ");
        return at == std::string::npos ? std::string() : body.substr(at, 40);
    };
    // Without this the comparison below could pass on two empty texts, if the heading were gone
    // from both pages.
    EXPECT_FALSE(cut(plain.body).empty());
    EXPECT_EQ(cut(page.body), cut(plain.body));
    // The window counts both its ends: 14 days from 04/01 end on 04/14.
    EXPECT_TRUE(
        has(owner.get(PAGE + "?from=2026-04-01").body, "Punches from 04/01/2026 to 04/14/2026"));
}

TEST_F(BuiltinClock, CheckThesePeriods) {
    two_shifts();
    struct Case {
        const char* what;
        Fields fields;
        // `made` says that a new import is expected. When it is false, a filled `box` means the
        // page is drawn again with the sentence beside that input, and an empty one means a
        // redirect with an error flashed.
        bool made;
        std::string message;
        // A day that doesn't read: the page drawn again at once, the box holding what was typed
        // and the sentence beside it.
        std::string box = "", typed = "", beside = "";
    };
    const std::string forms =
        " must be a date written MM/DD/YYYY or YYYY-MM-DD, in the years 1900 to 2100.";
    const std::string ok =
        "The punches from {} to {} are paired into shifts below. Fix or approve the exceptions, "
        "then send the hours to the payroll or put them on the Timesheet.";
    // Works on a copy of the sentence. Once the first pair of braces has been replaced, the same
    // search finds the second, so the days must be filled in first to last.
    const auto ok_for = [&](const std::string& a, const std::string& b) {
        std::string s = ok;
        s.replace(s.find("{}"), 2, a);
        s.replace(s.find("{}"), 2, b);
        return s;
    };
    // The draft payroll supplies its own period, 03-01 to 03-14, while for the bonus payroll the
    // typed days count. "2026-W10-7" is the ISO week form of 2026-03-08, a real day, yet refused
    // because only the two written forms are taken. The three accepted checks cover different
    // days, so each makes an import of its own.
    const std::vector<Case> cases = {
        {"the draft payroll",
         {{"action", "check"}, {"run", std::to_string(run)}},
         true,
         ok_for("2026-03-01", "2026-03-14")},
        {"a bonus payroll falls back to the days",
         {{"action", "check"},
          {"run", std::to_string(bonus)},
          {"ps", "2026-03-02"},
          {"pe", "2026-03-08"}},
         true,
         ok_for("2026-03-02", "2026-03-08")},
        {"one day",
         {{"action", "check"}, {"ps", "2026-03-03"}, {"pe", "2026-03-03"}},
         true,
         ok_for("2026-03-03", "2026-03-03")},
        {"no days",
         {{"action", "check"}, {"run", "x"}},
         false,
         "Pick the payroll, or the pay period's first and last day.",
         "ps",
         "",
         "First day" + forms},
        {"not dates",
         {{"action", "check"}, {"ps", "March 2"}, {"pe", "2026-03-08"}},
         false,
         "Pick the payroll, or the pay period's first and last day.",
         "ps",
         "March 2",
         "First day" + forms},
        {"a week date for the last day",
         {{"action", "check"}, {"ps", "2026-03-02"}, {"pe", "2026-W10-7"}},
         false,
         "Pick the payroll, or the pay period's first and last day.",
         "pe",
         "2026-W10-7",
         "Last day" + forms},
        {"last before first",
         {{"action", "check"}, {"ps", "2026-03-08"}, {"pe", "2026-03-02"}},
         false,
         "Pick the payroll, or the pay period's first and last day."},
        {"no punches",
         {{"action", "check"}, {"ps", "2026-04-01"}, {"pe", "2026-04-07"}},
         false,
         "No punches from 2026-04-01 to 2026-04-07."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto before = imports();
        const auto r = act(c.fields);
        const auto f = real.flashes(owner);
        if (c.made) {
            ASSERT_EQ(imports(), before + 1) << flash_list(f);
            EXPECT_EQ(r.location(), path_of(newest()->integer("id")));
            expect_flash(f, "success", c.message);
        } else if (!c.box.empty()) {
            EXPECT_EQ(imports(), before);
            EXPECT_EQ(r.status, 200);
            // Flashed on the page drawn at once: the choice of a payroll, at the top.
            EXPECT_TRUE(has(r.body, "Pick the payroll, or the pay period")) << c.what;
            // The attributes are matched as one run of text, so their order in the template
            // matters: changing it there means changing it here.
            const std::string tag = "name=\"" + c.box + "\" value=\"" + c.typed +
                                    "\" aria-invalid=\"true\" aria-describedby=\"err-check-" +
                                    c.box + "\"";
            EXPECT_TRUE(has(r.body, tag)) << tag;
            EXPECT_TRUE(has(r.body, "id=\"err-check-" + c.box + "\">" + c.beside + "</span>"));
        } else {
            EXPECT_EQ(imports(), before);
            EXPECT_EQ(r.location(), PAGE);
            expect_flash(f, "error", c.message);
        }
    }
    // More than 31 days is one import too many rows at once.
    const auto r = act({{"action", "check"}, {"ps", "2026-01-01"}, {"pe", "2026-03-31"}});
    EXPECT_EQ(r.location(), PAGE);
    const auto f = real.flashes(owner);
    ASSERT_EQ(f.size(), 1u) << flash_list(f);
    EXPECT_EQ(f[0].second, "error");
}

TEST_F(BuiltinClock, CheckNamesWhoIsStillClockedIn) {
    // The punches are placed relative to the present, because who is clocked in now depends on the
    // time the test runs. Fixed dates would grow old.
    const auto now = tw::clock::now();
    const std::string zone = "America/Detroit";
    const std::string today = pc::zone_time_text(now, zone).substr(0, 10);
    // The first day lies 48 hours back, so the finished shift of 40 to 39 hours ago falls inside
    // the period. That shift gives the check something to pair beside the two open punches.
    const std::string first = pc::zone_time_text(now - std::chrono::hours(48), zone).substr(0, 10);
    punch(ann, pc::zone_time_text(now - std::chrono::hours(40), zone), "in");
    punch(ann, pc::zone_time_text(now - std::chrono::hours(39), zone), "out");
    const std::string ann_in = pc::zone_time_text(now - std::chrono::minutes(50), zone);
    const std::string bob_in = pc::zone_time_text(now - std::chrono::minutes(20), zone);
    punch(ann, ann_in, "in");
    punch(bob, bob_in, "in");
    const auto r = act({{"action", "check"}, {"ps", first}, {"pe", today}});
    const auto f = real.flashes(owner);
    ASSERT_EQ(f.size(), 2u) << flash_list(f);
    EXPECT_EQ(f[0].second, "warning");
    // A punch is the company's wall clock: a 12-hour time, no zone.
    const auto clock12 = [](const std::string& at) {
        // In "2026-03-02T08:00:00-05:00" the hour stands at position 11 and the minutes at 14.
        // Hour 0 becomes 12 AM, 12 stays 12 PM and 13 becomes 1 PM; the minutes are copied as text
        // and so keep their leading zero.
        const int h = std::stoi(at.substr(11, 2));
        return std::to_string(h % 12 == 0 ? 12 : h % 12) + ":" + at.substr(14, 2) +
               (h < 12 ? " AM" : " PM");
    };
    // People still clocked in bring a warning but don't stop the check: it comes first, the
    // success follows, and the import is made from the finished shift.
    EXPECT_EQ(f[0].first, "Still clocked in, so not in this check yet: Ann Lee (since " +
                              clock12(ann_in) + "), Bob Ray (since " + clock12(bob_in) + ").");
    EXPECT_EQ(f[1].second, "success");
    EXPECT_EQ(r.location(), path_of(newest()->integer("id")));
    // And the page lists them as clocked in.
    const auto page = owner.get(PAGE);
    EXPECT_TRUE(has(page.body, "Clocked in now"));
    EXPECT_TRUE(has(page.body, "<li>Ann Lee, since"));
    EXPECT_TRUE(has(page.body, "<li>Bob Ray, since"));
}

TEST_F(BuiltinClock, OnlyTheOwnerAndThePayrollRoleOpenIt) {
    struct Case {
        std::string role;
        bool allowed;
    };
    // Both opening the page and posting to it are tried for each role. A role that can't see the
    // form could still send it, so the refusal has to hold for the post as well.
    for (const auto& c : std::vector<Case>{
             {"owner", true}, {"payroll", true}, {"supervisor", false}, {"employee", false}}) {
        SCOPED_TRACE(c.role);
        // Only the other three roles need a new account here; the owner's is already there to sign
        // in with.
        if (c.role != "owner")
            real.add_person("someone-" + c.role, c.role, "a password of " + c.role, false);
        auto b = real.with_token(real.as(c.role == "owner" ? "owner" : "someone-" + c.role, c.role),
                                 "a-token-of-" + c.role);
        const auto page = b.get(PAGE);
        EXPECT_EQ(page.status == 200, c.allowed) << page.status;
        act(b, {{"action", "settings"}, {"clock_on", "1"}});
        EXPECT_EQ(real.count("SELECT clock_on FROM companies WHERE id = " + std::to_string(co)),
                  c.allowed ? 1 : 0);
        // Leave the clock off for the next role.
        act({{"action", "settings"}});
        real.flashes(owner);
    }
    // Without the form token nothing changes.
    owner.post(PAGE, body_of({{"action", "settings"}, {"clock_on", "1"}}), {{"no-token", "1"}});
    // The loop left the clock off, so 0 here means that the post without the token had no effect.
    EXPECT_EQ(real.count("SELECT clock_on FROM companies WHERE id = " + std::to_string(co)), 0);
}

// Two people in two browsers give the same PIN to two employees at the same moment: one gets it,
// the other is told it is taken.
TEST_F(BuiltinClock, TheSamePinSavedForTwoAtOnceGoesToOne) {
    real.add_person("clerk", "payroll", "the clerk's own password", false);
    auto second = real.with_token(real.as("clerk", "payroll"), "token-two");
    // Guards `checked`, which both request threads change inside the hook. The three locals are
    // captured by reference, so the hook must not outlive this test body.
    std::mutex m;
    std::condition_variable cv;
    int checked = 0;
    // Each save waits after its check for the other's check, a while at most: saves made one
    // after the other never meet here.
    pc::testing::after_pin_check = [&] {
        // wait_for lets go of the mutex while it waits, so the second thread can get in, raise the
        // count and wake the first. The limit of 400 ms is needed: if the saves are made one after
        // the other, the second can't arrive while the first waits, and an unlimited wait would
        // hang.
        std::unique_lock lock(m);
        ++checked;
        cv.notify_all();
        cv.wait_for(lock, std::chrono::milliseconds(400), [&] { return checked >= 2; });
    };
    Reply one, two;
    // Each thread fills a Reply of its own, and these are read only after both joins, so they need
    // no lock.
    tw::testing::TestThread t1([&] {
        one = act(owner, {{"action", "pin_set"}, {"emp", std::to_string(ann)}, {"pin", "73916"}});
    });
    tw::testing::TestThread t2([&] {
        two = act(second, {{"action", "pin_set"}, {"emp", std::to_string(bob)}, {"pin", "73916"}});
    });
    t1.join();
    t2.join();
    pc::testing::after_pin_check = nullptr;
    // Adds up two comparisons, each 0 or 1. A sum of 2 would mean that both saves passed the
    // check, and 0 that both were refused.
    const int holders = (pin_of(ann) == "73916") + (pin_of(bob) == "73916");
    EXPECT_EQ(holders, 1);
    // The one told the PIN is taken sees it beside the box; the other is told it is saved.
    const Reply& lost = pin_of(ann) == "73916" ? two : one;
    EXPECT_EQ(lost.status, 200);
    EXPECT_TRUE(has(lost.body, "That PIN is already someone else")) << lost.body.substr(0, 300);
    const auto f = flash_list(real.flashes(owner)) + flash_list(real.flashes(second));
    EXPECT_TRUE(has(f, "success: PIN saved: 73916.")) << f;
}

// "Check these hours" twice on the same punches, one click after the other or both at once (a
// double click, or two people): the second lands on the import the first made, still under
// review, and no second copy of the same hours is made. New punches make a new import.
TEST_F(BuiltinClock, CheckingTheSameHoursAgainLandsOnTheImportUnderReview) {
    two_shifts();
    // Run three times: twice on unchanged punches, which must share an import, and once after a
    // new shift, which must not.
    const Fields check = {{"action", "check"}, {"run", std::to_string(run)}};
    const auto before = imports();
    const auto first = act(check);
    real.flashes(owner);
    ASSERT_EQ(imports(), before + 1);
    const auto second = act(check);
    EXPECT_EQ(imports(), before + 1);
    EXPECT_EQ(second.location(), first.location());
    expect_flash(real.flashes(owner), "success",
                 "The punches from 2026-03-01 to 2026-03-14 are paired into shifts below. Fix or "
                 "approve the exceptions, then send the hours to the payroll or put them on the "
                 "Timesheet.");

    real.add_person("clerk", "payroll", "the clerk's own password", false);
    auto clerk = real.with_token(real.as("clerk", "payroll"), "token-two");
    // Other days than the first check, so this pair starts with no import to land on. Both
    // requests have to agree on one new import, which brings the total to two and not three.
    const Fields days = {{"action", "check"}, {"ps", "2026-03-02"}, {"pe", "2026-03-08"}};
    Reply one, two;
    tw::testing::TestThread t1([&] { one = act(owner, days); });
    tw::testing::TestThread t2([&] { two = act(clerk, days); });
    t1.join();
    t2.join();
    EXPECT_EQ(imports(), before + 2);
    EXPECT_EQ(one.location(), two.location());
    EXPECT_EQ(one.location(), path_of(newest()->integer("id")));
    real.flashes(owner);
    real.flashes(clerk);

    // A new shift inside the payroll's period. The form sent next is the same as the first, so
    // only the changed punches can explain the new import.
    punch(ann, "2026-03-04T08:00:00-05:00", "in");
    punch(ann, "2026-03-04T12:00:00-05:00", "out");
    const auto third = act(check);
    EXPECT_EQ(imports(), before + 3);
    EXPECT_NE(third.location(), first.location());
}

TEST_F(BuiltinClock, ColumnsOfAClockImportCannotBeReplaced) {
    two_shifts();
    act({{"action", "check"}, {"run", std::to_string(run)}});
    real.flashes(owner);
    const auto iid = newest()->integer("id");
    // Posts the columns form straight to its address, which the review page of a clock import
    // doesn't link to. The refusal has to come from the handler, and no mapping may be saved on
    // the way.
    const auto r = owner.post(path_of(iid, "/columns"), body_of(columns("Tallyworth time clock")));
    EXPECT_EQ(r.location(), path_of(iid));
    expect_flash(real.flashes(owner), "error",
                 "The built-in time clock's columns are fixed: review its hours as they are.");
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM time_mappings"), 0);
}

TEST_F(BuiltinClock, HoursGoOnTheTimesheetAndIntoTheDraft) {
    // Gives both employees a row without hours in the draft payroll. Ann's is read back at the end
    // to see that the hours arrived.
    for (const auto e : {ann, bob})
        real.insert("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, ?)", {run, e});
    two_shifts();
    act({{"action", "check"}, {"run", std::to_string(run)}});
    real.flashes(owner);
    const auto iid = newest()->integer("id");
    // The review page offers it for a clock import, and no columns to change.
    const auto review = owner.get(path_of(iid)).body;
    EXPECT_TRUE(has(review, "Put these hours on the Timesheet"));
    EXPECT_FALSE(has(review, path_of(iid, "/columns")));
    // The exceptions are settled before the hours go on; the other tests that send an import's
    // hours somewhere do the same first.
    approve_all(iid);
    const auto r = owner.post(path_of(iid, "/timesheet"));
    // 2026-03-01 is the Sunday before both shifts, so the browser lands on the Timesheet week that
    // holds them.
    EXPECT_EQ(r.location(), "/timesheet/?week=2026-03-01");
    const auto f = real.flashes(owner);
    expect_flash(f, "success", "2 days of hours worked are on the Timesheet.");
    // Ann 08:00-16:00 is 8 hours on 03-02, Bob 09:00-12:00 is 3 hours on 03-03.
    EXPECT_EQ(real.count("SELECT CAST(worked * 100 AS INTEGER) FROM timesheet_days WHERE "
                         "employee_id = " +
                         std::to_string(ann) + " AND work_date = '2026-03-02'"),
              800);
    EXPECT_EQ(real.count("SELECT CAST(worked * 100 AS INTEGER) FROM timesheet_days WHERE "
                         "employee_id = " +
                         std::to_string(bob) + " AND work_date = '2026-03-03'"),
              300);
    // The draft of those days took them at once.
    EXPECT_EQ(real.count("SELECT CAST((COALESCE(hours_wk1, 0) + COALESCE(hours_wk2, 0)) * 100 AS "
                         "INTEGER) FROM run_inputs WHERE run_id = " +
                         std::to_string(run) + " AND employee_id = " + std::to_string(ann)),
              800);
    // Another company's import is not found.
    EXPECT_EQ(owner.post("/timeclock/999999/timesheet").status, 404);
}

// Hours already sent to a payroll never go on the Timesheet too: they would be paid from two
// sources, the later one replacing the other.
TEST_F(BuiltinClock, HoursInAPayrollStayOffTheTimesheet) {
    for (const auto e : {ann, bob})
        real.insert("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, ?)", {run, e});
    two_shifts();
    act({{"action", "check"}, {"run", std::to_string(run)}});
    real.flashes(owner);
    const auto iid = newest()->integer("id");
    approve_all(iid);
    owner.post(path_of(iid, "/apply"), body_of({{"apply_run", std::to_string(run)}}));
    real.flashes(owner);
    // The rest of the test means something only if the hours really went to the payroll; otherwise
    // the refusal could have another cause.
    ASSERT_EQ(status_of(iid), "applied");
    EXPECT_FALSE(has(owner.get(path_of(iid)).body, "Put these hours on the Timesheet"));
    // The button is gone from the page, but a page opened before the hours were sent could still
    // post this. The handler must refuse by itself, return to the import and leave the Timesheet
    // empty.
    const auto r = owner.post(path_of(iid, "/timesheet"));
    EXPECT_EQ(r.location(), path_of(iid));
    const auto f = real.flashes(owner);
    ASSERT_EQ(f.size(), 1u) << flash_list(f);
    EXPECT_EQ(f[0].second, "error");
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM timesheet_days"), 0);
}

TEST_F(BuiltinClock, OneDayOnTheTimesheetIsOneDay) {
    // A single shift checked for its own day alone, so the count in the message is 1 and must read
    // "1 day", where HoursGoOnTheTimesheetAndIntoTheDraft gets "2 days".
    punch(ann, "2026-03-02T08:00:00-05:00", "in");
    punch(ann, "2026-03-02T12:00:00-05:00", "out");
    act({{"action", "check"}, {"ps", "2026-03-02"}, {"pe", "2026-03-02"}});
    real.flashes(owner);
    const auto iid = newest()->integer("id");
    approve_all(iid);
    owner.post(path_of(iid, "/timesheet"));
    expect_flash(real.flashes(owner), "success", "1 day of hours worked are on the Timesheet.");
}

} // namespace
