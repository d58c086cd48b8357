// The Company Setup field groups of sick time, pay method, time, employer size, vacation, paying
// employees and funding, run on a real company row and a signed-in person.
#include "support/real_app.hpp"

#include "security/users.hpp"
#include "views/company/choices.hpp"
#include "views/company/setup.hpp"
#include "web/security.hpp"

namespace tw::web::detail {
// The tests call this directly to choose the request that the groups look up for the signed-in
// person. It takes a plain pointer, so the caller must keep the request alive for as long as it is
// current. Null means nobody is signed in.
void set_current_request(Request* rq);
}

using namespace tw;
using namespace tw::testing_views;
using namespace tw::views::company_setup;

namespace {

using Fields = std::vector<std::pair<std::string, std::string>>;

// What one run of the groups produced: the columns to save, the refusals in the order they were
// raised, and the form afterwards. A column missing from vals is left as stored, which is a
// different result from a column set to NULL or to empty text, and many tests turn on that
// difference.
struct Outcome {
    Vals vals;
    std::vector<Problem> errors;
    web::MultiDict f; // the form copy as the groups left it

    bool has(const std::string& column) const { return find(vals, column) != nullptr; }
    // An absent column comes back as the text "<not set>", so a table can expect "left alone" with
    // txt("<not set>") and a failure prints something readable. A column that was set to NULL
    // comes back as null_value, so the two can't be confused.
    db::Value at(const std::string& column) const {
        const db::Value* v = find(vals, column);
        return v ? *v : db::Value(std::string("<not set>"));
    }
    // Keeps the order in which the errors were raised. Comparing the whole list therefore also
    // catches an extra message, a missing one or a swapped pair.
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        for (const auto& e : errors)
            out.push_back(e.message);
        return out;
    }
    // Runs parallel to messages(): entry i here is the box that entry i there is about.
    std::vector<std::string> fields() const {
        std::vector<std::string> out;
        for (const auto& e : errors)
            out.push_back(e.field);
        return out;
    }
};

db::Value txt(const char* s) {
    return db::Value(std::string(s));
}
db::Value num(std::int64_t n) {
    return db::Value(n);
}
// Expected where a blank box clears the column to NULL. Compare it with at(), which gives "<not
// set>" when the group did not touch the column at all.
const db::Value null_value{};

// Holds one company row, one open connection and one signed-in request for a test. Members are
// destroyed in reverse order, so the request goes before the raw request it was built from, and
// the connection goes before the app whose database it has open.
struct CompanyGroups : ::testing::Test {
    RealApp real;
    db::Connection conn;
    // Row id of the company made in SetUp. Both store and run address the company through it.
    std::int64_t cid = 0;
    httplib::Request raw;
    std::unique_ptr<web::Request> rq;

    // The company must exist before run, which dereferences the looked-up row without testing it.
    // The person starts as the owner because other roles can't change bank numbers, so the tests
    // about ordinary values don't meet that refusal.
    void SetUp() override {
        conn = db::connect(real.db_path);
        conn.execute("INSERT INTO companies (name) VALUES ('Acme Tool')");
        cid = conn.last_insert_rowid();
        conn.commit();
        sign_in("owner");
    }
    // The current request is a bare pointer to the one held by rq, and the fixture frees that
    // after TearDown. Clearing it here keeps a freed request from staying current when the next
    // test begins.
    void TearDown() override { web::detail::set_current_request(nullptr); }

    // Can be called again in the middle of a test to change who is signed in. Assigning rq frees
    // the earlier request, so the current pointer has to be set to the new one before a group
    // runs. A role other than "owner" also gets a different user name, so the two sign-ins are not
    // the same person.
    void sign_in(const std::string& role) {
        raw.method = "POST";
        raw.path = "/company/settings";
        raw.remote_addr = "127.0.0.1";
        rq = std::make_unique<web::Request>(*real.app, raw);
        security::sign_in(*rq, role == "owner" ? "owner" : "pat", role);
        web::detail::set_current_request(rq.get());
    }
    // Puts stored values on the company row before a run. The assignments are pasted into the SQL
    // as they stand, and their question marks take params in order. The company id is appended
    // last to match the one in the WHERE clause: "check_method=?" with one value binds that value
    // first and cid second.
    void store(const std::string& assignments, const db::Params& params = {}) {
        db::Params all = params;
        all.push_back(cid);
        conn.execute("UPDATE companies SET " + assignments + " WHERE id=?", all);
        conn.commit();
    }

    // Passes one shared Post through the groups in the order given. What an earlier group changes
    // in the form is what a later one reads, so pay_method_group has to come before paying_group.
    // Nothing in here writes vals back to the row, so a second run in the same test starts from
    // the stored values again, not from the first outcome.
    Outcome run(std::initializer_list<void (*)(Post&)> groups, const Fields& fields,
                const char* today = "2026-03-10") {
        // Read afresh on each run, so a store() made just before is seen by the groups.
        const db::Row company = *db::get_company(conn, cid);
        web::MultiDict f;
        for (const auto& [k, v] : fields)
            f.add(k, v);
        // The date is passed in and not taken from the clock, which keeps the year-dependent
        // results fixed: with the default day, a newly typed count of weeks is stamped 2026.
        Post p{conn, company, dates::parse_date(today), f, {}, {}, {}, {}};
        for (auto g : groups)
            g(p);
        // The form is returned along with the results because pay_method_group rewrites fields in
        // it, and a test has to see what the later groups were given.
        return {p.vals, p.errors, p.f};
    }
};

// ---- sick time ----

