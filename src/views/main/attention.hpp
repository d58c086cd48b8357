// The Dashboard's "Worth a look" list: what is overdue, the warnings further down the page and
// anything unusual in the last payroll, each sentence linking to the card that explains it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "output/payroll/cashneed_timeline.hpp"
#include "output/payroll/snapshot.hpp"

namespace tw::views::main {

struct AttentionItem {
    std::string text;
    std::string href; // the anchor of the Dashboard card, like "#dash-taxpay"
    bool operator==(const AttentionItem&) const = default;
};

// What the Dashboard has gathered, as far as the list reads it.
struct AttentionInputs {
    const snapshot::Snapshot* snap = nullptr;                             // none: no snapshot
    const std::vector<cashneed::TimelineItem>* timeline = nullptr;        // the snapshot's timeline
    nlohmann::ordered_json tax_due = nlohmann::ordered_json::array();     // each with `status`
    nlohmann::ordered_json returns_due = nlohmann::ordered_json::array(); // each with `status`
    // The year end's list, each with `status`: the returns it holds are left out of returns_due.
    nlohmann::ordered_json year_end = nlohmann::ordered_json::array();
    nlohmann::ordered_json owner_due = nlohmann::ordered_json::array(); // `status` may be absent
    std::optional<std::string> lookback_warn;
    std::string backup_level = "ok", backup_message;
    bool recon_notice = false;
    bool prior_ask = false;
    std::size_t prior_missing = 0;
    std::size_t sick_left_due = 0;
    bool w4_exempt_due = false;
    nlohmann::ordered_json hol_col = nlohmann::ordered_json::array(); // each with `unresolved`
    std::size_t tb_owed = 0; // people who left with money still in the time bank
};

// The list in its fixed order, the snapshot's own items last; empty when nothing needs a look.
std::vector<AttentionItem> attention(const AttentionInputs& in);

} // namespace tw::views::main
