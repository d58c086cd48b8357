#include "engine/employer.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "store/id_lists.hpp"

namespace tw::employer {

namespace {

std::optional<std::int64_t> row_id(const db::Row& company) {
    if (!company.has("id"))
        return std::nullopt;
    const auto& v = company["id"];
    if (auto* i = std::get_if<std::int64_t>(&v))
        return *i;
    if (auto d = db::value_number(v); d && std::isfinite(*d) && *d == std::trunc(*d))
        return static_cast<std::int64_t>(*d);
    return std::nullopt;
}

bool is_demo(const db::Row& company) {
    if (!company.has("is_demo"))
        return false;
    auto d = db::value_number(company["is_demo"]);
    return d && *d != 0.0;
}

std::string company_ein(const db::Row& company) {
    return company.has("ein") ? ein_digits(company["ein"]) : std::string();
}

} // namespace

std::string ein_digits(const db::Value& v) {
    std::string digits;
    for (char c : db::value_text(v))
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

bool full_ssn(const std::string& digits) {
    return digits.size() == 9 && digits != "000000000";
}

bool joining_ein(const std::string& digits) {
    return full_ssn(digits); // the same shape: nine digits, not the all-zero placeholder
}

const std::vector<std::pair<std::string, std::string>>& BUSINESS_TYPES() {
    static const std::vector<std::pair<std::string, std::string>> types = {
        {"", "Not chosen"},
        {"sole_prop", "Sole proprietor (including a DBA)"},
        {"smllc", "Single-member LLC"},
        {"mmllc", "Multi-member LLC (partnership)"},
        {"partnership", "Partnership"},
        {"corp", "Corporation"},
        {"scorp", "S corporation"},
        {"nonprofit", "Nonprofit organization"},
        {"other", "Other"},
    };
    return types;
}

std::string business_type_label(const std::string& key) {
    for (const auto& [k, label] : BUSINESS_TYPES())
        if (k == key)
            return label;
    return "";
}

db::Rows group_rows(db::Connection& conn, const db::Row& company) {
    const auto id = row_id(company);
    const std::string ein = company_ein(company);
    if (!joining_ein(ein) || is_demo(company)) {
        if (id)
            if (auto stored = conn.query_one("SELECT * FROM companies WHERE id = ?", {*id}))
                return {*stored};
        return {company};
    }
    db::Rows group;
    for (auto& row : conn.query("SELECT * FROM companies WHERE COALESCE(is_demo, 0) = 0 "
                                "ORDER BY id"))
        if (ein_digits(row["ein"]) == ein)
            group.push_back(std::move(row));
    if (group.empty())
        group.push_back(company);
    return group;
}

std::vector<std::int64_t> tax_ids(db::Connection& conn, const db::Row& company) {
    const auto group = group_rows(conn, company);
    std::vector<std::int64_t> ids;
    if (group.size() >= 2) {
        for (const auto& row : group)
            ids.push_back(row.integer("id"));
        return ids;
    }
    if (auto id = row_id(company))
        ids.push_back(*id);
    return ids;
}

bool is_shared(db::Connection& conn, const db::Row& company) {
    return tax_ids(conn, company).size() > 1;
}

db::Rows others(db::Connection& conn, const db::Row& company) {
    const auto id = row_id(company);
    db::Rows rest;
    for (auto& row : group_rows(conn, company))
        if (!id || !row.has("id") || row_id(row) != id)
            rest.push_back(std::move(row));
    return rest;
}

std::vector<std::string> names(db::Connection& conn, const db::Row& company) {
    std::vector<std::string> out;
    for (const auto& row : group_rows(conn, company))
        out.push_back(row.has("name") ? db::value_text(row["name"]) : std::string());
    return out;
}

std::string label(db::Connection& conn, const db::Row& company) {
    const auto all = names(conn, company);
    if (all.size() < 2)
        return "";
    const std::string ein = company_ein(company);
    std::string joined;
    for (const auto& name : all)
        joined += (joined.empty() ? "" : " + ") + name;
    return "EIN " + ein.substr(0, 2) + "-" + ein.substr(2) + ": " + joined;
}

std::map<std::int64_t, std::int64_t> person_map(db::Connection& conn,
                                                const std::vector<std::int64_t>& company_ids) {
    std::map<std::int64_t, std::int64_t> canonical;
    if (company_ids.empty())
        return canonical;
    // The ids come in chunks; the lowest id of a person is settled once all are read.
    std::vector<std::pair<std::int64_t, std::string>> people;
    db::for_id_chunks(conn, "SELECT id, ssn FROM employees WHERE company_id IN (%IDS%) ORDER BY id",
                      company_ids, {}, {}, [&](const db::Row& row) {
                          people.emplace_back(row.integer("id"), ein_digits(row["ssn"]));
                      });
    std::sort(people.begin(), people.end());
    std::map<std::string, std::int64_t> first_with;
    for (const auto& [id, ssn] : people) {
        if (full_ssn(ssn)) {
            auto [it, added] = first_with.emplace(ssn, id);
            canonical[id] = it->second;
        } else {
            canonical[id] = id;
        }
    }
    return canonical;
}

std::vector<std::int64_t> same_person_ids(db::Connection& conn, const db::Row& company,
                                          std::int64_t employee_id) {
    const auto ids = tax_ids(conn, company);
    if (ids.size() <= 1)
        return {employee_id};
    const auto canonical = person_map(conn, ids);
    const auto found = canonical.find(employee_id);
    const std::int64_t person = found == canonical.end() ? employee_id : found->second;
    std::vector<std::int64_t> same;
    for (const auto& [id, who] : canonical)
        if (who == person)
            same.push_back(id);
    if (same.empty())
        same.push_back(employee_id);
    return same;
}

} // namespace tw::employer
