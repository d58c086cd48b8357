#include "output/w2/w2.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <utility>

#include "core/text.hpp"
#include "engine/base/employer.hpp"
#include "output/figures/employer.hpp"
#include "store/row_numbers.hpp"

namespace tw::w2forms {
namespace {

bool ttoc_known(const std::string& code) {
    if (code == "000")
        return true;
    if (code.size() != 3 || code.find_first_not_of("0123456789") != std::string::npos)
        return false;
    static const std::pair<int, int> ranges[] = {{101, 110}, {201, 211}, {301, 304}, {401, 409},
                                                 {501, 510}, {601, 611}, {701, 706}, {801, 810}};
    const int n = std::stoi(code);
    for (auto [lo, hi] : ranges)
        if (n >= lo && n <= hi)
            return true;
    return false;
}

std::string field(const db::Row& row, std::string_view column) {
    return row.has(column) ? db::column_text(row, column) : std::string();
}

// A flag stored as a whole number; empty or not a number counts 0.
bool whole_flag(const db::Row& row, std::string_view column) {
    const std::string v = text::strip(field(row, column));
    long long n = 0;
    const auto [end, err] = std::from_chars(v.data(), v.data() + v.size(), n);
    return err == std::errc() && end == v.data() + v.size() && n != 0;
}

} // namespace

bool ssn_valid(std::string_view ssn) {
    if (ssn.size() != 9 ||
        !std::all_of(ssn.begin(), ssn.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    return ssn[0] != '9' && ssn.substr(0, 3) != "000" && ssn.substr(0, 3) != "666" &&
           ssn.substr(3, 2) != "00" && ssn.substr(5) != "0000";
}

std::string employer_kind(const db::Row& company) {
    const std::string kind = text::upper(text::strip(field(company, "efw2_kind")));
    if (std::find(EMPLOYER_KINDS.begin(), EMPLOYER_KINDS.end(), kind) != EMPLOYER_KINDS.end())
        return kind;
    return whole_flag(company, "nonprofit") || whole_flag(company, "org_501c3") ? "T" : "N";
}

std::vector<std::pair<std::int64_t, std::string>> open_payrolls(db::Connection& conn,
                                                                std::int64_t company_id, int year) {
    std::vector<std::int64_t> ids{company_id};
    if (const auto company = db::get_company(conn, company_id))
        ids = reports::tax_ids(conn, *company);
    std::string marks;
    db::Params params;
    for (const std::int64_t id : ids) {
        marks += marks.empty() ? "?" : ", ?";
        params.emplace_back(id);
    }
    // the pay date's first five characters, not LIKE: its "_" and case rules don't belong here
    params.emplace_back(fmt::format("{:04d}-", year));
    std::vector<std::pair<std::int64_t, std::string>> out;
    for (const auto& r :
         conn.query("SELECT id, pay_date FROM payroll_runs WHERE company_id IN (" + marks +
                        ") AND substr(pay_date, 1, 5) = ? AND COALESCE(status, '') NOT IN "
                        "('final', 'void') ORDER BY pay_date, id",
                    params))
        out.emplace_back(r.integer("id"), db::column_text(r, "pay_date"));
    return out;
}

std::vector<std::int64_t> person_ids(db::Connection& conn, const db::Row& company,
                                     std::int64_t employee_id) {
    return employer::same_person_ids(conn, company, employee_id);
}

std::string ttoc_problem(const std::string& code1, const std::string& code2) {
    const std::string c1 = text::strip(code1), c2 = text::strip(code2);
    for (const std::string& c : {c1, c2})
        if (!c.empty() && !ttoc_known(c))
            return "Tipped occupation code " + text::quoted(c) +
                   " is not on Treasury's list: use three digits from 101-110, 201-211, 301-304, "
                   "401-409, 501-510, 601-611, 701-706 or 801-810 (e.g. 102 for wait staff), or "
                   "000 for tips received in an occupation that is not on the list.";
    if (!c2.empty() && c1.empty())
        return "Tipped occupation code 2 needs a code 1: type the main occupation code in code 1.";
    if (!c2.empty() && c2 == c1)
        return "Tipped occupation code 2 repeats code 1; leave code 2 blank.";
    return "";
}

} // namespace tw::w2forms
