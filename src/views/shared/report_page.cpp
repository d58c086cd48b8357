/*
 * Turns a report's JSON into the headings, column names and HTML rows that a page puts in its
 * tables. A section becomes one table or two, by its number of columns, and the same list of
 * positions picks the column names, row cells and totals of a table, which keeps them in line.
 * Rows are appended to one growing string, and cells are escaped on the way in. Two small helpers
 * give the program's shown name and a worksheet link's arguments.
 */
#include "views/shared/report_page.hpp"

#include "core/money.hpp"
#include "core/product.hpp"
#include "core/text.hpp"
#include "store/setting_keys.hpp"

namespace tw::views {

namespace {

using json = nlohmann::ordered_json;

// A stored cell as the page shows it: amounts with thousands commas, counts as written, both
// set right; text as it is.
void append_shown(std::string& out, const json& v, bool total) {
    // Floats are tested first because `is_number` is true for them too: 1234.0 is grouped as an
    // amount, while the integer 1234 is written as it stands.
    if (v.is_number_float())
        append_cell_html(out, money::grouped(v.get<double>()), true, total);
    else if (v.is_number())
        append_cell_html(out, v.dump(), true, total);
    else if (v.is_string())
        append_cell_html(out, v.get_ref<const std::string&>(), false, total);
    else
        append_cell_html(out, "", false, total);
}

// The cells of `fields` at the positions `columns`; a short row is drawn as it is.
void append_row(std::string& out, const json& fields, const std::vector<std::size_t>& columns,
                bool total) {
    open_row_html(out, total);
    for (const std::size_t at : columns)
        if (at < fields.size())
            append_shown(out, fields[at], total);
    close_row_html(out, total);
}

// The most columns of figures a table shows side by side within a 1024 px window.
constexpr std::size_t MAX_PAGE_COLUMNS = 15;

// A social security number as the reports show it, masked or whole: "XXX-XX-2201",
// "123-45-6789".
bool is_ssn(std::string_view text) {
    // The length is checked first, which keeps positions 3 and 6 in range.
    if (text.size() != 11 || text[3] != '-' || text[6] != '-')
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != 3 && i != 6 && !(text[i] == 'X' || (text[i] >= '0' && text[i] <= '9')))
            return false;
    return true;
}

} // namespace

// A numeric cell is never tested for the number pattern, so `num` wins over the "ssn" class.
void append_cell_html(std::string& out, std::string_view text, bool num, bool total) {
    out += total ? "<th" : "<td";
    if (num)
        out += " class=\"num\"";
    else if (is_ssn(text))
        out += " class=\"ssn\""; // one line at any width: never "XXX-/XX-/2201"
    out += '>';
    // Callers pass plain text; text escaped beforehand would show its entities on the page.
    out += text::escape_html(text);
    out += total ? "</th>" : "</td>";
}

// A totals row brings its own tfoot, so the row must be closed with the same `total` it was opened
// with.
void open_row_html(std::string& out, bool total) {
    out += total ? "<tfoot><tr>" : "<tr>";
}

void close_row_html(std::string& out, bool total) {
    out += total ? "</tr></tfoot>" : "</tr>";
}

std::vector<std::vector<std::size_t>> page_column_parts(std::size_t count) {
    std::vector<std::size_t> first;
    for (std::size_t at = 0; at < count; ++at)
        first.push_back(at);
    if (count <= MAX_PAGE_COLUMNS)
        return {first};
    // With 16 columns the split is 8: the first part holds 0 to 7, the second 0 and 8 to 15.
    // Column 0 is repeated so that the rows of the second table can still be told apart. With an
    // odd count the first part takes the extra column before that repeat: 17 splits at 9.
    const std::size_t split = (count + 1) / 2;
    std::vector<std::size_t> second{0};
    second.insert(second.end(), first.begin() + std::ptrdiff_t(split), first.end());
    first.resize(split);
    return {first, second};
}

json report_sections(const json& rep) {
    json out = json::array();
    for (const auto& sec : rep.value("sections", json::array())) {
        const bool kv = sec.value("kind", std::string()) == "kv";
        // A "kv" section has these three fixed columns whatever it carries itself, and its totals
        // are passed over below.
        const json columns =
            kv ? json::array({"Item", "Amount", "Note"}) : sec.value("columns", json::array());
        const std::string heading = sec.value("heading", std::string());
        const auto parts = page_column_parts(columns.size());
        for (std::size_t part = 0; part < parts.size(); ++part) {
            const auto& at = parts[part];
            std::string rows;
            for (const auto& r : sec.value("rows", json::array()))
                append_row(rows, r, at, false);
            std::string totals;
            // Missing or empty totals leave the string empty, so no bare tfoot is drawn.
            if (!kv && sec.contains("totals") && sec["totals"].is_array() && !sec["totals"].empty())
                append_row(totals, sec["totals"], at, true);
            json shown_columns = json::array();
            for (const std::size_t c : at)
                shown_columns.push_back(columns[c]);
            out.push_back({{"heading", part == 0 ? heading : heading + std::string(CONTINUED)},
                           {"columns", std::move(shown_columns)},
                           {"rows_html", std::move(rows)},
                           {"totals_html", std::move(totals)}});
        }
    }
    return out;
}

std::string program_name(const web::Request& rq) {
    auto it = rq.g.settings.find(setting_keys::APP_NAME);
    // A name saved as empty counts as not set.
    if (it != rq.g.settings.end() && !it->second.empty())
        return it->second;
    return product::NAME;
}

// A zero quarter or month and an empty period mean none and are left out: a link for quarter 2 of
// 2027 gives only `kind`, `year` and `quarter`.
nlohmann::ordered_json worksheet_args(const filings::Link& link) {
    nlohmann::ordered_json values = {{"kind", link.kind}, {"year", link.year}};
    if (link.quarter)
        values["quarter"] = link.quarter;
    if (link.month)
        values["month"] = link.month;
    if (!link.period.empty())
        values["period"] = link.period;
    return values;
}

} // namespace tw::views
