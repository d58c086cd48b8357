#include "views/shared/report_page.hpp"

#include "core/money.hpp"
#include "core/product.hpp"
#include "store/setting_keys.hpp"

namespace tw::views {

namespace {

using json = nlohmann::ordered_json;

json shown(const json& v) {
    if (v.is_number_float())
        return {{"text", money::grouped(v.get<double>())}, {"num", true}};
    if (v.is_number())
        return {{"text", v.dump()}, {"num", true}};
    if (v.is_string())
        return {{"text", v.get<std::string>()}, {"num", false}};
    return {{"text", ""}, {"num", false}};
}

json shown_row(const json& fields) {
    json cells = json::array();
    for (const auto& v : fields)
        cells.push_back(shown(v));
    return {{"cells", cells}};
}

} // namespace

json report_sections(const json& rep) {
    json out = json::array();
    for (const auto& sec : rep.value("sections", json::array())) {
        const bool kv = sec.value("kind", std::string()) == "kv";
        json rows = json::array();
        for (const auto& r : sec.value("rows", json::array()))
            rows.push_back(shown_row(r));
        json totals = json::array();
        if (!kv && sec.contains("totals") && sec["totals"].is_array() && !sec["totals"].empty())
            totals.push_back(shown_row(sec["totals"]));
        out.push_back({{"heading", sec.value("heading", json(""))},
                       {"columns", kv ? json::array({"Item", "Amount", "Note"})
                                      : sec.value("columns", json::array())},
                       {"rows", rows},
                       {"totals", totals}});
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
