/*
 * Answers the paycheck calculator page: it picks an employee, works out the next pay period and
 * its week boxes, and shows either a what-if paycheck or the bonus needed for a wanted take-home
 * pay. Every typed value comes from the query string and passes through one box reader, which
 * gives back a number or a sentence of refusal. The refusals gather in one object, and while it
 * holds any, nothing is figured. Otherwise the calculator engine does the arithmetic, and the
 * helpers here turn its pay line and detail into labelled rows and a short list of warnings for
 * the template.
 */
#include "views/calc/calc.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/box_text.hpp"
#include "core/cents.hpp"
#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/quantity.hpp"
#include "core/text.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/line/prefill.hpp"
#include "engine/run/calculator.hpp"
#include "taxes/tables/store.hpp"
#include "views/shared/pages.hpp"

namespace tw::views::calc_views {
namespace {

using json = nlohmann::ordered_json;
using dates::Date;

// A whole number of plain digits, or nothing.
std::optional<std::int64_t> whole(const std::optional<std::string>& s) {
    return s ? numbers::read_id(*s) : std::nullopt;
}

// The most a box of dollars or a rate takes: more is a slip of the keyboard.
constexpr double MOST_DOLLARS = 9999999.99;
// The most hours a week's box and the leave boxes hold, as on the payroll page.
constexpr double HOURS_IN_A_WEEK = 168.0;
// 366 days of 24 hours, so the bound holds in a leap year too; the week's bound is 7 times 24.
constexpr double HOURS_IN_A_YEAR = 8784.0;

// Hours as typed: 40, 16.5.
std::string hours_text(double x) {
    // Negative zero compares equal to 0.0, so this swaps it for plain zero and no minus sign can
    // reach the box.
    return box_text::figure(x == 0.0 ? 0.0 : x);
}

// Amounts are turned into text here, after their signs were set in rows(). The gross and net kinds
// are flagged as totals so the template needn't know the kind names.
json rows_view(const std::vector<PaycheckRow>& rs) {
    json out = json::array();
    for (const auto& r : rs)
        out.push_back({{"label", r.label},
                       {"amount", money::dollars(r.amount)},
                       {"kind", r.kind},
                       {"is_total", r.kind == "gross" || r.kind == "net"}});
    return out;
}

// A change that isn't set gets no row, so an empty array means nothing was changed; index() tests
// for exactly that.
json changes_view(const calculator::Changes& c) {
    json out = json::array();
    if (c.hourly_rate)
        out.push_back({{"label", "Hourly rate"}, {"value", money::dollars(*c.hourly_rate)}});
    if (c.salary_per_period)
        out.push_back(
            {{"label", "Salary per paycheck"}, {"value", money::dollars(*c.salary_per_period)}});
    if (c.step4c)
        out.push_back(
            {{"label", "Extra federal withholding"}, {"value", money::dollars(*c.step4c)}});
    return out;
}

// The strip removes the joining space when either name is blank.
std::string employee_name(const db::Row& e) {
    return text::strip(e.text("first_name") + " " + e.text("last_name"));
}

// The query's own value of a box, to show again what was typed.
std::string typed(const web::Request& rq, const std::string& name) {
    return rq.args.get_or(name);
}

} // namespace

// Exactly one half of the answer counts: a non-empty error means the box was refused. An empty
// value without an error is a blank box whose fallback is empty, so callers must look at the error
// to tell the two apart.
BoxRead read_box(const web::MultiDict& args, const std::string& name, const CalcBox& box,
                 std::optional<double> fallback) {
    const std::string typed = args.get_or(name);
    // Text over 400 characters isn't stripped to see whether it is blank; it goes straight to the
    // reader for its kind.
    if (typed.size() <= 400 && text::strip(typed).empty())
        return {fallback, ""};
    switch (box.kind) {
    case BoxKind::hours: {
        // Only hours use the box's own limit. Their sentence comes without the label, so it is put
        // in front here, while the money readers are handed the label.
        auto r = quantity::read_box(typed, {.unit = quantity::Unit::hours, .most = box.most});
        if (!r)
            return {std::nullopt, box.label + ": " + r.sentence};
        return {r.value, ""};
    }
    case BoxKind::dollars: {
        auto r = cents::read_box(typed, {.label = box.label, .max = MOST_DOLLARS});
        if (!r)
            return {std::nullopt, std::move(r.sentence)};
        return {r.value, ""};
    }
    // Leaves the switch for the rate reader below, which also gives the function a return on every
    // path.
    case BoxKind::rate:
        break;
    }
    // An hourly rate is kept to four places, as the employee's page keeps it.
    auto r = cents::read_rate_box(typed, {.label = box.label, .max = MOST_DOLLARS});
    if (!r)
        return {std::nullopt, std::move(r.sentence)};
    return {r.value, ""};
}

// Taxes and deductions are negated so that they show as taken off the gross. The net is the
// engine's own figure, not a sum of these rows, so a row left out doesn't alter it.
std::vector<PaycheckRow> rows(const engine::PayLine& line, const json& detail) {
    std::vector<PaycheckRow> out;
    out.push_back({"Gross pay", line.gross, "gross"});
    out.push_back({"Federal income tax", -line.fit, "tax"});
    out.push_back({"Social Security", -line.ss, "tax"});
    out.push_back({"Medicare", -line.medicare, "tax"});
    // This and the city tax get a row only when they aren't zero; the other taxes are listed even
    // at zero.
    if (line.addl_medicare != 0.0)
        out.push_back({"Additional Medicare", -line.addl_medicare, "tax"});
    out.push_back({"Michigan income tax", -line.mi_tax, "tax"});
    if (line.city_tax != 0.0)
        out.push_back({"City income tax", -line.city_tax, "tax"});
    const auto deds = detail.find("deductions");
    if (deds != detail.end() && deds->is_array())
        for (const auto& d : *deds) {
            if (!d.is_object())
                continue;
            // A missing or unreadable amount counts as 0, and the deduction is then left out.
            const double amount = numbers::read_number(d.value("amount", json())).value_or(0.0);
            if (amount == 0.0)
                continue;
            std::string name =
                d.value("name", json()).is_string() ? d["name"].get<std::string>() : std::string();
            out.push_back({name.empty() ? "Deduction" : name, -amount, "ded"});
        }
    out.push_back({"Take-home pay", line.net, "net"});
    return out;
}

// Warnings whose text occurs in the block reason come first and are all kept, even beyond six. The
// others fill up to six in their own order: with 2 blocking and 7 others, the first 4 others are
// added.
std::vector<std::string> shown_warnings(const json& detail, Date pay_date) {
    const int year = int(std::chrono::year_month_day{pay_date}.year());
    const std::string skip = fmt::format("No {} tax table", year);
    std::vector<std::string> stops, others;
    const auto w = detail.find("warnings");
    if (w == detail.end() || !w->is_array())
        return stops;
    const auto b = detail.find("block");
    const std::string block = b != detail.end() && b->is_string() ? b->get<std::string>() : "";
    for (const auto& t : *w) {
        // Drops the notice that the pay date's year has no tax table, for example one starting "No
        // 2031 tax table" for a 2031 pay date. Entries that aren't text are passed over too.
        if (!t.is_string() || t.get<std::string>().starts_with(skip))
            continue;
        // An empty text would be found in any block reason, so it is tested first and sorted with
        // the others.
        const std::string& text = t.get_ref<const std::string&>();
        (!text.empty() && block.find(text) != std::string::npos ? stops : others).push_back(text);
    }
    for (auto& o : others) {
        if (stops.size() >= 6)
            break;
        stops.push_back(std::move(o));
    }
    return stops;
}

web::Response index(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    db::Connection& conn = *rq.g.conn;
    const db::Row& company = *rq.g.company;
    const Date today = dates::read_date(rq.g.today).value_or(dates::local_today());

    // ISO dates sort as text in date order, so the comparison works on strings. Someone whose last
    // day is today is still listed.
    const db::Rows emps =
        conn.query("SELECT * FROM employees WHERE company_id=? AND active=1 AND "
                   "(COALESCE(term_date,'')='' OR term_date>=?) ORDER BY last_name, first_name",
                   {company.integer("id"), dates::iso(today)});
    std::string mode = rq.args.get_or("mode");
    if (mode.empty())
        mode = "check";

    const std::optional<std::int64_t> asked = whole(rq.args.get("emp"));
    std::optional<std::int64_t> chosen_id;
    // An id of 0 counts as not asked and falls to the first employee by last name. An id that
    // isn't in the list is not replaced: nobody is chosen, and the page comes back without boxes
    // or a result.
    if (asked && *asked != 0)
        chosen_id = asked;
    else if (!emps.empty())
        chosen_id = emps.front().integer("id");
    const db::Row* chosen = nullptr;
    json emps_view = json::array();
    for (const db::Row& e : emps) {
        const bool is_chosen = chosen_id && e.integer("id") == *chosen_id;
        // Points into emps, which must stay alive and unchanged until the page is rendered.
        if (is_chosen)
            chosen = &e;
        emps_view.push_back(
            {{"id", e.integer("id")}, {"name", employee_name(e)}, {"selected", is_chosen}});
    }

    json view = {{"title", "Paycheck calculator"},
                 {"action", rq.url_for("calc.index")},
                 {"emps", emps_view},
                 {"has_emps", !emps.empty()},
                 {"emp", nullptr},
                 {"mode", mode},
                 {"mode_bonus", mode == "bonus"},
                 {"mode_check", mode != "bonus"},
                 {"result", nullptr},
                 {"gross_up", nullptr},
                 {"refused", json::object()},
                 {"error", ""}};
    // Keeps the text as typed, so a refused box comes back with the user's own words. The week
    // boxes carry theirs in the boxes array.
    for (const char* name : {"sick", "vacation", "bonus", "bonus_nd", "new_rate", "new_salary",
                             "new_extra_fit", "take_home"})
        view["typed"][name] = typed(rq, name);
    if (!chosen)
        return rq.render("calculator.html", view);

    const db::Row& emp = *chosen;
    const std::int64_t emp_id = emp.integer("id");
    const std::string pay_type = emp.text("pay_type").empty() ? "hourly" : emp.text("pay_type");
    view["emp"] = {{"id", emp_id}, {"name", employee_name(emp)}};
    view["check_url"] = rq.url_for("calc.index", {{"emp", emp_id}, {"mode", "check"}});
    view["bonus_url"] = rq.url_for("calc.index", {{"emp", emp_id}, {"mode", "bonus"}});

    const calculator::NextDates nd = calculator::next_dates(conn, company, emp, today);
    // The labels set how many week boxes there are; the usual hours are fitted to that count
    // below. Both use the company row that came with the dates, not the request's.
    const std::vector<std::string> labels =
        calculator::week_labels(conn, nd.company, nd.period_start, nd.period_end);
    const engine::Prefill usual_fill =
        engine::schedule_prefill(conn, nd.company, emp, nd.period_start, nd.period_end);
    std::vector<double> usual = usual_fill.pieces;
    if (usual.empty())
        usual = {usual_fill.wk1, usual_fill.wk2};
    // Makes usual[n] valid for every label: with 3 labels and 2 figures the third week starts at
    // 0, and with 1 label the second figure is dropped.
    usual.resize(labels.size(), 0.0);
    // A box that doesn't read is refused beside itself, keeping what was typed; the others
    // keep theirs, and nothing is figured until it reads.
    json refused = json::object();
    auto read = [&](const std::string& name, const CalcBox& box, std::optional<double> fallback) {
        BoxRead r = read_box(rq.args, name, box, fallback);
        if (!r.error.empty())
            refused[name] = r.error;
        return r.value;
    };
    std::vector<double> hours;
    json boxes = json::array();
    for (std::size_t n = 0; n < labels.size(); ++n) {
        const std::string name = fmt::format("wk_{}", n);
        // The fallback is always a number here, so an empty answer can only mean a refusal, and
        // refused[name] is sure to exist where the error is read.
        const auto h =
            read(name, {BoxKind::hours, "Hours worked " + labels[n], HOURS_IN_A_WEEK}, usual[n]);
        hours.push_back(h.value_or(usual[n]));
        // Every box names its own error, blank or not, so none shows the page's.
        boxes.push_back({{"name", name},
                         {"label", labels[n]},
                         {"value", h ? hours_text(*h) : typed(rq, name)},
                         {"error", h ? std::string() : refused[name].get<std::string>()}});
    }
    view["boxes"] = boxes;
    view["dates"] = {{"period_start", dates::iso(nd.period_start)},
                     {"period_end", dates::iso(nd.period_end)},
                     {"pay_date", dates::iso(nd.pay_date)}};
    // Any pay type starting with "salary" is salaried; the exempt flag needs the exact value.
    view["salaried"] = pay_type.starts_with("salary");
    view["exempt"] = pay_type == "salary_exempt";

    const std::string go = rq.args.get_or("go");
    // The calculator's refusals show on the page itself, beside the boxes they are about.
    try {
        if (go == "check") {
            calculator::WhatIfInput in;
            in.hours = hours;
            const CalcBox sick{BoxKind::hours, "Sick hours used", HOURS_IN_A_YEAR};
            const CalcBox vacation{BoxKind::hours, "Vacation hours used", HOURS_IN_A_YEAR};
            in.sick = read("sick", sick, 0.0).value_or(0.0);
            in.vacation = read("vacation", vacation, 0.0).value_or(0.0);
            in.bonus = read("bonus", {BoxKind::dollars, "Bonus"}, 0.0).value_or(0.0);
            in.bonus_nd = read("bonus_nd", {BoxKind::dollars, "Earned bonus"}, 0.0).value_or(0.0);
            in.rate = read("new_rate", {BoxKind::rate, "New hourly rate"}, std::nullopt);
            in.salary =
                read("new_salary", {BoxKind::dollars, "New salary per paycheck"}, std::nullopt);
            in.extra_fit =
                read("new_extra_fit", {BoxKind::dollars, "Extra federal withholding per check"},
                     std::nullopt);
            // Checked only after every box has been read, so all the bad ones are reported at
            // once. It also catches a refused new rate, which would otherwise look like a blank
            // one and be figured as no change.
            if (!refused.empty()) {
                view["refused"] = refused;
                return rq.render("calculator.html", view);
            }
            const calculator::WhatIf res = calculator::paycheck(conn, company, emp_id, in, today);
            const json changes = changes_view(res.changes);
            std::vector<std::string> warnings = shown_warnings(res.now.detail, nd.pay_date);
            json result = {{"now", rows_view(rows(res.now.line, res.now.detail))},
                           {"changed", nullptr},
                           {"changes", changes},
                           {"has_changes", !changes.empty()}};
            if (res.changed) {
                result["changed"] = rows_view(rows(res.changed->line, res.changed->detail));
                // The changed check says what the check as set up now doesn't (its own short
                // take-home pay among it), so no take-home pay is shown without its words.
                for (auto& w : shown_warnings(res.changed->detail, nd.pay_date))
                    if (std::find(warnings.begin(), warnings.end(), w) == warnings.end())
                        warnings.push_back("With the changes: " + w);
            }
            // Must come before the move on the next line, which gives the list away.
            result["has_warnings"] = !warnings.empty();
            result["warnings"] = std::move(warnings);
            // Set only once everything is figured, so an exception on the way leaves the result
            // null and the page shows just the error with the boxes.
            view["result"] = result;
        } else if (go == "bonus") {
            const double take_home =
                read("take_home", {BoxKind::dollars, "Take-home pay you want them to get"}, 0.0)
                    .value_or(0.0);
            // The week boxes were read before this, so a refused one stops the bonus figure as
            // well.
            if (!refused.empty()) {
                view["refused"] = refused;
                return rq.render("calculator.html", view);
            }
            const calculator::GrossUp gu =
                calculator::gross_up(conn, company, emp_id, take_home, today);
            view["gross_up"] = {{"bonus", money::dollars(gu.bonus)},
                                {"rows", rows_view(rows(gu.figures.line, gu.figures.detail))},
                                {"pay_date", dates::iso(gu.pay_date)}};
        }
    } catch (const taxtables::NoTaxTable& e) {
        view["error"] = e.what();
    } catch (const UserError& e) {
        view["error"] = e.what();
    }
    return rq.render("calculator.html", view);
}

void register_routes(web::Blueprint& bp) {
    // GET only: the form comes back in the address's query, which is where the boxes are read
    // from.
    bp.route("/", {"GET"}, "index", index);
}

} // namespace tw::views::calc_views
