// Pay before this program: whether to ask if employees were paid this year before Tallyworth,
// who still lacks that earlier pay, and the four steps that lead a company through entering it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "store/db.hpp"
#include "web/request.hpp"

namespace tw::views::main {

struct PriorPrompt {
    bool ask = false; // the question is still to be answered
    db::Rows missing; // active employees (id, first_name, last_name) without earlier pay
};

// The question and the employees still missing earlier pay this year. Database errors pass.
PriorPrompt prior_prompt(db::Connection& conn, const db::Row& company, dates::Date today);

// Builds a page address from an endpoint and its values; empty when the page doesn't exist.
using LinkMaker =
    std::function<std::string(const std::string& endpoint, const nlohmann::ordered_json& values)>;

// Links to the pages of this request's application.
LinkMaker page_links(web::Request& rq);

// The "Pay from before Tallyworth" card: {year, steps: [{n, id, done, text, links: [{label,
// href}], detail}], warn_finished}; null when it has nothing to show. Database errors pass.
nlohmann::ordered_json prior_steps_for(db::Connection& conn, const db::Row& company,
                                       dates::Date today, const LinkMaker& link);

} // namespace tw::views::main
