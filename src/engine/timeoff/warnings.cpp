#include "engine/timeoff/warnings.hpp"

#include <fmt/format.h>

#include "core/dates.hpp"
#include "core/text.hpp"
#include "engine/leave/available.hpp"
#include "engine/timeoff/balance.hpp"
#include "timekeeping/timeoff/timeoff.hpp"

namespace tw::timeoff {

namespace {

// A kind's words in the middle of a sentence; a kind the program doesn't know stays as stored.
std::string kind_words(std::string_view kind) {
    for (const auto& [key, label] : KINDS)
        if (kind == key)
            return text::lower(label);
    return std::string(kind);
}

} // namespace

db::Rows overlaps(db::Connection& conn, std::int64_t company_id, std::int64_t emp_id,
                  const std::string& start, const std::string& end,
                  std::optional<std::int64_t> exclude_id) {
    const std::int64_t leave_out = exclude_id && *exclude_id != 0 ? *exclude_id : -1;
    return conn.query("SELECT id, kind, start_date, end_date, status FROM time_off_requests "
                      "WHERE company_id = ? AND employee_id = ? AND status IN ('pending', "
                      "'approved') AND start_date <= ? AND end_date >= ? AND id <> ? ORDER BY "
                      "start_date, id",
                      {company_id, emp_id, end, start, leave_out});
}

std::vector<std::string> warnings(db::Connection& conn, const db::Row& company, const db::Row& emp,
                                  std::string_view kind, double amount, std::int64_t rid,
                                  Reader reader, places::Audience audience) {
    const bool employer = reader == Reader::employer;
    const std::string today = dates::iso(dates::local_today());
    const auto req = get(conn, company.integer("id"), rid);
    const std::optional<int> year =
        req ? req_year(company, &emp, kind, req->text("start_date")) : std::nullopt;
    const Check c = check(conn, company, emp, kind, amount, today, rid, year);
    const std::string unit = unit_for(emp, kind);
    std::vector<std::string> out;

    if (req) {
        const std::string start = req->text("start_date"), end = req->text("end_date");
        for (const auto& o :
             overlaps(conn, company.integer("id"), emp.integer("id"), start, end, rid)) {
            const std::string o_start = o.text("start_date"), o_end = o.text("end_date");
            out.push_back(fmt::format(
                "This overlaps {}request #{} ({}, {}{}, {}). Cancel {}one of them if it is a "
                "duplicate.",
                employer ? "" : "your ", o.integer("id"), kind_words(o.text("kind")), o_start,
                o_end != o_start ? " to " + o_end : "", text::lower(status_label(o.text("status"))),
                employer ? "or deny " : ""));
        }
        if (unit == "hours") {
            const dates::Date s = dates::parse_date(start), e = dates::parse_date(end);
            const double sug = default_amount(emp, kind, company, s, e, &conn);
            if (sug > 0 && amount > sug * 1.5 + 0.01)
                out.push_back(fmt::format(
                    "{} is more than the scheduled {} for those dates; check the amount.",
                    text::quantity(amount, "hour"), text::quantity(sug, "hour")));
            if ((kind == "vacation" || kind == "sick") && amount > sug + 0.01) {
                const auto hol = paid_holidays_for(&conn, company, emp, s, e);
                if (!hol.empty()) {
                    std::vector<std::string> named;
                    for (const auto& [day, name] : hol)
                        named.push_back(
                            fmt::format("{} ({})", name, dates::short_with_weekday(day)));
                    const bool one = hol.size() == 1;
                    out.push_back(fmt::format("Includes {}, which {} already paid as a holiday. "
                                              "Leave the amount blank to use the scheduled {} "
                                              "without {}.",
                                              text::join(named, ", "), one ? "is" : "are",
                                              text::quantity(sug, "hour"), one ? "it" : "them"));
                }
            }
        }
    }

    if (!c.available) {
        if (kind == "vacation" && employer)
            out.push_back(places::untracked_vacation_warning(audience));
    } else if (!c.fits) {
        out.push_back(fmt::format(
            "More than the {} balance: {} available now, {} already requested.", kind_words(kind),
            in_unit(engine::balance_shown(*c.available), unit), in_unit(c.held, unit)));
    }
    if (kind == "sick" && employer)
        out.push_back("Michigan's Earned Sick Time Act limits when sick time can be refused; check "
                      "before denying it.");
    return out;
}

} // namespace tw::timeoff
