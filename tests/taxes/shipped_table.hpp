// The shipped 2026 tax-table document, read once for the tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "core/pyjson.hpp"

inline const nlohmann::ordered_json &shipped_2026() {
    static const nlohmann::ordered_json doc = [] {
        std::ifstream in(std::string(TW_SOURCE_DIR) + "/tax_tables/us_mi_2026.json");
        std::stringstream ss;
        ss << in.rdbuf();
        return tw::pyjson::loads(ss.str());
    }();
    return doc;
}
