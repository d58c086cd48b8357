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

#include "engine/corrections/records.hpp"
#include "engine/prior/prior.hpp"
#include "engine/run/delete_final.hpp"
#include "support/source_dir.hpp"
#include "taxes/taxpay/facts.hpp"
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

const help_text::Entry& entry_of(const std::string& key) {
    for (const auto& [k, e] : help_text::HELP())
        if (k == key)
            return e;
    ADD_FAILURE() << "no help entry " << key;
    static const help_text::Entry none;
    return none;
}

// Earlier pay, corrections, running and funding a payroll, reports and the Dashboard: every key
// of their manual sections has its own label and words.
TEST(HelpTextWritten, PayrollReportAndEarlierPayFieldsHaveTheirOwnWords) {
    const std::set<std::string> anchors = {"pay-before",
                                           "check-earlier-pay",
                                           "import-employees",
                                           "corrections",
                                           "running-payroll",
                                           "funding-payroll-account",
                                           "handwritten-checks",
                                           "deleting-payroll",
                                           "reimbursements",
                                           "tips",
                                           "salary-proration",
                                           "paycheck-calculator",
                                           "reports",
                                           "change-history",
                                           "dashboard-snapshot",
                                           "filing-reminders",
                                           "official-forms",
                                           "workers-comp",
                                           "employee-photo",
                                           "pay-groups",
                                           "email",
                                           "send-accountant",
                                           "app-password"};
    // Fields whose page writes their name as it stands ("Note", "Pay date"); every other label
    // made from a field's name would be one no page shows.
    const std::set<std::string> named_as_the_page = {"month",
                                                     "as_of",
                                                     "year",
                                                     "quarter",
                                                     "period",
                                                     "prior.year",
                                                     "prior.note",
                                                     "taxpay.note",
                                                     "global.confirmation",
                                                     "auth.password",
                                                     "login.password",
                                                     "auth.current_password",
                                                     "auth.new_password",
                                                     "run.check_number",
                                                     "run.memo",
                                                     "period_start",
                                                     "period_end",
                                                     "pay_date",
                                                     "vacation_unit",
                                                     "holiday_hours"};
    int seen = 0;
    for (const auto& ka : help_text::help_keys()) {
        if (!anchors.count(ka.anchor))
            continue;
        ++seen;
        const help_text::Entry& e = entry_of(ka.key);
        EXPECT_FALSE(placeholder(e)) << ka.key << ": " << e.text;
        if (!named_as_the_page.count(ka.key)) {
            EXPECT_NE(e.label, name_label(ka.key)) << ka.key;
        }
        EXPECT_GT(e.text.size(), 30u) << ka.key;
    }
    EXPECT_GE(seen, 200);

    // The boxes the pages build in code carry the code's own labels.
    for (const auto& in : prior::INPUTS)
        EXPECT_EQ(entry_of("prior." + std::string(in.key)).label, in.label) << in.key;
    for (const auto& t : corrections::TYPES)
        EXPECT_EQ(entry_of("corrections.corr_" + std::string(t.key)).label, t.label) << t.key;
    EXPECT_EQ(entry_of("run.del_given_out_ok").label, engine::DELETE_GIVEN_OUT_TICK);

    // Each label stands in its page's template as the page writes it.
    const std::vector<std::pair<std::string, std::string>> on_page = {
        {"prior.confirm_warnings", "prior.html"},
        {"corrections.notice_mail_days", "correction_detail.html"},
        {"corrections.consent_amount", "correction_detail.html"},
        {"run.fund_check_number", "run_edit.html"},
        {"run.fund_void_reason", "run_edit.html"},
        {"allow_duplicate", "checks.html"},
        {"run.amount", "checks.html"},
        {"run.confirm", "run_email.html"},
        {"run.corrected", "run_email.html"},
        {"import_prenote", "employee_import.html"},
        {"hist_kind", "history.html"},
        {"calc.take_home", "calculator.html"},
        {"calc.new_extra_fit", "calculator.html"},
        {"sales_tax", "report.html"},
        {"taxpay.filed_date", "taxpay_returns.html"},
        {"acct_zip_dontshow", "_acct_send_dialog.html"},
        {"suggest_password", "users.html"},
        {"photo_camera", "emp_card_photo.html"},
    };
    for (const auto& [key, file] : on_page) {
        const std::string page = page_template(file);
        ASSERT_FALSE(page.empty()) << file;
        EXPECT_NE(page.find(entry_of(key).label), std::string::npos) << key << " in " << file;
    }

    // The names the pages post reach these entries, row numbers and all.
    struct Case {
        const char* name;
        const char* ctx;
        const char* key;
        const char* label;
    };
    const Case cases[] = {
        {"ded_125_3", "prior", "prior.ded", "Section 125 (cafeteria) deductions"},
        {"liability_qtr_2026_4", "prior", "prior.liability_qtr", "Form 941 total tax"},
        {"mi_paid_2026_2", "prior", "prior.mi_paid", "Michigan withholding paid before Tallyworth"},
        {"col_4", "employee", "employee.col", "Employee field"},
        {"corr_ot", "corrections", "corrections.corr_ot", "Overtime"},
        {"wk_1", "calc", "calc.wk", "Hours worked"},
        {"corrected_12", "run", "run.corrected", "Send a corrected copy"},
        {"fund_file_basis", "run", "run.fund_file_basis", "Amount"},
        {"reimb_miles_7", "run", "run.reimb_miles", "Miles"},
        {"tips_charged_7", "run", "tips_charged", "Charged tips"},
        {"start", "reports", "reports.start", "From"},
        {"as_of", "reports", "as_of", "As of"},
        {"note", "taxpay", "taxpay.note", "Note"},
    };
    for (const Case& c : cases) {
        const auto found = help_text::lookup(c.name, c.ctx);
        ASSERT_TRUE(found) << c.name;
        EXPECT_EQ(found->first, c.key) << c.name;
        EXPECT_EQ(found->second->label, c.label) << c.name;
    }
    // The corrected copy is a pay stub e-mail's tick, explained with the e-mailed stubs.
    EXPECT_EQ(help_text::lookup("corrected_3", "run")->second->anchor, "email");
}

} // namespace
} // namespace tw

