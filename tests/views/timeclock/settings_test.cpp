// The Time settings page through the real application: the nine time clock settings shown,
// saved and refused with what was typed kept beside each sentence, the notices for values saved
// before they were refused, the change history of each save, the saved column layouts and their
// delete, the time-off settings form that is saved by the time-off pages and comes back here,
// and who may open it.
#include <gtest/gtest.h>

#include "store/db.hpp"
#include "store/setting_keys.hpp"
#include "support/real_app.hpp"
#include "timekeeping/base/timeclock_terms.hpp"
#include "web/request.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;
using Flashes = std::vector<std::pair<std::string, std::string>>;

// Joins the pairs with "&" in the order given. Only values are URL-quoted; keys go in as written,
// so they must be plain names such as tc_break_minutes. An empty list gives an empty body.
std::string body_of(const Fields& fields) {
    std::string out;
    for (const auto& [k, v] : fields)
        out += (out.empty() ? "" : "&") + k + "=" + web::url_quote(v);
    return out;
}

// The nine boxes as a browser posts them, each as the page showed it for the defaults.
Fields defaults_typed() {
    // These are the texts of the numbers in DEFAULTS below, in the same order, so a default
    // changed here must change there too. The tests post this whole form with one or two boxes
    // altered, which leaves the other boxes with known values to compare.
    return {
        {"tc_round_minutes", "0"},    {"tc_break_minutes", "0"},    {"tc_break_after_hours", "6"},
        {"tc_max_shift_hours", "14"}, {"tc_high_day_hours", "12"},  {"tc_low_day_hours", "1"},
        {"tc_ot_week_hours", "40"},   {"tc_high_week_hours", "50"}, {"tc_low_week_pct", "50"}};
}

// The nine boxes, each holding `text`.
Fields every_box(const std::string& text) {
    // Starting from the defaults keeps the keys and their order, and only the values are
    // overwritten. every_box("") therefore posts nine empty values, which is different from
    // posting no fields.
    Fields out = defaults_typed();
    for (auto& [k, v] : out)
        v = text;
    return out;
}

// Takes the form by value, so the caller's copy stays as it was and calls can be nested to alter
// two boxes. A key that isn't in the form changes nothing and raises no error: a misspelt one
// would post the plain defaults.
Fields with(Fields f, const std::string& key, const std::string& value) {
    for (auto& [k, v] : f)
        if (k == key)
            v = value;
    return f;
}

// The text of the page's box `key`: its value attribute, or the chosen option of the select.
std::string box(const std::string& body, const std::string& key) {
    // The closing quote is part of the search, so a key that is the beginning of a longer one,
    // such as tor_day and tor_day_1, doesn't match the longer name.
    const auto at = body.find("name=\"" + key + "\"");
    // A marker rather than "", because an empty box is a real result: the tests expect "" from
    // whosoff_email when no address is stored.
    if (at == std::string::npos)
        return "<no box>";
    const auto tag_end = body.find('>', at);
    const auto value = body.find("value=\"", at);
    // The value counts only when it lies inside the box's own tag. A select has none there, and
    // the next value in the page is its first option's, so without the tag_end check a rounding
    // select set to 15 would read as 0.
    if (value != std::string::npos && value < tag_end) {
        // 7 is the length of value=" with its quote. The text comes back as the page holds it,
        // still HTML-escaped.
        const auto start = value + 7;
        return body.substr(start, body.find('"', start) - start);
    }
    const auto chosen = body.find("selected>", at);
    const auto close = body.find("</select>", at);
    // A selected option past this select's closing tag belongs to a later select, so it isn't
    // taken for this one. The search text ends in ">", so it needs "selected" to be the option's
    // last attribute.
    if (chosen == std::string::npos || chosen > close)
        return "<none chosen>";
    // Searching backwards from "selected" meets the chosen option's own value first: in <option
    // value="5">..<option value="15" selected> it finds 15, not 5.
    const auto open = body.rfind("value=\"", chosen) + 7;
    return body.substr(open, body.find('"', open) - open);
}

