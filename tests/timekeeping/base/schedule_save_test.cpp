// Saving a week: the week typed on a page, the older columns that follow it, the one-time
// conversion of older columns, and the week in one line.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "store/transaction.hpp"
#include "support/test_db.hpp"
#include "timekeeping/base/schedule.hpp"

namespace sc = tw::schedule;
using json = nlohmann::ordered_json;

namespace {

sc::Day fixed(double h) {
    return {sc::FIXED, h};
}
const sc::Day off{sc::OFF, std::nullopt};
const sc::Day variable{sc::VARIABLE, std::nullopt};
// What the form reader leaves for a set-hours day whose hours were refused: the kind stays, the
// hours are empty.
const sc::Day fixed_without_hours{sc::FIXED, std::nullopt};

using Form = std::map<std::string, std::string>;

// A box that wasn't posted reads as empty text, so the reader can't tell it from one posted blank.
// Box names are the prefix, "kind" or "hours", and the day's number, with Monday as 0 and Sunday
// as 6.
sc::FormWeek read_week(const Form& form, std::string_view prefix = "sch") {
    return sc::from_form(
        [&](const std::string& name) {
            auto it = form.find(name);
            return it == form.end() ? std::string() : it->second;
        },
        prefix);
}

// The sentence for a set-hours day whose box is blank or reads as zero, "-0" included. Text that
// can't be read as hours from 0 to 24 gets the other sentence instead.
const std::string WEDNESDAY =
    "Wednesday: set hours must be more than 0 and at most 24 (or choose Variable hours or Off).";

} // namespace

// Two checks can refuse a day: the box's text must read as hours, and then the hours must suit the
// kind. The first wins, so "abc" on a variable day gets the reading sentence, while "8" there is
// told that only set hours take hours.
TEST(ScheduleForm, ReadsEachDayWithOneSentencePerRefusedDay) {
    // Each box read as every box of hours is, whatever the day's kind: never rounded.
    const std::string read = "Wednesday set hours: type a number of hours from 0 to 24, with at "
                             "most two places after the point.";
    const std::string takes_none = "Wednesday set hours: only a day of Set hours takes hours "
                                   "(choose Set hours, or clear the box).";
    // Wednesday's kind and hours boxes; nullptr: the box wasn't posted.
    struct Case {
        // A null pointer leaves the box out of the form altogether, as opposed to "", which posts
        // it empty.
        const char* kind;
        const char* hours;
        sc::Day want;
        std::string refused;
    } cases[] = {
        {"fixed", "8", fixed(8), ""},
        {"fixed", " 8 ", fixed(8), ""},
        {"fixed", "+8", fixed(8), ""},
        {"fixed", "7.25", fixed(7.25), ""},
        {"fixed", "24", fixed(24), ""},
        {"fixed", "7.499", fixed_without_hours, read},
        {"fixed", "7.125", fixed_without_hours, read},
        {"fixed", "24.004", fixed_without_hours, read},
        {"fixed", "1e1", fixed_without_hours, read}, // no one types an exponent
        {"fixed", "-0", fixed_without_hours, WEDNESDAY},
        {"fixed", "24.01", fixed_without_hours, read},
        {"fixed", "0.004", fixed_without_hours, read},
        {"fixed", "0", fixed_without_hours, WEDNESDAY},
        {"fixed", "-3", fixed_without_hours, read},
        {"fixed", "abc", fixed_without_hours, read},
        {"fixed", "8,5", fixed_without_hours,
         read + " A comma may only separate thousands: type a decimal point, like 1,234.50."},
        {"fixed", "1_5", fixed_without_hours, read},
        {"fixed", "", fixed_without_hours, WEDNESDAY},
        {"fixed", nullptr, fixed_without_hours, WEDNESDAY},
        {"fixed", "inf", fixed_without_hours, read},
        {"fixed", "nan", fixed_without_hours, read},
        // the kind is taken exactly as sent; anything else is a day off, whose hours are
        // refused beside their box rather than dropped while the page says saved
        {"Fixed", "8", off, takes_none},
        {"fixed ", "8", off, takes_none},
        {"", "8", off, takes_none},
        {nullptr, "8", off, takes_none},
        {"off", "", off, ""},
        {"off", nullptr, off, ""},
        // the hours of a variable or off day are read, never kept: refused beside their box
        {"variable", "8", variable, takes_none},
        {"off", "5", off, takes_none},
        {"variable", "abc", variable, read},
        {"off", "30", off, read},
    };
    for (const auto& c : cases) {
        // Monday is a good day in every case, so the checks below also show that a refused
        // Wednesday neither changes its neighbour nor adds a sentence for it.
        Form form = {{"sch_kind_0", "fixed"}, {"sch_hours_0", "9"}};
        if (c.kind)
            form["sch_kind_2"] = c.kind;
        if (c.hours)
            form["sch_hours_2"] = c.hours;
        const auto got = read_week(form);
        const std::string what =
            std::string(c.kind ? c.kind : "(none)") + " / " + (c.hours ? c.hours : "(none)");
        EXPECT_EQ(got.week[2], c.want) << what;
        EXPECT_EQ(got.week[0], fixed(9)) << what;
        // Exactly one sentence is allowed per refused day, so a day failing both checks must not
        // be reported twice.
        EXPECT_EQ(got.problems, c.refused.empty() ? std::vector<std::string>{}
                                                  : std::vector<std::string>{c.refused})
            << what;
        // Each sentence beside its box.
        if (!c.refused.empty()) {
            // Even when the kind is at fault, the sentence is tied to the hours box, not the kind
            // box.
            EXPECT_EQ(got.boxes, (std::vector<std::pair<std::string, std::string>>{
                                     {"sch_hours_2", c.refused}}))
                << what;
        }
    }
}

