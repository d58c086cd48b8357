// The payroll page's boxes: how each typed box is read and rounded, what a POST on a draft saves
// into its lines (through the real page, with the form's token), the cash tips shown per
// workweek and the time bank rows.
#include "support/real_app.hpp"

#include <cmath>
#include <limits>

#include "core/rounding.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "store/row_numbers.hpp"
#include "views/runs/actions.hpp"
#include "views/runs/boxes.hpp"

using namespace tw;
using namespace tw::testing_views;
namespace runs = tw::views::runs;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>;
using Fields = std::vector<std::pair<std::string, std::string>>;

// ---------------------------------------------------------------------------------------------
// Reading and rounding, box by box.

TEST(PayrollBoxReading, BoxesRoundHalfEvenOnTheBinaryValueWhilePayRoundsHalfUpOnTheText) {
    // The two roundings part on a half cent. 0.125 is an exact half in binary, so the box goes to
    // the even cent 0.12 while pay goes up to 0.13. 1.115 is held as slightly less than it reads,
    // so the box gives 1.11, while pay works from the text and gives 1.12.
    struct Case {
        double x, box, pay;
    } cases[] = {
        {1.115, 1.11, 1.12},    {1.005, 1.0, 1.01},  {-2.675, -2.67, -2.68},
        {2.675, 2.67, 2.68},    {0.125, 0.12, 0.13}, {12.345, 12.35, 12.35},
        {8.004, 8.0, 8.0},      {7.996, 8.0, 8.0},   {9999999.994, 9999999.99, 9999999.99},
        {20.125, 20.12, 20.13}, {0.375, 0.38, 0.38},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        // Exact equality on doubles works here because a rounded result and the literal of the
        // same two-place decimal are the same nearest double.
        EXPECT_EQ(runs::box_round(c.x), c.box);
        EXPECT_EQ(rounding::r2(c.x), c.pay);
    }
}

// Each grid box reads what people type for its meaning, or refuses it with what to type.
TEST(PayrollBoxReading, GridBoxesReadWhatTheyMeanOrSayWhatToType) {
    // The two hours rules differ in the third member only: when true, the box refuses more than
    // two places after the point. So 40.001 is kept as typed by `week`, while 8.004 is refused by
    // `piece`.
    const runs::BoxRule week{runs::BoxKind::hours, 168};
    const runs::BoxRule piece{runs::BoxKind::hours, 168, true};
    const runs::BoxRule dollars{runs::BoxKind::money, 9999999.99};
    const runs::BoxRule miles{runs::BoxKind::miles, 20000, true};
    // Hours and miles refusals start in lower case and name nobody, because the page puts the name
    // and box in front: "Ann Able, hours worked: type a number of hours from 0 to 168."
    const std::string hours_why = "type a number of hours from 0 to 168.";
    // A refused comma gets the usual reason plus one more sentence. "1,5" has a single digit after
    // its comma, so the comma can't be separating thousands.
    const std::string hours_comma = hours_why + " A comma may only separate thousands: type a "
                                                "decimal point, like 1,234.50.";
    const std::string piece_why =
        "type a number of hours from 0 to 168, with at most two places after the point.";
    // Dollars are read as every box of dollars is, each refusal saying why.
    const std::string most = "The amount must be at most $9,999,999.99.";
    // Refusals for dollars are whole sentences about "The amount"; on the page the employee and
    // box take that place, as in "Ann Able's bonus must be ...".
    const std::string places =
        "The amount must be in dollars and cents, at most two places after the point, like 2.68.";
    const std::string no_minus = "The amount must be 0 or more, without a minus sign.";
    const std::string comma = "The amount must be an amount in dollars and cents. A comma may only "
                              "separate thousands: type a decimal point, like 1,234.50.";
    const std::string not_amount =
        "The amount must be an amount in dollars and cents, like 1,234.50.";
    const std::string exponent =
        "The amount must be written out in digits, like 1500.00, without an exponent.";
    const std::string digits = "The amount must be typed with the digits 0 to 9, like 1,234.50.";
    const std::string too_long = "The amount has more digits than any amount.";
    const std::string miles_why =
        "type a number of miles from 0 to 20,000, with at most two places after the point.";
    // `rule` and `why` are references to the locals above, so those must stay declared before the
    // table. A row that is accepted still needs a `why` to bind to, but its text is not compared.
    struct Case {
        std::string typed;
        const runs::BoxRule& rule;
        std::optional<double> want; // none: refused with `why`
        const std::string& why;
    } cases[] = {
        {"", week, 0.0, hours_why},
        {"   ", week, 0.0, hours_why},
        {" 7.5 ", week, 7.5, hours_why},
        {"40.001", week, 40.001, hours_why}, // a week box keeps what was typed
        {"+5", week, 5.0, hours_why},
        {".5", week, 0.5, hours_why},
        {"1e1", week, std::nullopt, hours_why}, // nobody types an exponent
        {"-0", week, 0.0, hours_why},
        {"168", week, 168.0, hours_why},
        {"168.01", week, std::nullopt, hours_why},
        {"forty", week, std::nullopt, hours_why},
        {"-8", week, std::nullopt, hours_why},
        {"$12", week, std::nullopt, hours_why},
        {"1,5", week, std::nullopt, hours_comma}, // its comma said to be the cause
        {"1_0", week, std::nullopt, hours_why},
        {"12 34", week, std::nullopt, hours_why},
        {"0x10", week, std::nullopt, hours_why},
        {"inf", week, std::nullopt, hours_why},
        {"nan", week, std::nullopt, hours_why},
        {"1e400", week, std::nullopt, hours_why},
        {"8.25", piece, 8.25, piece_why},
        {"8.004", piece, std::nullopt, piece_why},
        {"40.125", piece, std::nullopt, piece_why},
        {"", dollars, 0.0, most},
        {"$1,000", dollars, 1000.0, most},
        {"1,000", dollars, 1000.0, most},
        {"$ 12.5", dollars, 12.5, most},
        {"1,234,567.89", dollars, 1234567.89, most},
        {"9999999.99", dollars, 9999999.99, most},
        {"10000000", dollars, std::nullopt, most},
        {"12.345", dollars, std::nullopt, places},
        {"2.675", dollars, std::nullopt, places},
        {"-5", dollars, std::nullopt, no_minus},
        {"$-5", dollars, std::nullopt, no_minus},
        {"-0", dollars, std::nullopt, no_minus},
        {"1,00", dollars, std::nullopt, comma},
        {"12,50", dollars, std::nullopt, comma},
        {"1,0000", dollars, std::nullopt, comma},
        {",100", dollars, std::nullopt, comma},
        {"1.000,50", dollars, std::nullopt, comma},
        {"$$5", dollars, std::nullopt, not_amount},
        {"5$", dollars, std::nullopt, not_amount},
        {"1e3", dollars, std::nullopt, exponent},
        {"1.5E+3", dollars, std::nullopt, exponent},
        {"\u0661\u0662\u0663", dollars, std::nullopt, digits},
        {std::string(400, '9'), dollars, std::nullopt, too_long},
        {"20,000", miles, 20000.0, miles_why},
        {"20000.01", miles, std::nullopt, miles_why},
        {"$12", miles, std::nullopt, miles_why},
        {"12.345", miles, std::nullopt, miles_why},
    };
    for (const auto& c : cases) {
        // The trace is cut to 30 characters so that the case of 400 nines does not flood a failure
        // message.
        SCOPED_TRACE(c.typed.substr(0, 30));
        // The result holds either a value or an error: `ok()` tells which, and the value may be
        // read only after that check.
        const auto got = runs::read_box(c.typed, c.rule);
        if (!c.want) {
            EXPECT_FALSE(got.ok()) << *got;
            EXPECT_EQ(got.error, c.why);
            continue;
        }
        // An assertion that ends the test is needed here, since the next lines read the value.
        ASSERT_TRUE(got.ok()) << got.error;
        EXPECT_EQ(*got, *c.want);
        // -0.0 equals 0.0 in a comparison, so the sign bit is checked apart. Without this, "-0"
        // typed as hours could come through as negative zero unnoticed. In a dollars box the same
        // text is refused for its minus sign.
        EXPECT_FALSE(std::signbit(*got));
    }
}

// Covers the small helpers the save relies on: when a tick counts, how a note is tidied, and how
// the names of a line's fields are built.
TEST(PayrollBoxReading, TicksMarkersAndNotes) {
    web::MultiDict f = web::parse_query("a=on&b=&c=0");
    EXPECT_TRUE(runs::ticked(f, "a"));
    EXPECT_FALSE(runs::ticked(f, "b")); // present but empty: not ticked
    EXPECT_TRUE(runs::ticked(f, "c"));  // any value counts
    EXPECT_FALSE(runs::ticked(f, "d"));

    // Runs of blanks, tabs and line ends become one space and the ends are trimmed before the
    // length limit is applied.
    EXPECT_EQ(runs::squeeze("  two\t\twords \n here  ", 80), "two words here");
    EXPECT_EQ(runs::squeeze("", 80), "");
    // The limit counts characters, not bytes. The six characters kept here take nine bytes in
    // UTF-8, so a cut by bytes would lose text or split an accented letter.
    EXPECT_EQ(runs::squeeze("\u00e9t\u00e9  d\u00e9j\u00e0", 6), "\u00e9t\u00e9 d\u00e9");
    // The ends are not trimmed again after the cut, so a space that lands on the limit stays.
    EXPECT_EQ(runs::squeeze("abc def", 4), "abc "); // cut after the blanks were made single

    EXPECT_EQ(runs::box_name("hours_wk1", 12), "hours_wk1_12");
    // The piece number counts from 0 and stands before the employee id. Swapping the two would
    // still make a valid looking name, but for another line.
    EXPECT_EQ(runs::piece_box_name("week_tips", 0, 12), "week_tips_0_12");
    EXPECT_EQ(runs::line_marker(12), "line_12");
}

