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
    if (v.is_number_float())
        append_cell_html(out, money::grouped(v.get<double>()), true, total);
    else if (v.is_number())
        append_cell_html(out, v.dump(), true, total);
    else if (v.is_string())
        append_cell_html(out, v.get_ref<const std::string&>(), false, total);
    else
        append_cell_html(out, "", false, total);
}

void append_row(std::string& out, const json& fields, bool total) {
    open_row_html(out, total);
    for (const auto& v : fields)
        append_shown(out, v, total);
    close_row_html(out, total);
}

// A social security number as the reports show it, masked or whole: "XXX-XX-2201",
// "123-45-6789".
bool is_ssn(std::string_view text) {
    if (text.size() != 11 || text[3] != '-' || text[6] != '-')
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (i != 3 && i != 6 && !(text[i] == 'X' || (text[i] >= '0' && text[i] <= '9')))
            return false;
    return true;
}

} // namespace

void append_cell_html(std::string& out, std::string_view text, bool num, bool total) {
    out += total ? "<th" : "<td";
    if (num)
        out += " class=\"num\"";
    else if (is_ssn(text))
        out += " class=\"ssn\""; // one line at any width: never "XXX-/XX-/2201"
    out += '>';
    out += text::escape_html(text);
    out += total ? "</th>" : "</td>";
}

void open_row_html(std::string& out, bool total) {
    out += total ? "<tfoot><tr>" : "<tr>";
}

void close_row_html(std::string& out, bool total) {
    out += total ? "</tr></tfoot>" : "</tr>";
}

json report_sections(const json& rep) {
    json out = json::array();
    for (const auto& sec : rep.value("sections", json::array())) {
        const bool kv = sec.value("kind", std::string()) == "kv";
        std::string rows;
        for (const auto& r : sec.value("rows", json::array()))
            append_row(rows, r, false);
        std::string totals;
        if (!kv && sec.contains("totals") && sec["totals"].is_array() && !sec["totals"].empty())
            append_row(totals, sec["totals"], true);
        out.push_back({{"heading", sec.value("heading", json(""))},
                       {"columns", kv ? json::array({"Item", "Amount", "Note"})
                                      : sec.value("columns", json::array())},
                       {"rows_html", std::move(rows)},
                       {"totals_html", std::move(totals)}});
    }
    return out;
}

std::string program_name(const web::Request& rq) {
    auto it = rq.g.settings.find(setting_keys::APP_NAME);
    if (it != rq.g.settings.end() && !it->second.empty())
        return it->second;
    return product::NAME;
}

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
