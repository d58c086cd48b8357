/*
 * Keeps the pay an employee had before this program, one prior_wages row for a month or for a
 * whole quarter, and answers from those rows what later taxes and reports ask. A typed or uploaded
 * period is parsed and completed, then save, save_months or import_period writes it in a
 * transaction, has the year's wage bases figured again, and returns the program's later paydays
 * when the year changed. The bases are shared by the same person's records across an EIN, and
 * earlier pay takes what the finished paychecks left of them. The rest works by company: 941
 * liability, deposits and Michigan withholding paid before.
 */
#include "engine/prior/prior.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "core/cents.hpp"
#include "core/decimal.hpp"
#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "engine/prior/imported.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"

namespace tw::prior {

namespace {

using money::r2;

// Compares by position, so the two store lists must open with the same keys in the same order as
// INPUTS. The loop ends at INPUTS.size(): extra entries at the end of a store list are not looked
// at.
constexpr bool same_keys() {
    for (std::size_t i = 0; i < INPUTS.size(); ++i)
        if (INPUTS[i].key != db::PRIOR_INPUTS[i] || INPUTS[i].key != db::PRIOR_STORED[i])
            return false;
    return true;
}
static_assert(same_keys(), "The boxes of pay before this program must be the store's inputs.");

// The gate for column names that arrive as parameters: a name can't be bound with "?", so it is
// joined into the SQL text only after it was found here. quarters_typed_whole throws on an unknown
// name, employee_year_totals counts it as 0.
bool is_stored(std::string_view field) {
    return std::find(STORED.begin(), STORED.end(), field) != STORED.end();
}

// A month left blank on the monthly form: nothing typed at all, no amount and no text.
bool is_empty(const Period& p) {
    // A typed 0 is an entry in `amounts`, so a month holding just a zero is not empty and
    // save_months writes a row for it.
    return p.amounts.empty() && p.city_name.empty() && p.through_date.empty() && p.note.empty();
}

// A blank box reads as 0 here, the same as a typed 0. Code that must tell the two apart, as
// fill_defaults does, has to look for the key itself.
double amount(const Period& p, std::string_view key) {
    auto it = p.amounts.find(std::string(key));
    return it == p.amounts.end() ? 0.0 : it->second;
}

// UNION ALL pairs columns by position, not by name, so both lists grow in the same loop. A field
// of STORED must therefore exist in prior_wages and in pay_lines under the same name.
std::string build_earlier_sql() {
    std::string own, theirs;
    for (std::string_view field : STORED) {
        own += (own.empty() ? "" : ", ") + std::string(field);
        theirs += ", pl." + std::string(field);
    }
    // The check ids are negated so that they can't meet a prior_wages id in the joined result. A
    // check has no quarter column, so it is worked out from the pay date by whole-number division:
    // 2024-08-15 has month 8, (8 + 2) / 3 = 3. Its pay date also stands in as its through date.
    return "(SELECT id, company_id, employee_id, year, quarter, month, through_date, " + own +
           " FROM prior_wages UNION ALL SELECT -pl.id, r.company_id, pl.employee_id, "
           "CAST(substr(r.pay_date,1,4) AS INTEGER), (CAST(substr(r.pay_date,6,2) AS INTEGER) + "
           "2) / 3, CAST(substr(r.pay_date,6,2) AS INTEGER), r.pay_date" +
           theirs +
           " FROM pay_lines pl JOIN payroll_runs r ON r.id=pl.run_id WHERE r.status='final' AND "
           "r.run_type='imported')";
}

// The typed through date when it is a date within [first, last], else `last`.
dates::Date through_within(const std::string& typed, dates::Date first, dates::Date last) {
    const auto d = dates::read_typed(typed);
    return d && *d >= first && *d <= last ? *d : last;
}

// `by_quarter`: the amounts are a total typed for the quarter, or a month's share of one. Every
// row of pay before the program is written here, its blank boxes completed by fill_defaults
// (a period already complete stays as it is).
void insert_row(db::Connection& conn, std::int64_t company_id, std::int64_t employee_id, int year,
                int quarter, int month, dates::Date through, const Period& given, bool by_quarter) {
    const Period v = fill_defaults(given);
    // Built on the first call and kept. The nine fixed columns come first and the STORED fields
    // after them, and the parameters below must be pushed in exactly that order, since nothing but
    // position ties a value to its column.
    static const std::string sql = [] {
        std::string cols = "company_id, employee_id, year, quarter, month, through_date, "
                           "city_name, note, by_quarter";
        std::string marks = "?, ?, ?, ?, ?, ?, ?, ?, ?";
        for (std::string_view f : STORED) {
            cols += ", " + std::string(f);
            marks += ", ?";
        }
        return "INSERT INTO prior_wages (" + cols + ", updated_at) VALUES (" + marks +
               ", CURRENT_TIMESTAMP)";
    }();
    db::Params p{company_id,
                 employee_id,
                 std::int64_t{year},
                 std::int64_t{quarter},
                 std::int64_t{month},
                 dates::iso(through),
                 v.city_name,
                 v.note,
                 std::int64_t{by_quarter}};
    for (std::string_view f : STORED)
        p.emplace_back(amount(v, f));
    conn.execute(sql, p);
}

// Gives nothing for an unknown employee or an unreadable date. The text is cut to its first ten
// characters so that a time after the date doesn't spoil the reading; a shorter text is passed
// whole.
std::optional<dates::Date> hire_date(db::Connection& conn, std::int64_t employee_id) {
    const auto row = conn.query_one("SELECT hire_date FROM employees WHERE id=?", {employee_id});
    if (!row)
        return std::nullopt;
    const std::string text = row->text("hire_date");
    return dates::read_date(std::string_view(text).substr(0, 10));
}

// One month's own figures; `by_quarter` when they are still its share of a quarter's total.
void insert_month(db::Connection& conn, std::int64_t company_id, std::int64_t employee_id, int year,
                  int m, const Period& vals, bool by_quarter = false) {
    // A through date typed outside the month gives way to the month's last day, so the row always
    // falls inside its own month. The quarter follows from the month: for August, (8 - 1) / 3 + 1
    // = 3.
    const auto [first, last] = dates::month_bounds(year, m);
    const dates::Date through = through_within(vals.through_date, first, last);
    insert_row(conn, company_id, employee_id, year, (m - 1) / 3 + 1, m, through,
               fill_defaults(vals), by_quarter);
}

// Takes the quarter's month rows as well as a row for the whole quarter. It opens no transaction
// and leaves the other rows' capped wages as they were, so the caller has to refigure the year
// afterwards.
void delete_quarter(db::Connection& conn, std::int64_t employee_id, int year, int quarter) {
    conn.execute("DELETE FROM prior_wages WHERE employee_id=? AND year=? AND quarter=?",
                 {employee_id, std::int64_t{year}, std::int64_t{quarter}});
}

// A quarter that already has month rows keeps them: each column's difference from the new total
// goes into the last month, a decrease walking back to earlier months as later ones reach 0.
// Once a difference is put in, the months are known only as parts of the quarter's total.
void put_difference_in_last_months(db::Connection& conn, std::int64_t employee_id, int year,
                                   int quarter, const Period& v) {
    // Latest month first: the walk below starts at ids[0], and the last id is the quarter's
    // earliest month.
    std::vector<std::int64_t> ids;
    for (const auto& r : conn.query("SELECT id FROM prior_wages WHERE employee_id=? AND year=? AND "
                                    "quarter=? AND COALESCE(month,0)>0 ORDER BY month DESC",
                                    {employee_id, std::int64_t{year}, std::int64_t{quarter}}))
        ids.push_back(r.integer("id"));
    if (ids.empty())
        return;
    std::string marks;
    db::Params id_params;
    for (auto id : ids) {
        marks += (marks.empty() ? "?" : ",?");
        id_params.emplace_back(id);
    }
    bool changed = false;
    for (std::string_view key_view : INPUT_KEYS) {
        const std::string key(key_view);
        // The new total is uncapped, so it must be compared with the uncapped wages. Say a month
        // had 50,000 subject and 30,000 left after the cap: against ss_wages an unchanged total of
        // 50,000 would look like 20,000 of new pay and be added again.
        const bool ss = key == "ss_wages";
        const std::string column = ss ? "COALESCE(ss_subject, ss_wages)" : key;
        std::map<std::int64_t, double> current;
        for (const auto& r : conn.query("SELECT id, " + column +
                                            " AS amount FROM prior_wages "
                                            "WHERE id IN (" +
                                            marks + ")",
                                        id_params))
            current[r.integer("id")] = db::number_or_zero(r, "amount");
        double sum = 0;
        for (const auto& [id, a] : current)
            sum += a;
        // Differences under half a cent are leftovers of adding doubles, not a change. Without
        // this limit a save of the same total could mark the months as parts of a quarter's total.
        double diff = r2(amount(v, key) - sum);
        changed = changed || std::fabs(diff) >= 0.005;
        // An example with July 100, August 50 and September 30 and a new total of 120: the
        // difference is -60. September gives 30 and reaches 0, August gives the other 30 and keeps
        // 20, and July stays at 100. A rise goes into September whole, and the loop ends at the
        // next turn.
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (std::fabs(diff) < 0.005)
                break;
            const double have = current[ids[i]];
            // The earliest month takes whatever difference is left, with no floor at 0, so that
            // the months always add up to the new total.
            const bool first_month = i + 1 == ids.size();
            const double step = diff > 0 || first_month ? diff : std::max(diff, -have);
            // ss_wages now holds the uncapped figure, so the old ss_subject must go: refigure
            // takes ss_subject as the uncapped wages whenever it is there and would overlook the
            // new amount. The cap is put back when the caller refigures the year.
            conn.execute("UPDATE prior_wages SET " + key + "=?, updated_at=CURRENT_TIMESTAMP" +
                             (ss ? ", ss_subject=NULL" : "") + " WHERE id=?",
                         {r2(have + step), ids[i]});
            diff = r2(diff - step);
        }
    }
    // suta_subject has no box of its own and follows futa_subject, as in fill_defaults. The
    // by_quarter flag is set on the whole set of months once one column moved, and left alone when
    // none did.
    conn.execute("UPDATE prior_wages SET suta_subject=futa_subject" +
                     std::string(changed ? ", by_quarter=1" : "") + " WHERE id IN (" + marks + ")",
                 id_params);
}

// One pay-before row or old-program check of the year, in the order the pay was paid.
struct Entry {
    std::string date;
    int kind = 0; // 0: pay before this program, 1: an old-program check
    std::int64_t id = 0;
    db::Row row;
    // The dates are ISO text, so comparing them as text is comparing them in time. On the same day
    // pay before this program goes ahead of a check, and the id settles the rest, so that the wage
    // bases are used up in the same order on each run.
    bool operator<(const Entry& o) const {
        return std::tie(date, kind, id) < std::tie(o.date, o.kind, o.id);
    }
};

// The employee's records at the employer: the same person's at every company of the EIN, whose
// paychecks share the wage bases as the paycheck line counts them.
std::pair<std::string, db::Params> person_ids(db::Connection& conn, const db::Row& company,
                                              std::int64_t employee_id) {
    // The marks and the ids are built in step. Callers put the marks inside IN (...) and push
    // their own values after the ids, so in their SQL the IN list has to come before the other
    // placeholders.
    std::string marks;
    db::Params params;
    for (std::int64_t id : employer::same_person_ids(conn, company, employee_id)) {
        marks += marks.empty() ? "?" : ",?";
        params.emplace_back(id);
    }
    return {marks, params};
}

} // namespace

