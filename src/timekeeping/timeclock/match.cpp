#include "timekeeping/timeclock/match.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <fmt/format.h>
#include <stdexcept>

#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "store/transaction.hpp"

namespace tw::timeclock {

namespace {

// The words of a text split at runs of Unicode white space.
std::vector<std::string> words_of(std::string_view s) {
    std::vector<std::string> out;
    std::string plain = text::plain_spaces(s);
    std::size_t at = 0;
    while (at < plain.size()) {
        std::size_t end = plain.find(' ', at);
        if (end == std::string::npos)
            end = plain.size();
        if (end > at)
            out.emplace_back(plain.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

void add_holder(std::vector<std::int64_t>& holders, std::int64_t id) {
    if (std::find(holders.begin(), holders.end(), id) == holders.end())
        holders.push_back(id);
}

// Keys in the order they were first met, each with the distinct employees holding it.
struct Holders {
    std::vector<std::string> order;
    std::unordered_map<std::string, std::vector<std::int64_t>> of;
    void add(const std::string& key, std::int64_t id) {
        auto [it, fresh] = of.try_emplace(key);
        if (fresh)
            order.push_back(key);
        add_holder(it->second, id);
    }
    bool has(const std::string& key) const { return of.count(key) != 0; }
};

// One employee key into the index: one holder takes it; several share it and it decides nothing.
void enter(EmployeeIndex& idx, const std::string& key, const std::vector<std::int64_t>& holders) {
    if (holders.size() == 1)
        idx.by_id[key] = holders.front();
    else
        idx.shared_ids[key] = holders;
}

stored_json::json alias_map(db::Connection& conn, std::int64_t company_id) {
    std::string stored = db::get_setting(conn, alias_setting(company_id));
    stored_json::json map =
        text::strip(stored).empty() ? stored_json::json::object() : stored_json::loads(stored);
    if (!map.is_object())
        throw std::invalid_argument("The remembered time clock names are not a JSON object.");
    return map;
}

// What the ID step finds: one employee, the employees sharing the ID's key, or nothing. The
// exact key comes first, and a shared exact key is not looked past.
struct IdFound {
    std::optional<std::int64_t> one;
    const std::vector<std::int64_t>* shared = nullptr;
};
IdFound id_key(const EmployeeIndex& idx, const std::string& id) {
    if (id.empty())
        return {};
    for (const std::string& key : {exact_key(id), loose_key(id)}) {
        if (key.empty())
            continue;
        if (auto it = idx.by_id.find(key); it != idx.by_id.end())
            return {it->second, nullptr};
        if (auto it = idx.shared_ids.find(key); it != idx.shared_ids.end())
            return {std::nullopt, &it->second};
    }
    return {};
}

bool is_name_format(std::string_view f, std::string_view key) {
    return f == "auto" || f == key;
}

} // namespace

std::string norm(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 'A' && c <= 'Z')
            out.push_back(static_cast<char>(c - 'A' + 'a'));
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            out.push_back(static_cast<char>(c));
        // The only characters outside ASCII whose lower case holds an ASCII letter: U+0130
        // (i with a combining dot) and U+212A, the Kelvin sign (k). Every other byte of a
        // multi-byte character is 0x80 or more and drops out.
        else if (s.substr(i, 2) == "\xC4\xB0") {
            out.push_back('i');
            ++i;
        } else if (s.substr(i, 3) == "\xE2\x84\xAA") {
            out.push_back('k');
            i += 2;
        }
    }
    return out;
}

std::string lower_text(std::string_view s) {
    std::string out;
    icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<std::int32_t>(s.size())))
        .toLower(icu::Locale::getRoot())
        .toUTF8String(out);
    return out;
}

std::string exact_key(std::string_view id) {
    return norm(id);
}

std::string loose_key(std::string_view id) {
    std::string trimmed = text::strip_spaces(id);
    std::size_t zeros = trimmed.find_first_not_of('0');
    std::string rest = zeros == std::string::npos ? std::string() : trimmed.substr(zeros);
    return "~" + (rest.empty() ? std::string("0") : lower_text(rest));
}

std::string alias_setting(std::int64_t company_id) {
    return fmt::format("tc_alias_{}", company_id);
}

