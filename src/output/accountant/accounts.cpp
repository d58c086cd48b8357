#include "output/accountant/accounts.hpp"

#include <cmath>
#include <stdexcept>

#include <fmt/format.h>

#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"

namespace tw::accountant {

namespace {

using json = stored_json::json;

// A stored name as text: only a JSON string is one; the program never writes anything else,
// so a number, true, null or a list is no name.
std::string stored_text(const json& v) {
    return v.is_string() ? v.get<std::string>() : std::string();
}

// Every control character a blank: a name is one field of one line in every file it goes to
// (the IIF file is tab and line based), and a blank keeps the words apart.
std::string blank_controls(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f)
            c = ' ';
    }
    return out;
}

// A stored name as it is used: no control characters, no white space at either end, at most
// MAX_NAME characters.
std::string clean_name(std::string_view text) {
    return text::strip_spaces(text::truncate(text::strip_spaces(blank_controls(text)), MAX_NAME));
}

bool starts_formula(std::string_view name) {
    return !name.empty() && (name.front() == '=' || name.front() == '+' || name.front() == '-' ||
                             name.front() == '@');
}

} // namespace

std::string without_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\t' || c == '\r' || c == '\n')
            out += ' ';
        else if (u >= 0x20 && u != 0x7f)
            out += c;
    }
    return out;
}

std::string Names::at(std::string_view key) const {
    for (const auto& [k, name] : names)
        if (k == key)
            return name;
    if (as_is)
        return std::string(key);
    throw std::out_of_range(fmt::format("no account named for the key {}", key));
}

Names AsIs() {
    Names n;
    n.as_is = true;
    return n;
}

Names accounts(const db::Row& company) {
    Names out;
    for (const auto& a : ACCOUNTS)
        out.names.emplace_back(a.key, a.default_name);
    const std::string stored = db::column_text(company, "gl_accounts");
    if (text::strip_spaces(stored).empty())
        return out;
    json parsed;
    try {
        parsed = stored_json::loads(stored);
    } catch (const std::exception&) {
        return out; // damaged text: the defaults, and the next save replaces it
    }
    if (!parsed.is_object())
        return out;
    for (auto& [key, name] : out.names) {
        const auto it = parsed.find(key);
        if (it == parsed.end())
            continue;
        std::string kept = clean_name(stored_text(*it));
        if (!kept.empty())
            name = std::move(kept);
    }
    return out;
}

std::vector<JournalEntry> named(const std::vector<JournalEntry>& entries, const Names& names) {
    auto cents = [](double x) {
        const double r = rounding::r2(x);
        return r == 0.0 ? 0.0 : r;
    };
    std::vector<JournalEntry> out;
    out.reserve(entries.size());
    for (const auto& e : entries) {
        JournalEntry saved{e.date, e.number, e.memo, {}, {}};
        saved.lines.reserve(e.lines.size());
        for (const auto& l : e.lines)
            saved.lines.push_back({names.at(l.account), cents(l.debit), cents(l.credit)});
        out.push_back(std::move(saved));
    }
    return out;
}

json saved_json(const JournalEntry& entry) {
    json lines = json::array();
    for (const auto& l : entry.lines)
        lines.push_back(json::array({l.account, l.debit, l.credit}));
    json out = json::object();
    out["date"] = entry.date;
    out["number"] = entry.number;
    out["memo"] = entry.memo;
    out["lines"] = std::move(lines);
    return out;
}

JournalEntry saved_entry(const json& stored) {
    auto refuse = [] { return std::invalid_argument("a saved journal entry is damaged"); };
    if (!stored.is_object())
        throw refuse();
    auto text_of = [&](const char* name) {
        const auto it = stored.find(name);
        if (it == stored.end() || !it->is_string())
            throw refuse();
        return it->get<std::string>();
    };
    auto amount = [&](const json& v) {
        if (!v.is_number())
            throw refuse();
        const double x = v.get<double>();
        if (!std::isfinite(x))
            throw refuse();
        return x;
    };
    JournalEntry out;
    out.date = text_of("date");
    out.number = text_of("number");
    out.memo = text_of("memo");
    const auto lines = stored.find("lines");
    if (lines == stored.end() || !lines->is_array())
        throw refuse();
    for (const auto& l : *lines) {
        if (!l.is_array() || l.size() != 3 || !l[0].is_string())
            throw refuse();
        out.lines.push_back({l[0].get<std::string>(), amount(l[1]), amount(l[2])});
    }
    return out;
}

void save_accounts(db::Transaction& tx, std::int64_t company_id, const FormItems& form) {
    json kept = json::object();
    for (std::size_t i = 0; i < ACCOUNTS.size(); ++i) {
        const std::string field = fmt::format("gl_{}", i);
        std::string typed;
        for (const auto& [k, v] : form)
            if (k == field) {
                typed = v;
                break;
            }
        // Compared with the default before the control characters go, as the name was typed.
        const std::string trimmed = text::truncate(text::strip_spaces(typed), MAX_NAME);
        if (trimmed.empty() || trimmed == ACCOUNTS[i].default_name)
            continue;
        const std::string name = text::strip_spaces(blank_controls(trimmed));
        if (name.empty())
            continue;
        // A spreadsheet opening the journal would run it; renaming it in the file would break
        // the accounting program's matching, so it is never stored.
        if (starts_formula(name))
            throw AccountNameError(
                fmt::format("The name for \"{}\" can't start with \"=\", \"+\", \"-\" or \"@\": "
                            "a spreadsheet would read it as a formula.",
                            ACCOUNTS[i].label),
                field);
        kept[ACCOUNTS[i].key] = name;
    }
    const std::string text = kept.empty() ? std::string() : stored_json::dumps(kept);
    if (tx.execute("UPDATE companies SET gl_accounts = ? WHERE id = ?", {text, company_id}) != 1)
        // Said without a place: who reads it may be a sign-in that can't open the Companies page.
        throw UserError("The company was not found: it may have been deleted. Nothing was saved.");
}

void save_accounts(db::Connection& conn, std::int64_t company_id, const FormItems& form) {
    db::in_write_transaction(conn,
                             [&](db::Transaction& tx) { save_accounts(tx, company_id, form); });
}

} // namespace tw::accountant
