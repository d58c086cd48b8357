#include "views/employees/vacation.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>

#include "core/box_text.hpp"
#include "core/errors.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/leave/vacation.hpp"
#include "taxes/formulas/rates.hpp"
#include "web/fields.hpp"
#include "web/rows.hpp"

namespace tw::views::employees {

namespace {

// The most hours any vacation figure can stand for: the hours of a leap year.
constexpr double YEAR_HOURS = 8784.0;

const char* const PER_HOURS_LABEL = "'Earn 1 hour for every ___ hours worked'";

bool listed(const std::vector<std::pair<std::string, std::string>>& pairs, const std::string& k) {
    return std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == k; });
}

double number_or_0(const json& rec, const char* key) {
    return schedule::record_number(rec, key).value_or(0.0);
}

db::Value to_value(const json& v) {
    if (v.is_null())
        return db::Value{};
    if (v.is_boolean())
        return db::Value{std::int64_t(v.get<bool>() ? 1 : 0)};
    if (v.is_number_integer())
        return db::Value{v.get<std::int64_t>()};
    if (v.is_number())
        return db::Value{v.get<double>()};
    if (v.is_string())
        return db::Value{v.get<std::string>()};
    return db::Value{stored_json::dumps(v)};
}

// The page's record as a row for the modules that read rows.
db::Row as_row(const json& rec) {
    auto cols = std::make_shared<std::vector<std::string>>();
    std::vector<db::Value> values;
    if (rec.is_object())
        for (auto it = rec.begin(); it != rec.end(); ++it) {
            cols->push_back(it.key());
            values.push_back(to_value(it.value()));
        }
    return db::Row(cols, std::move(values));
}

engine::FormFields form_fields(const web::MultiDict& form) {
    engine::FormFields out;
    for (const auto& [k, v] : form.items())
        out[k].push_back(v);
    return out;
}

std::string company_text(const db::Row* company, const char* column) {
    return company && company->has(column) ? web::row_text(*company, column) : "";
}

json kind_rows(const std::string& selected) {
    json rows = json::array();
    for (const auto& [value, label] : schedule::KINDS)
        rows.push_back({{"value", value}, {"label", label}, {"selected", value == selected}});
    return rows;
}

// The weekly schedule card: the week as sent after a failed save, else the employee's week.
json sched_ctx(web::Request& rq, const json& rec) {
    json week = json::array();
    const bool as_sent = rq.method == "POST" && rq.form().has("sch_kind_0");
    schedule::Week saved;
    if (!as_sent) {
        const db::Row* company = rq.g.company ? &*rq.g.company : nullptr;
        saved = schedule::week(as_row(rec), company);
    }
    // The Work days ticks as the record has them (after a failed save, as sent).
    const std::string ticks = "," + schedule::record_text(rec, "work_days") + ",";
    for (int i = 0; i < 7; ++i) {
        json day;
        if (as_sent) {
            const auto& form = rq.form();
            std::string kind = text::strip(form.get_or(fmt::format("sch_kind_{}", i)));
            if (kind.empty())
                kind = schedule::OFF;
            const std::string typed = form.get_or(fmt::format("sch_hours_{}", i));
            auto h = web::fields::number(typed, "");
            day = {{"kind", kind},
                   {"hours", h && *h != 0.0 ? json(*h) : json(nullptr)},
                   {"typed", typed}};
        } else {
            day = {{"kind", saved[i].kind},
                   {"hours", saved[i].hours ? json(*saved[i].hours) : json(nullptr)}};
        }
        day["i"] = i;
        day["name"] = schedule::NAMES[i];
        // A refused save shows the set hours as typed.
        day["hours_text"] = day.contains("typed")    ? day["typed"].get<std::string>()
                            : day["hours"].is_null() ? ""
                                                     : box_text::figure(day["hours"].get<double>());
        day["kinds"] = kind_rows(day["kind"].get<std::string>());
        // A day that takes no hours has its box shut unless it holds text (a refused save's),
        // which stays open beside its sentence; the page's script opens it for Set hours.
        day["shut"] = day["kind"].get<std::string>() != schedule::FIXED &&
                      day["hours_text"].get<std::string>().empty();
        day["ticked"] = ticks.find("," + std::to_string(i) + ",") != std::string::npos;
        week.push_back(day);
    }
    json names = json::array();
    for (const char* n : schedule::NAMES)
        names.push_back(n);
    json kinds = json::array();
    for (const auto& k : kind_rows(""))
        kinds.push_back(json::array({k["value"], k["label"]}));
    return {{"sched_week", week}, {"sched_names", names}, {"sched_kinds", kinds}};
}

