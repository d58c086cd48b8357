#include "output/timeoff/whosoff.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <stdexcept>

#include "core/dates.hpp"
#include "core/text.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "timekeeping/holidaypay/birthday.hpp"
#include "timekeeping/holidays/holidays.hpp"
#include "timekeeping/holidays/whosoff.hpp"
#include "timekeeping/timeoff/timeoff.hpp"

namespace tw::whosoff {

namespace {

using dates::Date;

int weekday(Date d) {
    return static_cast<int>(std::chrono::weekday{d}.iso_encoding()) - 1; // Monday 0
}

// The column's text with surrounding blanks removed.
std::string trimmed(const db::Row& row, const char* column) {
    return text::strip(db::column_text(row, column));
}

std::string full_name(const db::Row& r) {
    return db::column_text(r, "first_name") + " " + db::column_text(r, "last_name");
}

// Runs `work`; false when it failed on data it can't use (a missing key, a bad value, a wrong
// type), which leaves that one entry out. Every other failure goes on to the caller.
template <class Work> bool usable(Work&& work) {
    try {
        work();
        return true;
    } catch (const std::invalid_argument&) {
    } catch (const std::out_of_range&) {
    } catch (const std::domain_error&) {
    } catch (const nlohmann::json::exception&) {
    }
    return false;
}

// The employee columns the amount words and the birthday day off read: never the whole row,
// which holds sealed values the list has no use for.
constexpr const char* SCHEDULE_COLUMNS =
    "e.scheduled_hours_day, e.scheduled_hours_week, e.scheduled_days_week, e.week_schedule, "
    "e.work_days, e.vac_method";

void add_requests(db::Connection& conn, const db::Row& company, Date start, Date end, Date now,
                  std::vector<Row>& rows) {
    for (const auto& r : conn.query(
             std::string("SELECT t.id, t.employee_id, t.kind, t.status, t.start_date, t.end_date, "
                         "t.amount, t.unit, t.note, t.source, e.first_name, e.last_name, ") +
                 SCHEDULE_COLUMNS +
                 " FROM time_off_requests t JOIN employees e ON e.id = t.employee_id WHERE "
                 "t.company_id = ? AND t.status IN ('pending', 'approved') AND t.start_date <= ? "
                 "AND t.end_date >= ? AND COALESCE(e.active, 1) = 1 ORDER BY t.start_date, "
                 "e.last_name",
             {company.integer("id"), dates::iso(end), dates::iso(start)})) {
        Row row;
        row.start = dates::parse_date(db::column_text(r, "start_date").substr(0, 10));
        row.end = dates::parse_date(db::column_text(r, "end_date").substr(0, 10));
        row.when = span_text(row.start, row.end);
        row.who = full_name(r);
        row.kind = db::column_text(r, "kind");
        row.what = timeoff::kind_label(row.kind);
        row.status = db::column_text(r, "status") == "approved" ? "approved" : "waiting";
        if (!usable([&] {
                row.amount = timeoff::amount_text(db::number_or_zero(r, "amount"),
                                                  db::column_text(r, "unit"), &r);
            }))
            row.amount.clear();
        row.today = row.start <= now && now <= row.end;
        row.note = db::column_text(r, "note");
        row.rid = r.integer("id");
        row.source = db::column_text(r, "source");
        row.emp_id = r.integer("employee_id");
        rows.push_back(std::move(row));
    }
}

void add_birthdays(db::Connection& conn, const db::Row& company, Date start, Date end, Date now,
                   std::vector<Row>& rows) {
    if (!holidays::bday_auto(company))
        return;
    // A day off lies in its birthday's workweek, so the paid days off a week either side of the
    // window are all it can meet: read once for everyone rather than once per employee.
    std::set<Date> off;
    const bool have_off = usable([&] {
        for (const auto& o : holidays::occurrences(conn, company, start - std::chrono::days(7),
                                                   end + std::chrono::days(7)))
            if (o.paid && o.observed)
                off.insert(*o.observed);
    });
    std::set<int> years;
    for (const Date d : {start, end})
        years.insert(int(std::chrono::year_month_day(d).year()));
    const auto emps = conn.query(
        "SELECT e.id, e.first_name, e.last_name, e.birth_date, e.hire_date, e.term_date, "
        "e.pay_type, " +
            std::string(SCHEDULE_COLUMNS) +
            " FROM employees e WHERE e.company_id = ? AND COALESCE(e.active, 1) = 1 AND "
            "COALESCE(e.birth_date, '') <> '' ORDER BY e.last_name, e.first_name, e.id",
        {company.integer("id")});
    for (const auto& e : emps)
        for (const int y : years) {
            // The day off lies in the birthday's own workweek, so a birthday more than six days
            // from the window can't give one: left out before the costlier look at its week.
            std::optional<Date> born;
            if (!usable([&] { born = holidays::birthday_in(e, y); }) || !born ||
                *born < start - std::chrono::days(6) || *born > end + std::chrono::days(6))
                continue;
            std::optional<Date> day_off;
            if (!usable([&] {
                    day_off =
                        holidays::birthday_observed(conn, company, e, y, have_off ? &off : nullptr)
                            .day_off;
                }))
                continue;
            if (!day_off || *day_off < start || *day_off > end)
                continue;
            // The new hire's waiting period; without a hire date there is none.
            if (const auto from = holidays::bday_eligible_from(company, e);
                from && *day_off < *from)
                continue;
            Row row;
            row.start = row.end = *day_off;
            row.when = dates::short_with_weekday(*day_off);
            row.who = full_name(e);
            row.what = "Birthday holiday";
            row.kind = "birthday_auto";
            row.today = *day_off == now;
            row.emp_id = e.integer("id");
            rows.push_back(std::move(row));
        }
}

void add_holidays(db::Connection& conn, const db::Row& company, Date start, Date end, Date now,
                  std::vector<Row>& rows) {
    std::vector<holidays::Occurrence> occ;
    if (!usable([&] { occ = holidays::occurrences(conn, company, start, end); }))
        return; // the other rows stay
    for (const auto& o : occ) {
        if (!o.paid || !o.observed || *o.observed < start || *o.observed > end)
            continue;
        Row row;
        row.start = row.end = *o.observed;
        row.when = dates::short_with_weekday(*o.observed);
        row.who = "Everyone";
        row.what = "Paid holiday: " + o.name;
        row.kind = "holiday";
        row.today = *o.observed == now;
        row.row_id = holiday_row_id(o.key, o.actual);
        rows.push_back(std::move(row));
    }
}

int year_of(Date d) {
    return int(std::chrono::year_month_day(d).year());
}

// A header value on one line: a name typed with a line break must not make a message that
// can't be sent, nor a header of its own.
std::string one_line(std::string s) {
    for (char& ch : s)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f)
            ch = ' ';
    return s;
}

const char* const MAY_HAVE_ARRIVED =
    "the connection to the mail server was lost as it went out, so it may have arrived: ";

// How one e-mail went: `reason` is empty when it went out; `may_have_arrived` when the connection
// was lost after the server had the whole message.
struct Outcome {
    std::string reason;
    bool may_have_arrived = false;
};

// Sends one plain-text e-mail with the company's mail settings. The session is always ended,
// whether sending worked or not.
Outcome send_one(db::Connection& conn, const db::Row& company, const std::string& to,
                 const std::string& subject, const std::string& body,
                 const mailer::Connect& connect) {
    if (!mailer::valid_email(to))
        return {"no valid address"};
    if (!mailer::smtp_ready(company).empty())
        return {"Email settings aren't set up"};
    try {
        mailer::Message m = mailer::base_message(company, to, one_line(subject));
        m.body = body;
        (void)m.bytes(); // a message that can't be written fails here, before any connection
        mailer::SessionPtr session =
            connect ? connect(conn, company) : mailer::connect(conn, company);
        try {
            session->send(m);
        } catch (...) {
            mailer::quit(*session);
            throw;
        }
        mailer::quit(*session);
    } catch (const mailer::SmtpOutcomeUnknown& e) {
        return {MAY_HAVE_ARRIVED + mailer::short_text(e), true};
    } catch (const mailer::EmailError& e) {
        return {e.what()};
    } catch (const std::exception& e) {
        return {mailer::short_text(e)};
    }
    return {};
}

void refuse_inside_transaction(db::Connection& conn, const char* what) {
    if (conn.in_transaction())
        throw std::logic_error(std::string(what) +
                               " must not run inside a transaction: no e-mail may hold the write "
                               "lock");
}

} // namespace

