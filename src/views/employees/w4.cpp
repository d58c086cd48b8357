#include "views/employees/w4.hpp"

#include <cstdlib>

#include "core/money.hpp"
#include "core/text.hpp"
#include "taxes/taxcalc.hpp"
#include "taxes/taxtables.hpp"
#include "taxes/taxtables_store.hpp"
#include "taxes/w4.hpp"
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
    return std::atoi(iso.substr(0, 4).c_str());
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

void w4_step3_fields(Save& s) {
    if (number_in(s.rec, "w4_other_credits") < 0)
        s.problems.push_back("Other credits cannot be negative");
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
    // A negative extra amount would take withholding below what the tables give.
    if (number_in(r, "step4c") < 0)
        s.problems.push_back("Extra withholding each pay period (Step 4(c)) can't be negative");
    if (number_in(r, "nra") != 0 && number_in(r, "fit_exempt") != 0)
        s.problems.push_back(
            "A nonresident alien can't claim exemption from federal withholding (IRS Notice "
            "1392). Untick one of the two boxes.");
    r["fit_exempt_year"] = nullptr;
    if (number_in(r, "fit_exempt") == 0)
        return;
    const int this_year = year_of(s.today);
    const std::string typed = text::strip(s.form.get_or("fit_exempt_year"));
    std::optional<std::int64_t> year;
    if (typed.empty())
        year = this_year;
    else
        year =
            web::fields::whole_number(typed, web::fields::WholeNumberRule(2000, this_year + 1, ""))
                .value;
    if (year) {
        r["fit_exempt_year"] = static_cast<std::int64_t>(*year);
        return;
    }
    s.problems.push_back("Year this exempt W-4 was given must be a year from 2000 to " +
                         std::to_string(this_year + 1) + ".");
}

json w4_context(db::Connection& conn, const std::string& today) {
    const DependentAmounts a = dep_amounts(conn, today);
    return {{"version", a.version ? json(*a.version) : json(nullptr)},
            {"child", a.child},
            {"other", a.other},
            {"child_text", money::grouped(a.child)},
            {"other_text", money::grouped(a.other)}};
}

} // namespace tw::views::employees