// The vacation card for the company and the employee record shown.
json vac_for(web::Request& rq, const json& rec) {
    const db::Row* company = rq.g.company ? &*rq.g.company : nullptr;
    json out;
    if (company && rq.g.conn && rec.contains("id") && !rec["id"].is_null()) {
        std::map<std::int64_t, db::Row> cache;
        const db::Row grouped =
            paygroups::company_for_employee(*rq.g.conn, *company, as_row(rec), cache);
        out = vac_help(&grouped);
    } else {
        out = vac_help(company);
    }
    const std::string method = schedule::record_text(rec, "vac_method");
    const json rate = rec.contains("vac_rate") ? rec["vac_rate"] : json(nullptr);
    out["rate_text"] = rate_text(rate, method);
    out["per_hours_text"] = per_hours_text(rate, method);
    // A refused save shows its boxes as typed.
    const bool as_sent = rq.method == "POST";
    if (as_sent && rq.form().has("vac_per_hours"))
        out["per_hours_text"] = rq.form().get_or("vac_per_hours");
    if (as_sent && rq.form().has("vac_rate"))
        out["rate_text"] = rq.form().get_or("vac_rate");
    // Shut but for the method it serves, unless it holds text (kept from a refused save).
    out["per_hours_shut"] =
        method != "per_hour" && out["per_hours_text"].get<std::string>().empty();

    const std::string stored = text::strip(schedule::record_text(rec, "vac_steps"));
    const bool own = !stored.empty() && stored != "off";
    out["emp_steps"] = own ? engine::steps_text(stored) : "";
    json rows = json::array();
    if (own) {
        try {
            for (const auto& st : engine::parse_steps(stored))
                rows.push_back(
                    {{"years", box_text::figure(st.years)}, {"weeks", box_text::figure(st.weeks)}});
        } catch (const UserError&) {
            rows = json::array(); // shown as text in the older box instead
        }
    }
    out["emp_steps_rows"] = rows;
    out["weeks_now"] = "";
    if (method == engine::VAC_WEEKS && company) {
        try {
            const auto w = engine::effective_vac_weeks(engine::read_vacation_company(*company),
                                                       engine::read_vacation_employee(as_row(rec)),
                                                       rq.g.today);
            out["weeks_now"] =
                text::quantity(w.weeks, "week") + (w.note.empty() ? "" : " (" + w.note + ")");
        } catch (const std::invalid_argument&) {
            out["weeks_now"] = ""; // a hire date or figure that doesn't read: nothing to say
        }
    }

    // What the template can't work out for itself: the selected choices.
    json methods = json::array();
    for (const auto& [key, label] : VAC_METHOD_LABELS())
        methods.push_back({{"key", key},
                           {"label", label},
                           {"units", out["units"][key]},
                           {"example", out["examples"][key]},
                           {"selected", key == method}});
    out["method_rows"] = methods;
    const std::string basis = schedule::record_text(rec, "vac_avg_basis");
    json bases = json::array();
    bases.push_back({{"key", ""}, {"label", "Company default"}, {"selected", basis.empty()}});
    for (const auto& [key, label] : engine::AVG_BASES)
        bases.push_back({{"key", key}, {"label", label}, {"selected", key == basis}});
    out["basis_rows"] = bases;
    const json paid = rec.value("vac_avg_include_paid", json(0));
    out["include_paid"] = numbers::truthy(paid);
    out["grant_spread"] = schedule::record_text(rec, "vac_weeks_grant") == "annual_spread";
    out["steps_company"] = stored.empty();
    out["steps_off"] = stored == "off";
    out["steps_own"] = own;
    json editor = rows;
    if (as_sent && rq.form().has("vac_steps_rows")) {
        editor = json::array();
        const auto years = rq.form().getlist("step_years"), weeks = rq.form().getlist("step_weeks");
        for (std::size_t i = 0; i < std::max(years.size(), weeks.size()); ++i)
            editor.push_back({{"years", i < years.size() ? years[i] : ""},
                              {"weeks", i < weeks.size() ? weeks[i] : ""}});
    }
    while (editor.size() < rows.size() + 2)
        editor.push_back({{"years", ""}, {"weeks", ""}});
    out["steps_editor"] = editor;
    return out;
}

} // namespace

