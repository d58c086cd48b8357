#include "engine/base/employer.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/text.hpp"
#include "store/audit.hpp"
#include "store/fieldcrypt.hpp"
#include "store/id_lists.hpp"

namespace tw::employer {

struct ReadMemo::State {
    db::Connection* conn = nullptr;
    std::map<std::string, db::Rows> groups; // by company id, EIN digits and demo flag
    std::map<std::vector<std::int64_t>, std::map<std::int64_t, std::int64_t>> people;
    std::map<std::int64_t, std::optional<db::Row>> companies;
};

namespace {

thread_local ReadMemo::State* memo = nullptr;

ReadMemo::State* memo_for(db::Connection& conn) {
    return memo && memo->conn == &conn ? memo : nullptr;
}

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

ReadMemo::ReadMemo(db::Connection& conn) : state_(std::make_unique<State>()), outer_(memo) {
    state_->conn = &conn;
    memo = state_.get();
}

ReadMemo::~ReadMemo() {
    memo = outer_;
}

std::optional<db::Row> stored_company(db::Connection& conn, std::int64_t company_id) {
    auto* m = memo_for(conn);
    if (!m)
        return db::get_company(conn, company_id);
    auto it = m->companies.find(company_id);
    if (it == m->companies.end())
        it = m->companies.emplace(company_id, db::get_company(conn, company_id)).first;
    return it->second;
}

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

namespace {

db::Rows read_group_rows(db::Connection& conn, const db::Row& company) {
    const auto id = row_id(company);
    const std::string ein = company_ein(company);
    if (!full_ein(ein) || is_demo(company)) {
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

} // namespace

db::Rows group_rows(db::Connection& conn, const db::Row& company) {
    auto* m = memo_for(conn);
    if (!m)
        return read_group_rows(conn, company);
    const auto id = row_id(company);
    if (!id)
        return read_group_rows(conn, company); // a record not stored: nothing to remember it by
    const std::string key =
        std::to_string(*id) + "|" + company_ein(company) + "|" + (is_demo(company) ? "1" : "0");
    auto it = m->groups.find(key);
    if (it == m->groups.end())
        it = m->groups.emplace(key, read_group_rows(conn, company)).first;
    return it->second;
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

std::map<std::int64_t, std::int64_t> person_map(db::Connection& conn,
                                                const std::vector<std::int64_t>& company_ids) {
    if (auto* m = memo_for(conn)) {
        auto it = m->people.find(company_ids);
        if (it == m->people.end()) {
            ReadMemo::State* held = memo;
            memo = nullptr; // read afresh below, then remembered
            auto read = person_map(conn, company_ids);
            memo = held;
            it = m->people.emplace(company_ids, std::move(read)).first;
        }
        return it->second;
    }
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

bool full_ein(const std::string& digits) {
    return digits.size() == 9 && digits != "000000000";
}

db::Rows others(db::Connection& conn, const db::Row& company) {
    const auto id = row_id(company);
    if (!full_ein(company_ein(company)) || is_demo(company))
        return {};
    db::Rows out;
    for (auto& row : group_rows(conn, company))
        if (!id || row.integer("id") != *id)
            out.push_back(std::move(row));
    return out;
}

std::vector<std::string> names(db::Connection& conn, const db::Row& company) {
    std::vector<std::string> out;
    for (const auto& row : group_rows(conn, company))
        out.push_back(row.has("name") ? db::value_text(row["name"]) : std::string());
    return out;
}

const std::vector<std::pair<std::string, std::string>>& BUSINESS_TYPES() {
    static const std::vector<std::pair<std::string, std::string>> v = {
        {"", "Not chosen"},
        {"sole_prop", "Sole proprietor (including a DBA)"},
        {"smllc", "Single-member LLC"},
        {"mmllc", "Multi-member LLC (partnership)"},
        {"partnership", "Partnership"},
        {"corp", "Corporation"},
        {"scorp", "S corporation"},
        {"nonprofit", "Nonprofit organization"},
        {"other", "Other"}};
    return v;
}

const std::map<std::string, std::string>& BUSINESS_TYPE_LABELS() {
    static const std::map<std::string, std::string> m(BUSINESS_TYPES().begin(),
                                                      BUSINESS_TYPES().end());
    return m;
}

const std::vector<std::pair<std::string, std::string>>& SHARED_FIELDS() {
    static const std::vector<std::pair<std::string, std::string>> v = {
        {"forms_legal_name", "Taxpayer's name"},
        {"business_type", "Type of business"},
        {"mi_withholding_acct", "Michigan Treasury account"},
        {"mi_uia_acct", "Michigan UIA account"},
        {"suta_rate", "UIA tax rate"},
        {"suta_wage_base_mode", "UIA wage base"},
        {"depositor_schedule", "Federal deposit schedule"},
        {"mi_filing_frequency", "Michigan filing frequency"},
        {"nonprofit", "Nonprofit"},
        {"org_501c3", "501(c)(3) organization"},
        {"org_501c3_year", "501(c)(3) since"},
        {"taxpay_mi_taxpayer_id", "Michigan Treasury taxpayer ID"},
        {"employer_size_override", "Employer size for sick time"},
        {"esta_force_large", "Treat as a large employer"},
        {"esta_additional_employees", "Additional employees not paid through Tallyworth"},
        {"esta_preapp_year", "Weeks over 10 before Tallyworth (year)"},
        {"esta_preapp_weeks_cur", "Weeks over 10 before Tallyworth (this year)"},
        {"esta_preapp_weeks_prev", "Weeks over 10 before Tallyworth (last year)"},
        {"bso_user_id", "SSA Business Services Online user ID"},
        {"efw2_contact_name", "W-2 file contact name"},
        {"efw2_contact_phone", "W-2 file contact phone"},
        {"efw2_contact_email", "W-2 file contact email"},
        {"efw2_employer_pin", "SSA Employer PIN"},
        {"efw2_kind", "Kind of employer (W-2 file)"},
        {"efw2_preparer", "W-2 file preparer"}};
    return v;
}

const std::set<std::string>& SEPARATE_ENTITY() {
    static const std::set<std::string> s = {"corp",  "mmllc", "partnership",
                                            "scorp", "smllc", "nonprofit"};
    return s;
}

std::vector<Difference> differences(db::Connection& conn, const db::Row& company) {
    std::vector<Difference> out;
    for (const auto& other : others(conn, company))
        for (const auto& [field, field_label] : SHARED_FIELDS()) {
            const db::Value mine = company.has(field) ? company[field] : db::Value{};
            const db::Value theirs = other.has(field) ? other[field] : db::Value{};
            // NULL reads as "", so two empty values are equal whichever way each is kept.
            if (db::value_text(mine) == db::value_text(theirs))
                continue;
            out.push_back({field_label, mine, other.text("name"), theirs, field});
        }
    return out;
}

std::optional<std::string> entity_question(db::Connection& conn, const db::Row& company) {
    const auto confirmed =
        company.has("ein_shared_ok") ? db::value_number(company["ein_shared_ok"]) : std::nullopt;
    if ((confirmed && static_cast<std::int64_t>(*confirmed) != 0) || !is_shared(conn, company))
        return std::nullopt;
    // The whole group counts: the types travel with the tax details, so they normally agree.
    for (const auto& row : group_rows(conn, company))
        if (SEPARATE_ENTITY().count(row.has("business_type") ? row.text("business_type") : ""))
            return "Is this company a separate LLC or corporation? If it is, and it has employees, "
                   "the IRS requires its own EIN for payroll, so change the EIN to its own. If it "
                   "is another business name (DBA) of the same owner or LLC, sharing the EIN is "
                   "right: answer Yes, it's another business name.";
    return std::nullopt;
}

bool copy_uia_rates(db::Connection& conn, std::int64_t source_id, std::int64_t dest_id) {
    auto pairs = [&](std::int64_t id) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& r : conn.query(
                 "SELECT year, rate FROM suta_rates WHERE company_id = ? ORDER BY year", {id}))
            out.emplace_back(db::value_text(r["year"]), db::value_text(r["rate"]));
        return out;
    };
    const auto from = pairs(source_id);
    if (from == pairs(dest_id))
        return false;
    conn.execute("DELETE FROM suta_rates WHERE company_id = ?", {dest_id});
    for (const auto& r : conn.query(
             "SELECT year, rate FROM suta_rates WHERE company_id = ? ORDER BY year", {source_id}))
        conn.execute("INSERT INTO suta_rates (company_id, year, rate) VALUES (?, ?, ?)",
                     {dest_id, r["year"], r["rate"]});
    return true;
}

std::vector<std::string> keep_in_step(db::Connection& conn, const db::Row& source) {
    const auto id = row_id(source);
    if (!id)
        return {};
    auto stored = conn.query_one("SELECT * FROM companies WHERE id = ?", {*id});
    if (!stored)
        return {};
    // Compared opened, copied as stored: a sealed detail stays sealed in the other company.
    const auto raw = conn.query_stored("SELECT * FROM companies WHERE id = ?", {*id});
    const auto columns = fieldcrypt::cols(conn, "companies");
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& f : SHARED_FIELDS())
        if (columns.count(f.first))
            fields.push_back(f);
    std::vector<std::string> changed;
    for (const auto& other : others(conn, *stored)) {
        const std::int64_t oid = other.integer("id");
        std::vector<std::string> sets, labels;
        db::Params params;
        for (const auto& [field, field_label] : fields) {
            if (db::value_text((*stored)[field]) == db::value_text(other[field]))
                continue;
            sets.push_back(field + "=?");
            params.push_back(raw.at(0)[field]);
            labels.push_back(field_label);
        }
        if (!sets.empty()) {
            params.push_back(oid);
            conn.execute("UPDATE companies SET " + text::join(sets, ", ") + " WHERE id=?", params);
            audit::Entry e;
            e.company_id = oid;
            e.entity = "company";
            e.entity_id = oid;
            e.field = "shared_tax_details";
            e.note = "Tax details copied from " + stored->text("name") +
                     " (same EIN): " + text::join(labels, ", ");
            audit::log(conn, "company", e);
        }
        const bool rates = copy_uia_rates(conn, *id, oid);
        if (!sets.empty() || rates)
            changed.push_back(other.text("name"));
    }
    return changed;
}

std::string label(db::Connection& conn, const db::Row& company) {
    const auto group = group_rows(conn, company);
    if (group.size() < 2)
        return "";
    const std::string d = company_ein(company);
    std::vector<std::string> names;
    for (const auto& row : group)
        names.push_back(row.text("name"));
    return "EIN " + d.substr(0, 2) + "-" + d.substr(2) + ": " + text::join(names, " + ");
}

} // namespace tw::employer
