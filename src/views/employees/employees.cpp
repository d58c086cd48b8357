/*
 * Answers the New employee and Edit employee pages, both drawn with the same template. A post goes
 * to save(): success flashes a message and redirects, while a refusal falls through to the drawing
 * code, so the page comes back with what was typed. Drawing starts from a record, either defaults
 * or the stored row, and its steps depend on each other: overlay_form lays the posted boxes over
 * it, add_flags derives the ticks, base_context copies it into the page's context, and
 * said_beside_days marks the refused days there. The edit page then adds balances, notices and
 * prompts, and lets each card write its own keys into that shared context.
 */
#include "views/employees/employees.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <string>

#include "core/box_text.hpp"
#include "core/dates.hpp"
#include "core/log.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "engine/base/pay_schedule.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/leave/available.hpp"
#include "engine/leave/balances.hpp"
#include "engine/leave/esta.hpp"
#include "engine/leave/sick_policy.hpp"
#include "engine/leave/vacation.hpp"
#include "engine/leave/vacation_average.hpp"
#include "engine/rules/timebank.hpp"
#include "engine/rules/tip_tax.hpp"
#include "output/w2/mail.hpp"
#include "store/crypto.hpp"
#include "store/setting_keys.hpp"
#include "store/transaction.hpp"
#include "taxes/formulas/tax_table.hpp"
#include "taxes/tables/store.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "views/employees/banks.hpp"
#include "views/employees/city.hpp"
#include "views/employees/cpfamily.hpp"
#include "views/employees/deductions.hpp"
#include "views/employees/docs.hpp"
#include "views/employees/garnish.hpp"
#include "views/employees/leave.hpp"
#include "views/employees/left.hpp"
#include "views/employees/pay.hpp"
#include "views/employees/photo.hpp"
#include "views/employees/pin.hpp"
#include "views/employees/save.hpp"
#include "views/employees/timebank.hpp"
#include "views/employees/vacation.hpp"
#include "views/employees/w2consent.hpp"
#include "views/employees/w4.hpp"
#include "views/shared/correction_notes.hpp"
#include "views/shared/date_boxes.hpp"
#include "views/shared/form_once.hpp"
#include "views/shared/made_ask.hpp"
#include "views/shared/pages.hpp"
#include "views/shared/posted.hpp"

