/*
 * Completes a tax table with the sections, keys and deduction types it lacks. `fill` takes the
 * built-in figures from defaults_for, copies in what is absent and notes which sections came from
 * another year; for those it has derive_1040 work out estimated-tax figures from the table's own
 * federal section. michigan_support_cap is a separate step that `fill` does not call. Both change
 * the caller's JSON in place and return it, and hand back anything but an object untouched. The
 * built-in JSON text is parsed once, on first use.
 */
#include "taxes/table_extras.hpp"

#include <algorithm>
#include <string>

#include "core/numbers.hpp"

namespace tw::table_extras {
namespace {

// A bracket row is [lower bound, tax on income up to it, rate above it]. In the single schedule
// 12400 × 0.1 = 1240, and 1240 + (50400 − 12400) × 0.12 = 5800, so a changed bound or rate means
// recomputing the middle figure of the rows after it. A syntax error in this text shows only at
// run time, when EXTRAS() first parses it.
const char *const EXTRAS_2026 = R"J({
  "self_employment": {
    "se_factor": 0.9235, "ss_rate": 0.124, "medicare_rate": 0.029, "min_net_earnings": 400,
    "addl_medicare_rate": 0.009,
    "addl_medicare_threshold": {"married_jointly": 250000, "married_separately": 125000,
                                "single": 200000, "head_of_household": 200000},
    "source": "IRS Form 1040-ES (2026), Schedule SE"},
  "estimated_tax": {
    "brackets": {
      "married_jointly": [[0, 0, 0.1], [24800, 2480, 0.12], [100800, 11600, 0.22],
                          [211400, 35932, 0.24], [403550, 82048, 0.32], [512450, 116896, 0.35],
                          [768700, 206583.5, 0.37]],
      "head_of_household": [[0, 0, 0.1], [17700, 1770, 0.12], [67450, 7740, 0.22],
                            [105700, 16155, 0.24], [201750, 39207, 0.32], [256200, 56631, 0.35],
                            [640600, 191171, 0.37]],
      "single": [[0, 0, 0.1], [12400, 1240, 0.12], [50400, 5800, 0.22], [105700, 17966, 0.24],
                 [201775, 41024, 0.32], [256225, 58448, 0.35], [640600, 192979.25, 0.37]],
      "married_separately": [[0, 0, 0.1], [12400, 1240, 0.12], [50400, 5800, 0.22],
                             [105700, 17966, 0.24], [201775, 41024, 0.32],
                             [256225, 58448, 0.35], [384350, 103291.75, 0.37]]},
    "standard_deduction": {"married_jointly": 32200, "head_of_household": 24150,
                           "single": 16100, "married_separately": 16100},
    "aged_blind_addition": {"married": 1650, "unmarried": 2050},
    "qbi_rate": 0.2,
    "qbi_threshold": {"married_jointly": 403500, "married_separately": 201775,
                      "single": 201750, "head_of_household": 201750},
    "qbi_phase_in": {"married_jointly": 150000, "married_separately": 75000, "single": 75000,
                     "head_of_household": 75000},
    "qbi_minimum": {"deduction": 400, "qbi_at_least": 1000},
    "safe_harbor_agi": {"married_separately": 75000, "other": 150000},
    "safe_harbor_pct": {"low": 1.0, "high": 1.1},
    "current_year_pct": 0.9,
    "federal_owe_threshold": 1000,
    "mi_owe_threshold": 500,
    "due_dates": ["04-15", "06-15", "09-15", "01-15"],
    "source": "IRS Rev. Proc. 2025-32; IRS Form 1040-ES (2026); Michigan MI-1040ES (2026)"},
  "retirement_limits": {
    "elective_deferral": 24500, "catchup_50": 8000, "catchup_60_63": 11250, "simple": 17000,
    "simple_applicable": 18100, "simple_catchup_50": 4000, "simple_catchup_50_applicable": 3850,
    "simple_catchup_60_63": 5250, "annual_additions_415c": 72000,
    "roth_catchup_wage_threshold": 150000, "source": "IRS Notice 2025-67"},
  "hsa_limits": {"self_only": 4400, "family": 8750, "catchup_55": 1000,
                 "source": "IRS Rev. Proc. 2025-19; IRC 223(b)(3)"},
  "min_wage": {
    "federal": 7.25,
    "michigan": [
      {"effective": "2025-02-21", "regular": 12.48, "tipped": 4.74, "minor_85": 10.61, "training": 4.25},
      {"effective": "2026-01-01", "regular": 13.73, "tipped": 5.49, "minor_85": 11.67, "training": 4.25},
      {"effective": "2027-01-01", "regular": 15.0, "tipped": 6.3, "minor_85": 12.75, "training": 4.25}],
    "exempt_salary_weekly": 684.0, "training_max_age": 19, "training_days": 90,
    "minor_max_age": 17, "minor_min_age": 16,
    "source": "MCL 408.934, 408.934d (2025 PA 1); Michigan LEO minimum wage FAQ; 29 CFR 541.600"},
  "garnishment": {
    "federal_min_wage": 7.25,
    "min_wage_multiple": {"weekly": 30, "biweekly": 60, "semimonthly": 65, "monthly": 130},
    "creditor_pct": 0.25, "student_loan_pct": 0.15,
    "support_pct": {"supporting_other": 0.5, "not_supporting": 0.5, "arrears_extra": 0.0},
    "misdu": {"name": "Michigan State Disbursement Unit (MiSDU)",
              "address": "PO Box 30350, Lansing, MI 48909-7850",
              "web": "https://www.michigan.gov/mdhhs/doing-business/misdu",
              "note": "Send support with the employee's name, SSN (or MiSDU participant ID), the case number(s) on the order, the pay date and the amount. Employers can pay MiSDU electronically (EFT/EDI) after enrolling."},
    "source": "15 U.S.C. 1673; 42 U.S.C. 666(b); 34 CFR 34.19; DOL Fact Sheet #30; Michigan MDHHS"},
  "tips": {"suta_subject": true, "futa_subject": true, "w2_cash_tips_code": "TP",
           "uncollected_ss_code": "A", "uncollected_med_code": "B",
           "source": "IRS Pub 15 section 6; IRS Pub 531; IRS General Instructions for Forms W-2 and W-3 (2026)"}
})J";

