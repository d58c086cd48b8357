/*
 * Completes a tax table with built-in figures and takes those figures out again. fill picks the
 * figures by the table's year and copies in what is missing; when the estimated tax section had to
 * come from another year, it swaps in schedules that derive_1040 works out from the table's own
 * federal section. strip_code_owned goes the other way, but only for a year listed exactly. The
 * JSON constants are parsed once, on first use, and then shared read-only. The functions that take
 * a table by plain reference change it in place and hand the same object back.
 */
#include "taxes/tables/table_extras.hpp"

#include "core/json_value.hpp"
#include "core/numbers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace tw::table_extras {

namespace {

// Whole numbers stay whole and decimals stay floats: stored documents keep the kinds written.
constexpr const char* FIGURES_2026 = R"json({
  "self_employment": {
    "se_factor": 0.9235,
    "ss_rate": 0.124,
    "medicare_rate": 0.029,
    "min_net_earnings": 400,
    "addl_medicare_rate": 0.009,
    "addl_medicare_threshold": {"married_jointly": 250000, "married_separately": 125000,
                                "single": 200000, "head_of_household": 200000},
    "source": "IRS Form 1040-ES (2026), Schedule SE"
  },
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
                             [105700, 17966, 0.24], [201775, 41024, 0.32], [256225, 58448, 0.35],
                             [384350, 103291.75, 0.37]]
    },
    "standard_deduction": {"married_jointly": 32200, "head_of_household": 24150,
                           "single": 16100, "married_separately": 16100},
    "aged_blind_addition": {"married": 1650, "unmarried": 2050},
    "qbi_rate": 0.2,
    "qbi_threshold": {"married_jointly": 403500, "married_separately": 201775,
                      "single": 201750, "head_of_household": 201750},
    "qbi_phase_in": {"married_jointly": 150000, "married_separately": 75000,
                     "single": 75000, "head_of_household": 75000},
    "qbi_minimum": {"deduction": 400, "qbi_at_least": 1000},
    "safe_harbor_agi": {"married_separately": 75000, "other": 150000},
    "safe_harbor_pct": {"low": 1.0, "high": 1.1},
    "current_year_pct": 0.9,
    "federal_owe_threshold": 1000,
    "mi_owe_threshold": 500,
    "due_dates": ["04-15", "06-15", "09-15", "01-15"],
    "source": "IRS Rev. Proc. 2025-32; IRS Form 1040-ES (2026); Michigan MI-1040ES (2026)"
  },
  "retirement_limits": {
    "elective_deferral": 24500,
    "catchup_50": 8000,
    "catchup_60_63": 11250,
    "simple": 17000,
    "simple_applicable": 18100,
    "simple_catchup_50": 4000,
    "simple_catchup_50_applicable": 3850,
    "simple_catchup_60_63": 5250,
    "annual_additions_415c": 72000,
    "roth_catchup_wage_threshold": 150000,
    "source": "IRS Notice 2025-67"
  },
  "hsa_limits": {
    "self_only": 4400,
    "family": 8750,
    "catchup_55": 1000,
    "source": "IRS Rev. Proc. 2025-19; IRC 223(b)(3)"
  },
  "min_wage": {
    "federal": 7.25,
    "michigan": [
      {"effective": "2025-02-21", "regular": 12.48, "tipped": 4.74, "minor_85": 10.61,
       "training": 4.25},
      {"effective": "2026-01-01", "regular": 13.73, "tipped": 5.49, "minor_85": 11.67,
       "training": 4.25},
      {"effective": "2027-01-01", "regular": 15.0, "tipped": 6.3, "minor_85": 12.75,
       "training": 4.25}
    ],
    "exempt_salary_weekly": 684.0,
    "training_max_age": 19,
    "training_days": 90,
    "minor_max_age": 17,
    "minor_min_age": 16,
    "source": "MCL 408.934, 408.934d (2025 PA 1); Michigan LEO minimum wage FAQ; 29 CFR 541.600"
  },
  "garnishment": {
    "federal_min_wage": 7.25,
    "min_wage_multiple": {"weekly": 30, "biweekly": 60, "semimonthly": 65, "monthly": 130},
    "creditor_pct": 0.25,
    "student_loan_pct": 0.15,
    "support_pct": {"supporting_other": 0.5, "not_supporting": 0.5, "arrears_extra": 0.0},
    "misdu": {
      "name": "Michigan State Disbursement Unit (MiSDU)",
      "address": "PO Box 30350, Lansing, MI 48909-7850",
      "web": "https://www.michigan.gov/misdu",
      "note": "Send support with the employee's name, SSN (or MiSDU participant ID), the case number(s) on the order, the pay date and the amount. Employers can pay MiSDU electronically (EFT/EDI) after enrolling."
    },
    "source": "15 U.S.C. 1673; 42 U.S.C. 666(b); 34 CFR 34.19; DOL Fact Sheet #30; Michigan MDHHS"
  },
  "tips": {
    "suta_subject": true,
    "futa_subject": true,
    "w2_cash_tips_code": "TP",
    "uncollected_ss_code": "A",
    "uncollected_med_code": "B",
    "source": "IRS Pub 15 section 6; IRS Pub 531; IRS General Instructions for Forms W-2 and W-3 (2026)"
  },
  "information_returns": {
    "nec_threshold": 2000,
    "source": "26 U.S.C. 6041(a) as amended by P.L. 119-21 section 70433 (payments after 2025)"
  }
})json";

