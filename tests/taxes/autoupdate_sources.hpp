// The agencies' sources as the gathering gives them, made by hand for the tests of the update:
// a fully final and plausible 2027 set built on the shipped 2026 figures, and the small changes
// the tests make to it.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

#include "taxes/sources/gather.hpp"

namespace tw::testing {

inline const std::string P15T_URL = "https://www.irs.gov/pub/irs-pdf/p15t.pdf";
inline const std::string W4_URL = "https://www.irs.gov/pub/irs-pdf/fw4.pdf";
inline const std::string P15_URL = "https://www.irs.gov/pub/irs-pdf/p15.pdf";
inline const std::string SSA_URL = "https://www.ssa.gov/oact/cola/cbb.html";
inline const std::string DOL_FINAL_URL =
    "https://oui.doleta.gov/unemploy/docs/reduced_credit_states_2026-2027.xlsx";
inline const std::string DOL_POTENTIAL_URL =
    "https://oui.doleta.gov/unemploy/docs/potential_credit_states_2027.xlsx";
inline const std::string MI_CALENDAR_URL =
    "https://www.michigan.gov/taxes/business-taxes/withholding/calendar";
inline const std::string MI_446_URL = "https://www.michigan.gov/taxes/-/media/446.pdf";

inline official_sources::SourceRecord ok_record(const std::string& url,
                                                nlohmann::ordered_json value) {
    official_sources::SourceRecord r;
    r.status = "ok";
    r.url = url;
    r.value = std::move(value);
    return r;
}

// The 2027 withholding schedules: the 2026 thresholds raised about 3% (to the next $50) with
// every tentative amount worked out again from the row before it, so the arithmetic adds up to
// the cent; the rates are 2026's.
inline nlohmann::ordered_json p15t_2027(bool draft = false) {
    using json = nlohmann::ordered_json;
    return json{{"year", 2027},
                {"draft", draft},
                {"standard", json::parse(R"({
  "married_jointly": [[0, 0, 0.0], [19900, 0, 0.1], [45400, 2550, 0.12], [123700, 11946, 0.22],
                      [237600, 37004, 0.24], [435550, 84512, 0.32], [547700, 120400, 0.35],
                      [811650, 212782.5, 0.37]],
  "single": [[0, 0, 0.0], [7700, 0, 0.1], [20500, 1280, 0.12], [59650, 5978, 0.22],
             [116600, 18507, 0.24], [215550, 42255, 0.32], [271650, 60207, 0.35],
             [667550, 198772, 0.37]],
  "head_of_household": [[0, 0, 0.0], [16000, 0, 0.1], [34250, 1825, 0.12], [85500, 7975, 0.22],
                        [124900, 16643, 0.24], [223800, 40379, 0.32], [279900, 58331, 0.35],
                        [675850, 196913.5, 0.37]]})")},
                {"step2", json::parse(R"({
  "married_jointly": [[0, 0, 0.0], [16600, 0, 0.1], [29350, 1275, 0.12], [68500, 5973, 0.22],
                      [125450, 18502, 0.24], [224400, 42250, 0.32], [280500, 60202, 0.35],
                      [412450, 106384.5, 0.37]],
  "single": [[0, 0, 0.0], [8300, 0, 0.1], [14700, 640, 0.12], [34250, 2986, 0.22],
             [62750, 9256, 0.24], [112200, 21124, 0.32], [140250, 30100, 0.35],
             [338200, 99382.5, 0.37]],
  "head_of_household": [[0, 0, 0.0], [12450, 0, 0.1], [21550, 910, 0.12], [47150, 3982, 0.22],
                        [66850, 8316, 0.24], [116350, 20196, 0.32], [144400, 29172, 0.35],
                        [342350, 98454.5, 0.37]]})")},
                {"adjustment", {{"married_jointly", 13300}, {"other", 8850}}}};
}

// Every 2027 source final and fully read, in the gathering's order: the SSA and Publication 15
// wage base 190,200, the 2026 rates and Additional Medicare Tax, the 2026 W-4 amounts, no
// credit reduction on the DOL's final list, Michigan at 4.25% with a $5,900 exemption on both
// of its pages.
inline official_sources::Sources final_sources_2027() {
    using json = nlohmann::ordered_json;
    official_sources::Sources s;
    s.emplace_back("p15t", ok_record(P15T_URL, p15t_2027()));
    s.emplace_back("w4", ok_record(W4_URL, json{{"year", 2027},
                                                {"draft", false},
                                                {"child_under_17", 2200},
                                                {"other_dependent", 500}}));
    s.emplace_back("p15", ok_record(P15_URL, json{{"year", 2027},
                                                  {"draft", false},
                                                  {"ss_wage_base", 190200},
                                                  {"futa_wage_base", 7000},
                                                  {"ss_rate", 0.062},
                                                  {"medicare_rate", 0.0145},
                                                  {"addl_medicare_rate", 0.009},
                                                  {"addl_medicare_threshold", 200000}}));
    s.emplace_back("ssa", ok_record(SSA_URL, 190200));
    auto dol = ok_record(DOL_FINAL_URL, 0.0);
    dol.message = "Final 2027 credit reductions (DOL, after November 10).";
    dol.final = true;
    s.emplace_back("dol", dol);
    s.emplace_back("mi_calendar",
                   ok_record(MI_CALENDAR_URL, json{{"rate", 0.0425}, {"exemption", 5900}}));
    s.emplace_back(
        "mi_446",
        ok_record(MI_446_URL,
                  json{{"year", 2027}, {"rate", 0.0425}, {"exemption", 5900}, {"draft", false}}));
    return s;
}

// The record of `key` in `s`, to change it.
inline official_sources::SourceRecord& record_of(official_sources::Sources& s,
                                                 const std::string& key) {
    for (auto& [k, r] : s)
        if (k == key)
            return r;
    s.emplace_back(key, official_sources::SourceRecord{});
    return s.back().second;
}

// A source that is not out: the status the gathering gives and its sentence.
inline void not_out(official_sources::Sources& s, const std::string& key,
                    const std::string& message = "", const std::string& status = "missing") {
    auto& r = record_of(s, key);
    r.status = status;
    r.message = message;
    r.value.reset();
    r.final.reset();
    r.potential_states.reset();
}

} // namespace tw::testing