// The answer has three cases. None means the post showed no warnings for this line, so the stored
// review stays; an empty string clears it; otherwise it is the JSON to store. Only ids listed in
// `review_shown` can be acknowledged.
TEST(PayrollBoxReading, CheckThisTicksCountOnlyForWarningsShown) {
    struct Case {
        std::string post;
        // In the table, `review_line` ticks the shown warnings together, so "b,a" is stored sorted
        // as a, b. With "b,,a" shown and c and b ticked, c is dropped as it was not shown, and the
        // blank id is skipped. "a,b" shown with just c ticked leaves no tick and no note, hence
        // "".
        std::optional<std::string> want;
    } cases[] = {
        {"", std::nullopt},
        {"review_ack_5=a", std::nullopt}, // no list of warnings shown: nothing changes
        {"review_shown_5=", ""},
        {"review_shown_5=b,a&review_line_5=1", R"({"ok": ["a", "b"], "note": ""})"},
        {"review_shown_5=b,,a&review_ack_5=c&review_ack_5=b", R"({"ok": ["b"], "note": ""})"},
        {"review_shown_5=a,b&review_ack_5=c", ""},
        {"review_shown_5=a&review_note_5=+called++her%0A", R"({"ok": [], "note": "called her"})"},
        {"review_shown_5=a&review_line_5=&review_ack_5=a", R"({"ok": ["a"], "note": ""})"},
        {"review_shown_6=a&review_line_6=1", std::nullopt}, // another line's boxes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.post);
        // The employee id passed here is 5, so fields ending in _6 must be ignored even though
        // their stems match.
        EXPECT_EQ(runs::review_value(web::parse_query(c.post), 5), c.want);
    }
    // Bytes that are no UTF-8 character are stored as U+FFFD, so the stored JSON reads back.
    auto mended = runs::review_value(
        web::parse_query("review_shown_5=a%ED%BB%BF&review_line_5=1&review_note_5=x%ED%BB%BF"), 5);
    // The bytes ED BB BF look like a three-byte character but are not one, because BB may not
    // follow ED. Three replacement characters come out, one per byte.
    ASSERT_TRUE(mended);
    EXPECT_EQ(*mended, R"({"ok": ["a\ufffd\ufffd\ufffd"], "note": "x\ufffd\ufffd\ufffd"})");
    // The same mending happens in `squeeze`: FF can't occur in UTF-8, and C3 at the end is the
    // first half of a character whose second half is absent.
    EXPECT_EQ(runs::squeeze("a\xff b\xc3", 80), "a\uFFFD b\uFFFD");

    // A note is cut at 200 characters, so 250 go in and 200 come out. The list of shown warnings
    // is empty here, and the note alone is enough to store a review.
    const std::string long_note(250, 'x');
    auto v = runs::review_value(web::parse_query("review_shown_5=&review_note_5=" + long_note), 5);
    ASSERT_TRUE(v);
    EXPECT_EQ(*v, R"({"ok": [], "note": ")" + std::string(200, 'x') + R"("})");
}

// ---------------------------------------------------------------------------------------------
// Saving through the page.

class PayrollPage : public ::testing::Test {
protected:
    // `real` owns the app and its database file. Tests post through the page and then read the
    // file directly, so they check what was committed and not what the page says.
    RealApp real;
    // Row ids, filled in by SetUp. `semi` is a pay group inside Acme, not a company.
    std::int64_t acme = 0, zenith = 0, semi = 0;
    std::int64_t ann = 0, bob = 0, cy = 0, dee = 0;
    std::int64_t week = 0; // weekly draft, Monday 2026-03-02 to Sunday 03-08
    // `semi2` covers two whole workweeks and `semi3` three, because it starts a day earlier, on
    // Sunday. `paid` is a finished payroll of Acme and `theirs` is a draft of Zenith.
    std::int64_t semi2 = 0, semi3 = 0, paid = 0, theirs = 0;

    // The order matters: companies come before the pay group and employees that refer to them, and
    // those before the payrolls and lines.
    void SetUp() override {
        // Workweek start day 0 is Monday here, which makes the Monday to Sunday draft a single
        // workweek. Tips and the time bank are switched on; expenses are not, so tests that need
        // their boxes drawn turn them on.
        acme = insert("INSERT INTO companies (name, pay_frequency, workweek_start_day, "
                      "feature_tips, feature_time_bank) VALUES ('Acme', 'weekly', 0, 1, 1)");
        zenith = insert("INSERT INTO companies (name, pay_frequency) VALUES ('Zenith', 'weekly')");
        semi = insert("INSERT INTO pay_groups (company_id, name, pay_frequency) VALUES (?, "
                      "'Office', 'semimonthly')",
                      {acme});
        ann = employee("Ann", "Able");
        bob = employee("Bob", "Baker");
        cy = employee("Cy", "Cole");
        dee = employee("Dee", "Dunn", "pay_group_id = " + std::to_string(semi));
        // The lines start at 40 hours, so a post that is ignored (40 stays) can be told from one
        // that saved a blank or unreadable box as 0.
        week = run(acme, "2026-03-02", "2026-03-08", "2026-03-13");
        for (auto e : {ann, bob, cy})
            line(week, e, "hours_wk1 = 40");
        exec("UPDATE payroll_runs SET prepared_by = 'owner' WHERE id = ?", {week});
        // Dee is on both semimonthly drafts, so one employee can be tested with two and with three
        // workweek pieces.
        semi2 = run(acme, "2026-03-02", "2026-03-15", "2026-03-20", "regular", semi);
        semi3 = run(acme, "2026-03-01", "2026-03-15", "2026-03-20", "regular", semi);
        line(semi2, dee);
        line(semi3, dee);
        // The finished payroll has no lines at the start. Tests that need one add it themselves,
        // and its pay date lies before that of the weekly draft.
        paid = run(acme, "2026-02-23", "2026-03-01", "2026-02-27", "regular", 0, "final");
        theirs = run(zenith, "2026-03-02", "2026-03-08", "2026-03-13");
    }

    // Runs one write on a connection of its own and commits; answers the new row's id.
    std::int64_t insert(const std::string& sql, const db::Params& params = {}) {
        return real.insert(sql, params);
    }
    // The id returned by `insert` means nothing for an UPDATE, so this wrapper drops it.
    void exec(const std::string& sql, const db::Params& params = {}) { insert(sql, params); }

    std::int64_t employee(const std::string& first, const std::string& last,
                          const std::string& set = "") {
        auto id = insert("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, ?, "
                         "?)",
                         {acme, first, last});
        // `set` goes into the statement as it stands, so it has to be valid SQL assignments, with
        // quotes round dates and text.
        if (!set.empty())
            exec("UPDATE employees SET " + set + " WHERE id = ?", {id});
        return id;
    }
    // `group` has three cases: a pay group's id, 0 by default, and an empty optional that is
    // stored as NULL. The new payroll is a regular draft unless the caller says otherwise.
    std::int64_t run(std::int64_t company, const std::string& ps, const std::string& pe,
                     const std::string& pay, const std::string& type = "regular",
                     std::optional<std::int64_t> group = 0, const std::string& status = "draft") {
        return insert(
            "INSERT INTO payroll_runs (company_id, period_start, period_end, pay_date, "
            "run_type, pay_group_id, status) VALUES (?, ?, ?, ?, ?, ?, ?)",
            {company, ps, pe, pay, type, group ? db::Value(*group) : db::Value(), status});
    }
    // A line; `set` are extra "column = value" assignments.
    void line(std::int64_t run_id, std::int64_t emp, const std::string& set = "") {
        // The line is inserted with the table's defaults and then updated, so columns not named in
        // `set` keep their defaults. Tests lean on this: a fresh line has "Pay?" on.
        exec("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, ?)", {run_id, emp});
        if (!set.empty())
            exec("UPDATE run_inputs SET " + set + " WHERE run_id = ? AND employee_id = ?",
                 {run_id, emp});
    }
    db::Row input(std::int64_t run_id, std::int64_t emp) {
        // A new connection is opened for the read, so writes another connection has not committed
        // are not seen.
        auto c = db::connect(real.db_path);
        auto r = c.query_one("SELECT * FROM run_inputs WHERE run_id = ? AND employee_id = ?",
                             {run_id, emp});
        EXPECT_TRUE(r) << "no line for employee " << emp;
        // A missing line is reported as a failure, and an empty row is returned so that the test
        // can go on.
        return r ? *r : db::Row();
    }
    // The run must exist, since the row is read without a check. `column` is put into the SQL and
    // also used as the key to read the value back.
    std::string run_text(std::int64_t run_id, const std::string& column) {
        auto c = db::connect(real.db_path);
        return c.query_one("SELECT " + column + " FROM payroll_runs WHERE id = ?", {run_id})
            ->text(column);
    }

    // A browser signed in as `user` whose session carries the form token.
    Browser browser(const std::string& user = "owner", const std::string& role = "owner") {
        // The token is put into the session, and `post` on this browser adds the same token to the
        // form. `send` does not, which lets a test post a form without it.
        return real.with_token(real.as(user, role), "token-for-the-payroll-page");
    }
    // Posts the page's form (the token added by the browser).
    Reply post(Browser& b, std::int64_t run_id, const Fields& fields) {
        // Fields keep the order given and may repeat. Only the values are escaped, so the names
        // must be plain letters, digits and underscores, as those made by `box` and `marker` are.
        std::string body;
        for (const auto& [k, v] : fields)
            body += (body.empty() ? "" : "&") + k + "=" + web::url_quote(v);
        return b.post("/payroll/" + std::to_string(run_id), body);
    }
    // Field names come from the same helpers the page code offers, so a change in the naming
    // carries over to these tests.
    static std::string box(const std::string& stem, std::int64_t emp) {
        return runs::box_name(stem, emp);
    }
    static std::string marker(std::int64_t emp) { return runs::line_marker(emp); }
    // The company record a payroll is figured with (its pay group's frequency).
    static db::Row paygroups_company(db::Connection& c, std::int64_t run_id) {
        return paygroups::company_for_run(c, *engine::get_run(c, run_id));
    }
};

// Zero from here may also stand for a stored NULL. A test that has to tell the two apart asks
// `is_null`, as the overtime test does.
double num(const db::Row& r, const char* column) {
    return db::number_or_zero(r, column);
}