namespace tw::views::employees {

namespace {

// The employee columns a page may see; the SSN only masked, PINs, photos and the company never.
const std::vector<std::string>& PAGE_COLUMNS() {
    // page_record copies just what is named here, so a column added to the table stays off the
    // page until it is added to this list too. Because ssn is listed, the stored value is copied
    // first and has to be replaced by its masked form afterwards.
    static const std::vector<std::string> v = {"id",
                                               "first_name",
                                               "last_name",
                                               "address",
                                               "city",
                                               "state",
                                               "zip",
                                               "ssn",
                                               "email",
                                               "email_stubs",
                                               "stub_pin_set",
                                               "stub_pin_kind",
                                               "employee_number",
                                               "hire_date",
                                               "term_date",
                                               "active",
                                               "hourly_rate",
                                               "filing_status",
                                               "step2",
                                               "step3",
                                               "w4_children",
                                               "w4_other_deps",
                                               "w4_other_credits",
                                               "w4_step3_migrated",
                                               "step4a",
                                               "step4b",
                                               "step4c",
                                               "fit_extra_pct",
                                               "fit_exempt",
                                               "fit_exempt_year",
                                               "mi_exemptions",
                                               "mi_additional",
                                               "mi_extra_pct",
                                               "mi_exempt",
                                               "city_name",
                                               "city_resident",
                                               "city_exemptions",
                                               "vac_method",
                                               "vac_rate",
                                               "vac_max_balance",
                                               "vac_carryover_cap",
                                               "vac_weeks_per_year",
                                               "vac_weeks_grant",
                                               "vac_divisor",
                                               "vac_avg_basis",
                                               "vac_avg_include_paid",
                                               "scheduled_hours_week",
                                               "vac_opening_hours",
                                               "vac_steps",
                                               "scheduled_days_week",
                                               "scheduled_hours_day",
                                               "timeclock_id",
                                               "pay_type",
                                               "salary_per_period",
                                               "work_days",
                                               "week_schedule",
                                               "pay_group_id",
                                               "birth_date",
                                               "float_days_own",
                                               "tb_mode",
                                               "tb_per_check",
                                               "tb_consent_date",
                                               "location",
                                               "w4_version",
                                               "w4_allowances",
                                               "w4_old_status",
                                               "nra",
                                               "salary_per_year",
                                               "vac_opening_set",
                                               "min_wage_class",
                                               "ret_catchup",
                                               "ret_other_ytd",
                                               "ret_other_year",
                                               "ret_prior_fica",
                                               "ret_prior_fica_year",
                                               "hsa_coverage",
                                               "er_hsa_per_period",
                                               "w2_retirement_plan",
                                               "salary_hours_week",
                                               "salary_method",
                                               "tip_occupation_code1",
                                               "tip_occupation_code2",
                                               "middle_name",
                                               "w2_consent_date",
                                               "w2_consent_how",
                                               "w2_consent_by",
                                               "w2_consent_withdrawn",
                                               "ssn_last4",
                                               "photo_set",
                                               "sick_opening_set",
                                               "sick_opening_grant",
                                               "sick_used_before",
                                               "notice_method",
                                               "wc_code",
                                               "family_relation",
                                               "family_partners",
                                               "nonres_signed",
                                               "cp_worker_no",
                                               "cp_apprentice",
                                               "cp_appr_program",
                                               "cp_appr_reg",
                                               "cp_appr_level",
                                               "cp_ot_agreed"};
    return v;
}

// Amounts the page shows in dollars and cents ("22.00", never "22.0").
bool is_money_box(const std::string& col) {
    // hourly_rate is left out on purpose: two decimals would cut a rate such as 15.125, so
    // page_record sends it through rate_box instead.
    static const std::set<std::string> money{"salary_per_period",
                                             "step3",
                                             "step4a",
                                             "step4b",
                                             "step4c",
                                             "w4_other_credits",
                                             "mi_additional",
                                             "er_hsa_per_period",
                                             "ret_prior_fica",
                                             "ret_other_ytd"};
    return money.contains(col);
}

// An hourly rate as its box shows it: cents at least, then every place it holds, so a save of
// the page as shown keeps the rate (15.125 stays 15.125, never 15.13).
std::string rate_box(double rate) {
    // A rate that is infinite or not a number shows as 0.00 instead of reaching the dollar
    // formatter.
    return std::isfinite(rate) ? box_text::dollars(rate) : "0.00";
}

// Walks the allowed columns rather than the row's own, so a column the query did not select is
// skipped. The formatting goes by the stored type as well as the name: a step4c held as the double
// 50.0 becomes the text "50.00", while the same column held as an integer or null passes through
// value_json unformatted.
json page_record(const db::Row& row) {
    json e = json::object();
    for (const auto& col : PAGE_COLUMNS()) {
        if (!row.has(col))
            continue;
        const db::Value& v = row[col];
        if (const double* d = std::get_if<double>(&v); d && col == "hourly_rate")
            e[col] = rate_box(*d);
        else if (const double* m = std::get_if<double>(&v); m && is_money_box(col))
            e[col] = money::format_cents(*m);
        else
            e[col] = db::value_json(v);
    }
    // Has to follow the loop, which has just copied the stored ssn into e; without this line, or
    // with it placed earlier, the unmasked value would go to the template.
    e["ssn"] = masked_ssn(row.text("ssn"));
    return e;
}

// Each row becomes an object keyed by column name, so the column list of the SELECT decides what
// the template can read. Where two columns share a name, the later one wins.
json rows_json(const db::Rows& rows) {
    json out = json::array();
    for (const auto& r : rows) {
        json item = json::object();
        for (std::size_t i = 0; i < r.size(); ++i)
            item[r.columns()[i]] = db::value_json(r[i]);
        out.push_back(std::move(item));
    }
    return out;
}

// Gives each figure twice: the raw number under its own name, and the stated figure as text under
// the name with _text. The two sets can differ, so a display that mixes them may not add up.
json summary_json(const engine::LeaveSummary& s) {
    json out = {{"carry_in", s.carry_in},
                {"adjustments", s.adjustments},
                {"accrued", s.accrued},
                {"used", s.used},
                {"balance", s.balance}};
    // The figures as the card shows them: the balance as it can be used in full, with parts
    // that add up to it.
    const engine::StatedLeave told =
        engine::stated_leave({s.carry_in, s.adjustments, s.accrued, s.used, s.balance});
    out["carry_in_text"] = money::format_cents(told.start);
    out["adjustments_text"] = money::format_cents(told.adjusted);
    out["accrued_text"] = money::format_cents(told.earned);
    out["used_text"] = money::format_cents(told.used);
    out["balance_text"] = money::format_cents(told.balance);
    return out;
}

// How the company's sick time comes, in words: what the Earned figure counts.
std::string sick_rule(const engine::SickPolicy& policy) {
    if (policy.method == "frontload")
        return "Sick time is frontloaded: " + box_text::figure(policy.frontload_hours) +
               " hours are given on the first paycheck of each year" +
               (policy.midyear_mode == "prorate" ? " (less in the year of hire)" : "") +
               ", so none is earned per hour worked.";
    // The policy's own rate wins whenever it is set, even at 0; min_rate stands in only when there
    // is none.
    const double rate = policy.accrual_rate.value_or(policy.min_rate);
    // Written as a negated comparison so that a rate that is not a number stops here along with
    // zero and negative ones, before the division below.
    if (!(rate > 0))
        return "Sick time is not earned per hour worked.";
    // The rate is hours earned per hour worked, so its inverse is the hours needed to earn one:
    // 0.025 gives 1 / 0.025 = 40. Rounding to two places keeps the sentence short when the rate is
    // itself rounded: 0.0333 gives 30.03.
    return "Sick time is earned from finished payrolls: 1 hour for every " +
           box_text::figure(rounding::r2(1.0 / rate)) + " hours worked, overtime hours included.";
}

// The leave card: the year's balances and the sick-time policy, or null without a tax table.
json leave_card(db::Connection& conn, const db::Row& company, const db::Row& emp,
                const std::string& today) {
    // Just the two tax table errors below turn into a null card. Anything else thrown in here
    // leaves this function and is not caught by edit_employee either. Callers must check that the
    // card is an object before reading from it.
    try {
        // A payroll finished before its pay date has already earned and used its hours.
        const engine::BalanceDay counted = engine::balance_day(conn, emp.integer("id"), today);
        // The balances, the tax table and the year on the card all go by as_of, which need not be
        // today. If the day counted is a pay date of January 3, the card shows the new year
        // although today may still be in December.
        const std::string& as_of = counted.as_of;
        const dates::Date day = dates::parse_date(as_of);
        auto table = taxtables::table_for_date(conn, as_of);
        // The employer size is figured for the card as a refresh would record it, and never
        // stored by a page view.
        db::Row co = company;
        // sick_policy reads co, so it has to come after this call; given the company row itself,
        // it would go by the employer size as stored.
        engine::esta_as_refreshed(conn, co, table.data, day);
        const engine::SickPolicy policy = engine::sick_policy(conn, co, table.data, day);
        // The sick caps come from the company's policy and the last argument says whether the
        // hours are frontloaded. Vacation, further down, takes its cap from the employee's own row
        // and leaves that argument at its default.
        const auto sick = engine::leave_summary(conn, emp, engine::LeaveKind::sick, as_of,
                                                engine::CarryoverCap(policy.carryover_caps),
                                                policy.method == "frontload");
        // When the column holds no number, vac_cap stays as constructed. A stored 0 does count as
        // a number and is passed on as a cap of 0, so the test must remain on the optional and not
        // on its value.
        engine::CarryoverCap vac_cap;
        if (auto cap = db::value_number(emp["vac_carryover_cap"]))
            vac_cap = *cap;
        const auto vac =
            engine::leave_summary(conn, emp, engine::LeaveKind::vacation, as_of, vac_cap);
        json card = {{"year", as_of.substr(0, 4)},
                     {"sick_rule", sick_rule(policy)},
                     {"sick", summary_json(sick)},
                     {"vac", summary_json(vac)},
                     {"policy",
                      {{"method", policy.method},
                       {"small_employer", policy.small_employer},
                       {"usage_cap", policy.usage_cap.value},
                       {"carryover_cap", policy.carryover_cap.value},
                       {"frontload_hours", policy.frontload_hours},
                       {"size", policy.size ? policy.size->classification : ""}}}};
        // Present only when a payroll set the day counted to. edit_employee adds the payroll's
        // address to this object later, from the run_id put here.
        if (counted.run_id)
            card["counted_to"] = {{"run_id", *counted.run_id}, {"pay_date", as_of}};
        // Only employees on the weeks method get the average, so the template has to allow for
        // both keys being absent. The average is figured as of today, unlike the balances above,
        // which go by as_of.
        if (emp.text("vac_method") == engine::VAC_WEEKS) {
            const auto avg = engine::vacation_average(conn, engine::read_vacation_company(company),
                                                      engine::read_vacation_employee(emp), today);
            card["vac_avg"] = {{"avg", avg.avg}, {"basis", avg.basis_label}};
            card["vac_avg_text"] = engine::vac_avg_text(avg);
        }
        return card;
    } catch (const taxtables::NoTaxTable&) {
        // No tax table: the page goes on without the card.
        log_ignored("Leave card of the employee page");
        return nullptr;
    } catch (const taxtables::TaxTableError&) {
        // A table without the figures for sick time: likewise.
        log_ignored("Leave card of the employee page");
        return nullptr;
    }
}

// Selected flags for the page's own select boxes (the template has no logic of its own).
json options(const std::vector<std::pair<std::string, std::string>>& choices,
             const std::string& current) {
    // If current matches none of the keys, no choice is marked and a browser shows the first one
    // in a drop-down box. The order of the choices therefore decides what an empty field looks
    // like, and what the next save posts.
    json out = json::array();
    for (const auto& [k, label] : choices)
        out.push_back({{"value", k}, {"label", label}, {"selected", k == current}});
    return out;
}

// A missing key and a null both read as empty text. The same field may hold a number when it came
// from the database and text when it came from a posted form, so the helpers below compare fields
// through this function.
std::string text_of(const json& e, const char* key) {
    auto it = e.find(key);
    if (it == e.end() || it->is_null())
        return "";
    return box_text::text(*it);
}

// The select boxes of the page's own fields, with the record's choice marked.
json form_options(const json& e, const json& pay_ctx) {
    // Each entry must be an array starting with two strings, the key and then the label;
    // get<std::string>() throws on any other type.
    auto pairs_of = [](const json& list) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& p : list)
            out.emplace_back(p[0].get<std::string>(), p[1].get<std::string>());
        return out;
    };
    json groups = json::array();
    std::string gid = text_of(e, "pay_group_id");
    // Runs for any record without a group, including a stored employee who has none. Both salaried
    // pay types start with "salary", so the test at position 0 catches salary_exempt and
    // salary_nonexempt alike; an empty pay type counts as hourly.
    if (gid.empty()) {
        // A new employee starts in the company's group for the pay type.
        const bool salaried = text_of(e, "pay_type").rfind("salary", 0) == 0;
        gid = std::to_string(
            pay_ctx["pg_defaults"][salaried ? "salary" : "hourly"].get<std::int64_t>());
    }
    // Ids are compared as text because gid may come from a posted box. pay_ctx is const, and
    // reading a missing key from a const json object with [] is undefined, so pay_context has to
    // supply each list named in this function, even if empty.
    for (const auto& g : pay_ctx["pay_groups"])
        groups.push_back({{"value", std::to_string(g["id"].get<std::int64_t>())},
                          {"label", g["name"].get<std::string>()},
                          {"selected", std::to_string(g["id"].get<std::int64_t>()) == gid}});
    // An empty notice_method is marked as "hand" explicitly, while the other fields here mark
    // nothing when empty. With no pay groups at all, show_pay_group is false.
    return {
        {"pay_type", options({{"hourly", "Hourly"},
                              {"salary_exempt", "Salaried, exempt from overtime"},
                              {"salary_nonexempt", "Salaried, non-exempt (overtime paid)"}},
                             text_of(e, "pay_type"))},
        {"filing_status",
         options({{"single", "Single or Married filing separately"},
                  {"married_jointly", "Married filing jointly (or Qualifying surviving spouse)"},
                  {"head_of_household", "Head of household"}},
                 text_of(e, "filing_status"))},
        {"w4_version", options({{"2020", "2020 or later"}, {"pre2020", "2019 or earlier"}},
                               text_of(e, "w4_version"))},
        {"w4_old_status", options({{"single", "Single"},
                                   {"married", "Married"},
                                   {"married_single_rate", "Married, but withhold at higher "
                                                           "Single rate"}},
                                  text_of(e, "w4_old_status"))},
        {"notice_method",
         options({{"hand", "Handed to the employee"}, {"email", "By email"}, {"mail", "By mail"}},
                 text_of(e, "notice_method").empty() ? "hand" : text_of(e, "notice_method"))},
        {"salary_method",
         options(pairs_of(pay_ctx["salary_methods"]), text_of(e, "salary_method"))},
        {"ret_catchup", options(pairs_of(pay_ctx["catchup_choices"]), text_of(e, "ret_catchup"))},
        {"hsa_coverage", options(pairs_of(pay_ctx["hsa_coverage"]), text_of(e, "hsa_coverage"))},
        {"w2_retirement_plan",
         options(pairs_of(pay_ctx["w2_plan"]), text_of(e, "w2_retirement_plan"))},
        {"min_wage_class",
         options(pairs_of(pay_ctx["min_wage_classes"]), text_of(e, "min_wage_class"))},
        {"pay_group", groups},
        {"show_pay_group", !groups.empty()}};
}

