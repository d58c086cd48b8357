#include "output/xlsx/xlsx_export.hpp"

#include <fmt/format.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "core/zip_memory.hpp"

namespace tw::xlsx_export {

namespace {

using json = nlohmann::ordered_json;

constexpr std::string_view XML_DECL =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr std::string_view NS_MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view NS_REL =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view NS_PKG_REL =
    "http://schemas.openxmlformats.org/package/2006/relationships";

const std::string ROOT_RELS = std::string(XML_DECL) + "<Relationships xmlns=\"" +
                              std::string(NS_PKG_REL) + "\"><Relationship Id=\"rId1\" Type=\"" +
                              std::string(NS_REL) +
                              "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";

const std::string STYLES =
    std::string(XML_DECL) + "<styleSheet xmlns=\"" + std::string(NS_MAIN) +
    "\">"
    "<numFmts count=\"1\"><numFmt numFmtId=\"164\" formatCode=\"#,##0.00\"/></numFmts>"
    "<fonts count=\"3\">"
    "<font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
    "<font><b/><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
    "<font><b/><sz val=\"14\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
    "</fonts>"
    "<fills count=\"3\">"
    "<fill><patternFill patternType=\"none\"/></fill>"
    "<fill><patternFill patternType=\"gray125\"/></fill>"
    "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFE8EEF4\"/>"
    "<bgColor indexed=\"64\"/></patternFill></fill>"
    "</fills>"
    "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
    "</cellStyleXfs>"
    "<cellXfs count=\"7\">"
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
    "applyAlignment=\"1\"><alignment indent=\"2\"/></xf>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
    "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
    "applyNumberFormat=\"1\"/>"
    "<xf numFmtId=\"164\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
    "applyNumberFormat=\"1\" applyFont=\"1\"/>"
    "<xf numFmtId=\"0\" fontId=\"2\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" "
    "applyFill=\"1\" applyAlignment=\"1\"><alignment indent=\"2\"/></xf>"
    "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyFont=\"1\" "
    "applyFill=\"1\" applyAlignment=\"1\"><alignment horizontal=\"right\"/></xf>"
    "</cellXfs>"
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>"
    "</styleSheet>";

// Decodes one UTF-8 sequence at `i`; an ill-formed one (stray byte, cut short, overlong,
// surrogate, beyond U+10FFFF) gives U+FFFD and moves on by one byte.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) {
        ++i;
        return c;
    }
    std::size_t n = 0;
    char32_t cp = 0, least = 0;
    if ((c & 0xe0) == 0xc0)
        n = 1, cp = c & 0x1f, least = 0x80;
    else if ((c & 0xf0) == 0xe0)
        n = 2, cp = c & 0x0f, least = 0x800;
    else if ((c & 0xf8) == 0xf0)
        n = 3, cp = c & 0x07, least = 0x10000;
    else {
        ++i;
        return 0xfffd;
    }
    for (std::size_t k = 1; k <= n; ++k) {
        if (i + k >= s.size() || (b(i + k) & 0xc0) != 0x80) {
            ++i;
            return 0xfffd;
        }
        cp = (cp << 6) | (b(i + k) & 0x3f);
    }
    if (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
        ++i;
        return 0xfffd;
    }
    i += n + 1;
    return cp;
}

// Characters XML 1.0 can't carry (besides the ill-formed UTF-8 already replaced), and DEL and
// the C1 controls, which it may but which have no place in a cell.
bool bad_xml(char32_t c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7f && c <= 0x9f) ||
           c == 0xfffe || c == 0xffff;
}

std::string clean_text(std::string_view s, std::size_t max_units) {
    std::string out;
    out.reserve(s.size());
    std::size_t units = 0;
    for (std::size_t i = 0; i < s.size();) {
        const char32_t c = next_code_point(s, i);
        if (bad_xml(c))
            continue;
        const std::size_t u = c > 0xffff ? 2 : 1;
        if (units + u > max_units)
            break;
        units += u;
        text::append_utf8(out, c);
    }
    return out;
}

// The value's text form before any cleaning.
std::string text_form(const json& v) {
    if (v.is_null())
        return "";
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_boolean())
        return v.get<bool>() ? "True" : "False";
    return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

bool is_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Text escaped for XML content. A carriage return is written as a character reference, which
// XML readers keep where they would turn a bare one into a line feed; an underscore that starts
// "_xHHHH_" is itself written "_x005F_", because Excel reads that pattern as an escaped
// character.
void append_escaped(std::string& out, std::string_view s, bool attribute) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += attribute ? "&quot;" : "\"";
            break;
        case '\r':
            out += "&#13;";
            break;
        case '_':
            if (!attribute && i + 6 < s.size() && s[i + 1] == 'x' && is_hex(s[i + 2]) &&
                is_hex(s[i + 3]) && is_hex(s[i + 4]) && is_hex(s[i + 5]) && s[i + 6] == '_')
                out += "_x005F_";
            else
                out += '_';
            break;
        default:
            out += c;
        }
    }
}