TEST_F(PayrollPage, SavesEachBoxByItsReadingRule) {
    // Bob's line is given values for boxes the post will leave out or send without their "shown"
    // marker. They must still be there after the save.
    exec("UPDATE run_inputs SET reimb_miles = 12, tb_take_hours = 3, salary_full_ok = 1, "
         "review_ok = '{\"ok\": [\"w\"], \"note\": \"\"}' WHERE employee_id = ?",
         {bob});
    // The words are set two spaces apart to pin the order of steps: blanks are made single first
    // and the text is cut to 80 characters after. Cutting first would leave a much shorter note
    // than the expected one, which ends in the middle of "Rapids".
    const std::string note = "Parking  at  the  airport  and  tolls  on  the  way  back  from  "
                             "the  trade  show  in  Grand  Rapids  MI";
    ASSERT_EQ(note.size(), 104u);
    auto b = browser();
    // Ann's line carries good values, several of them at the very top of their range. Bob's mixes
    // blanks, other units and an unticked "Pay?".
    post(b, week,
         {{marker(ann), "1"},
          {box("hours_wk1", ann), "38.5"},
          {box("hours_wk2", ann), " 7.5 "},
          {box("sick_hours", ann), "3"},
          {box("holiday_hours", ann), "8"},
          {box("bonus", ann), "$1,000"},
          {box("bonus_nd", ann), "5"},
          {box("vacation_hours", ann), "2"},
          {box("vacation_unit", ann), "days"},
          {box("tips_cash", ann), "9,999,999.99"},
          {box("tips_charged", ann), "9999999.99"},
          {box("reimb_miles", ann), "20000"},
          {box("reimb_other", ann), "1,000,000"},
          {box("reimb_note", ann), note},
          {box("tb_seen", ann), ""},
          {box("tb_take_hours", ann), "10000"},
          {box("tb_take_amount", ann), "9999999.99"},
          {box("tb_take_all", ann), "1"},
          {box("include", ann), "1"},
          {box("leave_over_holiday_ok", ann), "on"},
          {marker(bob), ""},
          {box("hours_wk1", bob), "12"},
          {box("hours_wk2", bob), ""},
          {box("holiday_hours", bob), ""},
          {box("bonus", bob), "12.34"},
          {box("vacation_hours", bob), "1"},
          {box("vacation_unit", bob), "weeks"},
          {box("sick_hours", bob), "3"},
          {box("sick_unit", bob), "days"},
          {box("tips_cash", bob), "9999999.99"},
          {box("tips_charged", bob), "2.67"},
          {box("salary_full_shown", bob), ""}});

    const auto a = input(week, ann);
    EXPECT_EQ(num(a, "hours_wk1"), 38.5);
    EXPECT_EQ(num(a, "hours_wk2"), 7.5);
    EXPECT_EQ(num(a, "sick_hours"), 3.0);
    EXPECT_EQ(num(a, "holiday_hours"), 8.0);
    EXPECT_EQ(num(a, "bonus"), 1000.0);
    EXPECT_EQ(num(a, "bonus_nd"), 5.0);
    // One typed amount and a unit become three columns: the 2 lands in the column of its unit,
    // here days, and the other two are set to 0 so that the time off can't be counted twice.
    EXPECT_EQ(a.text("vacation_unit"), "days");
    EXPECT_EQ(num(a, "vacation_days"), 2.0);
    EXPECT_EQ(num(a, "vacation_hours"), 0.0);
    EXPECT_EQ(num(a, "vacation_weeks"), 0.0);
    EXPECT_EQ(num(a, "tips_cash"), 9999999.99);
    EXPECT_EQ(num(a, "tips_charged"), 9999999.99);
    EXPECT_EQ(num(a, "reimb_miles"), 20000.0);
    EXPECT_EQ(num(a, "reimb_other"), 1000000.0);
    EXPECT_EQ(a.text("reimb_note"),
              "Parking at the airport and tolls on the way back from the trade show in Grand Ra");
    // The time bank boxes are saved because `tb_seen` came with the post, even with an empty
    // value. Here being present is enough, unlike `salary_full_shown` further down.
    EXPECT_EQ(num(a, "tb_take_hours"), 10000.0);
    EXPECT_EQ(num(a, "tb_take_amount"), 9999999.99);
    EXPECT_EQ(a.integer("tb_take_all"), 1);
    EXPECT_EQ(a.integer("include"), 1);
    EXPECT_EQ(a.integer("leave_over_holiday_ok"), 1);
    // The post sent sick time without a unit, and it is then taken as hours.
    EXPECT_EQ(a.text("sick_unit"), "hours");

    const auto c = input(week, bob);
    EXPECT_EQ(num(c, "hours_wk1"), 12.0);
    EXPECT_EQ(num(c, "hours_wk2"), 0.0); // a blank box is 0
    EXPECT_EQ(num(c, "holiday_hours"), 0.0);
    EXPECT_EQ(num(c, "bonus"), 12.34);
    EXPECT_EQ(c.text("vacation_unit"), "weeks");
    EXPECT_EQ(num(c, "vacation_weeks"), 1.0);
    EXPECT_EQ(num(c, "vacation_hours"), 0.0);
    // The same column rule holds for sick time: "3" with unit days goes to `sick_days`, and
    // `sick_hours` becomes 0.
    EXPECT_EQ(c.text("sick_unit"), "days");
    EXPECT_EQ(num(c, "sick_days"), 3.0);
    EXPECT_EQ(num(c, "sick_hours"), 0.0);
    EXPECT_EQ(num(c, "tips_cash"), 9999999.99);
    EXPECT_EQ(num(c, "tips_charged"), 2.67);
    // "Pay?" unticked still saves the rest; what the post did not carry stays.
    EXPECT_EQ(c.integer("include"), 0);
    EXPECT_EQ(num(c, "reimb_miles"), 12.0);
    // Bob's part of the post has no `tb_seen`, so the 3 hours asked for earlier stay.
    EXPECT_EQ(num(c, "tb_take_hours"), 3.0);
    EXPECT_EQ(c.integer("salary_full_ok"), 1); // shown with an empty value: not a showing
    // No list of shown warnings was posted for Bob, so his stored review is left alone.
    EXPECT_EQ(c.text("review_ok"), "{\"ok\": [\"w\"], \"note\": \"\"}");
}

// "forty" or "-8" used to be saved as 0 and the payroll figured from it. A box that can't be read
// now saves nothing of the post and figures nothing: the grid comes back as typed, each refusal
// naming its employee and box, beside the box.
TEST_F(PayrollPage, ABoxThatCantBeReadSavesNothingFiguresNothingAndComesBackAsTyped) {
    // Counts how often the payroll is figured. The hook stands in for the real figuring, so the
    // test sees whether it was asked for, not what it would give.
    int figured = 0;
    runs::testing::hooks().compute_run = [&](db::Connection&, std::int64_t) { ++figured; };
    // The hook holds a reference to the local counter and lives outside this test. Clearing it in
    // a destructor covers the early exit of a failed ASSERT too; otherwise a later test would call
    // into a dead variable.
    struct Reset {
        ~Reset() { runs::testing::hooks() = {}; }
    } reset;
    const std::string ann_hours = box("hours_wk1", ann), bob_hours = box("hours_wk1", bob);
    const std::string ann_why = "Ann Able, hours worked: type a number of hours from 0 to 168.";
    const std::string bob_why = "Bob Baker, hours worked: type a number of hours from 0 to 168.";
    // Three ways to leave the page, one after another in the same session. The refusal must hold
    // for each, as each would otherwise save the boxes first.
    struct Case {
        const char* what;
        Fields extra;
    } cases[] = {
        {"Calculate", {{"action", "calculate"}}},
        {"Finalize", {{"action", "finalize"}}},
        {"a click on an employee's name", {{"goto_employee", std::to_string(ann)}}},
    };
    auto b = browser();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Ann and Bob each have one bad box among good ones, and Cy's line has no fault at all.
        // Bob's "Pay?" box is not sent, which is how a browser posts an unticked box.
        Fields f = {{marker(ann), "1"},
                    {ann_hours, "forty"},
                    {box("bonus", ann), "1,000"},
                    {box("include", ann), "1"},
                    {marker(bob), "1"},
                    {bob_hours, "-8"},
                    {box("sick_hours", bob), "2"},
                    {box("sick_unit", bob), "days"},
                    {marker(cy), "1"},
                    {box("hours_wk1", cy), "39"},
                    {box("bonus", cy), "$1,000"},
                    {box("include", cy), "1"}};
        f.insert(f.end(), c.extra.begin(), c.extra.end());
        const auto r = post(b, week, f);
        // A save that goes through answers with a redirect, 302. Status 200 means the page was
        // drawn again in the same answer, which is what lets it show the typed text.
        ASSERT_EQ(r.status, 200) << "the grid is shown again, not left";
        // Each refusal is said once at the top and once beside its box.
        for (const auto& [field, why] : {std::pair{ann_hours, ann_why}, {bob_hours, bob_why}}) {
            // The id "why-" plus the field name ties the box to the text beside it, so both ends
            // of that link are looked for.
            EXPECT_NE(r.body.find("aria-invalid=\"true\" aria-describedby=\"why-" + field + "\""),
                      std::string::npos)
                << field;
            EXPECT_NE(r.body.find("id=\"why-" + field + "\">" + why + "</small>"),
                      std::string::npos)
                << field;
            EXPECT_NE(r.body.find("<span class=\"flash-text\">" + why + "</span>"),
                      std::string::npos)
                << field;
        }
        // Every box as typed, the good ones too; Bob's sick time still in days, Bob not ticked.
        for (const auto& [field, typed] :
             std::vector<std::pair<std::string, std::string>>{{ann_hours, "forty"},
                                                              {bob_hours, "-8"},
                                                              {box("bonus", ann), "1,000"},
                                                              {box("hours_wk1", cy), "39"},
                                                              {box("bonus", cy), "$1,000"}})
            EXPECT_NE(r.body.find("name=\"" + field + "\" value=\"" + typed + "\""),
                      std::string::npos)
                << field;
        // The unit has to come back as well. If it fell back to hours, Bob's 2 days would turn
        // into 2 hours on the next save without anyone typing it.
        EXPECT_NE(r.body.find("name=\"" + box("sick_unit", bob) +
                              "\" data-notip aria-label=\"Sick time unit for Bob Baker\"><option "
                              "value=\"hours\">h</option><option value=\"days\" selected>"),
                  std::string::npos);
        // The label follows straight after the value, with no "checked" between them. That is how
        // the search shows that Bob's box came back unticked, although his stored line is still
        // ticked.
        EXPECT_NE(r.body.find("name=\"" + box("include", bob) +
                              "\" value=\"1\" aria-label=\"Pay Bob Baker\" aria-describedby"),
                  std::string::npos);
        EXPECT_EQ(r.body.find("Calculated."), std::string::npos);
        // Nothing saved, nothing figured, nobody made the preparer.
        EXPECT_EQ(figured, 0);
        // Cy is checked along with the others: one unreadable box holds back the whole post,
        // including lines that read well.
        for (auto e : {ann, bob, cy}) {
            const auto row = input(week, e);
            EXPECT_EQ(num(row, "hours_wk1"), 40.0) << e;
            EXPECT_EQ(num(row, "bonus"), 0.0) << e;
            EXPECT_EQ(num(row, "sick_days"), 0.0) << e;
            EXPECT_EQ(row.integer("include"), 1) << e;
        }
        EXPECT_EQ(run_text(week, "prepared_by"), "owner");
    }

    // Typed so they read, the same boxes save and figure: "1,000" and "$1,000" are a thousand.
    auto r = post(b, week,
                  {{marker(ann), "1"},
                   {ann_hours, "40"},
                   {box("bonus", ann), "1,000"},
                   {box("include", ann), "1"},
                   {marker(cy), "1"},
                   {box("hours_wk1", cy), "39"},
                   {box("bonus", cy), "$1,000"},
                   {box("include", cy), "1"},
                   {"action", "calculate"}});
    // This post leaves Bob's line out, so his unreadable hours no longer stand in the way.
    EXPECT_EQ(r.status, 302);
    // The counter was 0 through the three refused posts, so 1 means this post figured the payroll
    // once.
    EXPECT_EQ(figured, 1);
    EXPECT_EQ(num(input(week, ann), "bonus"), 1000.0);
    EXPECT_EQ(num(input(week, cy), "bonus"), 1000.0);
    EXPECT_EQ(num(input(week, cy), "hours_wk1"), 39.0);
}

