#include "output/xlsx/report_workbook.hpp"

#include <fmt/format.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "core/text.hpp"
#include "output/cells.hpp"

namespace tw::xlsx {

namespace {

using json = nlohmann::ordered_json;

// A scratch file next to nothing else of ours: libxlsxwriter only writes to a path.
std::filesystem::path scratch_path() {
    char name[] = "/tmp/tw-xlsx-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd < 0)
        throw std::runtime_error("The Excel file could not be made.");
    ::close(fd);
    return name;
}

struct Sheet {
    lxw_worksheet* ws;
    lxw_format* bold;
    lxw_format* money;
    lxw_format* money_bold;
    lxw_format* text;      // the Text format, for a text that looks like a formula
    lxw_format* text_bold; // the same, bold
    lxw_row_t row = 0;

    void cell(lxw_col_t col, const json& v, bool strong) {
        if (v.is_number_integer() || v.is_number_unsigned()) {
            worksheet_write_number(ws, row, col, v.get<double>(), strong ? bold : nullptr);
        } else if (v.is_number_float()) {
            const double d = v.get<double>();
            if (std::isfinite(d))
                worksheet_write_number(ws, row, col, d, strong ? money_bold : money);
        } else if (v.is_boolean()) {
            worksheet_write_boolean(ws, row, col, v.get<bool>(), strong ? bold : nullptr);
        } else if (v.is_string()) {
            const auto& s = v.get_ref<const std::string&>();
            if (!s.empty())
                worksheet_write_string(ws, row, col, s.c_str(),
                                       cells::looks_like_formula(s) ? (strong ? text_bold : text)
                                       : strong                     ? bold
                                                                    : nullptr);
        }
    }
    void line(const json& fields, bool strong = false) {
        if (fields.is_array()) {
            lxw_col_t col = 0;
            for (const auto& v : fields)
                cell(col++, v, strong);
        } else {
            cell(0, fields, strong);
        }
        ++row;
    }
};

void fill(Sheet& s, const json& report) {
    s.line(json::array({report.at("company").value("name", json(""))}), true);
    s.line(json::array({report.value("title", json(""))}), true);
    s.line(json::array({report.value("subtitle", json(""))}));
    for (const auto& sec : report.value("sections", json::array())) {
        ++s.row;
        s.line(json::array({sec.value("heading", json(""))}), true);
        if (sec.value("kind", std::string()) == "kv")
            s.line(json::array({"Item", "Amount", "Note"}), true);
        else
            s.line(sec.value("columns", json::array()), true);
        for (const auto& r : sec.value("rows", json::array()))
            s.line(r);
        if (sec.value("kind", std::string()) != "kv" && sec.contains("totals") &&
            sec["totals"].is_array() && !sec["totals"].empty())
            s.line(sec["totals"], true);
    }
    for (const auto& note : report.value("notes", json::array()))
        s.line(json::array({"Note: " + note.get<std::string>()}));
}

// The built-in number format "@" (Text): what is typed in such a cell stays text.
constexpr std::uint8_t TEXT_FORMAT = 49;

// The most characters Excel keeps in one cell.
constexpr std::size_t CELL_MAX = 32767;
// Column widths follow the contents, within what stays readable on screen.
constexpr double MIN_WIDTH = 8, MAX_WIDTH = 60;

// The worksheet's name from the report's title: Excel refuses []:*?/\ and names over 31
// characters.
std::string sheet_name(const json& report) {
    std::string title;
    if (report.contains("title") && report["title"].is_string())
        title = report["title"].get<std::string>();
    for (char& c : title)
        if (std::string_view("[]:*?/\\").find(c) != std::string_view::npos)
            c = ' ';
    title = text::truncate(text::strip(title), 31);
    // Nor may a name start or end with an apostrophe; such a title gets the plain name.
    if (title.empty() || title.front() == '\'' || title.back() == '\'')
        return "Report";
    return title;
}

// Text without control characters (C0 but tab, line feed and carriage return; DEL; C1), which
// have no place in a cell and some of which XML can't carry.
std::string without_controls(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0x7f)
            continue;
        if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(s[i + 1]) <= 0x9f) {
            ++i;
            continue;
        }
        out += s[i];
    }
    return out;
}