const std::vector<std::pair<std::string, std::string>>& VAC_METHOD_LABELS() {
    static const std::vector<std::pair<std::string, std::string>> labels = {
        {"none", "No vacation"},
        {"per_hour", "Hours per hour worked"},
        {"per_period", "Hours per pay period"},
        {"annual", "Annual grant (first check each year)"},
        {"annual_spread", "Hours per year, spread evenly over each paycheck"},
        {"weeks_avg", "Vacation tracked in weeks, paid at average weekly hours"},
    };
    return labels;
}

const std::vector<std::pair<std::string, std::string>>& VAC_UNITS() {
    static const std::vector<std::pair<std::string, std::string>> units = {
        {"none", ""},
        {"per_hour", "hours per hour worked"},
        {"per_period", "hours per pay period"},
        {"annual", "hours per year (given on first check)"},
        {"annual_spread", "hours per year (spread evenly)"},
        {"weeks_avg", ""},
    };
    return units;
}

namespace {

// Refuses each box of a figure the week decides that was changed from the stored figure to
// another than the week's; true when one was.
bool refused_derived(Save& s, const json& cols, bool week_decides_hours) {
    struct Box {
        const char* column;
        const char* label;
        const char* unit;
    };
    bool refused = false;
    for (const Box& b : {Box{"scheduled_hours_day", "Scheduled hours per day", "hours"},
                         Box{"scheduled_days_week", "Workdays per week", "days"},
                         Box{"scheduled_hours_week", "Scheduled hours per week", "hours"}}) {
        // A blank box asks for the week's figure; with a variable day the hours a week are the
        // usual hours, typed.
        if (text::strip(s.form.get_or(b.column)).empty() ||
            (std::string_view(b.column) == "scheduled_hours_week" && !week_decides_hours))
            continue;
        const auto typed = s.rec.contains(b.column) ? numbers::read_number(s.rec[b.column])
                                                    : std::optional<double>();
        const auto stored = s.stored->has(b.column) ? db::value_number((*s.stored)[b.column])
                                                    : std::optional<double>();
        const auto decided = numbers::read_number(cols[b.column]);
        if (typed == stored || typed == decided || (!typed && !decided))
            continue;
        const std::string says = decided ? box_text::figure(*decided) + " " + b.unit
                                         : std::string("none, as its days differ");
        refuse_field(s, b.column,
                     std::string(b.label) + " come from the week's schedule above (" + says +
                         "): change the week to change them.");
        refused = true;
    }
    return refused;
}

} // namespace