std::string span_text(Date a, Date b) {
    return a == b ? dates::short_with_weekday(a)
                  : dates::short_with_weekday(a) + " to " + dates::short_with_weekday(b);
}

std::vector<Row> upcoming(db::Connection& conn, const db::Row& company, Date start, int days,
                          Date now) {
    const Date end = start + std::chrono::days(std::max(days, 1) - 1);
    std::vector<Row> rows;
    add_requests(conn, company, start, end, now, rows);
    add_birthdays(conn, company, start, end, now, rows);
    add_holidays(conn, company, start, end, now, rows);
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        const int ha = a.kind == "holiday" ? 0 : 1, hb = b.kind == "holiday" ? 0 : 1;
        return std::tie(a.start, ha, a.who) < std::tie(b.start, hb, b.who);
    });
    return rows;
}

std::vector<Row> only_people(std::vector<Row> rows, const std::set<std::int64_t>& emp_ids) {
    std::erase_if(rows, [&](const Row& r) { return r.emp_id && !emp_ids.count(*r.emp_id); });
    return rows;
}

std::vector<Row> for_scope(db::Connection& conn, const std::optional<users::SignedIn>& who,
                           std::int64_t company_id, std::vector<Row> rows) {
    if (!users::scope_locations(conn, who))
        return rows;
    std::set<std::int64_t> ids;
    for (const auto& e :
         conn.query("SELECT id, location FROM employees WHERE company_id = ?", {company_id}))
        if (users::in_scope(conn, who, e))
            ids.insert(e.integer("id"));
    return only_people(std::move(rows), ids);
}