// Every box of a line names its employee and itself when refused, and none of the line is saved.
TEST_F(PayrollPage, EachRefusedBoxNamesItsEmployeeAndBox) {
    // Expenses are switched on so that the grid draws the miles and other expenses boxes, which
    // the loop below looks for.
    exec("UPDATE companies SET feature_reimburse = 1 WHERE id = ?", {acme});
    // Wednesday to Tuesday crosses a workweek border, so cash tips are typed per piece on this
    // draft and their refusal names the piece's dates, 03/04-03/08.
    const auto wed = run(acme, "2026-03-04", "2026-03-10", "2026-03-13");
    line(wed, ann);
    // One bad box per case. `why` is the full sentence with the employee's name, so a mix-up
    // between boxes or people shows as a wrong text.
    struct Case {
        std::int64_t run_id;
        std::string field, typed, why;
        bool drawn = true; // the grid draws the box (not one the payroll hides, nor the bank's)
    } cases[] = {
        {week, box("hours_wk2", ann), "x",
         "Ann Able, hours worked in week 2: type a number of hours from 0 to 168.", false},
        {week, box("sick_hours", ann), "-1",
         "Ann Able, sick time: type a number of hours from 0 to 8,784."},
        {week, box("vacation_hours", ann), "8h",
         "Ann Able, vacation: type a number of hours from 0 to 8,784."},
        {week, box("holiday_hours", ann), "745",
         "Ann Able, holiday hours: type a number of hours from 0 to 744."},
        {week, box("bonus", ann), "12.345",
         "Ann Able's bonus must be in dollars and cents, at most two places after the point, "
         "like 2.68."},
        {week, box("bonus_nd", ann), "ten",
         "Ann Able's non-discretionary bonus must be an amount in dollars and cents, like "
         "1,234.50.",
         false},
        {week, box("tips_cash", ann), "10000000",
         "Ann Able's cash tips must be at most $9,999,999.99."},
        {week, box("tips_charged", ann), "-2",
         "Ann Able's charged tips must be 0 or more, without a minus sign."},
        {week, box("bonus", ann), "12,50",
         "Ann Able's bonus must be an amount in dollars and cents. A comma may only separate "
         "thousands: type a decimal point, like 1,234.50."},
        {week, box("bonus", ann), "\u0661\u0662\u0663",
         "Ann Able's bonus must be typed with the digits 0 to 9, like 1,234.50."},
        {week, box("bonus", ann), std::string(400, '9'),
         "Ann Able's bonus has more digits than any amount."},
        {week, box("reimb_miles", ann), "25000",
         "Ann Able, miles: type a number of miles from 0 to 20,000, with at most two places "
         "after the point."},
        {week, box("reimb_other", ann), "$2,000,000",
         "Ann Able's other expenses must be at most $1,000,000.00."},
        {week, box("tb_take_hours", ann), "10001",
         "Ann Able, hours to take out of the time bank: type a number of hours from 0 to 10,000.",
         false},
        {week, box("tb_take_amount", ann), "1.5E+3",
         "Ann Able's dollars to take out of the time bank must be written out in digits, like "
         "1500.00, without an exponent.",
         false},
        {semi2, runs::piece_box_name("week_hours", 1, dee), "8.004",
         "Dee Dunn, hours worked 03/09-03/15: type a number of hours from 0 to 168, with at "
         "most two places after the point."},
        {wed, runs::piece_box_name("week_tips", 0, ann), "abc",
         "Ann Able's cash tips 03/04-03/08 must be an amount in dollars and cents, like "
         "1,234.50."},
    };
    auto b = browser();
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.field + " = " + cs.typed);
        // Dee is the one with a line on the semimonthly draft; the other two drafts are tested
        // with Ann's.
        const std::int64_t emp = cs.run_id == semi2 ? dee : ann;
        // The 33 hours are a good value next to the bad one. They are the probe: finding 33 stored
        // would mean that part of the line was saved.
        Fields f = {{marker(emp), "1"}, {box("hours_wk1", emp), "33"}, {cs.field, cs.typed}};
        // The time bank boxes are read only when the post says they were shown. Without this field
        // the bad amount would be skipped instead of refused.
        if (cs.field.rfind("tb_", 0) == 0)
            f.push_back({box("tb_seen", emp), "1"});
        const auto r = post(b, cs.run_id, f);
        ASSERT_EQ(r.status, 200);
        // The reason is escaped before the search because the page escapes its text, and "Ann
        // Able's" holds an apostrophe.
        EXPECT_NE(r.body.find("<span class=\"flash-text\">" + escaped(cs.why) + "</span>"),
                  std::string::npos);
        // beside its box, which keeps what was typed
        if (cs.drawn) {
            // The text beside the box is the same sentence as the one at the top of the page, and
            // the box keeps what was typed, escaped in the same way.
            EXPECT_TRUE(has(r.body, "id=\"why-" + cs.field + "\">" + escaped(cs.why) + "<"));
            EXPECT_TRUE(
                has(r.body, "name=\"" + cs.field + "\" value=\"" + escaped(cs.typed) + "\""));
        }
        // The drafts start with different hours, 40 on the weekly one and no set value on the
        // other two, so the check is for "not 33" instead of one fixed number.
        EXPECT_NE(num(input(cs.run_id, emp), "hours_wk1"), 33.0); // nothing of the line saved
    }
}

// The post sends the same unit for vacation and sick time, 2 in the vacation box and 1.5 in the
// sick box; the table says where the 2 ends up.
TEST_F(PayrollPage, VacationAndSickUnitRules) {
    struct Case {
        std::string unit;
        // Without a weeks box, the 2 is in the posted unit. With one, the 2 counts as hours and
        // the weeks box holds the rest: days if the unit is days (2 hours and 3 days), otherwise
        // weeks, with the unit stored as hours (2 hours and 3 weeks). An unknown or empty unit
        // reads as hours.
        std::optional<std::string> weeks_box;
        std::string stored_unit;
        double hours, days, weeks;
    } cases[] = {
        {"days", "3", "days", 2, 3, 0},
        {"days", std::nullopt, "days", 0, 2, 0},
        {"weeks", std::nullopt, "weeks", 0, 0, 2},
        {"weeks", "3", "hours", 2, 0, 3},
        {"hours", "3", "hours", 2, 0, 3},
        {"fortnights", std::nullopt, "hours", 2, 0, 0},
        {"", "", "hours", 2, 0, 0},
    };
    auto b = browser();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit + " / " + c.weeks_box.value_or("(no weeks box)"));
        Fields f = {{marker(ann), "1"},
                    {box("vacation_hours", ann), "2"},
                    {box("vacation_unit", ann), c.unit},
                    {box("sick_hours", ann), "1.5"},
                    {box("sick_unit", ann), c.unit}};
        // Leaving the field out and sending it blank are separate cases, so it is added only when
        // the row has one.
        if (c.weeks_box)
            f.push_back({box("vacation_weeks", ann), *c.weeks_box});
        post(b, week, f);
        const auto r = input(week, ann);
        EXPECT_EQ(r.text("vacation_unit"), c.stored_unit);
        EXPECT_EQ(num(r, "vacation_hours"), c.hours);
        EXPECT_EQ(num(r, "vacation_days"), c.days);
        EXPECT_EQ(num(r, "vacation_weeks"), c.weeks);
        // sick time knows days and hours only
        const bool days = c.unit == "days";
        EXPECT_EQ(r.text("sick_unit"), days ? "days" : "hours");
        EXPECT_EQ(num(r, "sick_days"), days ? 1.5 : 0.0);
        EXPECT_EQ(num(r, "sick_hours"), days ? 0.0 : 1.5);
    }
}