// Ticks and boxes of the form, as flags the template can test.
void add_flags(json& e) {
    // The flag goes into a new key with _on at its end, leaving the field's own value alone. This
    // must run after overlay_form, or a refused save would show the stored ticks instead of those
    // posted.
    for (const char* k : {"step2", "fit_exempt", "mi_exempt", "city_resident", "active",
                          "email_stubs", "vac_avg_include_paid", "nra"}) {
        // Compared as text so that one test serves stored and posted values: 1 and "yes" are on;
        // empty, 0, and a 0.0 that was stored as a double are off.
        const std::string v = text_of(e, k);
        e[std::string(k) + "_on"] = !v.empty() && v != "0" && v != "0.0";
    }
    // Step 3 typed as the form's dollar amounts instead of counts (kept after a refused save).
    e["step3_dollars"] = text_of(e, "w4_step3_as") == "dollars";
}

// Lays the posted form over a page record: the first value of each name; a tick box that was
// not sent is unticked.
void overlay_form(json& e, const web::MultiDict& form) {
    // The form's token is held back because it belongs to the request and not to the employee's
    // record.
    posted::lay_over(e, form, [](std::string_view k) { return k != "csrf_token"; });
    // A browser sends nothing for an unticked box, so lay_over by itself would leave a stored 1 in
    // place and the tick would reappear. Setting each flag from the form, to empty text when it
    // was not sent, clears it.
    for (const auto& k : FLAG_FIELDS())
        e[k] = form.get_or(k);
    // The cards' own ticks, unticked when their card was on the form but the tick not sent.
    for (const auto& [marker, tick] :
         {std::pair<const char*, const char*>{"cp_shown", "cp_apprentice"},
          {"family_shown", "family_partners"}})
        if (form.has(marker))
            e[tick] = form.get_or(tick).empty() ? 0 : 1;
    // Worked out from the whole form, and set after lay_over so that this value is the one that
    // stays.
    e["work_days"] = form_work_days(form);
}