void vacation_fields(Save& s) {
    auto& rec = s.rec;
    const std::string method = schedule::record_text(rec, "vac_method");
    if (!listed(VAC_UNITS(), method))
        s.problems.push_back("Choose a vacation accrual method");

    // The amount and "1 hour for every ___ hours" are two boxes of one figure, each drawn from
    // the stored rate. A box sent back as drawn is no change: the stored rate is kept exactly
    // (the hours box is rounded, so read it would change the rate), and the box changed wins.
    const json stored_rate = s.stored && s.stored->has("vac_rate")
                                 ? db::value_json((*s.stored)["vac_rate"])
                                 : json(nullptr);
    const std::string stored_method = s.stored ? s.stored->text("vac_method") : std::string();
    const std::string amount = text::strip(s.form.get_or("vac_rate"));
    const bool amount_as_drawn = s.stored && amount == rate_text(stored_rate, stored_method);
    if (amount_as_drawn && stored_rate.is_number())
        rec["vac_rate"] = stored_rate.get<double>();

    // The hours worked for each hour earned are read whenever typed, whatever the method: what is
    // typed is never dropped unread; they set the accrual only for hours per hour worked, and
    // are refused beside their box when typed for another method (the page's script shuts the
    // box then; a box sent back as drawn holds nothing new).
    const std::string per = text::strip(s.form.get_or("vac_per_hours"));
    const bool per_as_drawn = s.stored && per == per_hours_text(stored_rate, stored_method);
    if (!per.empty()) {
        try {
            const auto n = rates::parse_rate(per, PER_HOURS_LABEL);
            if (!n || *n == 0.0) {
                refuse_field(s, "vac_per_hours",
                             std::string(PER_HOURS_LABEL) + " must be a number greater than 0");
            } else if (method != "per_hour" && !per_as_drawn) {
                refuse_field(s, "vac_per_hours",
                             std::string(PER_HOURS_LABEL) +
                                 " is used only with the method Hours per hour worked: choose "
                                 "that method, or clear the box.");
            } else if (method == "per_hour" && !per_as_drawn) {
                // kept to ten places as every typed rate is
                const double from_hours = rounding::half_even_on_binary(1.0 / *n, rates::PLACES);
                const json typed_amount = rec.contains("vac_rate") ? rec["vac_rate"] : json();
                if (amount_as_drawn || amount.empty() || !typed_amount.is_number() ||
                    typed_amount.get<double>() == from_hours)
                    rec["vac_rate"] = from_hours;
                else
                    refuse_field(s, "vac_per_hours",
                                 "The vacation accrual amount and " + std::string(PER_HOURS_LABEL) +
                                     " were both changed and differ: change one of them.");
            }
        } catch (const UserError& e) {
            refuse_field(s, "vac_per_hours", e.what());
        }
    }

    // With no choice made (none of its buttons ticked) the boxes are still read, and stored as
    // nothing until one is.
    if (s.form.has("vac_steps_mode") || s.form.has("step_years") || s.form.has("step_weeks")) {
        const std::string mode = s.form.get_or("vac_steps_mode");
        // The steps' boxes are read whatever the choice, so nothing typed there is dropped
        // unread; they are the employee's own steps only when chosen so.
        std::optional<std::string> steps_json;
        try {
            const auto typed = engine::steps_from_form(form_fields(s.form)).value_or("");
            const auto steps = engine::parse_steps(typed);
            if (steps.empty() && mode == "own")
                throw UserError("enter at least one step, e.g. 1 = 2");
            steps_json = engine::steps_json(steps);
        } catch (const UserError& e) {
            // Beside both columns of boxes, said once.
            const std::string sentence = std::string("Seniority step-up: ") + e.what();
            refuse_field(s, "step_years", sentence);
            s.field_problems.emplace_back("step_weeks", sentence);
        }
        if (mode == "company")
            rec["vac_steps"] = "";
        else if (mode == "off")
            rec["vac_steps"] = "off";
        else if (mode == "own" && steps_json)
            rec["vac_steps"] = *steps_json;
    }

    const double days = number_or_0(rec, "scheduled_days_week");
    if (days < 0 || days > 7)
        refuse_field(s, "scheduled_days_week", "Workdays per week must be from 0 to 7");
    if (auto per_day = schedule::record_number(rec, "scheduled_hours_day");
        per_day && !(*per_day > 0 && *per_day <= 24))
        refuse_field(s, "scheduled_hours_day",
                     "Scheduled hours per day must be from 0 to 24 (blank = automatic)");

    // Hours no year holds are refused, so a balance limit or opening figure stays sane.
    for (const auto& [key, sentence] : std::vector<std::pair<const char*, const char*>>{
             {"vac_max_balance", "Maximum vacation balance must be from 0 to 8,784 (blank = no "
                                 "maximum)"},
             {"vac_carryover_cap", "Vacation carryover cap must be from 0 to 8,784 (blank = no "
                                   "cap)"}}) {
        if (auto v = schedule::record_number(rec, key); v && (*v < 0 || *v > YEAR_HOURS))
            refuse_field(s, key, sentence);
    }
    if (auto rate = schedule::record_number(rec, "vac_rate");
        rate && (*rate < 0 || *rate > YEAR_HOURS))
        refuse_field(s, "vac_rate", "Vacation accrual amount can be at most 8,784 hours");

    const bool weeks = method == engine::VAC_WEEKS;
    if (s.emp_id && !weeks && !s.form.has("vac_weeks_per_year")) {
        // The weeks-average fields were not on the page: their stored values stay.
        for (const char* k :
             {"vac_weeks_per_year", "vac_weeks_grant", "vac_divisor", "vac_avg_basis",
              "vac_avg_include_paid", "vac_opening_hours", "vac_steps"})
            rec.erase(k);
    }
    // The weeks figures are read by every later change of method, so their bounds hold whatever
    // method is chosen today.
    if (const double per_year = number_or_0(rec, "vac_weeks_per_year");
        per_year < 0 || per_year >= 52)
        refuse_field(s, "vac_weeks_per_year", "Vacation weeks per year must be from 0 to 51.99");
    if (auto div = schedule::record_number(rec, "vac_divisor"); div && !(*div > 0 && *div <= 53))
        refuse_field(s, "vac_divisor",
                     "Divisor (weeks) must be between 0 and 53, or blank for Automatic");
    if (auto opening = schedule::record_number(rec, "vac_opening_hours")) {
        if (*opening < 0)
            refuse_field(s, "vac_opening_hours", "Opening hours worked cannot be negative");
        else if (*opening > YEAR_HOURS)
            refuse_field(s, "vac_opening_hours",
                         "Opening hours worked can be at most 8,784 (a year's hours)");
    }
    if (weeks) {
        const std::string grant = schedule::record_text(rec, "vac_weeks_grant");
        if (grant != "annual" && grant != "annual_spread")
            refuse_field(s, "vac_weeks_grant", "Choose how vacation weeks are granted");
        const std::string basis = schedule::record_text(rec, "vac_avg_basis");
        if (!basis.empty() && !listed(engine::AVG_BASES, basis))
            refuse_field(s, "vac_avg_basis", "Choose what the average is based on");
    } else if (rec.contains("vac_weeks_grant") &&
               schedule::record_text(rec, "vac_weeks_grant").empty()) {
        rec["vac_weeks_grant"] = "annual";
    }

    const double hours_week = number_or_0(rec, "scheduled_hours_week");
    if (hours_week < 0 || hours_week > 168)
        refuse_field(s, "scheduled_hours_week", "Scheduled hours per week must be from 0 to 168");

    if (s.emp_id && !s.form.has("vac_rate"))
        rec.erase("vac_rate"); // no Accrual amount box on the form: the stored rate stays
}