namespace tw {
namespace {

// No row of the manual's settings tables is left saying only where the manual explains it. The
// agency details' rows are made from the program's agency facts when it starts.
TEST(HelpTextWritten, EveryFieldOfTheManualHasItsOwnWords) {
    std::vector<help_text::Fact> facts;
    for (const auto& f : taxpay::FACTS)
        facts.push_back({f.key, f.default_value, f.label, f.source});
    std::map<std::string, help_text::Entry> from_facts;
    for (auto& [key, entry] : help_text::fact_help(facts))
        from_facts[key] = entry;
    int placeholders = 0, agency_rows = 0;
    for (const auto& [key, table_entry] : help_text::HELP()) {
        const help_text::Entry* entry = &table_entry;
        if (key.starts_with("taxpay.fact_")) {
            ++agency_rows;
            const auto found = from_facts.find(key);
            ASSERT_NE(found, from_facts.end()) << key << " is no agency fact";
            entry = &found->second;
        }
        if (placeholder(*entry)) {
            ++placeholders;
            ADD_FAILURE() << key << ": " << entry->text;
        }
    }
    EXPECT_EQ(placeholders, 0);
    EXPECT_GT(agency_rows, 40);
}

} // namespace
} // namespace tw

namespace tw {
namespace {

// A date's help names the forms its box takes. The page shows the example's YYYY-MM-DD as
// MM/DD/YYYY (unless the ISO setting is on), so "YYYY-MM-DD. Example: 01/15/2026." told one form
// and showed the other: every date box takes either (views::typed_date), and its help says so.
TEST(HelpTextWritten, ADatesHelpNamesEveryFormItsBoxTakes) {
    for (const char* key : {"hire_date", "term_date", "employee.birth_date", "owners.entry_date",
                            "owners.pay_date", "prior.through_date"}) {
        const auto found = help_text::lookup(key, "global");
        ASSERT_TRUE(found) << key;
        EXPECT_NE(found->second->text.find("MM/DD/YYYY or YYYY-MM-DD"), std::string::npos)
            << key << ": " << found->second->text;
    }
    for (const auto& [key, entry] : help_text::HELP()) {
        if (entry.text.find("YYYY-MM-DD") != std::string::npos) {
            EXPECT_NE(entry.text.find("MM/DD/YYYY"), std::string::npos)
                << key << ": " << entry.text;
        }
    }
}

} // namespace
} // namespace tw
