// What a company still has to arrange before it can pay its payroll taxes the way it chose:
// items ticked from its own data each time the list is made, and items the user ticks, each
// tick dated and kept in one setting per company.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/dates.hpp"
#include "store/db.hpp"

namespace tw::taxpay {

struct ChecklistItem {
    std::string key, label;
    bool automatic = false; // ticked from the company's data, not by the user
    bool done = false;
    std::string when; // the stored tick's date, YYYY-MM-DD, or empty
};

// The company's checklist in its fixed order; which items appear follows the payment method of
// each agency. Reads the stored ticks, writes nothing.
std::vector<ChecklistItem> checklist(db::Connection& conn, const db::Row& company);

// Stores the ticked `keys` (in their order, each once): a key already ticked keeps its date, a
// new one gets `today` (default the computer's date); keys not given are dropped. Commits.
void save_checklist(db::Connection& conn, std::int64_t company_id,
                    const std::vector<std::string>& keys, std::optional<dates::Date> today = {});

} // namespace tw::taxpay