TEST(ScheduleForm, NamesEveryRefusedDayInDayOrder) {
    // With nothing posted, each day is off and nothing is refused: blank hours are only a fault on
    // a set-hours day.
    const auto none = read_week({});
    for (const auto& d : none.week)
        EXPECT_EQ(d, off);
    EXPECT_TRUE(none.problems.empty());

    // Sunday fails by being over 24 and Monday by being 0, so the two sentences differ and their
    // order can be seen.
    const auto two = read_week({{"sch_kind_6", "fixed"},
                                {"sch_hours_6", "25"},
                                {"sch_kind_0", "fixed"},
                                {"sch_hours_0", "0"},
                                {"sch_kind_3", "variable"}});
    EXPECT_EQ(two.problems,
              (std::vector<std::string>{
                  "Monday: set hours must be more than 0 and at most 24 (or choose Variable "
                  "hours or Off).",
                  "Sunday set hours: type a number of hours from 0 to 24, with at most two "
                  "places after the point."}));
    // A good day keeps its value although two others in the same form were refused.
    EXPECT_EQ(two.week[3], variable);

    // Another page's boxes under their own prefix; the employee page's are not read then.
    const auto other =
        read_week({{"ts_kind_1", "fixed"}, {"ts_hours_1", "6.5"}, {"sch_kind_0", "fixed"}}, "ts");
    EXPECT_EQ(other.week[1], fixed(6.5));
    // Monday's kind was posted under "sch" with no hours. Had it been read, Monday would be a
    // set-hours day with a refusal, so both this check and the next would fail.
    EXPECT_EQ(other.week[0], off);
    EXPECT_TRUE(other.problems.empty());
}