// A line added after the page was drawn (a new hire, an employee put back) was not on the
// screen: saving the older page must not pay it zero hours or leave it out.
TEST_F(PayrollPage, OnlyTheLinesThePagePostedAreSaved) {
    // The three lines get values outside the boxes posted below, so a save that touches too much
    // shows up as a lost value.
    exec("UPDATE run_inputs SET tips_cash = 30, reimb_miles = 12, tb_take_hours = 3, "
         "salary_full_ok = 1, review_ok = 'x' WHERE run_id = ?",
         {week});
    auto b = browser();
    // Only Ann's marker is posted. The marker is what makes a line part of the save, not the
    // presence of its boxes.
    post(b, week, {{marker(ann), "1"}, {box("hours_wk1", ann), "38"}, {box("include", ann), "1"}});

    const auto a = input(week, ann);
    EXPECT_EQ(num(a, "hours_wk1"), 38.0);
    EXPECT_EQ(num(a, "tips_cash"), 0.0); // the company keeps tips: a missing box is 0
    // Boxes that depend on a feature or a "shown" field keep their stored value when the post
    // lacks them. Hours, tips and "Pay?" do not: missing means 0 or unticked.
    EXPECT_EQ(num(a, "reimb_miles"), 12.0);
    EXPECT_EQ(num(a, "tb_take_hours"), 3.0);
    EXPECT_EQ(a.integer("salary_full_ok"), 1);
    EXPECT_EQ(a.text("review_ok"), "x");
    // Bob and Cy stand for lines added after the page was drawn: without a marker, their hours,
    // tick and tips stay as they were.
    for (auto e : {bob, cy}) {
        const auto r = input(week, e);
        EXPECT_EQ(num(r, "hours_wk1"), 40.0);
        EXPECT_EQ(r.integer("include"), 1);
        EXPECT_EQ(num(r, "tips_cash"), 30.0);
    }

    // A posted line whose boxes are all missing: no hours, not paid, no tips.
    post(b, week, {{marker(bob), "1"}});
    // A browser sends nothing for an unticked box, so once the marker is there a missing "Pay?"
    // must be read as unticked.
    const auto r = input(week, bob);
    EXPECT_EQ(num(r, "hours_wk1"), 0.0);
    EXPECT_EQ(r.integer("include"), 0);
    EXPECT_EQ(num(r, "tips_cash"), 0.0);
    EXPECT_EQ(num(r, "reimb_miles"), 12.0);
}

// When hours are typed per workweek, the pieces are what counts: they are stored as a list, and
// the total in `hours_wk1` is worked out from them.
TEST_F(PayrollPage, HoursTypedInWorkweekPiecesOnASemimonthlyPayroll) {
    // Ann's weekly line gets a stored list now, so that the end of the test can show that a weekly
    // save does not touch it.
    exec("UPDATE run_inputs SET week_hours = '[1, 2]' WHERE run_id = ? AND employee_id = ?",
         {week, ann});
    auto b = browser();
    // The 99 and 5 are decoys in boxes this payroll does not use. If they were read, the total
    // would not be 16.
    post(b, semi2,
         {{marker(dee), "1"},
          {runs::piece_box_name("week_hours", 0, dee), "8.25"},
          {runs::piece_box_name("week_hours", 1, dee), "7.75"},
          {box("hours_wk1", dee), "99"},
          {box("hours_wk2", dee), "5"}});
    const auto d = input(semi2, dee);
    EXPECT_EQ(d.text("week_hours"), "[8.25, 7.75]");
    // 8.25 + 7.75 = 16 goes into `hours_wk1`, and `hours_wk2` is set to 0 so that the hours are
    // not counted a second time.
    EXPECT_EQ(num(d, "hours_wk1"), 16.0);
    EXPECT_EQ(num(d, "hours_wk2"), 0.0);

    // three pieces: the first a lone Sunday; a missing piece box is 0
    post(b, semi3,
         {{marker(dee), "1"},
          {runs::piece_box_name("week_hours", 0, dee), "4"},
          {runs::piece_box_name("week_hours", 2, dee), "40.12"}});
    const auto d3 = input(semi3, dee);
    // Three entries are stored although two were posted, so an entry's position keeps matching its
    // workweek. The total is 4 + 0 + 40.12 = 44.12.
    EXPECT_EQ(d3.text("week_hours"), "[4.0, 0.0, 40.12]");
    EXPECT_EQ(num(d3, "hours_wk1"), 44.12);

    // A weekly payroll is not typed in pieces: what was stored stays.
    post(b, week, {{marker(ann), "1"}, {box("hours_wk1", ann), "40"}});
    EXPECT_EQ(input(week, ann).text("week_hours"), "[1, 2]");
}

// The overtime hours and their weeks belong to the worked hours stored with them. Once those hours
// change, both are cleared on save.
TEST_F(PayrollPage, TimeClockOvertimeStaysOnlyWhileTheHoursStay) {
    exec("UPDATE run_inputs SET hours_wk1 = 40, hours_wk2 = 0, ot_hours = 5, "
         "ot_weeks = '[[\"2026-03-02\", 5]]' WHERE run_id = ?",
         {week});
    // This has to come after the update of the whole payroll, which would otherwise set Cy's
    // second week back to 0.
    exec("UPDATE run_inputs SET hours_wk2 = NULL WHERE run_id = ? AND employee_id = ?", {week, cy});
    auto b = browser();
    post(b, week,
         {{marker(ann), "1"},
          {box("hours_wk1", ann), "40.001"},
          {marker(bob), "1"},
          {box("hours_wk1", bob), "40.01"},
          {marker(cy), "1"},
          {box("hours_wk1", cy), "40"}});
    const auto a = input(week, ann);
    // 40 to 40.001 is a move of less than 0.01, so the overtime stays, while the new hours are
    // still saved as typed.
    EXPECT_EQ(num(a, "ot_hours"), 5.0);
    EXPECT_EQ(a.text("ot_weeks"), "[[\"2026-03-02\", 5]]");
    EXPECT_EQ(num(a, "hours_wk1"), 40.001);
    for (auto e : {bob, cy}) { // moved by 0.01; a week that was never stored
        const auto r = input(week, e);
        // Clearing leaves NULL and not 0 for the hours, so the check can't go through `num`. Cy's
        // typed hours match what was stored, but his NULL second week does not equal the 0 read
        // from the post.
        EXPECT_TRUE(r.is_null("ot_hours")) << e;
        EXPECT_EQ(r.text("ot_weeks"), "") << e;
    }
}

TEST_F(PayrollPage, CashTipsTypedPerWorkweek) {
    // A weekly payroll from Wednesday to Tuesday spans two workweeks: two tip boxes a line.
    const auto wed = run(acme, "2026-03-04", "2026-03-10", "2026-03-13");
    for (auto e : {ann, bob, cy})
        line(wed, e);
    // Cy starts with tips stored per workweek, to show that they give way when a single total is
    // posted.
    exec("UPDATE run_inputs SET week_tips = '[1, 2]', tips_cash = 3 WHERE employee_id = ?", {cy});
    auto b = browser();
    // Ann sends pieces and a total, Bob one blank piece, Cy just a total. One piece box in the
    // post is enough for the line to be read per workweek.
    post(b, wed,
         {{marker(ann), "1"},
          {runs::piece_box_name("week_tips", 0, ann), "0.12"},
          {runs::piece_box_name("week_tips", 1, ann), "20"},
          {box("tips_cash", ann), "999"},
          {box("tips_charged", ann), "4.5"},
          {marker(bob), "1"},
          {runs::piece_box_name("week_tips", 1, bob), ""},
          {marker(cy), "1"},
          {box("tips_cash", cy), "55"}});
    const auto a = input(wed, ann);
    EXPECT_EQ(a.text("week_tips"), "[0.12, 20.0]");
    // 0.12 + 20 = 20.12. The 999 in the single box is ignored when piece boxes are there.
    EXPECT_EQ(num(a, "tips_cash"), 20.12);
    EXPECT_EQ(num(a, "tips_charged"), 4.5);
    const auto r = input(wed, bob);
    // The list gets one entry per workweek even though a single blank box was posted for Bob.
    EXPECT_EQ(r.text("week_tips"), "[0.0, 0.0]");
    EXPECT_EQ(num(r, "tips_cash"), 0.0);
    const auto c = input(wed, cy); // one total typed: the pieces go
    // An old list left beside the new total would contradict it: 1 + 2 is not 55.
    EXPECT_EQ(c.text("week_tips"), "");
    EXPECT_EQ(num(c, "tips_cash"), 55.0);

    // A company that keeps no tips leaves them alone.
    exec("UPDATE companies SET feature_tips = 0 WHERE id = ?", {acme});
    post(b, wed, {{marker(cy), "1"}, {box("tips_cash", cy), "7"}});
    // The 7 was posted after tips were switched off, so the earlier 55 stays, neither overwritten
    // nor set to 0.
    EXPECT_EQ(num(input(wed, cy), "tips_cash"), 55.0);
}

TEST_F(PayrollPage, PieceTipsAddUpToTheCent) {
    // A semimonthly period over three workweeks: three cash tips boxes a line. 10.01 three times
    // is 30.029999... in binary: the total is kept to the cent.
    auto b = browser();
    post(b, semi3,
         {{marker(dee), "1"},
          {runs::piece_box_name("week_tips", 0, dee), "10.01"},
          {runs::piece_box_name("week_tips", 1, dee), "10.01"},
          {runs::piece_box_name("week_tips", 2, dee), "10.01"}});
    const auto d = input(semi3, dee);
    // The pieces are kept as typed; the rounding to the cent applies to their sum.
    EXPECT_EQ(d.text("week_tips"), "[10.01, 10.01, 10.01]");
    EXPECT_EQ(num(d, "tips_cash"), 30.03);
}