// The sentences shown beside the box `key`, in order.
std::vector<std::string> beside(const std::string& body, const std::string& key) {
    // Stays empty both when the box has no place for sentences and when that place holds none. A
    // test that expects no sentence therefore doesn't show that the place exists.
    std::vector<std::string> out;
    const auto at = body.find("<div id=\"e_" + key + "\">");
    if (at == std::string::npos)
        return out;
    // The first closing div ends the place, so the sentences must not be wrapped in divs of their
    // own. The p < end test below keeps out the sentences of boxes further down the page.
    const auto end = body.find("</div>", at);
    for (auto p = body.find("<p class=\"field-error\">", at); p != std::string::npos && p < end;
         p = body.find("<p class=\"field-error\">", p + 1)) {
        // 23 is the length of <p class="field-error">. The sentence is returned still
        // HTML-escaped, so expected texts with an apostrophe or a quote have to go through
        // escaped() first.
        const auto start = p + 23;
        out.push_back(body.substr(start, body.find("</p>", start) - start));
    }
    return out;
}

// Gives each test its own application with two companies, of which Acme is the current one, and a
// signed-in owner. The helpers read and write the database directly, so a test can compare what a
// page says with what is really stored, and can store values that the form would refuse.
class TimeSettingsPage : public ::testing::Test {
protected:
    RealApp real;
    std::int64_t co = 0, other = 0;
    Browser owner;

    void SetUp() override {
        co = real.insert("INSERT INTO companies (name, pay_frequency) VALUES ('Acme', 'biweekly')");
        // The second company is there to show that its layouts are neither listed for Acme nor
        // deleted from Acme's page.
        other =
            real.insert("INSERT INTO companies (name, pay_frequency) VALUES ('Other', 'weekly')");
        auto c = db::connect(real.db_path);
        // The pages work on the company this setting names, so it has to be in place before the
        // owner opens one. The id is stored as text.
        db::set_setting(c, setting_keys::CURRENT_COMPANY_ID, db::Value(std::to_string(co)));
        // Posts need the form's token: the delete test below shows that a post without it changes
        // nothing.
        owner = real.with_token(real.as("owner", "owner"), "token-for-the-settings-page");
    }

    // Opens a new connection at each call, so the row is what the application has saved by then.
    // The row is dereferenced unchecked: Acme must still exist, so this can't be used once the
    // companies are deleted.
    db::Row company() {
        auto c = db::connect(real.db_path);
        return *c.query_one("SELECT * FROM companies WHERE id = ?", {co});
    }
    // Reads the columns in the order of timeclock::SETTINGS, whose keys are the column names as
    // well as the names of the boxes. DEFAULTS and the expected lists in the tests follow that
    // order, so reordering SETTINGS means reordering them too.
    std::vector<double> stored() {
        const auto row = company();
        std::vector<double> out;
        for (const auto& s : timeclock::SETTINGS)
            out.push_back(row.real(s.key));
        return out;
    }
    // The text goes into the UPDATE as it stands and past the form's checks. That is how a
    // rounding step of 7, which the page refuses, gets stored for a test. Only Acme's row is
    // changed.
    void set_stored(const std::string& assignments) {
        real.insert("UPDATE companies SET " + assignments + " WHERE id = " + std::to_string(co));
    }
    // Returns the new layout's id, which the tests put into the delete path. Its empty settings
    // are enough for listing and deleting it.
    std::int64_t layout(std::int64_t company_id, const std::string& name) {
        return real.insert("INSERT INTO time_mappings (company_id, name, settings) VALUES (?, ?, "
                           "'{}')",
                           {company_id, name});
    }
    // Counts in the table rather than on the page, so a layout that was merely hidden would still
    // be counted.
    std::int64_t layouts(std::int64_t company_id) {
        return real.count("SELECT COUNT(*) FROM time_mappings WHERE company_id = " +
                          std::to_string(company_id));
    }
    // The settings rows of the change history: field, old value, new value.
    std::vector<std::tuple<std::string, std::string, std::string>> history() {
        auto c = db::connect(real.db_path);
        std::vector<std::tuple<std::string, std::string, std::string>> out;
        // Ordered by id, so the rows come in the order they were written. Time-off settings are
        // logged under the same kind and come back from here too.
        for (const auto& r : c.query("SELECT field, old_value, new_value FROM change_log WHERE "
                                     "kind = 'settings' AND company_id = ? ORDER BY id",
                                     {co}))
            out.emplace_back(r.text("field"), r.text("old_value"), r.text("new_value"));
        return out;
    }
};