// Adds the capped wages on the finished paychecks of the person at the companies of the EIN,
// old-program checks left out. The result is how much of each base is gone before earlier pay gets
// its turn. With no such paychecks the sums are 0, not null.
ProgramUse program_use(db::Connection& conn, const db::Row& company, std::int64_t employee_id,
                       int year) {
    auto [marks, params] = person_ids(conn, company, employee_id);
    const std::string y = std::to_string(year);
    params.emplace_back(y + "-01-01");
    params.emplace_back(y + "-12-31");
    const auto row = conn.query_one(
        std::string("SELECT COALESCE(SUM(pl.ss_wages),0) AS ss, COALESCE(SUM(pl.futa_wages),0) AS "
                    "futa, COALESCE(SUM(pl.suta_wages),0) AS uia FROM pay_lines pl JOIN "
                    "payroll_runs r ON r.id=pl.run_id WHERE pl.employee_id IN (") +
            marks + ") AND r.status='final' AND " + imported::NOT_IMPORTED +
            " AND r.pay_date BETWEEN ? AND ?",
        params);
    if (!row)
        return {};
    return {r2(db::number_or_zero(*row, "ss")), r2(db::number_or_zero(*row, "futa")),
            r2(db::number_or_zero(*row, "uia"))};
}

// Tells how much of the typed social security wages still fits under the base, and whether more
// tax was withheld than that part calls for. With a made-up base of 100,000, paychecks of 60,000
// and other earlier pay of 15,000, typed wages of 30,000 count for 25,000. The tax on that is
// 1,550, so a withheld 1,860 is 310 over.
Overlap overlap(db::Connection& conn, const db::Row& company, std::int64_t employee_id, int year,
                const std::vector<int>& quarters, double ss_wages, double ss) {
    Overlap out;
    const ProgramUse used = program_use(conn, company, employee_id, year);
    out.paychecks = used.ss;
    // With no wages on this program's paychecks there is nothing to overlap, and the other members
    // keep their defaults, the base included.
    if (used.ss <= 0)
        return out;
    out.base = imported::bases(conn, company, year).ss_wage_base;
    double others = 0;
    for (const std::int64_t id : employer::same_person_ids(conn, company, employee_id))
        for (const auto& r : rows(conn, id, year)) {
            const int q = static_cast<int>(r.integer("quarter"));
            // Just this record's own quarters are left out. The same person's rows at another
            // company stay counted even for the same quarter, since the save doesn't touch them.
            if (id == employee_id &&
                std::find(quarters.begin(), quarters.end(), q) != quarters.end())
                continue; // replaced by the save
            others += db::number_or_zero(r, "ss_wages");
        }
    out.others = r2(others);
    // The room is held between 0 and the typed wages: a base already used up counts nothing, and a
    // wide open one counts no more than was typed. std::clamp requires its upper limit not to be
    // under the lower one, so ss_wages must not be negative.
    out.counted = r2(std::clamp(out.base - out.paychecks - out.others, 0.0, ss_wages));
    const double over = r2(ss - rounding::r2_times(out.counted, 0.062));
    // Half a cent a check of the quarters saved is rounding, not over-collection.
    out.over = over > 0.10 ? over : 0.0;
    return out;
}

// `from` is an ISO date and is itself included; the span ends with the year. DISTINCT gives a
// payday once even when several lines of the person fall on it.
std::vector<std::string> program_paydays_from(db::Connection& conn, const db::Row& company,
                                              std::int64_t employee_id, int year,
                                              const std::string& from) {
    auto [marks, params] = person_ids(conn, company, employee_id);
    params.emplace_back(from);
    params.emplace_back(std::to_string(year) + "-12-31");
    std::vector<std::string> out;
    for (const auto& r :
         conn.query(std::string("SELECT DISTINCT r.pay_date FROM payroll_runs r JOIN pay_lines pl "
                                "ON pl.run_id=r.id WHERE pl.employee_id IN (") +
                        marks + ") AND r.status='final' AND " + imported::NOT_IMPORTED +
                        " AND r.pay_date BETWEEN ? AND ? ORDER BY r.pay_date",
                    params))
        out.push_back(r.text("pay_date"));
    return out;
}

