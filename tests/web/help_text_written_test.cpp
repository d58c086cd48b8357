// The help of the contractors', certified weeks' and payroll's fields is written out: a label a
// person reads and what to type, never the manual section's name under the field's own name.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "support/source_dir.hpp"
#include "web/help_text.hpp"

namespace tw {
namespace {

bool placeholder(const help_text::Entry& e) {
    return e.text.starts_with("Explained in the User's Manual");
}

TEST(HelpTextWritten, ContractorCertifiedWeekAndPayrollFieldsHaveTheirOwnWords) {
    int seen = 0;
    for (const auto& [key, entry] : help_text::HELP()) {
        const bool ours = key.starts_with("contractors.") || key.starts_with("cp.");
        if (!ours)
            continue;
        ++seen;
        EXPECT_FALSE(placeholder(entry)) << key << ": " << entry.text;
        EXPECT_GT(entry.text.size(), 30u) << key;
    }
    EXPECT_GE(seen, 19 + 8);
    // Fields a payroll and its new-year tick ask for, each with the words its page shows.
    const std::vector<std::pair<std::string, std::string>> labels = {
        {"contractors.tin_type", "Their tax number is a"},
        {"contractors.tin", "SSN or EIN"},
        {"cp.new_cls", "Classification"},
        {"cp.new_emp", "Worker"},
        {"confirm_table", "Use the older tax table for this payroll"},
        {"period_start", "Period start"},
        {"hours_wk1", "Hours worked in week 1"},
        {"run.review_ack", "Checked"},
    };
    for (const auto& [key, label] : labels) {
        const auto found = help_text::lookup(key, "global");
        ASSERT_TRUE(found) << key;
        EXPECT_EQ(found->second->label, label) << key;
        EXPECT_FALSE(placeholder(*found->second)) << key;
    }
    // The tick points at the manual's words on a new year without its table.
    EXPECT_EQ(help_text::lookup("confirm_table", "run")->second->anchor, "new-year-table");
}

// The label a key would get from its field name alone ("taxpay.bank_acct_type" -> "Bank acct
// type"): what a row said before its words were written.
std::string name_label(const std::string& key) {
    std::string base = key.substr(key.find('.') == std::string::npos ? 0 : key.find('.') + 1);
    for (char& c : base)
        if (c == '_')
            c = ' ';
    if (!base.empty())
        base[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(base[0])));
    return base;
}

std::string page_template(const std::string& name) {
    std::ifstream in(testing::source_path("/payroll_app/templates/" + name), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(HelpTextWritten, TaxPaymentW2BackupTimeOffAndTimeClockFieldsHaveTheirOwnWords) {
    const std::set<std::string> sections = {"tax-payment-setup",
                                            "tax-payments",
                                            "w2-filing",
                                            "backup",
                                            "encrypted-backups",
                                            "time-off",
                                            "whos-off",
                                            "call-ins",
                                            "time-bank",
                                            "personal-days",
                                            "schedule",
                                            "time-clock-columns",
                                            "time-clock-exceptions",
                                            "time-clock-import",
                                            "time-clock-dst",
                                            "builtin-clock"};
    std::map<std::string, std::string> section_of;
    for (const auto& ka : help_text::help_keys())
        section_of[ka.key] = ka.anchor;
    std::string pages;
    for (const auto& f :
         std::filesystem::directory_iterator(testing::source_path("/payroll_app/templates")))
        pages += page_template(f.path().filename().string());
    std::map<std::string, int> seen;
    for (const auto& [key, entry] : help_text::HELP()) {
        const auto at = section_of.find(key);
        if (at == section_of.end() || !sections.count(at->second) ||
            key.starts_with("taxpay.fact_"))
            continue;
        ++seen[at->second];
        EXPECT_FALSE(placeholder(entry)) << key << ": " << entry.text;
        EXPECT_GT(entry.text.size(), 30u) << key;
        EXPECT_EQ(entry.anchor, at->second) << key << " links to another section than its own";
        // A label that is only the field's name must be the words some page shows.
        if (entry.label == name_label(key)) {
            EXPECT_NE(pages.find(entry.label), std::string::npos) << key << ": " << entry.label;
        }
        EXPECT_EQ(entry.label.find('_'), std::string::npos) << key << ": " << entry.label;
    }
    for (const auto& s : sections)
        EXPECT_GT(seen[s], 0) << "no field of " << s;
    EXPECT_GE(seen["tax-payment-setup"] + seen["tax-payments"], 36);
    EXPECT_GE(seen["time-clock-columns"] + seen["time-clock-exceptions"], 32);

    // Each label stands on its page as the page writes it.
    const std::vector<std::tuple<std::string, std::string, std::string>> shown = {
        {"taxpay.taxpay_lead_days", "taxpay", "taxpay_setup.html"},
        {"taxpay.bank_ach_balanced", "taxpay", "taxpay_bank.html"},
        {"taxpay.ach_include_repeat", "taxpay", "taxpay.html"},
        {"taxpay.confirmation", "taxpay", "taxpay_detail.html"},
        {"efw2_signature_pin", "reports", "w2_file.html"},
        {"w2_offset_y", "reports", "w2_file.html"},
        {"backup_history", "backup", "backup.html"},
        {"backup_passphrase2", "backup", "backup.html"},
        {"backup_recovery", "backup", "backup_restore.html"},
        {"tor_pay_anyway", "timeoff", "timeoff.html"},
        {"whosoff_weekly", "timeclock", "timeclock_settings.html"},
        {"tb_take_hours", "run", "run_edit.html"},
        {"map_skip_rows", "timeclock", "timeclock_map.html"},
        {"fix_hours", "timeclock", "timeclock_review.html"},
        {"clock_devices_only", "clock", "timeclock_builtin.html"},
        {"pin", "clockpage", "clock.html"},
    };
    for (const auto& [name, ctx, page] : shown) {
        const auto found = help_text::lookup(name, ctx);
        ASSERT_TRUE(found) << ctx << "." << name;
        EXPECT_FALSE(placeholder(*found->second)) << found->first;
        EXPECT_NE(page_template(page).find(found->second->label), std::string::npos)
            << found->first << ": \"" << found->second->label << "\" is not on " << page;
    }
    // A weekday's tick finds the days' help, and the restore's passphrase is explained with the
    // encrypted backups.
    EXPECT_EQ(help_text::lookup("tor_day_3", "timeclock")->second->label,
              "Days that count for time off");
    EXPECT_EQ(help_text::lookup("passphrase", "backup")->second->anchor, "encrypted-backups");
}

} // namespace
} // namespace tw