// The keys are the names `fill` looks for in a table's "deduction_types". A record is copied whole
// and only when its key is absent, so a change here does not reach a table that already has the
// type.
const char *const NEW_TYPES = R"J({
  "pretax_403b": {"label": "403(b) pre-tax deferral", "exempt_fit": true, "exempt_fica": false,
                  "exempt_futa": false, "exempt_suta": false, "exempt_state": true,
                  "exempt_city": false, "w2_box12": "E", "limit_group": "elective"},
  "simple_ira": {"label": "SIMPLE IRA salary deferral", "exempt_fit": true, "exempt_fica": false,
                 "exempt_futa": false, "exempt_suta": false, "exempt_state": true,
                 "exempt_city": false, "w2_box12": "S", "limit_group": "simple"},
  "roth_401k": {"label": "Roth 401(k) deferral (after-tax)", "exempt_fit": false,
                "exempt_fica": false, "exempt_futa": false, "exempt_suta": false,
                "exempt_state": false, "exempt_city": false, "w2_box12": "AA",
                "limit_group": "elective", "roth": true},
  "roth_403b": {"label": "Roth 403(b) deferral (after-tax)", "exempt_fit": false,
                "exempt_fica": false, "exempt_futa": false, "exempt_suta": false,
                "exempt_state": false, "exempt_city": false, "w2_box12": "BB",
                "limit_group": "elective", "roth": true},
  "hsa_pretax": {"label": "HSA through cafeteria plan (pre-tax)", "exempt_fit": true,
                 "exempt_fica": true, "exempt_futa": true, "exempt_suta": true,
                 "exempt_state": true, "exempt_city": true, "w2_box12": "W", "limit_group": "hsa"}
})J";

// Python's round(x, 2) on a JSON number: an integer stays the same integer.
json round2(const json &v) {
    // Rounding through a double would turn 24800 into 24800.0, which is also how it would be
    // written out.
    if (v.is_number_integer() || v.is_number_unsigned())
        return v;
    return numbers::py_round(v.get<double>(), 2);
}

// Subtraction keeping an integer result for two integers, as Python does.
json minus(const json &a, const json &b) {
    if (a.is_number_integer() && b.is_number_integer())
        return a.get<std::int64_t>() - b.get<std::int64_t>();
    return a.get<double>() - b.get<double>();
}

// Same rule as `minus`: two integers stay an integer, a mixed pair becomes a double. Both expect
// real JSON numbers; a boolean has to pass through as_number first, because get<double>() throws
// on one.
json plus(const json &a, const json &b) {
    if (a.is_number_integer() && b.is_number_integer())
        return a.get<std::int64_t>() + b.get<std::int64_t>();
    return a.get<double>() + b.get<double>();
}