// Holds just the keys whose older values must still be recognised. strip_code_owned compares by
// section and key, so support_pct and misdu are each matched as a whole record: one differing
// number or word inside means no match.
constexpr const char* EARLIER_2026 = R"json({
  "garnishment": {
    "support_pct": {"supporting_other": 0.5, "not_supporting": 0.6, "arrears_extra": 0.05},
    "misdu": {
      "name": "Michigan State Disbursement Unit (MiSDU)",
      "address": "PO Box 30351, Lansing, MI 48909-7851",
      "web": "https://www.michigan.gov/misdu",
      "note": "Send support with the employee's name, SSN (or MiSDU participant ID), the case number(s) on the order, the pay date and the amount. Employers can pay MiSDU electronically (EFT/EDI) after enrolling."
    }
  }
})json";

// fill adds an entry from here only when the table has no type of that key. It does not merge the
// flags one by one, so a table's own entry for a listed type stays as written.
constexpr const char* NEW_TYPES = R"json({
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
                 "exempt_state": true, "exempt_city": true, "w2_box12": "W",
                 "limit_group": "hsa"}
})json";

// Points into the record instead of copying, so the result is good only until the record is
// changed. Null means the key is absent or the value is no record; a key that holds a JSON null
// still gives a pointer.
const json* member(const json& record, std::string_view key) {
    if (!record.is_object())
        return nullptr;
    const auto it = record.find(key);
    return it == record.end() ? nullptr : &*it;
}

// A member of the wrong kind counts as absent, which lets callers test once and then index it as a
// record.
const json* record_member(const json& record, std::string_view key) {
    const json* v = member(record, key);
    return v && v->is_object() ? v : nullptr;
}

// A table without a year counts as year 0. defaults_for answers that with the earliest listed
// year, and strip_code_owned finds no figures for it and leaves the table alone.
long long year_of(const json& t) {
    const json* y = member(t, "year");
    return y ? numbers::whole_number(*y) : 0;
}

bool is_number(const json& v) {
    return v.is_number() || v.is_boolean();
}

// Needs a value that is_number accepts. Booleans are handled apart because the library's
// get<double> throws on them.
double number_value(const json& v) {
    return v.is_boolean() ? (v.get<bool>() ? 1.0 : 0.0) : v.get<double>();
}

// Python's round(x, 2) on a float: the nearest 2-place decimal of the exact value, a tie to the
// even digit (printf rounds the same way), read back as the nearest float.
double round2_even(double x) {
    // Infinity and NaN have no two-place decimal text to read back, so they are returned as they
    // are.
    if (!std::isfinite(x))
        return x;
    // For example 206583.456 is written as "206583.46" and read back, and the exact tie 0.125
    // gives 0.12. If the text could not be read, x itself is returned.
    return numbers::read_float(fmt::format("{:.2f}", x)).value_or(x);
}

