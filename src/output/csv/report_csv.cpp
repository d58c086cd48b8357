/*
 * Turns a report's JSON into CSV by walking it in order: three title lines, each section after a
 * blank line, then the notes. Each row goes through line, which passes each value through field to
 * be guarded, written and quoted. A missing company, title, section list or section part throws
 * from at(); the subtitle, totals and notes may be left out.
 */
#include "output/csv/report_csv.hpp"

#include <vector>

#include "core/stored_json.hpp"
#include "output/csv/cells.hpp"

namespace tw::csv {

namespace {

using json = nlohmann::ordered_json;

// A number is written as its digits and stays a number ("-12.5"); only text cells, the report's
// strings, are guarded against being read as a formula.
std::string field(const json& v) {
    std::string text;
    if (v.is_null())
        text = "";
    else if (v.is_string())
        text = cells::csv_text(v.get_ref<const std::string&>());
    else if (v.is_boolean())
        text = v.get<bool>() ? "True" : "False";
    else if (v.is_number_float())
        text = stored_json::float_repr(v.get<double>());
    else
        text = v.dump();
    // Quoting comes last, so it also covers an apostrophe added by the guard.
    return cells::csv_quoted(text);
}

std::string line(const std::vector<json>& fields) {
    // A lone empty field is written as a quoted empty one; a bare line end would look like the
    // blank line that separates sections.
    if (fields.size() == 1 && field(fields[0]).empty())
        return "\"\"\r\n";
    std::string out;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            out += ',';
        out += field(fields[i]);
    }
    return out + "\r\n";
}

std::vector<json> as_fields(const json& row) {
    std::vector<json> out;
    for (const auto& v : row)
        out.push_back(v);
    return out;
}

} // namespace

std::string report_text(const json& report) {
    std::string out;
    out += line({report.at("company").at("name")});
    out += line({report.at("title")});
    out += line({report.value("subtitle", json(""))});
    for (const auto& sec : report.at("sections")) {
        out += "\r\n";
        out += line({sec.at("heading")});
        const auto& rows = sec.at("rows");
        // A "kv" section has fixed column names, so its own columns and totals aren't read.
        if (sec.at("kind") == "kv") {
            out += line({"Item", "Amount", "Note"});
            for (const auto& row : rows)
                out += line(as_fields(row));
            continue;
        }
        out += line(as_fields(sec.at("columns")));
        for (const auto& row : rows)
            out += line(as_fields(row));
        if (sec.contains("totals") && sec["totals"].is_array() && !sec["totals"].empty())
            out += line(as_fields(sec["totals"]));
    }
    if (report.contains("notes"))
        for (const auto& note : report["notes"])
            out += line({"Note: " + note.get<std::string>()});
    return out;
}

} // namespace tw::csv