namespace {

// The paydays of this program that follow the employee's rows of the year in `quarter` (0: the
// whole year) as they stand now: from the first of their through dates, or from the first day
// of the span when none is left.
std::vector<std::string> paydays_after_rows(db::Connection& conn, const db::Row& company,
                                            std::int64_t employee_id, int year, int quarter) {
    // MIN works on the text because insert_row stores through dates in ISO form, where the
    // smallest text is the earliest day.
    const auto row =
        quarter == 0
            ? conn.query_one("SELECT MIN(through_date) AS d FROM prior_wages WHERE employee_id=? "
                             "AND year=?",
                             {employee_id, std::int64_t{year}})
            : conn.query_one("SELECT MIN(through_date) AS d FROM prior_wages WHERE employee_id=? "
                             "AND year=? AND quarter=?",
                             {employee_id, std::int64_t{year}, std::int64_t{quarter}});
    std::string from = row && !row->is_null("d") ? row->text("d") : std::string();
    // A stored date that can't be read is treated as if there were none, so the answer may name
    // too many paydays but not too few. For quarter 3 of 2024 the span then starts at 2024-07-01.
    if (!dates::read_date(from))
        from = quarter == 0 ? std::to_string(year) + "-01-01"
                            : dates::iso(dates::quarter_bounds(year, quarter).first);
    return program_paydays_from(conn, company, employee_id, year, from);
}

// A payroll of the year paying the employee that is being finalized was figured without the
// earlier pay about to be saved and is paid as it stands, so its wage bases can't be counted
// yet: the save waits for it. Read under the saver's write lock, where Finalize's last step
// can't be half done.
bool being_finalized(db::Connection& conn, const db::Row& company, std::int64_t employee_id,
                     int year) {
    auto [marks, params] = person_ids(conn, company, employee_id);
    const std::string y = std::to_string(year);
    params.emplace_back(y + "-01-01");
    params.emplace_back(y + "-12-31");
    return conn
        .query_one("SELECT 1 AS x FROM payroll_runs r JOIN pay_lines pl ON pl.run_id=r.id "
                   "WHERE pl.employee_id IN (" +
                       marks + ") AND r.status='finalizing' AND r.pay_date BETWEEN ? AND ? LIMIT 1",
                   params)
        .has_value();
}

// The savers call this right after opening their transaction and before their first read or write,
// so a refusal comes before anything has changed.
void refuse_while_finalizing(db::Connection& conn, const db::Row& company, std::int64_t employee_id,
                             int year) {
    if (being_finalized(conn, company, employee_id, year))
        throw UserError("A payroll paying this employee in " + std::to_string(year) +
                        " is being finalized. Save the pay before Tallyworth again once it is "
                        "finished.");
}

// The employee's rows of the year as stored, every figure and date: a save that leaves them so
// changed nothing that later paychecks would have counted.
using YearState = std::vector<std::pair<std::string, std::vector<double>>>;
YearState year_state(db::Connection& conn, std::int64_t employee_id, int year) {
    YearState out;
    for (const auto& r : rows(conn, employee_id, year)) {
        // A null ss_subject is noted as -1 so that it differs from a stored 0. City name, note and
        // the by_quarter flag are not in the list: a save that changes nothing else counts as no
        // change.
        std::vector<double> figures{static_cast<double>(r.integer("quarter")),
                                    static_cast<double>(r.integer("month")),
                                    r.is_null("ss_subject") ? -1.0 : r.real("ss_subject")};
        for (std::string_view f : STORED)
            figures.push_back(db::number_or_zero(r, f));
        out.emplace_back(r.text("through_date"), std::move(figures));
    }
    return out;
}

// The paydays after the saved rows, when the save changed the year at all.
std::vector<std::string> later_if_changed(db::Connection& conn, const db::Row& company,
                                          std::int64_t employee_id, int year, int quarter,
                                          const YearState& before) {
    // Must run after refigure. The state holds the capped ss_wages, so rows that were just written
    // and not yet capped could differ from `before` although the same pay was saved again.
    if (year_state(conn, employee_id, year) == before)
        return {};
    return paydays_after_rows(conn, company, employee_id, year, quarter);
}

// Two ways to the same caps. The plain one below reads this employee's rows alone; recap_year also
// brings in old-program checks and the person's other records. Both start from what the finished
// paychecks used, and neither opens a transaction, so the caller's has to cover them.
void refigure_with(db::Connection& conn, const db::Row& company, std::int64_t employee_id, int year,
                   const imported::YearBases& b) {
    // Old-program checks, or the same person at another company of the EIN, take the walk over
    // every record in pay order.
    if (imported::employee_has_year(conn, employee_id, year) ||
        employer::same_person_ids(conn, company, employee_id).size() > 1) {
        recap_year(conn, company, employee_id, year, b);
        return;
    }
    const bool no_futa = db::org_501c3_in(company, std::to_string(year));
    // Finished paychecks of this program are never figured again: the rows take what they left.
    const ProgramUse used = program_use(conn, company, employee_id, year);
    // The running totals start at the program's own use and then move row by row, so the order of
    // rows() (quarter, then month) decides which row loses wages to the cap.
    double ss_so_far = used.ss, futa_so_far = used.futa, uia_so_far = used.uia;
    for (const auto& row : rows(conn, employee_id, year)) {
        const std::int64_t id = row.integer("id");
        const double stored_ss = db::number_or_zero(row, "ss_wages");
        const double subject =
            row.is_null("ss_subject") ? stored_ss : db::number_or_zero(row, "ss_subject");
        // With a made-up base of 100,000 and 95,000 used, a row of 8,000 keeps 5,000 and the next
        // row gets 0. The cap always starts from the uncapped amount, so a row gets its wages back
        // when the base rises or other pay is removed.
        const double capped = r2(std::min(subject, std::max(0.0, b.ss_wage_base - ss_so_far)));
        ss_so_far += capped;
        // ss_subject is filled once the cap changes a row. Until then it stays null and ss_wages
        // itself is the uncapped amount.
        if (capped != stored_ss)
            conn.execute("UPDATE prior_wages SET ss_wages=?, ss_subject=? WHERE id=?",
                         {capped, subject, id});
        const double futa_subject = db::number_or_zero(row, "futa_subject");
        const double uia_subject = db::number_or_zero(row, "suta_subject");
        const double futa_wages =
            no_futa ? 0.0
                    : r2(std::min(futa_subject, std::max(0.0, b.futa_wage_base - futa_so_far)));
        const double uia_wages =
            r2(std::min(uia_subject, std::max(0.0, b.uia_wage_base - uia_so_far)));
        // The uncapped amount is added, not the capped one. The room left comes out the same
        // because it is floored at 0: with a base of 7,000 and 6,000 used, a row of 1,500 counts
        // 1,000, the total goes to 7,500, and the next row finds no room.
        futa_so_far += futa_subject;
        uia_so_far += uia_subject;
        const double ss = db::number_or_zero(row, "ss");
        const double medicare = db::number_or_zero(row, "medicare");
        const double total =
            r2(db::number_or_zero(row, "fit") + ss + medicare +
               db::number_or_zero(row, "addl_medicare") + db::number_or_zero(row, "mi_tax") +
               db::number_or_zero(row, "city_tax"));
        // The employer's social security and Medicare are set equal to what was withheld from the
        // employee, without Additional Medicare, which has no employer share. total_taxes holds
        // the employee's taxes alone; FUTA and UIA are kept beside it.
        conn.execute("UPDATE prior_wages SET futa_wages=?, suta_wages=?, futa=?, suta=?, er_ss=?, "
                     "er_medicare=?, total_taxes=? WHERE id=?",
                     {futa_wages, uia_wages, rounding::r2_times(futa_wages, b.futa_rate),
                      rounding::r2_times(uia_wages, b.uia_rate), ss, medicare, total, id});
    }
}

} // namespace

// ---- Reading, completing, checking ----

std::optional<double> num(std::optional<std::string_view> raw, std::string_view label,
                          std::vector<std::string>& errors) {
    const std::string s = text::strip(raw.value_or(std::string_view{}));
    // A box of nothing but "$" and "," is as good as blank.
    if (s.find_first_not_of("$, \t") == std::string::npos)
        return std::nullopt;
    // Read as every box of dollars is: no sign ("+500" and "-0" are refused, never saved as
    // 500.00 and 0.00), at most two places, at most what the savers take.
    const auto read = cents::read_box(s, {.label = std::string(label), .max = LARGEST_BEFORE});
    // A refused box returns nothing, just like a blank one. The sentence added to `errors` is the
    // one sign of the difference, so a caller has to look there before it takes the box as blank.
    if (!read) {
        errors.push_back(read.sentence);
        return std::nullopt;
    }
    return read.value;
}

std::string too_large(std::string_view label) {
    return std::string(label) + " can't be more than " + money::dollars(LARGEST_BEFORE);
}

// Each box is looked up as prefix plus key, and a field missing from the form counts as blank. No
// period comes back when every amount is blank or 0, even if a city, date or note was typed.
// Refusals are returned in that case too: one unreadable box alone gives no period and one
// refusal, so check the refusals before taking the quarter as cleared.
std::pair<std::optional<Period>, std::vector<Refusal>> parse_quarter(const Form& form,
                                                                     const std::string& prefix) {
    std::vector<Refusal> errors;
    Period p;
    bool any = false;
    auto field = [&](std::string_view name) -> std::optional<std::string_view> {
        auto it = form.find(prefix + std::string(name));
        if (it == form.end())
            return std::nullopt;
        return std::string_view(it->second);
    };
    for (const auto& in : INPUTS) {
        std::vector<std::string> said;
        if (auto v = num(field(in.key), in.label, said)) {
            // A typed 0 is stored although it doesn't make the period count as filled in. Its key
            // keeps fill_defaults from putting a figured amount into that box.
            p.amounts[std::string(in.key)] = *v;
            any = any || *v != 0.0;
        }
        for (auto& sentence : said)
            errors.push_back({in.key, std::move(sentence)});
    }
    p.city_name = text::strip(field("city_name").value_or(""));
    p.through_date = text::strip(field("through_date").value_or(""));
    p.note = text::strip(field("note").value_or(""));
    if (!any)
        return {std::nullopt, errors};
    return {p, errors};
}

// Nothing returned means the date is accepted, a blank one included. The savers don't refuse a
// date outside the span but quietly use its last day, so this is where the person typing learns of
// it.
std::optional<std::string> through_refusal(std::string_view typed, dates::Date first,
                                           dates::Date last) {
    const std::string t = text::strip(typed);
    if (t.empty())
        return std::nullopt;
    const auto d = dates::read_typed(t);
    if (d && *d >= first && *d <= last)
        return std::nullopt;
    // The box takes a date in either form, so both are named.
    return fmt::format("Last payday in the quarter must be a date from {} to {}, typed as "
                       "MM/DD/YYYY or YYYY-MM-DD",
                       dates::us(first), dates::us(last));
}