// The boxes of a refused save, each with its sentences: {field: {"id", "text"}}.
json field_errors(const SaveResult& result) {
    // A field refused more than once keeps a single entry with its sentences joined by a space. A
    // sentence already contained in the text is not added again: A, B, A comes out as "A B".
    json out = json::object();
    for (const auto& [field, sentence] : result.field_problems) {
        if (!out.contains(field))
            out[field] = {{"id", "err-" + field}, {"text", sentence}};
        else if (out[field]["text"].get<std::string>().find(sentence) == std::string::npos)
            out[field]["text"] = out[field]["text"].get<std::string>() + " " + sentence;
    }
    return out;
}

// Each day of the weekly schedule with the sentence of its refused set hours.
void said_beside_days(json& ctx, const json& errors) {
    // Needs the finished context, so it is called after base_context. Without a weekly schedule
    // there, it does nothing.
    if (!ctx.contains("sched_week") || !ctx["sched_week"].is_array())
        return;
    for (auto& day : ctx["sched_week"]) {
        // Ties the day to its box by number: the day whose i is 3 takes the error stored under
        // sch_hours_3. A day without an i is treated as day 0.
        const std::string box = "sch_hours_" + std::to_string(day.value("i", 0));
        if (errors.contains(box))
            day["said"] = errors[box]["text"];
    }
}