// a - b, a + b or a / 2.0 rounded to 2 places, kept whole when Python would keep it whole.
json minus2(const json& a, const json& b) {
    // Two whole numbers give a whole number: 19900 - 7500 is 12400, not 12400.0. A decimal or a
    // boolean on either side takes the rounded path and gives a decimal.
    if (a.is_number_integer() && b.is_number_integer())
        return json(a.get<long long>() - b.get<long long>());
    return json(round2_even(number_value(a) - number_value(b)));
}

json plus2(const json& a, const json& b) {
    if (a.is_number_integer() && b.is_number_integer())
        return json(a.get<long long>() + b.get<long long>());
    return json(round2_even(number_value(a) + number_value(b)));
}

// The result is a decimal even when the half is whole: 768700 gives 384350.0.
json half2(const json& a) {
    return json(round2_even(number_value(a) / 2.0));
}

// Thrown inside derive_1040 for a section that lacks what the derivation needs.
struct NotDerivable {};

// Throws instead of returning null, so derive_1040 can chain lookups without testing each one; its
// single handler turns the throw into an empty answer.
const json& need(const json& record, std::string_view key) {
    const json* v = member(record, key);
    if (!v)
        throw NotDerivable{};
    return *v;
}

// Checks that the row has at least three entries, so callers may index 0, 1 and 2 directly. It
// does not check that the entries are numbers; need_number does that.
const json& need_row(const json& rows, std::size_t i) {
    if (!rows.is_array() || rows.size() <= i || !rows[i].is_array() || rows[i].size() < 3)
        throw NotDerivable{};
    return rows[i];
}

const json& need_number(const json& v) {
    if (!is_number(v))
        throw NotDerivable{};
    return v;
}

} // namespace

// The local static is built at the first call, so code that runs during static initialisation can
// use it too, and later calls cost no parsing. A new tax year is added as another entry of this
// map.
const std::map<long long, json>& EXTRAS() {
    static const std::map<long long, json> extras = {{2026, json::parse(FIGURES_2026)}};
    return extras;
}

const json& NEW_DEDUCTION_TYPES() {
    static const json types = json::parse(NEW_TYPES);
    return types;
}

const json& LIMIT_GROUP_DEFAULTS() {
    static const json groups = {{"pretax_401k", "elective"}};
    return groups;
}

// Used only by strip_code_owned, and only when it is called with `earlier`. fill never copies from
// here.
const std::map<long long, json>& EARLIER_EXTRAS() {
    static const std::map<long long, json> earlier = {{2026, json::parse(EARLIER_2026)}};
    return earlier;
}

// Only 2026 is listed, so 2027 steps back from the end to 2026, while 2025 finds 2026 as the first
// entry and stays there. The answered year can therefore be later than the one asked for. The map
// must hold at least one year, because the iterator is dereferenced without a test.
std::pair<const json&, long long> defaults_for(long long year) {
    const auto& extras = EXTRAS();
    auto it = extras.upper_bound(year); // first listed year greater than `year`
    if (it != extras.begin())
        --it; // the greatest listed year not greater than `year`
    return {it->second, it->first};
}

