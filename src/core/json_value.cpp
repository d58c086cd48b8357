/*
 * Compares JSON values and writes them as text by Python's rules. Comparison sends pairs of
 * numbers or booleans to an exact numeric check, then walks maps and arrays recursively, so the
 * numeric rules hold at any depth. Text comes from two functions that call each other: str writes
 * scalars itself and hands containers to repr, which quotes strings and passes the other scalars
 * back to str.
 */
#include "core/json_value.hpp"

#include <cmath>
#include <cstdint>

#include "core/stored_json.hpp"

namespace tw::json_value {
namespace {

bool numeric(const json& v) {
    return v.is_number() || v.is_boolean();
}

// Numbers compared exactly by value, as Python compares int with float.
bool numbers_equal(const json& a, const json& b) {
    auto as_int = [](const json& v, std::int64_t& out) {
        if (v.is_boolean()) {
            out = v.get<bool>();
            return true;
        }
        if (v.is_number_integer()) {
            out = v.get<std::int64_t>();
            return true;
        }
        return false;
    };
    std::int64_t ia = 0, ib = 0;
    bool a_int = as_int(a, ia), b_int = as_int(b, ib);
    if (a.is_number_unsigned() || b.is_number_unsigned()) {
        if (a.is_number_unsigned() && b.is_number_unsigned())
            return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    }
    // Integer pairs are settled without going through double, so neighbours above 2^53 stay
    // distinct; true counts as 1.
    if (a_int && b_int)
        return ia == ib;
    double da = a.is_boolean() ? double(a.get<bool>()) : a.get<double>();
    double db = b.is_boolean() ? double(b.get<bool>()) : b.get<double>();
    // NaN differs even from itself, so it ends here as unequal.
    if (da != db)
        return false;
    // An integer beyond 2^53 can equal a double only when it is exactly that double.
    if (a_int && !b_int)
        return std::fabs(db) < 9.2e18 && static_cast<std::int64_t>(db) == ia;
    if (b_int && !a_int)
        return std::fabs(da) < 9.2e18 && static_cast<std::int64_t>(da) == ib;
    return true;
}

std::string repr(const json& v);

std::string repr_string(const std::string& s) {
    // Python prefers single quotes unless the text holds one and no double quote.
    bool has_single = s.find('\'') != std::string::npos;
    bool has_double = s.find('"') != std::string::npos;
    // Text holding both kinds of quote stays in single quotes, and the single ones inside are
    // escaped below.
    char q = has_single && !has_double ? '"' : '\'';
    std::string out(1, q);
    for (char c : s) {
        if (c == q || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else
            out += c;
    }
    out += q;
    return out;
}

std::string repr(const json& v) {
    // Strings are quoted here but not in str, so "a" alone prints as a, while an array holding it
    // prints as ['a'].
    if (v.is_string())
        return repr_string(v.get_ref<const std::string&>());
    if (v.is_array()) {
        std::string out = "[";
        bool first = true;
        for (const auto& e : v) {
            if (!first)
                out += ", ";
            first = false;
            out += repr(e);
        }
        return out + "]";
    }
    if (v.is_object()) {
        std::string out = "{";
        bool first = true;
        for (const auto& [k, e] : v.items()) {
            if (!first)
                out += ", ";
            first = false;
            out += repr_string(k) + ": " + repr(e);
        }
        return out + "}";
    }
    return str(v);
}

} // namespace

bool equal(const json& a, const json& b) {
    // This has to precede the type check, since true, 1 and 1.0 carry different JSON types.
    if (numeric(a) && numeric(b))
        return numbers_equal(a, b);
    if (a.type() != b.type())
        return false;
    if (a.is_object()) {
        if (a.size() != b.size())
            return false;
        // The ordered map's own == depends on member order, so keys are looked up instead. With
        // sizes equal and keys unique, finding each key of a in b is enough.
        for (const auto& [k, va] : a.items()) {
            auto it = b.find(k);
            if (it == b.end() || !equal(va, *it))
                return false;
        }
        return true;
    }
    if (a.is_array()) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (!equal(a[i], b[i]))
                return false;
        return true;
    }
    return a == b;
}

std::string str(const json& v) {
    switch (v.type()) {
    case json::value_t::null:
        return "None";
    case json::value_t::boolean:
        return v.get<bool>() ? "True" : "False";
    case json::value_t::number_integer:
        return std::to_string(v.get<std::int64_t>());
    case json::value_t::number_unsigned:
        return std::to_string(v.get<std::uint64_t>());
    case json::value_t::number_float:
        return stored_json::float_repr(v.get<double>());
    case json::value_t::string:
        return v.get<std::string>();
    default:
        return repr(v);
    }
}

} // namespace tw::json_value
