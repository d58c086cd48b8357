#include "output/whosoff.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/text.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"

namespace tw::whosoff {

namespace {

using dates::Date;

const char* kind_label(const std::string& kind) {
    if (kind == "vacation")
        return "Vacation";
    if (kind == "sick")
        return "Sick time";
    if (kind == "floating")
        return "Personal day";
    if (kind == "birthday")
        return "Birthday holiday";
    if (kind == "unpaid")
        return "Unpaid absence";
    return nullptr;
}

int weekday(Date d) {
    return static_cast<int>(std::chrono::weekday{d}.iso_encoding()) - 1; // Monday 0
}

// The shortest text of a number: 8, 1.5, 0.25.
std::string number_text(double v) {
    std::string s = fmt::format("{:.4f}", v);
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

// The column's text with surrounding blanks removed.
std::string trimmed(const db::Row& row, const char* column) {
    return text::strip(db::column_text(row, column));
}

} // namespace

std::string day_text(Date d) {
    static constexpr const char* NAMES[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    const std::chrono::year_month_day ymd(d);
    return fmt::format("{} {}/{}", NAMES[weekday(d)], unsigned(ymd.month()), unsigned(ymd.day()));
}

std::string span_text(Date a, Date b) {
    return a == b ? day_text(a) : day_text(a) + " to " + day_text(b);
}

std::string amount_text(double amount, const std::string& unit) {
    if (!std::isfinite(amount))
        return "";
    std::string word = unit.empty() ? "hours" : unit;
    if (amount == 1.0 && word.size() > 1 && word.back() == 's')
        word.pop_back();
    return number_text(amount) + " " + word;
}

std::vector<Row> upcoming(db::Connection& conn, const db::Row& company, Date start, int days,
                          Date now) {
    const Date end = start + std::chrono::days(std::max(days, 1) - 1);
    std::vector<Row> rows;
    for (const auto& r : conn.query(
             "SELECT t.id, t.kind, t.status, t.start_date, t.end_date, t.amount, t.unit, t.note, "
             "t.source, e.first_name, e.last_name FROM time_off_requests t JOIN employees e ON "
             "e.id = t.employee_id WHERE t.company_id = ? AND t.status IN ('pending', "
             "'approved') AND t.start_date <= ? AND t.end_date >= ? AND COALESCE(e.active, 1) "
             "= 1 ORDER BY t.start_date, e.last_name",
             {company.integer("id"), dates::iso(end), dates::iso(start)})) {
        Row row;
        row.start = dates::parse_date(db::column_text(r, "start_date").substr(0, 10));
        row.end = dates::parse_date(db::column_text(r, "end_date").substr(0, 10));
        row.when = span_text(row.start, row.end);
        row.who = db::column_text(r, "first_name") + " " + db::column_text(r, "last_name");
        const std::string kind = db::column_text(r, "kind");
        const char* label = kind_label(kind);
        row.what = label ? label : kind;
        row.status = db::column_text(r, "status") == "approved" ? "approved" : "waiting";
        row.amount = amount_text(db::number_or_zero(r, "amount"), db::column_text(r, "unit"));
        row.kind = kind;
        row.today = row.start <= now && now <= row.end;
        row.note = db::column_text(r, "note");
        row.rid = r.integer("id");
        row.source = db::column_text(r, "source");
        rows.push_back(std::move(row));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        const int ha = a.kind == "holiday" ? 0 : 1, hb = b.kind == "holiday" ? 0 : 1;
        return std::tie(a.start, ha, a.who) < std::tie(b.start, hb, b.who);
    });
    return rows;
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
    lines.push_back(fmt::format("Who's off at {}, {} to {}:", name, day_text(start),
                                day_text(start + std::chrono::days(days - 1))));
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
    lines.emplace_back(
        "Sent by Tallyworth (Time > Time-off requests). No pay or tax figures are in this email.");
    return text::join(lines, "\n");
}

std::string send_weekly(db::Connection& conn, std::int64_t company_id, Date today,
                        const mailer::Connect& connect) {
    const auto company = db::get_company(conn, company_id);
    if (!company || !weekly_due(*company, today))
        return "";
    const std::string day = dates::iso(today);
    const std::string monday = dates::iso(today - std::chrono::days(weekday(today)));
    const std::string before = db::column_text(*company, "whosoff_sent");
    // The claim: of two visits at once, only the one whose update changes the row sends.
    const bool claimed = db::in_write_transaction(conn, [&](db::Transaction& tx) {
        return tx.execute(
                   "UPDATE companies SET whosoff_sent = ? WHERE id = ? AND "
                   "COALESCE(whosoff_weekly, 0) <> 0 AND TRIM(COALESCE(whosoff_email, '')) <> '' "
                   "AND COALESCE(whosoff_tried, '') <> ? AND (COALESCE(whosoff_sent, '') = '' OR "
                   "whosoff_sent < ?)",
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
    std::vector<Row> rows;
    try {
        rows = upcoming(conn, *company, today, EMAIL_DAYS, today);
    } catch (...) {
        release(false); // nothing was tried: the next visit tries again
        throw;
    }
    std::string reason;
    try {
        const std::string to = trimmed(*company, "whosoff_email");
        if (!mailer::valid_email(to)) {
            reason = "no valid address";
        } else if (!mailer::smtp_ready(*company).empty()) {
            reason = "Email settings aren't set up";
        } else {
            mailer::Message m = mailer::base_message(*company, to, "Who's off: the next two weeks");
            m.body = email_text(*company, rows, today, EMAIL_DAYS);
            mailer::SessionPtr session =
                connect ? connect(conn, *company) : mailer::connect(conn, *company);
            try {
                session->send(m);
            } catch (...) {
                mailer::quit(*session);
                throw;
            }
            mailer::quit(*session);
        }
    } catch (const mailer::EmailError& e) {
        reason = e.what();
    } catch (const std::exception& e) {
        reason = mailer::short_text(e);
    }
    if (!reason.empty())
        release(true);
    return reason;
}

} // namespace tw::whosoff