// A save also looks for employees who belong on the draft but have no line yet, adds them, and
// says so in the first message of the next page.
TEST_F(PayrollPage, NewHiresJoinOnTheNextSaveWithAWarning) {
    // Three people who must be added: one hired within the week, one with a blank hire date, and
    // one hired on the last day with a time after the date. As plain text, "2026-03-08 09:00"
    // sorts after "2026-03-08", so comparing the texts whole would leave Lou out.
    const auto cara = employee("Cara", "Diaz", "hire_date = '2026-03-05'");
    const auto abe = employee("Abe", "Zane", "hire_date = ''");
    const auto last_day = employee("Lou", "Last", "hire_date = '2026-03-08 09:00'");
    // One reason per person for staying out: hired the day after the period ends, gone the day
    // before it starts, not active, or in another pay group.
    const std::int64_t left_out[] = {
        employee("Hal", "Late", "hire_date = '2026-03-09'"),
        employee("Gil", "Gone", "term_date = '2026-03-01'"),
        employee("Ivy", "Idle", "active = 0"),
        employee("Oda", "Office", "pay_group_id = " + std::to_string(semi)),
    };
    auto b = browser();
    post(b, week, {{marker(ann), "1"}, {box("hours_wk1", ann), "40"}, {box("include", ann), "1"}});
    auto flashes = real.flashes(b);
    // The test must stop here if there is no message, because `front` on an empty list is
    // undefined.
    ASSERT_FALSE(flashes.empty());
    // The names come sorted by last name (Diaz, Last, Zane), not in the order the employees were
    // created.
    EXPECT_EQ(flashes.front(),
              (std::pair<std::string, std::string>{
                  "Added to this payroll (new since it was started): Cara Diaz, Lou Last, Abe "
                  "Zane. Check their hours and pay below.",
                  "warning"}));
    // New lines start ticked for pay with no hours, which is why the message asks for them to be
    // checked.
    for (auto e : {cara, abe, last_day}) {
        const auto r = input(week, e);
        EXPECT_EQ(r.integer("include"), 1);
        EXPECT_EQ(num(r, "hours_wk1"), 0.0);
    }
    auto c = db::connect(real.db_path);
    // The check is on the row itself, not on its hours: a line at zero hours would still put the
    // person on the payroll.
    for (auto e : left_out)
        EXPECT_FALSE(
            c.query_one("SELECT 1 FROM run_inputs WHERE run_id = ? AND employee_id = ?", {week, e}))
            << e;

    // A correction draft pays exactly the lines of the payroll it corrects.
    const auto fix = run(acme, "2026-02-23", "2026-03-01", "2026-02-27");
    // The link to the corrected payroll is what keeps others from being added. Bob and Cy are
    // active and belong to the same company, yet they must not join.
    exec("UPDATE payroll_runs SET replaces_run_id = ? WHERE id = ?", {paid, fix});
    line(fix, ann);
    post(b, fix, {{marker(ann), "1"}});
    EXPECT_EQ(real.count("SELECT COUNT(*) FROM run_inputs WHERE run_id = " + std::to_string(fix)),
              1);
}

// Memorial Day, Monday, May 25, 2026, paid: Cara, hired since the draft was made, joins on the
// next save with its 8 hours at 20.00 = 160.00 and her approved 8 hours of vacation; Ann, left
// out and ticked back on, gets the holiday back too: 40 hours at 20.00 = 800.00 + 160.00 =
// 960.00.
TEST_F(PayrollPage, PeopleNewOnADraftGetItsHolidayAndTheirTimeOff) {
    // The holiday is switched on as paid for Acme; its date follows from its key and the payroll's
    // period.
    exec("INSERT INTO company_holidays (company_id, hkey, paid) VALUES (?, 'memorial', 1)", {acme});
    // This sets the rate of the employees who exist by now. Cara is created further down and so
    // brings her own rate and scheduled hours.
    exec("UPDATE employees SET pay_type = 'hourly', hourly_rate = 20, scheduled_hours_day = 8 "
         "WHERE company_id = ?",
         {acme});
    const auto may = run(acme, "2026-05-25", "2026-05-31", "2026-06-05");
    // Ann's line starts unticked with no holiday hours, the state of someone left out before the
    // holiday was filled in.
    line(may, ann, "hours_wk1 = 40, include = 0");
    line(may, bob, "hours_wk1 = 40");
    line(may, cy, "hours_wk1 = 40");
    const auto cara = employee("Cara", "Diaz",
                               "hire_date = '2026-05-20', pay_type = 'hourly', hourly_rate = 20, "
                               "scheduled_hours_day = 8");
    // One approved day inside the period, Wednesday, May 27. It has to reach Cara's new line
    // without anyone typing it.
    exec("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, end_date, "
         "amount, unit, status) VALUES (?, ?, 'vacation', '2026-05-27', '2026-05-27', 8, 'hours', "
         "'approved')",
         {acme, cara});
    auto b = browser();
    // The post names no action, and the payroll is then figured after the save. That is where the
    // pay lines read at the end come from.
    post(b, may,
         {{marker(ann), "1"},
          {box("hours_wk1", ann), "40"},
          {box("include", ann), "1"},
          {marker(bob), "1"},
          {box("hours_wk1", bob), "40"},
          {box("include", bob), "1"},
          {marker(cy), "1"},
          {box("hours_wk1", cy), "40"},
          {box("include", cy), "1"}});
    EXPECT_EQ(num(input(may, cara), "holiday_hours"), 8.0);
    EXPECT_EQ(num(input(may, cara), "vacation_hours"), 8.0);
    // The post had no holiday box for Ann, so these 8 hours come from ticking her back on.
    EXPECT_EQ(num(input(may, ann), "holiday_hours"), 8.0);
    auto c = db::connect(real.db_path);
    // -1 stands for a line that does not exist, so a payroll that was not figured fails the
    // comparison and does not read as zero pay.
    const auto pay = [&](std::int64_t e) {
        const auto r = c.query_one("SELECT gross FROM pay_lines WHERE run_id = ? AND employee_id "
                                   "= ?",
                                   {may, e});
        return r ? r->real("gross") : -1.0;
    };
    EXPECT_DOUBLE_EQ(pay(ann), 960.00);
    // Bob was ticked all along and ends at the same figure as Ann: 40 hours at 20.00 plus the 8
    // hour holiday.
    EXPECT_DOUBLE_EQ(pay(bob), 960.00);
}

TEST_F(PayrollPage, OnlyTheCurrentCompanysDraftIsSaved) {
    // Both lines hold 10 hours, so a save that got through would show as 20. Ann is put on the
    // other company's draft on purpose: her line exists there, and only the payroll's company can
    // be the reason for the refusal.
    line(paid, ann, "hours_wk1 = 10");
    line(theirs, ann, "hours_wk1 = 10");
    auto b = browser();
    // 99999 is an id without a payroll. It must answer the same as another company's payroll, 404,
    // so the answer does not tell the two apart.
    for (auto id : {theirs, std::int64_t{99999}}) {
        EXPECT_EQ(b.get("/payroll/" + std::to_string(id)).status, 404) << id;
        EXPECT_EQ(post(b, id, {{marker(ann), "1"}, {box("hours_wk1", ann), "20"}}).status, 404)
            << id;
    }
    EXPECT_EQ(num(input(theirs, ann), "hours_wk1"), 10.0);
    // A finished payroll shows the page and ignores the boxes posted.
    post(b, paid, {{marker(ann), "1"}, {box("hours_wk1", ann), "20"}});
    EXPECT_EQ(num(input(paid, ann), "hours_wk1"), 10.0);
    // A form without the token saves nothing.
    b.send("POST", "/payroll/" + std::to_string(week),
           "line_" + std::to_string(ann) + "=1&hours_wk1_" + std::to_string(ann) + "=20");
    // This post used `send`, which leaves the token out; apart from that it would have been a
    // normal save of 20 hours.
    EXPECT_EQ(num(input(week, ann), "hours_wk1"), 40.0);
}

// A Finalize that claimed the draft between the page's load and its save wins: the boxes posted
// are not written under it.
TEST_F(PayrollPage, TheSaveIsRefusedOnceThePayrollIsNoLongerADraft) {
    auto c = db::connect(real.db_path);
    // The row is read while the payroll is still a draft and is kept through the loop. It plays
    // the page that was loaded before someone else pressed Finalize.
    const auto run_row = *engine::get_run(c, week);
    const auto company = *db::get_company(c, acme);
    for (const char* status : {"finalizing", "final"}) {
        SCOPED_TRACE(status);
        // The status changes in the database only, so `run_row` still says draft. `save_boxes` has
        // to look at the stored status and not trust the row it was given.
        c.execute("UPDATE payroll_runs SET status = ? WHERE id = ?", {std::string(status), week});
        c.commit();
        web::MultiDict f;
        f.add(marker(ann), "1");
        f.add(box("hours_wk1", ann), "33");
        const auto out = runs::save_boxes(c, company, run_row, f, "bea");
        // The caller learns that nothing was saved and also which status stopped it, so it can
        // tell a payroll being finished from one already finished.
        EXPECT_FALSE(out.saved);
        EXPECT_EQ(out.status, status);
        // A refused save must close its transaction. Left open, it would be carried into whatever
        // this connection does next.
        EXPECT_FALSE(c.in_transaction());
        EXPECT_EQ(num(input(week, ann), "hours_wk1"), 40.0);
        // The save was made in the name of "bea", so finding the owner here shows that the
        // preparer was not changed either.
        EXPECT_EQ(run_text(week, "prepared_by"), "owner");
    }
}

// The two-person rule asks that someone other than the preparer finish a payroll. Without this,
// A calculates; B changes hours and opens an employee's page (no Calculate); coming back, the
// page stores the fingerprint of B's figures, and B's Finalize matches it while A is still the
// preparer: B finishes B's own unreviewed change. So whoever saves a changed box prepared it.
TEST_F(PayrollPage, WhoeverChangesABoxBecomesThePreparer) {
    real.add_person("bea", "payroll", "bea password one", false);
    // The rule is a setting and is turned on here, so that `refusal_for` has something to refuse.
    exec("INSERT OR REPLACE INTO app_settings (key, value) VALUES ('two_person_finalize', '1')");
    auto bea = browser("bea", "payroll");
    auto refusal_for = [&](const std::string& user) {
        auto c = db::connect(real.db_path);
        // The payroll is read again on each call, since the answer depends on who the preparer is
        // at that moment. An empty string means the user may finish it.
        return users::finalize_refusal(c, *engine::get_run(c, week), user);
    };
    auto owner = browser();
    // Each post is a click on Ann's name: the boxes are saved and her page opens, with no
    // Calculate in between.
    const Fields unchanged = {{marker(ann), "1"},
                              {box("hours_wk1", ann), "40"},
                              {box("include", ann), "1"},
                              {"goto_employee", std::to_string(ann)}};

    // Reviewing: the same figures posted back, a warning ticked.
    Fields review = unchanged;
    // Reviewing needs both fields: the list of warnings that were shown, and the tick that accepts
    // them for the line.
    review.push_back({box("review_shown", ann), "w1"});
    review.push_back({box("review_line", ann), "1"});
    post(bea, week, review);
    EXPECT_EQ(input(week, ann).text("review_ok"), R"({"ok": ["w1"], "note": ""})");
    // Ticking a warning is stored on the line but changes no figure, so it does not make Bea the
    // preparer.
    EXPECT_EQ(run_text(week, "prepared_by"), "owner");
    EXPECT_EQ(refusal_for("bea"), ""); // she may finish what the owner prepared

    Fields changed = unchanged;
    // Index 1 is Ann's hours in the list above, so the order of `unchanged` must not be changed
    // without changing this.
    changed[1].second = "41";
    post(bea, week, changed);
    EXPECT_EQ(num(input(week, ann), "hours_wk1"), 41.0);
    EXPECT_EQ(run_text(week, "prepared_by"), "bea");
    // Her own change now waits for someone else to finish it.
    EXPECT_EQ(refusal_for("bea").rfind("Two-person rule: you calculated this payroll", 0), 0u);
    EXPECT_EQ(refusal_for("owner"), "");

    // The owner saving the same figures back changes nothing and prepares nothing.
    post(owner, week, changed);
    // The owner posted 41, which is what Bea had stored. What counts is a difference from the
    // stored line, not who pressed the button last.
    EXPECT_EQ(run_text(week, "prepared_by"), "bea");

    // A new hire joining on someone's save is a change of the figures too.
    exec("UPDATE payroll_runs SET prepared_by = 'owner' WHERE id = ?", {week});
    // Nia was hired within the period, so the next save adds a line for her.
    employee("Nia", "New", "hire_date = '2026-03-03'");
    // The figures posted for Ann equal the stored ones, so the added line is the only change that
    // can move the preparer from the owner to Bea.
    post(bea, week, changed);
    EXPECT_EQ(run_text(week, "prepared_by"), "bea");
}