// Booleans count as numbers here, as they do in Python; as_number then makes them 1 or 0 for
// arithmetic.
bool num(const json &v) {
    return v.is_number() || v.is_boolean();
}

json as_number(const json &v) {
    return v.is_boolean() ? json(v.get<bool>() ? 1 : 0) : v;
}

} // namespace

// Keyed by year as text. Another year is one more entry, which defaults_for picks up without
// further change; the key must be the plain decimal year, as it is read with stoll and looked up
// again with to_string.
const json &EXTRAS() {
    static const json extras = json{{"2026", json::parse(EXTRAS_2026)}};
    return extras;
}

const json &NEW_DEDUCTION_TYPES() {
    static const json types = json::parse(NEW_TYPES);
    return types;
}

// Groups for types whose record may already be in a table without one; the records of
// NEW_DEDUCTION_TYPES bring their own.
const json &LIMIT_GROUP_DEFAULTS() {
    static const json groups = json{{"pretax_401k", "elective"}};
    return groups;
}

// Chooses the latest built-in year not after `year`, or the earliest one when all are later. With
// 2026 alone, both 2024 and 2027 get 2026; were 2028 added, 2027 would still get 2026 and 2030
// would get 2028. The second value tells the caller which year was used. The reference points into
// the static figures, so it stays valid, and a caller must copy before changing anything.
std::pair<const json &, std::int64_t> defaults_for(std::int64_t year) {
    const json &extras = EXTRAS();
    std::int64_t best = 0, smallest = 0;
    bool have_best = false, have_smallest = false;
    for (const auto &[key, figures] : extras.items()) {
        std::int64_t y = std::stoll(key);
        if (!have_smallest || y < smallest) {
            smallest = y;
            have_smallest = true;
        }
        if (y <= year && (!have_best || y > best)) {
            best = y;
            have_best = true;
        }
    }
    std::int64_t chosen = have_best ? best : smallest;
    return {extras.at(std::to_string(chosen)), chosen};
}

// Makes estimated-tax schedules and standard deductions from the withholding brackets. Each
// schedule is moved down until its second row starts at zero, and that shift plus the step 2
// adjustment is the deduction. If the second row starts at 19300, the third at 44100 and the
// adjustment is 12900, the bounds become 0 and 24800 and the deduction 32200. A missing or
// misshapen part gives nothing at all, never a partial result.
std::optional<json> derive_1040(const json &federal) {
    if (!federal.is_object())
        return std::nullopt;
    auto bit = federal.find("brackets");
    auto ait = federal.find("step2_unchecked_adjustment");
    if (bit == federal.end() || ait == federal.end() || !bit->is_object() || !ait->is_object())
        return std::nullopt;
    auto sit = bit->find("standard");
    if (sit == bit->end() || !sit->is_object())
        return std::nullopt;
    const json &standard = *sit;
    json brackets = json::object(), deductions = json::object();
    for (const char *status : {"married_jointly", "single", "head_of_household"}) {
        auto rit = standard.find(status);
        if (rit == standard.end() || !rit->is_array() || rit->size() < 2)
            return std::nullopt;
        // Every row is checked before use, the dropped first one included, so the indexing and
        // arithmetic below can rely on three numeric values.
        for (const auto &row : *rit)
            if (!row.is_array() || row.size() < 3 || !num(row[0]) || !num(row[1]) || !num(row[2]))
                return std::nullopt;
        // The first row only supplies the size check's minimum of two; the result begins with the
        // second, whose start is the shift.
        json shift = as_number((*rit)[1][0]);
        json sched = json::array();
        for (size_t i = 1; i < rit->size(); ++i) {
            const json &row = (*rit)[i];
            sched.push_back(json::array({round2(minus(as_number(row[0]), shift)), row[1], row[2]}));
        }
        // The difference is zero already, but a float bound would leave 0.0; this makes it the
        // integer 0.
        sched[0][0] = 0;
        const char *adj_key =
            std::string(status) == "married_jointly" ? "married_jointly" : "other";
        auto adj = ait->find(adj_key);
        if (adj == ait->end() || !num(*adj))
            return std::nullopt;
        brackets[status] = sched;
        deductions[status] = round2(plus(shift, as_number(*adj)));
    }
    // Married filing separately follows the single schedule except for its last row, which is half
    // the joint one: 768700 / 2 = 384350 and 206583.5 / 2 = 103291.75, with the rate unchanged.
    json sep = brackets["single"];
    const json &mfj_last = brackets["married_jointly"].back();
    sep.back() = json::array({numbers::py_round(mfj_last[0].get<double>() / 2.0, 2),
                              numbers::py_round(mfj_last[1].get<double>() / 2.0, 2), mfj_last[2]});
    brackets["married_separately"] = sep;
    deductions["married_separately"] = deductions["single"];
    return json{{"brackets", brackets}, {"standard_deduction", deductions}};
}