// The numbers of defaults_typed() in the order stored() returns them. They are compared exactly,
// which works because whole numbers and fractions such as 7.5 have an exact double.
const std::vector<double> DEFAULTS = {0, 0, 6, 14, 12, 1, 40, 50, 50};

} // namespace

TEST_F(TimeSettingsPage, ShowsTheStoredSettingsTheRoundingChoicesAndTheLayouts) {
    // Two values away from the defaults show that the boxes come from the company's row. They are
    // shown as a person would type them: 30 and 7.25, with no added zeros.
    set_stored("tc_break_minutes = 30, tc_high_day_hours = 7.25");
    // Zeta is inserted before Acme, so a list in order of insertion would fail the order check
    // below.
    layout(co, "Zeta Clock");
    layout(co, "Acme Clock");
    layout(other, "Their Clock");
    const auto page = owner.get("/timeclock/settings");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "<h1 id=\"ts-title\">Time settings</h1>"));
    for (const auto& [key, shown] :
         std::vector<std::pair<std::string, std::string>>{{"tc_round_minutes", "0"},
                                                          {"tc_break_minutes", "30"},
                                                          {"tc_break_after_hours", "6"},
                                                          {"tc_max_shift_hours", "14"},
                                                          {"tc_high_day_hours", "7.25"},
                                                          {"tc_low_day_hours", "1"},
                                                          {"tc_ot_week_hours", "40"},
                                                          {"tc_high_week_hours", "50"},
                                                          {"tc_low_week_pct", "50"}})
        EXPECT_EQ(box(page.body, key), shown) << key;
    // The five steps, in order, with their texts.
    EXPECT_TRUE(has(page.body, "<option value=\"0\" selected>0 (no rounding)</option>"
                               "<option value=\"5\">5 minutes</option>"
                               "<option value=\"6\">6 minutes</option>"
                               "<option value=\"10\">10 minutes</option>"
                               "<option value=\"15\">15 minutes</option></select>"))
        << page.body;
    // The company's layouts by name, each with its delete; none of another company's.
    const auto acme = page.body.find("<td>Acme Clock</td>");
    const auto zeta = page.body.find("<td>Zeta Clock</td>");
    // Both have to be found before their places are compared: npos is the largest position, so a
    // missing Zeta row would otherwise pass as coming after Acme.
    ASSERT_NE(acme, std::string::npos);
    ASSERT_NE(zeta, std::string::npos);
    EXPECT_LT(acme, zeta);
    EXPECT_FALSE(has(page.body, "Their Clock"));
    EXPECT_TRUE(has(page.body, "action=\"/timeclock/sources/"));
    // Every box has its "?" help.
    for (const auto& s : timeclock::SETTINGS)
        EXPECT_TRUE(
            has(page.body, std::string("class=\"tip\" data-key=\"timeclock.") + s.key + "\""))
            << s.key;
    EXPECT_FALSE(has(page.body, "data-missing-help")) << page.body;
    // The time-off settings form, posting to the time-off pages.
    EXPECT_TRUE(has(page.body, "<form method=\"post\" action=\"/timeoff/settings\" class=\"card\" "
                               "id=\"timeoff-settings\""));
}

