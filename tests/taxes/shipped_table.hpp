// The shipped 2026 tax-table document, read once for the tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "core/stored_json.hpp"
#include "support/source_dir.hpp"
#include "taxes/formulas/tax_table.hpp"

inline const nlohmann::ordered_json& shipped_2026() {
    static const nlohmann::ordered_json doc = [] {
        std::ifstream in(tw::testing::source_path("/tax_tables/us_mi_2026.json"));
        std::stringstream ss;
        ss << in.rdbuf();
        return tw::stored_json::loads(ss.str());
    }();
    return doc;
}

// The figures of the shipped 2026 document.
inline const tw::taxtables::TaxTable& shipped_2026_table() {
    static const tw::taxtables::TaxTable table = tw::taxtables::read_table(shipped_2026());
    return table;
}

// The figures of the shipped 2026 document with `patch` merged over it (RFC 7386: a null
// removes a key).
inline tw::taxtables::TaxTable shipped_2026_with(const char* patch) {
    nlohmann::ordered_json doc = shipped_2026();
    doc.merge_patch(nlohmann::ordered_json::parse(patch));
    return tw::taxtables::read_table(doc);
}
