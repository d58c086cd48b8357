// The Dashboard's step-by-step list for a new company, from Company Setup to the first payroll.
// Each step is ticked from what is already stored; the list stores nothing of its own.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::views::getting_started {

struct Step {
    std::string key, title, text;
    bool done = false;
    std::string href, button;
};

// Builds a page address from an endpoint and its values; empty when the page doesn't exist.
using LinkMaker =
    std::function<std::string(const std::string& endpoint, const nlohmann::ordered_json& values)>;

// Whether the Dashboard shows the list: a real company that hasn't hidden it and has no
// finished payroll yet.
bool show(db::Connection& conn, const std::optional<db::Row>& company,
          const std::map<std::string, std::string>& settings);

// The eight steps, always in the same order, on the company's day `today` (the year whose
// earlier pay is entered).
std::vector<Step> steps(db::Connection& conn, const db::Row& company,
                        const std::map<std::string, std::string>& settings, const LinkMaker& link,
                        dates::Date today);

} // namespace tw::views::getting_started
