// The company's workweek (the weekday and time it starts) and an employee's normal workdays, as
// the time clock and the payroll's workweek pieces read them.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <date/tz.h>

#include "core/clock.hpp"
#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::timeclock {

struct Workweek {
    int day = 0;    // 0 = Monday to 6 = Sunday
    int hour = 0;   // start time of day
    int minute = 0; // seconds are dropped
    bool operator==(const Workweek&) const = default;
};

// The weekday on which the company's earliest finished or voided payroll period started
// (payrolls of the old program never count); Monday when there is none. Reads payroll_runs.
int learned_workweek_day(db::Connection& conn, std::int64_t company_id);

// While one is alive on this thread, learned_workweek_day reads each company's once through
// `conn` and remembers it: figuring a payroll asks on every line, and finished payrolls don't
// change meanwhile.
class WorkweekMemo {
public:
    explicit WorkweekMemo(db::Connection& conn);
    ~WorkweekMemo();
    WorkweekMemo(const WorkweekMemo&) = delete;
    WorkweekMemo& operator=(const WorkweekMemo&) = delete;

private:
    db::Connection* conn_;
    std::map<std::int64_t, int> days_;
    WorkweekMemo* outer_;
    friend int learned_workweek_day(db::Connection& conn, std::int64_t company_id);
};

// The company's workweek: its chosen start day (taken modulo 7), else the learned one; its
// start time ("00:00" when blank or unreadable).
Workweek workweek_setting(db::Connection& conn, const db::Row& company);

// The employee's normal workdays (0 = Monday): a saved week's workdays, else their own work
// days, else the company's, else Monday to Friday.
std::set<int> workdays_for(const db::Row& company, const db::Row& emp);

// The exception kinds that are daylight-saving questions: while one is open in an import under
// review for a payroll, that payroll can't be finished.
inline constexpr const char* DST_KINDS[] = {"dst_invalid", "dst_ambiguous", "dst_change"};

// One open daylight-saving question of a time clock import.
struct DstQuestion {
    std::string key;  // "dsti:<entry id>", "dsta:<entry id>" or "dstc:<entry id>"
    std::string kind; // one of DST_KINDS
    std::string detail;
    std::int64_t import_id = 0;
    std::int64_t employee_id = 0; // 0 for a row without an employee
};

// The daylight-saving questions not yet answered in the company's imports under review that
// belong to the payroll or cover exactly its period, import by import, entries in the import's
// order (last name, first name, work date, time in, row). Reads only.
std::vector<DstQuestion> open_dst_for_run(db::Connection& conn, const db::Row& company,
                                          const db::Row& run);

// The company time zone when none is set.
inline constexpr const char* DEFAULT_TZ = "America/Detroit";

// Whether the time zone database knows the name (blanks around it ignored). The name must look
// like a zone key ("Area/Place") before it is looked up, so it never acts as a path.
bool valid_zone(std::string_view name);

// The name of the company's time zone: tz_name with blanks around it dropped, DEFAULT_TZ when
// it is missing or empty. Throws ImportError_ (timeclock_terms.hpp) for a name the time zone
// database doesn't know, a name of blanks only included.
std::string company_zone(const db::Row& company);
// The same zone from the database.
const date::time_zone* company_time_zone(const db::Row& company);

// The company's calendar date at `now`: the day in its time zone, not the computer's, so work
// done near midnight on a computer set to another zone still sees the company's day. A zone the
// database doesn't know (Company Setup refuses one) gives the computer's date.
dates::Date company_today(const db::Row& company,
                          std::chrono::system_clock::time_point now = tw::clock::now());

// The real moment at which the wall time of the date happens in the zone: in the hour skipped
// in spring the moment the clocks jump, in the hour repeated in the fall the first of the two.
std::chrono::sys_seconds boundary(dates::Date d, int hour, int minute, const std::string& zone);

// A moment as a punch keeps it: the local date and time in the zone with that moment's UTC
// offset, to the microsecond when there is a fraction ("2026-11-24T08:05:13-05:00",
// "2026-11-24T08:00:00.500000-05:00"); its first ten characters are the local date.
std::string zone_text(std::chrono::sys_time<std::chrono::microseconds> moment,
                      const date::time_zone* zone);
// Now in the zone, to the second (the fraction dropped, never rounded up).
std::string zone_now_text(const date::time_zone* zone,
                          std::chrono::system_clock::time_point now = tw::clock::now());

// A wall-clock time typed for a date, written as a punch keeps it. The typed wall time is kept
// whatever happens to the clocks: a time that happens twice (the hour repeated in the fall) takes
// the first offset, the daylight one; a time that never happens (the hour skipped in spring)
// takes the offset in force before the change.
std::string wall_text(dates::Date day, int hour, int minute, int second, int micro,
                      const date::time_zone* zone);

// A typed time of day, and the date typed with it.
struct TimeOfDay {
    int hour = 0, minute = 0; // seconds are dropped
};
struct TypedTime {
    std::optional<TimeOfDay> time;   // nothing when the text is not a time of day
    std::optional<std::string> date; // YYYY-MM-DD when a date came first
};

// Reads a time as people type it in a form (Company Setup's workweek start): "08:00",
// "8:00 AM", "8a", "1430", "1:30 pm", "24:00" (midnight), also "2026-10-14 08:00" and a
// spreadsheet's day fraction (".5"). Case, blanks around and dots are ignored; anything else
// gives no time. The cells of a time clock file have their own readers (timeclock/cells.hpp).
TypedTime typed_time(std::string_view text);

// Hours as the time clock's messages write them: two decimals, trailing zeros and point dropped
// ("8.5", "8", "7.12" for 7.125).
std::string short_hours(double hours);

// The sentences of the three daylight-saving questions, which the payroll's finishing check
// shows too. `head` is "<work date> <row>: <in> to <out>"; `labels` the readings' labels; `wall`
// the hours the wall clock shows, as written.
std::string dst_invalid_detail(const std::string& head);
std::string dst_ambiguous_detail(const std::string& head, const std::vector<std::string>& labels);
std::string dst_change_detail(const std::string& head, double hours, const std::string& wall);

} // namespace tw::timeclock
