// The sick and vacation hours left that the old payroll program's file carries, recorded as the
// employee page records its "left this year" answers: an opening adjustment dated January 1 that
// brings the year's balance to the file's figure, and the markers that the year is answered.
#include "core/dates.hpp"
#include "engine/prior/imported_plan.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <tuple>

#include "core/money.hpp"
#include "core/text.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/leave/adjustments.hpp"
#include "engine/leave/available.hpp"
#include "engine/leave/balances.hpp"
#include "engine/leave/sick_policy.hpp"
#include "store/row_numbers.hpp"
#include "taxes/tables/store.hpp"

namespace tw::imported {

namespace {

constexpr const char* ALREADY = "already entered on the employee's page";
constexpr const char* PAID_HERE = "Tallyworth already pays it this year";

// The zero-padded text sorts as dates do, which the BETWEEN and >= tests on stored dates below
// rely on.
std::string jan1(int year) {
    return fmt::format("{:04d}-01-01", year);
}

int year_of(const dates::Date& d) {
    return int(std::chrono::year_month_day{d}.year());
}

// The year an answered-for-this-year marker holds, as text; 0, empty or missing is "".
std::string marker_text(const db::Row& emp, const char* column) {
    if (!emp.has(column) || emp.is_null(column))
        return "";
    const db::Value& v = emp[column];
    // A numeric cell is handled here, while text, even text that reads as a number, goes on to be
    // stripped below.
    if (auto n = db::value_number(v); n && !std::holds_alternative<std::string>(v)) {
        if (!std::isfinite(*n) || *n == 0)
            return "";
        // A whole number loses its decimal part, so a stored 2025.0 gives "2025" and equals the
        // std::to_string(year) it is compared with. The bound keeps the cast within range.
        if (*n == std::floor(*n) && std::fabs(*n) < 1e9)
            return std::to_string(static_cast<long long>(*n));
        return db::value_text(v);
    }
    const std::string t = text::strip(db::value_text(v));
    return t == "0" ? "" : t;
}

// Whether this program itself paid the employee a regular check in the year: a finished
// payroll that is neither a bonus nor one of old-program checks.
bool paid_in_app(db::Connection& conn, std::int64_t emp_id, int year) {
    // A payroll without a run type counts as regular. Old-program payrolls have to stay out
    // because save_plan writes its checks before save_leave asks this question; counting them
    // would block the leave of the same file.
    return conn
        .query_one("SELECT 1 AS x FROM pay_lines pl JOIN payroll_runs r ON r.id=pl.run_id WHERE "
                   "pl.employee_id=? AND r.status='final' AND COALESCE(r.run_type,'regular') NOT "
                   "IN ('bonus','imported') AND r.pay_date BETWEEN ? AND ? LIMIT 1",
                   {emp_id, jan1(year), fmt::format("{:04d}-12-31", year)})
        .has_value();
}

bool done_setting(db::Connection& conn, const char* what, std::int64_t emp_id, int year) {
    return !db::get_setting(conn, fmt::format("{}_left_done_{}_{}", what, emp_id, year)).empty();
}

} // namespace

// The hours left come from the latest row of the year alone, while the hours used are added up
// over all its rows. The result is empty when no row of the year has extra figures, or when the
// latest one gives neither balance.
std::optional<LeaveInfo> leave_from_file(const std::vector<LeaveRow>& rows, int year) {
    std::vector<const LeaveRow*> year_rows;
    for (const auto& r : rows)
        if (r.year == year && !r.extra.empty())
            year_rows.push_back(&r);
    if (year_rows.empty())
        return std::nullopt;

    // Rows are ordered by date, then month, quarter and file line. A missing month or quarter
    // counts as 0, so it sorts before a given one.
    auto key = [](const LeaveRow* r) {
        return std::make_tuple(r->date, r->month.value_or(0), r->quarter.value_or(0), r->line);
    };
    const LeaveRow* last = year_rows.front();
    for (const LeaveRow* r : year_rows)
        if (!(key(r) < key(last)))
            last = r; // an equal key: the later line of the file decides
    // Keeps a column that is absent apart from one that says 0: a 0 is a balance to record, an
    // absent one is not.
    auto figure = [](const LeaveRow* r, const char* name) -> std::optional<double> {
        auto it = r->extra.find(name);
        return it == r->extra.end() ? std::nullopt : std::optional<double>(it->second);
    };

    LeaveInfo info;
    // Both balances are read from this one row, with no falling back to an earlier one. If March
    // says 12 sick hours and the later June row has only vacation hours, the sick balance stays
    // empty.
    info.sick_left = figure(last, "sick_left");
    info.vac_left = figure(last, "vac_left");
    info.date = last->date;
    // The total stays empty until some row gives a figure, so "not in the file" differs from 0.
    // Rows with 4 and 3.5 give 7.5.
    for (const LeaveRow* r : year_rows)
        if (auto used = figure(r, "sick_used"))
            info.sick_used = info.sick_used.value_or(0.0) + *used;
    if (info.sick_used)
        info.sick_used = money::r2(*info.sick_used);
    if (!info.sick_left && !info.vac_left)
        return std::nullopt;
    return info;
}

// Gives the reason the file's sick hours may not be recorded, or "" when they may. The first test
// that matches supplies the reason; a marker left from another year does not count.
std::string sick_blank(db::Connection& conn, const db::Row& emp, int year) {
    const std::int64_t id = emp.integer("id");
    if (marker_text(emp, "sick_opening_set") == std::to_string(year))
        return ALREADY;
    if (done_setting(conn, "sick", id, year))
        return ALREADY;
    if (paid_in_app(conn, id, year))
        return PAID_HERE;
    return "";
}

// Works as sick_blank does, but first rules out employees whose vacation has no balance in hours
// to set.
std::string vac_blank(db::Connection& conn, const db::Row& emp, int year) {
    const std::int64_t id = emp.integer("id");
    std::string method = text::strip(db::column_text(emp, "vac_method"));
    if (method.empty())
        method = "none";
    if (method == "none")
        return "no vacation is set up for this employee";
    if (method == engine::VAC_WEEKS)
        return "vacation is kept in weeks; type it on the employee's page";
    if (marker_text(emp, "vac_opening_set") == std::to_string(year))
        return ALREADY;
    if (done_setting(conn, "vac", id, year))
        return ALREADY;
    // A vacation adjustment dated in this year or later counts as an answer, even when the marker
    // on the employee is not set.
    if (conn.query_one("SELECT 1 AS x FROM leave_adjustments WHERE employee_id=? AND "
                       "kind='vacation' AND adj_date>=? LIMIT 1",
                       {id, jan1(year)}))
        return ALREADY;
    if (paid_in_app(conn, id, year))
        return PAID_HERE;
    return "";
}

// A balance that can't be recorded still becomes an item, with apply false and the reason, so the
// caller can show why. Only a balance the file lacks gives no item.
std::vector<LeaveItem> leave_plan(db::Connection& conn, const db::Row& emp,
                                  const std::optional<LeaveInfo>& info, int year) {
    std::vector<LeaveItem> items;
    if (!info || emp.size() == 0)
        return items;
    const std::string sick_why = sick_blank(conn, emp, year);
    const std::string vac_why = vac_blank(conn, emp, year);
    auto item = [&](const char* kind, const std::optional<double>& left,
                    const std::optional<double>& used, const std::string& why) {
        if (!left)
            return;
        // A negative balance is taken as 0: -3.5 hours left becomes 0.
        items.push_back(
            {kind, money::r2(std::max(0.0, *left)), used, why.empty(), why, info->date});
    };
    item("sick", info->sick_left, info->sick_used, sick_why);
    item("vacation", info->vac_left, std::nullopt, vac_why);
    return items;
}

namespace {

// The tax table and sick-time policy in force today: the same for every employee of one save.
struct SickToday {
    nlohmann::ordered_json tt;
    engine::SickPolicy policy;
};

std::vector<std::string> record(db::Connection& conn, const db::Row& company, const db::Row& emp,
                                const std::vector<LeaveItem>& items, const dates::Date& today,
                                const std::string& file_name, std::optional<SickToday>& sick) {
    std::vector<std::string> messages;
    const int year = year_of(today);
    const std::string today_iso = dates::iso(today);
    const std::int64_t emp_id = emp.integer("id");
    for (const LeaveItem& it : items) {
        if (!it.apply || (it.kind != "sick" && it.kind != "vacation"))
            continue;
        const std::string when =
            it.date.empty() ? std::string() : " after the check of " + dates::us(it.date);
        const std::string note = fmt::format(
            "{} time left this year from the old payroll program ({}{}): {} h",
            it.kind == "sick" ? "Sick" : "Vacation",
            file_name.empty() ? std::string("uploaded file") : text::truncate(file_name, 60), when,
            engine::hours_text(it.hours));

        if (it.kind == "sick") {
            // Filled at the first sick item and kept by the caller, so save_leave looks up the
            // table and policy at most once for all its people.
            if (!sick) {
                auto tt = taxtables::table_for_date(conn, today_iso).data;
                auto policy = engine::sick_policy(conn, company, tt, today);
                // The policy is worked out from the table before the table is moved into the
                // struct.
                sick = SickToday{std::move(tt), std::move(policy)};
            }
            const bool frontload = sick->policy.method == "frontload";
            // With a frontload the old program already gave this year's hours: the paychecks
            // must not give them again.
            const double grant =
                frontload ? engine::sick_left_calc(conn, company, emp, sick->tt, today).grant : 0.0;
            // The balance has to be read before the adjustment is added, since the adjustment is
            // the gap between the two.
            const double before =
                engine::leave_summary(conn, emp, engine::LeaveKind::sick, today_iso,
                                      sick->policy.carryover_caps, frontload)
                    .balance;
            // With 24 hours in the file and a balance of 10 this adds 14; with a balance of 30 it
            // adds -6. Adding 0.0 turns a rounded negative zero into plain 0.
            engine::add_leave_adjustment(conn, emp_id, "sick", jan1(year),
                                         money::r4(it.hours - before) + 0.0, note);
            // The year stored here is what makes sick_blank refuse a second recording. Used hours
            // the file doesn't give are stored as 0.
            conn.execute("UPDATE employees SET sick_opening_set=?, sick_opening_grant=?, "
                         "sick_used_before=? WHERE id=?",
                         {std::int64_t{year}, grant, it.used.value_or(0.0), emp_id});
        } else {
            // The same gap as for sick time, measured with the employee's own vacation cap.
            const double before = engine::leave_summary(conn, emp, engine::LeaveKind::vacation,
                                                        today_iso, engine::vacation_cap(emp))
                                      .balance;
            engine::add_leave_adjustment(conn, emp_id, "vacation", jan1(year),
                                         money::r4(it.hours - before) + 0.0, note);
            conn.execute("UPDATE employees SET vac_opening_set=? WHERE id=?",
                         {std::int64_t{year}, emp_id});
        }
        messages.push_back(note);
    }
    return messages;
}

} // namespace

// Takes the apply flags as they come and does not repeat the blank tests, so the items should be
// freshly planned. It opens no transaction itself.
std::vector<std::string> apply_leave(db::Connection& conn, const db::Row& company,
                                     const db::Row& emp, const std::vector<LeaveItem>& items,
                                     const dates::Date& today, const std::string& file_name) {
    std::optional<SickToday> sick;
    return record(conn, company, emp, items, today, file_name, sick);
}

// Runs inside save_plan's transaction, so the leave is committed together with the checks. Only
// employees for whom something was recorded appear in the result.
std::map<std::int64_t, std::vector<std::string>>
save_leave(db::Connection& conn, const db::Row& company, const std::vector<PlanPerson>& people,
           const dates::Date& today, const std::string& file_name) {
    std::map<std::int64_t, std::vector<std::string>> out;
    const int year = year_of(today);
    std::optional<SickToday> sick;
    for (const PlanPerson& p : people) {
        if (p.employee_id == 0 || !p.leave_info)
            continue;
        // Read again now: the blank tests run after the save's own rows are written, and the
        // verdict the check page showed is not relied on.
        const auto emp = conn.query_one("SELECT * FROM employees WHERE id=? AND company_id=?",
                                        {p.employee_id, company.integer("id")});
        if (!emp)
            continue;
        auto messages = record(conn, company, *emp, leave_plan(conn, *emp, p.leave_info, year),
                               today, file_name, sick);
        if (!messages.empty()) {
            // The same employee may be listed twice. The row is read anew each time, so a kind
            // recorded the first time is refused the second, and messages for the other kind are
            // appended.
            auto& into = out[p.employee_id];
            into.insert(into.end(), messages.begin(), messages.end());
        }
    }
    return out;
}

} // namespace tw::imported