// Whether the form posted asked not to convert the salary on a move to another pay group.
bool convert_unticked(web::Request& rq) {
    // A missing tick may mean it was unticked or that it was never on the form. The
    // pg_convert_shown marker tells the two apart, so a form without the box does not count as a
    // refusal to convert. On a GET the answer is false.
    return rq.method == "POST" && rq.form().has("pg_convert_shown") &&
           rq.form().get_or("pg_convert_salary") != "yes";
}

json base_context(web::Request& rq, const json& e) {
    db::Connection& conn = *rq.g.conn;
    // pay_context comes first because form_options, further down, reads its lists out of ctx. The
    // parts merged next overwrite keys of the same name, the later part winning, so a new key in
    // one of them must not repeat a name used by another.
    json ctx = pay_context(conn, rq.g.company, e);
    // The field groups' own keys: vacation and schedule, time bank, certified payroll and
    // family, city tax.
    for (const json& part : {vacation_context(rq, e), timebank_context(rq, e),
                             cpfamily_context(rq, e), city_context(rq, e)})
        for (const auto& [k, v] : part.items())
            ctx[k] = v;
    // This is a copy: changes made to e after this call do not reach the page. That is why both
    // handlers finish the overlay and the flags first.
    ctx["e"] = e;
    // The date boxes take either form; the hint names the one the pages show.
    const bool iso = rq.app.services.get_setting &&
                     rq.app.services.get_setting(conn, setting_keys::DATE_FORMAT) == "iso";
    // Without a get_setting service, or with any setting other than "iso", the hint shows the
    // month-first form.
    ctx["date_hint"] = iso ? "YYYY-MM-DD" : "MM/DD/YYYY";
    ctx["w4"] = w4_context(conn, rq.g.today);
    ctx["form_opts"] = form_options(e, ctx);
    // The template is shared by both pages, so these keys exist even where there is nothing to
    // show. edit_employee replaces them as it goes; the New page keeps the empty ones.
    ctx["deductions"] = json::array();
    ctx["banks"] = json::array();
    ctx["adjustments"] = json::array();
    ctx["leave"] = nullptr;
    return ctx;
}

web::Response new_employee(web::Request& rq) {
    if (auto away = require_company(rq))
        return *away;
    // Declared outside the POST branch so that the refused fields are still at hand when the page
    // is drawn further down.
    SaveResult refused;
    if (rq.method == "POST") {
        const auto result = save(rq, rq.form());
        refused = result;
        // Tested before emp_id, so a form that save() reports as sent again ends at the list with
        // a notice, and is neither announced as a new employee nor drawn once more.
        if (result.again) {
            rq.flash(form_once::again("employee"), "info");
            return web::redirect(rq.url_for("employees.list_employees"));
        }
        if (result.emp_id) {
            // "Save and add another" comes back to an empty form for the next person.
            const bool another = rq.form().get_or("then") == "another";
            if (another)
                rq.flash("Employee added: " + text::strip(rq.form().get_or("first_name")) + " " +
                             text::strip(rq.form().get_or("last_name")) +
                             ". The form is empty for the next one.",
                         "success");
            else
                rq.flash("Employee added.", "success");
            // Read from the posted hire date, since no record has been loaded here. The flash has
            // to come before the redirects below, which end the request.
            if (auto note = new_hire_reminder(rq.form().get_or("hire_date"), rq.g.today))
                rq.flash(*note, "warning");
            if (another)
                return web::redirect(rq.url_for("employees.new_employee"));
            // Redirecting after the save means that reloading the page repeats a GET and not the
            // post.
            return web::redirect(
                rq.url_for("employees.edit_employee", {{"emp_id", *result.emp_id}}));
        }
    }
    // Reached on a GET and after a refused save. Starting from the full default record gives each
    // field a value even if the posted form left it out.
    json e = new_employee_record(*rq.g.company, rq.g.today);
    json errors = json::object();
    if (rq.method == "POST") {
        // What was typed comes back, the SSN included: only into its own box, which the page
        // sends to nobody else.
        overlay_form(e, rq.form());
        errors = field_errors(refused);
    }
    add_flags(e);
    json ctx = base_context(rq, e);
    ctx["err"] = errors;
    said_beside_days(ctx, errors);
    // Drawn after a post only when the save was refused: what the boxes hold is not saved yet.
    ctx["unsaved_from_start"] = rq.method == "POST";
    ctx["new"] = true;
    ctx["title"] = "New employee";
    ctx["action"] = rq.url_for("employees.new_employee");
    return rq.render("employee_form.html", ctx);
}