// Fills just the boxes whose key is absent; a typed 0 stays 0. With gross 1,000, a 401(k) of 100
// and Section 125 of 50, the federal and state wages become 850, and the social security, Medicare
// and FUTA wages 950, since retirement deferrals don't lower those. Deductions above the gross
// give 0, not a negative wage.
Period fill_defaults(const Period& v) {
    Period out = v;
    auto blank = [&](const char* key) { return !v.amounts.count(key); };
    const double gross = amount(v, "gross");
    const double deferrals =
        amount(v, "ded_401k") + amount(v, "ded_403b") + amount(v, "ded_simple");
    const double cafeteria = amount(v, "ded_125") + amount(v, "ded_hsa");
    if (blank("fit_wages"))
        out.amounts["fit_wages"] = r2(std::max(0.0, gross - deferrals - cafeteria));
    for (const char* key : {"ss_wages", "med_wages", "futa_subject"})
        if (blank(key))
            out.amounts[key] = r2(std::max(0.0, gross - cafeteria));
    // Copies the federal wages from `out`, so it must come after they were settled: a typed
    // federal figure carries over to the state box as well as a figured one.
    if (blank("state_wages"))
        out.amounts["state_wages"] = out.amounts["fit_wages"];
    // Beside a city's tax or name the city's wages are the pay the tax is figured on, as this
    // program's own paychecks figure them (only Section 125 and HSA come off): W-2 box 18 adds
    // the two, and a city's tax on wages the box leaves out is no W-2 a city accepts.
    if (blank("city_wages") && (amount(v, "city_tax") != 0 || !text::strip(v.city_name).empty()))
        out.amounts["city_wages"] = r2(std::max(0.0, gross - cafeteria));
    // Tips reported are social security tips (W-2 box 7), as far as the social security wages
    // they are part of go, whether typed or uploaded.
    if (const double tips = r2(amount(v, "tips_cash") + amount(v, "tips_charged"));
        blank("ss_tips") && tips > 0)
        out.amounts["ss_tips"] = r2(std::min(tips, std::max(0.0, out.amounts["ss_wages"])));
    // Comes last: try_emplace leaves existing amounts alone and gives the remaining boxes a 0, so
    // a completed period has every input key.
    for (std::string_view key : INPUT_KEYS)
        out.amounts.try_emplace(std::string(key), 0.0);
    // Set even when a value was given, because the UIA wages have no box of their own and are
    // taken to be the FUTA wages before the cap.
    out.amounts["suta_subject"] = out.amounts["futa_subject"];
    return out;
}

// Missing amounts read as 0, so a tax with no wages beside it is listed. The half cent keeps two
// equal amounts from differing by the rounding of doubles.
std::vector<Withheld> taxes_over_wages(const std::map<std::string, double>& v) {
    auto get = [&](std::string_view key) {
        auto it = v.find(std::string(key));
        return it == v.end() ? 0.0 : it->second;
    };
    std::vector<Withheld> out;
    for (const Withheld& w :
         {Withheld{"fit", "fit_wages", "federal"}, Withheld{"mi_tax", "state_wages", "Michigan"},
          Withheld{"city_tax", "city_wages", "city"}})
        if (get(w.tax) > get(w.wages) + 0.005)
            out.push_back(w);
    return out;
}

// Returns remarks for the person typing, not refusals; those come from refusals(). Missing keys
// count as 0, so it should be given completed amounts, or blank wage boxes will be remarked on as
// too low.
std::vector<std::string> check(const std::map<std::string, double>& v) {
    auto get = [&](std::string_view key) {
        auto it = v.find(std::string(key));
        return it == v.end() ? 0.0 : it->second;
    };
    std::vector<std::string> out;
    const double gross = get("gross"), fit_wages = get("fit_wages");
    if (fit_wages > gross + 0.005)
        out.push_back("Federal taxable wages are more than gross wages.");
    for (const Withheld& w : taxes_over_wages(v))
        out.push_back(fmt::format("{} ({}) is more than the {} taxable wages ({}).",
                                  box_label(w.tax), money::dollars(get(w.tax)), w.whose,
                                  money::dollars(get(w.wages))));
    const double ss_wages = get("ss_wages"), ss = get("ss");
    const double med_wages = get("med_wages"), medicare = get("medicare");
    // Allows a dollar or 0.2% of the wages, whichever is more, since tax rounded on each check
    // drifts from tax on the total. On wages of 10,000 the tax should be 620 and may be 20 off:
    // 635 passes, 645 is remarked on. A tax of 0 is left to the next loop, so that one box doesn't
    // get two remarks.
    if (ss != 0 && std::fabs(ss - ss_wages * 0.062) > std::max(1.00, ss_wages * 0.002))
        out.push_back("Social security withheld is not 6.2% of social security wages (" +
                      money::dollars(rounding::r2_times(ss_wages, 0.062)) +
                      "); please double-check.");
    struct NoTax {
        const char* label;
        double wages, tax, rate;
    };
    for (const NoTax& t : {NoTax{"Social security", ss_wages, ss, 0.062},
                           NoTax{"Medicare", med_wages, medicare, 0.0145}})
        if (t.wages != 0 && t.tax == 0)
            // The rate in printf's %g form: 0.0145 * 100 is 1.4500000000000002, written "1.45".
            out.push_back(std::string(t.label) + " wages of " + money::dollars(t.wages) +
                          " have no " + text::lower(t.label) + " tax withheld (" +
                          fmt::format("{:g}", t.rate * 100) + "% would be " +
                          money::dollars(rounding::r2_times(t.wages, t.rate)) +
                          "). If tax was withheld, type it in that box; Tallyworth does not "
                          "collect a missing amount from later checks.");
    // The same allowance as for social security: wages of 10,000 call for 145, give or take 20.
    // Additional Medicare has its own box and must not be typed into this one.
    if (medicare != 0 &&
        std::fabs(medicare - med_wages * 0.0145) > std::max(1.00, med_wages * 0.002))
        out.push_back("Medicare withheld is not 1.45% of Medicare wages (" +
                      money::dollars(rounding::r2_times(med_wages, 0.0145)) +
                      "); please double-check.");
    return out;
}

// An unknown key comes back as it is, so a message still names something.
std::string box_label(std::string_view key) {
    for (const Input& in : INPUTS)
        if (in.key == key)
            return std::string(in.label);
    return std::string(key);
}

// Cash tips are part of the gross but already in the employee's hands, so they come off; charged
// tips are paid in the check and stay in. Gross 1,000 with 100 of cash tips, 200 of taxes and 50
// of deductions leaves 650. The result may be negative.
double take_home(const std::map<std::string, double>& amounts) {
    const auto get = [&](std::string_view key) {
        const auto it = amounts.find(std::string(key));
        return it == amounts.end() ? 0.0 : it->second;
    };
    double out = get("gross") - get("tips_cash");
    for (std::string_view key : db::PRIOR_TAXES)
        out -= get(key);
    for (std::string_view key : db::PRIOR_DEDUCTIONS)
        out -= get(key);
    return r2(out);
}

// Expects a period completed by fill_defaults. On raw input a blank box reads as 0, and typed tips
// beside blank social security wages would be refused for no reason.
std::vector<Refusal> refusals(const Period& filled) {
    const auto get = [&](const char* key) { return amount(filled, key); };
    std::vector<Refusal> out;
    if (get("ss_tips") > get("ss_wages") + 0.005)
        out.push_back({"ss_tips", "Social security tips can't be more than the social security "
                                  "wages they are part of"});
    // beside the charged box when it holds some, since the two together are what is too much
    if (get("tips_cash") + get("tips_charged") > get("gross") + 0.005)
        out.push_back({get("tips_charged") > 0 ? "tips_charged" : "tips_cash",
                       "Cash and charged tips together can't be more than the gross wages they "
                       "are part of"});
    // A negative take-home is refused just when there is an after-tax deduction to blame. Without
    // one this rule says nothing.
    if (get("ded_post") > 0 && take_home(filled.amounts) < -0.005)
        out.push_back({"ded_post", "Other after-tax deductions can't be more than the pay left "
                                   "after the taxes, the other deductions and the cash tips"});
    if ((get("city_wages") != 0 || get("city_tax") != 0) && text::strip(filled.city_name).empty())
        out.push_back({"city_name", CITY_NEEDED});
    return out;
}

// A year of 0 means the same as none: every year. A row for a whole quarter has month 0 and so
// comes ahead of month rows of that quarter. refigure_with caps in this order, so changing it
// moves wages between rows.
db::Rows rows(db::Connection& conn, std::int64_t employee_id, std::optional<int> year) {
    if (year && *year != 0)
        return conn.query("SELECT * FROM prior_wages WHERE employee_id=? AND year=? "
                          "ORDER BY year, quarter, month",
                          {employee_id, std::int64_t{*year}});
    return conn.query("SELECT * FROM prior_wages WHERE employee_id=? ORDER BY year, quarter, month",
                      {employee_id});
}

// Puts the uncapped social security wages back in ss_wages, for showing and editing what was
// entered. The copies are not written to the database, and they must not be added up as wages
// under the base.
db::Rows entered_rows(db::Connection& conn, std::int64_t employee_id, int year) {
    db::Rows out = rows(conn, employee_id, year);
    for (auto& r : out)
        if (!r.is_null("ss_subject"))
            r.at("ss_wages") = r["ss_subject"];
    return out;
}

// ---- Query shape ----

const std::string& earlier_sql() {
    static const std::string sql = build_earlier_sql();
    return sql;
}

// Finds the quarters where `column` is known only as a quarter's total, including month rows that
// are shares of one, since they carry the same flag. No companies means no quarters, answered
// before any SQL is built.
std::set<int> quarters_typed_whole(db::Connection& conn,
                                   const std::vector<std::int64_t>& company_ids, int year,
                                   std::string_view column) {
    if (!is_stored(column))
        throw std::invalid_argument("Not an amount of pay before this program: " +
                                    std::string(column));
    std::set<int> out;
    if (company_ids.empty())
        return out;
    std::string marks;
    db::Params p;
    for (const std::int64_t id : company_ids) {
        marks += marks.empty() ? "?" : ",?";
        p.emplace_back(id);
    }
    p.emplace_back(std::int64_t{year});
    for (const auto& r :
         conn.query("SELECT DISTINCT quarter FROM prior_wages WHERE company_id IN (" + marks +
                        ") AND year=? AND by_quarter=1 AND " + std::string(column) + "<>0",
                    p))
        out.insert(static_cast<int>(r.integer("quarter")));
    return out;
}