std::string number_text(const json& v) {
    if (v.is_number_integer())
        return std::to_string(v.get<std::int64_t>());
    if (v.is_number_unsigned())
        return std::to_string(v.get<std::uint64_t>());
    return stored_json::float_repr(v.get<double>());
}

bool finite_num(const json& v) {
    return !v.is_number_float() || std::isfinite(v.get<double>());
}

// The characters a number shows with the number format "#,##0.00".
std::size_t shown_number_length(const json& v) {
    return text::group_thousands(fmt::format("{:.2f}", v.get<double>())).size();
}

std::string folded(const std::string& s) {
    std::string out;
    icu::UnicodeString::fromUTF8(s).foldCase().toUTF8String(out);
    return out;
}

} // namespace

bool is_num(const json& v) {
    return v.is_number();
}

std::string col(std::size_t i) {
    std::string out;
    for (std::size_t n = i + 1; n != 0; n = (n - 1) / 26)
        out.insert(out.begin(), static_cast<char>('A' + (n - 1) % 26));
    return out;
}

std::string cell_text(const json& v) {
    return clean_text(text_form(v), CELL_MAX);
}

std::string cell(std::string_view ref, const json& v, int style) {
    const bool empty = v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()) ||
                       (is_num(v) && !finite_num(v)); // a number with no value has nothing to show
    std::string out;
    if (empty) {
        if (style == S_TEXT)
            return out;
        out.append("<c r=\"").append(ref).append("\" s=\"").append(std::to_string(style));
        return out.append("\"/>");
    }
    if (is_num(v)) {
        if (style == S_TEXT)
            style = S_NUM;
        else if (style == S_BOLD || style == S_HEAD || style == S_HEAD_R)
            style = S_BOLD_NUM;
        out.append("<c r=\"").append(ref).append("\" s=\"").append(std::to_string(style));
        return out.append("\"><v>").append(number_text(v)).append("</v></c>");
    }
    out.append("<c r=\"").append(ref).append("\" s=\"").append(std::to_string(style));
    out.append("\" t=\"inlineStr\"><is><t xml:space=\"preserve\">");
    append_escaped(out, cell_text(v), false);
    return out.append("</t></is></c>");
}

std::vector<SheetRow> rows_from_report(const json& rep) {
    std::vector<SheetRow> rows;
    if (rep.contains("raw_rows") && !rep["raw_rows"].is_null()) {
        for (const auto& r : rep["raw_rows"]) {
            if (!r.is_array())
                throw json::type_error::create(302, "a raw row is not a list", &r);
            rows.push_back({r, S_TEXT, {}});
        }
        return rows;
    }
    auto one = [&](json v, int style) { rows.push_back({json::array({std::move(v)}), style, {}}); };
    one(rep.at("company").at("name"), S_TITLE);
    one(rep.at("title"), S_BOLD);
    one(rep.contains("subtitle") ? rep["subtitle"] : json(""), S_TEXT);
    for (const auto& sec : rep.at("sections")) {
        rows.push_back({json::array(), S_TEXT, {}});
        one(sec.at("heading"), S_BOLD);
        const bool kv = sec.at("kind").is_string() && sec["kind"].get<std::string>() == "kv";
        const json& data = sec.at("rows");
        SheetRow head;
        head.cells = kv ? json::array({"Item", "Amount", "Note"}) : sec.at("columns");
        if (!head.cells.is_array())
            throw json::type_error::create(302, "the columns are not a list", &sec);
        for (std::size_t j = 0; j < head.cells.size(); ++j) {
            bool number = false;
            for (const auto& r : data)
                if (r.is_array() && r.size() > j && is_num(r[j])) {
                    number = true;
                    break;
                }
            head.styles.push_back(number ? S_HEAD_R : S_HEAD);
        }
        rows.push_back(std::move(head));
        for (const auto& r : data) {
            if (!r.is_array())
                throw json::type_error::create(302, "a section row is not a list", &r);
            rows.push_back({r, S_TEXT, {}});
        }
        if (!kv && sec.contains("totals") && sec["totals"].is_array() && !sec["totals"].empty())
            rows.push_back({sec["totals"], S_BOLD, {}});
    }
    if (rep.contains("notes") && !rep["notes"].is_null())
        for (const auto& n : rep["notes"])
            one("Note: " + text_form(n), S_TEXT);
    return rows;
}