// The payroll this employee's page was opened from, recording a new way back first.
json back_run(web::Request& rq, std::int64_t emp_id) {
    const std::string from = text::strip(rq.args.get_or("from_run"));
    // The payroll is kept in the session together with the employee because the redirect after a
    // save carries no from_run. Opening employee 7 with from_run=12 stores run 12 and emp 7. Text
    // that is not an id, or an id of 0, stores nothing and leaves an earlier pair in place.
    if (const auto from_id = numbers::read_id(from)) {
        const std::int64_t run = *from_id;
        if (run != 0)
            rq.session.set("return_run", {{"run", run}, {"emp", emp_id}});
    }
    // The shape and number types are checked before anything is read as a number. The employee
    // must match too: with a pair stored for employee 7, the page of employee 8 gets null, and
    // returning to 7 finds the link again.
    const json back = rq.session.get("return_run");
    if (!back.is_object() || !back.contains("emp") || !back.contains("run") ||
        !back["emp"].is_number_integer() || !back["run"].is_number_integer() ||
        back["emp"].get<std::int64_t>() != emp_id)
        return nullptr;
    // The run number came from the address, so it is looked up within the current company; a
    // payroll of another company, or one that no longer exists, gives null.
    auto run = rq.g.conn->query_one("SELECT id, status, pay_date, period_start, period_end FROM "
                                    "payroll_runs WHERE id = ? AND company_id = ?",
                                    {back["run"].get<std::int64_t>(), rq.g.company->integer("id")});
    if (!run)
        return nullptr;
    json out = {{"id", run->integer("id")},
                {"status", run->text("status")},
                {"pay_date", run->text("pay_date")},
                {"period_start", run->text("period_start")},
                {"period_end", run->text("period_end")}};
    // The address is left out when that endpoint is not registered, so the template has to allow
    // for a payroll without one.
    if (rq.app.router.has_endpoint("runs.edit_run"))
        out["url"] = rq.url_for("runs.edit_run", {{"run_id", run->integer("id")}});
    return out;
}

