/*
 * Checks and converts single members of a worksheet's form record for the code that lays out the
 * forms. The public readers first ask present, then test the value's type, and a wrong type or a
 * required member that is absent ends in refuse, an invalid_argument naming the key. An amount
 * that isn't finite is a FormError instead, with a sentence written for the user.
 */
#include "output/official/form_record.hpp"

#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

namespace tw::official_forms::record {

namespace {

[[noreturn]] void refuse(const char* key, const char* what) {
    throw std::invalid_argument(
        fmt::format("The worksheet's form record has no {} \"{}\" to print", what, key));
}

double finite(const json& v, const char* key) {
    if (!v.is_number())
        refuse(key, "amount");
    const double d = v.get<double>();
    if (!std::isfinite(d))
        throw FormError("An amount for the form isn't a number, so the form isn't filled in.");
    return d;
}

long long whole_of(const json& v, const char* key) {
    if (v.is_number_integer())
        return v.get<long long>();
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // A float that holds a whole number is accepted: 3.0 reads as 3, while 2.5 is refused.
        // Below 1e15 a double still holds whole numbers exactly, so the cast loses nothing.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 1e15)
            return static_cast<long long>(d);
    }
    refuse(key, "whole number");
}

// Null counts as absent. The readers must ask this before f[key], because indexing a const json by
// a key it lacks is undefined.
bool present(const json& f, const char* key) {
    return f.is_object() && f.contains(key) && !f[key].is_null();
}

} // namespace

double amount(const json& f, const char* key) {
    if (!present(f, key))
        refuse(key, "amount");
    return finite(f[key], key);
}

double amount_or_zero(const json& f, const char* key) {
    return present(f, key) ? finite(f[key], key) : 0.0;
}

long long whole_number(const json& f, const char* key) {
    if (!present(f, key))
        refuse(key, "whole number");
    return whole_of(f[key], key);
}

long long whole_or_zero(const json& f, const char* key) {
    return present(f, key) ? whole_of(f[key], key) : 0;
}

bool flag(const json& f, const char* key) {
    if (!present(f, key))
        return false;
    if (!f[key].is_boolean())
        refuse(key, "yes-or-no member");
    return f[key].get<bool>();
}

std::string text(const json& f, const char* key) {
    if (!present(f, key))
        return "";
    if (!f[key].is_string())
        refuse(key, "text");
    return f[key].get<std::string>();
}

std::vector<double> amounts(const json& f, const char* key, std::size_t n) {
    if (!present(f, key) || !f[key].is_array() || f[key].size() != n)
        refuse(key, "list of amounts");
    std::vector<double> out;
    for (const auto& v : f[key])
        out.push_back(finite(v, key));
    return out;
}

Paid paid(const json& f) {
    if (!present(f, "paid"))
        return {};
    const json& p = f["paid"];
    // A bare number or a list of the wrong length is refused rather than read as dollars alone.
    if (!p.is_array() || p.size() != 2)
        refuse("paid", "pair of dollars and count");
    return {finite(p[0], "paid"), whole_of(p[1], "paid")};
}

std::string column(const db::Row& company, const char* name) {
    return company.has(name) && !company.is_null(name) ? company.text(name) : std::string();
}

} // namespace tw::official_forms::record
