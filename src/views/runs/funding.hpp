// The "Fund the payroll account" part of a finished payroll's Cash needed card, the pages its
// forms post to, and the pay-stub e-mail log of the payroll page.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/db.hpp"
#include "web/application.hpp"

namespace tw::views::runs {

// What the funding part of the card shows.
struct FundingCard {
    std::optional<db::Row> active; // the payroll's record that isn't void
    std::string text;              // its words; empty without one
    std::optional<db::Row> file;   // the bank file of an active transfer-file record
    std::map<std::string, double> amounts;
    std::string basis; // the basis chosen beforehand
    std::vector<std::pair<std::string, std::string>> bases;
    db::Rows history; // the void records, newest first
    std::vector<std::string> check_problems;
    std::string print_refused;
    std::vector<std::string> file_problems;
    std::string (*describe)(const std::optional<db::Row>&) = nullptr;
    std::string today; // YYYY-MM-DD
};

// The funding part for the finished payroll `run`, read with the request's connection, company
// and date. Reads only.
FundingCard funding_view(web::Request& rq, const db::Row& run);

// The card as the page template shows it, with the addresses its forms post to.
nlohmann::ordered_json funding_card_json(web::Request& rq, const FundingCard& card,
                                         std::int64_t run_id);

// Each employee's latest e-mail attempt, split by outcome, in name order, and the number of
// failed attempts a later sent one settled.
struct EmailLog {
    db::Rows failed, sent;
    std::int64_t resolved = 0;
};

// From the payroll's e-mail log rows (with first_name and last_name), newest first.
EmailLog email_view(const db::Rows& log);

// The log as the page template shows it.
nlohmann::ordered_json email_log_json(const EmailLog& log);

// Lower case for sorting names: ASCII and the accented Latin, Greek and Cyrillic capitals, so
// that "Élise" and "élise" compare equal.
std::string name_lower(const std::string& utf8);

// "/<id>/funding/check", "/<id>/funding/handwritten", "/<id>/funding/file",
// "/<id>/funding/<fid>/void".
void register_funding_routes(web::Blueprint& bp);

} // namespace tw::views::runs