std::string link(const Row& row, const LinkMaker& url_for, const CanOpen& can_open) {
    auto may = [&](const char* endpoint) { return !can_open || can_open(endpoint); };
    auto page = [&](const char* endpoint, const nlohmann::ordered_json& values,
                    const std::string& anchor) {
        const std::string url = url_for ? url_for(endpoint, values) : std::string();
        return url.empty() ? std::string() : url + "#" + anchor;
    };
    if (row.rid) {
        if (!may("timeoff.index"))
            return "";
        return page("timeoff.index", {{"year", year_of(row.start)}},
                    (row.source == "callin" ? "callin-" : "req-") + std::to_string(*row.rid));
    }
    if (row.kind == "holiday" && !row.row_id.empty() && may("holidays.index"))
        return page("holidays.index", {{"year", year_of(row.start)}}, row.row_id);
    if (row.kind == "birthday_auto" && row.emp_id && may("employees.edit_employee"))
        return page("employees.edit_employee", {{"emp_id", *row.emp_id}}, "birth_date");
    return "";
}

bool weekly_due(const db::Row& company, Date today) {
    if (db::number_or_zero(company, "whosoff_weekly") == 0 ||
        trimmed(company, "whosoff_email").empty())
        return false;
    if (db::column_text(company, "whosoff_tried") == dates::iso(today))
        return false;
    const std::string monday = dates::iso(today - std::chrono::days(weekday(today)));
    const std::string sent = db::column_text(company, "whosoff_sent");
    return sent.empty() || sent < monday;
}

std::string email_text(const db::Row& company, const std::vector<Row>& rows, Date start, int days) {
    std::string name = db::column_text(company, "name");
    if (name.empty())
        name = "the business";
    std::vector<std::string> lines;
    lines.push_back(fmt::format("Who's off at {}, {} to {}:", name,
                                dates::short_with_weekday(start),
                                dates::short_with_weekday(start + std::chrono::days(days - 1))));
    lines.emplace_back();
    if (rows.empty())
        lines.emplace_back("Nobody has time off in these days.");
    for (const auto& r : rows) {
        std::vector<std::string> extra;
        if (!r.amount.empty())
            extra.push_back(r.amount);
        if (r.status == "waiting")
            extra.emplace_back("waiting for approval");
        lines.push_back(fmt::format("  {:<22} {} - {}{}", r.when, r.who, r.what,
                                    extra.empty() ? "" : " (" + text::join(extra, ", ") + ")"));
    }
    lines.emplace_back();
    lines.emplace_back("Sent by Tallyworth (Time off). No pay or tax figures are in this email.");
    return text::join(lines, "\n");
}