// Runs one table of forms through the same steps. A save answers with a redirect and a flash,
// while a refusal answers with the page itself, which is how the typed values and sentences can be
// shown again. A refusal covers the whole form: in the "twelve" case the break of 45 is allowed,
// yet it isn't stored and is only shown again in its box.
TEST_F(TimeSettingsPage, SavesOrRefusesWithWhatWasTypedBesideEachSentence) {
    // Escaped because it is searched for in the page's HTML and compared with what beside()
    // returns from it.
    const std::string break_refused = escaped(timeclock::BREAK_REFUSED);
    // `saved` decides which half of the loop checks the case. `sentences` and `shown` are read
    // only for a refused form, so saved cases leave them empty.
    struct Case {
        const char* what;
        Fields typed;
        bool saved;
        std::vector<double> after;                       // what the company holds afterwards
        std::vector<std::pair<std::string, std::string>> // box, sentence beside it
            sentences;
        std::vector<std::pair<std::string, std::string>> shown; // box, what it shows again
    };
    // None of these nine equals its default. A refused save that stored even one default, or an
    // accepted one that skipped a box still holding its old number, therefore shows up in
    // stored(): after an empty form the shift limit must go from 13 to 14.
    const auto BEFORE = std::vector<double>{15, 30, 5, 13, 11, 2, 41, 51, 49};
    // In `after` the place in the list tells the setting: 7.5 stands fifth because
    // tc_high_day_hours is the fifth key. The case with 169 and 20 has two wrong boxes and expects
    // both sentences, so checking must not stop at the first wrong box. 169 is one more than the
    // allowed 168, the hours in a week.
    const std::vector<Case> cases = {
        {"every box empty takes the defaults", every_box(""), true, DEFAULTS, {}, {}},
        {"a limit with a fraction",
         with(defaults_typed(), "tc_high_day_hours", "7.5"),
         true,
         {0, 0, 6, 14, 7.5, 1, 40, 50, 50},
         {},
         {}},
        {"a meal break of 30",
         with(defaults_typed(), "tc_break_minutes", "30"),
         true,
         {0, 30, 6, 14, 12, 1, 40, 50, 50},
         {},
         {}},
        {"a break of 15 is refused",
         with(defaults_typed(), "tc_break_minutes", "15"),
         false,
         BEFORE,
         {{"tc_break_minutes", break_refused}},
         {{"tc_break_minutes", "15"}}},
        {"text that is no number",
         with(with(defaults_typed(), "tc_high_day_hours", "twelve"), "tc_break_minutes", "45"),
         false,
         BEFORE,
         {{"tc_high_day_hours", "Flag days over (hours) must be a number."}},
         {{"tc_high_day_hours", "twelve"}, {"tc_break_minutes", "45"}}},
        {"out of range and a break refused at once",
         with(with(defaults_typed(), "tc_ot_week_hours", "169"), "tc_break_minutes", "20"),
         false,
         BEFORE,
         {{"tc_ot_week_hours", "Flag overtime over (hours per workweek) must be from 1 to 168."},
          {"tc_break_minutes", break_refused}},
         {{"tc_ot_week_hours", "169"}, {"tc_break_minutes", "20"}}},
        {"a rounding step of 7 posted by hand",
         with(defaults_typed(), "tc_round_minutes", "7"),
         false,
         BEFORE,
         {{"tc_round_minutes", escaped(timeclock::ROUND_REFUSED)}},
         {{"tc_round_minutes", "7"}}},
        {"infinity is no number",
         with(defaults_typed(), "tc_max_shift_hours", "inf"),
         false,
         BEFORE,
         {{"tc_max_shift_hours", "Longest believable shift (hours) must be a number."}},
         {{"tc_max_shift_hours", "inf"}}},
        // an exponent is no way a person types hours: refused beside the box, never 10
        {"an exponent",
         with(defaults_typed(), "tc_high_day_hours", "1e1"),
         false,
         BEFORE,
         {{"tc_high_day_hours", "Flag days over (hours) must be a number."}},
         {{"tc_high_day_hours", "1e1"}}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Puts the company back before each case, since a saved case leaves its own values behind.
        // The numbers must be the same as those in BEFORE, or the refused cases would fail.
        set_stored("tc_round_minutes=15, tc_break_minutes=30, tc_break_after_hours=5, "
                   "tc_max_shift_hours=13, tc_high_day_hours=11, tc_low_day_hours=2, "
                   "tc_ot_week_hours=41, tc_high_week_hours=51, tc_low_week_pct=49");
        const auto r = owner.post("/timeclock/settings", body_of(k.typed));
        EXPECT_EQ(stored(), k.after);
        if (k.saved) {
            EXPECT_EQ(r.status, 302);
            EXPECT_EQ(r.location(), "/timeclock/settings");
            EXPECT_EQ(real.flashes(owner), (Flashes{{"Time clock settings saved.", "success"}}));
            const auto page = owner.get("/timeclock/settings");
            // A saved form leaves no sentence behind at any box, so the search is for the class
            // alone and not for one key.
            EXPECT_FALSE(has(page.body, "class=\"field-error\""));
            continue;
        }
        // Stops the test here if a refused form was answered otherwise, as the checks below read
        // the body as the settings page.
        ASSERT_EQ(r.status, 200);
        // Each sentence is flashed as an error and shown beside its box.
        for (const auto& [key, sentence] : k.sentences) {
            EXPECT_TRUE(has(r.body, "<span class=\"flash-text\">" + sentence + "</span>")) << key;
            EXPECT_EQ(beside(r.body, key), std::vector<std::string>{sentence}) << key;
            // The box is tied to the element beside() reads: aria-describedby names the e_ id, so
            // a screen reader announces the sentence with the box.
            EXPECT_TRUE(has(r.body, "aria-invalid=\"true\" aria-describedby=\"e_" + key + "\""))
                << key;
        }
        for (const auto& [key, typed] : k.shown)
            EXPECT_EQ(box(r.body, key), typed) << key;
        // A box without a sentence shows what was typed in it too.
        EXPECT_EQ(box(r.body, "tc_low_week_pct"), "50");
        // The 50 matched above was typed, not stored: the company holds 49 in this case. The box
        // was accepted, so it must have no sentence of its own.
        EXPECT_TRUE(beside(r.body, "tc_low_week_pct").empty());
    }
}

TEST_F(TimeSettingsPage, AStepSavedBeforeItWasRefusedIsNoticedUntilAnAllowedOneIsSaved) {
    // Written directly to the database, because the form refuses 7.
    set_stored("tc_round_minutes = 7");
    auto page = owner.get("/timeclock/settings");
    const std::string notice =
        "Fix Time settings: Round punches to the nearest is 7 minutes. Rounding may only be to the "
        "nearest 5, 6, 10 or 15 minutes (29 CFR 785.48(b)): choose one of these, or 0 for no "
        "rounding. Until then punches are still rounded this way.";
    EXPECT_TRUE(has(page.body, escaped(notice))) << page.body;
    // The saved step is what the box shows, so saving the page as it is can't turn 7 into 0.
    EXPECT_EQ(box(page.body, "tc_round_minutes"), "7");
    EXPECT_TRUE(has(page.body, "7 minutes (not allowed; choose another)"));
    // Posts the stored 7 back unchanged. Being stored already doesn't make it allowed: the answer
    // is the page again (200), and the company keeps 7 rather than falling back to 0.
    const auto kept =
        owner.post("/timeclock/settings", body_of(with(defaults_typed(), "tc_round_minutes", "7")));
    EXPECT_EQ(kept.status, 200);
    EXPECT_EQ(company().integer("tc_round_minutes"), 7);
    // A refused save leaves the notice of the stored value as it was.
    const auto refused = owner.post("/timeclock/settings",
                                    body_of(with(defaults_typed(), "tc_break_minutes", "15")));
    // This form carried 0 for the rounding, which is allowed, and was refused for its break of 15.
    // The notice still speaks of 7 minutes, so it is made from the stored value and not from the
    // typed one.
    EXPECT_TRUE(has(refused.body, escaped(notice)));

    // The checks after this are about the page once an allowed step is stored, so the test stops
    // if the save itself fails.
    ASSERT_EQ(
        owner.post("/timeclock/settings", body_of(with(defaults_typed(), "tc_round_minutes", "15")))
            .status,
        302);
    page = owner.get("/timeclock/settings");
    EXPECT_FALSE(has(page.body, "Fix Time settings"));
    EXPECT_FALSE(has(page.body, "not allowed; choose another"));
    EXPECT_EQ(box(page.body, "tc_round_minutes"), "15");
}

// Posts three forms and reads the history once at the end, so a row written by the second or third
// would show up as an extra one.
TEST_F(TimeSettingsPage, EachSaveWritesTheChangedSettingsToTheHistory) {
    ASSERT_EQ(owner
                  .post("/timeclock/settings",
                        body_of(with(with(defaults_typed(), "tc_break_minutes", "30"),
                                     "tc_round_minutes", "15")))
                  .status,
              302);
    // A refused save writes nothing.
    owner.post("/timeclock/settings", body_of(with(defaults_typed(), "tc_break_minutes", "15")));
    // Saving the same values again writes nothing either.
    owner.post("/timeclock/settings", body_of(with(with(defaults_typed(), "tc_break_minutes", "30"),
                                                   "tc_round_minutes", "15")));
    using H = std::tuple<std::string, std::string, std::string>;
    // Two rows for a form of nine boxes: only settings whose value changed are logged, here from 0
    // to 15 and from 0 to 30. Values are logged as text without decimals, and the rounding comes
    // first as it does in the form.
    EXPECT_EQ(history(),
              (std::vector<H>{{"tc_round_minutes", "0", "15"}, {"tc_break_minutes", "0", "30"}}));
    auto c = db::connect(real.db_path);
    EXPECT_EQ(c.query_one("SELECT who FROM change_log WHERE kind = 'settings'")->text("who"),
              "owner");
}

// The attempts that must delete nothing come first, while Acme's layout is still there to be
// counted. The real delete comes after them, and the repeated click last.
TEST_F(TimeSettingsPage, DeletingALayoutTakesOnlyTheCompanysOwnAndSaysWhatHappened) {
    const auto mine = layout(co, "Acme Clock");
    const auto theirs = layout(other, "Their Clock");
    const auto path = [](std::int64_t mid) {
        return "/timeclock/sources/" + std::to_string(mid) + "/delete";
    };
    // Another company's layout is not found, and stays.
    EXPECT_EQ(owner.post(path(theirs)).status, 404);
    // One that isn't there (deleted a moment ago, in another window) is said so.
    const auto gone = owner.post(path(99999));
    EXPECT_EQ(gone.location(), "/timeclock/settings#sources");
    EXPECT_EQ(real.flashes(owner),
              (Flashes{{"Those saved columns were already deleted.", "warning"}}));
    EXPECT_EQ(layouts(other), 1);
    EXPECT_EQ(layouts(co), 1);
    // Without the form's token nothing is deleted.
    owner.post(path(mine), "", {{"no-token", "1"}});
    EXPECT_EQ(layouts(co), 1);
    const auto expired = real.flashes(owner);
    // Exactly one flash, and an error: a post without the token gives neither the "deleted"
    // message nor the "already deleted" one. Only its kind is checked, not its wording.
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0].second, "error");
    // Not a page to open.
    EXPECT_EQ(owner.get(path(mine)).status, 405);
    EXPECT_EQ(layouts(co), 1);

    const auto r = owner.post(path(mine));
    EXPECT_EQ(r.location(), "/timeclock/settings#sources");
    EXPECT_EQ(real.flashes(owner), (Flashes{{"Saved columns deleted.", "success"}}));
    EXPECT_EQ(layouts(co), 0);
    // The table was checked first; this shows that the list on the page follows it.
    EXPECT_FALSE(has(owner.get("/timeclock/settings").body, "Acme Clock"));
    // A second click on the same button.
    owner.post(path(mine));
    EXPECT_EQ(real.flashes(owner),
              (Flashes{{"Those saved columns were already deleted.", "warning"}}));
    // An id that isn't a number is an unknown address (404), not a layout that was already
    // deleted.
    EXPECT_EQ(owner.post("/timeclock/sources/abc/delete").status, 404);
}

