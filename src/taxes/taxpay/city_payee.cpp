#include "taxes/taxpay/city_payee.hpp"

#include <set>

#include "taxes/taxpay/methods.hpp"

namespace tw::taxpay {

namespace {

std::string trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return std::string(s);
}

// Each city once, by its key, in the order given.
std::vector<CityPayee> payees(const std::vector<std::string>& cities) {
    std::vector<CityPayee> out;
    std::set<std::string> seen;
    for (const auto& c : cities) {
        const std::string key = city_key(c);
        if (key.empty() || !seen.insert(key).second)
            continue;
        out.push_back(city_payee(c));
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts, const char* between, const char* last) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out += i + 1 == parts.size() ? last : between;
        out += parts[i];
    }
    return out;
}

} // namespace

CityPayee city_payee(std::string_view name) {
    CityPayee p;
    p.city = trimmed(name);
    p.treasury = city_agency(p.city) == "mi";
    p.payee = p.treasury ? "Michigan Treasury" : "the City of " + p.city;
    p.with = p.treasury ? "Form 5323" : "the city's own withholding return";
    return p;
}

std::string city_payees_text(const std::vector<std::string>& cities) {
    std::vector<std::string> parts;
    for (const auto& p : payees(cities))
        parts.push_back(p.treasury ? p.payee + " (" + p.city + "'s, with " + p.with + ")"
                                   : p.payee);
    return joined(parts, ", ", " and ");
}

std::string city_payments_text(const std::vector<std::string>& cities) {
    std::vector<std::string> parts;
    for (const auto& p : payees(cities))
        parts.push_back(p.city + " is paid to " + p.payee + " with " + p.with);
    return joined(parts, "; ", "; ");
}

} // namespace tw::taxpay