std::string sheet_xml(const json& rep) {
    const auto rows = rows_from_report(rep);
    std::string data;
    data.reserve(rows.size() * 200);
    std::vector<std::size_t> measure; // 0: nothing measured
    std::vector<bool> measured;
    std::size_t columns = 1;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const SheetRow& row = rows[i];
        const std::string number = std::to_string(i + 1);
        data.append("<row r=\"").append(number).append("\">");
        const std::size_t n = row.cells.size();
        columns = std::max(columns, n);
        if (n >= 2 && measure.size() < n) {
            measure.resize(n, 0);
            measured.resize(n, false);
        }
        for (std::size_t j = 0; j < n; ++j) {
            const json& v = row.cells[j];
            const int style = row.styles.empty() ? row.style : row.styles.at(j);
            data.append(cell(col(j) + number, v, style));
            if (n < 2 || v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty()))
                continue;
            if (is_num(v) && !finite_num(v))
                continue;
            const std::size_t len = is_num(v) ? shown_number_length(v) : text::length(text_form(v));
            measure[j] = std::max(measure[j], len);
            measured[j] = true;
        }
        data.append("</row>");
    }
    std::string out;
    out.reserve(data.size() + 1024);
    out.append(XML_DECL).append("<worksheet xmlns=\"").append(NS_MAIN);
    out.append("\" xmlns:r=\"").append(NS_REL).append("\">");
    out.append("<sheetPr><pageSetUpPr fitToPage=\"1\"/></sheetPr><cols>");
    for (std::size_t j = 0; j < columns; ++j) {
        const std::size_t m = j < measured.size() && measured[j] ? measure[j] : 8;
        const std::size_t width = std::min<std::size_t>(std::max<std::size_t>(m, 8) + 3, 60);
        out.append(fmt::format("<col min=\"{0}\" max=\"{0}\" width=\"{1}.0\" customWidth=\"1\"/>",
                               j + 1, width));
    }
    out.append("</cols><sheetData>").append(data).append("</sheetData>");
    out.append("<pageMargins left=\"0.5\" right=\"0.5\" top=\"0.6\" bottom=\"0.6\" "
               "header=\"0.3\" footer=\"0.3\"/>");
    out.append("<pageSetup orientation=\"landscape\" fitToWidth=\"1\" fitToHeight=\"0\"/>");
    return out.append("</worksheet>");
}

std::string sheet_name(const json& title) {
    std::string name = title.is_null() ? "" : clean_text(text_form(title), std::string::npos);
    for (char& c : name)
        if (std::string_view("[]:*?/\\").find(c) != std::string_view::npos)
            c = ' ';
    name = text::truncate(text::strip_spaces(name), 31);
    // Excel refuses a name that begins or ends with an apostrophe.
    if (name.empty() || name.front() == '\'' || name.back() == '\'')
        return "Report";
    return name;
}

std::string build(const json& rep) {
    return build_workbook({{rep.at("title"), rep}});
}

std::string build_workbook(const std::vector<std::pair<json, json>>& sheets) {
    std::vector<std::string> names, taken;
    for (const auto& [title, rep] : sheets) {
        std::string n = sheet_name(title);
        if (std::find(taken.begin(), taken.end(), folded(n)) != taken.end()) {
            const std::string stem = text::truncate(n, 28);
            for (int k = 2;; ++k) {
                n = stem + " " + std::to_string(k);
                if (std::find(taken.begin(), taken.end(), folded(n)) == taken.end())
                    break;
            }
        }
        taken.push_back(folded(n));
        names.push_back(n);
    }

    std::string types = std::string(XML_DECL) +
                        "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                        "content-types\">"
                        "<Default Extension=\"rels\" ContentType=\"application/"
                        "vnd.openxmlformats-package.relationships+xml\"/>"
                        "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                        "<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                        "vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    std::string workbook = std::string(XML_DECL) + "<workbook xmlns=\"" + std::string(NS_MAIN) +
                           "\" xmlns:r=\"" + std::string(NS_REL) + "\"><sheets>";
    std::string rels =
        std::string(XML_DECL) + "<Relationships xmlns=\"" + std::string(NS_PKG_REL) + "\">";
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::size_t n = k + 1;
        types += fmt::format("<Override PartName=\"/xl/worksheets/sheet{}.xml\" "
                             "ContentType=\"application/"
                             "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>",
                             n);
        workbook += "<sheet name=\"";
        append_escaped(workbook, names[k], true);
        workbook += fmt::format("\" sheetId=\"{0}\" r:id=\"rId{0}\"/>", n);
        rels += fmt::format("<Relationship Id=\"rId{0}\" Type=\"{1}/worksheet\" "
                            "Target=\"worksheets/sheet{0}.xml\"/>",
                            n, NS_REL);
    }
    types += "<Override PartName=\"/xl/styles.xml\" ContentType=\"application/"
             "vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/></Types>";
    workbook += "</sheets></workbook>";
    rels += fmt::format("<Relationship Id=\"rIdStyles\" Type=\"{}/styles\" Target=\"styles.xml\"/>"
                        "</Relationships>",
                        NS_REL);

    std::vector<std::pair<std::string, std::string>> parts;
    parts.reserve(5 + sheets.size());
    parts.emplace_back("[Content_Types].xml", std::move(types));
    parts.emplace_back("_rels/.rels", ROOT_RELS);
    parts.emplace_back("xl/workbook.xml", std::move(workbook));
    parts.emplace_back("xl/_rels/workbook.xml.rels", std::move(rels));
    parts.emplace_back("xl/styles.xml", STYLES);
    for (std::size_t k = 0; k < sheets.size(); ++k)
        parts.emplace_back(fmt::format("xl/worksheets/sheet{}.xml", k + 1),
                           sheet_xml(sheets[k].second));
    // 2000-01-01 on every entry: the same reports always give the same bytes
    return zip_memory::write(parts, zip_memory::Method::deflated, std::time_t{946684800});
}

} // namespace tw::xlsx_export