void schedule_fields(Save& s) {
    auto& rec = s.rec;
    const auto& form = s.form;
    if (form.has("emp_day_0") || form.has("pay_type"))
        rec["work_days"] = form_work_days(form);
    if (form.has("sch_kind_0")) {
        auto read = schedule::from_form([&](const std::string& name) { return form.get_or(name); });
        for (const auto& [box, sentence] : read.boxes)
            refuse_field(s, box, sentence);
        if (!read.problems.empty())
            return;
        // A week the page drew from the older columns (none saved day by day) and sent back as
        // drawn changes nothing: saved day by day, its "variable" days would become days of no
        // hours, and the payroll's pre-fill from the usual hours a week would stop.
        if (s.stored && !schedule::explicit_week(*s.stored) &&
            read.week == schedule::week(*s.stored, &s.company))
            return;
        json usual = nullptr;
        if (schedule::has_variable(read.week)) {
            auto typed = web::fields::number(form.get_or("scheduled_hours_week"), "", 0.0);
            double hours = typed ? *typed : 0.0; // already reported by the number step
            if (hours < 0 || hours > 168) {
                refuse_field(s, "scheduled_hours_week",
                             "Usual hours per week must be from 0 to 168");
                hours = 0.0;
            }
            usual = hours;
        }
        rec["week_schedule"] = schedule::dumps(read.week);
        const json cols = schedule::derived_columns(read.week, usual);
        // The week decides the hours a day, the workdays and (with no variable day) the hours a
        // week: a box of them changed from what was drawn to another figure is refused beside
        // it, never replaced while the page says saved.
        if (s.stored && refused_derived(s, cols, usual.is_null()))
            return;
        for (const auto& [k, v] : cols.items())
            rec[k] = v;
    } else if (form.has("emp_day_0") || form.has("scheduled_hours_day") ||
               form.has("scheduled_hours_week")) {
        // A save without the week's boxes (an import, an older form) never replaces a week saved
        // day by day: a week with a variable day has no older-column form to come back from.
        if (s.stored && schedule::explicit_week(*s.stored))
            return;
        rec["week_schedule"] = schedule::from_legacy_exact(rec).value_or("");
    }
}

json vacation_context(web::Request& rq, const json& rec) {
    json out = {{"vac", vac_for(rq, rec)}};
    const json sched = sched_ctx(rq, rec);
    for (const auto& [k, v] : sched.items())
        out[k] = v;
    return out;
}

