#include "timekeeping/timeclock/guess.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "timekeeping/timeclock/layouts.hpp"

namespace tw::timeclock {

namespace {

// A heading longer than this matches none of the forms; it is not looked at further.
constexpr std::size_t MAX_HEADING = 200;

std::size_t field(std::string_view key) {
    for (std::size_t i = 0; i < COLUMN_COUNT; ++i)
        if (key == COLUMN_FIELDS[i])
            return i;
    return COLUMN_COUNT; // never: the keys below are all of COLUMN_FIELDS
}

std::optional<std::int64_t>& col(Mapping& m, std::string_view key) {
    return m.columns[field(key)];
}

const std::string NO_CELL;

const std::string& cell(const std::vector<std::string>& row, std::size_t i) {
    return i < row.size() ? row[i] : NO_CELL;
}

bool ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// "#1001" or "1001": an ID column's numbers, ASCII digits only.
bool id_number(std::string_view v) {
    if (!v.empty() && v[0] == '#')
        v.remove_prefix(1);
    return !v.empty() && std::all_of(v.begin(), v.end(), ascii_digit);
}

// A normalised cell of data: digits, points and blanks only (slashes, colons and dashes were
// made blanks), so "10/14/2026" and "8:00" are data and "8:00 am" or "#" are not.
bool data_like(std::string_view normalised) {
    if (normalised.empty())
        return true; // an empty cell counts as "0"
    return std::all_of(normalised.begin(), normalised.end(),
                       [](char c) { return ascii_digit(c) || c == '.' || c == ' '; });
}

bool matches(std::string_view key, const std::string& heading) {
    return !heading.empty() && heading.size() <= MAX_HEADING && guess_matches(key, heading);
}

} // namespace

std::string normalise(std::string_view cell_text) {
    std::string out;
    out.reserve(cell_text.size());
    bool blank = false;
    for (char raw : cell_text) {
        char c = raw >= 'A' && raw <= 'Z' ? char(raw - 'A' + 'a') : raw;
        const bool kept = (c >= 'a' && c <= 'z') || ascii_digit(c) || c == '#' || c == '.';
        if (!kept) {
            blank = true; // every other character, UTF-8 bytes included, is a blank
            continue;
        }
        if (blank && !out.empty())
            out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

Mapping guess_mapping(const Grid& rows) {
    Mapping m = MAPPING_DEFAULTS;
    if (rows.empty())
        return m;

    const std::vector<std::string>& first = rows.front();
    const std::size_t width = std::min(first.size(), MAX_SELECT_COLUMNS);
    std::vector<std::string> head(width);
    for (std::size_t i = 0; i < width; ++i)
        head[i] = normalise(first[i]);

    // The 50 rows after the heading, blank ones dropped; nothing further down is read.
    std::vector<std::vector<std::string>> sample;
    for (std::size_t r = 1; r < rows.size() && r <= GUESS_SAMPLE_ROWS; ++r) {
        auto row = rows.row(r);
        if (std::any_of(row.begin(), row.end(),
                        [](const std::string& c) { return !text::strip_spaces(c).empty(); }))
            sample.push_back(std::move(row));
    }
    std::vector<bool> numeric(width, false);
    for (std::size_t i = 0; i < width; ++i) {
        bool any = false;
        bool all = true;
        for (const auto& row : sample) {
            const std::string v = text::strip_spaces(cell(row, i));
            if (v.empty())
                continue;
            any = true;
            if (!id_number(v)) {
                all = false;
                break;
            }
        }
        numeric[i] = any && all;
    }

    std::vector<bool> used(width, false);
    // A column of numbers headed like an ID or a name is the ID, never the name.
    for (std::size_t i = 0; i < width; ++i) {
        const std::string& h = head[i];
        if (!h.empty() && numeric[i] &&
            (matches("col_emp_id", h) || matches("col_name", h) || h == "emp" || h == "employee")) {
            col(m, "col_emp_id") = std::int64_t(i);
            used[i] = true;
            break;
        }
    }

    for (const char* key : COLUMN_GUESS_ORDER) {
        auto& picked = col(m, key);
        if (picked)
            continue;
        const std::string_view k = key;
        const bool name_field = k == "col_first" || k == "col_last" || k == "col_name";
        std::vector<std::size_t> candidates;
        for (std::size_t i = 0; i < width; ++i)
            if (!used[i] && matches(k, head[i]) && !(name_field && numeric[i]))
                candidates.push_back(i);
        if (k == "col_name")
            std::stable_partition(candidates.begin(), candidates.end(), [&](std::size_t i) {
                return head[i].find("name") != std::string::npos;
            });
        if (!candidates.empty()) {
            picked = std::int64_t(candidates.front());
            used[candidates.front()] = true;
        }
    }

    auto& hours = col(m, "col_hours");
    auto& ot = col(m, "col_ot_hours");
    if (ot) {
        std::optional<std::size_t> regular;
        for (std::size_t i = 0; i < width && !regular; ++i)
            if (!used[i] && !head[i].empty() && head[i].size() <= MAX_HEADING &&
                regular_hours_heading(head[i]))
                regular = i;
        if (!hours && regular) {
            hours = std::int64_t(*regular); // regular and overtime side by side
        } else if (hours) {
            // A Total column already holds the overtime; a plain Hours column beside an
            // overtime column is the owner's question.
            hours.reset();
            for (std::size_t i = 0; i < width && !hours; ++i)
                if (!head[i].empty() && head[i].size() <= MAX_HEADING &&
                    total_hours_heading(head[i]))
                    hours = std::int64_t(i);
            ot.reset();
        }
        if (!hours)
            ot.reset();
    }

    // A first row of numbers, dates and times is data. Every cell counts here, also past the
    // columns the guess looks at.
    bool all_empty = true;
    bool all_data = true;
    for (std::size_t i = 0; i < first.size() && (all_empty || all_data); ++i) {
        const std::string n = i < width ? head[i] : normalise(first[i]);
        all_empty = all_empty && n.empty();
        all_data = all_data && data_like(n);
    }
    if (all_empty || all_data)
        m.header = false;

    if (hours && !col(m, "col_in") && !col(m, "col_out"))
        m.layout = "hours";
    return m;
}

std::vector<ColumnChoice> columns(const Grid& rows, bool header, std::int64_t skip_rows) {
    const std::size_t skip = skip_rows > 0 ? std::size_t(skip_rows) : 0;
    std::vector<ColumnChoice> out;
    if (skip >= rows.size())
        return out;
    std::size_t width = 0;
    for (std::size_t r = skip; r < rows.size() && r < skip + GUESS_SAMPLE_ROWS; ++r)
        width = std::max(width, rows[r].size());
    width = std::min(width, MAX_SELECT_COLUMNS);
    const auto& top = rows[skip];
    for (std::size_t i = 0; i < width; ++i) {
        const std::string letter = col_letter(std::int64_t(i));
        const std::string& h = header ? cell(top, i) : NO_CELL;
        out.push_back({std::to_string(i), h.empty() ? "Column " + letter : letter + ": " + h});
    }
    return out;
}

std::optional<HoursOtQuestion> hours_ot_question(const Grid& rows, const Mapping& m) {
    if (rows.empty() || !m.header || m.column("col_hours") || m.column("col_ot_hours"))
        return std::nullopt;
    const std::size_t skip = m.skip_rows > 0 ? std::size_t(m.skip_rows) : 0;
    if (rows.size() <= skip)
        return std::nullopt;
    const auto& top = rows[skip];
    const std::size_t width = std::min(top.size(), MAX_SELECT_COLUMNS);
    std::vector<std::string> labels(width);
    std::vector<std::string> heads(width);
    for (std::size_t i = 0; i < width; ++i) {
        labels[i] = text::strip_spaces(top[i]);
        heads[i] = normalise(labels[i]);
    }
    for (const std::string& h : heads)
        if (!h.empty() && h.size() <= MAX_HEADING && total_hours_heading(h))
            return std::nullopt; // a Total column settles it
    std::optional<std::size_t> hours_at;
    std::optional<std::size_t> ot_at;
    for (std::size_t i = 0; i < width; ++i) {
        if (!hours_at && matches("col_hours", heads[i]))
            hours_at = i;
        if (!ot_at && matches("col_ot_hours", heads[i]))
            ot_at = i;
    }
    if (!hours_at || !ot_at)
        return std::nullopt;
    return HoursOtQuestion{std::int64_t(*hours_at), std::int64_t(*ot_at), labels[*hours_at],
                           labels[*ot_at]};
}

Mapping apply_hours_ot_answer(const Mapping& m, const std::optional<HoursOtQuestion>& q,
                              std::string_view answer) {
    if (!q || (answer != "total" && answer != "regular") || m.column("col_hours") ||
        m.column("col_ot_hours"))
        return m;
    Mapping out = m;
    col(out, "col_hours") = q->hours;
    if (answer == "regular")
        col(out, "col_ot_hours") = q->ot;
    else
        col(out, "col_ot_hours").reset();
    if (!out.column("col_in") || !out.column("col_out"))
        out.layout = "hours";
    return out;
}

} // namespace tw::timeclock
