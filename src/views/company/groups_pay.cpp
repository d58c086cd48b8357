// The Company Setup field groups of sick time, pay method, time, vacation and paying employees.
// A field absent from the post keeps its stored value; a bad value gets a message, never a quiet
// default.
#include "views/company/setup.hpp"

#include <charconv>
#include <cmath>
#include <map>
#include <string_view>

#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/scan.hpp"
#include "core/text.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/leave/esta.hpp"
#include "engine/leave/vacation.hpp"
#include "output/ach/nacha.hpp"
#include "output/checks/checks_pdf.hpp"
#include "taxes/formulas/rates.hpp"
#include "timekeeping/base/timeclock.hpp"
#include "views/company/choices.hpp"
#include "views/shared/bank_numbers.hpp"
#include "web/fields.hpp"

namespace tw::views::company_setup {
namespace {

using text::strip;

// Counts of children and dependents a W-4 or MI-W4 box takes.
constexpr std::int64_t MAX_COUNT = 99;
// A check number fits the 8 digits of the MICR line's check number field.
constexpr double MAX_OFFSET_INCHES = 2.0;
// Sick time given at the start of a year: at most a full-time year of hours.
constexpr double MAX_FRONTLOAD_HOURS = 2080.0;

void problem(Post& p, std::string field, std::string message) {
    p.errors.push_back({std::move(field), std::move(message)});
}
void problem(Post& p, std::string message) {
    p.errors.push_back({"", std::move(message)});
}

bool ticked(const web::MultiDict& f, const std::string& key) {
    auto v = f.get(key);
    return v && !v->empty();
}

bool is_one_of(const std::string& v, std::initializer_list<std::string_view> allowed) {
    for (auto a : allowed)
        if (v == a)
            return true;
    return false;
}

// A count as typed: digits only, as every count box reads ("+5" and "-0" are no count).
std::optional<std::int64_t> whole(std::string_view s) {
    return numbers::read_typed_whole(s);
}

// A number as typed ("40", "56.5", "-0.10", ".5"): a minus read, for the range to refuse; no
// plus ("+5" is no way of writing 5 weeks or hours), exponent, underscore, infinity or
// not-a-number.
std::optional<double> decimal(std::string_view s) {
    if (s.starts_with('+'))
        return std::nullopt;
    return numbers::read_typed(s, {.sign = true});
}

bool owner_signed_in() {
    auto* rq = web::current_request();
    return rq && rq->session.sign_in().role == "owner";
}

// A bank number box: nothing when it was not posted or keeps the stored number (posted back
// masked, or refused with a message); else the number to store, trimmed.
std::optional<std::string> bank_number(Post& p, const std::string& field,
                                       const std::string& label) {
    auto posted = p.f.get(field);
    if (!posted)
        return std::nullopt;
    const std::string typed = strip(*posted);
    const std::string stored = p.company.text(field);
    if (typed == stored)
        return typed;
    if (!stored.empty() && typed == masked_number(stored))
        return std::nullopt;
    if (typed.starts_with("fv1:") || typed.starts_with("dk1:")) {
        problem(p, field,
                "\u201c" + label + "\u201d must be the number itself, as printed on a check.");
        return std::nullopt;
    }
    if (!owner_signed_in()) {
        problem(p, field,
                "Only the owner can change \u201c" + label +
                    "\u201d. Ask the owner to sign in and make this change.");
        return std::nullopt;
    }
    return typed;
}

// The value in effect for a column: what this post sets, else the stored one.
std::string in_effect(const Post& p, const std::string& column) {
    if (const db::Value* v = find(p.vals, column))
        return db::value_text(*v);
    return p.company.text(column);
}

// A switch in effect: what this post sets, else the stored one, read as on unless 0 or empty.
bool on_in_effect(const Post& p, const std::string& column) {
    const std::string v = strip(in_effect(p, column));
    return !v.empty() && v != "0" && v != "0.0";
}

// Digits, spaces and dashes, at most 17 characters with at least one digit: the most an account
// number field of a bank file holds, and what a MICR line prints.
bool micr_digits(const std::string& s) {
    bool digit = false;
    for (char ch : s) {
        if (!(ch >= '0' && ch <= '9') && ch != ' ' && ch != '-')
            return false;
        digit = digit || (ch >= '0' && ch <= '9');
    }
    return digit && s.size() <= 17;
}

// The bank file's immediate origin: a routing number (9 digits passing the ABA check; the
// leading blank of the file's 10 positions is the writer's) or the 10 digits a bank assigns,
// most often 1 followed by the EIN.
bool origin_ok(const std::string& s) {
    return (s.size() == 9 && bank_numbers::aba_valid(s)) || (s.size() == 10 && scan::all_digits(s));
}

// The batch's company identification: the bank's 10 positions of letters and digits.
bool company_id_ok(const std::string& s) {
    if (s.empty() || s.size() > 10)
        return false;
    for (char ch : s)
        if (!((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z')))
            return false;
    return true;
}

bool routing_ok(const std::string& s) {
    return bank_numbers::aba_valid(strip(s));
}

} // namespace

void sick_choice_group(Post& p) {
    auto answer = p.f.get("sick_choice");
    if (!answer || strip(*answer).empty())
        return;
    const std::string& a = *answer;
    if (!is_one_of(a, {"accrue", "frontload_minimum", "frontload_custom"})) {
        problem(p, "sick_choice", "Choose how employees get sick time.");
        return;
    }
    p.f.remove("sick_small_frontload");
    if (a == "frontload_minimum")
        p.f.set("sick_small_frontload", "on");
    p.f.set("sick_method", a == "accrue" ? "accrue" : "frontload");
    if (a != "frontload_custom")
        p.f.set("sick_frontload_hours", "");
}

void pay_method_group(Post& p) {
    auto answer = p.f.get("pay_method");
    if (!answer || strip(*answer).empty())
        return;
    const PayMethod* chosen = nullptr;
    for (const auto& m : PAY_METHODS)
        if (*answer == m.key)
            chosen = &m;
    if (!chosen) {
        problem(p, "pay_method", "Choose how you pay employees.");
        return;
    }
    set(p.vals, "pay_method", std::string(chosen->key));
    p.f.remove("feature_direct_deposit");
    if (chosen->direct_deposit)
        p.f.set("feature_direct_deposit", "on");
    p.f.remove("feature_checks");
    if (chosen->checks)
        p.f.set("feature_checks", "on");
    if (*chosen->check_method)
        p.f.set("check_method", chosen->check_method);
}

void time_group(Post& p) {
    if (auto zone = p.f.get("tz_name")) {
        std::string name = strip(*zone);
        if (name.empty())
            name = timeclock::DEFAULT_TZ;
        if (timeclock::valid_zone(name))
            set(p.vals, "tz_name", name);
        else
            problem(p, "tz_name", "Pick your time zone from the list (Michigan: Eastern time).");
    }
    // The days are the lists' 0 (Monday) to 6 (Sunday); anything else came from no list.
    auto weekday = [](const std::string& d) -> std::optional<std::int64_t> {
        if (d.size() == 1 && d[0] >= '0' && d[0] <= '6')
            return d[0] - '0';
        return std::nullopt;
    };
    if (auto day = p.f.get("workweek_start_day")) {
        if (auto d = weekday(*day))
            set(p.vals, "workweek_start_day", *d);
        else
            problem(p, "workweek_start_day", "Choose the day your workweek starts from the list.");
    }
    if (auto payday = p.f.get("payday_day")) {
        const std::string d = strip(*payday);
        if (d.empty())
            set(p.vals, "payday_day", db::Value{});
        else if (auto n = weekday(d))
            set(p.vals, "payday_day", *n);
        else
            problem(p, "payday_day", "Choose your payday from the list.");
    }
    if (auto rule = p.f.get("payday_closed_rule")) {
        if (is_one_of(*rule, {"earlier", "later", "keep"}))
            set(p.vals, "payday_closed_rule", *rule);
        else
            problem(p, "payday_closed_rule",
                    "Choose what happens to a pay date on a bank holiday from the list.");
    }
    if (auto arrears = p.f.get("pay_in_arrears")) {
        if (is_one_of(*arrears, {"0", "1"}))
            set(p.vals, "pay_in_arrears", std::int64_t(*arrears == "1" ? 1 : 0));
        else
            problem(p, "pay_in_arrears", "Choose Yes or No for pay in arrears.");
    }
    if (auto start = p.f.get("workweek_start_time")) {
        const std::string typed = start->empty() ? "00:00" : strip(*start);
        const auto read = timeclock::typed_time(typed);
        if (!read.time) {
            problem(p, "workweek_start_time",
                    "Workweek start time must look like 00:00 (midnight) or 06:00");
        } else {
            char hhmm[6];
            hhmm[0] = char('0' + read.time->hour / 10);
            hhmm[1] = char('0' + read.time->hour % 10);
            hhmm[2] = ':';
            hhmm[3] = char('0' + read.time->minute / 10);
            hhmm[4] = char('0' + read.time->minute % 10);
            hhmm[5] = '\0';
            set(p.vals, "workweek_start_time", std::string(hhmm));
        }
    }
}

void sick_settings_group(Post& p) {
    // The section counts as posted when its answer (or the fields it stands for) came; a page
    // without it leaves every sick column as stored.
    const bool section = p.f.has("sick_choice") || p.f.has("sick_method") ||
                         p.f.has("sick_small_frontload") || p.f.has("sick_frontload_hours");
    bool small_frontload = p.company.integer("sick_small_frontload") != 0;
    if (section) {
        small_frontload = ticked(p.f, "sick_small_frontload");
        set(p.vals, "sick_small_frontload", std::int64_t(small_frontload ? 1 : 0));
        if (small_frontload) {
            set(p.vals, "sick_method", std::string("frontload"));
            set(p.vals, "sick_frontload_hours", db::Value{});
            return;
        }
        std::string method =
            p.f.has("sick_method") ? p.f.get_or("sick_method") : p.company.text("sick_method");
        if (method.empty())
            method = "accrue";
        if (p.f.has("sick_method") && !is_one_of(method, {"accrue", "frontload"}))
            problem(p, "sick_choice", "Choose how employees get sick time.");
        else
            set(p.vals, "sick_method", method);
        if (auto hours = p.f.get("sick_frontload_hours")) {
            const std::string typed = strip(*hours);
            if (typed.empty()) {
                set(p.vals, "sick_frontload_hours", db::Value{});
            } else if (auto h = decimal(typed); !h) {
                problem(p, "sick_frontload_hours",
                        "Frontload hours must be a number (blank = Michigan minimum for your "
                        "size)");
            } else if (*h < 0 || *h > MAX_FRONTLOAD_HOURS) {
                problem(p, "sick_frontload_hours",
                        "Frontload hours must be from 0 to 2,080, a full-time year (blank = "
                        "Michigan minimum for your size)");
            } else {
                set(p.vals, "sick_frontload_hours", *h);
            }
        }
    }
    if (small_frontload || !p.f.has("sick_accrual_rate"))
        return;
    std::optional<double> rate;
    // The box sent back as drawn keeps the rate stored, every place of it.
    const db::Value stored_rate =
        p.company.has("sick_accrual_rate") ? p.company["sick_accrual_rate"] : db::Value{};
    const auto stored_number = db::value_number(stored_rate);
    try {
        if (stored_number && strip(p.f.get_or("sick_accrual_rate")) ==
                                 rates::format_rate(db::value_json(stored_rate)))
            rate = *stored_number;
        else
            rate = rates::parse_rate(p.f.get_or("sick_accrual_rate"), "Sick accrual rate");
    } catch (const UserError& e) {
        problem(p, "sick_accrual_rate", e.what());
        return;
    }
    if (rate && *rate <= 0)
        problem(p, "sick_accrual_rate",
                "Sick accrual rate must be greater than 0 (blank = 1/30, the Michigan minimum).");
    else if (rate && *rate > 1)
        problem(p, "sick_accrual_rate",
                "Sick accrual rate is hours earned per hour worked, so it can't be more than 1. "
                "Example: 1/24.");
    else
        set(p.vals, "sick_accrual_rate", rate ? db::Value(*rate) : db::Value{});
}

void esta_group(Post& p) {
    if (p.f.has("esta_additional_employees")) {
        const std::string extra = strip(p.f.get_or("esta_additional_employees"));
        const auto n = extra.empty() ? std::optional<std::int64_t>(0) : whole(extra);
        if (!n || *n < 0)
            problem(p, "esta_additional_employees",
                    "Additional employees must be a whole number, 0 or more");
        if (n)
            set(p.vals, "esta_additional_employees", *n);
        set(p.vals, "esta_force_large", std::int64_t(ticked(p.f, "esta_force_large") ? 1 : 0));

        const int year = static_cast<int>(std::chrono::year_month_day{p.today}.year());
        struct Count {
            const char* field;
            const char* label;
            int year;
        };
        const Count counts[] = {
            {"esta_preapp_weeks_cur", "Weeks over 10 workers before Tallyworth, this year", year},
            {"esta_preapp_weeks_prev", "Weeks over 10 workers before Tallyworth, last year",
             year - 1}};
        bool changed = false, readable = true;
        std::vector<std::pair<const char*, std::int64_t>> read;
        for (const auto& c : counts) {
            // Absent counts keep what is stored for that year.
            if (!p.f.has(c.field)) {
                read.emplace_back(c.field, engine::preapp_weeks(p.company, c.year));
                continue;
            }
            const std::string typed = strip(p.f.get_or(c.field));
            const auto w = typed.empty() ? std::optional<std::int64_t>(0) : whole(typed);
            if (!w || *w < 0 || *w > 53)
                problem(p, c.field, std::string(c.label) + " must be a whole number from 0 to 53");
            if (!w) {
                readable = false;
                continue;
            }
            read.emplace_back(c.field, *w);
            changed = changed || *w != engine::preapp_weeks(p.company, c.year);
        }
        // The counts belong to the year they were typed in: they are stamped with it only when
        // they change, so a save in a new year doesn't move last year's count into this one.
        if (readable && changed) {
            for (const auto& [field, w] : read)
                set(p.vals, field, w);
            set(p.vals, "esta_preapp_year", std::int64_t(year));
        }
        if (auto timing = p.f.get("esta_increase_timing")) {
            if (is_one_of(*timing, {"immediate", "law"}))
                set(p.vals, "esta_increase_timing", *timing);
            else
                problem(p, "esta_increase_timing",
                        "'When you go over 10 employees' choice is not valid");
        }
        if (auto policy = p.f.get("esta_decrease_policy")) {
            if (is_one_of(*policy, {"keep", "law"}))
                set(p.vals, "esta_decrease_policy", *policy);
            else
                problem(p, "esta_decrease_policy",
                        "'If you drop back to 10 or fewer' choice is not valid");
        }
    }
    if (auto mode = p.f.get("sick_midyear_mode")) {
        if (is_one_of(*mode, {"prorate", "full"}))
            set(p.vals, "sick_midyear_mode", *mode);
        else
            problem(p, "sick_midyear_mode", "Mid-year hires choice is not valid");
    }
    if (auto method = p.f.get("sick_prorate_method")) {
        if (is_one_of(*method, {"days", "months"}))
            set(p.vals, "sick_prorate_method", *method);
        else
            problem(p, "sick_prorate_method", "Proration method is not valid");
    }
}

void vacation_group(Post& p) {
    engine::FormFields fields;
    for (const auto& [k, v] : p.f.items())
        fields[k].push_back(v);
    if (auto rows = engine::read_step_rows(fields)) {
        // Each refused box said beside itself: "step_years_2" is the second row's years.
        for (const auto& r : rows->refused)
            problem(p, r.box + "_" + std::to_string(r.row), r.sentence);
        if (rows->refused.empty())
            set(p.vals, "vac_steps",
                rows->steps.empty() ? std::string("[]") : engine::steps_json(rows->steps));
    } else {
        try {
            if (auto typed = engine::steps_from_form(fields)) {
                const auto steps = engine::parse_steps(*typed);
                set(p.vals, "vac_steps",
                    steps.empty() ? std::string("[]") : engine::steps_json(steps));
            }
        } catch (const UserError& e) {
            problem(p, std::string("Seniority step-up: ") + e.what());
        }
    }
    if (auto mode = p.f.get("vac_step_mode")) {
        if (is_one_of(*mode, {"anniversary", "jan1"}))
            set(p.vals, "vac_step_mode", *mode);
        else
            problem(p, "vac_step_mode", "Choose when a vacation step-up starts from the list.");
    }
    if (auto basis = p.f.get("vac_avg_basis_default")) {
        set(p.vals, "vac_allow_negative", std::int64_t(ticked(p.f, "vac_allow_negative") ? 1 : 0));
        bool known = false;
        for (const auto& [key, label] : engine::AVG_BASES)
            known = known || *basis == key;
        if (known)
            set(p.vals, "vac_avg_basis_default", *basis);
        else
            problem(p, "vac_avg_basis_default", "Vacation 'Average based on' is not valid");
    }
    if (auto divisor = p.f.get("vac_divisor_default")) {
        const std::string typed = strip(*divisor);
        if (typed.empty()) {
            set(p.vals, "vac_divisor_default", db::Value{});
        } else if (auto d = decimal(typed); !d) {
            problem(p, "vac_divisor_default",
                    "Vacation divisor must be a number (blank = Automatic)");
        } else {
            if (*d <= 0 || *d > 53)
                problem(p, "vac_divisor_default",
                        "Vacation divisor must be between 0 and 53 weeks (blank = Automatic)");
            set(p.vals, "vac_divisor_default", *d);
        }
    }
    struct Default {
        const char* field;
        const char* label;
        std::int64_t blank;
    };
    for (const Default& d :
         {Default{"default_w4_children", "Default federal qualifying children under 17", 0},
          Default{"default_w4_other_deps", "Default federal other dependents", 0},
          Default{"default_mi_exemptions", "Default MI-W4 exemptions", 1}}) {
        auto posted = p.f.get(d.field);
        if (!posted)
            continue;
        const std::string typed = strip(*posted);
        const auto n = typed.empty() ? std::optional<std::int64_t>(d.blank) : whole(typed);
        // No household claims more: a count past it is a slip that would make a credit of
        // billions.
        if (!n || *n < 0 || *n > MAX_COUNT)
            problem(p, d.field,
                    std::string(d.label) + " must be a whole number from 0 to " +
                        std::to_string(MAX_COUNT) + ".");
        else
            set(p.vals, d.field, *n);
    }
}

void paying_group(Post& p) {
    // The switches are unticked boxes when absent, so they are read only when the section was on
    // the page (its marker, or its own question): a post without it keeps how the company pays.
    const bool shown = p.f.has("paying_shown") || p.f.has("pay_method");
    const bool dd = shown && ticked(p.f, "feature_direct_deposit");
    const bool checks = shown && ticked(p.f, "feature_checks");
    if (shown) {
        set(p.vals, "feature_city_tax", std::int64_t(ticked(p.f, "feature_city_tax")));
        set(p.vals, "feature_direct_deposit", std::int64_t(dd));
        set(p.vals, "feature_checks", std::int64_t(checks));
        if (!find(p.vals, "pay_method")) {
            std::string method = p.f.get_or("check_method");
            if (method.empty())
                method = p.company.text("check_method");
            if (method.empty())
                method = "printed";
            set(p.vals, "pay_method", pay_method_for(dd, checks, method));
        }
    }

    // The balanced-file box counts only when the bank-file fields were on the page, so turning
    // direct deposit on for the first time doesn't clear it.
    if (dd && (p.company.integer("feature_direct_deposit") || p.f.has("ach_company_id")))
        set(p.vals, "ach_balanced", std::int64_t(ticked(p.f, "ach_balanced")));

    if (checks && (p.company.integer("feature_checks") || p.f.has("check_method"))) {
        // The page asks which paper the checks print on; a post of the two old boxes still
        // counts as it did.
        if (auto stock = p.f.get("check_stock")) {
            if (*stock == "preprinted" || *stock == "blank") {
                set(p.vals, "check_preprinted", std::int64_t(*stock == "preprinted"));
                set(p.vals, "check_micr_enabled", std::int64_t(*stock == "blank"));
            } else if (!stock->empty()) {
                problem(p, "check_stock",
                        "Choose the check paper: pre-printed checks from your bank, or blank "
                        "check stock.");
            }
        } else {
            set(p.vals, "check_micr_enabled", std::int64_t(ticked(p.f, "check_micr_enabled")));
            set(p.vals, "check_preprinted", std::int64_t(ticked(p.f, "check_preprinted")));
        }
        if (auto style = p.f.get("check_style")) {
            if (is_one_of(*style, {"top", "middle", "bottom"}))
                set(p.vals, "check_style", *style);
            else
                problem(p, "check_style",
                        "Choose where the check sits on the sheet: top, "
                        "middle or bottom.");
        }
        if (auto method = p.f.get("check_method")) {
            if (is_one_of(*method, {"printed", "handwritten"}))
                set(p.vals, "check_method", *method);
            else
                problem(p, "check_method", "Choose printed or handwritten checks");
        }
    }

    // The numbers money moves by are the owner's to change, the bank-file routings too.
    static const std::map<std::string, std::string> bank_labels = {
        {"ach_immediate_destination", nacha::label_of("ach_immediate_destination")},
        {"ach_odfi_routing", "Your bank's routing number (Originating DFI)"},
        {"ach_offset_routing", "Your account routing number (for the balanced file)"},
        {"ach_offset_account", "Your account number (for the balanced file)"},
        {"check_routing", "Bank routing number (for MICR)"},
        {"check_account", "Bank account number (for MICR)"}};
    for (const char* column :
         {"ach_immediate_destination", "ach_destination_name", "ach_immediate_origin",
          "ach_origin_name", "ach_company_id", "ach_odfi_routing", "ach_entry_description",
          "ach_offset_routing", "ach_offset_account", "ach_offset_type", "check_bank_name",
          "check_bank_address", "check_routing", "check_account", "check_fraction",
          "check_micr_font_path", "check_signature_text"}) {
        const std::string field = column;
        if (auto label = bank_labels.find(field); label != bank_labels.end()) {
            if (auto number = bank_number(p, field, label->second))
                set(p.vals, field, *number);
        } else if (auto posted = p.f.get(field)) {
            const std::string typed = strip(*posted);
            if (field == "ach_offset_type" && !is_one_of(typed, {"checking", "savings"}))
                problem(p, field, "Choose checking or savings for the balanced file's account.");
            else
                set(p.vals, field, typed);
        }
    }

    // Every routing number the page takes, the bank file's destination too, is read alike.
    for (const char* column :
         {"ach_immediate_destination", "ach_odfi_routing", "ach_offset_routing", "check_routing"}) {
        const db::Value* v = find(p.vals, column);
        if (v && !db::value_text(*v).empty() && !routing_ok(db::value_text(*v)))
            problem(p, column,
                    "\u201c" + bank_labels.at(column) +
                        "\u201d is not a valid routing number (9 digits; check it with your "
                        "bank).");
    }
    if (const db::Value* v = find(p.vals, "ach_offset_account");
        v && !db::value_text(*v).empty() && !bank_numbers::account_valid(db::value_text(*v)))
        problem(p, "ach_offset_account",
                "\u201cYour account number (for the balanced file)\u201d can have only letters, "
                "digits, spaces and dashes, 1 to 17 letters or digits.");
    if (const db::Value* v = find(p.vals, "check_account");
        v && !db::value_text(*v).empty() && !micr_digits(db::value_text(*v)))
        problem(p, "check_account",
                "Bank account number (for MICR) can have only digits, spaces and dashes (-), "
                "at most 17 of them.");
    // The font is tried now, so a wrong file is found here rather than by a bank machine:
    // one typed, and the one in effect when the checks are to carry the MICR line.
    const db::Value* font_typed = find(p.vals, "check_micr_font_path");
    const std::string font = text::strip(in_effect(p, "check_micr_font_path"));
    const bool prints_micr =
        on_in_effect(p, "feature_checks") && strip(in_effect(p, "check_method")) != "handwritten" &&
        on_in_effect(p, "check_micr_enabled") && !on_in_effect(p, "check_preprinted");
    const bool stock_posted = find(p.vals, "check_micr_enabled") != nullptr;
    if (prints_micr && stock_posted && font.empty())
        problem(p, "check_micr_font_path",
                std::string("Blank check stock needs a MICR (E-13B) font file to print the bank "
                            "line: type the font file's full path in \u201cMICR font file\u201d, "
                            "or choose pre-printed checks if your bank printed that line. ") +
                    checks::MICR_FONT_SOURCES);
    else if ((font_typed && !db::value_text(*font_typed).empty()) ||
             (prints_micr && stock_posted)) {
        if (const std::string why = checks::micr_font_problem(font); !why.empty())
            problem(p, "check_micr_font_path", why);
    }
    if (const db::Value* v = find(p.vals, "ach_immediate_origin");
        v && !db::value_text(*v).empty() && !origin_ok(db::value_text(*v)))
        problem(p, "ach_immediate_origin",
                "\u201c" + nacha::label_of("ach_immediate_origin") +
                    "\u201d must be your bank's 9-digit routing number or the 10 digits your bank "
                    "gave you (often 1 followed by your EIN).");
    if (const db::Value* v = find(p.vals, "ach_company_id");
        v && !db::value_text(*v).empty() && !company_id_ok(db::value_text(*v)))
        problem(p, "ach_company_id",
                "\u201c" + nacha::label_of("ach_company_id") +
                    "\u201d must be the 10 letters or digits your bank gave you (often 1 followed "
                    "by your EIN), with no spaces or dashes.");

    if (auto number = p.f.get("check_next_number")) {
        const auto n = web::fields::whole_number(
            *number, web::fields::WholeNumberRule(1, money::LARGEST_CHECK_NUMBER,
                                                  "Next check number must be a whole number "
                                                  "from 1 to 99,999,999.")
                         .digits_at_most(8)
                         .empty_means("1001"));
        if (n)
            set(p.vals, "check_next_number", *n);
        else
            problem(p, "check_next_number", n.error);
    }
    for (const auto& [column, label] :
         {std::pair<const char*, const char*>{"check_offset_x", "Move right (inches)"},
          {"check_offset_y", "Move up (inches)"}}) {
        auto posted = p.f.get(column);
        if (!posted)
            continue;
        // The check's section is 3.5 inches tall: a print moved further leaves the paper's check.
        const auto x = web::fields::number(
            *posted, web::fields::NumberRule(-MAX_OFFSET_INCHES, MAX_OFFSET_INCHES,
                                             std::string("\u201c") + label +
                                                 "\u201d must be a number from -2 to 2 (blank "
                                                 "= 0).")
                         .empty_means(0.0));
        if (x)
            set(p.vals, column, *x);
        else
            problem(p, column, x.error);
    }
}

void funding_group(Post& p) {
    if (!p.f.has("fund_default"))
        return;
    static const std::map<std::string, std::string> labels = {
        {"fund_gen_routing", "General account routing number"},
        {"fund_gen_account", "General account number"},
        {"fund_pay_routing", "Payroll account routing number"},
        {"fund_pay_account", "Payroll account number"}};
    for (const char* column :
         {"fund_gen_name", "fund_gen_bank", "fund_gen_routing", "fund_gen_account", "fund_pay_name",
          "fund_pay_routing", "fund_pay_account"}) {
        const std::string field = column;
        if (auto label = labels.find(field); label != labels.end()) {
            if (auto number = bank_number(p, field, label->second))
                set(p.vals, field, *number);
        } else if (auto posted = p.f.get(field)) {
            set(p.vals, field, strip(*posted));
        }
    }
    for (const auto& [column, which] :
         {std::pair<const char*, const char*>{"fund_gen_type", "general account"},
          {"fund_pay_type", "payroll account"}}) {
        if (auto kind = p.f.get(column)) {
            if (is_one_of(*kind, {"checking", "savings"}))
                set(p.vals, column, *kind);
            else
                problem(p, column,
                        std::string("Choose checking or savings for the ") + which + ".");
        }
    }
    const std::string proposal = p.f.get_or("fund_default");
    if (is_one_of(proposal, {"payday", "payday_taxes", "everything"}))
        set(p.vals, "fund_default", proposal);
    else
        problem(p, "fund_default", "Choose the amount a funding transfer proposes.");
    if (auto sec = p.f.get("fund_sec")) {
        if (is_one_of(*sec, {"CCD", "PPD"}))
            set(p.vals, "fund_sec", *sec);
        else
            problem(p, "fund_sec", "Choose CCD or PPD for the transfer entries.");
    }
    const std::string by_file = p.f.get_or("fund_by_file");
    set(p.vals, "fund_by_file", std::int64_t(!by_file.empty() && by_file != "0"));

    for (const char* column : {"fund_gen_routing", "fund_pay_routing"}) {
        const db::Value* v = find(p.vals, column);
        if (v && !db::value_text(*v).empty() && !routing_ok(db::value_text(*v)))
            problem(p, column,
                    "\u201c" + labels.at(column) +
                        "\u201d is not a valid routing number (9 digits; check it on a check or "
                        "with your bank).");
    }
    if (const db::Value* v = find(p.vals, "fund_gen_account");
        v && !db::value_text(*v).empty() && !micr_digits(db::value_text(*v)))
        problem(p, "fund_gen_account",
                "\u201cGeneral account number\u201d can have only digits, spaces and dashes (-) "
                "(it prints in the MICR line).");
    if (const db::Value* v = find(p.vals, "fund_pay_account");
        v && !db::value_text(*v).empty() && !bank_numbers::account_valid(db::value_text(*v)))
        problem(p, "fund_pay_account",
                "\u201cPayroll account number\u201d can have only letters, digits, spaces and "
                "dashes, 1 to 17 letters or digits.");
    if (!by_file.empty() && by_file != "0")
        for (const char* column :
             {"fund_gen_routing", "fund_gen_account", "fund_pay_routing", "fund_pay_account"})
            if (strip(in_effect(p, column)).empty())
                problem(p, column,
                        "\u201cFund the payroll account by bank file\u201d is ticked: fill in "
                        "\u201c" +
                            labels.at(column) + "\u201d.");
}

} // namespace tw::views::company_setup
