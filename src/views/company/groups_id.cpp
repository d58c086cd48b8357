// The Company Setup field groups of the company's identity, pay frequency, benefits and filing.
// A field the post doesn't carry keeps its stored value; a value outside its choices is a
// message, never quietly replaced.
#include "views/company/setup.hpp"

#include <fmt/format.h>

#include <array>
#include <chrono>
#include <string_view>

#include "core/box_text.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/scan.hpp"
#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "engine/base/vocabulary.hpp"
#include "engine/base/ytd.hpp"
#include "engine/prior/prior.hpp"
#include "engine/rules/reimburse.hpp"
#include "engine/rules/workcomp.hpp"
#include "output/w2/w2.hpp"
#include "views/company/checks.hpp"
#include "views/shared/date_boxes.hpp"
#include "web/fields.hpp"

namespace tw::views::company_setup {

namespace {

int year_of(dates::Date d) {
    return static_cast<int>(std::chrono::year_month_day(d).year());
}

// A whole year of digits only within [lo, hi].
std::optional<int> year_in(std::string_view s, int lo, int hi) {
    if (!scan::all_digits(s) || s.size() > 4)
        return std::nullopt;
    const int y = std::stoi(std::string(s));
    if (y < lo || y > hi)
        return std::nullopt;
    return y;
}

// A check box's answer: on when posted with a value.
std::int64_t ticked(const Post& p, const std::string& field) {
    auto v = p.f.get(field);
    return v && !v->empty() ? 1 : 0;
}

void problem(Post& p, std::string field, std::string message) {
    p.errors.push_back({std::move(field), std::move(message)});
}

// The posted value when it is one of `choices`; else a message for the field. Absent: nothing.
template <std::size_t N>
void one_of(Post& p, const std::string& field, const std::array<std::string_view, N>& choices,
            const std::string& message) {
    auto v = p.f.get(field);
    if (!v)
        return;
    for (auto c : choices)
        if (*v == c) {
            set(p.vals, field, *v);
            return;
        }
    problem(p, field, message);
}

// Whether the company has finished pay, or pay before this program, dated before this year.
bool earlier_pay(Post& p) {
    const std::int64_t id = p.company.integer("id");
    const std::string jan1 = fmt::format("{}-01-01", year_of(p.today));
    if (p.conn.query_one("SELECT 1 FROM " + engine::all_lines_sql() +
                             " pl WHERE pl.company_id=? AND pl.status='final' AND pl.pay_date<? "
                             "LIMIT 1",
                         {id, jan1}))
        return true;
    for (const auto& [key, row] : prior::quarters(p.conn, id))
        if (key.first < year_of(p.today))
            return true;
    return false;
}

} // namespace

void identity_group(Post& p) {
    const int this_year = year_of(p.today);
    const db::Value* name = find(p.vals, "name");
    if (name && db::value_text(*name).empty())
        problem(p, "name", "Legal name is required.");

    // The UIA rate changes only when the post carries it; a blank box is the new-employer rate.
    // Within the range the state's table gives; no sign, so "-0" is no rate.
    const double max_rate = max_uia_rate(p.conn, p.today);
    std::optional<double> suta_pct;
    if (auto typed = p.f.get("suta_rate_pct")) {
        const std::string t = typed->empty() ? std::string("2.7") : *typed;
        const auto read = web::fields::number(
            t, web::fields::NumberRule(0, max_rate + 1e-9,
                                       "Michigan unemployment (UIA) rate must be a number, like "
                                       "2.7.")
                   .out_of_range(uia_range_sentence(max_rate)));
        if (read) {
            suta_pct = *read;
            // The percent's own digits moved two places: 3.1255 is the 0.031255 drawn.
            p.suta_new = box_text::fraction_of_percent(*suta_pct);
        } else if (numbers::read_typed(t, {.sign = true}) && !numbers::read_typed(t)) {
            // A number with a sign ("-0", "+2.7") is refused for its sign, which no rate has.
            problem(p, "suta_rate_pct",
                    "Michigan unemployment (UIA) rate must be typed without a plus or minus "
                    "sign, like 2.7.");
        } else {
            problem(p, "suta_rate_pct", read.error);
        }
    }
    if (p.f.has("suta_rate_pct") || p.f.has("suta_rate_year")) {
        std::string y = text::strip(p.f.get_or("suta_rate_year"));
        if (y.empty())
            y = std::to_string(this_year);
        if (auto year = year_in(y, 2000, this_year + 1))
            p.suta_year = *year;
        else
            problem(p, "suta_rate_year",
                    fmt::format("The year the UIA rate starts must be a year from 2000 to {}, like "
                                "{}.",
                                this_year + 1, this_year));
    }

    for (auto& e : validate_company_ids(p.vals, suta_pct, max_rate))
        p.errors.push_back(std::move(e));

    if (auto v = p.f.get("forms_legal_name"))
        set(p.vals, "forms_legal_name", text::squeeze(*v));

    if (auto v = p.f.get("business_type")) {
        if (employer::BUSINESS_TYPE_LABELS().count(*v))
            set(p.vals, "business_type", *v);
        else
            problem(p, "business_type", "Choose the type of business from the list.");
    }

    one_of(p, "suta_wage_base_mode", std::array<std::string_view, 2>{"qualified", "delinquent"},
           "Choose the UIA wage base from the list (qualified or delinquent employer).");
}

void frequency_group(Post& p) {
    if (auto v = p.f.get("pay_frequency")) {
        if (engine::FREQ_PERIODS().count(*v))
            set(p.vals, "pay_frequency", *v);
        else
            problem(p, "pay_frequency", "Choose how often you pay.");
    }
    if (!p.f.has("benefits_shown"))
        return;
    for (const char* sw :
         {"ret_limit_stop", "min_wage_check", "feature_tips", "tip_topup", "nonprofit", "org_501c3",
          "salary_full_partial", "feature_reimburse", "feature_time_bank", "feature_certified"})
        set(p.vals, sw, ticked(p, sw));
}

void benefits_group(Post& p) {
    if (!p.f.has("benefits_shown"))
        return;
    const int this_year = year_of(p.today);

    if (auto typed = p.f.get("mileage_rate")) {
        const std::string mr = text::strip(*typed);
        // Commas only between thousands: "1,0" is no number, not 10 cents; a rate takes no sign.
        const auto read = numbers::read_typed(mr, {.sign = false, .thousands = true});
        if (mr.empty()) {
            set(p.vals, "mileage_rate", db::Value());
        } else if (!read) {
            problem(p, "mileage_rate",
                    "The mileage rate is cents a mile, a number like 72.5; leave it blank to use "
                    "the IRS rate.");
        } else {
            const double top = reimburse::irs_rate(dates::iso(p.today)).first;
            const double cents = *read;
            if (cents > 0 && cents < 1) {
                // Typed in dollars, most likely: 0.70 would pay 0.7 cents a mile.
                std::string message = "The mileage rate is cents a mile, so " + mr +
                                      " would pay less than 1 cent a mile.";
                if (cents * 100 >= 1 && cents <= top + 0.000000001)
                    message += " For " + reimburse::cents(cents) + " cents a mile, type " +
                               reimburse::cents(cents) + ".";
                problem(p, "mileage_rate", message + " Leave it blank to use the IRS rate.");
            } else if (cents > 0 && mr.find('.') != std::string::npos &&
                       mr.find_last_not_of('0') - mr.find('.') > 2) {
                // stored to four places of a dollar: a third place of a cent would be lost
                problem(p, "mileage_rate",
                        "The mileage rate is cents a mile with at most two places after the "
                        "point, like 72.5.");
            } else if (cents > 0 && cents <= top * 100 + 0.000000001)
                // to the nearest 4-place value of the binary quotient, as the rate was always
                // stored: 58.75 cents is 0.5875, whatever the division's last bit
                set(p.vals, "mileage_rate", rounding::half_even_on_binary(cents / 100.0, 4));
            else
                problem(p, "mileage_rate",
                        "The mileage rate is cents a mile, more than 0 and at most the IRS rate "
                        "of " +
                            reimburse::cents(top) + " cents; leave it blank to use the IRS rate.");
        }
    }

    one_of(p, "simple_plan_kind", std::array<std::string_view, 2>{"standard", "applicable"},
           "Choose the SIMPLE IRA plan's limit from the list.");

    // The first year as a 501(c)(3) organization.
    const db::Value* on = find(p.vals, "org_501c3");
    const bool box_on =
        on ? db::value_number(*on).value_or(0) != 0 : p.company.integer("org_501c3") != 0;
    if (!box_on) {
        if (on)
            set(p.vals, "org_501c3_year", db::Value());
        return;
    }
    auto typed = p.f.get("org_501c3_year");
    if (!typed)
        return; // the year box wasn't on the page: the stored year stays
    const std::string yr = text::strip(*typed);
    if (!yr.empty()) {
        if (auto y = year_in(yr, 1900, 2100))
            set(p.vals, "org_501c3_year", static_cast<std::int64_t>(*y));
        else
            problem(p, "org_501c3_year",
                    fmt::format("The first year as a 501(c)(3) organization is a year like {}.",
                                this_year));
        return;
    }
    const bool stored_on = p.company.integer("org_501c3") != 0;
    const bool stored_year = !p.company.text("org_501c3_year").empty();
    if (stored_on && !stored_year) {
        set(p.vals, "org_501c3_year", db::Value());
        return;
    }
    set(p.vals, "org_501c3_year",
        earlier_pay(p) ? db::Value(static_cast<std::int64_t>(this_year)) : db::Value());
}

void filing_groups(Post& p) {
    // Workers' compensation: the class list is stored whole or not at all.
    if (p.f.has("wc_shown")) {
        auto read = workcomp::from_form([&](const std::string& k) { return p.f.get(k); });
        for (auto& [field, message] : read.errors)
            problem(p, field, message);
        if (read.errors.empty())
            set(p.vals, "wc_classes", workcomp::to_stored(read.classes));
        if (auto typed = p.f.get("wc_policy_start")) {
            if (auto day = views::typed_date_or_blank(*typed))
                set(p.vals, "wc_policy_start", *day);
            else
                problem(p, "wc_policy_start", views::date_refusal("The policy year start", *typed));
        }
    }

    if (auto typed = p.f.get("efw2_kind")) {
        const std::string kind = text::upper(text::strip(*typed));
        bool known = kind.empty();
        for (auto k : w2forms::EMPLOYER_KINDS)
            known = known || kind == k;
        if (known)
            set(p.vals, "efw2_kind", kind);
        else
            problem(p, "efw2_kind", "Choose the kind of employer for the SSA e-file.");
    }

    one_of(p, "paid_before_app", std::array<std::string_view, 3>{"yes", "no", ""},
           "Answer whether you paid employees this year before Tallyworth with Yes or No.");

    if (p.f.has("filing_reminders_shown"))
        set(p.vals, "filing_reminders", ticked(p, "filing_reminders"));

    sick_choice_group(p);
    pay_method_group(p);
    time_group(p);

    one_of(p, "depositor_schedule", std::array<std::string_view, 2>{"monthly", "semiweekly"},
           "Choose your federal deposit schedule: monthly or semiweekly.");
    one_of(p, "mi_filing_frequency",
           std::array<std::string_view, 3>{"monthly", "quarterly", "annual"},
           "Choose how often Michigan has you file withholding returns: monthly, quarterly or "
           "annual.");

    sick_settings_group(p);
}

} // namespace tw::views::company_setup
