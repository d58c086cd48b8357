// Whether an employee is paid for a paid day off: the ordered rules and their sentences, and how
// approved time off and the time clock tell whether the day before and after was worked.
#include <gtest/gtest.h>

#include "support/test_db.hpp"
#include "timekeeping/holidays/eligibility.hpp"

namespace tw::holidays {

// googletest finds this printer by argument-dependent lookup, so it has to sit in the same
// namespace as Eligibility. Moved into the unnamed namespace below, it would no longer be found,
// and a failed EXPECT_EQ would print without the readable sentence and flag.
void PrintTo(const Eligibility& e, std::ostream* os) {
    *os << "(" << (e.eligible ? "yes" : "no") << ", \"" << e.reason << "\", \"" << e.flag << "\")";
}

// Any value other than yes or no prints as unknown, so a new enumerator would show up under that
// name until it gets its own branch.
void PrintTo(Worked w, std::ostream* os) {
    *os << (w == Worked::yes ? "yes" : w == Worked::no ? "no" : "unknown");
}

namespace {

using dates::parse_date;

// Takes the calendar date first and the day it is kept on second. Equal dates mean the holiday was
// not moved; different ones, such as Saturday 2026-07-04 kept on Friday 2026-07-03, mean it was.
Occurrence day_off(const char* actual, const char* observed) {
    Occurrence o;
    o.key = "holiday";
    o.actual = parse_date(actual);
    o.observed = parse_date(observed);
    o.paid = true;
    return o;
}

// googletest builds a new fixture object and runs SetUp for each test, so the ids below belong to
// one test. Settings changed inside a test stay changed until that test sets them again, which
// several tests rely on.
class HolidayEligibility : public testing::EncryptedDb {
protected:
    std::int64_t company_ = 0, emp_ = 0, other_ = 0;
    void SetUp() override {
        // The base class goes first because the inserts that follow already use conn_.
        EncryptedDb::SetUp();
        conn_.execute("INSERT INTO companies (name) VALUES ('Acme')");
        // The row id has to be read before the next insert, since last_insert_rowid reports only
        // the latest one. The same holds for the two employees.
        company_ = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                      "'Ann', 'Able')",
                      {company_});
        emp_ = conn_.last_insert_rowid();
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (?, "
                      "'Bo', 'Baker')",
                      {company_});
        // A second employee of the same company, used to show that another person's clock rows say
        // nothing about emp_.
        other_ = conn_.last_insert_rowid();
        conn_.commit();
    }
    // Table and column names can't be bound as SQL parameters, so they are joined into the
    // statement and callers here pass literals. The value and id are bound.
    void set(const std::string& table, std::int64_t id, const std::string& column,
             const db::Value& v) {
        conn_.execute("UPDATE " + table + " SET " + column + " = ? WHERE id = ?", {v, id});
        conn_.commit();
    }
    // The amount is always 1, even for a request spanning several days; the tests vary only the
    // kind, the dates and the status.
    void time_off(const char* kind, const char* start, const char* end,
                  const char* status = "approved") {
        conn_.execute("INSERT INTO time_off_requests (company_id, employee_id, kind, start_date, "
                      "end_date, amount, status) VALUES (?, ?, ?, ?, ?, 1, ?)",
                      {company_, emp_, kind, start, end, status});
        conn_.commit();
    }
    std::int64_t clock_import(const char* status, const char* start, const char* end) {
        conn_.execute("INSERT INTO time_imports (company_id, status, period_start, period_end) "
                      "VALUES (?, ?, ?, ?)",
                      {company_, status, start, end});
        const auto id = conn_.last_insert_rowid();
        conn_.commit();
        return id;
    }
    // Hours is a db::Value so that a test can store null, meaning undecided, as something distinct
    // from 0.0. A nonzero excluded marks a row that was left out.
    void clock_row(std::int64_t import, std::int64_t emp, const char* day, db::Value hours,
                   int excluded = 0) {
        conn_.execute("INSERT INTO time_entries (import_id, employee_id, work_date, hours, "
                      "excluded) VALUES (?, ?, ?, ?, ?)",
                      {import, emp, day, hours, std::int64_t{excluded}});
        conn_.commit();
    }
    // Both rows are read again on every call, so a change made through set() reaches the next
    // ask() or worked(). The dereference relies on SetUp having inserted the row.
    db::Row company() { return *db::get_company(conn_, company_); }
    db::Row emp() { return *conn_.query_one("SELECT * FROM employees WHERE id = ?", {emp_}); }
    Eligibility ask(const Occurrence& o, const std::set<dates::Date>& off = {}) {
        return eligibility(conn_, company(), emp(), o, off);
    }
    Worked worked(const char* day) { return worked_on(conn_, company(), emp(), parse_date(day)); }
};

// Christmas 2025 is a Thursday, so its neighbours are Wednesday the 24th and Friday the 26th. The
// constant is built before main runs, which means parse_date is called during static
// initialisation.
const Occurrence CHRISTMAS_2025 = day_off("2025-12-25", "2025-12-25");

// The workday rule is kept out of the way so that only the dates decide: all seven days are
// workdays and the normal-day setting is off. Without Sunday in the list, the 2026-04-05 case
// would be refused for its weekday.
TEST_F(HolidayEligibility, HireTerminationAndTheWaitingPeriod) {
    set("companies", company_, "hol_normal_day_only", std::int64_t{0});
    set("employees", emp_, "work_days", std::string("0,1,2,3,4,5,6"));
    struct Case {
        const char* hire;
        const char* term;
        // A double, so that a fractional setting can be stored. The wait drops the fraction: 90
        // and 90.7 days from 2026-01-05 both end on 2026-04-05, and that end date is itself
        // eligible, while rounding up would give 04/06.
        double wait;
        const char* observed;
        Eligibility want;
    } cases[] = {
        {"2026-01-05",
         "",
         90,
         "2026-04-03",
         {false, "In the 90-day waiting period for new hires (eligible from Sun 04/05/2026).", ""}},
        {"2026-01-05", "", 90.0, "2026-04-05", {true, "", ""}},
        {"2026-01-05",
         "",
         90.7,
         "2026-04-03", // stored as a real: whole days all the same
         {false, "In the 90-day waiting period for new hires (eligible from Sun 04/05/2026).", ""}},
        {"2026-04-03", "", 0, "2026-04-03", {true, "", ""}},
        {"2026-04-06", "", 0, "2026-04-03", {false, "Hired after the holiday.", ""}},
        {"", "2026-04-03", 0, "2026-04-03", {true, "", ""}},
        {"", "2026-04-02", 0, "2026-04-03", {false, "Left before the holiday.", ""}},
        {"2026-04-06", "2026-04-02", 30, "2026-04-03", {false, "Hired after the holiday.", ""}},
    };
    // Each pass overwrites all three columns, so nothing carries over between cases. The last case
    // breaks both date rules and shows that the hire check is answered before the termination
    // check. Its dates stay in place for the exempt check after the loop.
    for (const auto& c : cases) {
        set("employees", emp_, "hire_date", std::string(c.hire));
        set("employees", emp_, "term_date", std::string(c.term));
        set("companies", company_, "hol_waiting_days", c.wait);
        EXPECT_EQ(ask(day_off(c.observed, c.observed)), c.want) << c.hire << " " << c.observed;
    }
    // Exempt comes first, whatever the dates say.
    set("employees", emp_, "pay_type", std::string("salary_exempt"));
    // The employee is still hired after and terminated before this day, which would refuse anyone
    // else; the exempt answer shows that pay type is tested before either date.
    EXPECT_EQ(ask(day_off("2026-04-03", "2026-04-03")),
              (Eligibility{true,
                           "Salaried exempt: included in the salary (never reduced for a "
                           "holiday).",
                           ""}));
}

// Workdays count from Monday as 0, so Saturday is 5. A holiday left on a Saturday needs that day
// in the list even with the normal-day setting off, whereas one moved to Friday is checked against
// the list only when the setting is on.
TEST_F(HolidayEligibility, NormalWorkdaysAndHolidaysLeftOnTheWeekend) {
    const Occurrence on_saturday = day_off("2026-07-04", "2026-07-04");
    const Occurrence moved_to_friday = day_off("2026-07-04", "2026-07-03");
    const Eligibility paid{true, "", ""};
    const auto not_a_workday = [](const char* day) {
        return Eligibility{false,
                           std::string(day) + " isn't one of this employee's normal workdays.", ""};
    };
    struct Case {
        const char* work_days;
        std::int64_t normal_only;
        // A reference, so the occurrences must outlive the table; both are locals declared above
        // it.
        const Occurrence& o;
        Eligibility want;
    } cases[] = {
        {"0,1,2,3,4", 0, on_saturday, not_a_workday("Saturday")},
        {"1,2,3,4,5", 0, on_saturday, paid},
        {"5,6", 0, moved_to_friday, paid},
        {"5,6", 1, moved_to_friday, not_a_workday("Friday")},
        {"0,1,2,3,4", 1, moved_to_friday, paid},
    };
    for (const auto& c : cases) {
        set("employees", emp_, "work_days", std::string(c.work_days));
        set("companies", company_, "hol_normal_day_only", c.normal_only);
        EXPECT_EQ(ask(c.o), c.want) << c.work_days << " / " << c.normal_only;
    }
}

TEST_F(HolidayEligibility, TheScheduledDayBeforeAndAfter) {
    set("companies", company_, "hol_require_adjacent", std::int64_t{1});
    set("companies", company_, "hol_normal_day_only", std::int64_t{0});
    // With no time off and no clock import, both neighbours are unknown. Unknown never refuses pay
    // here: the day is paid, and the review flag asks for a look at the days named.
    EXPECT_EQ(ask(CHRISTMAS_2025),
              (Eligibility{true,
                           "Paid; not checked: no time clock hours yet for the day before (Wed "
                           "12/24/2025) or the day after (Fri 12/26/2025).",
                           "review"}));

    // Unpaid leave the day after refuses it, whether time off is excused or not; the unknown
    // day before isn't named.
    time_off("unpaid", "2025-12-26", "2025-12-26");
    for (std::int64_t excused : {0, 1}) {
        set("companies", company_, "hol_adjacent_excused", excused);
        EXPECT_EQ(ask(CHRISTMAS_2025),
                  (Eligibility{false, "Didn't work the scheduled day after (Fri 12/26/2025).",
                               "review"}));
    }

    // Another paid day off before it is nobody's workday: the day before is the one before that.
    conn_.execute("DELETE FROM time_off_requests");
    conn_.commit();
    // The last pass of the loop left hol_adjacent_excused at 1, so this vacation counts as worked.
    // With the setting at 0 it would be unknown and the result would carry the review flag.
    time_off("vacation", "2025-12-23", "2025-12-23");
    time_off("sick", "2025-12-26", "2025-12-26");
    // Passing the 24th as a paid day off moves the day before back to Tuesday the 23rd, which the
    // vacation covers. The call after this one omits that set, so the 24th is the day before
    // again.
    EXPECT_EQ(ask(CHRISTMAS_2025, {parse_date("2025-12-24")}), (Eligibility{true, "", ""}));
    // The day before refused first: the day after isn't looked at.
    time_off("unpaid", "2025-12-24", "2025-12-24");
    EXPECT_EQ(
        ask(CHRISTMAS_2025),
        (Eligibility{false, "Didn't work the scheduled day before (Wed 12/24/2025).", "review"}));
}

// The search starts one step away from the given date, never on it, and skips both non-workdays
// and days off. From Friday 2026-07-03 it passes the weekend to Monday the 6th. With no workdays
// at all it stops 14 days out, so an empty set can't loop forever.
TEST_F(HolidayEligibility, NextScheduledWorkday) {
    const std::set<int> mon_fri{0, 1, 2, 3, 4};
    struct Case {
        const char* from;
        int step;
        std::set<int> workdays;
        std::set<dates::Date> off;
        const char* want;
    } cases[] = {
        {"2025-12-25", -1, mon_fri, {}, "2025-12-24"},
        {"2026-07-03", 1, mon_fri, {}, "2026-07-06"},
        {"2025-12-25",
         -1,
         mon_fri,
         {parse_date("2025-12-24"), parse_date("2025-12-23")},
         "2025-12-22"},
        {"2026-07-03", 1, {}, {}, "2026-07-17"}, // no workday: 14 days away
        {"2026-07-03", -1, {}, {}, "2026-06-19"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(adjacent_workday(parse_date(c.from), c.step, c.workdays, c.off),
                  parse_date(c.want))
            << c.from << " " << c.step;
}

// Sick time counts as worked even with the setting at 0, and unpaid leave as not worked even at 1;
// vacation follows the setting, giving unknown when it is off. Requests that aren't approved are
// ignored, and with no clock data that leaves unknown.
TEST_F(HolidayEligibility, WorkedFromTimeOff) {
    struct Case {
        const char* kind;
        const char* status;
        db::Value excused; // hol_adjacent_excused
        Worked want;
    } cases[] = {
        {"sick", "approved", std::int64_t{0}, Worked::yes},
        {"unpaid", "approved", std::int64_t{1}, Worked::no},
        {"vacation", "approved", std::int64_t{1}, Worked::yes},
        {"floating", "approved", std::int64_t{1}, Worked::yes},
        {"vacation", "approved", std::int64_t{0}, Worked::unknown},
        {"vacation", "approved", db::Value(), Worked::unknown}, // stored empty: not excused
        {"vacation", "pending", std::int64_t{1}, Worked::unknown},
        {"sick", "denied", std::int64_t{1}, Worked::unknown},
        {"unpaid", "cancelled", std::int64_t{1}, Worked::unknown},
    };
    for (const auto& c : cases) {
        // Requests would otherwise pile up across cases, and an earlier approved one would answer
        // for a later pending one.
        conn_.execute("DELETE FROM time_off_requests");
        conn_.commit();
        set("companies", company_, "hol_adjacent_excused", c.excused);
        // The day asked about, the 24th, lies inside the range, so a request has to match by span
        // and not just by its first or last day.
        time_off(c.kind, "2025-12-22", "2025-12-26", c.status);
        EXPECT_EQ(worked("2025-12-24"), c.want) << c.kind << " " << c.status;
    }
}

// A missing row means not worked only when the import covers the day and has rows for this
// employee, as on 12-25. With no such import the answer is unknown.
TEST_F(HolidayEligibility, WorkedFromTheTimeClock) {
    const auto review = clock_import("review", "2025-12-21", "2025-12-27");
    clock_row(review, emp_, "2025-12-22", 8.0);
    clock_row(review, emp_, "2025-12-23", 0.0);
    clock_row(review, emp_, "2025-12-24", 8.0, 1);
    clock_row(review, emp_, "2025-12-26", db::Value()); // hours still to be decided
    // Mapping and superseded imports are not used as evidence: each holds an 8-hour row for this
    // employee, on 12-29 and 12-30, yet both days must come back unknown.
    const auto mapping = clock_import("mapping", "2025-12-28", "2026-01-03");
    clock_row(mapping, emp_, "2025-12-29", 8.0);
    const auto superseded = clock_import("superseded", "2025-12-21", "2026-01-03");
    clock_row(superseded, emp_, "2025-12-30", 8.0);
    // This import covers 01-05 but has a row only for the other employee. Reading it as a missing
    // row would wrongly give no; 01-12 lies outside every import.
    const auto applied = clock_import("applied", "2026-01-04", "2026-01-10");
    clock_row(applied, other_, "2026-01-05", 8.0); // tracks only someone else
    struct Case {
        const char* day;
        Worked want;
    } cases[] = {
        {"2025-12-22", Worked::yes},     {"2025-12-23", Worked::no}, // 0 hours
        {"2025-12-24", Worked::no},                                  // left out
        {"2025-12-25", Worked::no},                                  // no row that day
        {"2025-12-26", Worked::unknown},                             // undecided
        {"2025-12-29", Worked::unknown}, {"2025-12-30", Worked::unknown},
        {"2026-01-05", Worked::unknown}, // an import that doesn't track the employee
        {"2026-01-12", Worked::unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(worked(c.day), c.want) << c.day;
}

} // namespace
} // namespace tw::holidays
