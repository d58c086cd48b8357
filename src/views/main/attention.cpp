#include "views/main/attention.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/text.hpp"

namespace tw::views::main {

namespace {

using json = nlohmann::ordered_json;

// Entries of a list whose `status` is `status` (an entry without one counts for nothing).
std::size_t count_status(const json& list, const char* status) {
    std::size_t n = 0;
    if (!list.is_array())
        return 0;
    for (const auto& e : list) {
        const auto it = e.find("status");
        if (it != e.end() && it->is_string() && it->get<std::string>() == status)
            ++n;
    }
    return n;
}

} // namespace

std::vector<AttentionItem> attention(const AttentionInputs& in) {
    std::vector<AttentionItem> out;
    auto add = [&](std::string text, const char* href) { out.push_back({std::move(text), href}); };

    // Late payrolls: drafts that exist and are not finalized, told apart from pay dates of the
    // schedule for which no payroll was made at all (an estimate of the list has no payroll).
    // Dates stay YYYY-MM-DD: the page shows them in the chosen date format.
    std::size_t late = 0;
    std::vector<std::string> missed; // every passed pay date without a payroll, in date order
    if (in.snap && in.timeline)
        for (const auto& t : *in.timeline) {
            if (!t.overdue || t.kind != "payroll")
                continue;
            if (t.run_id)
                ++late;
            else if (std::find(missed.begin(), missed.end(), t.date) == missed.end())
                missed.push_back(t.date);
        }
    if (late)
        add(fmt::format("{} with a pay date that has passed {} not finalized.",
                        text::counted(static_cast<long long>(late), "payroll"),
                        late == 1 ? "is" : "are"),
            "#dash-cash");
    if (missed.size() == 1)
        add(fmt::format("No payroll was made for the pay date {}, which has passed.", missed[0]),
            "#dash-cash");
    else if (missed.size() > 1)
        add(fmt::format(
                "No payroll was made for the {} pay dates {} and {}, which have passed.",
                missed.size(),
                text::join(std::vector<std::string>(missed.begin(), missed.end() - 1), ", "),
                missed.back()),
            "#dash-cash");
    if (const auto n = count_status(in.tax_due, "overdue"))
        add(text::counted(static_cast<long long>(n), "tax payment") + " overdue.", "#dash-taxpay");
    // Every overdue return once, whichever card lists it.
    const auto returns_late = count_status(in.returns_due, "overdue");
    if (const auto n = returns_late + count_status(in.year_end, "overdue"))
        add(text::counted(static_cast<long long>(n), "tax return") + " overdue.",
            returns_late ? "#dash-returns" : "#dash-year-end");
    if (const auto n = count_status(in.owner_due, "overdue"))
        add(text::counted(static_cast<long long>(n), "owner estimated tax payment") + " overdue.",
            "#dash-owner-est");
    if (in.lookback_warn)
        add("Federal deposit schedule: Company Setup doesn't match your lookback period.",
            "#dash-lookback");
    if (in.backup_level != "ok")
        add("Backup: " + in.backup_message, "#dash-backup");
    if (in.prior_ask)
        add("Answer: Did you pay employees this year before Tallyworth?", "#dash-prior-ask");
    if (const auto n = in.prior_missing)
        add(fmt::format("Pay from before Tallyworth isn't entered for {}.",
                        text::counted(static_cast<long long>(n), "employee")),
            "#dash-prior-missing");
    if (in.recon_notice)
        add("Check your earlier pay against your old system.", "#dash-recon");
    if (const auto n = in.sick_left_due)
        add(fmt::format("Sick time left this year to answer for {}.",
                        text::counted(static_cast<long long>(n), "employee")),
            "#dash-sick-left");
    if (in.w4_exempt_due)
        add("Exempt W-4s end February 15: ask for new W-4s.", "#dash-w4-exempt");
    bool unresolved = false;
    if (in.hol_col.is_array())
        for (const auto& h : in.hol_col)
            if (const auto it = h.find("unresolved"); it != h.end())
                unresolved = unresolved ||
                             (it->is_boolean() ? it->get<bool>() : it->is_number() && *it != 0);
    if (unresolved)
        add("A paid holiday falls on the same day as another: decide how to pay it.",
            "#dash-holidays");
    if (const auto n = in.tb_owed)
        add(fmt::format("Time bank money is owed to {} who left: pay it on the final paycheck.",
                        text::counted(static_cast<long long>(n), "employee")),
            "#dash-timebank");
    if (in.snap)
        for (const auto& item : in.snap->attention)
            out.push_back({item.text, item.href});
    return out;
}

} // namespace tw::views::main