TEST_F(TimeSettingsPage, AnImportWhoseLayoutWasDeletedStillOpensItsColumns) {
    const auto mid = layout(co, "Acme Clock");
    // The import points at the layout through mapping_id and keeps its file as JSON rows, headings
    // first. Those headings are all that is left to go by once the layout is gone.
    const auto iid = real.insert(
        "INSERT INTO time_imports (company_id, mapping_id, source_name, file_name, raw, "
        "period_start, period_end) VALUES (?, ?, 'Acme Clock', 'clock.csv', "
        "'[[\"Name\",\"Date\",\"In\",\"Out\"],[\"Ann Lee\",\"2026-03-02\",\"08:00\",\"16:00\"]]', "
        "'2026-03-01', '2026-03-14')",
        {co, mid});
    // The layout can be deleted although an import still refers to it. The test stops if it
    // wasn't, since the page opened next would then prove nothing.
    ASSERT_EQ(owner.post("/timeclock/sources/" + std::to_string(mid) + "/delete").status, 302);
    const auto columns = owner.get("/timeclock/" + std::to_string(iid) + "/columns");
    EXPECT_EQ(columns.status, 200);
    // The columns are guessed from the file's headings again.
    EXPECT_EQ(box(columns.body, "col_name"), "0");
    EXPECT_EQ(box(columns.body, "col_date"), "1");
}

