/*
 * Cuts a period's salary down to the scheduled workdays it really covers, when someone is hired or
 * terminated inside the period or another payroll already paid some of its days. The overload with
 * a connection looks up those paid days and passes them to the one that does the arithmetic, which
 * answers nothing when the full salary stands. Its result carries the day lists as well as the
 * amount and the explanation, and `salary_week_coverage` reads the scheduled and employed lists to
 * get a share for each week.
 */
#include "engine/line/proration.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/line/prefill.hpp"
#include "store/row_numbers.hpp"
#include "timekeeping/base/schedule.hpp"

namespace tw::engine {
namespace {

using rounding::r2;

using db::column_text;

// A box read as Python's int() reads it: a number is cut toward zero, text must be a whole
// numeral; empty reads as 0. Anything else throws, naming the box.
std::int64_t whole_box(const db::Row& row, std::string_view column) {
    if (!row.has(column))
        return 0;
    const db::Value& v = row[column];
    if (std::holds_alternative<std::monostate>(v))
        return 0;
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return *i;
    if (const auto* d = std::get_if<double>(&v)) {
        // Converting NaN or infinity to an integer is undefined in C++, so they are refused before
        // the cast.
        if (!std::isfinite(*d))
            throw std::invalid_argument(std::string(column) + " is not a whole number");
        return static_cast<std::int64_t>(*d);
    }
    if (const auto* t = std::get_if<std::string>(&v)) {
        if (text::strip(*t).empty())
            return 0;
        if (auto n = numbers::read_int(*t))
            return *n;
    }
    throw std::invalid_argument(std::string(column) + " is not a whole number");
}

Date read_period_date(const db::Row& run, std::string_view column) {
    return parse_date(column_text(run, column));
}

} // namespace

// Whether a partial period is still paid at full salary. No company record means no.
bool salary_full_partial(const db::Row* company) {
    if (!company)
        return false;
    try {
        return whole_box(*company, "salary_full_partial") != 0;
    } catch (const std::invalid_argument&) {
        return false; // a value that is no whole number leaves the switch off
    }
}

// One range stands alone, two are joined by "and", and three read "A, B and C"; a range of one day
// shows a single date. No ranges give empty text.
std::string date_ranges_text(const std::vector<Piece>& ranges) {
    std::vector<std::string> parts;
    for (const auto& [first, last] : ranges)
        parts.push_back(first == last ? dates::us(first)
                                      : dates::us(first) + " to " + dates::us(last));
    if (parts.size() <= 1)
        return parts.empty() ? "" : parts[0];
    const std::string last = parts.back();
    parts.pop_back();
    return text::join(parts, ", ") + " and " + last;
}

// Works in stages: rule out lines that are never cut, find what shortens the period, count the
// days, then price and explain the result. An empty answer means the salary is not prorated, so
// callers must not read it as zero pay.
std::optional<SalaryProration> salary_proration(const db::Row& company, const db::Row& run,
                                                const db::Row& emp, const db::Row* inp,
                                                const PaidElsewhere* paid_other) {
    std::string run_type = column_text(run, "run_type");
    if (run_type.empty())
        run_type = "regular";
    const std::string pay_type = column_text(emp, "pay_type");
    // `rfind` from position 0 is a prefix test, so every pay type beginning with "salary" goes on,
    // "salary_nonexempt" included.
    if (run_type == "bonus" || pay_type.rfind("salary", 0) != 0 || salary_full_partial(&company))
        return std::nullopt;
    const Date ps = read_period_date(run, "period_start");
    const Date pe = read_period_date(run, "period_end");
    if (pe < ps)
        return std::nullopt;
    const auto [hire, term] = employed_dates(emp);

    // Days outside this period are dropped and repeated ones merge in the set, so a day can be
    // taken off once at most.
    std::set<Date> covered;
    if (paid_other)
        for (Date d : paid_other->covered)
            if (ps <= d && d <= pe)
                covered.insert(d);
    // Both comparisons are strict: a hire on the first day or a termination on the last day leaves
    // the whole period employed.
    const bool hired_in = hire && *hire > ps;
    const bool terminated_in = term && *term < pe;
    if (!hired_in && !terminated_in && covered.empty())
        return std::nullopt;
    // The exception holds only while no day is covered elsewhere; with covered days a fluctuating
    // workweek is cut too, or those days would be paid twice.
    std::string method = column_text(emp, "salary_method");
    if (pay_type == "salary_nonexempt" && method == "fww" && covered.empty())
        return std::nullopt; // a fluctuating workweek is never cut for a hire or termination

    // An employee without any workdays would leave nothing to count, so days 0 to 4 stand in.
    std::set<int> workdays = schedule::workdays(emp, &company);
    if (workdays.empty())
        workdays = {0, 1, 2, 3, 4};
    SalaryProration pr;
    for (Date d = ps; d <= pe; d += std::chrono::days{1})
        if (workdays.count(weekday(d)))
            pr.sched.push_back(d);
    // A short period may hold none of the workdays. Counting its calendar days instead keeps the
    // divisor above zero, as the period has at least one day.
    if (pr.sched.empty())
        for (Date d = ps; d <= pe; d += std::chrono::days{1})
            pr.sched.push_back(d);
    // The hire date and the termination date both count as employed.
    for (Date d : pr.sched)
        if ((!hire || d >= *hire) && (!term || d <= *term))
            pr.employed.push_back(d);
    // Covered days leave `paid_days` but stay in `employed`, so they lower the amount without
    // lowering the weekly shares figured from `employed`.
    for (Date d : pr.employed)
        if (!covered.count(d))
            pr.paid_days.push_back(d);
    pr.num = static_cast<int>(pr.paid_days.size());
    pr.den = static_cast<int>(pr.sched.size());
    if (pr.num >= pr.den)
        return std::nullopt; // the days lost were no scheduled workdays

    const double salary = numbers::number_or_zero(
        emp.has("salary_per_period") ? db::value_json(emp["salary_per_period"]) : json());
    if (!std::isfinite(salary))
        throw std::invalid_argument("salary_per_period is not a number");
    pr.full = r2(salary);
    // With 10 scheduled days and a hire on the sixth, 5 of 10 turns 2000.00 into 1000.00; if
    // another payroll covered 2 of those 5, 3 of 10 gives 600.00.
    pr.prorated = rounding::r2_share(pr.full, pr.num, pr.den);

    std::vector<std::string> reasons;
    if (hired_in)
        reasons.push_back("hired " + dates::with_weekday(*hire));
    if (terminated_in)
        reasons.push_back("terminated " + dates::with_weekday(*term));
    if (!covered.empty()) {
        // `paid_other` cannot be null here, since `covered` is filled from it alone. The set hands
        // its days over in date order.
        const std::string when =
            paid_other->prefix
                ? "through " + dates::us(paid_other->through)
                : date_ranges_text(date_ranges(std::vector<Date>(covered.begin(), covered.end())));
        reasons.push_back(fmt::format("{} already paid in payroll #{} ({})", when,
                                      paid_other->run_id, paid_other->group));
    }
    pr.reason = text::join(reasons, "; ");
    const std::string calc = fmt::format("{} of {} scheduled workdays ({}) = {} \u00d7 {}/{} = {}",
                                         pr.num, pr.den, pr.reason, money::dollars(pr.full), pr.num,
                                         pr.den, money::dollars(pr.prorated));
    // The line's tick changes the amount paid, not the calculation: `prorated` is still worked out
    // and quoted in the text. A value here that is no whole number throws, unlike the company's
    // switch.
    pr.override_ = inp && whole_box(*inp, "salary_full_ok") != 0;
    pr.text = pr.override_ ? "Full salary paid (" + money::dollars(pr.full) +
                                 "): 'Pay full salary this time' is ticked on this line. "
                                 "Prorated it would be " +
                                 calc + "."
                           : "Salary prorated: " + calc + ".";
    pr.amount = pr.override_ ? pr.full : pr.prorated;
    return pr;
}

std::optional<SalaryProration> salary_proration(db::Connection& conn, const db::Row& company,
                                                const db::Row& run, const db::Row& emp,
                                                const db::Row* inp) {
    std::optional<PaidElsewhere> paid;
    const std::string run_id = column_text(run, "id");
    // The lookup needs both ids; a payroll without an id is prorated by the hire and termination
    // dates alone.
    if (!run_id.empty() && emp.has("id")) {
        const std::int64_t emp_id = emp.integer("id");
        for (auto& [id, entry] : paid_in_other_groups(conn, run, std::vector<std::int64_t>{emp_id}))
            if (id == emp_id)
                paid = std::move(entry);
    }
    // The pointer refers to the local `paid`, which lives until the call returns.
    return salary_proration(company, run, emp, inp, paid ? &*paid : nullptr);
}

// Gives, for each week start, the employed part of that week's scheduled days. If a week has 5
// scheduled days and the employee starts on the third, the share is 3/5 = 0.6.
std::vector<double> salary_week_coverage(const SalaryProration& pr,
                                         const std::vector<std::string>& starts, Date pe) {
    const std::set<Date> sched(pr.sched.begin(), pr.sched.end());
    const std::set<Date> employed(pr.employed.begin(), pr.employed.end());
    std::vector<Date> begin;
    // Only the first ten characters are parsed, so anything after the date is ignored.
    for (const auto& s : starts)
        begin.push_back(parse_date(std::string_view(s).substr(0, 10)));
    std::vector<double> shares;
    for (std::size_t i = 0; i < begin.size(); ++i) {
        const Date a = begin[i];
        // A week ends after seven days, at the period's end or on the day before the next start,
        // whichever comes first, so no day falls in two weeks. The starts must be in ascending
        // order for this. A week beginning before the period is harmless, since days outside
        // `sched` are not counted.
        Date b = std::min(a + std::chrono::days{6}, pe);
        if (i + 1 < begin.size())
            b = std::min(b, begin[i + 1] - std::chrono::days{1});
        int in_sched = 0, in_employed = 0;
        for (Date d = a; d <= b; d += std::chrono::days{1})
            if (sched.count(d)) {
                ++in_sched;
                if (employed.count(d))
                    ++in_employed;
            }
        // six places, rounded on the binary value as the weekly hours around it are
        shares.push_back(in_sched == 0 ? 1.0
                                       : rounding::half_even_on_binary(
                                             static_cast<double>(in_employed) / in_sched, 6));
    }
    return shares;
}

} // namespace tw::engine
