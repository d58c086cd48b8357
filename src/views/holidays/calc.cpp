// The holiday pay calculator: what one week costs when an hourly employee works on a premium
// holiday, under each way the holiday premium can meet overtime, with the overtime rule of
// today's tax table. Reads the query only; nothing is stored.
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <exception>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/box_text.hpp"
#include "core/cents.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/quantity.hpp"
#include "core/text.hpp"
#include "taxes/tables/store.hpp"
#include "timekeeping/holidaypay/examples.hpp"
#include "timekeeping/holidays/settings.hpp"
#include "views/holidays/holidays.hpp"
#include "views/shared/pages.hpp"

namespace tw::views::holidays_views {
namespace {

using json = nlohmann::ordered_json;

// A box of the calculator: its usual value and the most it takes (a rate more than $0.00).
struct NumberField {
    const char* name;
    double fallback, hi;
    const char* label;
};
// The labels name 40 hours whatever the threshold in force.
constexpr std::array<NumberField, 5> FIELDS{{
    {"hc_rate", 10.0, 1000, "Hourly rate"},
    {"hc_hol_hours", 8.0, 24, "Hours worked on the holiday"},
    {"hc_week_under", 40.0, 168, "Hours worked in a week of 40 or less"},
    {"hc_week_hours", 48.0, 168, "Hours worked in a week over 40"},
    {"hc_day_off_hours", 8.0, 24, "Holiday pay hours for the day off"},
}};

struct OvertimeRule {
    double multiplier = 1.5, threshold = 40.0;
};

// A figure of the tax table's overtime section: missing, empty or zero give the fallback; a
// value that is no number throws.
double overtime_figure(const json& section, const char* key, double fallback) {
    if (!section.contains(key))
        return fallback;
    const json& v = section[key];
    if (v.is_null() || (v.is_boolean() && !v.get<bool>()) ||
        (v.is_string() && v.get_ref<const std::string&>().empty()))
        return fallback;
    const double x = numbers::to_number(v);
    return x == 0 ? fallback : x;
}

// The overtime rule in force today; time and a half over 40 when the table can't say.
OvertimeRule overtime_rule(web::Request& rq) {
    try {
        const auto table = taxtables::table_for_date(*rq.g.conn, rq.g.today);
        const json section =
            table.data.contains("overtime") ? json(table.data["overtime"]) : json::object();
        if (!section.is_object())
            return {};
        return {overtime_figure(section, "multiplier", 1.5),
                overtime_figure(section, "weekly_threshold_hours", 40.0)};
    } catch (const std::exception&) {
        return {}; // no table, or a table without a usable overtime rule: the usual rule
    }
}

std::string g_text(double x) {
    return fmt::format("{:g}", x);
}

json lines_view(const std::vector<holidays::ExampleLine>& lines) {
    json out = json::array();
    for (const auto& l : lines)
        out.push_back({{"text", l.text}, {"amount", money::dollars(l.amount)}});
    return out;
}

web::Response calculator(web::Request& rq) {
    if (auto answer = require_company(rq))
        return *answer;
    const OvertimeRule rule = overtime_rule(rq);
    const double thr = rule.threshold;

    std::vector<std::string> messages;
    std::array<double, FIELDS.size()> v{};
    // A refused box is shown as typed with its sentence beside it; the examples use its usual
    // value meanwhile.
    std::array<std::string, FIELDS.size()> refused_text, refused_why;
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
        const NumberField& f = FIELDS[i];
        v[i] = f.fallback;
        const std::string typed = rq.args.get_or(f.name);
        if (typed.size() <= 400 && text::strip(typed).empty())
            continue;
        // The rate is read as every hourly rate is, the hours as every box of hours.
        std::optional<double> x;
        std::string why;
        if (i == 0) {
            const auto r = cents::read_rate_box(
                typed, {.label = f.label, .max = f.hi, .min = 0, .above_min = true});
            x = r.value;
            why = r.sentence;
        } else {
            const auto r = quantity::read_box(typed, {.unit = quantity::Unit::hours, .most = f.hi});
            x = r.value;
            if (!r)
                why = std::string(f.label) + ": " + r.sentence;
        }
        if (x)
            v[i] = *x;
        if (!why.empty()) {
            refused_text[i] = typed;
            refused_why[i] = why;
            messages.push_back(std::move(why));
        }
    }
    double& rate = v[0];
    double& hol_hours = v[1];
    double& week_under = v[2];
    double& week_hours = v[3];
    double& day_off = v[4];