// A day counts as a workday whether its hours are set or variable. Hours a day are given only when
// the workdays all have the same set hours; otherwise they are null. Hours a week are the sum of
// the set days, unless a variable day makes the usual hours stand in for it.
TEST(ScheduleSave, TheOlderColumnsFollowTheWeek) {
    // A new week has all seven days off, so all_off needs no filling and the others need only
    // their workdays.
    sc::Week eights, short_friday, variable_friday, all_off;
    for (int i = 0; i < 5; ++i)
        eights[i] = short_friday[i] = variable_friday[i] = fixed(8);
    // Four days of 8 and one of 4 give 36 a week, and the unequal days leave hours a day null.
    short_friday[4] = fixed(4);
    // One variable day means the four eights are no longer summed to 32: the week takes the usual
    // hours rounded to two places (37.456 gives 37.46), or 0 when there are none or they are no
    // number.
    variable_friday[4] = variable;
    struct Case {
        const char* what;
        // This is a reference, so the weeks above must outlive the table.
        const sc::Week& week;
        // Held as JSON because usual hours may come as null, a number or text with blanks around
        // it.
        json usual;
        // An ordered_json object compares its members in sequence, so the columns must come in
        // this order as well as with these values.
        json want;
    } cases[] = {
        {"five eights",
         eights,
         nullptr,
         {{"work_days", "0,1,2,3,4"},
          {"scheduled_days_week", 5.0},
          {"scheduled_hours_day", 8.0},
          {"scheduled_hours_week", 40.0}}},
        {"usual hours play no part without a variable day",
         eights,
         50,
         {{"work_days", "0,1,2,3,4"},
          {"scheduled_days_week", 5.0},
          {"scheduled_hours_day", 8.0},
          {"scheduled_hours_week", 40.0}}},
        {"a short Friday",
         short_friday,
         nullptr,
         {{"work_days", "0,1,2,3,4"},
          {"scheduled_days_week", 5.0},
          {"scheduled_hours_day", nullptr},
          {"scheduled_hours_week", 36.0}}},
        {"a variable Friday with usual hours",
         variable_friday,
         37.456,
         {{"work_days", "0,1,2,3,4"},
          {"scheduled_days_week", 5.0},
          {"scheduled_hours_day", nullptr},
          {"scheduled_hours_week", 37.46}}},
        {"usual hours as text",
         variable_friday,
         " 37.456 ",
         {{"work_days", "0,1,2,3,4"},
          {"scheduled_days_week", 5.0},
          {"scheduled_hours_day", nullptr},
          {"scheduled_hours_week", 37.46}}},
        {"no usual hours",
         variable_friday,
         nullptr,
         {{"work_days", "0,1,2,3,4"},
          {"scheduled_days_week", 5.0},
          {"scheduled_hours_day", nullptr},
          {"scheduled_hours_week", 0.0}}},
        {"usual hours that are no number",
         variable_friday,
         "abc",
         {{"work_days", "0,1,2,3,4"},
          {"scheduled_days_week", 5.0},
          {"scheduled_hours_day", nullptr},
          {"scheduled_hours_week", 0.0}}},
        {"every day off",
         all_off,
         nullptr,
         {{"work_days", ""},
          {"scheduled_days_week", 0.0},
          {"scheduled_hours_day", nullptr},
          {"scheduled_hours_week", 0.0}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sc::derived_columns(c.week, c.usual), c.want) << c.what;
}

// Days off are left out, the rest run from Monday to Sunday, and hours lose their needless zeros:
// 10.0 is written "10 h" and 8.25 stays whole. A week with no workday gets words of its own rather
// than an empty line.
TEST(ScheduleSave, DescribesTheWeekInOneLine) {
    sc::Week four_tens, mixed, all_off;
    for (int i = 0; i < 4; ++i)
        four_tens[i] = fixed(10.0);
    four_tens[4] = variable;
    mixed[1] = fixed(7.5);
    mixed[2] = fixed(8.25);
    mixed[3] = fixed(10.0);
    mixed[6] = variable;
    EXPECT_EQ(sc::describe(four_tens), "Mon 10 h, Tue 10 h, Wed 10 h, Thu 10 h, Fri variable");
    EXPECT_EQ(sc::describe(mixed), "Tue 7.5 h, Wed 8.25 h, Thu 10 h, Sun variable");
    EXPECT_EQ(sc::describe(all_off), "no workdays");
}

namespace {

// Employees are inserted with just the columns a test names, so the conversion meets rows with an
// empty, null, saved or defaulted week.
class ScheduleConvert : public tw::testing::EncryptedDb {
protected:
    // Column names are joined into the SQL text and only the values are bound, so each key must be
    // a real column of employees. Numbers are bound as doubles, which is why the active flag is
    // given as 0.0.
    std::int64_t employee(const json& cols) {
        std::string names = "company_id, first_name, last_name";
        std::string marks = "?, 'Pat', 'Lee'";
        // The company comes first here because it fills the first question mark; the loop adds a
        // name, a mark and a value together to keep the three in step.
        tw::db::Params params = {company_};
        for (const auto& [k, v] : cols.items()) {
            names += ", " + k;
            marks += ", ?";
            if (v.is_null())
                params.emplace_back(std::monostate{});
            else if (v.is_string())
                params.emplace_back(v.get<std::string>());
            else
                params.emplace_back(v.get<double>());
        }
        conn_.execute("INSERT INTO employees (" + names + ") VALUES (" + marks + ")", params);
        return conn_.last_insert_rowid();
    }
    // Null is shown as "(null)" so that a test can tell it from an empty text. The id must exist,
    // as the row is used unchecked.
    std::string stored(std::int64_t id) {
        auto r = conn_.query_one("SELECT week_schedule FROM employees WHERE id=?", {id});
        return r->is_null("week_schedule") ? "(null)" : r->text("week_schedule");
    }
    void SetUp() override {
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Acme')");
        company_ = conn_.last_insert_rowid();
    }
    // The company that employee() inserts into; a test may change it midway to fill a second one.
    std::int64_t company_ = 0;
};

// The columns agree with each other, 5 days of 8 making 40, which is what lets them convert. No
// stored week is given, so the column's default applies.
const json FIVE_EIGHTS = {{"work_days", "0,1,2,3,4"},
                          {"scheduled_hours_day", 8.0},
                          {"scheduled_hours_week", 40.0},
                          {"scheduled_days_week", 5.0}};

// The stored form sorts the days by key, not by weekday, and writes whole hours with ".0". The
// comparison is on exact text, so spacing counts too.
const std::string FIVE_EIGHTS_WEEK =
    R"({"fri": {"hours": 8.0, "kind": "fixed"}, "mon": {"hours": 8.0, "kind": "fixed"}, )"
    R"("sat": {"kind": "off"}, "sun": {"kind": "off"}, "thu": {"hours": 8.0, "kind": "fixed"}, )"
    R"("tue": {"hours": 8.0, "kind": "fixed"}, "wed": {"hours": 8.0, "kind": "fixed"}})";

} // namespace

TEST_F(ScheduleConvert, ConvertsOnlyEmployeesWithoutAStoredWeekWhoseColumnsSayOne) {
    json empty_week = FIVE_EIGHTS;
    empty_week["week_schedule"] = "";
    json null_week = FIVE_EIGHTS;
    null_week["week_schedule"] = nullptr;
    json inactive = FIVE_EIGHTS;
    inactive["active"] = 0.0;
    json saved = FIVE_EIGHTS;
    saved["week_schedule"] = R"({"mon": {"kind": "variable"}})";
    json unreadable = FIVE_EIGHTS;
    unreadable["week_schedule"] = "not json"; // stored, so not this conversion's to replace
    // Five days of 8 make 40, and 40.006 is too far from that to be the same week, so this
    // employee must stay on the older columns.
    json inexact = FIVE_EIGHTS;
    inexact["scheduled_hours_week"] = 40.006;
    // Workdays without any hours still say one week: Saturday and Sunday variable, the rest off.
    const json no_hours = {{"work_days", "5,6"}};

    const auto a = employee(empty_week), b = employee(null_week), c = employee(inactive);
    const auto d = employee(saved), e = employee(unreadable), f = employee(inexact);
    const auto g = employee(no_hours);
    conn_.execute("INSERT INTO companies (name) VALUES ('Other')");
    // Later employees go to the second company. The conversion takes no company, so this one must
    // be converted in the same call.
    company_ = conn_.last_insert_rowid();
    const auto h = employee(FIVE_EIGHTS);
    // Ending the inserts' transaction here makes the check below meaningful: a transaction open
    // after the conversion was opened by it.
    conn_.commit();

    // The five are a, b, c, g and h. The saved and the unreadable week are already stored, and the
    // inexact columns give no week.
    EXPECT_EQ(sc::convert_all(conn_), 5);
    EXPECT_TRUE(conn_.in_transaction()); // left for the caller to commit
    conn_.commit();
    for (auto id : {a, b, c, h})
        EXPECT_EQ(stored(id), FIVE_EIGHTS_WEEK) << id;
    EXPECT_EQ(stored(d), R"({"mon": {"kind": "variable"}})");
    EXPECT_EQ(stored(e), "not json");
    // Still empty rather than some marker, so the employee is looked at again on the next run and
    // skipped again.
    EXPECT_EQ(stored(f), "");
    EXPECT_EQ(stored(g), R"({"fri": {"kind": "off"}, "mon": {"kind": "off"}, "sat": {"kind": )"
                         R"("variable"}, "sun": {"kind": "variable"}, "thu": {"kind": "off"}, )"
                         R"("tue": {"kind": "off"}, "wed": {"kind": "off"}})");
    // The older columns are left as they were.
    auto row = conn_.query_one("SELECT * FROM employees WHERE id=?", {a});
    EXPECT_EQ(row->text("work_days"), "0,1,2,3,4");
    EXPECT_EQ(row->real("scheduled_hours_week"), 40.0);

    // Running it twice is harmless: converted rows now have a stored week, and the inexact one
    // still gives none.
    EXPECT_EQ(sc::convert_all(conn_), 0); // nothing left that converts
}

TEST_F(ScheduleConvert, BelongsToTheCallersTransaction) {
    const auto a = employee(FIVE_EIGHTS);
    // The employee must be committed first, or the rollback below would remove the row along with
    // its converted week.
    conn_.commit();
    {
        tw::db::Transaction tx(conn_);
        EXPECT_EQ(sc::convert_all(conn_), 1);
        // The new week can be read on the same connection before any commit, so the count above
        // reflects rows really written.
        EXPECT_EQ(stored(a), FIVE_EIGHTS_WEEK);
    } // not committed: rolled back
    EXPECT_EQ(stored(a), "");
    // After the rollback the employee converts again, so the conversion keeps no record of its
    // work outside the transaction.
    EXPECT_EQ(sc::convert_all(conn_), 1);
}