json vac_help(const db::Row* company) {
    std::string freq = text::strip(company_text(company, "pay_frequency"));
    if (freq.empty())
        freq = "weekly";
    const int periods = paygroups::periods_of(freq);
    const double per_check = 80.0 / periods;

    json units = json::object();
    for (const auto& [k, v] : VAC_UNITS())
        units[k] = v;
    json methods = json::array();
    for (const auto& [k, v] : VAC_METHOD_LABELS())
        methods.push_back(json::array({k, v}));
    json examples = {
        {"none", "No vacation hours are accrued."},
        {"per_hour", "Example: 1/24 = 1 hour per 24 hours worked (0.041667). A decimal also "
                     "works: 0.0385 \u2248 80 hrs/yr at 40 hrs/wk."},
        {"per_period",
         fmt::format("Example: {:.2f} per {} paycheck \u2248 80 hrs/yr (80 \u00f7 {}), whatever "
                     "hours are worked.",
                     per_check, freq, periods)},
        {"annual", "Example: 80. All 80 hours are given on the employee's first paycheck of each "
                   "year."},
        {"annual_spread",
         fmt::format("Example: 80. Each of the {} {} paychecks adds 80 \u00f7 {} = {:.4f} hours; "
                     "a full year adds exactly 80.00. A mid-year hire starts accruing on their "
                     "first paycheck (no proration). A 53rd paycheck adds nothing.",
                     periods, freq, periods, per_check)},
        {"weeks_avg", "Set the weeks below. A vacation week pays the average weekly hours (basis "
                      "hours \u00f7 divisor)."},
    };
    json bases = json::object();
    for (const auto& [k, v] : engine::AVG_BASES)
        bases[k] = v;

    json divisor = nullptr;
    json basis_label = nullptr;
    std::string company_steps;
    if (company) {
        try {
            const auto vc = engine::read_vacation_company(*company);
            if (vc.vac_divisor_default)
                divisor = *vc.vac_divisor_default;
        } catch (const std::invalid_argument&) {
            divisor = nullptr; // a stored default that is no number: shown as not set
        }
        company_steps =
            text::replace_all(engine::steps_text(company_text(company, "vac_steps")), "\n", ", ");
    }
    std::string basis = text::strip(company_text(company, "vac_avg_basis_default"));
    if (basis.empty())
        basis = "prev_year";
    for (const auto& [k, v] : engine::AVG_BASES)
        if (k == basis)
            basis_label = v;

    return {{"periods", periods},
            {"units", units},
            {"methods", methods},
            {"examples", examples},
            {"hours_wk", freq == "weekly" ? 40 : 80},
            {"bases", bases},
            {"company_divisor", divisor},
            {"company_basis", basis_label},
            {"company_steps", company_steps},
            {"emp_steps", ""},
            {"emp_steps_rows", json::array()},
            {"weeks_now", ""}};
}

std::string rate_text(const json& value, const std::string& method) {
    double v = 0.0;
    if (value.is_string()) {
        const std::string typed = value.get<std::string>();
        if (typed.empty())
            return "";
        auto n = web::fields::number(typed, "");
        if (!n)
            return typed; // shown as typed, "1/24" included
        v = *n;
    } else if (value.is_number() && !value.is_boolean()) {
        v = value.get<double>();
    } else {
        return "";
    }
    if (method == "per_hour")
        return rates::format_rate(json(v));
    return box_text::figure(v);
}

std::string per_hours_text(const json& value, const std::string& method) {
    if (method != "per_hour")
        return "";
    double v = 0.0;
    if (value.is_string()) {
        if (value.get<std::string>().empty())
            return "";
        try {
            auto n = rates::parse_rate(value.get<std::string>());
            if (!n)
                return "";
            v = *n;
        } catch (const UserError&) {
            return "";
        }
    } else if (value.is_number() && !value.is_boolean()) {
        v = value.get<double>();
    } else {
        return "";
    }
    if (v == 0.0)
        return "";
    return rates::per_hours(json(v));
}

std::string form_work_days(const web::MultiDict& form) {
    std::vector<std::string> days;
    for (int i = 0; i < 7; ++i)
        if (!form.get_or(fmt::format("emp_day_{}", i)).empty())
            days.push_back(std::to_string(i));
    return text::join(days, ",");
}

} // namespace tw::views::employees