std::optional<std::string> first_app_pay_date(db::Connection& conn, std::int64_t company_id) {
    return imported::first_real_pay_date(conn, company_id);
}

// ---- Saving ----

namespace {

// A month saved by month as the month view showed it, every amount as it was, while what it
// showed was a quarter's total or a share of one: its own figures are still not known.
bool still_quarter_share(const std::map<int, db::Row>& shown, int m, const Period& typed) {
    const auto it = shown.find(m);
    if (it == shown.end() || it->second.integer("by_quarter") == 0)
        return false;
    // Stored rows are complete while the typed month may have blank boxes, so it is completed
    // first; otherwise a blank box would look like a change. One box off by half a cent or more
    // makes the month's figures its own.
    const Period filled = fill_defaults(typed);
    for (std::string_view key : INPUT_KEYS)
        if (std::fabs(amount(filled, key) - db::number_or_zero(it->second, key)) >= 0.005)
            return false;
    return true;
}

} // namespace

std::vector<std::string> save(db::Connection& conn, const db::Row& company,
                              std::int64_t employee_id, int year, int quarter,
                              const std::optional<Period>& vals) {
    // import_period calls save inside its own transaction, so this one may be an inner one.
    db::Transaction tx(conn);
    refuse_while_finalizing(conn, company, employee_id, year);
    const YearState before = year_state(conn, employee_id, year);
    if (!vals) {
        delete_quarter(conn, employee_id, year, quarter);
    } else {
        const auto [q_first, q_last] = dates::quarter_bounds(year, quarter);
        const dates::Date through = through_within(vals->through_date, q_first, q_last);
        const Period v = fill_defaults(*vals);
        const auto months = conn.query_one(
            "SELECT COUNT(*) AS n FROM prior_wages WHERE employee_id=? AND year=? AND quarter=? "
            "AND COALESCE(month,0)>0",
            {employee_id, std::int64_t{year}, std::int64_t{quarter}});
        // Month rows are kept and corrected by the difference. Deleting and spreading anew would
        // throw away months that were typed one by one.
        if (months && months->integer("n") > 0) {
            put_difference_in_last_months(conn, employee_id, year, quarter, v);
        } else {
            delete_quarter(conn, employee_id, year, quarter);
            const auto parts =
                dates::paid_months(year, quarter, hire_date(conn, employee_id), through);
            const std::int64_t cid = company.integer("id");
            // Pay that falls in fewer than two months is not split: one row with month 0 stands
            // for the quarter.
            if (parts.size() < 2) {
                insert_row(conn, cid, employee_id, year, quarter, 0, through, v, true);
            } else {
                // Spread by calendar days: the months' own figures are not known.
                std::vector<double> days;
                for (const auto& p : parts)
                    days.push_back(static_cast<double>(p.days));
                // Each share starts as a full copy of the period, so that city and note go to
                // every month; the amounts are then replaced column by column. Over months of 31,
                // 31 and 30 days a total of 920 becomes 310, 310 and 300.
                std::vector<Period> shares(parts.size(), v);
                for (std::string_view f : STORED) {
                    const std::string key(f);
                    const auto spread = rounding::r2_spread(amount(v, key), days);
                    for (std::size_t i = 0; i < parts.size(); ++i)
                        shares[i].amounts[key] = spread[i];
                }
                for (std::size_t i = 0; i < parts.size(); ++i)
                    insert_row(conn, cid, employee_id, year, quarter, parts[i].month, parts[i].end,
                               shares[i], true);
            }
        }
    }
    // Also needed after a delete: the wage base the removed rows had used goes to the rows that
    // remain. It has to come before later_if_changed, which compares capped figures.
    refigure(conn, company, employee_id, year);
    auto later = later_if_changed(conn, company, employee_id, year, quarter, before);
    tx.commit();
    return later;
}

std::vector<std::string> save_months(db::Connection& conn, const db::Row& company,
                                     std::int64_t employee_id, int year,
                                     const std::map<int, Period>& months) {
    db::Transaction tx(conn);
    refuse_while_finalizing(conn, company, employee_id, year);
    const YearState before = year_state(conn, employee_id, year);
    // Must be read before the delete below. still_quarter_share compares the typed months with
    // what was shown, and afterwards nothing would be left to compare with.
    const auto shown = month_view(conn, employee_id, year);
    // The whole year is replaced: a month missing from `months` or left empty is gone after the
    // save. Entries outside 1 to 12 are skipped.
    conn.execute("DELETE FROM prior_wages WHERE employee_id=? AND year=?",
                 {employee_id, std::int64_t{year}});
    for (const auto& [m, vals] : months)
        if (m >= 1 && m <= 12 && !is_empty(vals))
            insert_month(conn, company.integer("id"), employee_id, year, m, vals,
                         still_quarter_share(shown, m, vals));
    refigure(conn, company, employee_id, year);
    auto later = later_if_changed(conn, company, employee_id, year, 0, before);
    tx.commit();
    return later;
}

std::vector<std::string> import_period(db::Connection& conn, const db::Row& company,
                                       std::int64_t employee_id, int year, int quarter,
                                       const std::optional<Period>& vals,
                                       const std::map<int, Period>& months) {
    db::Transaction tx(conn);
    refuse_while_finalizing(conn, company, employee_id, year);
    const YearState before = year_state(conn, employee_id, year);
    // Clearing the quarter first also steers save below: with no month rows left it writes the
    // uploaded total afresh instead of putting a difference into the old months.
    delete_quarter(conn, employee_id, year, quarter);
    if (!months.empty()) {
        // Months outside the quarter are passed over; for quarter 3 only 7 to 9 are written.
        for (const auto& [m, v] : months)
            if (m >= 3 * quarter - 2 && m <= 3 * quarter)
                insert_month(conn, company.integer("id"), employee_id, year, m, v);
        refigure(conn, company, employee_id, year);
    } else {
        save(conn, company, employee_id, year, quarter, vals);
    }
    // Uses the state from before the delete. The list save returns is dropped because save took
    // its own starting state after the quarter was already cleared, so uploading the same figures
    // again would look like a change there.
    auto later = later_if_changed(conn, company, employee_id, year, quarter, before);
    tx.commit();
    return later;
}

// One month row in the year is enough for "month", and that includes the shares save writes when
// it spreads a quarter's total.
std::string mode(db::Connection& conn, std::int64_t employee_id, int year) {
    const auto row = conn.query_one(
        "SELECT COUNT(*) AS n FROM prior_wages WHERE employee_id=? AND year=? AND month>0",
        {employee_id, std::int64_t{year}});
    return row && row->integer("n") > 0 ? "month" : "quarter";
}

std::map<int, db::Row> month_view(db::Connection& conn, std::int64_t employee_id, int year) {
    std::map<int, db::Row> out;
    for (auto& r : entered_rows(conn, employee_id, year)) {
        int m = static_cast<int>(r.integer("month"));
        if (m < 1 || m > 12) {
            // A whole quarter shows in the month of its last payday.
            const std::string d = r.text("through_date");
            // A quarter's row with a last payday of 2024-08-20 shows in month 8; without a
            // readable date it goes to the quarter's last month, 9 for quarter 3.
            m = dates::read_date(d) ? std::stoi(d.substr(5, 2))
                                    : 3 * static_cast<int>(r.integer("quarter"));
        }
        if (m < 1 || m > 12)
            continue;
        auto it = out.find(m);
        if (it == out.end()) {
            r.at("month") = std::int64_t{m};
            out.emplace(m, std::move(r));
            continue;
        }
        // Two rows can land in the same month when a quarter's row is placed beside a month row.
        // The amounts are added and the texts of the first row stay. The flag below sticks once
        // either row has it, since the sum is then no longer a month's own figure.
        for (std::string_view f : STORED)
            it->second.at(f) = r2(db::number_or_zero(it->second, f) + db::number_or_zero(r, f));
        if (r.integer("by_quarter") != 0)
            it->second.at("by_quarter") = std::int64_t{1};
    }
    return out;
}

// ---- Wage bases ----

void recap_year(db::Connection& conn, const db::Row& company, std::int64_t emp_id, int year) {
    recap_year(conn, company, emp_id, year, imported::bases(conn, company, year));
}