web::Response edit_employee(web::Request& rq) {
    const std::int64_t emp_id = rq.arg_int("emp_id");
    // Comes before the save, so an unknown employee or one of another company ends in a 404 with
    // nothing written. The row keeps the values from before the post, and everything drawn from it
    // after a refusal shows what is stored.
    db::Row row = get_emp(rq, emp_id);
    db::Connection& conn = *rq.g.conn;
    const std::string today = rq.g.today;
    SaveResult refused;
    if (rq.method == "POST") {
        SaveOptions opts;
        opts.emp_id = emp_id;
        const auto result = save(rq, rq.form(), opts);
        refused = result;
        // Success has to leave through the redirect: row was read before the save, and drawing on
        // from here would show the old values. A refusal carries no emp_id and goes on below.
        if (result.emp_id) {
            rq.flash("Employee saved.", "success");
            made_ask::say_done(rq, result.forms_changed);
            for (const auto& [category, message] : result.pg_move_msgs)
                rq.flash(message, category);
            return web::redirect(rq.url_for("employees.edit_employee", {{"emp_id", emp_id}}));
        }
    }
    json e = page_record(row);
    json errors = json::object();
    if (rq.method == "POST") {
        // The stored number is only ever shown masked; what was typed comes back into its box.
        overlay_form(e, rq.form());
        errors = field_errors(refused);
    }
    add_flags(e);
    json ctx = base_context(rq, e);
    ctx["err"] = errors;
    said_beside_days(ctx, errors);
    ctx["unsaved_from_start"] = rq.method == "POST";
    // Keeps the conversion box unticked when a refused form comes back, so that the next save does
    // not convert a salary the user asked to leave alone.
    ctx["pg_convert_off"] = convert_unticked(rq);
    ctx["new"] = false;
    ctx["action"] = rq.url_for("employees.edit_employee", {{"emp_id", emp_id}});
    ctx["deductions"] =
        rows_json(conn.query("SELECT id, name, type, amount, percent, on_bonus FROM deductions "
                             "WHERE employee_id = ? ORDER BY id",
                             {emp_id}));
    // Newest first; the id settles the order of adjustments made for the same day.
    ctx["adjustments"] =
        rows_json(conn.query("SELECT * FROM leave_adjustments WHERE employee_id = ? ORDER BY "
                             "adj_date DESC, id DESC",
                             {emp_id}));
    // Figured from the stored row and not from e, so vacation settings typed in a refused form do
    // not change the balances shown.
    ctx["leave"] = leave_card(conn, *rq.g.company, row, today);
    if (ctx["leave"].is_object() && ctx["leave"].contains("counted_to"))
        ctx["leave"]["counted_to"]["url"] =
            rq.url_for("runs.edit_run",
                       {{"run_id", ctx["leave"]["counted_to"]["run_id"].get<std::int64_t>()}});
    // The card may be null, so the method is read only from an object. No card and an empty method
    // both end as "accrue" below.
    ctx["sick_method"] =
        ctx["leave"].is_object() ? ctx["leave"]["policy"].value("method", "") : std::string();
    if (ctx["sick_method"] == "")
        ctx["sick_method"] = "accrue";
    // A missing schedule, a figure that is not finite and an exception all end as 0, so odd
    // schedule data can't stop the page. A value that is not a number must not reach ctx, as the
    // JSON library writes it out as null.
    double day_hours = 0;
    try {
        day_hours = engine::scheduled_hours_per_day(row).value_or(0.0);
        if (!std::isfinite(day_hours))
            day_hours = 0;
    } catch (const std::exception&) {
        day_hours = 0;
    }
    ctx["adj_day_hours"] = day_hours;
    // Whether someone has left, and so is owed what is in the bank, goes by the company's day.
    ctx["tbank"] = time_bank_card(conn, *rq.g.company, row,
                                  dates::iso(timeclock::company_today(*rq.g.company)));
    ctx["back_run"] = back_run(rq, emp_id);
    // A W-2 already made carries the SSN, name, address and box 13 as they are: said beside the
    // Save button.
    ctx["ask_identity"] =
        made_ask::view(rq, SAVE_IDENTITY_PAGE,
                       madeforms::of_employee_page(
                           conn, rq.g.company->integer("id"),
                           {emp_id, row.text("first_name") + " " + row.text("last_name")}));
    ctx["w2_consent_text"] = w2mail::consent_text(row, today);
    // A refused consent comes back with what was chosen, read again here.
    const std::string typed_how = rq.args.get_or("w2_how");
    // Kept as an optional because absent and empty differ here: with no w2_date in the address the
    // box shows today and nothing is refused, while an empty one is kept as typed and judged by
    // date_refused.
    const auto typed_date = rq.args.get("w2_date");
    json how = json::array();
    for (const auto& [k, words] : w2mail::HOW())
        how.push_back({{"key", k}, {"words", words}, {"selected", k == typed_how}});
    ctx["w2_how"] = how;
    ctx["w2_date"] = typed_date.value_or(today);
    // A date refused stays as typed, what refused it beside it.
    ctx["w2_date_refused"] =
        typed_date ? employees_w2consent::date_refused(*typed_date, today).value_or("") : "";
    ctx["w2_in_force"] = w2mail::has_consent(row);
    ctx["w2_consent_url"] = rq.url_for("employees.w2_consent", {{"emp_id", emp_id}});
    ctx["w2_form_url"] = rq.url_for("employees.w2_consent_form", {{"emp_id", emp_id}});
    // The same balances go out in two shapes: pairs with the raw amount, and lines with the amount
    // already written in dollars.
    json tips = json::array(), tip_lines = json::array();
    for (const auto& [name, amount] : engine::tip_tax_balances(conn, emp_id, today)) {
        tips.push_back(json::array({name, amount}));
        tip_lines.push_back({{"name", name}, {"amount", money::dollars(amount)}});
    }
    ctx["tip_tax_left"] = tips;
    ctx["tip_tax_lines"] = tip_lines;
    // The employee's corrections still under way, each leading to its record.
    ctx["corr_notes"] = correction_notes(rq, row);
    // These defaults must stand before the add_context calls, which write into the same ctx; set
    // after them, they would wipe out what a card had put there.
    ctx["vac_left_prompt"] = "";
    ctx["sick_left_prompt"] = false;
    ctx["garnishments"] = json::array();
    // Each card adds its own part of the page (masked views, prompts, orders).
    employees_banks::add_context(rq, row, ctx);
    employees_deductions::add_context(rq, row, ctx);
    employees_garnish::add_context(rq, row, ctx);
    employees_leave::add_context(rq, row, ctx);
    employees_left::add_context(rq, row, ctx);
    employees_pin::add_context(rq, row, ctx);
    // base_context has already drawn the time bank and certified payroll groups from e, typed
    // values included. This call is given the stored row and adds just the forms' addresses to
    // those groups, so it has to come after them.
    employees_docs::add_context(rq, row, ctx);
    employees_photo::add_context(rq, row, ctx);
    // Titled as the page's heading names the person, by the name stored (not a refused one
    // typed over it).
    ctx["title"] = row.text("first_name") + " " + row.text("last_name");
    return rq.render("employee_form.html", ctx);
}

} // namespace