// Values already in the table win over the built-in ones, and a value that is not a record comes
// back untouched. A second call on the same table adds nothing, since the first left each section
// and type in place.
json& fill(json& t) {
    if (!t.is_object())
        return t;
    const long long year = year_of(t);
    const auto [figures, from_year] = defaults_for(year);
    json carried = json::array();
    for (auto sec = figures.begin(); sec != figures.end(); ++sec) {
        const json* own = member(t, sec.key());
        if (!own || !own->is_object()) {
            // A section that is present but is no record, such as a null, is replaced whole. The
            // insertion can move the table's members in memory, so `own` must not be used after
            // it.
            t[sec.key()] = sec.value();
            // Only whole sections taken from another year are marked. Single keys added to a
            // section the table already has leave no mark, whatever year they come from.
            if (from_year != year)
                carried.push_back(sec.key());
            continue;
        }
        // The merge goes one level deep. A garnishment section without creditor_pct gets it, but a
        // support_pct record that lacks one of its percents stays as it is.
        json& section = t[sec.key()];
        for (auto k = sec.value().begin(); k != sec.value().end(); ++k)
            if (!section.contains(k.key()))
                section[k.key()] = k.value();
    }
    // This must be worked out before the list is moved into the mark further down, which leaves
    // `carried` without its contents.
    const bool estimated_carried =
        std::find(carried.begin(), carried.end(), json("estimated_tax")) != carried.end();
    if (estimated_carried) {
        if (const json* federal = record_member(t, "federal")) {
            // The carried schedules belong to another year, while the federal section belongs to
            // the table's own, so schedules derived from it replace them. When nothing can be
            // derived the carried ones stay, and the section's other carried figures stay in both
            // cases.
            if (auto d = derive_1040(*federal)) {
                t["estimated_tax"]["brackets"] = std::move((*d)["brackets"]);
                t["estimated_tax"]["standard_deduction"] = std::move((*d)["standard_deduction"]);
            }
        }
    }
    // A mark the table already has is kept, even if more sections were carried in this call.
    if (!carried.empty() && !t.contains("_extras_carried"))
        t["_extras_carried"] = json{{"from_year", from_year}, {"sections", std::move(carried)}};
    if (!record_member(t, "deduction_types"))
        return t;
    json& types = t["deduction_types"];
    const json& fresh = NEW_DEDUCTION_TYPES();
    for (auto it = fresh.begin(); it != fresh.end(); ++it)
        if (!types.contains(it.key()))
            types[it.key()] = it.value();
    const json& groups = LIMIT_GROUP_DEFAULTS();
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        const auto type = types.find(it.key());
        // Only a type that exists, is a record and has no limit_group gets one. A group that is
        // already there stays, whatever its value.
        if (type != types.end() && type->is_object() && !type->contains("limit_group"))
            (*type)["limit_group"] = it.value();
    }
    return t;
}

// Reverses fill for figures that equal the built-in ones, so that a later fill can supply them
// again. With hsa_limits.self_only at 4400 for 2026 the key goes; at 4500 it stays as the table's
// own value. With keep_changed off, every key of a built-in section goes, including keys the
// built-in figures do not have.
json& strip_code_owned(json& t, bool keep_changed, bool earlier) {
    if (!t.is_object())
        return t;
    const long long year = year_of(t);
    const auto current = EXTRAS().find(year);
    // Needs an exact year, unlike defaults_for. A 2027 table whose sections were carried from 2026
    // therefore leaves here unchanged.
    if (current == EXTRAS().end())
        return t;
    const json* old = nullptr;
    if (earlier) {
        const auto e = EARLIER_EXTRAS().find(year);
        if (e != EARLIER_EXTRAS().end())
            old = &e->second;
    }
    for (auto sec = current->second.begin(); sec != current->second.end(); ++sec) {
        if (!record_member(t, sec.key()))
            continue;
        json& section = t[sec.key()];
        const json* old_section = old ? record_member(*old, sec.key()) : nullptr;
        // The keys are copied first because the loop below erases from the section, and erasing
        // while iterating over an ordered record would invalidate the iterator.
        std::vector<std::string> keys;
        for (auto it = section.begin(); it != section.end(); ++it)
            keys.push_back(it.key());
        for (const auto& k : keys) {
            const json& value = section[k];
            const json* program = member(sec.value(), k);
            const json* was = old_section ? member(*old_section, k) : nullptr;
            // `value` refers into the section, so it is dead once the key is erased; the erase has
            // to stay the last step. As an example, a 2026 support_pct with 0.6 and 0.05 in it
            // equals only the earlier figures, so it goes when `earlier` is set and stays
            // otherwise.
            if (!keep_changed || (program && json_value::equal(value, *program)) ||
                (was && json_value::equal(value, *was)))
                section.erase(k);
        }
        // A section left without keys is dropped as well, and fill then treats it as missing and
        // puts it back whole.
        if (section.empty())
            t.erase(sec.key());
    }
    return t;
}