EmployeeIndex employee_index(db::Connection& conn, std::int64_t company_id) {
    EmployeeIndex idx;
    struct Emp {
        std::int64_t id;
        std::string number;
    };
    std::vector<Emp> emps;
    Holders clock_exact, clock_loose;
    for (const db::Row& r :
         conn.query("SELECT id, first_name, last_name, timeclock_id, employee_number FROM "
                    "employees WHERE company_id=? ORDER BY id",
                    {company_id})) {
        std::int64_t id = r.integer("id");
        emps.push_back({id, text::strip_spaces(r.text("employee_number"))});
        std::string clock = text::strip_spaces(r.text("timeclock_id"));
        if (!clock.empty()) {
            if (std::string k = exact_key(clock); !k.empty())
                clock_exact.add(k, id);
            clock_loose.add(loose_key(clock), id);
        }
        std::string first = norm(r.text("first_name")), last = norm(r.text("last_name"));
        for (const std::string& key : {first + last, last + first})
            if (!key.empty())
                idx.by_name[key].push_back(id);
    }
    for (const std::string& k : clock_exact.order)
        enter(idx, k, clock_exact.of[k]);
    for (const std::string& k : clock_loose.order)
        enter(idx, k, clock_loose.of[k]);

    // Employee numbers come second: a number never takes a key of a time clock ID, and one whose
    // loose key is a time clock ID's gets no key at all.
    Holders num_exact, num_loose;
    for (const Emp& e : emps) {
        if (e.number.empty())
            continue;
        std::string exact = exact_key(e.number), loose = loose_key(e.number);
        if (!exact.empty() && !clock_exact.has(exact) && !clock_loose.has(loose))
            num_exact.add(exact, e.id);
        num_loose.add(loose, e.id);
    }
    for (const std::string& k : num_exact.order)
        enter(idx, k, num_exact.of[k]);
    for (const std::string& k : num_loose.order)
        if (!clock_loose.has(k) && !idx.by_id.count(k) && !idx.shared_ids.count(k))
            enter(idx, k, num_loose.of[k]);

    std::unordered_map<std::int64_t, bool> known;
    for (const Emp& e : emps)
        known[e.id] = true;
    const stored_json::json map = alias_map(conn, company_id);
    for (const auto& [label, value] : map.items()) {
        if (!value.is_number_integer())
            continue;
        std::int64_t id = value.get<std::int64_t>();
        if (known.count(id))
            idx.aliases[label] = id;
    }
    return idx;
}

std::optional<std::int64_t> match_employee(const EmployeeIndex& idx, std::string_view raw_id,
                                           std::string_view raw_name, std::string_view first,
                                           std::string_view last, std::string_view name_format) {
    std::string id = text::strip_spaces(raw_id);
    IdFound found = id_key(idx, id);
    if (found.one)
        return *found.one;
    // Employees the ID names together: a name must then be one of theirs.
    const std::vector<std::int64_t>* sharers = found.shared;

    std::string label = norm(raw_employee_label(id, raw_name, first, last));
    if (!label.empty())
        if (auto it = idx.aliases.find(label); it != idx.aliases.end())
            return it->second;

    std::vector<std::string> keys;
    if (!first.empty() || !last.empty())
        keys.push_back(norm(first) + norm(last));
    std::string n = text::strip_spaces(raw_name);
    if (!n.empty()) {
        if (std::size_t comma = n.find(',');
            comma != std::string::npos && is_name_format(name_format, "last_first")) {
            std::string l = n.substr(0, comma), f = n.substr(comma + 1);
            std::vector<std::string> fw = words_of(f);
            keys.push_back(norm(fw.empty() ? f : fw.front()) + norm(l));
            keys.push_back(norm(f) + norm(l));
        }
        std::vector<std::string> w = words_of(text::replace_all(n, ",", " "));
        if (!w.empty()) {
            if (is_name_format(name_format, "first_last")) {
                std::vector<std::string> head(w.begin(), w.end() - 1);
                keys.push_back(norm(text::join(head, " ")) + norm(w.back()));
                keys.push_back(norm(w.front()) + norm(w.back()));
            }
            if (is_name_format(name_format, "last_first"))
                keys.push_back(norm(w.back()) + norm(w.front()));
        }
        keys.push_back(norm(n));
    }
    for (const std::string& key : keys) {
        auto it = idx.by_name.find(key);
        if (key.empty() || it == idx.by_name.end())
            continue;
        const std::vector<std::int64_t>& ids = it->second;
        if (std::any_of(ids.begin(), ids.end(), [&](std::int64_t e) { return e != ids.front(); }))
            continue;
        if (sharers && std::find(sharers->begin(), sharers->end(), ids.front()) == sharers->end())
            continue;
        return ids.front();
    }
    return std::nullopt;
}

std::vector<std::int64_t> id_sharers(const EmployeeIndex& idx, std::string_view raw_id) {
    IdFound found = id_key(idx, text::strip_spaces(raw_id));
    return found.shared ? *found.shared : std::vector<std::int64_t>{};
}

std::string raw_employee_label(std::string_view raw_id, std::string_view raw_name,
                               std::string_view first, std::string_view last) {
    std::string name = text::strip_spaces(raw_name);
    if (name.empty())
        name = text::strip_spaces(fmt::format("{} {}", first, last));
    if (!raw_id.empty() && !name.empty())
        return fmt::format("{} ({})", name, raw_id);
    return name.empty() ? std::string(raw_id) : name;
}

void remember_alias(db::Connection& conn, std::int64_t company_id, std::string_view raw_label,
                    std::int64_t emp_id) {
    std::string label = norm(raw_label);
    // A label of no letters or digits would match every such row: nothing to remember.
    if (label.empty())
        return;
    db::Transaction tx(conn);
    stored_json::json map = alias_map(conn, company_id);
    map[label] = emp_id;
    tx.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)",
               {alias_setting(company_id), stored_json::dumps(map)});
    tx.commit();
}

} // namespace tw::timeclock