// Unlike the time clock form, a refused time-off form answers with a redirect. The sentence and
// the typed values therefore have to outlast that redirect and appear on the next page opened, and
// only on that one.
TEST_F(TimeSettingsPage, TheTimeOffFormIsSavedByTheTimeOffPagesAndComesBackHere) {
    // Refused: back here at the form, the sentence beside its box and the typed values kept.
    const auto refused = owner.post("/timeoff/settings", body_of({{"tor_day_1", "1"},
                                                                  {"tor_day_3", "1"},
                                                                  {"tor_auto_apply", "1"},
                                                                  {"whosoff_email", "office at"},
                                                                  {"whosoff_weekly", "1"}}));
    EXPECT_EQ(refused.location(), "/timeclock/settings#timeoff-settings");
    const std::string bad = "The email address for Who's off doesn't look right (it should be "
                            "like office@example.com).";
    auto page = owner.get("/timeclock/settings");
    EXPECT_TRUE(has(page.body, "<span class=\"flash-text\">" + escaped(bad) + "</span>"));
    // The sentence contains the apostrophe of "Who's", which the page escapes, so the expected
    // text is escaped as well.
    EXPECT_EQ(beside(page.body, "whosoff_email"), std::vector<std::string>{escaped(bad)});
    EXPECT_EQ(box(page.body, "whosoff_email"), "office at");
    EXPECT_TRUE(has(page.body, "name=\"tor_day_1\" value=\"1\" checked"));
    EXPECT_TRUE(has(page.body, "name=\"tor_day_3\" value=\"1\" checked"));
    // Day 0 is ticked in the stored settings but was not in the posted form. Finding it unticked
    // here, and ticked again on the second opening below, shows which of the two the page was
    // drawn from.
    EXPECT_FALSE(has(page.body, "name=\"tor_day_0\" value=\"1\" checked"));
    EXPECT_TRUE(has(page.body, "name=\"tor_auto_apply\" value=\"1\" checked"));
    EXPECT_TRUE(has(page.body, "name=\"whosoff_weekly\" value=\"1\" checked"));
    // The refused address was only shown again and never reached the company's row.
    EXPECT_EQ(company().text("whosoff_email"), "");
    // Shown once: opening the page again shows what is stored.
    page = owner.get("/timeclock/settings");
    EXPECT_EQ(box(page.body, "whosoff_email"), "");
    EXPECT_TRUE(beside(page.body, "whosoff_email").empty());
    EXPECT_TRUE(has(page.body, "name=\"tor_day_0\" value=\"1\" checked"));

    // No day ticked: the sentence beside the days.
    owner.post("/timeoff/settings", body_of({{"whosoff_email", ""}}));
    // Browsers leave unticked boxes out of a post, so a form without tor_day fields means that no
    // day is ticked. The sentence belongs to the days as a group, under the key tor_day without a
    // number.
    page = owner.get("/timeclock/settings");
    EXPECT_EQ(beside(page.body, "tor_day"),
              std::vector<std::string>{"Tick at least one day that counts for time off."});

    // Saved: stored, and each changed column in the history.
    const auto saved =
        owner.post("/timeoff/settings", body_of({{"tor_day_0", "1"},
                                                 {"tor_day_2", "1"},
                                                 {"whosoff_email", "office@acme.test"},
                                                 {"whosoff_weekly", "1"}}));
    EXPECT_EQ(saved.location(), "/timeclock/settings#timeoff-settings");
    EXPECT_EQ(real.flashes(owner), (Flashes{{"Time-off settings saved.", "success"}}));
    const auto row = company();
    // The ticked days are stored as their numbers joined by commas: tor_day_0 and tor_day_2 give
    // "0,2".
    EXPECT_EQ(row.text("tor_weekdays"), "0,2");
    EXPECT_EQ(row.text("whosoff_email"), "office@acme.test");
    // The company started with Monday to Friday, approved time off added and decisions
    // e-mailed; the two unticked boxes are changes too.
    using H = std::tuple<std::string, std::string, std::string>;
    // Five rows for the one accepted form. The two refused posts before it left none, or they
    // would stand ahead of these.
    EXPECT_EQ(history(), (std::vector<H>{{"tor_weekdays", "0,1,2,3,4", "0,2"},
                                         {"tor_auto_apply", "1", "0"},
                                         {"tor_email_employee", "1", "0"},
                                         {"whosoff_email", "", "office@acme.test"},
                                         {"whosoff_weekly", "0", "1"}}));
    page = owner.get("/timeclock/settings");
    EXPECT_EQ(box(page.body, "whosoff_email"), "office@acme.test");
}

