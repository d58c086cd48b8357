#include "views/me/me.hpp"

#include <fmt/format.h>

#include <exception>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/ytd.hpp"
#include "engine/leave/available.hpp"
#include "engine/timeoff/balance.hpp"
#include "engine/timeoff/decide.hpp"
#include "engine/timeoff/list.hpp"
#include "engine/timeoff/request.hpp"
#include "output/payroll/documents.hpp"
#include "output/w2/copies/w2_copies.hpp"
#include "security/users.hpp"
#include "store/audit.hpp"
#include "store/form_token.hpp"
#include "store/row_numbers.hpp"
#include "store/setting_keys.hpp"
#include "store/transaction.hpp"
#include "timekeeping/holidaypay/balances.hpp"
#include "timekeeping/timeoff/timeoff.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/pages.hpp"
#include "web/security.hpp"

namespace tw::views::me {

namespace {

using json = nlohmann::ordered_json;

// The most paychecks the home page lists.
constexpr std::size_t SHOWN = 26;

// The frame's tax-table reminders ask for steps an employee can't take: not on these pages.
constexpr bool NO_TAX_NOTICES = false;

// The signed-in employee: its whole row for the model, which never reaches a template.
struct Me {
    db::Connection& conn;
    db::Row emp;
    db::Row company;
    std::string user;
    std::int64_t id() const { return emp.integer("id"); }
};

// Only an employee sign-in linked to an existing employee has these pages; anyone else is
// answered not found. The frame opened the employee's own company for the sign-in, so these
// pages' forms are judged against the company they are drawn for.
Me find_me(web::Request& rq) {
    if (!rq.g.conn)
        throw web::HttpError(404);
    const auto& who = rq.session.sign_in();
    if (who.role != users::EMPLOYEE)
        throw web::HttpError(404);
    db::Connection& conn = *rq.g.conn;
    const auto user = users::get(conn, who.user);
    if (!user || user->is_null("employee_id"))
        throw web::HttpError(404);
    const auto emp =
        conn.query_one("SELECT * FROM employees WHERE id = ?", {user->integer("employee_id")});
    if (!emp)
        throw web::HttpError(404);
    if (!rq.g.company || rq.g.company->integer("id") != emp->integer("company_id"))
        throw web::HttpError(404);
    return Me{conn, *emp, *rq.g.company, who.user};
}

// What a template may show of the employee: names, address, pay type, hire date and the last
// four digits of the SSN. The rates, the full SSN and the bank and tax figures stay out.
json emp_view(const db::Row& e) {
    const std::string last4 = e.text("ssn_last4");
    return {{"first_name", e.text("first_name")},
            {"last_name", e.text("last_name")},
            {"address", e.text("address")},
            {"city", e.text("city")},
            {"state", e.text("state")},
            {"zip", e.text("zip")},
            {"pay_type", e.text("pay_type").starts_with("salary") ? "Salary" : "Hourly"},
            {"hire_date", e.text("hire_date")},
            {"ssn_masked", last4.empty() ? "" : "\u2022\u2022\u2022" + last4}};
}

struct Balance {
    std::string kind, label, unit, text;
    double balance = 0, held = 0, free = 0;
};

// Whether the employee gets this kind of day off at all. The model keeps a count of personal
// days and birthday days for everyone (0 for those who get none); the page doesn't offer what
// the employee never gets.
bool gets(const Me& me, const std::string& kind, int year) {
    if (kind == "floating")
        return holidays::personal_days_for(me.company, me.emp);
    if (kind == "birthday") {
        // A birthday the payrolls pay by themselves is never asked for.
        const auto b = holidays::birthday_balance(me.conn, me.company, me.emp, year);
        return b && !b->automatic;
    }
    return true;
}

// The tracked kinds of leave with what is free of each today; a kind whose balance can't be
// figured is left out, and the page still shows.
std::vector<Balance> balances(const Me& me, const std::string& today) {
    // Balances count to the pay date of a payroll finished before it (availability's own
    // rule, as the employee page's); day kinds count in today's year.
    const int year = std::stoi(today.substr(0, 4));
    std::vector<Balance> out;
    for (const auto& [key, label] : timeoff::KINDS) {
        if (key == timeoff::UNPAID)
            continue;
        try {
            if (!gets(me, key, year))
                continue;
            const auto a = timeoff::availability(me.conn, me.company, me.emp, key, std::nullopt,
                                                 std::nullopt, std::nullopt, year);
            if (!a.tracked)
                continue;
            Balance b{key,
                      label,
                      a.unit,
                      "",
                      a.balance.value_or(0),
                      a.other.value_or(0),
                      a.free.value_or(0)};
            b.text = timeoff::amount_text(engine::balance_shown(b.free), b.unit, &me.emp);
            out.push_back(b);
        } catch (const std::exception&) {
            continue;
        }
    }
    return out;
}

json balances_view(const std::vector<Balance>& bs) {
    // Balances are kept to four places; people read them to two, cut down as they can be used.
    const auto shown = [](double x) { return box_number(engine::balance_shown(x)); };
    json out = json::array();
    for (const auto& b : bs)
        out.push_back({{"kind", b.kind},
                       {"label", b.label},
                       {"balance", shown(b.balance)},
                       {"held", shown(b.held)},
                       {"free", shown(b.free)},
                       {"unit", b.unit},
                       {"text", b.text}});
    return out;
}

json status_words() {
    json out = json::object();
    for (const auto& [key, word] : timeoff::STATUSES)
        out[key] = word;
    return out;
}

json request_view(const timeoff::ListedRequest& l, const json& words) {
    const db::Row& r = l.row;
    const std::string status = r.text("status");
    return {{"id", r.integer("id")},
            {"kind_label", timeoff::kind_label(r.text("kind"))},
            {"start_date", r.text("start_date")},
            {"end_date", r.text("end_date")},
            {"one_day", r.text("start_date") == r.text("end_date")},
            {"amount_text", l.amount_text},
            {"note", r.text("note")},
            {"status", status},
            {"status_word", words.value(status, status)},
            {"waiting", status == "pending"},
            {"decision_note", r.text("decision_note")}};
}

std::vector<timeoff::ListedRequest> my_requests(const Me& me, const std::string& status = "") {
    return timeoff::requests(me.conn, me.company, status, me.id());
}

web::Response home(web::Request& rq) {
    const Me me = find_me(rq);
    const auto lines = my_lines(me.conn, me.id());
    const std::string year = rq.g.today.substr(0, 4);
    json ytd = json::object();
    if (!lines.empty()) {
        const auto t = engine::ytd_totals(me.conn, me.id(), year + "-12-31");
        for (const char* f : {"gross", "total_taxes", "total_deductions", "net"})
            ytd[f] = money::dollars(t.get(f));
        ytd["n"] = t.n;
    }
    json shown = json::array();
    for (std::size_t i = 0; i < lines.size() && i < SHOWN; ++i) {
        const auto& p = lines[i];
        shown.push_back({{"id", p.id},
                         {"run_id", p.run_id},
                         {"pay_date", p.pay_date},
                         {"period_start", p.period_start},
                         {"period_end", p.period_end},
                         {"run_type", p.run_type},
                         {"bonus", p.run_type == "bonus"},
                         {"gross", money::dollars(p.gross)},
                         {"total_taxes", money::dollars(p.total_taxes)},
                         {"total_deductions", money::dollars(p.total_deductions)},
                         {"net", money::dollars(p.net)},
                         {"stub_url", rq.url_for("me.stub", {{"line_id", p.id}})}});
    }
    const json words = status_words();
    json pending = json::array();
    for (const auto& l : my_requests(me, "pending"))
        pending.push_back(request_view(l, words));
    const json bal = balances_view(balances(me, rq.g.today));
    json years = json::array();
    for (const int y : w2_years(me.conn, me.company.integer("id"), me.id(), rq.g.today))
        years.push_back({{"year", y}, {"url", rq.url_for("me.w2", {{"year", y}})}});
    return rq.render("me_home.html", {{"title", "My pay"},
                                      {"startup_notice", NO_TAX_NOTICES},
                                      {"emp", emp_view(me.emp)},
                                      {"lines", shown},
                                      {"has_lines", !shown.empty()},
                                      {"more", lines.size() > SHOWN},
                                      {"ytd", ytd},
                                      {"has_ytd", !lines.empty()},
                                      {"year", year},
                                      {"balances", bal},
                                      {"has_balances", !bal.empty()},
                                      {"w2_years", years},
                                      {"has_w2_years", !years.empty()},
                                      {"pending", pending},
                                      {"has_pending", !pending.empty()},
                                      {"time_off_url", rq.url_for("me.time_off")}});
}

web::Response stub(web::Request& rq) {
    const Me me = find_me(rq);
    const std::int64_t line_id = rq.arg_int("line_id");
    const auto run = me.conn.query_one("SELECT r.id, r.pay_date FROM pay_lines pl "
                                       "JOIN payroll_runs r ON r.id = pl.run_id "
                                       "WHERE pl.id = ? AND pl.employee_id = ? "
                                       "AND r.status = 'final'",
                                       {line_id, me.id()});
    if (!run)
        throw web::HttpError(404);
    const auto dates = pdf::date_style(db::get_setting(me.conn, setting_keys::DATE_FORMAT));
    return pdf_response(
        services::run_stubs_pdf(me.conn, me.company, run->integer("id"), line_id, dates),
        "paystub_" + run->text("pay_date") + ".pdf");
}

// The employee's own W-2 of a finished year: copies B, C and 2 on plain paper with the notice,
// the SSN masked; a year not offered on the home page is not found.
web::Response w2(web::Request& rq) {
    const Me me = find_me(rq);
    const auto year = rq.arg_int("year");
    bool offered = false;
    for (const int y : w2_years(me.conn, me.company.integer("id"), me.id(), rq.g.today))
        offered = offered || y == year;
    if (!offered)
        throw web::HttpError(404);
    w2forms::CopiesOptions o;
    o.employee_id = me.id();
    const auto name = rq.g.settings.find("app_name");
    if (name != rq.g.settings.end() && !name->second.empty())
        o.app_name = name->second;
    return pdf_response(w2forms::copies_pdf(me.conn, me.company, static_cast<int>(year), o),
                        fmt::format("W2_{}.pdf", year));
}

// The fields a request is asked with; nothing else of the post is read, so the employee and
// 'Pay it anyway' never come from the browser.
const char* const FIELDS[] = {"tor_kind", "tor_amount", "tor_note", "tor_float_unit"};

void cancel(web::Request& rq, const Me& me) {
    const auto rid = numbers::read_id(text::strip(rq.form().get_or("rid")));
    try {
        timeoff::cancel_waiting(me.conn, me.company.integer("id"), rid.value_or(0), me.id(),
                                "Cancelled by " + me.user);
        rq.flash("Request cancelled.", "success");
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
    }
}

// What the amount box is counted in, for the kinds the form offers.
std::string amount_hint(const std::vector<Balance>& bs, bool float_choice) {
    std::string days, weeks;
    for (const auto& b : bs) {
        if (b.unit == "weeks")
            weeks = b.label;
        else if (b.unit == "days")
            days += (days.empty() ? "" : " or ") + text::lower(b.label);
    }
    std::string out = "In hours";
    if (!weeks.empty())
        out += "; vacation in weeks";
    if (!days.empty())
        out += "; a " + days + " in days" + (float_choice ? " (or hours, as you choose)" : "");
    return out + ". Blank: what those days usually come to.";
}

web::Response show(web::Request& rq, const Me& me, const json& form) {
    const auto bs = balances(me, rq.g.today);
    std::set<std::string> tracked;
    for (const auto& b : bs)
        tracked.insert(b.kind);
    json kinds = json::array();
    for (const auto& [key, label] : timeoff::KINDS)
        if (tracked.count(key) || key == timeoff::UNPAID)
            kinds.push_back({{"key", key},
                             {"label", label},
                             {"chosen", form.value("tor_kind", std::string()) == key}});
    const json words = status_words();
    json reqs = json::array();
    for (const auto& l : my_requests(me))
        reqs.push_back(request_view(l, words));
    // Personal time in hours only where the company allows it; elsewhere it is asked in days,
    // and a choice of hours would only be refused.
    const bool float_choice =
        tracked.count("floating") && db::number_or_zero(me.company, "float_by_hour") != 0.0;
    return rq.render("me_timeoff.html",
                     {{"title", "My time off"},
                      {"startup_notice", NO_TAX_NOTICES},
                      {"emp", emp_view(me.emp)},
                      {"form", form},
                      {"float_choice", float_choice},
                      {"by_hour", form.value("tor_float_unit", std::string()) == "hours"},
                      {"amount_hint", amount_hint(bs, float_choice)},
                      {"kinds", kinds},
                      {"balances", balances_view(bs)},
                      {"has_balances", !bs.empty()},
                      {"today_iso", rq.g.today},
                      {"reqs", reqs},
                      {"has_reqs", !reqs.empty()},
                      {"status_words", words},
                      {"home_url", rq.url_for("me.home")},
                      {"post_url", rq.url_for("me.time_off")}});
}

web::Response time_off(web::Request& rq) {
    const Me me = find_me(rq);
    if (rq.method != "POST")
        return show(rq, me, json::object());
    if (rq.form().get_or("action") == "cancel") {
        cancel(rq, me);
        return web::redirect(rq.url_for("me.time_off"));
    }
    timeoff::Form form = {{"tor_employee", std::to_string(me.id())}};
    json shown = json::object();
    const std::string start = rq.form().get_or("tor_start");
    std::string end = rq.form().get_or("tor_end");
    if (text::strip(end).empty())
        end = start;
    form.emplace_back("tor_start", start);
    form.emplace_back("tor_end", end);
    shown["tor_start"] = start;
    shown["tor_end"] = rq.form().get_or("tor_end");
    for (const char* f : FIELDS) {
        const std::string v = rq.form().get_or(f);
        form.emplace_back(f, v);
        shown[f] = v;
    }
    try {
        // The request, its history row and the form's claim are one write: the same form posted
        // again (a double click) adds no second request.
        db::Transaction tx(me.conn);
        if (!form_token::claim_posted(me.conn, "my_time_off_request",
                                      rq.form().get_or(std::string(form_token::FIELD)))) {
            rq.flash(form_once::again("request"), "info");
            return web::redirect(rq.url_for("me.time_off"));
        }
        const auto [rid, warnings] =
            timeoff::save_request(me.conn, me.company, form, std::nullopt, security::signed_in(rq),
                                  today_of(rq), {.source = "employee", .recorded_by = me.user});
        audit::log(
            me.conn, "timeoff",
            {.company_id = me.company.integer("id"),
             .entity = "time_off_request",
             .entity_id = rid,
             .employee_id = me.id(),
             .field = "requested",
             .new_value = fmt::format("{} {} to {}", rq.form().get_or("tor_kind"), start, end),
             .note = "Asked for by " + me.user + " (My pay)"});
        tx.commit();
        me.conn.commit(); // and whatever this page wrote before, as the history row's commit did
        rq.flash("Your request was sent. It waits for approval; this page shows when it is "
                 "decided.",
                 "success");
        for (const auto& w : warnings)
            rq.flash(w, "warning");
        return web::redirect(rq.url_for("me.time_off"));
    } catch (const timeoff::DateRefused& e) {
        shown[e.box + "_refused"] = e.what(); // beside its box, what was typed kept
        return show(rq, me, shown);
    } catch (const timeoff::AmountRefused& e) {
        shown["amount_refused"] = e.what(); // beside its box, what was typed kept
        return show(rq, me, shown);
    } catch (const UserError& e) {
        rq.flash(e.what(), "error");
        return show(rq, me, shown);
    }
}

} // namespace

std::vector<Paycheck> my_lines(db::Connection& conn, std::int64_t employee_id, std::size_t limit) {
    std::string sql = "SELECT pl.id, pl.run_id, pl.gross, pl.net, pl.total_taxes, "
                      "pl.total_deductions, r.pay_date, r.period_start, r.period_end, "
                      "COALESCE(NULLIF(r.run_type, ''), 'regular') AS run_type "
                      "FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id "
                      "WHERE pl.employee_id = ? AND r.status = 'final' "
                      "AND COALESCE(NULLIF(r.run_type, ''), 'regular') <> 'imported' "
                      "ORDER BY r.pay_date DESC, pl.id DESC";
    if (limit > 0)
        sql += fmt::format(" LIMIT {}", limit);
    std::vector<Paycheck> out;
    for (const auto& r : conn.query(sql, {employee_id}))
        out.push_back({r.integer("id"), r.integer("run_id"), r.real("gross"), r.real("net"),
                       r.real("total_taxes"), r.real("total_deductions"), r.text("pay_date"),
                       r.text("period_start"), r.text("period_end"), r.text("run_type")});
    return out;
}

std::vector<int> w2_years(db::Connection& conn, std::int64_t company_id, std::int64_t employee_id,
                          const std::string& today) {
    const int this_year = std::stoi(today.substr(0, 4));
    std::vector<int> out;
    for (const auto& r : conn.query("SELECT DISTINCT substr(r.pay_date, 1, 4) AS y "
                                    "FROM pay_lines pl JOIN payroll_runs r ON r.id = pl.run_id "
                                    "WHERE pl.employee_id = ? AND r.status = 'final' "
                                    "ORDER BY y DESC",
                                    {employee_id})) {
        const auto y = numbers::read_id(r.text("y"));
        if (!y || *y >= this_year)
            continue;
        if (conn.query_one("SELECT 1 FROM payroll_runs WHERE company_id = ? "
                           "AND status IN ('draft', 'finalizing') "
                           "AND substr(pay_date, 1, 4) = ?",
                           {company_id, r.text("y")}))
            continue;
        out.push_back(static_cast<int>(*y));
    }
    return out;
}

void register_routes(web::Blueprint& bp) {
    bp.route("/", {"GET"}, "home", home);
    bp.route("/stub/<int:line_id>.pdf", {"GET"}, "stub", stub);
    bp.route("/w2/<int:year>.pdf", {"GET"}, "w2", w2);
    bp.route("/time-off", {"GET", "POST"}, "time_off", time_off);
}

} // namespace tw::views::me