// What a raw cell shows as text; nothing for an empty cell.
std::string raw_text(const json& v) {
    if (v.is_null())
        return "";
    if (v.is_string())
        return text::truncate(without_controls(v.get_ref<const std::string&>()), CELL_MAX);
    if (v.is_boolean())
        return v.get<bool>() ? "True" : "False";
    return text::truncate(without_controls(v.dump()), CELL_MAX);
}

// Exactly the report's rows from the first row down, nothing added: a sheet meant to be filled
// in and read back by its column names.
void fill_raw(lxw_worksheet* ws, lxw_format* number, lxw_format* text, const json& rows) {
    std::vector<std::size_t> widest;
    lxw_row_t r = 0;
    for (const auto& row : rows) {
        if (!row.is_array()) {
            ++r;
            continue;
        }
        lxw_col_t c = 0;
        for (const auto& v : row) {
            std::size_t width = 0;
            if (v.is_number()) {
                const double d = v.get<double>();
                // Excel has no cell for an infinite or undefined number: it stays empty.
                if (std::isfinite(d)) {
                    worksheet_write_number(ws, r, c, d, number);
                    width = text::group_thousands(fmt::format("{:.2f}", d)).size();
                }
            } else if (const std::string s = raw_text(v); !s.empty()) {
                worksheet_write_string(ws, r, c, s.c_str(),
                                       cells::looks_like_formula(s) ? text : nullptr);
                width = text::length(s);
            }
            if (widest.size() <= c)
                widest.resize(c + 1, 0);
            widest[c] = std::max(widest[c], width);
            ++c;
        }
        ++r;
    }
    for (lxw_col_t c = 0; c < widest.size(); ++c)
        worksheet_set_column(ws, c, c,
                             std::clamp(static_cast<double>(widest[c]) + 2, MIN_WIDTH, MAX_WIDTH),
                             nullptr);
    worksheet_set_landscape(ws);
    worksheet_fit_to_pages(ws, 1, 0);
}

} // namespace

std::string report_workbook(const json& report) {
    const auto path = scratch_path();
    struct Cleanup {
        std::filesystem::path p;
        ~Cleanup() {
            std::error_code ec;
            std::filesystem::remove(p, ec);
        }
    } cleanup{path};

    lxw_workbook* wb = workbook_new(path.c_str());
    if (!wb)
        throw std::runtime_error("The Excel file could not be made.");
    lxw_doc_properties props{};
    props.created = 946684800; // 2000-01-01: the same report always gives the same bytes
    workbook_set_properties(wb, &props);
    if (report.contains("raw_rows") && !report["raw_rows"].is_null()) {
        lxw_worksheet* ws = workbook_add_worksheet(wb, sheet_name(report).c_str());
        if (!ws)
            throw std::runtime_error("The Excel file could not be made.");
        lxw_format* number = workbook_add_format(wb);
        format_set_num_format(number, "#,##0.00");
        lxw_format* text = workbook_add_format(wb);
        format_set_num_format_index(text, TEXT_FORMAT);
        fill_raw(ws, number, text, report["raw_rows"]);
    } else {
        Sheet s{workbook_add_worksheet(wb, "Report"),
                workbook_add_format(wb),
                workbook_add_format(wb),
                workbook_add_format(wb),
                workbook_add_format(wb),
                workbook_add_format(wb)};
        format_set_bold(s.bold);
        // A text cell is never a formula as the file stands; the Text format keeps one that
        // looks like a formula text when someone opens the cell and presses Enter.
        format_set_num_format_index(s.text, TEXT_FORMAT);
        format_set_num_format_index(s.text_bold, TEXT_FORMAT);
        format_set_bold(s.text_bold);
        format_set_num_format(s.money, "#,##0.00");
        format_set_num_format(s.money_bold, "#,##0.00");
        format_set_bold(s.money_bold);
        worksheet_set_column(s.ws, 0, 0, 34, nullptr);
        worksheet_set_column(s.ws, 1, 20, 14, nullptr);
        fill(s, report);
    }
    if (workbook_close(wb) != LXW_NO_ERROR)
        throw std::runtime_error("The Excel file could not be made.");

    std::ifstream in(path, std::ios::binary);
    std::ostringstream buf;
    buf << in.rdbuf();
    if (!in.good() && !in.eof())
        throw std::runtime_error("The Excel file could not be made.");
    return buf.str();
}

} // namespace tw::xlsx