// Gathers earlier pay and old-program checks into one list by date and lets each take what is left
// of the bases. It reads uncapped amounts and writes capped ones, so running it again gives the
// same result. The rows of the person's other companies are written too, whichever company was
// passed in.
void recap_year(db::Connection& conn, const db::Row& company, std::int64_t emp_id, int year,
                const imported::YearBases& b) {
    const std::string y = std::to_string(year);
    const bool no_futa = db::org_501c3_in(company, y);

    // The person's earlier pay at every company of the EIN shares the bases, as their paychecks
    // do: all of it is capped in one walk, whichever company's save started it.
    std::vector<Entry> entries;
    for (const std::int64_t id : employer::same_person_ids(conn, company, emp_id)) {
        for (auto& p : rows(conn, id, year)) {
            // A row without a through date is placed at the end of its quarter, behind the dated
            // pay of that quarter.
            std::string date = p.text("through_date");
            if (date.empty())
                date = dates::iso(
                    dates::quarter_bounds(year, static_cast<int>(p.integer("quarter"))).second);
            // Braces evaluate from left to right, so the id is read before the row is moved away.
            entries.push_back({date, 0, p.integer("id"), std::move(p)});
        }
        for (auto& c :
             conn.query(std::string("SELECT pl.*, r.pay_date AS run_pay_date FROM pay_lines "
                                    "pl JOIN payroll_runs r ON r.id=pl.run_id WHERE "
                                    "pl.employee_id=? AND r.status='final' AND ") +
                            imported::IS_IMPORTED + " AND r.pay_date BETWEEN ? AND ?",
                        {id, y + "-01-01", y + "-12-31"}))
            entries.push_back({c.text("run_pay_date"), 1, c.integer("id"), std::move(c)});
    }
    // The caps depend on the order of pay, and the entries were gathered company by company, so
    // they can't be walked before this sort.
    std::sort(entries.begin(), entries.end());

    // What this program's finished paychecks took of the bases stays theirs: they are never
    // figured again, so the earlier pay and old-program checks take what they left.
    const ProgramUse used = program_use(conn, company, emp_id, year);
    double ss_so_far = used.ss, futa_so_far = used.futa, uia_so_far = used.uia, med_so_far = 0;
    for (const auto& e : entries) {
        const db::Row& row = e.row;
        double ss_before = 0, futa_before = 0;
        // Each kind keeps its uncapped wages differently: a row in ss_subject, or in ss_wages
        // while that is null, and a check through imported::before_caps. The UIA amount is read
        // from suta_subject for both.
        if (e.kind == 0) {
            ss_before =
                db::number_or_zero(row, row.is_null("ss_subject") ? "ss_wages" : "ss_subject");
            futa_before = db::number_or_zero(row, "futa_subject");
        } else {
            const imported::BeforeCaps own = imported::before_caps(row);
            ss_before = own.ss_wages;
            futa_before = own.futa_wages;
        }
        // With a made-up base of 100,000 and 70,000 used by paychecks, entries of 20,000, 15,000
        // and 5,000 keep 20,000, 10,000 and 0.
        const double ss_wages = r2(std::min(ss_before, std::max(0.0, b.ss_wage_base - ss_so_far)));
        ss_so_far += ss_wages;
        const double futa_subject = no_futa ? 0.0 : futa_before;
        const double futa_wages =
            r2(std::min(futa_subject, std::max(0.0, b.futa_wage_base - futa_so_far)));
        const double uia_subject = db::number_or_zero(row, "suta_subject");
        const double uia_wages =
            r2(std::min(uia_subject, std::max(0.0, b.uia_wage_base - uia_so_far)));
        futa_so_far += futa_subject;
        uia_so_far += uia_subject;
        const double futa = rounding::r2_times(futa_wages, b.futa_rate);
        const double uia = rounding::r2_times(uia_wages, b.uia_rate);
        const double med = db::number_or_zero(row, "med_wages");

        if (e.kind == 0) {
            const double total_taxes =
                r2(db::number_or_zero(row, "fit") + db::number_or_zero(row, "ss") +
                   db::number_or_zero(row, "medicare") + db::number_or_zero(row, "addl_medicare") +
                   db::number_or_zero(row, "mi_tax") + db::number_or_zero(row, "city_tax"));
            // Unlike refigure_with, this fills ss_subject each time, capped or not, so the
            // uncapped wages stay readable for the next run.
            conn.execute("UPDATE prior_wages SET ss_wages=?, ss_subject=?, futa_wages=?, "
                         "suta_wages=?, futa=?, suta=?, er_ss=?, er_medicare=?, total_taxes=? "
                         "WHERE id=?",
                         {ss_wages, ss_before, futa_wages, uia_wages, futa, uia,
                          db::number_or_zero(row, "ss"), db::number_or_zero(row, "medicare"),
                          total_taxes, e.id});
            med_so_far += med;
            continue;
        }
        // The wages above the threshold in one check are the excess after it less the excess
        // before it. With a threshold of 200,000 and 195,000 so far, a check of 10,000 has 5,000
        // above it, and a next one of 8,000 has 8,000 (13,000 less 5,000).
        const double t = b.addl_medicare_threshold;
        // Only a check that withheld Additional Medicare had wages above the threshold.
        const double addl_wages =
            db::number_or_zero(row, "addl_medicare") == 0.0
                ? 0.0
                : r2(std::max(0.0, med_so_far + med - t) - std::max(0.0, med_so_far - t));
        med_so_far += med;
        conn.execute("UPDATE pay_lines SET ss_wages=?, addl_med_wages=?, futa_subject=?, "
                     "futa_wages=?, futa=?, suta_wages=?, suta=?, er_ss=?, er_medicare=? "
                     "WHERE id=?",
                     {ss_wages, addl_wages, futa_subject, futa_wages, futa, uia_wages, uia,
                      db::number_or_zero(row, "ss"), db::number_or_zero(row, "medicare"), e.id});
    }
}

// Opens no transaction of its own. Call it inside the one that changed the rows, so that new
// amounts and old caps are never committed together.
void refigure(db::Connection& conn, const db::Row& company, std::int64_t employee_id, int year) {
    refigure_with(conn, company, employee_id, year, imported::bases(conn, company, year));
}

namespace {

// The first of the years of `pairs` (employee_id, year) with a payroll being finalized that pays
// that person in it: it pays lines figured with the wage bases as they stood, so they can't be
// figured again until it is final (refuse_while_finalizing's rule, for a whole company).
std::optional<int> year_being_finalized(db::Connection& conn, const db::Row& company,
                                        const db::Rows& pairs) {
    // Rarely is any payroll at all: one look at them all spares a query per person.
    if (!conn.query_one("SELECT 1 AS x FROM payroll_runs WHERE status='finalizing' LIMIT 1"))
        return std::nullopt;
    std::optional<int> first;
    for (const auto& pair : pairs) {
        const int year = static_cast<int>(pair.integer("year"));
        // A year not earlier than the one already found can't change the answer, so its query is
        // spared. The result is the earliest year, whatever the order of the pairs.
        if (first && *first <= year)
            continue;
        if (being_finalized(conn, company, pair.integer("employee_id"), year))
            first = year;
    }
    return first;
}

} // namespace

// Figures again every employee and year of the company that has earlier pay or finished
// old-program checks. UNION drops the pairs found in both. There is no transaction here: a caller
// that needs all or nothing must bring one.
void refigure_company(db::Connection& conn, const db::Row& company) {
    const std::int64_t cid = company.integer("id");
    const db::Rows pairs =
        conn.query("SELECT DISTINCT employee_id, year FROM prior_wages WHERE company_id=? "
                   "UNION SELECT DISTINCT pl.employee_id, CAST(substr(r.pay_date,1,4) AS "
                   "INTEGER) FROM pay_lines pl JOIN payroll_runs r ON r.id=pl.run_id WHERE "
                   "r.company_id=? AND r.status='final' AND r.run_type='imported'",
                   {cid, cid});
    // Checked for all pairs before the first write, so this refusal leaves no employee figured
    // again while others are not.
    if (const auto year = year_being_finalized(conn, company, pairs))
        throw YearBeingFinalized(*year);
    // The bases of a year are the same for each employee of the company, so they are looked up
    // once and passed on.
    std::map<int, imported::YearBases> by_year;
    for (const auto& pair : pairs) {
        const int year = static_cast<int>(pair.integer("year"));
        auto it = by_year.find(year);
        if (it == by_year.end())
            it = by_year.emplace(year, imported::bases(conn, company, year)).first;
        refigure_with(conn, company, pair.integer("employee_id"), year, it->second);
    }
}

std::map<std::string, double> employee_year_totals(db::Connection& conn, std::int64_t employee_id,
                                                   int year,
                                                   const std::vector<std::string>& fields) {
    if (fields.empty())
        throw std::invalid_argument("Name at least one column to add up.");
    std::string select;
    // Results are read back by position through the aliases f0, f1 and so on. A name that is not a
    // stored column never reaches the SQL text: a literal 0 is summed in its place, and the caller
    // still finds the name in the result.
    for (std::size_t i = 0; i < fields.size(); ++i)
        select += (i ? ", " : "") + std::string("COALESCE(SUM(") +
                  (is_stored(fields[i]) ? fields[i] : std::string("0")) + "),0) AS f" +
                  std::to_string(i);
    const auto row =
        conn.query_one("SELECT " + select + " FROM prior_wages WHERE employee_id=? AND year=?",
                       {employee_id, std::int64_t{year}});
    std::map<std::string, double> out;
    for (std::size_t i = 0; i < fields.size(); ++i)
        out[fields[i]] = row ? db::number_or_zero(*row, "f" + std::to_string(i)) : 0.0;
    return out;
}

bool has_any(db::Connection& conn, std::int64_t company_id, std::optional<int> year,
             bool with_imported) {
    // A year of 0 counts as no year, as in rows(), and is passed on to the old-program check as
    // none.
    const bool one_year = year && *year != 0;
    const auto row =
        one_year ? conn.query_one("SELECT COUNT(*) AS n FROM prior_wages WHERE company_id=? AND "
                                  "year=?",
                                  {company_id, std::int64_t{*year}})
                 : conn.query_one("SELECT COUNT(*) AS n FROM prior_wages WHERE company_id=?",
                                  {company_id});
    if (row && row->integer("n") > 0)
        return true;
    return with_imported && imported::has_any(conn, company_id, one_year ? year : std::nullopt);
}