// ---------------------------------------------------------------------------------------------
// What the tip boxes and the time bank rows show.

TEST_F(PayrollPage, TipPiecesFollowTheWorkweekWhateverTheFrequency) {
    // Tips and hours are cut into pieces by different rules. Tips follow the workweeks that the
    // period touches, whatever the pay frequency; hours are typed in pieces on the semimonthly
    // payroll but not on the weekly one.
    auto c = db::connect(real.db_path);
    const auto company = *db::get_company(c, acme);
    // The office record carries the pay group's semimonthly frequency. With the plain company
    // record, which is weekly, the semimonthly draft would be judged by the wrong frequency.
    const auto office = paygroups_company(c, semi3);
    const auto wed = run(acme, "2026-03-04", "2026-03-10", "2026-03-13");
    // Same dates as the regular draft that has two pieces, so the payroll type is what brings it
    // down to none.
    const auto bonus = run(acme, "2026-03-04", "2026-03-10", "2026-03-13", "bonus", std::nullopt);
    // No pieces means one single box. A period within one workweek has nothing to split.
    EXPECT_EQ(runs::tip_pieces(c, company, *engine::get_run(c, week)).size(), 0u);
    EXPECT_EQ(runs::tip_pieces(c, company, *engine::get_run(c, wed)).size(), 2u);
    EXPECT_EQ(runs::tip_pieces(c, company, *engine::get_run(c, bonus)).size(), 0u);
    EXPECT_EQ(runs::tip_pieces(c, office, *engine::get_run(c, semi3)).size(), 3u);
    EXPECT_EQ(runs::hours_pieces(c, company, *engine::get_run(c, wed)).size(), 0u);
    EXPECT_EQ(runs::hours_pieces(c, office, *engine::get_run(c, semi3)).size(), 3u);
}

// For a line with one total and no usable list of pieces, the page has to work out amounts for the
// boxes. They must add up to the total, or saving the page unchanged would alter the tips.
TEST_F(PayrollPage, CashTipsShownPerPieceSpreadByHoursWorked) {
    auto c = db::connect(real.db_path);
    const auto office = paygroups_company(c, semi3);
    const auto emp = c.query_one("SELECT * FROM employees WHERE id = ?", {dee});
    struct Case {
        std::int64_t run_id;
        // Tips of 100 over 10, 10 and 20 hours give 25, 25 and 50. Without hours the split is even
        // and the last piece takes the odd cent: 33.33, 33.33, 33.34. A stored list is used only
        // if it fits the pieces: [40, 60] is shown for two workweeks but set aside for three.
        // Blank or null entries count as 0, while text that is no number drops the list.
        std::string set;
        // Without the employee record the hours are not used, and the split is even although the
        // line has hours.
        bool with_employee;
        std::vector<double> want;
    } cases[] = {
        {semi3, "tips_cash = 100, week_hours = '[10, 10, 20]', hours_wk1 = 40", true, {25, 25, 50}},
        {semi3,
         "tips_cash = 100, week_hours = '[0, 0, 0]', hours_wk1 = 0",
         true,
         {33.33, 33.33, 33.34}},
        {semi3,
         "tips_cash = 100, week_hours = '[10, 10, 20]', hours_wk1 = 40",
         false,
         {33.33, 33.33, 33.34}},
        {semi2, "tips_cash = 90, week_tips = '[40, 60]'", true, {40, 60}},
        {semi3,
         "tips_cash = 90, week_tips = '[40, 60]', week_hours = '[10, 10, 20]'",
         true,
         {22.5, 22.5, 45}},
        {semi3,
         "tips_cash = 90, week_tips = 'not json', week_hours = '[0, 0, 0]'",
         true,
         {30, 30, 30}},
        {semi3, "tips_cash = 90, week_tips = '[\"\", null, \"12.505\"]'", true, {0, 0, 12.51}},
        {semi3,
         "tips_cash = 90, week_tips = '[1, \"x\", 2]', week_hours = '[0, 0, 0]'",
         true,
         {30, 30, 30}},
        // 10.005 is a hair above the half: 10.01, and the last piece takes what is left
        {semi3,
         "tips_cash = 10.005, week_tips = '', week_hours = '[0, 0, 0]'",
         true,
         {3.34, 3.34, 3.33}},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.set);
        // Several cases share one line, so it is wiped before each. A list of pieces left by the
        // case before would otherwise decide the result.
        c.execute("UPDATE run_inputs SET week_tips = '', week_hours = '', tips_cash = 0, "
                  "hours_wk1 = 0 WHERE employee_id = ?",
                  {dee});
        c.execute("UPDATE run_inputs SET " + cs.set + " WHERE run_id = ? AND employee_id = ?",
                  {cs.run_id, dee});
        c.commit();
        const auto run_row = *engine::get_run(c, cs.run_id);
        const auto pieces = runs::tip_pieces(c, office, run_row);
        const auto inp = *c.query_one(
            "SELECT * FROM run_inputs WHERE run_id = ? AND employee_id = ?", {cs.run_id, dee});
        const auto shown =
            runs::week_tips(c, office, run_row, inp, cs.with_employee ? emp : std::nullopt, pieces);
        // The lists are compared exactly, so the amounts must already be rounded to the cent and
        // come in workweek order.
        EXPECT_EQ(shown, cs.want);
    }
}

TEST_F(PayrollPage, TimeBankRowsForEmployeesWithABankOrSavingNow) {
    auto c = db::connect(real.db_path);
    const auto company = *db::get_company(c, acme);
    // Ann put $50.00 (2 hours) in on the finished payroll of February 27.
    c.execute("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, ?)", {paid, ann});
    // The time bank has no balance column in this test: the bank is the sum of what finished
    // payrolls put in and paid out, so one pay line is enough to give Ann $50.00.
    c.execute("INSERT INTO pay_lines (run_id, employee_id, tb_in, tb_in_hours, tb_in_rate) VALUES "
              "(?, ?, 50, 2, 25)",
              {paid, ann});
    // Cy starts saving on this pay date; Bob neither has nor saves anything.
    c.execute("UPDATE employees SET tb_mode = 'hours', tb_per_check = 2, tb_consent_date = "
              "'2026-03-13' WHERE id = ?",
              {cy});
    c.execute("UPDATE run_inputs SET tb_take_hours = 1.5, tb_take_all = 1 WHERE run_id = ? AND "
              "employee_id = ?",
              {week, ann});
    // Writes on this connection are committed before other connections are used, as the helpers of
    // the fixture open their own.
    c.commit();
    // The query must bring the name and time bank columns along with each line, as the rows are
    // built from them. Its order by last name is the order of the rows, so Ann Able comes before
    // Cy Cole.
    auto rows_now = [&](std::int64_t run_id) {
        const auto inputs =
            c.query("SELECT ri.*, e.first_name, e.last_name, e.tb_mode, e.tb_per_check, "
                    "e.tb_consent_date FROM run_inputs ri JOIN employees e ON e.id = "
                    "ri.employee_id WHERE ri.run_id = ? ORDER BY e.last_name, e.first_name",
                    {run_id});
        return runs::tbank_rows(c, company, *engine::get_run(c, run_id), inputs,
                                engine::run_lines(c, run_id));
    };
    using json = nlohmann::ordered_json;
    // Before figuring, the row shows the bank and what was asked for, with nothing put in or out
    // yet. The key order is part of the comparison, because this JSON type keeps keys in the order
    // they were written.
    const json ann_before = {{"eid", ann},          {"name", "Ann Able"}, {"before", 50.0},
                             {"before_hours", 2.0}, {"put_in", 0.0},      {"out", 0.0},
                             {"why", ""},           {"take_hours", 1.5},  {"take_amount", 0.0},
                             {"take_all", 1}};
    // Cy has no balance, but his consent date is the pay date itself, which already counts. His
    // `put_in` stays 0 until the payroll is figured.
    const json cy_row = {{"eid", cy},           {"name", "Cy Cole"}, {"before", 0.0},
                         {"before_hours", 0.0}, {"put_in", 0.0},     {"out", 0.0},
                         {"why", ""},           {"take_hours", 0.0}, {"take_amount", 0.0},
                         {"take_all", 0}};
    EXPECT_EQ(rows_now(week), json::array({ann_before, cy_row}));

    // Once calculated, Ann's row shows her line's own time bank.
    c.execute("INSERT INTO pay_lines (run_id, employee_id, detail) VALUES (?, ?, ?)",
              {week, ann,
               std::string(R"({"time_bank": {"in": 10, "out": 37.5, "before": 50, )"
                           R"("before_hours": 2, "why": "Taken as asked"}})")});
    c.commit();
    // Only the three values that come from figuring change; the balance and what was asked for are
    // the same as before.
    json ann_line = ann_before;
    ann_line["put_in"] = 10.0;
    ann_line["out"] = 37.5;
    ann_line["why"] = "Taken as asked";
    EXPECT_EQ(rows_now(week), json::array({ann_line, cy_row}));

    // Not paid on this payroll: no row.
    c.execute("UPDATE run_inputs SET include = 0 WHERE run_id = ? AND employee_id = ?",
              {week, ann});
    c.commit();
    // Ann still has $50.00 in the bank, so the unticked "Pay?" alone takes her row away.
    EXPECT_EQ(rows_now(week), json::array({cy_row}));

    // Cy's consent dated after the pay date: nothing goes in yet.
    c.execute("UPDATE employees SET tb_consent_date = '2026-03-14' WHERE id = ?", {cy});
    c.commit();
    // One day later than the pay date is enough to hide the row, which puts the limit exactly at
    // the pay date.
    EXPECT_EQ(rows_now(week), json::array());

    // A bonus payroll has no time bank rows.
    c.execute("UPDATE employees SET tb_consent_date = '2026-03-01' WHERE id = ?", {cy});
    c.commit();
    // Cy would have a row on a regular payroll with these dates and this consent, so the empty
    // answer comes from the payroll's type.
    const auto bonus = run(acme, "2026-03-02", "2026-03-08", "2026-03-13", "bonus");
    c.execute("INSERT INTO run_inputs (run_id, employee_id) VALUES (?, ?)", {bonus, cy});
    c.commit();
    EXPECT_EQ(rows_now(bonus), json::array());
}

