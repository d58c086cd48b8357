// Who an earlier-pay row is about: its identity record and group key, and the match of an
// identity record to one of the company's employees. Whole SSNs stay in memory; every text made
// here shows at most their last four digits.
#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>

#include "core/text.hpp"
#include "files/emp_import.hpp"
#include "files/fileread_internal.hpp"
#include "files/prior_import.hpp"
#include "files/prior_import_detail.hpp"
#include "store/crypto.hpp"

namespace tw::prior_import {

namespace {

namespace fd = fileread::detail;

// The Unicode lower-case mapping of one character (accented capitals, Greek, Cyrillic and the
// rest alike), so names match case-blind in any script.
char32_t lower_char(char32_t c) {
    return char32_t(u_tolower(UChar32(c)));
}

// Trimmed of white space and lower-cased.
std::string lowered(std::string_view s) {
    std::u32string out;
    for (char32_t c : fd::strip32(fd::from_utf8(s)))
        out += lower_char(c);
    return fd::to_utf8(out);
}

std::string trimmed(std::string_view s) {
    return fd::strip_utf8(s);
}

// The digits of a plain number "\d+(\.0+)?" before its point; none for other text.
std::optional<std::string> plain_number(std::string_view s) {
    const auto head = detail::whole_number(s, 1, std::string_view::npos);
    return head ? std::optional<std::string>(*head) : std::nullopt;
}

std::string last4_of(const std::string& digits) {
    return digits.size() > 4 ? digits.substr(digits.size() - 4) : digits;
}

std::string cell(const std::map<std::string, std::string>& raw, const char* key) {
    const auto it = raw.find(key);
    return it == raw.end() ? std::string() : trimmed(it->second);
}

// The words of a text split at every run of white space.
std::vector<std::string> words(std::string_view s) {
    std::vector<std::string> out;
    std::u32string word;
    for (char32_t c : fd::from_utf8(s)) {
        if (fd::is_space(c)) {
            if (!word.empty())
                out.push_back(fd::to_utf8(word));
            word.clear();
        } else
            word += c;
    }
    if (!word.empty())
        out.push_back(fd::to_utf8(word));
    return out;
}

} // namespace

std::string num_key(std::string_view v) {
    const std::string t = lowered(v);
    const auto digits = plain_number(t);
    if (!digits)
        return t;
    // The whole value without leading zeros, kept digit for digit (however long).
    const std::size_t first = digits->find_first_not_of('0');
    return first == std::string::npos ? "0" : digits->substr(first);
}

Person person(const std::map<std::string, std::string>& raw) {
    std::string first = cell(raw, "first_name"), last = cell(raw, "last_name");
    const std::string full = cell(raw, "full_name");
    if (!full.empty() && (first.empty() || last.empty())) {
        if (const auto comma = full.find(','); comma != std::string::npos) {
            last = trimmed(std::string_view(full).substr(0, comma));
            first = trimmed(std::string_view(full).substr(comma + 1));
        } else {
            std::vector<std::string> w = words(full);
            if (w.size() >= 2) {
                last = w.back();
                w.pop_back();
                first = text::join(w, " ");
            } else {
                first = full;
                last.clear();
            }
        }
    }
    const std::string ssn_cell = cell(raw, "ssn");
    std::string ssn;
    if (const auto digits = plain_number(ssn_cell)) {
        ssn = *digits;
        if (ssn.size() == 7 || ssn.size() == 8)
            ssn.insert(0, 9 - ssn.size(), '0'); // a number that lost its leading zeros
    } else
        ssn = emp_import::ssn_digits(ssn_cell);

    Person p;
    p.ident = {cell(raw, "emp_number"), ssn, trimmed(first), trimmed(last)};
    if (!p.ident.num.empty())
        p.key = GroupKey{"num", num_key(p.ident.num)};
    else if (ssn.size() == 9)
        p.key = GroupKey{"ssn", ssn};
    else if (!p.ident.first.empty() || !p.ident.last.empty())
        p.key = GroupKey{"name", lowered(p.ident.first), lowered(p.ident.last), last4_of(ssn)};
    return p;
}

std::string ssn_key(const MatchIndex& idx, std::string_view digits) {
    return crypto::hmac_sha256(idx.key, digits);
}

MatchIndex match_index(db::Connection& conn, std::int64_t company_id) {
    MatchIndex idx;
    idx.key = crypto::random_bytes(32);
    // Only the columns matching needs; the sealed SSN comes back opened and is kept only as its
    // digest and last four.
    const db::Rows rows = conn.query(
        "SELECT id, first_name, last_name, employee_number, ssn FROM employees WHERE company_id=?",
        {company_id});
    for (const db::Row& r : rows) {
        const std::int64_t id = r.integer("id");
        IndexedEmployee e{id, r.text("first_name"), r.text("last_name"), r.text("employee_number"),
                          ""};
        if (const std::string n = trimmed(e.employee_number); !n.empty())
            idx.num[num_key(n)].push_back(id);
        const std::string digits = emp_import::ssn_digits(r.text("ssn"));
        if (digits.size() == 9) {
            e.ssn_last4 = digits.substr(5);
            idx.ssn[ssn_key(idx, digits)].push_back(id);
            idx.last4[{e.ssn_last4, lowered(e.last_name)}].push_back(id);
        }
        idx.name[{lowered(e.first_name), lowered(e.last_name)}].push_back(id);
        idx.emps[id] = std::move(e);
    }
    return idx;
}

namespace {

// Of employees who share a number or an SSN, the one the file's SSN, then its names, pick out:
// none when they pick out none or several.
std::optional<std::int64_t> one_of(const MatchIndex& idx, std::vector<std::int64_t> ids,
                                   const Ident& ident) {
    if (ids.size() == 1)
        return ids.front();
    if (ident.ssn.size() == 9)
        if (const auto it = idx.ssn.find(ssn_key(idx, ident.ssn)); it != idx.ssn.end()) {
            std::vector<std::int64_t> both;
            for (std::int64_t id : ids)
                if (std::find(it->second.begin(), it->second.end(), id) != it->second.end())
                    both.push_back(id);
            if (both.size() == 1)
                return both.front();
            if (!both.empty())
                ids = std::move(both);
        }
    if (ident.first.empty() || ident.last.empty())
        return std::nullopt;
    const std::pair<std::string, std::string> wanted{lowered(ident.first), lowered(ident.last)};
    std::optional<std::int64_t> found;
    for (std::int64_t id : ids) {
        const IndexedEmployee& e = idx.emps.at(id);
        if (std::pair{lowered(e.first_name), lowered(e.last_name)} != wanted)
            continue;
        if (found)
            return std::nullopt;
        found = id;
    }
    return found;
}

} // namespace

MatchResult match(const MatchIndex& idx, const Ident& ident) {
    if (!ident.num.empty())
        if (const auto it = idx.num.find(num_key(ident.num)); it != idx.num.end()) {
            const auto id = one_of(idx, it->second, ident);
            // Pay put on one of two people who share a number would go to a guess.
            if (!id)
                return {std::nullopt, "",
                        fmt::format("More than one employee has the employee number {} in "
                                    "Tallyworth and the file's SSN and name don't tell which; give "
                                    "them their own numbers or add an SSN column.",
                                    shown_number(ident.num))};
            MatchResult r{*id, "employee number", std::nullopt};
            const IndexedEmployee& e = idx.emps.at(*id);
            if (ident.ssn.size() >= 4 && !e.ssn_last4.empty() && last4_of(ident.ssn) != e.ssn_last4)
                r.warning = fmt::format(
                    "Employee number {} is {} {} in Tallyworth, but the file's SSN ends in {} "
                    "(Tallyworth: {}). Check that it is the same person.",
                    shown_number(ident.num), e.first_name, e.last_name, last4_of(ident.ssn),
                    e.ssn_last4);
            return r;
        }
    if (ident.ssn.size() == 9)
        if (const auto it = idx.ssn.find(ssn_key(idx, ident.ssn)); it != idx.ssn.end()) {
            if (const auto id = one_of(idx, it->second, ident))
                return {*id, "SSN", std::nullopt};
            return {std::nullopt, "",
                    fmt::format("More than one employee has the SSN ending in {} in Tallyworth "
                                "and the file's name doesn't tell which; correct the SSNs on the "
                                "employee pages or add an employee number column.",
                                last4_of(ident.ssn))};
        }
    if (ident.ssn.size() >= 4 && !ident.last.empty())
        if (const auto it = idx.last4.find({last4_of(ident.ssn), lowered(ident.last)});
            it != idx.last4.end() && it->second.size() == 1)
            return {it->second.front(), "last 4 of SSN and last name", std::nullopt};
    if (!ident.first.empty() && !ident.last.empty())
        if (const auto it = idx.name.find({lowered(ident.first), lowered(ident.last)});
            it != idx.name.end()) {
            if (it->second.size() == 1)
                return {it->second.front(), "name", std::nullopt};
            return {std::nullopt, "",
                    fmt::format("More than one employee is named {} {}; add an employee number or "
                                "SSN column.",
                                ident.first, ident.last)};
        }
    return {std::nullopt, "", std::nullopt};
}

std::string who(const Ident& ident) {
    // A name cell holding an SSN (the SSN column matched to a name) is named the same way.
    if (std::string n = trimmed(shown_number(ident.first) + " " + shown_number(ident.last));
        !n.empty())
        return n;
    if (!ident.num.empty())
        return "employee number " + shown_number(ident.num);
    if (ident.ssn.size() >= 4)
        return emp_import::masked_ssn(ident.ssn);
    return "no name";
}

std::string shown_number(std::string_view num) {
    const std::string t = trimmed(num);
    if (whole_ssn(t) || detail::whole_number(t, 9, 9))
        return emp_import::masked_ssn(t.substr(0, t.find('.')));
    return std::string(num);
}

} // namespace tw::prior_import