// ---- Company quarters ----

std::optional<std::string> amount_problem(double amount, std::string_view label) {
    // Has to come first: NaN compares false with everything, so it would slip through both limits
    // below.
    if (!std::isfinite(amount))
        return fmt::format("{} must be a dollar amount like 1234.56", label);
    if (amount < 0)
        return fmt::format("{} can't be negative", label);
    if (amount > LARGEST_BEFORE)
        return too_large(label);
    return std::nullopt;
}

std::map<QuarterKey, db::Row> quarters(db::Connection& conn, std::int64_t company_id) {
    std::map<QuarterKey, db::Row> out;
    for (auto& r : conn.query("SELECT * FROM prior_quarters WHERE company_id=? ORDER BY year, "
                              "quarter",
                              {company_id})) {
        const QuarterKey k{static_cast<int>(r.integer("year")),
                           static_cast<int>(r.integer("quarter"))};
        out.emplace(k, std::move(r));
    }
    return out;
}

void save_quarter(db::Connection& conn, std::int64_t company_id, int year, int quarter,
                  std::optional<double> liability, std::optional<double> deposits_941,
                  std::optional<double> deposits_940, const std::string& note) {
    if (year < MIN_YEAR || year > MAX_YEAR || quarter < 1 || quarter > 4)
        throw std::invalid_argument(fmt::format("No calendar quarter {} Q{}", year, quarter));
    // The page's own labels, so a refusal reads like the page's.
    const std::array<std::pair<const char*, const std::optional<double>*>, 3> typed = {{
        {"Form 941 total tax", &liability},
        {"941 deposits", &deposits_941},
        {"940 deposits", &deposits_940},
    }};
    // Everything is checked before the transaction opens. A blank amount is skipped, and a refusal
    // names the box and quarter, such as "941 deposits 2024 Q3 can't be negative".
    for (const auto& [label, value] : typed)
        if (*value)
            if (auto problem =
                    amount_problem(**value, fmt::format("{} {} Q{}", label, year, quarter)))
                throw UserError(*problem);
    if (note.size() > NOTE_LIMIT)
        throw UserError(fmt::format("The note of {} Q{} can't be longer than {} characters.", year,
                                    quarter, NOTE_LIMIT));
    db::Transaction tx(conn);
    // A blank liability means not known, while a typed 0 is a figure and keeps the row. When the
    // liability is blank and both deposits are blank or 0 the row goes, and a note given with them
    // is not kept.
    if (!liability && deposits_941.value_or(0.0) == 0.0 && deposits_940.value_or(0.0) == 0.0) {
        tx.execute("DELETE FROM prior_quarters WHERE company_id=? AND year=? AND quarter=?",
                   {company_id, std::int64_t{year}, std::int64_t{quarter}});
    } else {
        // Replaces the whole row, so all columns are given. A blank liability is stored as null,
        // which readers take as not typed; blank deposits are stored as 0.
        tx.execute("INSERT OR REPLACE INTO prior_quarters (company_id, year, quarter, "
                   "liability_941, deposits_941, deposits_940, note, updated_at) VALUES "
                   "(?,?,?,?,?,?,?,CURRENT_TIMESTAMP)",
                   {company_id, std::int64_t{year}, std::int64_t{quarter},
                    liability ? db::Value{*liability} : db::Value{}, deposits_941.value_or(0.0),
                    deposits_940.value_or(0.0), note});
    }
    tx.commit();
}

// The flag tells a quarter with no rows from one whose rows add up to 0. quarter_liability needs
// that to decide whether the figure is known.
std::pair<double, bool> employee_rows_liability(db::Connection& conn, std::int64_t company_id,
                                                int year, int quarter) {
    const auto row = conn.query_one(std::string("SELECT ") + LIAB +
                                        " AS liab, COUNT(*) AS n FROM prior_wages WHERE "
                                        "company_id=? AND year=? AND quarter=?",
                                    {company_id, std::int64_t{year}, std::int64_t{quarter}});
    if (!row)
        return {0.0, false};
    return {r2(db::number_or_zero(*row, "liab")), row->integer("n") > 0};
}

QuarterBook quarter_book(db::Connection& conn, std::int64_t company_id,
                         std::optional<std::optional<std::string>> first_app_pay) {
    QuarterBook book;
    for (const auto& r : conn.query("SELECT year, quarter, liability_941, deposits_941, "
                                    "deposits_940 FROM prior_quarters WHERE company_id=?",
                                    {company_id})) {
        QuarterBook::Typed t;
        if (!r.is_null("liability_941"))
            t.liability = db::number_or_zero(r, "liability_941");
        t.deposits_941 = db::number_or_zero(r, "deposits_941");
        t.deposits_940 = db::number_or_zero(r, "deposits_940");
        book.typed[{static_cast<int>(r.integer("year")), static_cast<int>(r.integer("quarter"))}] =
            t;
    }
    for (const auto& r :
         conn.query(std::string("SELECT year, quarter, ") + LIAB +
                        " AS liab, COUNT(*) AS n FROM prior_wages WHERE company_id=? GROUP BY "
                        "year, quarter",
                    {company_id}))
        book.rows[{static_cast<int>(r.integer("year")), static_cast<int>(r.integer("quarter"))}] = {
            db::number_or_zero(r, "liab"), r.integer("n")};
    // Two layers of optional: an empty outer one means the caller didn't say, and the date is
    // looked up; an empty inner one is the caller's word that there is no such payday, and it is
    // taken as it is.
    book.first_app_pay = first_app_pay ? *first_app_pay : first_app_pay_date(conn, company_id);
    return book;
}

// Adds the pay before this program to the finished payrolls of the quarter and says whether the
// sum can be relied on as complete. The amount is returned even when `known` is false, so callers
// must look at both. Reads no database: pay and book have to describe the same company.
Liability quarter_liability(const db::Row& company, int year, int quarter, const QuarterPay& pay,
                            const QuarterBook& book, dates::Date today) {
    const QuarterKey key{year, quarter};
    const std::string first_iso = dates::iso(dates::quarter_bounds(year, quarter).first);
    const auto typed = book.typed.find(key);
    const auto rows = book.rows.find(key);
    const bool old_checks = pay.old_checks > 0;
    double before = 0;
    bool entered = false;
    if (typed != book.typed.end() && typed->second.liability) {
        // The company's own figure wins over the employees' rows; the old checks in it are
        // already among the finished payrolls.
        const double amount = *typed->second.liability;
        // pay.finished already includes the old-program checks, so their part comes off the typed
        // figure. Finished payrolls of 3,000, of which 1,800 are old checks, and a typed 5,000
        // give 3,200 before and 6,200 in all. A typed figure below the old checks adds 0, not a
        // negative amount.
        before = old_checks ? std::max(0.0, amount - r2(pay.old_liability)) : amount;
        entered = true;
    } else {
        // Employees' rows are added whole, since they don't hold the old-program checks. Such
        // checks alone are enough to count the quarter as entered.
        const bool rows_exist = rows != book.rows.end() && rows->second.second > 0;
        before = rows_exist ? r2(rows->second.first) : 0.0;
        entered = rows_exist || old_checks;
    }
    const auto& first_pay = book.first_app_pay;
    // Without a first payday the current year stands in, so a "no" to earlier pay covers this year
    // and later ones.
    const int first_year = first_pay && first_pay->size() >= 4
                               ? std::stoi(first_pay->substr(0, 4))
                               : static_cast<int>(std::chrono::year_month_day{today}.year());
    const bool said_no = db::column_text(company, "paid_before_app") == "no" && year >= first_year;
    // Known when something was entered, when the company said it paid nobody before, or when the
    // program's paydays began by the quarter's first day. A first payday of 2024-07-01 makes
    // quarter 3 known by itself; 2024-07-15 doesn't, since pay before that day could be missing.
    // Both dates are ISO text.
    const bool known = entered || said_no || (first_pay && *first_pay <= first_iso);
    return {r2(pay.finished + before), known};
}

Liability quarter_liability(db::Connection& conn, const db::Row& company, int year, int quarter,
                            dates::Date today) {
    const std::int64_t cid = company.integer("id");
    const auto [first, last] = dates::quarter_bounds(year, quarter);
    const auto fin = conn.query_one(
        "SELECT COALESCE(SUM(pl.fit + pl.ss + pl.er_ss + pl.medicare + pl.er_medicare + "
        "pl.addl_medicare),0) AS liab FROM pay_lines pl JOIN payroll_runs r ON r.id=pl.run_id "
        "WHERE r.company_id=? AND r.status='final' AND r.pay_date BETWEEN ? AND ?",
        {cid, dates::iso(first), dates::iso(last)});
    QuarterPay pay;
    pay.finished = fin ? db::number_or_zero(*fin, "liab") : 0.0;
    // Stands for yes or no, not a real count; quarter_liability only asks whether it is above 0.
    // The row count put in the book below is a 1 for the same reason.
    pay.old_checks = imported::quarter_has(conn, cid, year, quarter) ? 1 : 0;
    if (pay.old_checks > 0)
        pay.old_liability = imported::quarter_liability(conn, cid, year, quarter);
    // Only this quarter's typed figures and rows are read.
    QuarterBook book;
    const auto row = conn.query_one(
        "SELECT liability_941 FROM prior_quarters WHERE company_id=? AND year=? AND quarter=?",
        {cid, std::int64_t{year}, std::int64_t{quarter}});
    if (row) {
        QuarterBook::Typed t;
        if (!row->is_null("liability_941"))
            t.liability = db::number_or_zero(*row, "liability_941");
        book.typed[{year, quarter}] = t;
    }
    const auto [rows_amount, rows_exist] = employee_rows_liability(conn, cid, year, quarter);
    if (rows_exist)
        book.rows[{year, quarter}] = {rows_amount, 1};
    book.first_app_pay = first_app_pay_date(conn, cid);
    return quarter_liability(company, year, quarter, pay, book, today);
}

