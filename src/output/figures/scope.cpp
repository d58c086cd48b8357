/*
 * Builds the statement pieces and display text that report code pastes, binds or prints. Company
 * ids travel as bound values beside their placeholders, while figure names go into the SQL text
 * itself and are checked first. The SSN functions count digits only, and the overloads for stored
 * values turn the value into text before using the text versions.
 */
#include "output/figures/scope.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "core/stored_json.hpp"
#include "store/schema.hpp"

namespace tw::reports {

Scope ids(std::int64_t company_id) {
    return {company_id};
}

Scope ids(const Scope& company_ids) {
    return company_ids;
}

InScope in(const Scope& company_ids) {
    InScope out;
    std::string marks;
    for (std::size_t i = 0; i < company_ids.size(); ++i) {
        // Marks and params grow together: ids 7 and 9 give "IN (?,?)" with 7 bound first.
        marks += i ? ",?" : "?";
        out.params.emplace_back(company_ids[i]);
    }
    out.sql = "IN (" + marks + ")";
    return out;
}

std::string sum_sql(const std::vector<std::string>& fields) {
    std::string out;
    for (const auto& f : fields) {
        // The names are pasted into the statement, so only the pay line's own figures pass.
        if (std::find(db::PAY_LINE_NUM_FIELDS.begin(), db::PAY_LINE_NUM_FIELDS.end(), f) ==
            db::PAY_LINE_NUM_FIELDS.end())
            throw std::invalid_argument("Not a pay-line figure: " + f);
        if (!out.empty())
            out += ", ";
        // SUM is NULL when no row matches, so COALESCE turns that into 0 before rounding.
        out += fmt::format("ROUND(COALESCE(SUM(pl.{0}),0), 4) AS {0}", f);
    }
    return out;
}

namespace {

// A stored value as text: NULL is "", a whole number in decimal, a real as it is written back.
std::string text_of(const db::Value& v) {
    if (const auto* s = std::get_if<std::string>(&v))
        return *s;
    if (const auto* i = std::get_if<std::int64_t>(&v))
        return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v))
        return stored_json::float_repr(*d);
    return {};
}

std::string digits_of(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9')
            out += c;
    return out;
}

} // namespace

std::string mask_ssn(std::string_view ssn) {
    const std::string d = digits_of(ssn);
    // The length test must come first: size() is unsigned, so 3 - 4 would wrap and substr would
    // throw.
    return d.size() < 4 ? std::string() : "XXX-XX-" + d.substr(d.size() - 4);
}

std::string fmt_ssn(std::string_view ssn) {
    const std::string d = digits_of(ssn);
    if (d.size() != 9)
        return std::string(ssn);
    return d.substr(0, 3) + "-" + d.substr(3, 2) + "-" + d.substr(5);
}

std::string mask_ssn(const db::Value& ssn) {
    return mask_ssn(text_of(ssn));
}

db::Value fmt_ssn(const db::Value& ssn) {
    const std::string text = text_of(ssn);
    // Checked before formatting because the text version returns a string, which would turn a NULL
    // or a number into text.
    if (digits_of(text).size() != 9)
        return ssn;
    return fmt_ssn(text);
}

std::pair<std::string, std::string> year_range(int year) {
    return {fmt::format("{}-01-01", year), fmt::format("{}-12-31", year)};
}

} // namespace tw::reports
