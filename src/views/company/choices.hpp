// The fixed choices of the Company Setup page, shared by its field groups and its drawing.
#pragma once

#include <array>
#include <cctype>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tw::views::company_setup {

// How employees are paid: the answer, its label and the settings it stands for.
struct PayMethod {
    const char* key;
    const char* label;
    int direct_deposit;
    int checks;
    const char* check_method; // "" when no checks are written
};

inline constexpr std::array<PayMethod, 6> PAY_METHODS = {{
    {"handwritten", "Checks I write by hand", 0, 1, "handwritten"},
    {"printed", "Checks printed by Tallyworth", 0, 1, "printed"},
    {"direct_deposit", "Direct deposit only", 1, 0, ""},
    {"dd_handwritten", "Direct deposit, and handwritten checks for some people", 1, 1,
     "handwritten"},
    {"dd_printed", "Direct deposit, and printed checks for some people", 1, 1, "printed"},
    {"other", "Cash or some other way (Tallyworth only makes pay stubs)", 0, 0, ""},
}};

// The answer that fits the switches and the check method in effect, else "other".
inline std::string pay_method_for(int direct_deposit, int checks, std::string_view check_method) {
    for (const auto& m : PAY_METHODS)
        if (m.direct_deposit == direct_deposit && m.checks == checks &&
            (std::string_view(m.check_method).empty() || m.check_method == check_method))
            return m.key;
    return "other";
}

// How employees get sick time.
inline const std::vector<std::pair<std::string, std::string>> SICK_CHOICES = {
    {"accrue", "Employees earn it as they work (1 hour per 30 worked, or your rate)"},
    {"frontload_minimum", "Give the Michigan minimum each January (40 or 72 hours, no carryover)"},
    {"frontload_custom",
     "Give my own amount each January (at least the Michigan minimum, no carryover)"},
};

// The time zones offered, value then label.
inline const std::vector<std::pair<std::string, std::string>> TIME_ZONES = {
    {"America/Detroit", "Michigan - Eastern time (America/Detroit)"},
    {"America/Menominee", "Michigan - Central time, western Upper Peninsula (America/Menominee)"},
    {"America/New_York", "Eastern time (America/New_York)"},
    {"America/Indiana/Indianapolis", "Indiana - Eastern (America/Indiana/Indianapolis)"},
    {"America/Chicago", "Central time (America/Chicago)"},
    {"America/Denver", "Mountain time (America/Denver)"},
    {"America/Phoenix", "Arizona - no daylight saving time (America/Phoenix)"},
    {"America/Los_Angeles", "Pacific time (America/Los_Angeles)"},
    {"America/Anchorage", "Alaska (America/Anchorage)"},
    {"Pacific/Honolulu", "Hawaii (Pacific/Honolulu)"},
};

// The workweek start times offered: every half hour of the day, value "HH:MM" and its label.
inline const std::vector<std::pair<std::string, std::string>>& WORKWEEK_TIMES() {
    static const std::vector<std::pair<std::string, std::string>> times = [] {
        std::vector<std::pair<std::string, std::string>> out;
        for (int h = 0; h < 24; ++h)
            for (int m : {0, 30}) {
                const std::string mm = m ? "30" : "00";
                std::string value = (h < 10 ? "0" : "") + std::to_string(h) + ":" + mm;
                std::string label = h == 0 && m == 0
                                        ? "midnight (12:00 a.m.) at the start of the day"
                                        : std::to_string(h % 12 == 0 ? 12 : h % 12) + ":" + mm +
                                              (h < 12 ? " a.m." : " p.m.");
                out.emplace_back(std::move(value), std::move(label));
            }
        return out;
    }();
    return times;
}

// A bank number as the page shows it: its last four letters or digits after bullets; "" for
// none. A box posted back with exactly this text keeps the stored number.
inline std::string masked_number(std::string_view stored) {
    std::string tail;
    for (auto it = stored.rbegin(); it != stored.rend() && tail.size() < 4; ++it) {
        const auto c = static_cast<unsigned char>(*it);
        if (c < 0x80 && std::isalnum(c))
            tail.insert(tail.begin(), *it);
    }
    return tail.empty() ? "" : "\u2022\u2022\u2022\u2022" + tail;
}

// The bank numbers kept sealed, which the page shows masked and only the owner changes.
inline constexpr std::array<const char*, 8> BANK_NUMBERS = {
    "ach_offset_routing", "ach_offset_account", "check_routing",    "check_account",
    "fund_gen_routing",   "fund_gen_account",   "fund_pay_routing", "fund_pay_account"};

// A sealed bank number's name on the page, or "" for any other column.
inline std::string_view bank_number_label(std::string_view column) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> labels = {{
        {"ach_offset_routing", "Your account routing number (for the balanced file)"},
        {"ach_offset_account", "Your account number (for the balanced file)"},
        {"check_routing", "Bank routing number (for MICR)"},
        {"check_account", "Bank account number (for MICR)"},
        {"fund_gen_routing", "General account routing number"},
        {"fund_gen_account", "General account number"},
        {"fund_pay_routing", "Payroll account routing number"},
        {"fund_pay_account", "Payroll account number"},
    }};
    for (const auto& [name, label] : labels)
        if (name == column)
            return label;
    return "";
}

} // namespace tw::views::company_setup
