#include "views/employees/w4.hpp"

#include <cmath>
#include <cstdlib>

#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "taxes/formulas/taxcalc.hpp"
#include "taxes/formulas/w4.hpp"
#include "taxes/tables/store.hpp"
#include "taxes/tables/taxtables.hpp"
#include "web/fields.hpp"

namespace tw::views::employees {

namespace {

double number_in(const json& rec, const char* key) {
    auto it = rec.find(key);
    if (it == rec.end() || !it->is_number())
        return 0.0;
    return it->get<double>();
}

double amount_of(const json& credits, const char* key) {
    auto it = credits.find(key);
    if (it == credits.end() || !it->is_number())
        return 0.0;
    return it->get<double>();
}

int year_of(const std::string& iso) {
    return static_cast<int>(numbers::read_typed_whole(iso.substr(0, 4)).value_or(0));
}

// One line of Step 3: its count box, its dollar box and the words its sentences use.
struct Step3Line {
    const char* count_field;
    const char* amount_field;
    const char* count_label; // as the count box is labelled
    const char* what;        // what the dollar box counts
    const char* each;        // what one amount is for
};
const Step3Line CHILDREN{"w4_children", "w4_children_amount", "Qualifying children under 17",
                         "children under 17", "each qualifying child under 17"};
const Step3Line OTHERS{"w4_other_deps", "w4_other_deps_amount", "Other dependents",
                       "other dependents", "each other dependent"};

std::int64_t cents_of(double x) {
    return std::llround(x * 100);
}

struct Counted {
    std::optional<std::int64_t> count;
    std::string refusal;
};

// The count a dollar box stands for: blank is 0; otherwise a whole multiple of `each`.
Counted count_of_amount(const std::string& typed, double each, const Step3Line& line) {
    const std::string t = text::strip(typed);
    if (t.empty())
        return {0, ""};
    const std::string box = std::string("Step 3 amount for ") + line.what;
    const auto v = web::fields::money(t, {.label = box, .max = web::fields::ANY_NUMBER_BOUND});
    if (!v)
        return {std::nullopt, v.error};
    const std::int64_t each_cents = cents_of(each);
    if (each_cents <= 0)
        return {std::nullopt, std::string("The tax table has no amount for ") + line.each +
                                  ", so type the number of " + line.what + " instead"};
    const std::int64_t cents = cents_of(*v);
    if (cents % each_cents != 0)
        return {std::nullopt, box + " must be a multiple of " + dollars_text(each) + " (" +
                                  dollars_text(each) + " for " + line.each + "); " +
                                  dollars_text(*v) + " isn't"};
    const std::int64_t n = cents / each_cents;
    if (n > MAX_COUNT)
        return {std::nullopt, box + " can be at most " + dollars_text(each * MAX_COUNT) + " (" +
                                  std::to_string(MAX_COUNT) + " " + line.what + ")"};
    return {n, ""};
}

// A count box as the whole-number step read it; none when it refused it.
std::optional<std::int64_t> count_box(const std::string& typed) {
    if (typed.empty())
        return 0;
    const auto v = numbers::read_typed_whole(typed);
    if (!v || *v > MAX_COUNT)
        return std::nullopt;
    return v;
}

std::string mismatch(const Step3Line& line, std::int64_t count, double each,
                     std::int64_t from_amount) {
    return std::string(line.count_label) + " says " + std::to_string(count) +
           ", but the Step 3 amount for " + line.what + " (" +
           dollars_text(each * static_cast<double>(from_amount)) + ") is " +
           std::to_string(from_amount) + "; clear the box you don't mean";
}

} // namespace

DependentAmounts dep_amounts(db::Connection& conn, const std::string& today) {
    DependentAmounts out;
    const json& defaults = taxtables::DEPENDENT_CREDIT_DEFAULTS();
    try {
        auto table = taxtables::table_for_date(conn, today);
        const json* credits = nullptr;
        if (auto f = table.data.find("federal"); f != table.data.end() && f->is_object())
            if (auto d = f->find("dependent_credits"); d != f->end() && d->is_object())
                credits = &*d;
        if (credits) {
            out.version = table.version;
            out.child = amount_of(*credits, "child_under_17");
            out.other = amount_of(*credits, "other_dependent");
            return out;
        }
    } catch (const taxtables::NoTaxTable&) {
        // No table yet: the built-in amounts below.
    } catch (const taxtables::TaxTableError&) {
        // A stored table that can't be read gives the built-in amounts too.
    }
    out.child = amount_of(defaults, "child_under_17");
    out.other = amount_of(defaults, "other_dependent");
    return out;
}

double step3_total(const json& rec, const DependentAmounts& amounts) {
    taxcalc::W4 form;
    form.children = static_cast<long>(number_in(rec, "w4_children"));
    form.other_deps = static_cast<long>(number_in(rec, "w4_other_deps"));
    form.other_credits = number_in(rec, "w4_other_credits");
    taxtables::TaxTable tt;
    tt.federal.child_credit = amounts.child;
    tt.federal.other_dependent_credit = amounts.other;
    return taxcalc::w4_step3(form, tt).total;
}

std::string dollars_text(double amount) {
    const std::int64_t cents = cents_of(amount);
    if (cents % 100 == 0)
        return "$" + text::group_thousands(std::to_string(cents / 100));
    return "$" + money::grouped(amount);
}

Step3Counts step3_from_amounts(const std::string& children_typed, const std::string& others_typed,
                               const DependentAmounts& amounts) {
    Step3Counts out;
    const auto children = count_of_amount(children_typed, amounts.child, CHILDREN);
    const auto others = count_of_amount(others_typed, amounts.other, OTHERS);
    if (children.count)
        out.children = *children.count;
    else
        out.refusals.emplace_back(CHILDREN.amount_field, children.refusal);
    if (others.count)
        out.others = *others.count;
    else
        out.refusals.emplace_back(OTHERS.amount_field, others.refusal);
    return out;
}

void w4_step3_typed(Save& s) {
    const bool dollars = s.form.get_or("w4_step3_as") == "dollars";
    const DependentAmounts amounts = dep_amounts(s.conn, s.today);
    for (const Step3Line* line : {&CHILDREN, &OTHERS}) {
        const double each = line == &CHILDREN ? amounts.child : amounts.other;
        const std::string amount_typed = text::strip(s.form.get_or(line->amount_field));
        const std::string count_typed = text::strip(s.form.get_or(line->count_field));
        const auto counted = count_box(count_typed);
        if (dollars) {
            const auto from_amount = count_of_amount(amount_typed, each, *line);
            if (!from_amount.count) {
                refuse_field(s, line->amount_field, from_amount.refusal);
                continue;
            }
            s.rec[line->count_field] = *from_amount.count;
            if (!count_typed.empty() && counted && *counted != *from_amount.count)
                refuse_field(s, line->count_field,
                             mismatch(*line, *counted, each, *from_amount.count));
        } else if (!amount_typed.empty()) {
            const auto from_amount = count_of_amount(amount_typed, each, *line);
            if (!from_amount.count)
                refuse_field(s, line->amount_field, from_amount.refusal);
            else if (counted && *counted != *from_amount.count)
                refuse_field(s, line->amount_field,
                             mismatch(*line, *counted, each, *from_amount.count));
        }
    }
}

void w4_step3_fields(Save& s) {
    if (number_in(s.rec, "w4_other_credits") < 0)
        refuse_field(s, "w4_other_credits", "Other credits cannot be negative");
    s.rec["step3"] = step3_total(s.rec, dep_amounts(s.conn, s.today));
    s.rec["w4_step3_migrated"] = nullptr;
}

void w4_form_fields(Save& s) {
    json& r = s.rec;
    const std::string version = r.value("w4_version", std::string());
    if (version != "2020" && version != "pre2020")
        r["w4_version"] = "2020";
    const std::string old_status = r.value("w4_old_status", std::string());
    if (old_status != "single" && old_status != "married" && old_status != "married_single_rate")
        r["w4_old_status"] = "single";
    if (r["w4_version"] == "pre2020" &&
        (number_in(r, "step4a") != 0 || number_in(r, "step4b") != 0 || number_in(r, "step2") != 0))
        s.problems.push_back(
            "A 2019-or-earlier W-4 has no Step 2, 4(a) or 4(b). Clear those boxes, or pick the "
            "2020-or-later form if that is what the employee gave you.");
    // Negative other income or deductions would lower withholding below what the W-4 gives.
    if (number_in(r, "step4a") < 0)
        refuse_field(s, "step4a", "Step 4(a) other income can't be negative; type 0 or more.");
    if (number_in(r, "step4b") < 0)
        refuse_field(s, "step4b", "Step 4(b) deductions can't be negative; type 0 or more.");
    // A negative extra amount would take withholding below what the tables give.
    if (number_in(r, "step4c") < 0)
        refuse_field(s, "step4c",
                     "Extra withholding each pay period (Step 4(c)) can't be negative");
    if (number_in(r, "nra") != 0 && number_in(r, "fit_exempt") != 0)
        s.problems.push_back(
            "A nonresident alien can't claim exemption from federal withholding (IRS Notice "
            "1392). Untick one of the two boxes.");
    r["fit_exempt_year"] = nullptr;
    const int this_year = year_of(s.today);
    const std::string typed = text::strip(s.form.get_or("fit_exempt_year"));
    // A year typed is read even with the box unticked: what is typed is never dropped unread.
    if (number_in(r, "fit_exempt") == 0 && typed.empty())
        return;
    std::optional<std::int64_t> year;
    if (typed.empty())
        year = this_year;
    else
        year =
            web::fields::whole_number(typed, web::fields::WholeNumberRule(2000, this_year + 1, ""))
                .value;
    if (year) {
        if (number_in(r, "fit_exempt") != 0)
            r["fit_exempt_year"] = static_cast<std::int64_t>(*year);
        return;
    }
    refuse_field(s, "fit_exempt_year",
                 "Year this exempt W-4 was given must be a year from 2000 to " +
                     std::to_string(this_year + 1) + ".");
}

json w4_context(db::Connection& conn, const std::string& today) {
    const DependentAmounts a = dep_amounts(conn, today);
    return {{"version", a.version ? json(*a.version) : json(nullptr)},
            {"child", a.child},
            {"other", a.other},
            {"child_text", money::grouped(a.child)},
            {"other_text", money::grouped(a.other)},
            {"child_dollars", dollars_text(a.child)},
            {"other_dollars", dollars_text(a.other)},
            {"child_cents", cents_of(a.child)},
            {"other_cents", cents_of(a.other)}};
}

} // namespace tw::views::employees