TEST_F(CompanyGroups, SickTimeAnswersBecomeTheFourColumns) {
    // One sick time answer with its boxes, and the columns it should give. The first three are
    // compared in each case. A refused box leaves its own column "<not set>" while the method and
    // the small-employer switch are still set.
    struct Case {
        const char* name;
        Fields form;
        db::Value small, method, hours;
        std::optional<db::Value> rate; // nothing: the rate is left as stored
        std::vector<std::string> messages;
    };
    // The answer decides which boxes count. "frontload_minimum" passes over the typed 50 and even
    // the unreadable rate "abc" without a message, and "accrue" sets the hours to NULL although 40
    // was typed. The rate "1/30" is read as a fraction and expected as 0.0333333333, to ten
    // decimal places. A blank rate is stored as NULL, while an unread or refused rate leaves the
    // column out.
    const std::vector<Case> cases = {
        {"minimum ignores typed hours and rate",
         {{"sick_choice", "frontload_minimum"},
          {"sick_frontload_hours", "50"},
          {"sick_accrual_rate", "abc"}},
         num(1),
         txt("frontload"),
         null_value,
         std::nullopt,
         {}},
        {"accrue drops typed hours and reads the rate",
         {{"sick_choice", "accrue"}, {"sick_frontload_hours", "40"}, {"sick_accrual_rate", "1/30"}},
         num(0),
         txt("accrue"),
         null_value,
         db::Value(0.0333333333),
         {}},
        {"own amount, blank hours: the minimum for the size",
         {{"sick_choice", "frontload_custom"}, {"sick_frontload_hours", " "}},
         num(0),
         txt("frontload"),
         null_value,
         std::nullopt,
         {}},
        {"own amount of 56.5 hours",
         {{"sick_choice", "frontload_custom"}, {"sick_frontload_hours", "56.5"}},
         num(0),
         txt("frontload"),
         db::Value(56.5),
         std::nullopt,
         {}},
        {"hours that are no number",
         {{"sick_choice", "frontload_custom"}, {"sick_frontload_hours", "abc"}},
         num(0),
         txt("frontload"),
         txt("<not set>"),
         std::nullopt,
         {"Frontload hours must be a number (blank = Michigan minimum for your size)"}},
        {"hours nan",
         {{"sick_choice", "frontload_custom"}, {"sick_frontload_hours", "nan"}},
         num(0),
         txt("frontload"),
         txt("<not set>"),
         std::nullopt,
         {"Frontload hours must be a number (blank = Michigan minimum for your size)"}},
        {"negative hours",
         {{"sick_choice", "frontload_custom"}, {"sick_frontload_hours", "-8"}},
         num(0),
         txt("frontload"),
         txt("<not set>"),
         std::nullopt,
         {"Frontload hours must be from 0 to 2,080, a full-time year (blank = Michigan minimum "
          "for your size)"}},
        {"rate 0.5",
         {{"sick_choice", "accrue"}, {"sick_accrual_rate", "0.5"}},
         num(0),
         txt("accrue"),
         null_value,
         db::Value(0.5),
         {}},
        {"blank rate is the Michigan minimum",
         {{"sick_choice", "accrue"}, {"sick_accrual_rate", ""}},
         num(0),
         txt("accrue"),
         null_value,
         null_value,
         {}},
        {"rate 0",
         {{"sick_choice", "accrue"}, {"sick_accrual_rate", "0"}},
         num(0),
         txt("accrue"),
         null_value,
         std::nullopt,
         {"Sick accrual rate must be greater than 0 (blank = 1/30, the Michigan minimum)."}},
        {"rate 2",
         {{"sick_choice", "accrue"}, {"sick_accrual_rate", "2"}},
         num(0),
         txt("accrue"),
         null_value,
         std::nullopt,
         {"Sick accrual rate is hours earned per hour worked, so it can't be more than 1. "
          "Example: 1/24."}},
        {"rate -1",
         {{"sick_choice", "accrue"}, {"sick_accrual_rate", "-1"}},
         num(0),
         txt("accrue"),
         null_value,
         std::nullopt,
         {"Sick accrual rate cannot be negative."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both groups are needed: the first takes the answer to the question and the second reads
        // the boxes beneath it. Running them on one Post shows that the second does not undo what
        // the answer decided.
        auto out = run({sick_choice_group, sick_settings_group}, c.form);
        EXPECT_EQ(out.at("sick_small_frontload"), c.small);
        EXPECT_EQ(out.at("sick_method"), c.method);
        EXPECT_EQ(out.at("sick_frontload_hours"), c.hours);
        // A NULL rate and an untouched rate are different outcomes. The optional keeps them apart:
        // null_value inside it means the column is cleared, while an empty optional means the
        // column must not appear in vals.
        if (c.rate)
            EXPECT_EQ(out.at("sick_accrual_rate"), *c.rate);
        else
            EXPECT_FALSE(out.has("sick_accrual_rate"));
        EXPECT_EQ(out.messages(), c.messages);
        // each message marks its box, so the folded section that holds it opens on it
        for (const auto& e : out.errors)
            EXPECT_TRUE(e.field == "sick_accrual_rate" || e.field == "sick_frontload_hours")
                << e.field;
    }
}

TEST_F(CompanyGroups, SickRateDividedByZeroSaysWhatIsWrong) {
    auto out = run({sick_choice_group, sick_settings_group},
                   {{"sick_choice", "accrue"}, {"sick_accrual_rate", "1/0"}});
    // ASSERT stops the test here if the count is wrong, because the next check reads errors[0] and
    // that would be out of bounds on an empty list.
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_NE(out.errors[0].message.find("the number after the \"/\" must be greater than 0"),
              std::string::npos);
}

// A bad answer to the question does not stop the rest from being read. The posted sick_method and
// hours are taken as they stand, with 48 becoming 48.0, so the answer is the sole error.
TEST_F(CompanyGroups, AnUnknownSickAnswerIsRefusedAndTheFieldsAreReadAsPosted) {
    auto out = run(
        {sick_choice_group, sick_settings_group},
        {{"sick_choice", "weekly"}, {"sick_method", "frontload"}, {"sick_frontload_hours", "48"}});
    EXPECT_EQ(out.fields(), std::vector<std::string>{"sick_choice"});
    EXPECT_EQ(out.messages(), std::vector<std::string>{"Choose how employees get sick time."});
    EXPECT_EQ(out.at("sick_method"), txt("frontload"));
    EXPECT_EQ(out.at("sick_frontload_hours"), db::Value(48.0));
}

TEST_F(CompanyGroups, APostWithoutTheSickSectionKeepsTheFrontLoadSettings) {
    // None of these stored values is a default that could hide a change. If the groups treated
    // missing fields as blank ones, the method or the 72 hours would turn up in vals.
    store("sick_small_frontload=1, sick_method='frontload', sick_frontload_hours=72");
    auto out = run({sick_choice_group, sick_settings_group}, {{"name", "Acme Tool"}});
    EXPECT_TRUE(out.vals.empty());
    EXPECT_TRUE(out.errors.empty());
}

// Absent and blank are not the same for this box. A blank hours box clears the column to NULL, as
// the sick time table shows, while a box that was not posted leaves the stored 60 alone.
TEST_F(CompanyGroups, AnAbsentHoursBoxKeepsTheStoredHours) {
    store("sick_method='frontload', sick_frontload_hours=60");
    auto out = run({sick_settings_group}, {{"sick_method", "frontload"}});
    EXPECT_EQ(out.at("sick_method"), txt("frontload"));
    EXPECT_FALSE(out.has("sick_frontload_hours"));
    EXPECT_FALSE(out.has("sick_accrual_rate"));
}

// ---- pay method ----

TEST_F(CompanyGroups, PayMethodSetsTheSwitchesForTheLaterGroups) {
    struct Case {
        const char* answer;
        Fields extra;
        std::int64_t dd, checks;
        const char* check_method; // in the form copy afterwards; "" when absent
    };
    const std::vector<Case> cases = {
        {"direct_deposit", {{"feature_checks", "on"}}, 1, 0, ""},
        {"dd_printed", {{"check_method", "handwritten"}}, 1, 1, "printed"},
        {"other", {{"check_method", "handwritten"}}, 0, 0, "handwritten"},
        {"handwritten", {{"check_method", "printed"}}, 0, 1, "handwritten"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Fields form = c.extra;
        // The answer comes from the case and goes in front of the extra fields, so one table can
        // pair an answer with posted switches that contradict it.
        form.insert(form.begin(), {"pay_method", c.answer});
        auto out = run({pay_method_group, paying_group}, form);
        EXPECT_TRUE(out.errors.empty());
        EXPECT_EQ(out.at("pay_method"), txt(c.answer));
        EXPECT_EQ(out.at("feature_direct_deposit"), num(c.dd));
        EXPECT_EQ(out.at("feature_checks"), num(c.checks));
        // Read from the form and not from vals, because the form is how pay_method_group hands its
        // decision to the groups after it. "direct_deposit" neither posts nor adds a check method,
        // so get_or gives back empty text.
        EXPECT_EQ(out.f.get_or("check_method"), c.check_method);
    }
}

TEST_F(CompanyGroups, AnUnknownPayMethodIsRefused) {
    auto out = run({pay_method_group}, {{"pay_method", "cash"}});
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_EQ(out.errors[0].field, "pay_method");
    EXPECT_EQ(out.errors[0].message, "Choose how you pay employees.");
    // A refused answer must leave the column out of vals, or saving would replace the stored
    // method with a value that no list offers.
    EXPECT_FALSE(out.has("pay_method"));
}

// With no answer posted, the pay method is worked out from the two switches and the check method.
// No switches give "other", direct deposit alone gives "direct_deposit", checks alone give the
// check method, and both give "dd_printed".
TEST_F(CompanyGroups, WithoutAnAnswerThePayMethodFollowsTheSwitches) {
    struct Case {
        Fields form;
        const char* stored_method;
        const char* want;
    };
    // The check method comes from the form first, then from the stored row, and is "printed" when
    // both are empty. In the last case feature_direct_deposit is posted as "0" and still counts as
    // ticked, because it was posted with a value, so the two switches together give "dd_printed".
    const std::vector<Case> cases = {
        {{}, "printed", "other"},
        {{{"feature_direct_deposit", "on"}}, "printed", "direct_deposit"},
        {{{"feature_checks", "on"}, {"check_method", "handwritten"}}, "printed", "handwritten"},
        {{{"feature_checks", "on"}}, "handwritten", "handwritten"},
        {{{"feature_checks", "on"}}, "", "printed"},
        {{{"feature_checks", "1"}, {"feature_direct_deposit", "0"}}, "", "dd_printed"},
    };
    for (const auto& c : cases) {
        // The cases share one row, so each must set the stored method again or it would inherit
        // the one from the case before.
        store("check_method=?", {txt(c.stored_method)});
        Fields form = c.form;
        // Unticked boxes are not posted, so this marker is what tells the group that the section
        // was on the page and that a missing switch means off.
        form.insert(form.begin(), {"paying_shown", "1"});
        auto out = run({pay_method_group, paying_group}, form);
        EXPECT_EQ(out.at("pay_method"), txt(c.want)) << c.want;
    }
}

// ---- time zone, workweek, payday ----

TEST_F(CompanyGroups, TimeZoneMustBeOneTheZoneDatabaseKnows) {
    struct Case {
        std::optional<std::string> typed;
        std::optional<std::string> stored; // nothing: refused or left as stored
        bool refused;
    };
    // A blank or all-space box falls back to "America/Detroit", while an absent one keeps the
    // stored zone. Outer spaces and a trailing newline are trimmed before the lookup. Zone names
    // contain slashes themselves, so the path-like rows check that a text which climbs upward or
    // starts at the root gets the same refusal as an unknown zone, even when it ends in a real
    // zone name.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, false}, // not on the page: kept
        {"", "America/Detroit", false},
        {"   ", "America/Detroit", false},
        {" America/Menominee ", "America/Menominee", false},
        {"Europe/Paris", "Europe/Paris", false},
        {"Mars/Base", std::nullopt, true},
        {"../../../etc/passwd", std::nullopt, true},
        {"America/../../../../etc/shadow", std::nullopt, true},
        {"/usr/share/zoneinfo/UTC", std::nullopt, true},
        {"America/Detroit\n", "America/Detroit", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.value_or("<absent>"));
        Fields form;
        // The field is added only when the case has one, because an empty string and a missing
        // field lead to different results here.
        if (c.typed)
            form.push_back({"tz_name", *c.typed});
        auto out = run({time_group}, form);
        if (c.stored)
            EXPECT_EQ(out.at("tz_name"), txt(c.stored->c_str()));
        else
            EXPECT_FALSE(out.has("tz_name"));
        if (c.refused)
            EXPECT_EQ(out.messages(), std::vector<std::string>{"Pick your time zone from the list "
                                                               "(Michigan: Eastern time)."});
        else
            EXPECT_TRUE(out.errors.empty());
    }
}

TEST_F(CompanyGroups, WorkweekDayPaydayAndArrears) {
    struct Case {
        const char* field;
        const char* typed;
        db::Value want; // "<not set>" when left as stored
    };
    // Trimming differs from box to box. The payday takes " 4 " as 4 and reads a blank as NULL,
    // meaning no payday is set, while the workweek day accepts neither a space nor a blank, as the
    // test of refused choices shows. "0" is a real day and must be stored as 0, not taken for a
    // missing value.
    const std::vector<Case> cases = {
        {"workweek_start_day", "6", num(6)},
        {"workweek_start_day", "0", num(0)},
        {"payday_day", "4", num(4)},
        {"payday_day", " 4 ", num(4)},
        {"payday_day", "", null_value},
        {"pay_in_arrears", "1", num(1)},
        {"pay_in_arrears", "0", num(0)},
        {"payday_closed_rule", "earlier", txt("earlier")},
        {"payday_closed_rule", "later", txt("later")},
        {"payday_closed_rule", "keep", txt("keep")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.typed);
        auto out = run({time_group}, {{c.field, c.typed}});
        EXPECT_EQ(out.at(c.field), c.want);
        EXPECT_TRUE(out.errors.empty());
    }
    auto none = run({time_group}, {});
    EXPECT_TRUE(none.vals.empty()) << "a page without these fields changes none of them";
}

// Several ways of writing a time end in one stored form, a 24-hour HH:MM. "1:30 pm" gives 13:30,
// "1430" gives 14:30, and the seconds of "8:00:45" are dropped. "24:00" is taken as midnight, but
// "24:30" is refused because no time of day lies past 24:00. A blank box means midnight.
TEST_F(CompanyGroups, WorkweekStartTimeIsReadAsPeopleTypeIt) {
    struct Case {
        const char* typed;
        const char* want; // "" when refused
    };
    const std::vector<Case> cases = {
        {"", "00:00"},          {"6:00 AM", "06:00"},  {"1:30 pm", "13:30"}, {"24:00", "00:00"},
        {"12a", "00:00"},       {"8:00:45", "08:00"},  {"06:00", "06:00"},   {"1430", "14:30"},
        {"6:00 a.m.", "06:00"}, {"12:00 pm", "12:00"}, {"25:00", ""},        {"noon", ""},
        {"24:30", ""},          {"7:60", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto out = run({time_group}, {{"workweek_start_time", c.typed}});
        // Tests the first character of want: an empty string begins with its terminating zero,
        // which marks a case that must be refused.
        if (*c.want) {
            EXPECT_EQ(out.at("workweek_start_time"), txt(c.want));
            EXPECT_TRUE(out.errors.empty());
        } else {
            EXPECT_FALSE(out.has("workweek_start_time"));
            EXPECT_EQ(out.fields(), std::vector<std::string>{"workweek_start_time"});
            EXPECT_EQ(out.messages(), std::vector<std::string>{"Workweek start time must look like "
                                                               "00:00 (midnight) or 06:00"});
        }
    }
}

// ---- employer size and mid-year hires ----

TEST_F(CompanyGroups, EmployerSizeFieldsAreReadWithTheirMessagesInOrder) {
    auto out = run({esta_group}, {{"esta_additional_employees", "2.5"},
                                  {"esta_preapp_weeks_cur", "54"},
                                  {"esta_preapp_weeks_prev", "x"},
                                  {"esta_increase_timing", "Law"},
                                  {"esta_decrease_policy", "law "},
                                  {"sick_midyear_mode", ""},
                                  {"sick_prorate_method", "weeks"}});
    EXPECT_EQ(out.messages(),
              (std::vector<std::string>{
                  "Additional employees must be a whole number, 0 or more",
                  "Weeks over 10 workers before Tallyworth, this year must be a whole number from "
                  "0 to 53",
                  "Weeks over 10 workers before Tallyworth, last year must be a whole number from "
                  "0 to 53",
                  "'When you go over 10 employees' choice is not valid",
                  "'If you drop back to 10 or fewer' choice is not valid",
                  "Mid-year hires choice is not valid", "Proration method is not valid"}));
}

TEST_F(CompanyGroups, EmployerSizeValuesAreStoredAndAbsentChoicesKept) {
    // The three stored choices are set so that a default written for an unposted choice would show
    // up as a change in vals.
    store("esta_increase_timing='law', esta_decrease_policy='law', sick_midyear_mode='full'");
    auto out = run({esta_group}, {{"esta_additional_employees", " 4 "},
                                  {"esta_force_large", "on"},
                                  {"esta_preapp_weeks_cur", "53"},
                                  {"esta_preapp_weeks_prev", ""}});
    EXPECT_TRUE(out.errors.empty());
    EXPECT_EQ(out.at("esta_additional_employees"), num(4));
    EXPECT_EQ(out.at("esta_force_large"), num(1));
    EXPECT_EQ(out.at("esta_preapp_weeks_cur"), num(53));
    EXPECT_EQ(out.at("esta_preapp_weeks_prev"), num(0));
    // The year is not a posted field. It is taken from the date of the run, 2026-03-10, so that
    // the week counts can later be placed in the right year.
    EXPECT_EQ(out.at("esta_preapp_year"), num(2026));
    // Choices that were not posted stay as stored (no "immediate" by default).
    EXPECT_FALSE(out.has("esta_increase_timing"));
    EXPECT_FALSE(out.has("esta_decrease_policy"));
    EXPECT_FALSE(out.has("sick_midyear_mode"));
    EXPECT_FALSE(out.has("sick_prorate_method"));

    // A blank count of additional employees is 0. That box being on the page also makes the
    // missing esta_force_large count as unticked, so it is stored as 0 and not left alone.
    auto blank = run({esta_group}, {{"esta_additional_employees", ""}});
    EXPECT_EQ(blank.at("esta_additional_employees"), num(0));
    EXPECT_EQ(blank.at("esta_force_large"), num(0));

    // The other half of the rule: without the additional employees box, even a ticked
    // esta_force_large is not read. The mid-year choice does not depend on that box and is still
    // taken.
    auto without =
        run({esta_group}, {{"esta_force_large", "on"}, {"sick_midyear_mode", "prorate"}});
    EXPECT_FALSE(without.has("esta_force_large")) << "the size section was not on the page";
    EXPECT_EQ(without.at("sick_midyear_mode"), txt("prorate"));
}

TEST_F(CompanyGroups, WeeksBeforeTheProgramAreNotRestampedInANewYear) {
    // Typed in 2025: 15 weeks that year, 3 the year before.
    store("esta_preapp_year=2025, esta_preapp_weeks_cur=15, esta_preapp_weeks_prev=3");
    // In 2026 the page shows 0 for this year and 15 for last year; saving them changes nothing.
    auto same = run({esta_group},
                    {{"esta_additional_employees", "0"},
                     {"esta_preapp_weeks_cur", "0"},
                     {"esta_preapp_weeks_prev", "15"}},
                    "2026-01-20");
    // The posted 0 and 15 have to be compared with the stored counts as seen from 2026. The 15
    // typed for 2025 has become last year's count, and this year has none yet. Compared directly
    // with the stored 15 and 3, both boxes would look changed and an untouched save would stamp
    // the row with a new year.
    EXPECT_TRUE(same.errors.empty());
    EXPECT_FALSE(same.has("esta_preapp_year"));
    EXPECT_FALSE(same.has("esta_preapp_weeks_cur"));
    EXPECT_FALSE(same.has("esta_preapp_weeks_prev"));
    // A changed count is stamped with the year it was typed in.
    auto changed = run({esta_group},
                       {{"esta_additional_employees", "0"},
                        {"esta_preapp_weeks_cur", "2"},
                        {"esta_preapp_weeks_prev", "15"}},
                       "2026-01-20");
    // The three columns move together. Changing this year's count to 2 also writes 15 as last
    // year's count, because under the new stamp of 2026 the stored 3 would be read as the count
    // for 2025.
    EXPECT_EQ(changed.at("esta_preapp_year"), num(2026));
    EXPECT_EQ(changed.at("esta_preapp_weeks_cur"), num(2));
    EXPECT_EQ(changed.at("esta_preapp_weeks_prev"), num(15));
}

// ---- vacation and W-4 defaults ----

TEST_F(CompanyGroups, VacationScheduleFromTheRowsEditor) {
    auto out = run({vacation_group}, {{"vac_steps_rows", "1"},
                                      {"step_years", "5"},
                                      {"step_weeks", "2"},
                                      {"step_years", "0"},
                                      {"step_weeks", "1"},
                                      {"step_years", ""},
                                      {"step_weeks", ""}});
    EXPECT_TRUE(out.errors.empty());
    EXPECT_EQ(out.at("vac_steps"), txt("[[0.0, 1.0], [5.0, 2.0]]"));

    // The marker vac_steps_rows separates an emptied editor from one that was not on the page. The
    // marker with no rows stores an empty list and so removes the schedule, and without it the
    // column stays as stored.
    auto empty = run({vacation_group}, {{"vac_steps_rows", "1"}});
    EXPECT_EQ(empty.at("vac_steps"), txt("[]"));
    auto untouched = run({vacation_group}, {{"vac_step_mode", "JAN1"}});
    EXPECT_FALSE(untouched.has("vac_steps"));
    EXPECT_FALSE(untouched.has("vac_step_mode"));
    EXPECT_EQ(untouched.messages(),
              std::vector<std::string>{"Choose when a vacation step-up starts from the list."});

    // A row with one box filled is a mistake and not a blank row, so it gets a message instead of
    // being dropped.
    auto half =
        run({vacation_group}, {{"vac_steps_rows", "1"}, {"step_years", "3"}, {"step_weeks", ""}});
    EXPECT_EQ(half.messages(), std::vector<std::string>{"Seniority step-up: each step needs both "
                                                        "years of service and weeks"});
    // The schedule can also arrive as typed text in vac_steps, where years and weeks are joined by
    // an equals sign. A dash in its place is refused, not guessed at.
    auto dash = run({vacation_group}, {{"vac_steps", "1 - 2"}});
    EXPECT_EQ(dash.messages(), std::vector<std::string>{"Seniority step-up: Write each step as "
                                                        "'years = weeks', e.g. 1 = 2"});
}

TEST_F(CompanyGroups, VacationDivisorAndBasis) {
    struct Case {
        const char* typed;
        db::Value want;
        const char* message;
    };
    // The range leaves out 0 and includes 53. A number outside it gets a message but is still
    // present in vals, so a caller has to look at the errors before it saves. Text that is not a
    // finite number leaves the column out. A blank stores NULL, which stands for the automatic
    // divisor.
    const std::vector<Case> cases = {
        {"50", db::Value(50.0), ""},
        {"", null_value, ""},
        {"53", db::Value(53.0), ""},
        {"0", db::Value(0.0),
         "Vacation divisor must be between 0 and 53 weeks (blank = Automatic)"},
        {"-4", db::Value(-4.0),
         "Vacation divisor must be between 0 and 53 weeks (blank = Automatic)"},
        {"53.5", db::Value(53.5),
         "Vacation divisor must be between 0 and 53 weeks (blank = Automatic)"},
        {"nan", txt("<not set>"), "Vacation divisor must be a number (blank = Automatic)"},
        {"inf", txt("<not set>"), "Vacation divisor must be a number (blank = Automatic)"},
        {"50abc", txt("<not set>"), "Vacation divisor must be a number (blank = Automatic)"},
        // A plus is no way of writing weeks: refused, not read as 5.
        {"+5", txt("<not set>"), "Vacation divisor must be a number (blank = Automatic)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        auto out = run({vacation_group}, {{"vac_divisor_default", c.typed}});
        EXPECT_EQ(out.at("vac_divisor_default"), c.want);
        EXPECT_EQ(out.messages(),
                  *c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{});
    }
    // Posting the basis shows that its section was on the page, so the missing tick for negative
    // balances is read as 0.
    auto basis = run({vacation_group}, {{"vac_avg_basis_default", "last_52"}});
    EXPECT_EQ(basis.at("vac_avg_basis_default"), txt("last_52"));
    EXPECT_EQ(basis.at("vac_allow_negative"), num(0));
    // An invalid basis still counts as the section being shown. The basis is refused for its
    // capitals, yet the tick beside it is read as 1.
    auto bad =
        run({vacation_group}, {{"vac_avg_basis_default", "LAST_52"}, {"vac_allow_negative", "on"}});
    EXPECT_EQ(bad.messages(), std::vector<std::string>{"Vacation 'Average based on' is not valid"});
    EXPECT_EQ(bad.at("vac_allow_negative"), num(1));
    // Without the basis even a posted tick is passed over, because the group can't take the
    // section as having been on the page.
    auto no_basis = run({vacation_group}, {{"vac_allow_negative", "on"}});
    EXPECT_FALSE(no_basis.has("vac_allow_negative"));
}

TEST_F(CompanyGroups, WithholdingDefaults) {
    // The blank defaults differ: children and other dependents fall back to 0, but Michigan
    // exemptions fall back to 1.
    auto out = run({vacation_group}, {{"default_w4_children", " 2 "},
                                      {"default_w4_other_deps", ""},
                                      {"default_mi_exemptions", ""}});
    EXPECT_TRUE(out.errors.empty());
    EXPECT_EQ(out.at("default_w4_children"), num(2));
    EXPECT_EQ(out.at("default_w4_other_deps"), num(0));
    EXPECT_EQ(out.at("default_mi_exemptions"), num(1));
    // A typed 0 must stay 0. If the fallback of 1 were applied to zero as well as to blank, nobody
    // could choose no exemptions.
    auto zero = run({vacation_group}, {{"default_mi_exemptions", "0"}});
    EXPECT_EQ(zero.at("default_mi_exemptions"), num(0));
    auto bad =
        run({vacation_group}, {{"default_w4_children", "-1"}, {"default_mi_exemptions", "1.5"}});
    EXPECT_EQ(bad.messages(),
              (std::vector<std::string>{
                  "Default federal qualifying children under 17 must be a whole number from 0 "
                  "to 99.",
                  "Default MI-W4 exemptions must be a whole number from 0 to 99."}));
    EXPECT_FALSE(bad.has("default_w4_children"));
    // A count no household has would make a Step 3 credit of about $2.2 quadrillion.
    auto huge = run({vacation_group}, {{"default_w4_children", "999999999999"},
                                       {"default_w4_other_deps", "100"},
                                       {"default_mi_exemptions", "99"}});
    // The limit is 99, so 100 is refused and 99 is kept. The twelve-digit count fits easily in a
    // 64-bit integer, so it takes the range check to stop it and not a failed conversion. The
    // exemptions box is still read after two refusals.
    EXPECT_EQ(huge.messages(),
              (std::vector<std::string>{
                  "Default federal qualifying children under 17 must be a whole number from 0 "
                  "to 99.",
                  "Default federal other dependents must be a whole number from 0 to 99."}));
    EXPECT_EQ(huge.fields(),
              (std::vector<std::string>{"default_w4_children", "default_w4_other_deps"}));
    EXPECT_EQ(huge.at("default_mi_exemptions"), num(99));
}

// A count box takes digits alone, as every count box reads: "+5" and "-0" are no count, and
// neither is an exponent.
TEST_F(CompanyGroups, CountBoxesTakeNoSignOrExponent) {
    struct Case {
        const char* field;
        // The group that reads the field. It runs on its own, so the one expected sentence can't
        // be mixed with messages from another group.
        void (*group)(Post&);
        const char* sentence;
    };
    const Case cases[] = {
        {"default_w4_children", vacation_group,
         "Default federal qualifying children under 17 must be a whole number from 0 to 99."},
        {"default_w4_other_deps", vacation_group,
         "Default federal other dependents must be a whole number from 0 to 99."},
        {"default_mi_exemptions", vacation_group,
         "Default MI-W4 exemptions must be a whole number from 0 to 99."},
        {"esta_additional_employees", esta_group,
         "Additional employees must be a whole number, 0 or more"},
    };
    // Four boxes with four spellings make sixteen runs. A general number reader could take "+5" as
    // 5, "-0" as 0 and "1e1" as 10, and each of those would be within the limits, so a range check
    // alone would let them through. The spelling itself has to be refused.
    for (const auto& c : cases)
        for (const char* typed : {"+5", "-0", "1e1", "$2"}) {
            SCOPED_TRACE(std::string(c.field) + " " + typed);
            auto out = run({c.group}, {{c.field, typed}});
            EXPECT_EQ(out.messages(), (std::vector<std::string>{c.sentence}));
            EXPECT_FALSE(out.has(c.field));
        }
}

// Each box of the check stock and the bank file takes what the paper or the bank can carry,
// and names itself when it refuses.
TEST_F(CompanyGroups, CheckAndBankFileBoxesHaveTheBoundsThePaperAndTheBankGive) {
    const std::string next = "Next check number must be a whole number from 1 to 99,999,999.";
    const std::string off_x =
        "\u201cMove right (inches)\u201d must be a number from -2 to 2 (blank = 0).";
    const std::string off_y =
        "\u201cMove up (inches)\u201d must be a number from -2 to 2 (blank = 0).";
    const std::string micr = "Bank account number (for MICR) can have only digits, spaces and "
                             "dashes (-), at most 17 of them.";
    const std::string origin =
        "\u201cYour ID for files (Immediate origin, 10 characters, often 1 + "
        "EIN)\u201d must be your bank's 9-digit routing "
        "number or the 10 digits your bank gave you (often 1 followed by "
        "your EIN).";
    const std::string company_id = "\u201cCompany ID from your bank (10 characters)\u201d must be "
                                   "the 10 letters or digits your "
                                   "bank gave you (often 1 followed by your EIN), with no spaces "
                                   "or dashes.";
    // One box and what was typed in it. Accepted rows are checked against want, while refused rows
    // are checked for their message and field and don't look at want, so the null_value there is a
    // filler.
    struct Case {
        std::string field, typed;
        std::string message; // empty: stored as `want`
        db::Value want;
    };
    // Most limits are tried on both sides: 99999999 passes and 100000000 does not, -2 passes and
    // 2.01 does not. A blank check number becomes 1001 and a blank offset 0.0. An account keeps
    // its dashes and spaces as typed, but 18 digits are too many and "- -" has no digit at all. A
    // nine-digit origin must pass the routing checksum: with weights 3, 7, 1 the digits of
    // 072000326 sum to 80, a multiple of 10, while 072000327 gives 81.
    const std::vector<Case> cases = {
        {"check_next_number", "1", "", num(1)},
        {"check_next_number", "99999999", "", num(99999999)},
        {"check_next_number", "", "", num(1001)},
        {"check_next_number", "-5", next, null_value},
        {"check_next_number", "100000000", next, null_value},
        {"check_next_number", "123456789012", next, null_value},
        {"check_next_number", "0", next, null_value},
        {"check_next_number", "1_5", next, null_value},
        {"check_offset_x", "-2", "", db::Value(-2.0)},
        {"check_offset_x", " 0.25 ", "", db::Value(0.25)},
        {"check_offset_x", "", "", db::Value(0.0)},
        {"check_offset_x", "2.01", off_x, null_value},
        {"check_offset_x", "1e308", off_x, null_value},
        {"check_offset_x", "inf", off_x, null_value},
        {"check_offset_y", "nan", off_y, null_value},
        {"check_offset_y", "--1", off_y, null_value},
        {"check_offset_y", "1.2.3", off_y, null_value},
        {"check_account", "1234-5678 901", "", txt("1234-5678 901")},
        {"check_account", "123456789012345678", micr, null_value},
        {"check_account", std::string(5000, '7'), micr, null_value},
        {"check_account", "- -", micr, null_value},
        {"ach_immediate_origin", "072000326", "", txt("072000326")},
        {"ach_immediate_origin", " 072000326", "", txt("072000326")},
        {"ach_immediate_origin", "1381234567", "", txt("1381234567")},
        {"ach_immediate_origin", "072000327", origin, null_value}, // check digit wrong
        {"ach_immediate_origin", "12345", origin, null_value},
        {"ach_immediate_origin", "13812345678", origin, null_value},
        {"ach_immediate_origin", "13-8123456", origin, null_value},
        {"ach_company_id", "1381234567", "", txt("1381234567")},
        {"ach_company_id", "ACME01", "", txt("ACME01")},
        {"ach_company_id", "13812345678", company_id, null_value},
        {"ach_company_id", "13-8123456", company_id, null_value},
    };
    for (const auto& c : cases) {
        // The typed text is cut to 40 characters for the trace because one case types 5,000
        // digits, which would bury the rest of a failure report.
        SCOPED_TRACE(c.field + " typed '" + c.typed.substr(0, 40) + "'");
        // The section marker and both switches are posted so that the boxes for checks and for the
        // bank file count. The box under test is the only other field, so an error can come from
        // nothing else.
        auto out = run({paying_group}, {{"paying_shown", "1"},
                                        {"feature_checks", "on"},
                                        {"feature_direct_deposit", "on"},
                                        {c.field, c.typed}});
        if (c.message.empty()) {
            EXPECT_TRUE(out.errors.empty()) << (out.errors.empty() ? "" : out.errors[0].message);
            EXPECT_EQ(out.at(c.field), c.want);
        } else {
            EXPECT_EQ(out.messages(), std::vector<std::string>{c.message});
            EXPECT_EQ(out.fields(), std::vector<std::string>{c.field});
        }
    }
}

TEST_F(CompanyGroups, FrontLoadedHoursAreAtMostAFullTimeYear) {
    const std::string range = "Frontload hours must be from 0 to 2,080, a full-time year (blank = "
                              "Michigan minimum for your size)";
    const std::string not_number =
        "Frontload hours must be a number (blank = Michigan minimum for your size)";
    // 2080 is 52 weeks of 40 hours and is itself allowed. An empty message means the value is
    // taken. "1e308" and "1_5" are refused as no number, while "-1" and "2080.5" are read as
    // numbers and then fail the range, so the two sentences must not be swapped.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"2080", ""},  {"2080.5", range},   {"1e308", not_number},
        {"-1", range}, {"inf", not_number}, {"1_5", not_number},
    };
    for (const auto& [typed, message] : cases) {
        SCOPED_TRACE(typed);
        auto out = run({sick_choice_group, sick_settings_group},
                       {{"sick_choice", "frontload_custom"}, {"sick_frontload_hours", typed}});
        EXPECT_EQ(out.messages(),
                  message.empty() ? std::vector<std::string>{} : std::vector<std::string>{message});
        if (message.empty()) {
            EXPECT_EQ(out.at("sick_frontload_hours"), db::Value(2080.0));
        }
    }
}

// ---- paying employees ----

TEST_F(CompanyGroups, BalancedFileBoxCountsOnlyWhenTheBankFileFieldsWereShown) {
    // The stored state before direct deposit is first turned on: the balanced switch is on, though
    // its box belongs to the bank file fields.
    store("ach_balanced=1, feature_direct_deposit=0");
    auto first = run({paying_group}, {{"paying_shown", "1"}, {"feature_direct_deposit", "on"}});
    EXPECT_EQ(first.at("feature_direct_deposit"), num(1));
    EXPECT_EQ(first.at("pay_method"), txt("direct_deposit"));
    // An unticked box is not posted, so its absence alone can't tell "unticked" from "not on the
    // page". This save turns direct deposit on without posting any bank file field, and the stored
    // 1 must survive it.
    EXPECT_FALSE(first.has("ach_balanced"));
    auto shown =
        run({paying_group},
            {{"paying_shown", "1"}, {"feature_direct_deposit", "on"}, {"ach_company_id", ""}});
    // Here ach_company_id came with the post, blank but present. That shows the bank file fields
    // were on the page, so the missing tick now does mean off.
    EXPECT_EQ(shown.at("ach_balanced"), num(0));
}

TEST_F(CompanyGroups, APostWithoutThePayingSectionKeepsHowTheCompanyPays) {
    // Every switch starts on, so a switch wrongly read as unticked would appear in vals as a
    // change to 0.
    store("feature_city_tax=1, feature_direct_deposit=1, feature_checks=1, "
          "pay_method='dd_printed', ach_balanced=1, check_micr_enabled=1, check_preprinted=1");
    const char* const paying[] = {
        "feature_city_tax", "feature_direct_deposit", "feature_checks",  "pay_method",
        "ach_balanced",     "check_micr_enabled",     "check_preprinted"};
    // None of these forms has paying_shown or pay_method. The third posts a switch from the
    // section itself, and even that is not enough for the section to be read, so a partial post
    // can't turn off the other switches.
    for (const Fields& form : {Fields{}, Fields{{"check_bank_name", "First Bank"}},
                               Fields{{"feature_direct_deposit", "on"}}}) {
        auto out = run({pay_method_group, paying_group}, form);
        for (const char* column : paying)
            EXPECT_FALSE(out.has(column)) << column;
        EXPECT_TRUE(out.errors.empty());
    }
    // The section on the page with nothing ticked turns them off.
    auto cleared = run({pay_method_group, paying_group}, {{"paying_shown", "1"}});
    EXPECT_EQ(cleared.at("feature_city_tax"), num(0));
    EXPECT_EQ(cleared.at("feature_direct_deposit"), num(0));
    EXPECT_EQ(cleared.at("feature_checks"), num(0));
    EXPECT_EQ(cleared.at("pay_method"), txt("other"));
    // Its own question stands for the section too.
    auto answered = run({pay_method_group, paying_group}, {{"pay_method", "direct_deposit"}});
    // Answering the pay method question counts as posting the whole section. Direct deposit and
    // checks follow from the answer, and the city tax switch, which has no tick in the post, goes
    // from its stored 1 to 0.
    EXPECT_EQ(answered.at("feature_direct_deposit"), num(1));
    EXPECT_EQ(answered.at("feature_checks"), num(0));
    EXPECT_EQ(answered.at("feature_city_tax"), num(0));
}

TEST_F(CompanyGroups, ChoicesNoListOffersGetAMessage) {
    using Group = void (*)(Post&);
    // One field with a value outside its list. The name of the column and the name of the marked
    // field are kept apart because they can differ: a bad sick_method is marked on sick_choice,
    // the question the person answers.
    struct Case {
        Group group;
        const char* field;
        const char* typed;
        const char* column; // what is left unset
        const char* marked; // the field the page marks
        const char* message;
    };
    const char* const DAY = "Choose the day your workweek starts from the list.";
    const char* const PAYDAY = "Choose your payday from the list.";
    const char* const ARREARS = "Choose Yes or No for pay in arrears.";
    const char* const CLOSED = "Choose what happens to a pay date on a bank holiday from the list.";
    const char* const STEP = "Choose when a vacation step-up starts from the list.";
    const char* const OFFSET = "Choose checking or savings for the balanced file's account.";
    const char* const SICK = "Choose how employees get sick time.";
    // Most of these are near misses. The day of the workweek is matched as exact text, so " 3" and
    // "06" fail although they could be read as days. Capitals, as in "Later" or "Checking", fail
    // too. A blank is refused for the day, the arrears, the closed-day rule and the step mode,
    // whereas a blank payday is accepted in the time group's own table.
    const std::vector<Case> cases = {
        {time_group, "workweek_start_day", "7", "workweek_start_day", "workweek_start_day", DAY},
        {time_group, "workweek_start_day", "-1", "workweek_start_day", "workweek_start_day", DAY},
        {time_group, "workweek_start_day", " 3", "workweek_start_day", "workweek_start_day", DAY},
        {time_group, "workweek_start_day", "06", "workweek_start_day", "workweek_start_day", DAY},
        {time_group, "workweek_start_day", "", "workweek_start_day", "workweek_start_day", DAY},
        {time_group, "payday_day", "9", "payday_day", "payday_day", PAYDAY},
        {time_group, "payday_day", "Friday", "payday_day", "payday_day", PAYDAY},
        {time_group, "payday_day", "-1", "payday_day", "payday_day", PAYDAY},
        {time_group, "pay_in_arrears", "on", "pay_in_arrears", "pay_in_arrears", ARREARS},
        {time_group, "pay_in_arrears", " 1", "pay_in_arrears", "pay_in_arrears", ARREARS},
        {time_group, "pay_in_arrears", "", "pay_in_arrears", "pay_in_arrears", ARREARS},
        {time_group, "payday_closed_rule", "", "payday_closed_rule", "payday_closed_rule", CLOSED},
        {time_group, "payday_closed_rule", "Later", "payday_closed_rule", "payday_closed_rule",
         CLOSED},
        {time_group, "payday_closed_rule", "monday", "payday_closed_rule", "payday_closed_rule",
         CLOSED},
        {vacation_group, "vac_step_mode", "JAN1", "vac_step_mode", "vac_step_mode", STEP},
        {vacation_group, "vac_step_mode", "", "vac_step_mode", "vac_step_mode", STEP},
        {paying_group, "ach_offset_type", "Checking", "ach_offset_type", "ach_offset_type", OFFSET},
        {paying_group, "ach_offset_type", "loan", "ach_offset_type", "ach_offset_type", OFFSET},
        {sick_settings_group, "sick_method", "Frontload", "sick_method", "sick_choice", SICK},
        {sick_settings_group, "sick_method", "both", "sick_method", "sick_choice", SICK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.typed);
        // The group runs alone with a single field, so exactly one message is expected and an
        // added one fails the test.
        auto out = run({c.group}, {{c.field, c.typed}});
        EXPECT_FALSE(out.has(c.column));
        EXPECT_EQ(out.fields(), std::vector<std::string>{c.marked});
        EXPECT_EQ(out.messages(), std::vector<std::string>{c.message});
    }
    // The choices of the lists themselves pass.
    for (const Fields& form :
         {Fields{{"workweek_start_day", "3"}}, Fields{{"payday_day", "6"}},
          Fields{{"pay_in_arrears", "1"}}, Fields{{"vac_step_mode", "jan1"}},
          Fields{{"vac_step_mode", "anniversary"}}, Fields{{"ach_offset_type", " savings "}},
          Fields{{"sick_method", "frontload"}}, Fields{{"sick_method", ""}}}) {
        // Four groups run on one posted field, which also shows that the other three raise no
        // error for fields they were not given. " savings " passes because its spaces are trimmed,
        // and an empty sick_method counts as a permitted choice.
        auto out = run({time_group, vacation_group, paying_group, sick_settings_group}, form);
        EXPECT_TRUE(out.errors.empty()) << form[0].first << "=" << form[0].second;
        // Posted name and column name are the same for these fields, so the form's own key serves
        // to look up the column. Only its presence is checked here, not the value.
        EXPECT_TRUE(out.has(form[0].first)) << form[0].first;
    }
}

TEST_F(CompanyGroups, CheckOptionsCountOnlyWithChecksOn) {
    // No paying_shown and no feature_checks are posted, so the style, the method and the MICR tick
    // are passed over. The bank name and account do not depend on the switch: the name is trimmed
    // and stored, and the account is still checked and refused for its letter.
    auto off = run({paying_group}, {{"check_micr_enabled", "on"},
                                    {"check_style", "middle"},
                                    {"check_method", "handwritten"},
                                    {"check_bank_name", "  First Bank  "},
                                    {"check_account", "12a"}});
    EXPECT_FALSE(off.has("check_micr_enabled"));
    EXPECT_FALSE(off.has("check_style"));
    EXPECT_FALSE(off.has("check_method"));
    EXPECT_EQ(off.at("check_bank_name"), txt("First Bank"));
    EXPECT_EQ(off.messages(), std::vector<std::string>{"Bank account number (for MICR) can have "
                                                       "only digits, spaces and dashes (-), at "
                                                       "most 17 of them."});

    // With checks on, the options are read. The MICR box was not posted and so becomes 0, and the
    // pay method is worked out from the posted check method because direct deposit is off.
    auto on = run({paying_group}, {{"paying_shown", "1"},
                                   {"feature_checks", "on"},
                                   {"check_method", "handwritten"},
                                   {"check_style", "bottom"},
                                   {"check_preprinted", "on"}});
    EXPECT_EQ(on.at("check_method"), txt("handwritten"));
    EXPECT_EQ(on.at("check_style"), txt("bottom"));
    EXPECT_EQ(on.at("check_preprinted"), num(1));
    EXPECT_EQ(on.at("check_micr_enabled"), num(0));
    EXPECT_EQ(on.at("pay_method"), txt("handwritten"));

    auto bad = run({paying_group}, {{"paying_shown", "1"},
                                    {"feature_checks", "on"},
                                    {"check_method", "typed"},
                                    {"check_style", "sideways"}});
    // Both bad choices are reported in one pass, the style before the method.
    EXPECT_EQ(bad.messages(),
              (std::vector<std::string>{
                  "Choose where the check sits on the sheet: top, middle or bottom.",
                  "Choose printed or handwritten checks"}));
    EXPECT_FALSE(bad.has("check_style"));
}

// Four ways for a number to fail: a wrong check digit, eight digits instead of nine, nine zeros,
// and an account of twenty digits. The zeros matter because their checksum is 0 and would pass on
// arithmetic alone. The check account "12-34 56" is fine and so is missing from the list of
// fields.
TEST_F(CompanyGroups, RoutingAndAccountNumbersAreChecked) {
    auto out = run({paying_group}, {{"ach_odfi_routing", "072000327"}, // check digit off by one
                                    {"ach_offset_routing", "07200032"},
                                    {"check_routing", "000000000"},
                                    {"ach_offset_account", "12345678901234567890"},
                                    {"check_account", "12-34 56"}});
    EXPECT_EQ(out.fields(), (std::vector<std::string>{"ach_odfi_routing", "ach_offset_routing",
                                                      "check_routing", "ach_offset_account"}));
    EXPECT_EQ(out.messages()[0],
              "\u201cYour bank's routing number (Originating DFI)\u201d is not a "
              "valid routing number (9 digits; check it with your bank).");
    EXPECT_EQ(out.messages()[3], "\u201cYour account number (for the balanced file)\u201d can have "
                                 "only letters, digits, spaces and dashes, 1 to 17 letters or "
                                 "digits.");
    // Accepted numbers are trimmed, and letters are allowed in the account for the balanced file.
    // A blank routing number is stored as empty text, which lets a person remove a number, and is
    // not the same as leaving the column untouched.
    auto good = run({paying_group}, {{"ach_odfi_routing", " 072000326 "},
                                     {"check_routing", ""},
                                     {"ach_offset_account", "AB-1234"}});
    EXPECT_TRUE(good.errors.empty());
    EXPECT_EQ(good.at("ach_odfi_routing"), txt("072000326"));
    EXPECT_EQ(good.at("check_routing"), txt(""));
}

TEST_F(CompanyGroups, CheckNumberAndOffsets) {
    // Each box refuses with its own sentence.
    const std::string next = "Next check number must be a whole number from 1 to 99,999,999.";
    const std::string off_x =
        "\u201cMove right (inches)\u201d must be a number from -2 to 2 (blank = 0).";
    struct Case {
        Fields form;
        // Both columns are checked in each case, so a box that was not posted, or was refused,
        // must come out as "<not set>". This shows that one box does not write a default for the
        // other.
        db::Value number, x;
        std::string refusal; // empty: taken
    };
    // An empty check number means the starting number 1001, but a box with just spaces is refused.
    // A number with spaces around it is trimmed, so " 2040 " is 2040. "1001.5" is refused and not
    // rounded.
    const std::vector<Case> cases = {
        {{{"check_next_number", ""}}, num(1001), txt("<not set>"), ""},
        {{{"check_next_number", " 2040 "}, {"check_offset_x", "-0.10"}},
         num(2040),
         db::Value(-0.10),
         ""},
        {{{"check_next_number", "  "}}, txt("<not set>"), txt("<not set>"), next},
        {{{"check_next_number", "1001.5"}}, txt("<not set>"), txt("<not set>"), next},
        {{{"check_offset_x", "nan"}}, txt("<not set>"), txt("<not set>"), off_x},
        {{{"check_offset_x", ""}}, txt("<not set>"), db::Value(0.0), ""},
    };
    for (const auto& c : cases) {
        auto out = run({paying_group}, c.form);
        EXPECT_EQ(out.at("check_next_number"), c.number);
        EXPECT_EQ(out.at("check_offset_x"), c.x);
        EXPECT_EQ(out.messages(), c.refusal.empty() ? std::vector<std::string>{}
                                                    : std::vector<std::string>{c.refusal});
    }
}

TEST_F(CompanyGroups, BankNumbersPostedBackMaskedKeepTheStoredOnes) {
    store("check_routing='072000326', check_account='5551234567', fund_pay_account='99887766'");
    // Fixes the shape of the mask: four bullets and then the last four digits. The posts below
    // build their values with the same function, so the shape has to be checked once against a
    // written-out text.
    EXPECT_EQ(masked_number("5551234567"), "\u2022\u2022\u2022\u20224567");
    // The page shows stored numbers masked, so saving without touching them posts the masks back.
    // Each must be recognised as no change and left out of vals, or the bullets would be stored
    // over the real number.
    auto out =
        run({paying_group, funding_group}, {{"check_routing", masked_number("072000326")},
                                            {"check_account", masked_number("5551234567")},
                                            {"fund_default", "payday"},
                                            {"fund_pay_account", masked_number("99887766")}});
    EXPECT_TRUE(out.errors.empty());
    EXPECT_FALSE(out.has("check_routing"));
    EXPECT_FALSE(out.has("check_account"));
    EXPECT_FALSE(out.has("fund_pay_account"));
    // A newly typed number replaces the stored one and keeps its dashes.
    auto typed = run({paying_group}, {{"check_account", "555-1234-999"}});
    EXPECT_EQ(typed.at("check_account"), txt("555-1234-999"));
}

TEST_F(CompanyGroups, SealedLookingNumbersAreRefused) {
    for (const char* typed : {"fv1:gAAAAABk", "dk1:abc"}) {
        // The same text goes into a paying box and a funding box, since both groups take account
        // numbers and each must refuse it under its own label.
        auto out = run({paying_group, funding_group}, {{"ach_offset_account", typed},
                                                       {"fund_default", "payday"},
                                                       {"fund_gen_account", typed}});
        EXPECT_EQ(out.fields(),
                  (std::vector<std::string>{"ach_offset_account", "fund_gen_account"}));
        // Entry 1 is the funding message, because paying_group ran first and raised entry 0.
        EXPECT_EQ(out.messages()[1],
                  "\u201cGeneral account number\u201d must be the number itself, as printed on a "
                  "check.");
        EXPECT_FALSE(out.has("ach_offset_account"));
        EXPECT_FALSE(out.has("fund_gen_account"));
    }
}

TEST_F(CompanyGroups, OnlyTheOwnerChangesBankNumbers) {
    // Numbers are stored beforehand so that a post can either change one or repeat it.
    // fund_pay_routing is left out on purpose, so entering a first number there is tested as a
    // change too.
    store("check_account='5551234567', fund_gen_routing='072000326', "
          "ach_odfi_routing='072000326', ach_immediate_destination='072000326'");
    // Replaces the owner from SetUp with another role. The runs below are judged by the current
    // request, so this must come before them.
    sign_in("payroll");
    auto out = run({paying_group, funding_group}, {{"ach_immediate_destination", "011000015"},
                                                   {"ach_odfi_routing", "011000015"},
                                                   {"check_account", "999"},
                                                   {"check_bank_name", "Second Bank"},
                                                   {"fund_default", "payday"},
                                                   {"fund_gen_routing", masked_number("072000326")},
                                                   {"fund_pay_routing", "072000326"}});
    // Four boxes hold a different or first number and are refused. fund_gen_routing came back as
    // its mask, which is no change, so it raises nothing. The bank name is no bank number and is
    // saved for this role as well.
    EXPECT_EQ(out.fields(),
              (std::vector<std::string>{"ach_immediate_destination", "ach_odfi_routing",
                                        "check_account", "fund_pay_routing"}));
    EXPECT_EQ(
        out.messages()[0],
        "Only the owner can change \u201cYour bank's routing number for "
        "files (Immediate destination, 9 digits)\u201d. Ask the owner to sign in and make this "
        "change.");
    EXPECT_EQ(out.messages()[1], "Only the owner can change \u201cYour bank's routing number "
                                 "(Originating DFI)\u201d. Ask the owner to sign in and make this "
                                 "change.");
    EXPECT_EQ(out.messages()[2], "Only the owner can change \u201cBank account number (for "
                                 "MICR)\u201d. Ask the owner to sign in and make this change.");
    EXPECT_EQ(out.at("check_bank_name"), txt("Second Bank"));
    // Covers the masked box along with the four refused ones: it gave no message, and it must not
    // have put the mask into vals either.
    for (const char* kept : {"ach_immediate_destination", "ach_odfi_routing", "check_account",
                             "fund_gen_routing", "fund_pay_routing"})
        EXPECT_FALSE(out.has(kept)) << kept;
    // The same numbers posted back unchanged are no change.
    auto same = run({paying_group}, {{"check_account", "5551234567"},
                                     {"ach_odfi_routing", " 072000326 "},
                                     {"ach_immediate_destination", "072000326"}});
    // The comparison is made on trimmed text, so " 072000326 " matches the stored number. Without
    // this, a person who is not the owner could not save the page when it holds full numbers.
    EXPECT_TRUE(same.errors.empty());
    // With no current request there is no role to look at, and the change is refused as it is for
    // someone who is not the owner. The request object itself stays alive in rq, and clearing the
    // pointer again in TearDown does no harm.
    web::detail::set_current_request(nullptr);
    auto nobody = run({paying_group}, {{"check_account", "12"}});
    EXPECT_EQ(nobody.fields(), std::vector<std::string>{"check_account"});
}

// ---- funding ----

TEST_F(CompanyGroups, FundingNeedsItsSectionMarker) {
    auto out = run({funding_group},
                   {{"fund_gen_name", "Acme"}, {"fund_by_file", "1"}, {"fund_sec", "PPD"}});
    EXPECT_TRUE(out.vals.empty());
    EXPECT_TRUE(out.errors.empty());
}

TEST_F(CompanyGroups, FundingByFileNeedsAllFourNumbers) {
    auto out = run({funding_group}, {{"fund_default", "everything"},
                                     {"fund_by_file", "on"},
                                     {"fund_gen_routing", ""},
                                     {"fund_gen_account", ""},
                                     {"fund_pay_routing", ""},
                                     {"fund_pay_account", ""}});
    // Ticking the bank file makes the four numbers compulsory, and each blank box gets an error of
    // its own, in page order. The choices themselves are still in vals beside the errors, so the
    // caller must check the errors before it saves.
    EXPECT_EQ(out.fields(), (std::vector<std::string>{"fund_gen_routing", "fund_gen_account",
                                                      "fund_pay_routing", "fund_pay_account"}));
    EXPECT_EQ(out.messages()[0], "\u201cFund the payroll account by bank file\u201d is ticked: "
                                 "fill in \u201cGeneral account routing number\u201d.");
    EXPECT_EQ(out.at("fund_default"), txt("everything"));
    EXPECT_EQ(out.at("fund_by_file"), num(1));

    auto bad_routing = run({funding_group}, {{"fund_default", "payday"},
                                             {"fund_by_file", "1"},
                                             {"fund_gen_routing", "123456789"},
                                             {"fund_gen_account", "1"},
                                             {"fund_pay_routing", "072000326"},
                                             {"fund_pay_account", "2"}});
    // The digits 123456789 have the right length, but their weighted sum is 159, not a multiple of
    // 10, so the checksum refuses them. The other three boxes are valid, and one-digit accounts
    // are enough, so this is the only message.
    EXPECT_EQ(bad_routing.messages(),
              std::vector<std::string>{"\u201cGeneral account routing number\u201d is not a valid "
                                       "routing number (9 digits; check it on a check or with "
                                       "your bank)."});
}

TEST_F(CompanyGroups, FundingSwitchChoicesAndAccountRules) {
    struct Case {
        const char* by_file;
        std::int64_t want;
    };
    for (const Case& c : {Case{"0", 0}, Case{"", 0}, Case{"1", 1}, Case{"on", 1}}) {
        // The four numbers are filled in so that the two cases that turn the switch on meet its
        // requirement. Unlike feature_direct_deposit, this switch reads a posted "0" as off.
        auto out = run({funding_group}, {{"fund_default", "payday"},
                                         {"fund_by_file", c.by_file},
                                         {"fund_gen_routing", "072000326"},
                                         {"fund_gen_account", "1"},
                                         {"fund_pay_routing", "072000326"},
                                         {"fund_pay_account", "2"}});
        EXPECT_EQ(out.at("fund_by_file"), num(c.want)) << c.by_file;
    }
    // The bank file is not ticked here, so the two routing numbers may be missing. Spaces and
    // dashes are allowed in both accounts.
    auto accounts = run({funding_group}, {{"fund_default", "payday"},
                                          {"fund_gen_account", "12 34-56"},
                                          {"fund_pay_account", "1234-5678"}});
    EXPECT_TRUE(accounts.errors.empty());
    // Funding accounts take no letters, unlike the account for the balanced file, so "12A4" is
    // refused. The second number has 18 digits, one more than the limit.
    auto letters = run({funding_group}, {{"fund_default", "payday"},
                                         {"fund_gen_account", "12A4"},
                                         {"fund_pay_account", "123456789012345678"}});
    EXPECT_EQ(letters.fields(), (std::vector<std::string>{"fund_gen_account", "fund_pay_account"}));
    // Both choices are matched with their exact capitals: "ccd" and "Savings" are refused. The
    // account type is reported before the entry code, although the form posts them the other way
    // round, so the order comes from the group and not from the post.
    auto lower =
        run({funding_group},
            {{"fund_default", "payday"}, {"fund_sec", "ccd"}, {"fund_gen_type", "Savings"}});
    EXPECT_EQ(lower.messages(),
              (std::vector<std::string>{"Choose checking or savings for the general account.",
                                        "Choose CCD or PPD for the transfer entries."}));
    // With the marker present, a missing tick is read as 0, but missing choices and names are left
    // as stored. A tick box sends nothing when it is off, while a list or a text box on the page
    // would have sent something.
    auto absent = run({funding_group}, {{"fund_default", "payday_taxes"}});
    EXPECT_FALSE(absent.has("fund_sec"));
    EXPECT_FALSE(absent.has("fund_gen_type"));
    EXPECT_FALSE(absent.has("fund_gen_name"));
    EXPECT_EQ(absent.at("fund_by_file"), num(0));
}

} // namespace