// Leaves the table alone when it has no garnishment section or no support_pct record in it. Values
// that are not numbers are skipped, neither capped nor refused.
json& michigan_support_cap(json& t) {
    const json* garnishment = record_member(t, "garnishment");
    if (!garnishment || !record_member(*garnishment, "support_pct"))
        return t;
    // The percents are worked on in a copy and written back in one step at the end.
    json sp = (*garnishment)["support_pct"];
    for (const char* k : {"supporting_other", "not_supporting"}) {
        const auto v = sp.find(k);
        // min(value, cap) keeps the value itself unless the cap is smaller
        if (v != sp.end() && is_number(*v) && MI_SUPPORT_CAP < number_value(*v))
            *v = MI_SUPPORT_CAP;
    }
    const auto arrears = sp.find("arrears_extra");
    if (arrears != sp.end() && is_number(*arrears)) {
        // The base is the largest numeric percent other than arrears_extra, taken after the two
        // known ones were capped. Any further key in the record counts towards it.
        std::optional<json> base;
        for (auto it = sp.begin(); it != sp.end(); ++it)
            if (it.key() != "arrears_extra" && is_number(it.value()) &&
                (!base || number_value(it.value()) > number_value(*base)))
                base = it.value();
        // The extra for arrears may only use what the base leaves under the cap. With percents of
        // 0.5 and 0.6, the second is capped to 0.5, the room is 0 and an extra of 0.05 becomes
        // 0.0. With no other numeric percent the room is the full 0.5.
        const double room = MI_SUPPORT_CAP - (base ? number_value(*base) : 0.0);
        // The room is negative when another key exceeds the cap; the next line turns that, or a
        // negative extra, into 0.0.
        json capped = room < number_value(*arrears) ? json(room) : *arrears;
        *arrears = number_value(capped) > 0.0 ? capped : json(0.0);
    }
    t["garnishment"]["support_pct"] = std::move(sp);
    return t;
}

// Shifts each withholding schedule down so that its second row starts at 0. If the single
// schedule's rows 1 and 2 start at 7500 and 19900, the results start at 0 and 12400; with an
// adjustment of 8600 the standard deduction is 7500 + 8600 = 16100. Only the "standard" schedules
// are read, not "step2".
std::optional<json> derive_1040(const json& federal) {
    try {
        const json& standard = need(need(federal, "brackets"), "standard");
        const json& adjustment = need(federal, "step2_unchecked_adjustment");
        json brackets = json::object();
        json deduction = json::object();
        for (const char* status : {"married_jointly", "single", "head_of_household"}) {
            const json& rows = need(standard, status);
            // Row 0 is left out of the result, and row 1's threshold is the amount taken off every
            // later one. A schedule with fewer than two rows ends the derivation here, so
            // `schedule` is never empty below.
            const json& shift = need_number(need_row(rows, 1)[0]);
            json schedule = json::array();
            for (std::size_t i = 1; i < rows.size(); ++i) {
                const json& row = need_row(rows, i);
                json threshold = minus2(need_number(row[0]), shift);
                // Only the threshold moves. The base tax and the rate are copied as they stand.
                schedule.push_back(json::array({std::move(threshold), row[1], row[2]}));
            }
            // Writes a whole 0, because subtracting a decimal shift from itself would leave 0.0.
            schedule[0][0] = 0;
            const json& adj = need_number(
                need(adjustment,
                     std::string_view(status) == "married_jointly" ? "married_jointly" : "other"));
            brackets[status] = std::move(schedule);
            deduction[status] = plus2(shift, adj);
        }
        // Married filing separately starts from the single schedule, and only the top row is
        // replaced, by half of the joint one. A joint top row of 768700 and 206583.5 gives 384350
        // and 103291.75, with the rate unchanged.
        json separate = brackets["single"];
        const json& last = brackets["married_jointly"].back();
        separate.back() = json::array({half2(last[0]), half2(need_number(last[1])), last[2]});
        json result = json::object();
        result["brackets"] = json{{"married_jointly", brackets["married_jointly"]},
                                  {"single", brackets["single"]},
                                  {"head_of_household", brackets["head_of_household"]},
                                  {"married_separately", std::move(separate)}};
        // Married filing separately takes the single deduction, as FIGURES_2026 does with 16100
        // for both.
        result["standard_deduction"] = json{{"married_jointly", deduction["married_jointly"]},
                                            {"single", deduction["single"]},
                                            {"head_of_household", deduction["head_of_household"]},
                                            {"married_separately", deduction["single"]}};
        return result;
    } catch (const NotDerivable&) {
        // One missing piece drops the whole result, so a caller never gets schedules for some
        // statuses only.
        return std::nullopt;
    }
}

} // namespace tw::table_extras