// Companies sharing an EIN file one Form 941, so their liabilities are added. The sum is known
// only if it is known for each of them; one open company leaves the whole open.
Liability employer_quarter_liability(db::Connection& conn, const db::Row& company, int year,
                                     int quarter, dates::Date today) {
    const db::Rows group = employer::group_rows(conn, company);
    if (group.size() < 2)
        return quarter_liability(conn, company, year, quarter, today);
    Liability out{0.0, true};
    for (const auto& c : group) {
        const Liability one = quarter_liability(conn, c, year, quarter, today);
        out.amount += one.amount;
        out.known = out.known && one.known;
    }
    out.amount = r2(out.amount);
    return out;
}

Liability lookback(db::Connection& conn, const db::Row& company, int year, dates::Date today) {
    Liability out{0.0, true};
    // The lookback runs from July two years back to June of the year before: for 2025 that is 2023
    // Q3 and Q4 and 2024 Q1 and Q2. One unknown quarter makes the result unknown, though its
    // amount is still added.
    for (const auto& [y, q] : {QuarterKey{year - 2, 3}, QuarterKey{year - 2, 4},
                               QuarterKey{year - 1, 1}, QuarterKey{year - 1, 2}}) {
        const Liability one = quarter_liability(conn, company, y, q, today);
        out.amount += one.amount;
        out.known = out.known && one.known;
    }
    out.amount = r2(out.amount);
    return out;
}

double deposits_before(db::Connection& conn, const std::vector<std::int64_t>& company_ids, int year,
                       int quarter, const std::string& kind) {
    // Any kind other than "940" reads the 941 deposits. The column is one of these two fixed
    // names, so `kind` itself never gets into the SQL.
    const std::string column = kind == "940" ? "deposits_940" : "deposits_941";
    double total = 0;
    for (auto id : company_ids) {
        const auto row = conn.query_one("SELECT " + column +
                                            " AS d FROM prior_quarters WHERE company_id=? AND "
                                            "year=? AND quarter=?",
                                        {id, std::int64_t{year}, std::int64_t{quarter}});
        if (row)
            total += db::number_or_zero(*row, "d");
    }
    return r2(total);
}

// ---- Michigan withholding paid before ----

std::optional<PeriodKey> read_period_key(std::string_view key) {
    // Gives -1 for anything but digits, and the range tests after each call turn that away. It
    // doesn't check the length, so it may be called only once the key is known to have seven
    // characters.
    const auto digits = [&](std::size_t from, std::size_t n) {
        int v = 0;
        for (std::size_t i = from; i < from + n; ++i) {
            if (key[i] < '0' || key[i] > '9')
                return -1;
            v = v * 10 + (key[i] - '0');
        }
        return v;
    };
    // Both forms have seven characters with a dash in the fifth place: 2024-07 and 2024-Q3.
    if (key.size() != 7 || key[4] != '-')
        return std::nullopt;
    const int year = digits(0, 4);
    if (year < MIN_YEAR || year > MAX_YEAR)
        return std::nullopt;
    if (key[5] == 'Q') {
        const int q = digits(6, 1);
        if (q < 1 || q > 4)
            return std::nullopt;
        return PeriodKey{year, q, true};
    }
    const int m = digits(5, 2);
    if (m < 1 || m > 12)
        return std::nullopt;
    return PeriodKey{year, m, false};
}

// A company with no filing frequency set is treated as monthly. Any other value, a yearly one
// included, is kept by quarter.
std::string mi_mode(const db::Row& company) {
    const std::string f = db::column_text(company, "mi_filing_frequency");
    return f.empty() || f == "monthly" ? "month" : "quarter";
}

std::string mi_key(int year, int n, const std::string& mode_name) {
    const bool month = mode_name == "month";
    if (n < 1 || n > (month ? 12 : 4))
        throw std::invalid_argument(
            fmt::format("No {} {} of a year", month ? "month" : "quarter", n));
    // The month is padded to two digits because read_period_key accepts seven characters and no
    // fewer: July 2024 is 2024-07.
    return month ? fmt::format("{}-{:02d}", year, n) : fmt::format("{}-Q{}", year, n);
}

std::pair<dates::Date, dates::Date> key_bounds(const std::string& key) {
    const auto k = read_period_key(key);
    if (!k)
        throw std::invalid_argument("Not a return period: " + key);
    return k->quarter ? dates::quarter_bounds(k->year, k->n) : dates::month_bounds(k->year, k->n);
}

std::map<std::string, double> mi_paid_saved(db::Connection& conn, std::int64_t company_id) {
    std::map<std::string, double> out;
    for (const auto& r : conn.query("SELECT period_key, amount FROM prior_mi_paid WHERE "
                                    "company_id=?",
                                    {company_id}))
        out[r.text("period_key")] = db::number_or_zero(r, "amount");
    return out;
}

void save_mi_paid(db::Connection& conn, std::int64_t company_id,
                  const std::vector<std::pair<std::string, std::optional<double>>>& values) {
    // Every entry is read before anything is written, so a refusal leaves every period as it was.
    std::vector<int> years;
    // `years` gets one entry for each value in the same order, so that the write loop can take
    // years[i] without reading the key again.
    for (const auto& [key, value] : values) {
        const auto k = read_period_key(key);
        if (!k)
            throw std::invalid_argument("Not a return period: " + key);
        if (value)
            if (auto problem =
                    amount_problem(*value, "Michigan withholding paid before Tallyworth, " + key))
                throw UserError(*problem);
        years.push_back(k->year);
    }
    db::Transaction tx(conn);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto& [key, value] = values[i];
        // No value removes the period. A 0 is stored as a row, and to mi_paid_missing that is an
        // answer: nothing was paid. Periods not named in `values` stay as they are.
        if (!value)
            tx.execute("DELETE FROM prior_mi_paid WHERE company_id=? AND period_key=?",
                       {company_id, key});
        else
            tx.execute("INSERT OR REPLACE INTO prior_mi_paid (company_id, year, period_key, "
                       "amount, updated_at) VALUES (?,?,?,?,CURRENT_TIMESTAMP)",
                       {company_id, std::int64_t{years[i]}, key, r2(*value)});
    }
    tx.commit();
}

std::pair<double, int> mi_paid_before(db::Connection& conn, std::int64_t company_id,
                                      const std::vector<std::string>& keys) {
    if (keys.empty())
        return {0.0, 0};
    const auto saved = mi_paid_saved(conn, company_id);
    double sum = 0;
    int n = 0;
    // Keys must match exactly: an amount saved for 2024-07 is not found under 2024-Q3. The count
    // lets the caller tell nothing saved from a saved 0.
    for (const auto& k : keys)
        if (auto it = saved.find(k); it != saved.end()) {
            sum += it->second;
            ++n;
        }
    return {r2(sum), n};
}

// Lists the periods that had pay before this program, old-program checks included, but no Michigan
// amount saved. A period without such pay is never missing.
std::vector<std::string> mi_paid_missing(db::Connection& conn, const db::Row& company,
                                         const std::vector<std::string>& keys) {
    const std::int64_t cid = company.integer("id");
    const auto saved = mi_paid_saved(conn, cid);
    std::vector<std::string> out;
    for (const auto& key : keys) {
        const auto [first, last] = key_bounds(key);
        const auto pay = conn.query_one("SELECT 1 AS x FROM " + earlier_sql() +
                                            " p WHERE p.company_id=? AND p.through_date BETWEEN ? "
                                            "AND ? LIMIT 1",
                                        {cid, dates::iso(first), dates::iso(last)});
        if (!pay)
            continue;
        // Can't be empty here: key_bounds above has already thrown for a key that doesn't read.
        const PeriodKey k = *read_period_key(key);
        bool entered = saved.count(key) > 0;
        if (k.quarter) {
            // Amounts may have been saved under the other filing frequency. For a quarter one
            // saved month is enough; for a month its quarter's entry counts, so 2024-08 is
            // answered by 2024-Q3, as (8 - 1) / 3 + 1 = 3.
            for (int m = 3 * k.n - 2; m <= 3 * k.n && !entered; ++m)
                entered = saved.count(mi_key(k.year, m, "month")) > 0;
        } else {
            entered = entered || saved.count(mi_key(k.year, (k.n - 1) / 3 + 1, "quarter")) > 0;
        }
        if (!entered)
            out.push_back(key);
    }
    return out;
}

} // namespace tw::prior