std::string send_weekly(db::Connection& conn, std::int64_t company_id, Date today,
                        const mailer::Connect& connect) {
    refuse_inside_transaction(conn, "The weekly Who's off email");
    const auto company = db::get_company(conn, company_id);
    if (!company || db::number_or_zero(*company, "is_demo") != 0 || !weekly_due(*company, today))
        return "";
    const std::string day = dates::iso(today);
    const std::string monday = dates::iso(today - std::chrono::days(weekday(today)));
    const std::string before = db::column_text(*company, "whosoff_sent");
    // The claim: of two visits at once, only the one whose update changes the row sends. The
    // update re-checks everything the due check read, since the row may have changed since.
    const bool claimed = db::in_write_transaction(conn, [&](db::Transaction& tx) {
        return tx.execute(
                   "UPDATE companies SET whosoff_sent = ? WHERE id = ? AND "
                   "COALESCE(is_demo, 0) = 0 AND COALESCE(whosoff_weekly, 0) <> 0 AND "
                   "TRIM(COALESCE(whosoff_email, '')) <> '' AND COALESCE(whosoff_tried, '') <> ? "
                   "AND (COALESCE(whosoff_sent, '') = '' OR whosoff_sent < ?)",
                   {day, company_id, day, monday}) == 1;
    });
    if (!claimed)
        return "";

    // Gives the week back; with `failed`, today counts as the day it failed.
    auto release = [&](bool failed) {
        db::in_write_transaction(conn, [&](db::Transaction& tx) {
            tx.execute(failed ? "UPDATE companies SET whosoff_sent = ?, whosoff_tried = ? WHERE "
                                "id = ? AND whosoff_sent = ?"
                              : "UPDATE companies SET whosoff_sent = ? WHERE id = ? AND "
                                "whosoff_sent = ?",
                       failed ? db::Params{before, day, company_id, day}
                              : db::Params{before, company_id, day});
        });
    };
    std::string body;
    try {
        body = email_text(*company, upcoming(conn, *company, today, EMAIL_DAYS, today), today,
                          EMAIL_DAYS);
    } catch (...) {
        release(false); // nothing was tried: the next visit tries again
        throw;
    }
    // Sent with no transaction open: the mail server may take its time-out, and no other
    // writer waits on it meanwhile.
    const Outcome sent = send_one(conn, *company, trimmed(*company, "whosoff_email"),
                                  "Who's off: the next two weeks", body, connect);
    // One that may have arrived keeps the week: the summary is not mailed twice.
    if (!sent.reason.empty() && !sent.may_have_arrived)
        release(true);
    return sent.reason;
}

std::string send_new_request(db::Connection& conn, const db::Row& company, std::int64_t rid,
                             Date today, const mailer::Connect& connect) {
    refuse_inside_transaction(conn, "The Who's off email about a new request");
    if (db::number_or_zero(company, "whosoff_on_request") == 0)
        return "";
    const std::string to = trimmed(company, "whosoff_email");
    if (to.empty())
        return "";
    // The request is saved before this runs and stays saved: whatever goes wrong from here on
    // is the reason the e-mail didn't go, for the page to show as a warning.
    try {
        const std::int64_t cid = company.integer("id");
        const auto req = timeoff::get(conn, cid, rid);
        if (!req)
            return "";
        const auto emp = timeoff::employee(conn, cid, req->integer("employee_id"));
        if (!emp)
            return "";
        const Date first = dates::parse_date(db::column_text(*req, "start_date").substr(0, 10));
        const Date last = dates::parse_date(db::column_text(*req, "end_date").substr(0, 10));
        const std::string name = full_name(*emp);
        const std::string span = span_text(first, last);
        const auto soon = (first - today).count();
        std::vector<std::string> lines;
        lines.push_back(name + " asked for time off:");
        lines.emplace_back();
        lines.push_back(fmt::format("  {}, {} ({})",
                                    timeoff::kind_label(db::column_text(*req, "kind")), span,
                                    timeoff::amount_text(db::number_or_zero(*req, "amount"),
                                                         db::column_text(*req, "unit"), &*emp)));
        lines.push_back(soon == 0  ? "  Today."
                        : soon < 0 ? "  In the past."
                                   : "  In " + text::counted(soon, "day") + ".");
        if (const std::string note = db::column_text(*req, "note"); !note.empty())
            lines.push_back("  Note: " + note);
        lines.emplace_back();
        lines.emplace_back("Approve or deny it in Tallyworth, on the Time off page.");
        lines.emplace_back("Sent by Tallyworth. No pay or tax figures are in this email.");
        return send_one(conn, company, to, "Time off asked for: " + name + ", " + span,
                        text::join(lines, "\n"), connect)
            .reason;
    } catch (const std::exception& e) {
        const std::string reason = mailer::short_text(e);
        return reason.empty() ? std::string("the email couldn't be made") : reason;
    }
}

std::string new_request_warning(const std::string& reason) {
    if (reason.empty())
        return "";
    if (reason.starts_with(MAY_HAVE_ARRIVED))
        return "The Who's off email about this request may not have gone out (" + reason + ").";
    return "The Who's off email about this request didn't go out (" + reason + ").";
}

} // namespace tw::whosoff
