// A report record as its golden JSON file holds it: the record's JSON (key order, whole numbers
// and amounts as to_json makes them) laid out one row to a line so a change reads plainly.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "output/figures/record.hpp"

namespace tw::testing {

inline std::string laid_out(const nlohmann::ordered_json& v, const std::string& indent) {
    const std::string inner = indent + "  ";
    if (v.is_object() && !v.empty()) {
        std::string out = "{\n";
        bool first = true;
        for (const auto& [key, value] : v.items()) {
            out += (first ? "" : ",\n") + inner + nlohmann::ordered_json(key).dump() + ": " +
                   laid_out(value, inner);
            first = false;
        }
        return out + "\n" + indent + "}";
    }
    if (v.is_array() && !v.empty()) {
        bool flat = true;
        for (const auto& e : v)
            flat = flat && !e.is_structured();
        if (flat)
            return v.dump();
        std::string out = "[\n";
        for (std::size_t i = 0; i < v.size(); ++i)
            out += (i ? ",\n" : "") + inner + laid_out(v[i], inner);
        return out + "\n" + indent + "]";
    }
    return v.dump();
}

// The golden text of a report, its time of making fixed so the file doesn't change by the clock.
inline std::string golden_text(reports::Report r) {
    r.generated = "2027-01-20 09:00";
    return laid_out(reports::to_json(r), "") + "\n";
}

} // namespace tw::testing
