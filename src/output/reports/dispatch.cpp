#include "output/reports/dispatch.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "engine/prior/prior.hpp"
#include "engine/rules/workcomp.hpp"
#include "output/figures/totals.hpp"
#include "output/reports/940.hpp"
#include "output/reports/941.hpp"
#include "output/reports/checks.hpp"
#include "output/reports/deposits.hpp"
#include "output/reports/earnings.hpp"
#include "output/reports/garnish.hpp"
#include "output/reports/leave.hpp"
#include "output/reports/michigan.hpp"
#include "output/reports/summary.hpp"
#include "output/reports/uia.hpp"
#include "output/reports/w2.hpp"
#include "output/reports/workcomp.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"

namespace tw::reports {

namespace {

// What a builder reads of the request.
struct Request {
    db::Connection& conn;
    const db::Row& company;
    const Args& args;
    dates::Date today;
    int year = 0, quarter = 0, month = 0;

    // The value of `name`; a missing name and an empty text are the same.
    std::string value(std::string_view name) const {
        const auto it = args.find(name);
        return it == args.end() ? std::string() : text::strip(it->second);
    }
    // The value exactly as sent ("" when not sent).
    std::string raw(std::string_view name) const {
        const auto it = args.find(name);
        return it == args.end() ? std::string() : it->second;
    }
    bool given(std::string_view name) const { return args.find(name) != args.end(); }
};

// A whole number typed in the address (blanks around it allowed); nothing when none is given.
// A value that isn't one is refused with `sentence`.
std::optional<int> whole(const Args& args, std::string_view name, const char* sentence) {
    const auto it = args.find(name);
    if (it == args.end() || text::strip(it->second).empty())
        return std::nullopt;
    const std::string typed = text::strip(it->second);
    const auto v = typed.find('_') == std::string::npos ? numbers::read_int(typed) : std::nullopt;
    if (!v || *v < -1000000 || *v > 1000000)
        throw UserError(sentence);
    return static_cast<int>(*v);
}

// The year, quarter and month as a kind uses them: each within its range, or refused.
int year_of(const Request& rq) {
    if (rq.year < dates::FIRST_TYPED_YEAR || rq.year > dates::LAST_TYPED_YEAR)
        throw UserError(fmt::format("Choose a year from {} to {}.", dates::FIRST_TYPED_YEAR,
                                    dates::LAST_TYPED_YEAR));
    return rq.year;
}
int quarter_of_request(const Request& rq) {
    if (rq.quarter < 1 || rq.quarter > 4)
        throw UserError("Choose a quarter from 1 to 4.");
    return rq.quarter;
}
int month_of(const Request& rq) {
    if (rq.month < 1 || rq.month > 12)
        throw UserError("Choose a month from 1 to 12.");
    return rq.month;
}

const std::array<const char*, 12> MONTH_NAMES = {"January",   "February", "March",    "April",
                                                 "May",       "June",     "July",     "August",
                                                 "September", "October",  "November", "December"};

Report summary(const Request& rq) {
    const std::string period = rq.value("period");
    const int year = year_of(rq);
    if (period == "month") {
        const int m = month_of(rq);
        const auto [first, last] = month_range(year, m);
        return withholding_summary(rq.conn, rq.company, first, last,
                                   fmt::format("{} {}", MONTH_NAMES[m - 1], year));
    }
    if (period == "year") {
        const auto [first, last] = year_range(year);
        return withholding_summary(rq.conn, rq.company, first, last, fmt::format("Year {}", year));
    }
    const int q = quarter_of_request(rq);
    const auto [first, last] = quarter_range(year, q);
    return withholding_summary(rq.conn, rq.company, first, last, fmt::format("Q{} {}", q, year));
}

// Michigan withholding by month or by quarter: as asked, else as the company files it, so a
// quarterly filer's return shows what was paid for the quarter and its months together.
Report michigan_5080(const Request& rq) {
    const int year = year_of(rq);
    const std::string period = rq.given("period") ? rq.value("period") : prior::mi_mode(rq.company);
    if (period == "month")
        return mi5080(rq.conn, rq.company, year, month_of(rq));
    return mi5080(rq.conn, rq.company, year, 0, quarter_of_request(rq));
}

// The employee asked for by id; refused with a sentence when it isn't a number.
std::int64_t employee_of(const Request& rq) {
    const std::string typed = rq.value("employee_id");
    const auto id = typed.find('_') == std::string::npos ? numbers::read_int(typed) : std::nullopt;
    if (!id || *id <= 0)
        throw UserError("Choose an employee from the list.");
    return *id;
}

Report w2(const Request& rq) {
    const int year = year_of(rq);
    if (!rq.value("employee_id").empty())
        return w2_single(rq.conn, rq.company, year, employee_of(rq));
    return w2_w3_report(rq.conn, rq.company, year);
}

Report earnings(const Request& rq) {
    // the record is of one employee: without one there is no such report
    if (!rq.given("employee_id"))
        throw UnknownReport("earnings");
    return earnings_record(rq.conn, rq.company, employee_of(rq), year_of(rq));
}

// The day the balances are counted to: today when none is given; a text that is no date of
// the typed years is refused, never handed on to fail deeper down.
Report leave(const Request& rq) {
    const std::string as_of = rq.value("as_of");
    if (as_of.empty())
        return leave_report(rq.conn, rq.company, dates::iso(rq.today));
    const auto day = dates::read_typed(as_of);
    if (!day)
        throw UserError(dates::typed_refusal("The as-of date", as_of));
    return leave_report(rq.conn, rq.company, dates::iso(*day));
}

Report checks(const Request& rq) {
    const auto [first, last] = year_range(year_of(rq));
    return check_register(rq.conn, rq.company, first, last);
}

Report garnishments(const Request& rq) {
    const int year = year_of(rq);
    if (rq.value("period") == "quarter") {
        const int q = quarter_of_request(rq);
        const auto [first, last] = quarter_range(year, q);
        return garnish_report(rq.conn, rq.company, first, last, fmt::format("Q{} {}", q, year));
    }
    const auto [first, last] = year_range(year);
    return garnish_report(rq.conn, rq.company, first, last, fmt::format("Year {}", year));
}

// The span of the workers' compensation report: the request's start and end, each blank one the
// policy year's (the policy year holding today); reversed dates are swapped. A date that doesn't
// read is refused, never replaced.
Report workcomp_payroll(const Request& rq) {
    const auto [policy_start, policy_end] = workcomp::policy_year(rq.company, rq.today);
    auto read = [&](const char* key, const char* label, dates::Date blank) {
        const std::string typed = rq.value(key);
        if (typed.empty())
            return blank;
        const auto day = dates::read_typed(typed);
        if (!day)
            throw UserError(fmt::format("The workers' comp report's {} date must be a day of the "
                                        "years {} to {} written like 2026-07-01.",
                                        label, dates::FIRST_TYPED_YEAR, dates::LAST_TYPED_YEAR));
        return *day;
    };
    dates::Date first = read("start", "From", policy_start);
    dates::Date last = read("end", "To", policy_end);
    if (last < first)
        std::swap(first, last);
    return workcomp::report(rq.conn, rq.company, dates::iso(first), dates::iso(last));
}

using Builder = std::function<Report(const Request&)>;

// The builder of each kind of the catalogue.
const std::map<std::string_view, Builder>& builders() {
    static const std::map<std::string_view, Builder> table = {
        {"summary", summary},
        {"941",
         [](const Request& rq) {
             return form_941(rq.conn, rq.company, year_of(rq), quarter_of_request(rq));
         }},
        {"940", [](const Request& rq) { return form_940(rq.conn, rq.company, year_of(rq)); }},
        {"mi5080", michigan_5080},
        {"mi5081", [](const Request& rq) { return mi5081(rq.conn, rq.company, year_of(rq)); }},
        {"uia1028",
         [](const Request& rq) {
             // full SSNs only when asked for exactly so
             return uia_1028(rq.conn, rq.company, year_of(rq), quarter_of_request(rq),
                             rq.raw("full_ssn") == "1");
         }},
        {"w2", w2},
        {"deposits",
         [](const Request& rq) {
             return deposit_schedule(rq.conn, rq.company, year_of(rq), rq.today);
         }},
        {"leave", leave},
        {"earnings", earnings},
        {"checks", checks},
        {"garnish", garnishments},
        {"workcomp", workcomp_payroll},
    };
    return table;
}

} // namespace

namespace {

// The return a worksheet is of, as its mark names it: (form key, period key); none for a report
// that is no return's.
std::optional<std::pair<std::string, std::string>> filed_as(const Request& rq,
                                                            std::string_view kind) {
    const std::string quarter = fmt::format("{}-Q{}", rq.year, rq.quarter);
    if (kind == "941")
        return std::pair{std::string("941"), quarter};
    if (kind == "uia1028")
        return std::pair{std::string("uia"), quarter};
    if (kind == "940" || kind == "mi5081")
        return std::pair{std::string(kind), std::to_string(rq.year)};
    if (kind == "mi5080") {
        const std::string period =
            rq.given("period") ? rq.value("period") : prior::mi_mode(rq.company);
        return std::pair{std::string("mi5080"),
                         period == "month" ? fmt::format("{}-{:02d}", rq.year, rq.month) : quarter};
    }
    return std::nullopt;
}

// A request's year, quarter and month as sent, or today's where none was: read for every kind
// before the kind is looked at, so a bad value fails any report.
Request request_of(db::Connection& conn, const db::Row& company, const Args& args,
                   dates::Date today) {
    const std::string iso_today = dates::iso(today);
    const std::chrono::year_month_day ymd{today};
    const int year = whole(args, "year", "The year must be a whole number, like 2026.")
                         .value_or(static_cast<int>(ymd.year()));
    const int quarter = whole(args, "quarter", "Choose a quarter from 1 to 4.")
                            .value_or(dates::quarter_of(iso_today));
    const int month = whole(args, "month", "Choose a month from 1 to 12.")
                          .value_or(static_cast<int>(static_cast<unsigned>(ymd.month())));
    return Request{conn, company, args, today, year, quarter, month};
}

} // namespace

std::optional<std::pair<std::string, std::string>>
filed_return(db::Connection& conn, const db::Row& company, std::string_view kind, const Args& args,
             dates::Date today) {
    return filed_as(request_of(conn, company, args, today), kind);
}

Report build(db::Connection& conn, const db::Row& company, std::string_view kind, const Args& args,
             dates::Date today) {
    const Request rq = request_of(conn, company, args, today);

    const auto& table = builders();
    const auto it = table.find(kind);
    if (it == table.end())
        throw UnknownReport(std::string(kind));
    // the report and its employer note from one state of the data
    const db::ReadSnapshot one_state(conn);
    Report rep = it->second(rq);

    if (is_employer_kind(kind)) {
        const db::Rows rows = employer::group_rows(conn, company);
        if (rows.size() > 1) {
            std::vector<std::string> names;
            for (const auto& r : rows)
                names.push_back(db::column_text(r, "name"));
            rep.notes.insert(rep.notes.begin(),
                             employer_note(db::column_text(company, "ein"), names));
            rep.employer_companies = std::move(names);
        }
    }
    return rep;
}

} // namespace tw::reports