// Before the payroll is figured, an employee's row shows what this paycheck may pay out: the bank
// as of its pay date, less what a payroll finished with a later pay date already paid out of it.
TEST_F(PayrollPage, TimeBankRowsBeforeFiguringHoldToWhatThePaycheckMayPay) {
    // Finished, but with a pay date a week after the draft's. Money moved on it lies in the future
    // as seen from March 13.
    const auto later = run(acme, "2026-03-09", "2026-03-15", "2026-03-20", "regular", 0, "final");
    auto c = db::connect(real.db_path);
    const auto company = *db::get_company(c, acme);
    // Ann put $50.00 (2 hours at $25) in on the finished payroll of February 27.
    c.execute("INSERT INTO pay_lines (run_id, employee_id, tb_in, tb_in_hours, tb_in_rate) VALUES "
              "(?, ?, 50, 2, 25)",
              {paid, ann});
    // This line starts without time bank amounts, and each case below fills them in.
    c.execute("INSERT INTO pay_lines (run_id, employee_id) VALUES (?, ?)", {later, ann});
    c.commit();
    struct Case {
        const char* what;
        double later_in, later_out; // Ann's time bank on the finished payroll of March 20
        // Dollars are the lower of the bank on the pay date and what is left after the later
        // payroll: with $40 put in later, the lower of 50 and 90 is 50; with $60 also paid out,
        // the lower of 50 and 30 is 30. Hours shrink in the same proportion as the dollars.
        std::optional<std::pair<double, double>> shown; // dollars and hours; none: no row
    };
    const Case cases[] = {
        {"nothing later: $50.00, 2 hours", 0, 0, std::pair{50.0, 2.0}},
        {"$30 paid out later: $50 - $30 = $20, 2 h x 20/50 = 0.8 h", 0, 30, std::pair{20.0, 0.8}},
        {"all $50 paid out later: nothing to offer", 0, 50, std::nullopt},
        {"$40 put in later is not there yet on March 13", 40, 0, std::pair{50.0, 2.0}},
        {"$40 in and $60 out later: $50 + $40 - $60 = $30, 2 h x 30/50 = 1.2 h", 40, 60,
         std::pair{30.0, 1.2}},
    };
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.what);
        // The later payroll has one line, Ann's, so the run id alone picks it out.
        c.execute("UPDATE pay_lines SET tb_in = ?, tb_out = ? WHERE run_id = ?",
                  {cs.later_in, cs.later_out, later});
        c.commit();
        const auto inputs =
            c.query("SELECT ri.*, e.first_name, e.last_name, e.tb_mode, e.tb_per_check, "
                    "e.tb_consent_date FROM run_inputs ri JOIN employees e ON e.id = "
                    "ri.employee_id WHERE ri.run_id = ? ORDER BY e.last_name, e.first_name",
                    {week});
        const auto rows = runs::tbank_rows(c, company, *engine::get_run(c, week), inputs,
                                           engine::run_lines(c, week));
        // With nothing left to pay out and nothing being saved, the employee gets no row at all
        // instead of a row of zeros.
        if (!cs.shown) {
            EXPECT_TRUE(rows.empty()) << rows.dump();
            continue;
        }
        // The row is read by index next, so the test has to stop if the count is off.
        ASSERT_EQ(rows.size(), 1u) << rows.dump();
        EXPECT_EQ(rows[0]["eid"], ann);
        EXPECT_EQ(rows[0]["before"], cs.shown->first);
        EXPECT_EQ(rows[0]["before_hours"], cs.shown->second);
    }
}

} // namespace

namespace {

// Every box and hidden field of the payroll page's form as a browser posts it: each text box
// filled with `typed`, each tick box ticked, each choice at its first value.
Fields fields_of_run_form(const std::string& page, const std::string& typed) {
    // Only the form with this id is read, since the page may hold others, and the first closing
    // tag after it marks its end.
    const auto from = page.find("id=\"run-form\"");
    const auto to = page.find("</form>", from);
    EXPECT_NE(from, std::string::npos);
    const std::string form = page.substr(from, to - from);
    // The leading space keeps a search for "name" from matching inside a longer attribute such as
    // "data-name". The value starts after that space, the name, the equals sign and the quote,
    // hence the size plus 3. An attribute that is not there reads as empty.
    auto attribute = [](const std::string& tag, const std::string& name) -> std::string {
        const auto at = tag.find(" " + name + "=\"");
        if (at == std::string::npos)
            return "";
        const auto start = at + name.size() + 3;
        return tag.substr(start, tag.find('"', start) - start);
    };
    Fields out;
    // Steps from one "<" to the next, so closing tags are visited too; they have no name and are
    // skipped.
    for (std::size_t at = form.find('<'); at != std::string::npos; at = form.find('<', at + 1)) {
        // The tag ends at the next ">", which holds as long as no attribute value contains that
        // character unescaped.
        const std::string tag = form.substr(at, form.find('>', at) - at);
        const std::string name = attribute(tag, "name");
        if (name.empty())
            continue;
        if (tag.starts_with("<input")) {
            const std::string type = attribute(tag, "type");
            // Hidden fields and tick boxes send the value written in the page. Putting the typed
            // text there would spoil markers and the token.
            out.emplace_back(name, type == "hidden" || type == "checkbox" ? attribute(tag, "value")
                                                                          : typed);
        } else if (tag.starts_with("<textarea")) {
            out.emplace_back(name, typed);
        } else if (tag.starts_with("<select")) {
            // The search starts at the select itself, so it finds its first choice and not one of
            // an earlier list.
            out.emplace_back(name, attribute(form.substr(form.find("<option", at)), "value"));
        }
    }
    return out;
}

} // namespace

// The largest form people post: the payroll page of 500 lines with tips, expenses and a time
// bank, every box typed. It fits the form bound many times over, and the page reads it.
TEST_F(PayrollPage, FiveHundredLinesPostWellWithinTheFormBound) {
    {
        // The connection lives in its own block and is closed before the page is asked for. The
        // 500 lines go in as one transaction, which keeps the setup quick.
        auto c = db::connect(real.db_path);
        c.execute("UPDATE companies SET feature_reimburse = 1 WHERE id = ?", {acme});
        for (int i = 0; i < 500; ++i) {
            c.execute("INSERT INTO employees (company_id, first_name, last_name, pay_type, "
                      "hourly_rate) VALUES (?, 'Sam', ?, 'hourly', 21)",
                      {acme, "Roe" + std::to_string(i)});
            // The last row id is the employee inserted just before, so no other insert may come
            // between the two statements.
            c.execute("INSERT INTO run_inputs (run_id, employee_id, hours_wk1) VALUES (?, ?, 40)",
                      {week, c.last_insert_rowid()});
        }
        c.commit();
    }
    Browser b = browser();
    const Reply page = b.get("/payroll/" + std::to_string(week));
    ASSERT_EQ(page.status, 200);
    // "12.50" is text that the hours, dollars and miles boxes can all read, with no more than the
    // two places allowed. A value that some box refused would stop the save.
    Fields fields = fields_of_run_form(page.body, "12.50");
    // Buttons are not gathered by the form reader, so the one being pressed is added by hand.
    fields.emplace_back("action", "calculate");
    // The body is built here and not by the fixture's `post` because its size is measured before
    // it is sent.
    std::string body;
    for (const auto& [k, v] : fields)
        body += (body.empty() ? "" : "&") + k + "=" + web::url_quote(v);
    std::printf("[ payroll page ] 503 lines: %zu fields, %zu bytes posted (the bound %lld)\n",
                fields.size(), body.size(), static_cast<long long>(web::FORM_BODY_LIMIT));
    // A lower bound of eight fields a line guards the other checks: a page that drew few boxes
    // would fit the limits and prove nothing.
    EXPECT_GT(fields.size(), 503u * 8);
    // The margins are wide on purpose, a quarter of the size bound and half of the field bound, so
    // that the test fails well before a real form would be refused.
    EXPECT_LT(body.size(), std::size_t(web::FORM_BODY_LIMIT) / 4);
    EXPECT_LT(fields.size(), web::FORM_FIELDS_LIMIT / 2);
    const Reply saved = b.post("/payroll/" + std::to_string(week), body);
    EXPECT_EQ(saved.status, 302);
    // The redirect alone does not show that the form was taken whole, so the messages are searched
    // for the one about size.
    for (const auto& [message, category] : real.flashes(b))
        EXPECT_EQ(message.find("larger than Tallyworth takes"), std::string::npos) << message;
    // The typed 12.50 reached a stored line, so the large form was read and saved, not just
    // accepted.
    EXPECT_EQ(num(input(week, ann), "bonus"), 12.5);
}