TEST_F(TimeSettingsPage, TheTimeOffPageLeadsHere) {
    const auto page = owner.get("/timeoff/");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(has(page.body, "<a href=\"/timeclock/settings#timeoff-settings\">"));
    EXPECT_FALSE(has(page.body, "action=\"/timeoff/settings\""));
    // The old place's anchor is there, and sends the browser here.
    EXPECT_TRUE(has(page.body, "id=\"timeoff-settings\""));
    // A browser doesn't send the part after "#" to the server, so the server can't redirect an old
    // link to this anchor. The page's own script has to do it.
    EXPECT_TRUE(has(page.body, "location.replace('/timeclock/settings#timeoff-settings')"));
}

// Tries the page, a save and a delete as three roles. The answer to the save isn't looked at; the
// stored break tells whether it took effect: 45 for payroll, still 0 for the other two.
TEST_F(TimeSettingsPage, OnlyTheOwnerAndThePayrollRoleOpenOrChangeIt) {
    const auto mid = layout(co, "Acme Clock");
    for (const std::string role : {"payroll", "supervisor", "employee"}) {
        SCOPED_TRACE(role);
        const bool opens = role == "payroll";
        real.add_person("user-" + role, role, "a long enough password 1", false);
        Browser b = real.with_token(real.as("user-" + role, role), "token-" + role);
        EXPECT_EQ(b.get("/timeclock/settings").status, opens ? 200 : 302);
        b.post("/timeclock/settings", body_of(with(defaults_typed(), "tc_break_minutes", "45")));
        EXPECT_EQ(company().integer("tc_break_minutes"), opens ? 45 : 0);
        // Back to 0 for the next role. Otherwise the 45 saved by payroll, which goes first, would
        // look like a change made by the supervisor.
        real.insert("UPDATE companies SET tc_break_minutes = 0");
        // Payroll doesn't try the delete: it may change this page, and the layout has to stay for
        // the roles after it.
        if (!opens)
            b.post("/timeclock/sources/" + std::to_string(mid) + "/delete");
        EXPECT_EQ(layouts(co), 1);
    }
}

TEST_F(TimeSettingsPage, WithoutACompanyItSendsToTheCompanyList) {
    {
        // The block ends the connection's life before the page is opened. The commit is needed for
        // the deletes to be seen by the application, which reads through a connection of its own.
        auto c = db::connect(real.db_path);
        c.execute("DELETE FROM companies");
        // The setting goes too, so that no id of a deleted company stays behind as the current
        // one.
        c.execute("DELETE FROM app_settings WHERE key = ?", {setting_keys::CURRENT_COMPANY_ID});
        c.commit();
    }
    const auto r = owner.get("/timeclock/settings");
    EXPECT_EQ(r.status, 302);
    EXPECT_EQ(real.flashes(owner), (Flashes{{"Create a company first.", "warning"}}));
}