    double hol_mult = 2.0;
    if (const auto x = numbers::read_typed(rq.args.get_or("hc_hol_mult")))
        if (std::find(holidays::PREMIUM_VALUES.begin(), holidays::PREMIUM_VALUES.end(), *x) !=
            holidays::PREMIUM_VALUES.end())
            hol_mult = *x;

    if (hol_hours > week_under || hol_hours > week_hours) {
        messages.push_back("Hours worked on the holiday are part of the hours worked that week, "
                           "so they can't be more.");
        week_under = std::max(week_under, hol_hours);
        week_hours = std::max(week_hours, hol_hours);
    }
    if (week_under > thr) {
        messages.push_back(fmt::format(
            "The first example is a week of {0} hours or less; it was set to {0}.", g_text(thr)));
        week_under = thr;
    }
    if (week_hours <= thr)
        messages.push_back(fmt::format(
            "The second example is a week over {} hours, so the holiday is worked at overtime.",
            g_text(thr)));
    for (const auto& m : messages)
        rq.flash(m, "error");

    const auto over = holidays::calc_example(rate, rule.multiplier, thr, hol_mult, hol_hours,
                                             week_hours, day_off);
    const auto under = holidays::calc_under(rate, thr, hol_mult, hol_hours, week_under, day_off);

    std::string mine = rq.g.company->text("hol_credit_method");
    if (mine.empty())
        mine = "hours";

    json fields = json::object();
    json errors = json::object();
    for (std::size_t i = 0; i < FIELDS.size(); ++i) {
        const bool refused = !refused_why[i].empty();
        fields[FIELDS[i].name] = refused ? refused_text[i] : box_text::figure(v[i]);
        if (refused)
            errors[FIELDS[i].name] = {{"text", refused_why[i]}};
    }
    json mults = json::array();
    for (const auto& p : holidays::PREMIUMS)
        mults.push_back({{"value", holidays::hours_text(p.rate)},
                         {"label", std::string(p.label)},
                         {"selected", p.rate == hol_mult}});

    json results = json::array();
    for (const auto& r : over.results)
        results.push_back({{"code", r.code},
                           {"name", r.name},
                           {"how", r.how},
                           {"lines", lines_view(r.lines)},
                           {"total", money::dollars(r.total)},
                           {"extra", r.extra != 0 ? money::dollars(r.extra) : ""},
                           {"cheapest", r.extra == 0},
                           {"mine", r.code == mine}});

    const std::string ot_text = holidays::hours_text(rule.multiplier);
    const std::string thr_text = holidays::hours_text(thr);
    const json view = {
        {"title", "Holiday pay calculator"},
        {"action", rq.url_for("holidays.calculator")},
        {"company_name", rq.g.company->text("name")},
        {"v", fields},
        {"err", errors},
        {"mults", mults},
        {"ot_mult", ot_text},
        {"thr", thr_text},
        {"under",
         {{"setup", under.setup},
          {"lines", lines_view(under.lines)},
          {"total", money::dollars(under.total)}}},
        {"calc",
         {{"setup", over.setup},
          {"rates", over.rates},
          {"dayoff", over.dayoff},
          {"results", results},
          {"cheapest", money::dollars(over.cheapest)},
          {"holiday_day", money::dollars(over.holiday_day)}}},
    };
    return rq.render("holiday_calc.html", view);
}

} // namespace

void calc_routes(web::Blueprint& bp) {
    bp.route("/calculator", {"GET"}, "calculator", calculator);
}

} // namespace tw::views::holidays_views