// An empty number stays empty, so the page can tell that none is stored. Otherwise only digits are
// counted, whatever the punctuation: 000-00-1234 gives XXX-XX-1234.
std::string masked_ssn(const std::string& ssn) {
    if (ssn.empty())
        return "";
    std::string digits;
    for (char c : ssn)
        if (c >= '0' && c <= '9')
            digits += c;
    // Four digits or fewer are shown as they are, so a stored "12" gives XXX-XX-12, and text
    // without digits gives just the XXX-XX- part.
    return "XXX-XX-" + (digits.size() > 4 ? digits.substr(digits.size() - 4) : digits);
}

// The hire date is read as typed by a person, today as the program writes it; if either can't be
// read there is no due date.
std::optional<std::string> new_hire_due(const std::string& hire_date, const std::string& today) {
    const auto hire = dates::read_typed(hire_date);
    const auto now = dates::read_date(today);
    if (!hire || !now)
        return std::nullopt;
    // Both ends of the window count, and a hire date up to 30 days ahead is accepted. Hired March
    // 1 and seen on March 31 is 30 days, so the answer is still March 21, although that day has
    // passed; on April 1 there is none.
    const auto days = (*now - *hire).count();
    if (days < -30 || days > 30)
        return std::nullopt;
    return dates::us(*hire + std::chrono::days(20));
}

std::optional<std::string> new_hire_reminder(const std::string& hire_date,
                                             const std::string& today) {
    // No due date means no reminder, and new_employee then flashes nothing. The 20 days in the
    // sentence repeat the number added in new_hire_due, so the two have to change together.
    const auto due = new_hire_due(hire_date, today);
    if (!due)
        return std::nullopt;
    return "Report this new hire to the Michigan New Hire Operations Center by " + *due +
           " (within 20 days of the hire date).";
}

json new_employee_record(const db::Row& company, const std::string& today) {
    json e = json::object();
    // Each form field first gets empty text, so that a lookup finds the key; the defaults below
    // then replace some of them and must stay after this loop.
    for (const auto* list :
         {&TEXT_FIELDS(), &NUM_FIELDS(), &INT_FIELDS(), &OPT_NUM_FIELDS(), &FLAG_FIELDS()})
        for (const auto& k : *list)
            e[k] = "";
    e["vac_rate"] = "";
    // A company value counts unless it is missing or empty text; a stored 0 is 0.
    auto company_default = [&](const char* col, std::int64_t fallback) -> json {
        // Nulls count as missing here, so a company row without the column and one that never had
        // it filled in give the same fallback.
        if (!company.has(col) || company.is_null(col))
            return fallback;
        const db::Value& v = company[col];
        if (auto* t = std::get_if<std::string>(&v))
            return t->empty() ? json(fallback) : json(*t);
        return db::value_json(v);
    };
    e["fit_extra_pct"] = 0;
    e["mi_extra_pct"] = 0;
    // The fallbacks differ: a company without its own figures starts people at 0 children and 0
    // other dependents, but at 1 Michigan exemption.
    e["w4_children"] = company_default("default_w4_children", 0);
    e["w4_other_deps"] = company_default("default_w4_other_deps", 0);
    e["w4_other_credits"] = 0;
    e["w4_version"] = "2020";
    e["w4_old_status"] = "single";
    e["w4_allowances"] = 0;
    e["state"] = "MI";
    e["filing_status"] = "single";
    e["mi_exemptions"] = company_default("default_mi_exemptions", 1);
    e["city_exemptions"] = 1;
    e["vac_method"] = "none";
    e["vac_weeks_grant"] = "annual";
    e["vac_avg_basis"] = "";
    e["vac_weeks_per_year"] = 0;
    e["scheduled_hours_week"] = 0;
    e["hire_date"] = today;
    e["active"] = 1;
    return e;
}

db::Row get_emp(web::Request& rq, std::int64_t emp_id) {
    // With no company chosen there is nothing to search in, and the query below would read through
    // an empty company. An employee of another company gets the same 404 as one who does not
    // exist, so the answer does not tell them apart.
    if (!rq.g.conn || !rq.g.company)
        throw web::HttpError(404);
    auto row = rq.g.conn->query_one("SELECT * FROM employees WHERE id = ? AND company_id = ?",
                                    {emp_id, rq.g.company->integer("id")});
    if (!row)
        throw web::HttpError(404);
    return *row;
}

// The fragment is added as given, so the caller has to include the leading "#". It is joined on
// after url_for, which never sees it.
web::Response back_to_card(web::Request& rq, std::int64_t emp_id, std::string_view fragment) {
    return web::redirect(rq.url_for("employees.edit_employee", {{"emp_id", emp_id}}) +
                         std::string(fragment));
}

// The endpoint names are what the url_for calls above use, as in "employees.edit_employee", so
// renaming one here breaks those redirects and form addresses. GET and POST share a handler
// because a refused post draws the same page again.
void register_routes(web::Blueprint& bp) {
    bp.route("/new", {"GET", "POST"}, "new_employee", new_employee);
    bp.route("/<int:emp_id>", {"GET", "POST"}, "edit_employee", edit_employee);
}

} // namespace tw::views::employees
