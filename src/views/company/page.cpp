// The Company Setup page as drawn: every value the template shows is picked field by field from
// the company record, bank numbers masked to their last four; no whole row, no stored password
// and no full bank number reaches the page. Drawing the page reads the database and never writes.
#include "views/company/setup.hpp"

#include <chrono>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core/box_text.hpp"
#include "core/errors.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "engine/base/paygroups.hpp"
#include "engine/base/run_lifecycle.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/leave/esta.hpp"
#include "engine/leave/vacation.hpp"
#include "engine/prior/prior.hpp"
#include "engine/rules/benefits.hpp"
#include "engine/rules/reimburse.hpp"
#include "engine/rules/workcomp.hpp"
#include "output/checks/check_styles.hpp"
#include "output/checks/checks_pdf.hpp"
#include "output/made_forms_watch.hpp"
#include "store/audit.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"
#include "taxes/formulas/rates.hpp"
#include "taxes/tables/mi_cities.hpp"
#include "taxes/tables/store.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "views/company/checks.hpp"
#include "views/company/choices.hpp"
#include "views/shared/made_ask.hpp"
#include "web/security.hpp"

namespace tw::views::company_setup {
namespace {

using json = nlohmann::ordered_json;
using Choices = std::vector<std::pair<std::string, std::string>>;

// The columns the page shows as text.
const char* const TEXT_COLUMNS[] = {"name",
                                    "forms_legal_name",
                                    "address",
                                    "city",
                                    "state",
                                    "zip",
                                    "phone",
                                    "ein",
                                    "mi_withholding_acct",
                                    "mi_uia_acct",
                                    "business_type",
                                    "suta_wage_base_mode",
                                    "pay_frequency",
                                    "simple_plan_kind",
                                    "org_501c3_year",
                                    "wc_policy_start",
                                    "efw2_kind",
                                    "paid_before_app",
                                    "depositor_schedule",
                                    "mi_filing_frequency",
                                    "sick_frontload_hours",
                                    "esta_additional_employees",
                                    "esta_increase_timing",
                                    "esta_decrease_policy",
                                    "sick_midyear_mode",
                                    "sick_prorate_method",
                                    "vac_step_mode",
                                    "vac_avg_basis_default",
                                    "vac_divisor_default",
                                    "default_w4_children",
                                    "default_w4_other_deps",
                                    "default_mi_exemptions",
                                    "ach_immediate_destination",
                                    "ach_destination_name",
                                    "ach_immediate_origin",
                                    "ach_origin_name",
                                    "ach_company_id",
                                    "ach_odfi_routing",
                                    "ach_entry_description",
                                    "ach_offset_type",
                                    "check_bank_name",
                                    "check_bank_address",
                                    "check_fraction",
                                    "check_micr_font_path",
                                    "check_signature_text",
                                    "check_next_number",
                                    "check_offset_x",
                                    "check_offset_y",
                                    "check_style",
                                    "check_method",
                                    "fund_gen_name",
                                    "fund_gen_bank",
                                    "fund_gen_type",
                                    "fund_pay_name",
                                    "fund_pay_type",
                                    "fund_default",
                                    "fund_sec",
                                    "payday_day",
                                    "payday_closed_rule"};

// The switches the page shows as ticked boxes.
const char* const SWITCHES[] = {
    "feature_city_tax",   "feature_direct_deposit", "feature_checks",     "ach_balanced",
    "check_micr_enabled", "check_preprinted",       "vac_allow_negative", "esta_force_large",
    "filing_reminders",   "salary_full_partial",    "fund_by_file",       "ret_limit_stop",
    "min_wage_check",     "feature_tips",           "tip_topup",          "nonprofit",
    "org_501c3",          "feature_reimburse",      "feature_time_bank",  "feature_certified",
    "pay_in_arrears"};

// Column names handed to the template as `demo_locked`. The page sends the list for every company
// and sends `is_demo` beside it, so the template needs both to decide which boxes to lock. The
// entries are names, not values, and must match the column names the form uses.
const char* const DEMO_LOCKED[] = {"ein",
                                   "mi_withholding_acct",
                                   "mi_uia_acct",
                                   "ach_immediate_destination",
                                   "ach_immediate_origin",
                                   "ach_company_id",
                                   "ach_odfi_routing",
                                   "ach_offset_routing",
                                   "ach_offset_account",
                                   "check_routing",
                                   "check_account",
                                   "check_fraction",
                                   "fund_gen_routing",
                                   "fund_gen_account",
                                   "fund_pay_routing",
                                   "fund_pay_account"};

// The numbering starts at 0 for Monday and ends at 6 for Sunday, unlike the C library, where 0 is
// Sunday. Values are text because `options` compares strings. The workweek start and the payday
// both use this list, so renumbering it would change what stored days mean on the page.
const Choices WEEKDAYS = {{"0", "Monday"}, {"1", "Tuesday"},  {"2", "Wednesday"}, {"3", "Thursday"},
                          {"4", "Friday"}, {"5", "Saturday"}, {"6", "Sunday"}};

// A column as the page shows it; a stored 40.0 shows as 40.
std::string text_of(const db::Row& r, const char* column) {
    // A record without the column reads as blank, so callers can ask for a column without testing
    // `has` first. Several defaults further down depend on that blank, such as the time zone and
    // the workweek start time.
    if (!r.has(column))
        return "";
    // Numbers held as doubles go through the figure format first; whole numbers, text and the rest
    // take the plain text of the value.
    if (const double* d = std::get_if<double>(&r[column]))
        return box_text::figure(*d);
    return db::value_text(r[column]);
}

// Reads a switch from its text, so a stored number and a typed form value are judged alike. After
// trimming, blank, "0" and "0.0" are off; anything else is on, whatever the word says.
bool on(const db::Row& r, const char* column) {
    const std::string v = text::strip(text_of(r, column));
    return !v.empty() && v != "0" && v != "0.0";
}

// Builds the entries of a drop-down in the order given. The match is on the exact text, so a
// `current` that is not among the values leaves every entry unselected. Callers that can meet an
// unlisted value, such as the time zone and the workweek time, add it to the list before calling.
json options(const Choices& choices, const std::string& current) {
    json out = json::array();
    for (const auto& [value, label] : choices)
        out.push_back({{"value", value}, {"label", label}, {"selected", value == current}});
    return out;
}

// A rate fraction as the percent typed (0.027 gives 2.7, 0.031255 gives 3.1255), every place
// stored kept, so the box sent back as drawn stores the same rate.
std::string percent_text(double fraction) {
    return box_text::percent(fraction);
}

// The allow-listed record of the company the template reads. Stored bank numbers show their
// last four; a number just typed in a refused post comes back as typed, so it isn't lost.
json company_view(const db::Row& c, const db::Row& stored) {
    // `c` is the record to draw, which may carry typed values, and `stored` is the row as saved.
    // Only the columns named in the three lists are copied, so a new column stays off the page
    // until it is added to one of them.
    json v = json::object();
    for (const char* column : TEXT_COLUMNS)
        v[column] = text_of(c, column);
    // Switches become true or false here, while the text columns stay strings, so the template can
    // test a switch directly.
    for (const char* column : SWITCHES)
        v[column] = on(c, column);
    for (const char* column : BANK_NUMBERS) {
        const std::string kept = text_of(stored, column), shown = text_of(c, column);
        // The mask applies when the box holds the saved number or the masked form of it, which is
        // what an untouched box sends back. With a saved number ending in 6789, both the full
        // number and its mask draw as the mask, while a different number just typed draws in full.
        // Without the second test, an untouched box after a refused save would count as newly
        // typed text.
        v[column] = shown == kept || shown == masked_number(kept) ? masked_number(kept) : shown;
    }
    return v;
}

// The tax table in force today, or nothing when none is installed.
std::optional<taxtables::TableRecord> table_today(db::Connection& conn, const std::string& today) {
    try {
        // Only the lack of a table is turned into an empty result. Any other failure of the lookup
        // passes to the caller and stops the page.
        return taxtables::table_for_date(conn, today);
    } catch (const taxtables::NoTaxTable&) {
        return std::nullopt;
    }
}

// A link the page may draw: a plain http or https address, else nothing.
std::string web_link(const std::string& url) {
    const std::string u = text::strip(url);
    const std::string low = text::lower(u);
    if ((low.starts_with("https://") || low.starts_with("http://")) &&
        u.find_first_of(" \t\r\n\"'<>`") == std::string::npos)
        return u;
    return "";
}

// Builds the city part of the page from the tax table's data. `company` may be null, which leaves
// the company's tax city blank. With no table installed the caller passes an empty object.
json city_context(const json& tt, const db::Row* company) {
    json rows = json::array();
    // Each row is taken as a copy because its link is replaced before it is listed. A row without
    // a `url` goes through `web_link` as blank and comes out blank, so the template finds the key
    // on every row.
    for (auto row : mi_cities::rows(tt)) {
        row["url"] = web_link(row.value("url", std::string()));
        rows.push_back(std::move(row));
    }
    const bool any = !rows.empty();
    return {{"has_cities", any},
            {"city_rows", rows},
            {"city_caveat", mi_cities::CAVEAT},
            {"city_list_url", web_link(std::string(mi_cities::TREASURY_LIST_URL))},
            {"company_tax_city",
             company ? mi_cities::taxing_city(company->text("city"), tt) : std::string()}};
}

// The current style passes through `check_styles::key` before the comparison, so the selected
// entry follows the key that function settles on and not the raw text of the column.
json check_style_list(const std::string& current) {
    json out = json::array();
    for (const auto& s : check_styles::STYLES())
        out.push_back({{"key", s.key},
                       {"name", s.name},
                       {"text", s.text},
                       {"svg", check_styles::svg(s.key, 96)},
                       {"selected", s.key == check_styles::key(current)}});
    return out;
}

// Folds two stored columns into the one choice the form shows. The small-employer switch is read
// first and wins: with it on, the answer is `frontload_minimum` even if the method says "accrue".
// With it off, "frontload" gives `frontload_custom`, and a blank or any other method gives
// `accrue`.
std::string sick_choice_of(const db::Row& c) {
    if (on(c, "sick_small_frontload"))
        return "frontload_minimum";
    std::string method = text_of(c, "sick_method");
    return (method.empty() ? "accrue" : method) == "frontload" ? "frontload_custom" : "accrue";
}

// A shared tax detail as the list of differences shows it: secrets never, a business type by
// its label, an empty value named as such.
std::string difference_text(const std::string& field, const db::Value& v) {
    const std::string t = std::holds_alternative<double>(v) ? box_text::figure(std::get<double>(v))
                                                            : db::value_text(v);
    // The blank test comes before the secret test, so a secret that isn't set shows as "(blank)"
    // and one that is set as "(hidden)". The page can thus say that one company has a value and
    // the other has none without showing it.
    if (t.empty())
        return "(blank)";
    // This must stay ahead of the branches below, each of which returns the value itself in some
    // form.
    if (audit::SECRET().count(field))
        return "(hidden)";
    // Stored as a fraction, typed and shown everywhere else as a percent.
    if (field == "suta_rate")
        if (const auto rate = db::value_number(v); rate && std::isfinite(*rate))
            return percent_text(*rate) + "%";
    // A type with no label falls through and shows its stored key, so the list of differences
    // still names something.
    if (field == "business_type") {
        const auto found = employer::BUSINESS_TYPE_LABELS().find(t);
        if (found != employer::BUSINESS_TYPE_LABELS().end())
            return found->second;
    }
    return t;
}

// The note on the companies sharing the EIN, always of the company as saved; the business type
// choices with `business_type` (the one shown on the form) selected.
json employer_info(db::Connection& conn, const db::Row& company, const std::string& business_type) {
    // Made before any lookup, because the business type drop-down must be drawn even when the
    // search for other companies fails.
    const json types = options(employer::BUSINESS_TYPES(), business_type);
    // The answer for a company that is gone or a search that failed: no sharing, no question and
    // no differences, but still the business type choices.
    const json empty = {{"others", json::array()}, {"label", ""},
                        {"question", nullptr},     {"types", types},
                        {"diffs", json::array()},  {"shared", false}};
    try {
        // The record is read again by its id, so only the id of the row passed in matters here and
        // typed values in it have no effect on the comparison.
        const auto stored = db::get_company(conn, company.integer("id"));
        if (!stored)
            return empty;
        // Filled in on a copy. If a later step throws, the handler returns the untouched `empty`,
        // so the page shows no half-finished comparison.
        json info = empty;
        std::vector<std::string> names;
        for (const auto& r : employer::others(conn, *stored))
            names.push_back(r.text("name"));
        info["others"] = names;
        info["others_text"] = text::join(names, ", ");
        info["shared"] = !names.empty();
        info["label"] = employer::label(conn, *stored);
        // With no question to ask, the value stays null from the copy, which lets the template
        // tell "nothing to ask" from a question.
        if (auto question = employer::entity_question(conn, *stored))
            info["question"] = *question;
        for (const auto& d : employer::differences(conn, *stored))
            info["diffs"].push_back({{"label", d.label},
                                     {"mine", difference_text(d.field, d.mine)},
                                     {"other", d.other_name},
                                     {"theirs", difference_text(d.field, d.theirs)}});
        info["has_diffs"] = !info["diffs"].empty();
        return info;
    } catch (const std::exception&) {
        // The failure is logged and the page goes on, because this note is an extra and the
        // settings must stay reachable without it.
        tw::log_ignored("Finding the companies that share the EIN for Company Setup");
        return empty;
    }
}

} // namespace

// Tells whether a message about `field` has a box to stand beside. `company_page` uses it to pick
// which problems go into `said`. Fixed names come from a set built once, on the first call;
// numbered rows are matched by prefix plus digits, so "wc_code_3" counts.
bool said_beside(const std::string& field) {
    // The boxes company_settings.html draws a sentence under: those of the columns it shows as
    // text (but the check method, which the pay method's answer sets), the bank numbers, and the
    // boxes read into other columns.
    static const std::set<std::string, std::less<>> boxes = [] {
        // Starting from `TEXT_COLUMNS` means a column added there is taken to have a sentence
        // drawn under its box. The template has to draw it, or be matched by an `erase` here, or
        // the message is filed under a box that doesn't show it.
        std::set<std::string, std::less<>> out(std::begin(TEXT_COLUMNS), std::end(TEXT_COLUMNS));
        out.insert(BANK_NUMBERS.begin(), BANK_NUMBERS.end());
        out.erase("check_method");
        for (const char* box : {"suta_rate_pct", "suta_rate_year", "tz_name", "workweek_start_day",
                                "workweek_start_time", "pay_in_arrears", "pay_method",
                                "sick_choice", "sick_accrual_rate", "esta_preapp_weeks_cur",
                                "esta_preapp_weeks_prev", "mileage_rate", "check_stock"})
            out.insert(box);
        return out;
    }();
    if (boxes.contains(field))
        return true;
    // The workers' comp rows: a code and a rate box in each; the vacation step-up rows too.
    for (std::string_view row : {"wc_code_", "wc_rate_", "step_years_", "step_weeks_"})
        if (field.size() > row.size() && field.starts_with(row) &&
            field.find_first_not_of("0123456789", row.size()) == std::string::npos)
            return true;
    // What reaches here has no box of its own, including a bare prefix such as "wc_code_" and a
    // name with more than digits after it, such as "wc_rate_2x".
    return false;
}

// Draws the form from two records. `c` fills the boxes and may hold typed values; the saved row on
// the request feeds what must reflect the database, such as the company name, pay groups,
// sick-time size and links. The optional texts hold raw entries, which win over stored figures so
// that a refused entry comes back as typed.
web::Response company_page(web::Request& rq, const db::Row& c,
                           const std::optional<std::string>& sick_rate_entered,
                           const std::vector<std::string>& bad,
                           const std::optional<std::string>& suta_pct_text,
                           const std::optional<std::string>& suta_year_text,
                           const std::optional<JoinQuestion>& join,
                           const std::vector<Problem>& said, const madeforms::Changes& asked,
                           const std::optional<madeforms::Changes>& put_back_asked) {
    // The request must already carry an open connection and a loaded company, since both are
    // dereferenced here without a test.
    db::Connection& conn = *rq.g.conn;
    const db::Row& stored = *rq.g.company;
    const dates::Date today = dates::parse_date(rq.g.today);
    const int year = static_cast<int>(std::chrono::year_month_day{today}.year());
    // A POST that reaches this page counts as a refused save, unless it came to ask about putting
    // back replaced details. The flag decides below whether the rows come from the form or from
    // the records, so drawing the page straight from a successful POST would mark saved values as
    // unsaved.
    const bool refused = rq.method == "POST" && !put_back_asked;
    const auto table = table_today(conn, rq.g.today);
    // With no table in force this is an empty object, so the city code still has an object to
    // read. The sick-time size tests `table` itself and is left out.
    const json tt = table ? table->data : json::object();

    json view = json::object();
    view["demo_locked"] = json::array();
    for (const char* column : DEMO_LOCKED)
        view["demo_locked"].push_back(column);
    view["is_demo"] = on(stored, "is_demo");
    view["company_name"] = stored.text("name"); // as saved, whatever was just typed
    // Held in a named variable because `items()` refers back to the object it walks; a temporary
    // could be gone before the loop reads it. The entries are then merged into the top level of
    // the view, so their names must not clash with other keys.
    const json cities = city_context(tt, &stored);
    for (const auto& [k, v] : cities.items())
        view[k] = v;
    view["check_style_list"] = check_style_list(text_of(c, "check_style"));

    bool lookback_known = true;
    try {
        lookback_known = prior::lookback(conn, stored, year, today).known;
    } catch (const std::exception&) {
        lookback_known = true; // a lookback that can't be worked out is not nagged about
    }
    view["lookback_known"] = lookback_known;
    view["lb_year"] = std::to_string(year);
    // Both records are needed: the saved one decides which bank numbers are masked.
    view["c"] = company_view(c, stored);

    if (refused) {
        // After a refused save the box shows the form's own text, so an entry that isn't a number
        // is still there to correct.
        view["mileage_cents"] = rq.form().get_or("mileage_rate");
    } else {
        const auto rate = db::value_number(c.has("mileage_rate") ? c["mileage_rate"] : db::Value{});
        // A missing, unreadable or zero rate draws an empty box instead of a 0.
        view["mileage_cents"] = rate && *rate != 0 ? reimburse::cents(*rate) : "";
    }

    // Workers' compensation: six boxes of rows, the typed ones after a refused save, each box as
    // it was typed (a refused rate is never shown as a number it isn't), with its sentence.
    json wc = json::array();
    // Gives the first message for a field, or blank when there is none. The row builders below
    // treat that blank as "no problem", so a refused box needs a message with some text to be
    // marked.
    const auto said_on = [&](const std::string& field) {
        for (const auto& problem : said)
            if (problem.field == field)
                return problem.message;
        return std::string();
    };
    // Builds one row. `n` must be the number used in the form's field names, because the messages
    // are looked up as `wc_code_` and `wc_rate_` plus that number. The rate is passed as text so
    // that whatever was typed can be shown unchanged.
    const auto wc_row = [&](const std::string& n, const std::string& code, const std::string& name,
                            const std::string& rate) {
        const std::string code_said = said_on("wc_code_" + n), rate_said = said_on("wc_rate_" + n);
        return json{{"n", n},
                    {"code", code},
                    {"name", name},
                    {"rate", rate},
                    {"code_bad", !code_said.empty()},
                    {"code_said", code_said},
                    {"rate_bad", !rate_said.empty()},
                    {"rate_said", rate_said}};
    };
    // `wc_shown` marks a form that carried these boxes. A refused post without it would have
    // nothing to read, so the rows then come from the record instead of being drawn empty.
    if (refused && rq.form().has("wc_shown")) {
        // Counts from 1 because the field names do. Blank rows are kept, so each typed row returns
        // in its own place with its own message.
        for (int i = 1; i <= workcomp::MAX_CLASSES; ++i) {
            const std::string n = std::to_string(i);
            wc.push_back(wc_row(n, rq.form().get_or("wc_code_" + n),
                                rq.form().get_or("wc_name_" + n),
                                rq.form().get_or("wc_rate_" + n)));
        }
    } else {
        int i = 0;
        for (const auto& k : workcomp::classes(c)) {
            ++i;
            wc.push_back(wc_row(std::to_string(i), k.code, k.name, box_text::figure(k.rate)));
        }
        // Fills up with empty rows to the maximum. With two classes on record, `i` stands at 2 and
        // the blanks are numbered from 3 on. A record already at the maximum gets none.
        while (wc.size() < static_cast<std::size_t>(workcomp::MAX_CLASSES)) {
            ++i;
            wc.push_back(wc_row(std::to_string(i), "", "", ""));
        }
    }
    view["wc_rows"] = wc;

    json groups = json::array();
    for (const auto& g : paygroups::all_groups(conn, stored)) {
        const auto label = engine::FREQ_LABELS().find(g.pay_frequency);
        // A frequency without a label shows its stored key.
        groups.push_back({{"name", g.name},
                          {"main", g.main},
                          {"frequency", label != engine::FREQ_LABELS().end() ? label->second
                                                                             : g.pay_frequency}});
    }
    // True from two groups on, since a single group gives the reader nothing to compare.
    view["has_groups"] = groups.size() > 1;
    view["pay_group_list"] = groups;
    // Said beside the frequency before anyone tries: a save that changes it is refused.
    view["schedule_lock"] =
        paygroups::schedule_lock(conn, stored.integer("id"), paygroups::MAIN, SCHEDULE)
            .value_or("");
    view["simple_kinds"] = options(benefits::SIMPLE_KINDS, text_of(c, "simple_plan_kind"));

    // Workweek start day: the day set, else the one the first payroll started on.
    std::string day = text_of(c, "workweek_start_day");
    // Anything but plain digits, including a blank, is replaced by the day the timekeeping code
    // works out from the saved company. A typed day made of digits is kept, so a refused save
    // still shows the day chosen.
    if (day.empty() || day.find_first_not_of("0123456789") != std::string::npos)
        day = std::to_string(timeclock::workweek_setting(conn, stored).day);
    view["ww_day"] = day;
    view["ww_days"] = options(WEEKDAYS, day);
    // Adds a blank entry ahead of the weekdays, so an unset payday selects a real entry that says
    // what happens.
    Choices paydays = {{"", "Not set (the weekday of the last payroll)"}};
    paydays.insert(paydays.end(), WEEKDAYS.begin(), WEEKDAYS.end());
    view["paydays"] = options(paydays, text_of(c, "payday_day"));
    const std::string closed_rule = text_of(c, "payday_closed_rule");
    // An unset rule is drawn as "earlier". Without this default no entry would be marked, and the
    // page wouldn't say which one applies.
    view["closed_rules"] = options({{"earlier", "Move it to the business day before"},
                                    {"later", "Move it to the business day after"},
                                    {"keep", "Keep the date"}},
                                   closed_rule.empty() ? std::string("earlier") : closed_rule);

    // Sick-time employer size, read only: a visit never records a switch of size.
    json esta = nullptr;
    // Needs the tax table, so `esta` stays null without one. It also stays null when the size
    // can't be worked out, which is logged while the rest of the page is drawn. The saved record
    // is used, so typed counts don't alter the size shown until they are saved.
    if (table) {
        try {
            const auto st = engine::esta_status(conn, stored, tt, today);
            esta = {{"large", st.large},
                    {"classification", st.classification},
                    {"weeks_text", engine::weeks_text(st)},
                    {"notice", engine::esta_notice(st)}};
        } catch (const std::exception&) {
            tw::log_ignored("Working out the sick-time employer size for Company Setup");
        }
    }
    view["esta"] = esta;
    // The counts of workweeks before the program, for this year and last year as they stand now.
    if (refused) {
        view["esta_weeks_cur"] = text_of(c, "esta_preapp_weeks_cur");
        view["esta_weeks_prev"] = text_of(c, "esta_preapp_weeks_prev");
    } else {
        // Asked by calendar year instead of read from the two columns, so the boxes follow today's
        // date: in 2031 they hold the counts for 2031 and 2030.
        view["esta_weeks_cur"] = std::to_string(engine::preapp_weeks(stored, year));
        view["esta_weeks_prev"] = std::to_string(engine::preapp_weeks(stored, year - 1));
    }

    // Read from the saved row even after a refused save; the typed rows are taken from the form
    // itself below.
    const std::string steps = stored.text("vac_steps");
    view["vac_steps_text"] = engine::steps_text(steps);
    json step_rows = json::array();
    const auto step_row = [&](const std::string& years, const std::string& weeks) {
        // The number is the count of rows so far plus one, taken before the new row is added, so
        // rows run 1, 2, 3 in drawing order. Messages are looked up by the same number, so the
        // save must count its rows in the same order.
        const std::string n = std::to_string(step_rows.size() + 1);
        const std::string years_said = said_on("step_years_" + n),
                          weeks_said = said_on("step_weeks_" + n);
        step_rows.push_back({{"n", n},
                             {"years", years},
                             {"weeks", weeks},
                             {"years_said", years_said},
                             {"weeks_said", weeks_said}});
    };
    if (refused && rq.form().has("vac_steps_rows")) {
        // A refused save shows every row as typed, each refused box with its sentence.
        const auto years = rq.form().getlist("step_years"), weeks = rq.form().getlist("step_weeks");
        // Years and weeks arrive as two separate lists and are paired by position. Stopping at the
        // shorter one keeps both indexes in range when a form sends uneven lists.
        for (std::size_t i = 0; i < std::min(years.size(), weeks.size()); ++i)
            step_row(years[i], weeks[i]);
    } else {
        try {
            // The word "off" is stored in place of a schedule, so it is turned into blank text
            // before parsing instead of being read as a step.
            for (const auto& s : engine::parse_steps(steps == "off" ? "" : steps))
                step_row(box_text::figure(s.years), box_text::figure(s.weeks));
        } catch (const std::exception&) {
            // An unreadable stored schedule shows no rows; the text form still shows it.
        }
        // Two spare rows follow the saved ones, so steps can be added without a separate button.
        // With three saved steps, the blanks are rows 4 and 5. They are also there when the
        // schedule couldn't be read.
        for (int extra = 0; extra < 2; ++extra)
            step_row("", "");
    }
    view["vac_steps_rows"] = step_rows;

    const db::Value stored_rate =
        stored.has("sick_accrual_rate") ? stored["sick_accrual_rate"] : db::Value{};
    // An entry passed in wins even when it is blank, because a box the user emptied must not
    // refill itself with the stored rate.
    view["sick_rate_text"] =
        sick_rate_entered ? *sick_rate_entered : rates::format_rate(db::value_json(stored_rate));
    const std::string method = stored.text("sick_method");
    // Warns only while the saved company accrues sick time, which a blank method also means. Under
    // either frontload choice the accrual rate isn't in play. The warning judges the saved rate,
    // not one just typed.
    view["sick_rate_warning"] =
        (method.empty() || method == "accrue") && !on(stored, "sick_small_frontload")
            ? sick_rate_warning(stored_rate)
            : "";

    view["bad"] = bad;
    json is_bad = json::object();
    // The same names as in `bad`, turned into a lookup so the template can ask about one field
    // directly. Blank names mark no box and are skipped.
    for (const auto& field : bad)
        if (!field.empty())
            is_bad[field] = true;
    view["is_bad"] = is_bad;
    json said_by_field = json::object();
    for (const auto& problem : said) {
        // Problems without a box of their own are left out of this map, so they must be read from
        // elsewhere than `said`.
        if (!said_beside(problem.field))
            continue;
        auto& beside = said_by_field[problem.field];
        // Indexing a new field creates a null entry, so the first message is stored as it is and
        // later ones are added after a space. Two problems on one box, "A." and "B.", read "A.
        // B.". The row messages found by `said_on` differ: they take the first one alone.
        beside = beside.is_string() ? beside.get<std::string>() + " " + problem.message
                                    : problem.message;
    }
    view["said"] = said_by_field;

    // Which paper the checks print on; none chosen yet when neither switch is on.
    std::string stock = on(c, "check_preprinted")     ? "preprinted"
                        : on(c, "check_micr_enabled") ? "blank"
                                                      : "";
    // The paper as typed wins over the two switches after a refused save. From the record, the
    // preprinted switch is tested first, so it decides when both are on.
    if (refused && rq.form().has("check_stock"))
        stock = rq.form().get_or("check_stock");
    view["check_stock_preprinted"] = stock == "preprinted";
    view["check_stock_blank"] = stock == "blank";
    view["micr_font_sources"] = checks::MICR_FONT_SOURCES;

    std::string zone = text_of(c, "tz_name");
    if (zone.empty())
        zone = timeclock::DEFAULT_TZ;
    // A copy, since an entry may be added for this company alone.
    Choices zones = TIME_ZONES;
    bool listed = false;
    for (const auto& [value, label] : zones)
        listed = listed || value == zone;
    // A saved zone that isn't on the list is added under its own name. Without it nothing would be
    // selected, the browser would show the first zone, and the next save would quietly change the
    // company's zone.
    if (!listed)
        zones.emplace_back(zone, zone);
    view["zones"] = options(zones, zone);
    // The fold's summary says what this company has, not what a new one starts with.
    std::string zone_name = zone, ww_name;
    // Cuts the label at the first " (", so "X (Y)" gives "X". A label without a bracket is used
    // whole, because `substr` takes everything when `find` has no match.
    for (const auto& [value, label] : zones)
        if (value == zone)
            zone_name = label.substr(0, label.find(" ("));
    for (const auto& [value, label] : WEEKDAYS)
        if (value == view["ww_day"].get<std::string>())
            ww_name = label;
    view["schedule_now"] = fmt::format("now: {}, the workweek from {}", zone_name, ww_name);

    std::string start = text_of(c, "workweek_start_time");
    if (start.empty())
        start = "00:00";
    Choices times = WORKWEEK_TIMES();
    // Reset because the flag still holds the answer for the time zones.
    listed = false;
    for (const auto& [value, label] : times)
        listed = listed || value == start;
    // As with the zones, an unlisted start time is added so that saving the page unchanged keeps
    // it.
    if (!listed)
        times.emplace_back(start, start);
    view["ww_times"] = options(times, start);

    // The typed percent wins, blank included. Otherwise the saved rate for this year is turned
    // from a fraction into a percent, so 0.027 fills the box with 2.7.
    view["suta_pct_text"] =
        suta_pct_text
            ? *suta_pct_text
            : percent_text(db::suta_rate_for(conn, stored, db::Value(std::int64_t(year))));
    // Unlike the percent, a blank year is replaced by the current one, so the box names a year
    // whenever the page is drawn without a typed one.
    view["suta_year_text"] =
        suta_year_text && !suta_year_text->empty() ? *suta_year_text : std::to_string(year);
    json suta_rates = json::array();
    // Lists this company's rates by year, oldest first, each shown as a percent like the box above
    // it.
    for (const auto& r : conn.query("SELECT year, rate FROM suta_rates WHERE company_id=? ORDER BY "
                                    "year",
                                    {stored.integer("id")}))
        suta_rates.push_back({{"year", r.text("year")}, {"pct", percent_text(r.real("rate"))}});
    view["has_suta_rates"] = !suta_rates.empty();
    view["suta_rates"] = suta_rates;

    std::string pay_method = text_of(c, "pay_method");
    // A record without `pay_method` gets it worked out from the direct deposit and check switches,
    // with an unset check method counted as "printed". A typed record can carry the answer under
    // its own name, which is then kept as given.
    if (pay_method.empty()) {
        std::string check_method = text_of(c, "check_method");
        pay_method = pay_method_for(on(c, "feature_direct_deposit"), on(c, "feature_checks"),
                                    check_method.empty() ? "printed" : check_method);
    }
    Choices pay_methods;
    for (const auto& m : PAY_METHODS)
        pay_methods.emplace_back(m.key, m.label);
    view["pay_methods"] = options(pay_methods, pay_method);
    view["pay_method"] = pay_method;

    // `sick_choice` is the form's answer, present when the record holds typed values. Otherwise
    // the choice is worked out from the stored columns by `sick_choice_of`.
    const std::string sick_choice = c.has("sick_choice") && !text_of(c, "sick_choice").empty()
                                        ? text_of(c, "sick_choice")
                                        : sick_choice_of(c);
    view["sick_choices"] = options(SICK_CHOICES, sick_choice);
    view["sick_choice"] = sick_choice;

    Choices freqs;
    for (const auto& f : engine::FREQUENCIES)
        freqs.emplace_back(f.key, f.label);
    view["freqs"] = options(freqs, text_of(c, "pay_frequency"));
    // Judged on the saved record, so a first save that was refused still counts as a new setup,
    // whatever has been typed.
    view["new_setup"] = stored.text("ein").empty() && stored.text("address").empty();
    view["employer_info"] = employer_info(conn, stored, text_of(c, "business_type"));

    // The other choices of the form, each with the one in effect selected.
    view["wage_base_modes"] = options({{"qualified", "Qualified employer (the usual case)"},
                                       {"delinquent", "Delinquent employer"}},
                                      text_of(c, "suta_wage_base_mode"));
    // Blank is a real choice here and in the list below, so an empty column selects the first
    // entry. Lists without a blank entry mark nothing when their column is empty.
    view["efw2_kinds"] = options({{"", "Automatic (T for a nonprofit, else N)"},
                                  {"N", "N - none of these"},
                                  {"T", "T - tax-exempt employer"},
                                  {"Y", "Y - state or local tax-exempt employer"},
                                  {"S", "S - state or local government"},
                                  {"F", "F - federal government"}},
                                 text_of(c, "efw2_kind"));
    view["paid_before_choices"] = options({{"", "Not answered"}, {"yes", "Yes"}, {"no", "No"}},
                                          text_of(c, "paid_before_app"));
    view["deposit_schedules"] =
        options({{"monthly", "Monthly depositor"}, {"semiweekly", "Semiweekly depositor"}},
                text_of(c, "depositor_schedule"));
    view["mi_frequencies"] =
        options({{"monthly", "Monthly"}, {"quarterly", "Quarterly"}, {"annual", "Annual"}},
                text_of(c, "mi_filing_frequency"));
    view["increase_timings"] =
        options({{"law", "Wait for the 20-workweek rule (the law)"},
                 {"immediate", "Switch at the next payroll after going over 10"}},
                text_of(c, "esta_increase_timing"));
    view["decrease_policies"] =
        options({{"keep", "Stay on the large-employer amounts"},
                 {"law", "Go back to the small-employer amounts when the law allows"}},
                text_of(c, "esta_decrease_policy"));
    view["midyear_modes"] = options({{"prorate", "A share of the year's hours by hire date"},
                                     {"full", "The full year's hours"}},
                                    text_of(c, "sick_midyear_mode"));
    view["prorate_methods"] =
        options({{"days", "By days left in the year"}, {"months", "By months left in the year"}},
                text_of(c, "sick_prorate_method"));
    view["step_modes"] = options(
        {{"anniversary", "On the hire-date anniversary"}, {"jan1", "On the next January 1"}},
        text_of(c, "vac_step_mode"));
    Choices bases(engine::AVG_BASES.begin(), engine::AVG_BASES.end());
    view["avg_bases"] = options(bases, text_of(c, "vac_avg_basis_default"));
    view["check_methods"] =
        options({{"printed", "Printed by Tallyworth"}, {"handwritten", "Written by hand"}},
                text_of(c, "check_method"));
    // One list for the three account types, so the offset, funding and payroll accounts offer the
    // same kinds.
    const Choices kinds = {{"checking", "Checking"}, {"savings", "Savings"}};
    view["offset_types"] = options(kinds, text_of(c, "ach_offset_type"));
    view["fund_gen_types"] = options(kinds, text_of(c, "fund_gen_type"));
    view["fund_pay_types"] = options(kinds, text_of(c, "fund_pay_type"));
    view["fund_defaults"] =
        options({{"payday", "What payday needs"},
                 {"payday_taxes", "What payday needs plus the taxes to deposit"},
                 {"everything", "Everything paid from the payroll account"}},
                text_of(c, "fund_default"));
    view["fund_secs"] = options(
        {{"CCD", "CCD (between business accounts)"}, {"PPD", "PPD (when your bank asks for it)"}},
        text_of(c, "fund_sec"));

    // Drawn when saving the EIN would join companies that share it. Each row shows the value now
    // and the one that would replace it, both through `difference_text`, so secrets stay hidden
    // and rates read as percents.
    if (join) {
        json rows = json::array();
        for (const auto& r : join->replaced)
            rows.push_back({{"label", r.label},
                            {"mine", difference_text(r.field, r.before)},
                            {"theirs", difference_text(r.field, r.after)}});
        view["ein_join"] = {
            {"digits", join->digits}, {"ein", join->ein}, {"from", join->from}, {"rows", rows}};
    }
    // What an EIN change replaced, while it can still be put back.
    if (rq.app.router.has_endpoint("main.company_put_back"))
        if (auto kept = employer::latest_replaced(conn, stored.integer("id"))) {
            // The first ten characters of the stored time are its date, so "2031-03-05 14:20:00"
            // gives "2031-03-05" before it is written out. The id goes along so the post can name
            // the replacement that was shown.
            view["put_back"] = {{"id", std::to_string(kept->id)},
                                {"at", engine::long_date(kept->at.substr(0, 10))},
                                {"from", kept->from},
                                {"url", rq.url_for("main.company_put_back")}};
            // What putting them back would change of the forms made and returns filed is found
            // by the post, which asks beside the button: a page shown figures no form.
            if (put_back_asked)
                view["put_back"]["ask"] = made_ask::view(rq, PUT_BACK, *put_back_asked);
        }

    view["save_url"] = rq.url_for("main.company_settings");
    // Drawn after a post only when the save was refused: what the boxes hold is not saved yet.
    view["unsaved_from_start"] = refused;
    view["ein_shared_url"] =
        rq.app.router.has_endpoint("main.ein_shared_ok") ? rq.url_for("main.ein_shared_ok") : "";
    // A link is drawn only where this sign-in may follow it.
    const auto may_open = [&rq](const char* endpoint) {
        // The route is tested first, and the permission check runs only if it exists. A blank
        // means the template draws no link.
        return rq.app.router.has_endpoint(endpoint) && security::can_open(rq, endpoint)
                   ? rq.url_for(endpoint)
                   : std::string();
    };
    view["companies_url"] = may_open("main.companies");
    view["prior_company_url"] = may_open("employees.prior_company");
    // Once certified payroll is saved as on, its pages are one click from the box that turns it on.
    view["certified_url"] = rq.app.router.has_endpoint("certpay.index") &&
                                    db::number_or_zero(stored, "feature_certified") != 0 &&
                                    security::can_open(rq, "certpay.index")
                                ? rq.url_for("certpay.index")
                                : "";
    // Needs both the route and the permission, like the links made by `may_open`.
    view["accounts_url"] = rq.app.router.has_endpoint("acct.accounts_page") &&
                                   security::can_open(rq, "acct.accounts_page")
                               ? rq.url_for("acct.accounts_page")
                               : "";
    // The owner may see a stored bank number in full, one at a time; each showing is recorded.
    json reveal = json::object();
    // Both must hold: the signed-in role is owner and the reveal route exists. The address below
    // is blank otherwise, so no button has anywhere to post.
    const bool may_reveal =
        rq.session.sign_in().role == "owner" && rq.app.router.has_endpoint("main.company_reveal");
    // Sends a yes or no for each number, not its digits. The test is on the saved row, so a number
    // that was typed but not saved offers nothing to reveal.
    for (const char* column : BANK_NUMBERS)
        reveal[column] = may_reveal && !text_of(stored, column).empty();
    view["reveal"] = reveal;
    view["reveal_url"] = may_reveal ? rq.url_for("main.company_reveal") : "";
    // W-2s already made carry the EIN, name, address and Michigan account number as they are:
    // said beside the Save button.
    // A refused save names the forms it would have changed, with the tick to save all the same.
    madeforms::Changes said_made = madeforms::of_employer(conn, stored.integer("id"), "");
    if (!asked.empty()) {
        // `asked` is read-only, so the two sets are combined in a copy. `said_made` is moved into
        // the merge and must not be read after it.
        madeforms::Changes both = asked;
        madeforms::merge(both, std::move(said_made));
        view["ask_ein"] = made_ask::view(rq, SAVE_SETTINGS, both);
    } else {
        // With nothing asked, the employer's made forms alone are shown, under a different key
        // from the question raised by a refused save. Here `said_made` is still whole, since the
        // merge sits in the other branch.
        view["ask_ein"] = made_ask::view(rq, SAVE_COMPANY_PAGE, said_made);
    }
    view["title"] = "Company Setup";
    return rq.render("company_settings.html", view);
}

} // namespace tw::views::company_setup
