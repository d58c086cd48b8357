/*
 * Builds a company's list of preparations for paying its payroll taxes and keeps the user's ticks
 * as one JSON object, key to date, in app_settings. The list is made by reading the ticks,
 * choosing rows by each agency's payment method, then settling each row from the company's record
 * or from its tick. Saving replaces the whole object in one transaction and carries over the dates
 * of keys that stay ticked. Both ways go through stored_ticks, so what write_ticks writes must
 * parse back there.
 */
#include "output/taxpay/checklist.hpp"

#include <array>
#include <set>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "output/taxpay/slip.hpp"
#include "store/row_numbers.hpp"
#include "store/setting_keys.hpp"
#include "store/transaction.hpp"
#include "taxes/taxpay/facts.hpp"

namespace tw::taxpay {

namespace {

using Ticks = std::vector<std::pair<std::string, std::string>>; // key, date, in stored order

std::string setting_of(std::int64_t company_id) {
    return std::string(setting_keys::TAXPAY_CHECKLIST_PREFIX) + std::to_string(company_id);
}

// The stored ticks; a damaged setting (not JSON, or not an object) is an error, never read as
// nothing ticked.
Ticks stored_ticks(db::Connection& conn, std::int64_t company_id) {
    const std::string text = db::get_setting(conn, setting_of(company_id));
    Ticks out;
    // Empty text counts as no ticks; it has to be caught here because parse throws on empty input.
    if (text.empty())
        return out;
    // ordered_json keeps the members in the order they were written, where plain json would sort
    // them by key.
    const auto j = nlohmann::ordered_json::parse(text);
    if (!j.is_object())
        throw std::runtime_error("the tax payment checklist setting is not a JSON object");
    // A value that isn't a string is kept as its JSON text, so 5 becomes "5" and still counts as a
    // tick.
    for (const auto& [key, value] : j.items())
        out.emplace_back(key, value.is_string() ? value.get<std::string>() : value.dump());
    return out;
}

// The pointer leads into `ticks`, so it holds only while that vector lives unchanged. Null means
// the key is absent; a key stored with an empty date gives a pointer to an empty string, so
// callers test for both.
const std::string* tick_of(const Ticks& ticks, const std::string& key) {
    for (const auto& [k, v] : ticks)
        if (k == key)
            return &v;
    return nullptr;
}

bool bank_handled(const std::string& method) {
    return method == "ach_file" || method == "bank_screen" || method == "bank_slip";
}

// {"a": "b", "c": "d"}: a blank after each comma and colon, characters outside ASCII escaped.
std::string write_ticks(const Ticks& ticks) {
    std::string out = "{";
    for (const auto& [k, v] : ticks) {
        // Anything longer than the opening brace means a pair is already written. No ticks at all
        // give "{}", which stored_ticks reads back as an empty list.
        if (out.size() > 1)
            out += ", ";
        out += nlohmann::json(k).dump(-1, ' ', true) + ": " + nlohmann::json(v).dump(-1, ' ', true);
    }
    return out + "}";
}

} // namespace

std::vector<ChecklistItem> checklist(db::Connection& conn, const db::Row& company) {
    const Ticks ticks = stored_ticks(conn, company.integer("id"));
    const std::string irs = method_for(company, "irs");
    const std::string mi = method_for(company, "mi");
    const std::string uia = method_for(company, "uia");
    const bool bank_use = bank_handled(irs) || bank_handled(mi) || bank_handled(uia);
    const std::string bank_id = db::column_text(company, "taxpay_bank_id");

    struct Row {
        // These keys are also the names the ticks are stored under, so renaming one loses the
        // dates saved for it.
        const char* key;
        std::string label;
        bool automatic;
        // Read for automatic rows only; the false on the user's own rows has no effect.
        bool data_ok;
    };
    std::vector<Row> rows = {
        {"ein", "Federal EIN entered in Company Setup", true,
         digits(db::column_text(company, "ein")).size() == 9},
        {"mi_acct", "Michigan withholding account (or FEIN) entered", true,
         !mi_taxpayer_id(company).empty()},
        {"uia_acct", "Michigan UIA employer account number (EAN) entered", true,
         ean10(company).size() == 10},
        {"schedule",
         "Federal deposit schedule confirmed (monthly or semiweekly, from the IRS lookback "
         "period)",
         false, false},
        {"mi_freq",
         "Michigan filing frequency confirmed (monthly, quarterly or annual, from Treasury's "
         "letter)",
         false, false},
        {"methods",
         "Payment method picked for each agency (Tax payments > Payment setup and tax bank "
         "accounts)",
         true,
         company.has("taxpay_method_irs") &&
             !db::column_text(company, "taxpay_method_irs").empty()},
        {"eftps",
         irs == "accountant"
             ? "IRS: your accountant can make the deposits (their own EFTPS access, or your "
               "EFTPS enrollment)"
             : "Enrolled in EFTPS (needed for EFTPS and for federal ACH credit; the PIN comes by "
               "mail)",
         false, false},
        {"mto",
         mi == "accountant"
             ? "Michigan Treasury: your accountant can pay in Michigan Treasury Online (MTO)"
             : "Michigan Treasury Online (MTO) account set up",
         false, false},
        {"miui",
         uia == "accountant" ? "Michigan UIA: your accountant can file and pay in MiUI (as your "
                               "third-party agent, or with your MiLogin)"
                             : "MiUI account set up through MiLogin for Business",
         false, false},
    };
    if (bank_use) {
        // An id of "0" counts as no account picked, just as an empty one does.
        rows.push_back({"bank", "Tax bank account added and selected", true,
                        !bank_id.empty() && bank_id != "0"});
        rows.push_back({"bank_ok",
                        "Bank or credit union agreed to send CCD+ tax payments with TXP addenda, "
                        "and gave you the ACH company ID and cut-off time",
                        false, false});
    }
    if (bank_handled(irs))
        rows.push_back(
            {"eftps_ach", "EFTPS enrollment includes the ACH credit option", false, false});
    // Narrower than bank_handled: bank_screen and bank_slip bring in the bank rows but not this
    // one.
    if (irs == "ach_file" || mi == "ach_file" || uia == "ach_file")
        rows.push_back({"prenote",
                        "Test file sent (prenote or zero-dollar) before the first real payment",
                        false, false});
    rows.push_back({"facts",
                    "Agency account numbers, addresses and codes checked against the agencies' "
                    "current instructions (Tax payments > Agency details)",
                    false, false});

    std::vector<ChecklistItem> out;
    out.reserve(rows.size());
    for (const auto& r : rows) {
        const std::string* tick = tick_of(ticks, r.key);
        ChecklistItem item;
        item.key = r.key;
        item.label = r.label;
        item.automatic = r.automatic;
        // An automatic row ignores a stored tick here, though `when` still shows that tick's date.
        item.done = r.automatic ? r.data_ok : (tick && !tick->empty());
        item.when = tick ? *tick : std::string();
        out.push_back(std::move(item));
    }
    return out;
}

void save_checklist(db::Connection& conn, std::int64_t company_id,
                    const std::vector<std::string>& keys, std::optional<dates::Date> today) {
    // Opened before the old ticks are read, so the dates carried over and the write that replaces
    // them belong to one transaction.
    db::Transaction tx(conn);
    // With nothing ticked the old ticks don't matter, so even a damaged setting is replaced.
    const Ticks old = keys.empty() ? Ticks{} : stored_ticks(conn, company_id);
    const std::string date = dates::iso(today.value_or(dates::local_today()));
    Ticks ticks;
    std::set<std::string> seen;
    for (const auto& key : keys) {
        // insert reports false for a key already seen, so "mto", "miui", "mto" stores mto once, in
        // first place.
        if (!seen.insert(key).second)
            continue;
        const std::string* before = tick_of(old, key);
        // With mto stored as 2024-03-01, saving mto and miui on 2024-05-10 leaves mto at
        // 2024-03-01 and dates miui 2024-05-10. A tick stored with an empty date gets the new date
        // too.
        ticks.emplace_back(key, before && !before->empty() ? *before : date);
    }
    tx.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)",
               {setting_of(company_id), write_ticks(ticks)});
    tx.commit();
}

} // namespace tw::taxpay
