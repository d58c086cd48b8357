#include "views/taxpay/agencies.hpp"

#include "core/text.hpp"
#include "security/users.hpp"
#include "taxes/taxpay/facts.hpp"
#include "views/shared/pages.hpp"

namespace tw::views::taxpay_agencies {

namespace {

// A default no paper of the agency confirms says so at the start of its source.
constexpr std::string_view UNVERIFIED = "UNVERIFIED";

// The page's groups with their details, in the order of the details table; the city tax due
// day belongs to no agency's group and has a box of its own.
std::vector<std::pair<std::string, std::vector<std::string>>> groups() {
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const auto& [prefix, title] : taxpay::FACT_GROUPS) {
        std::vector<std::string> keys;
        for (const auto& f : taxpay::FACTS)
            if (f.key.starts_with(prefix + "_"))
                keys.push_back(f.key);
        out.emplace_back(title, std::move(keys));
    }
    out.emplace_back("City income tax", std::vector<std::string>{"city_due_day"});
    return out;
}

// Only the owner changes where the tax payments go; anyone else sees those numbers unchangeable.
taxpay::Receiving receiving(const web::Request& rq) {
    return users::may_move_money(rq.session.sign_in().role) ? taxpay::Receiving::change
                                                            : taxpay::Receiving::keep;
}

// A detail's box: `shown` its text (what was typed, after a refusal), the warning and what is
// changed from the default of what is stored (`f`), nothing of it having been saved.
json fact_view(const std::map<std::string, std::string>& f, const std::string& key,
               const std::string& shown, taxpay::Receiving who, const std::string& error) {
    const std::string& source = taxpay::FACT_SOURCES.at(key);
    const std::string& def = taxpay::FACT_DEFAULTS.at(key);
    const std::string& value = f.at(key);
    const auto warning = taxpay::receiving_warning(f, key);
    return {{"key", key},
            {"field", "fact_" + key},
            {"id", "fact-" + key},
            {"label", taxpay::FACT_LABELS.at(key)},
            {"value", shown},
            {"default", def},
            {"has_default", !def.empty()},
            {"changed", value != def},
            {"source", source},
            {"unverified", source.starts_with(UNVERIFIED)},
            {"multiline", key.ends_with("_address")},
            {"warning", warning ? *warning : std::string()},
            {"error", error},
            {"locked", who == taxpay::Receiving::keep && taxpay::is_receiving_fact(key)}};
}

// The page; after a refused save, the details as typed, each refusal beside its box.
web::Response page(web::Request& rq, const taxpay::FactValues& typed = {},
                   const taxpay::FactProblems& refused = {}) {
    const auto f = taxpay::facts(*rq.g.conn);
    auto shown = f;
    for (const auto& [key, value] : typed)
        if (shown.contains(key))
            shown[key] = value;
    auto error_of = [&](const std::string& key) {
        std::string out;
        for (const auto& [k, sentence] : refused)
            if (k == key)
                out += (out.empty() ? "" : " ") + sentence;
        return out;
    };
    json gs = json::array();
    json warnings = json::array();
    for (const auto& [title, keys] : groups()) {
        json facts = json::array();
        for (const auto& key : keys) {
            json v = fact_view(f, key, shown.at(key), receiving(rq), error_of(key));
            if (!v["warning"].get<std::string>().empty())
                warnings.push_back(v["warning"]);
            facts.push_back(std::move(v));
        }
        gs.push_back({{"title", title},
                      {"id", "agency-" + text::lower(text::replace_all(title, " ", "-"))},
                      {"facts", facts}});
    }
    return rq.render("taxpay_agencies.html", {{"groups", gs},
                                              {"warnings", warnings},
                                              {"has_warnings", !warnings.empty()},
                                              {"action", rq.url_for("taxpay.agencies")}});
}

web::Response agencies(web::Request& rq) {
    if (auto r = require_company(rq))
        return *r;
    if (rq.method != "POST")
        return page(rq);
    if (rq.form().get_or("action") == "reset") {
        if (taxpay::reset_facts(*rq.g.conn, receiving(rq)) > 0)
            rq.flash("Agency details reset to the built-in official defaults, except the "
                     "receiving bank numbers: only the owner changes those.",
                     "success");
        else
            rq.flash("Agency details reset to the built-in official defaults.", "success");
        return web::redirect(rq.url_for("taxpay.agencies"));
    }
    const auto typed = posted_values(rq.form());
    const auto problems = taxpay::save_fact_boxes(*rq.g.conn, receiving(rq), typed);
    if (!problems.empty()) {
        for (const auto& [key, sentence] : problems)
            rq.flash(sentence, "error");
        return page(rq, typed, problems);
    }
    rq.flash("Agency details saved.", "success");
    return web::redirect(rq.url_for("taxpay.agencies"));
}

} // namespace

taxpay::FactValues posted_values(const web::MultiDict& form) {
    taxpay::FactValues out;
    for (const auto& f : taxpay::FACTS) {
        const auto v = form.get("fact_" + f.key);
        if (!v)
            continue;
        out.emplace_back(f.key, text::strip_spaces(text::replace_all(*v, "\r\n", "\n")));
    }
    return out;
}

void register_routes(web::Blueprint& bp) {
    bp.route("/agencies", {"GET", "POST"}, "agencies", agencies);
}

} // namespace tw::views::taxpay_agencies