json &michigan_support_cap(json &t) {
    if (!t.is_object())
        return t;
    auto g = t.find("garnishment");
    if (g == t.end() || !g->is_object())
        return t;
    auto sp_it = g->find("support_pct");
    if (sp_it == g->end() || !sp_it->is_object())
        return t;
    // Work goes on in a copy, which is written back at the end.
    json sp = *sp_it;
    for (const char *key : {"supporting_other", "not_supporting"}) {
        auto it = sp.find(key);
        // `num` lets booleans through, so they are ruled out before get<double>() is called.
        if (it != sp.end() && num(*it) && !it->is_boolean() && it->get<double>() > MI_SUPPORT_CAP)
            *it = MI_SUPPORT_CAP;
    }
    auto arrears = sp.find("arrears_extra");
    if (arrears != sp.end() && arrears->is_number()) {
        double base = 0.0;
        bool any = false;
        // `base` is the largest numeric share besides the extra, under whatever key it stands, and
        // so may come from a key the loop above did not cap.
        for (const auto &[k, v] : sp.items()) {
            if (k == "arrears_extra" || !v.is_number())
                continue;
            base = any ? std::max(base, v.get<double>()) : v.get<double>();
            any = true;
        }
        if (!any)
            base = 0.0;
        // A base above the cap makes the room negative; the outer max turns that, and a negative
        // extra, into 0.
        double a = arrears->get<double>();
        *arrears = std::max(0.0, std::min(a, MI_SUPPORT_CAP - base));
    }
    json garnishment = *g;
    garnishment["support_pct"] = sp;
    *g = garnishment;
    return t;
}

// What the table already holds wins. A section that is absent or not an object is set whole; in
// one that exists only missing top-level keys are added, and nested objects are not merged. A
// second run therefore changes nothing.
json &fill(json &t) {
    if (!t.is_object())
        return t;
    // A table without a year counts as year 0: it gets the earliest built-in figures, and the
    // sections it lacks are noted as carried.
    std::int64_t year = t.contains("year") ? numbers::whole_number(t["year"]) : 0;
    auto [figures, from_year] = defaults_for(year);
    json carried = json::array();
    for (const auto &[section, values] : figures.items()) {
        auto it = t.find(section);
        if (it == t.end() || !it->is_object()) {
            t[section] = values;
            // Only figures of another year are noted: a 2027 table lacking "tips" gets those of
            // 2026 and "tips" on the list, a 2026 table gets them without a note.
            if (from_year != year)
                carried.push_back(section);
            continue;
        }
        for (const auto &[key, value] : values.items())
            if (!it->contains(key))
                (*it)[key] = value;
    }
    bool est_carried = false;
    for (const auto &s : carried)
        est_carried |= s == "estimated_tax";
    // Runs only when the whole estimated_tax section was just carried over, so a table's own
    // section is not recomputed. If derive_1040 returns nothing, the carried brackets and
    // deductions stay; other keys, such as the due dates, stay carried either way.
    if (est_carried && t.contains("federal") && t["federal"].is_object()) {
        if (auto d = derive_1040(t["federal"])) {
            t["estimated_tax"]["brackets"] = (*d)["brackets"];
            t["estimated_tax"]["standard_deduction"] = (*d)["standard_deduction"];
        }
    }
    // A note already present is kept, so its year and sections remain those first written.
    if (!carried.empty() && !t.contains("_extras_carried"))
        t["_extras_carried"] = json{{"from_year", from_year}, {"sections", carried}};
    // A table without a "deduction_types" object is left without one, and the steps below are
    // skipped.
    auto dt = t.find("deduction_types");
    if (dt == t.end() || !dt->is_object())
        return t;
    for (const auto &[type, record] : NEW_DEDUCTION_TYPES().items())
        if (!dt->contains(type))
            (*dt)[type] = record;
    // Adds the group only to a record that exists and names none; a missing type is not created
    // here.
    for (const auto &[type, group] : LIMIT_GROUP_DEFAULTS().items()) {
        auto rec = dt->find(type);
        if (rec != dt->end() && rec->is_object() && !rec->contains("limit_group"))
            (*rec)["limit_group"] = group;
    }
    return t;
}

} // namespace tw::table_extras
