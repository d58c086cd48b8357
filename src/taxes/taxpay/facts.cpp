#include "taxes/taxpay/facts.hpp"

#include <charconv>
#include <map>
#include <optional>

#include "core/dates.hpp"
#include "core/routing_number.hpp"
#include "core/scan.hpp"
#include "core/text.hpp"
#include "store/audit.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"

namespace tw::taxpay {

const std::vector<std::pair<std::string, std::string>> AGENCIES = {
    {"irs", "IRS (federal)"},
    {"mi", "Michigan Treasury (withholding)"},
    {"uia", "Michigan UIA (unemployment)"},
};

const std::map<std::string, std::string> AGENCY_NAMES(AGENCIES.begin(), AGENCIES.end());

const std::vector<Kind> KINDS = {
    {"941", "irs", "Federal Form 941 deposit (social security, Medicare, federal income tax)"},
    {"940", "irs", "Federal Form 940 FUTA deposit"},
    {"mi_wh", "mi", "Michigan income tax withheld"},
    {"uia", "uia", "Michigan UIA unemployment tax"},
    {"city", "mi", "City income tax withheld"},
};

const std::vector<std::pair<std::string, std::string>> METHODS = {
    {"electronic", "Pay online myself at the agency's website"},
    {"ach_file", "A payment file I upload to my bank (ACH credit file)"},
    {"bank_screen", "My bank's own tax payment screen (online banking)"},
    {"bank_slip", "Printed payment slip: my bank or credit union sends it for me"},
    {"check", "Paper check by mail"},
    {"accountant", "My accountant pays it"},
};

const std::map<std::string, std::string> METHOD_NAMES(METHODS.begin(), METHODS.end());

const std::map<std::string, std::string> METHOD_SHORT = {
    {"electronic", "Online at the agency"},
    {"ach_file", "ACH credit file"},
    {"bank_screen", "Bank's tax screen"},
    {"bank_slip", "Bank-assisted slip"},
    {"check", "Paper check"},
    {"accountant", "Paid by my accountant"},
};

const std::vector<std::string> CITY_METHODS = {"electronic", "bank_slip", "check", "accountant"};

const std::map<std::string, std::string> ONLINE_SYSTEM = {
    {"irs", "EFTPS"},
    {"mi", "Michigan Treasury Online (MTO)"},
    {"uia", "MiUI"},
};

const std::map<std::string, std::string> CHECK_NOTE = {
    {"irs", "only for a quarter under $2,500, sent with Form 941"},
};

const std::vector<Fact> FACTS = {
    {"irs_eftps_url", "https://www.eftps.gov/eftps/", "EFTPS web site",
     "eftps.gov (checked Oct 2026)"},
    {"irs_directpay_url", "https://www.irs.gov/payments/direct-pay-with-bank-account",
     "IRS Direct Pay web site", "irs.gov (checked Oct 2026)"},
    {"irs_ach_routing", "061036000", "IRS ACH credit: routing number",
     "EFTPS Financial Institution Handbook (Treasury General Account)"},
    {"irs_ach_account", "23401009", "IRS ACH credit: account number",
     "EFTPS Financial Institution Handbook"},
    {"irs_ach_name", "IRS", "IRS ACH credit: receiving company name",
     "EFTPS handbook: entry detail field 8 = IRS"},
    {"irs_941_code", "94105", "Form 941 tax type code (TXP02)",
     "EFTPS handbook, IRS Tax Form Numbers table"},
    {"irs_940_code", "09405", "Form 940 tax type code (TXP02)",
     "EFTPS handbook, IRS Tax Form Numbers table"},
    {"irs_single_amount_type", "{tax_type}",
     "IRS single-amount TXP: amount type (a partly paid Form 941 deposit, Form 940)",
     "UNVERIFIED: repeating the tax type code ({tax_type}) as the amount type is read from a "
     "third-party copy of the EFTPS layout; confirm it with your bank or EFTPS"},
    {"irs_company_id", "{bank_company_id}", "IRS batch: company identification",
     "EFTPS handbook: originator (taxpayer's) ID; most banks assign their own ACH company ID"},
    {"irs_entry_desc", "TAXPAYMENT", "IRS batch: company entry description",
     "EFTPS handbook: 'Tax Payment' (10 characters max)"},
    {"irs_check_payee", "United States Treasury", "IRS check payee",
     "Form 941-V / 940-V instructions"},
    {"irs_941_memo", "{ein}, Form 941, {period}", "Form 941 check memo",
     "Form 941-V: EIN, 'Form 941' and the tax period"},
    {"irs_941_voucher", "Form 941-V (payment voucher), mailed with Form 941", "Form 941 voucher",
     "Form 941"},
    {"irs_941_address", "Internal Revenue Service\nP.O. Box 932100\nLouisville, KY 40293-2100",
     "Form 941 with payment: mailing address",
     "Instructions for Form 941 (Michigan, with a payment)"},
    {"irs_940_memo", "{ein}, Form 940, {year}", "Form 940 check memo", "Form 940-V"},
    {"irs_940_voucher", "Form 940-V (payment voucher), mailed with Form 940", "Form 940 voucher",
     "Form 940"},
    {"irs_940_address", "Internal Revenue Service\nP.O. Box 932000\nLouisville, KY 40293-2000",
     "Form 940 with payment: mailing address",
     "Instructions for Form 940 (Michigan, with a payment)"},
    {"mi_mto_url", "https://mto.treasury.michigan.gov/", "Michigan Treasury Online (MTO) web site",
     "michigan.gov (checked Oct 2026)"},
    {"mi_ach_routing", "072000326", "Michigan ACH credit: routing number",
     "Form 2329 (Rev. 09-26), Appendix A"},
    {"mi_ach_account", "754037133", "Michigan ACH credit: account number",
     "Form 2329 (Rev. 09-26), Appendix A"},
    {"mi_ach_name", "MICHIGAN TREASURY", "Michigan ACH credit: receiving company name",
     "UNVERIFIED: Form 2329 does not name one; ask your bank"},
    {"mi_tax_type", "01100", "Michigan withholding tax type code (monthly/quarterly)",
     "Form 2329, Appendix A: Withholding Tax - Employer and Retirement"},
    {"mi_annual_tax_type", "01100", "Michigan withholding tax type code (annual)",
     "UNVERIFIED: Form 2329 says the code changes for annual payments but Appendix A lists only "
     "01100; confirm with Treasury"},
    {"mi_company_id", "{bank_company_id}", "Michigan batch: company identification",
     "Form 2329: EFT credit needs no Treasury company ID; use the one your bank assigns"},
    {"mi_entry_desc", "TAXPAYMENT", "Michigan batch: company entry description",
     "Your bank's choice"},
    {"mi_check_payee", "State of Michigan", "Michigan check payee", "Forms 5080, 5081 and 5094"},
    {"mi_memo", "{mi_acct} SUW Monthly/Quarterly {period}",
     "Michigan check memo (monthly/quarterly)",
     "Form 5080 instructions: account number, 'SUW Monthly/Quarterly' and the return period"},
    {"mi_annual_memo", "{mi_acct} SUW Annual {year}", "Michigan check memo (annual)",
     "Form 5081 instructions: account number, 'SUW Annual' and the tax year"},
    {"mi_voucher", "Form 5094 (SUW payment voucher)",
     "Michigan voucher (check sent without a return)", "Form 5094"},
    {"mi_voucher_address",
     "Michigan Department of Treasury\nP.O. Box 30406\nLansing, MI 48909-7906",
     "Michigan check with Form 5094: mailing address", "Form 5094"},
    {"mi_return_address", "Michigan Department of Treasury\nP.O. Box 30324\nLansing, MI 48909-7824",
     "Michigan check with Form 5080 return: mailing address", "Form 5080 (2026)"},
    {"mi_annual_address", "Michigan Department of Treasury\nP.O. Box 30401\nLansing, MI 48909-7901",
     "Michigan check with Form 5081 annual return: mailing address", "Form 5081 (2026)"},
    {"mi_due_day", "20", "Michigan due day of the month",
     "Form 5080: due the 20th of the month after the period"},
    {"city_due_day", "15", "City income tax: due day of the month after it was withheld",
     "Detroit: Form 5469 (2026 City of Detroit Income Tax Withholding Guide), the 15th of the "
     "following month. Other cities: the city's own withholding guide; the Uniform City Income "
     "Tax Ordinance (MCL 141.660) allows a quarterly return by the end of the month after the "
     "quarter, with a month over $100 paid by the end of the next month, so the 15th is never "
     "late"},
    {"uia_miui_url", "https://www.michigan.gov/uia",
     "MiUI (UIA home page: Employers: MiUI for Tax)", "michigan.gov/uia (checked Oct 2026)"},
    {"uia_ach_routing", "021409169", "UIA ACH credit: routing number",
     "UIA ACH Credit Reference Document"},
    {"uia_ach_account", "270766842", "UIA ACH credit: account number",
     "UIA ACH Credit Reference Document"},
    {"uia_ach_name", "MICHIGAN UIA", "UIA ACH credit: receiving company name",
     "UNVERIFIED: the UIA document does not name one; ask your bank"},
    {"uia_tax_type", "13000", "UIA tax type code (report payment)",
     "UNVERIFIED: 13000 is read from a copy of the UIA ACH Credit Reference Document (CCD+), not "
     "the agency's own; confirm it with UIA"},
    {"uia_txp_layout", "TXP*{ean10}*{tax_type}*{date}*{amount}\\", "UIA TXP addenda layout",
     "UNVERIFIED: the layout is read from a copy of the UIA ACH Credit Reference Document, not the "
     "agency's own; {ean10} the 10-digit account, {tax_type} the code, {date} the quarter's last "
     "day as YYMMDD, {amount} ten digits of cents; confirm it with UIA"},
    {"uia_company_id", "{ean10}", "UIA batch: company identification",
     "UIA ACH Credit Reference Document: 7-digit EAN + 000, or 0 + FEIN"},
    {"uia_entry_desc", "UIA TAX", "UIA batch: company entry description",
     "Your choice (shows on statements)"},
    {"uia_check_payee", "Unemployment Insurance Agency", "UIA check payee",
     "UNVERIFIED: current UIA page names the mailing addressee only; an older UIA bulletin says "
     "'State of Michigan-UIA'. Use the payee printed on your MiUI Paper Check Voucher"},
    {"uia_memo", "EAN {uia_acct}, report payment, {period}", "UIA check memo",
     "UIA bulletin: employer account number (EAN) and the payment type"},
    {"uia_voucher", "MiUI Paper Check Voucher (print it in MiUI)", "UIA voucher",
     "UIA Submit Reports and Payments"},
    {"uia_address", "Unemployment Insurance Agency\nP.O. Box 33598\nDetroit, MI 48232-5598",
     "UIA check: mailing address", "UIA Submit Reports and Payments page"},
    {"uia_due_day", "25", "UIA due day of the month after the quarter",
     "UIA: April 25, July 25, October 25, January 25"},
    {"extra_holidays", "", "Extra days banks or agencies are closed (YYYY-MM-DD, comma separated)",
     "Your own list; federal holidays are built in"},
};

namespace {

std::map<std::string, std::string> fact_map(std::string Fact::*field) {
    std::map<std::string, std::string> out;
    for (const Fact& f : FACTS)
        out.emplace(f.key, f.*field);
    return out;
}

} // namespace

const std::map<std::string, std::string> FACT_DEFAULTS = fact_map(&Fact::default_value);
const std::map<std::string, std::string> FACT_LABELS = fact_map(&Fact::label);
const std::map<std::string, std::string> FACT_SOURCES = fact_map(&Fact::source);

const std::vector<std::pair<std::string, std::string>> FACT_GROUPS = {
    {"irs", "IRS"},
    {"mi", "Michigan Treasury"},
    {"uia", "Michigan UIA"},
    {"extra", "Holidays"},
};

const std::vector<std::string> ROUTING_FACTS = {"irs_ach_routing", "mi_ach_routing",
                                                "uia_ach_routing"};

namespace {

constexpr std::string_view PREFIX = "taxpay_";

const std::string* value_of(const FactValues& values, std::string_view key) {
    for (const auto& [k, v] : values)
        if (k == key)
            return &v;
    return nullptr;
}

// A due day typed as ASCII digits only ("07" too) whose number is 1 to 28, so every month has it.
bool due_day_ok(std::string_view s) {
    if (!scan::all_digits(s))
        return false;
    while (s.size() > 1 && s.front() == '0')
        s.remove_prefix(1);
    if (s.size() > 2)
        return false;
    int day = 0;
    std::from_chars(s.data(), s.data() + s.size(), day);
    return day >= 1 && day <= 28;
}

// What keeps a typed UIA TXP layout from making an addenda record the bank refuses or a
// payment without its amount: one line of printable ASCII from "TXP*" to the closing
// backslash, its amount once, no name the file can't fill, and room in the record's 80
// characters once filled.
std::vector<std::string> layout_problems(const std::string& layout) {
    static const std::map<std::string, std::size_t> WIDTH = {
        {"ean10", 10}, {"tax_type", 5}, {"date", 6}, {"amount", 10}};
    std::vector<std::string> out;
    for (const char c : layout)
        if (c < 0x20 || c > 0x7e) {
            out.push_back("must be one line of plain letters, digits and signs");
            return out;
        }
    if (!layout.starts_with("TXP*") || !layout.ends_with("\\"))
        out.push_back("must start with TXP* and end with \\");
    if (layout.empty())
        return out;
    std::size_t filled = layout.size();
    std::map<std::string, int> seen;
    for (const std::string& name : text::braced_names(layout)) {
        const auto it = WIDTH.find(name);
        if (it == WIDTH.end()) {
            out.push_back("has {" + name +
                          "}, which is not one of {ean10}, {tax_type}, {date} "
                          "and {amount}");
            continue;
        }
        filled = filled - name.size() - 2 + it->second;
        ++seen[name];
    }
    if (seen["amount"] != 1)
        out.push_back("must hold {amount} exactly once");
    if (filled > 80)
        out.push_back("is longer than the 80 characters an addenda record holds");
    return out;
}

FactProblems problems(const FactValues& values) {
    FactProblems out;
    for (const std::string& key : ROUTING_FACTS)
        if (const std::string* v = value_of(values, key); v && !routing_number::valid(*v))
            out.emplace_back(key,
                             FACT_LABELS.at(key) + ": " + *v + " fails the routing number check");
    // The city's due day is held to 1-28 as well: a later day is missing in short months.
    for (const char* key : {"mi_due_day", "uia_due_day", "city_due_day"})
        if (const std::string* v = value_of(values, key); v && !due_day_ok(*v))
            out.emplace_back(key, FACT_LABELS.at(key) + " must be a day from 1 to 28");
    for (const char* key :
         {"irs_941_code", "irs_940_code", "mi_tax_type", "mi_annual_tax_type", "uia_tax_type"})
        if (const std::string* v = value_of(values, key);
            v && !(v->size() >= 3 && v->size() <= 5 && scan::all_digits(*v)))
            out.emplace_back(key, FACT_LABELS.at(key) + " must be 3 to 5 digits");
    if (const std::string* v = value_of(values, "irs_single_amount_type");
        v && *v != "{tax_type}" && !(!v->empty() && v->size() <= 5 && scan::all_digits(*v)))
        out.emplace_back("irs_single_amount_type", FACT_LABELS.at("irs_single_amount_type") +
                                                       " must be {tax_type} or 1 to 5 digits");
    if (const std::string* v = value_of(values, "uia_txp_layout"))
        for (std::string& p : layout_problems(*v))
            out.emplace_back("uia_txp_layout", FACT_LABELS.at("uia_txp_layout") + " " + p);
    if (const std::string* v = value_of(values, "extra_holidays"); v && !v->empty()) {
        std::size_t start = 0;
        while (start <= v->size()) {
            std::size_t comma = v->find(',', start);
            if (comma == std::string::npos)
                comma = v->size();
            const std::string piece =
                text::strip(std::string_view(*v).substr(start, comma - start));
            if (!dates::read_typed(piece))
                out.emplace_back(
                    "extra_holidays",
                    dates::typed_refusal("Extra holiday " + text::quoted(piece), piece));
            start = comma + 1;
        }
    }
    return out;
}

} // namespace

std::map<std::string, std::string> facts(db::Connection& conn) {
    // One statement for all the details: every page that shows a due date reads them.
    std::map<std::string, std::string> stored;
    const std::string first(PREFIX);
    std::string past = first;
    past.back() = static_cast<char>(past.back() + 1); // the first key after every "taxpay_" one
    for (const auto& row : conn.query(
             "SELECT key, value FROM app_settings WHERE key >= ? AND key < ?", {first, past}))
        stored[db::column_text(row, "key").substr(first.size())] = db::column_text(row, "value");
    std::map<std::string, std::string> out;
    for (const Fact& f : FACTS) {
        const auto it = stored.find(std::string(f.key));
        out[f.key] = it == stored.end() ? f.default_value : it->second;
    }
    return out;
}

namespace {

// One change-history row for a detail whose text in force changes: the receiving bank numbers
// decide where every later tax payment goes, so none may change without a trace.
void log_change(db::Connection& conn, const std::string& key, const std::string& before,
                const std::string& after) {
    if (before == after)
        return;
    audit::log(conn, "agency",
               {.entity = "agency",
                .field = key,
                .old_value = before,
                .new_value = after,
                .note = FACT_LABELS.at(key)});
}

} // namespace

namespace {

// The extra holidays as the calendar reads them, YYYY-MM-DD: a list of ISO days kept as typed, one
// with a day typed MM/DD/YYYY written again ("2026-12-24, 2026-12-31").
FactValues iso_holidays(FactValues values) {
    for (auto& [key, value] : values) {
        if (key != "extra_holidays" || value.empty())
            continue;
        std::string out;
        bool rewritten = false;
        for (std::size_t start = 0; start <= value.size();) {
            const std::size_t comma = std::min(value.find(',', start), value.size());
            const std::string piece =
                text::strip(std::string_view(value).substr(start, comma - start));
            const std::string day = dates::iso(*dates::read_typed(piece));
            rewritten = rewritten || day != piece;
            out += (out.empty() ? "" : ", ") + day;
            start = comma + 1;
        }
        if (rewritten)
            value = out;
    }
    return values;
}

} // namespace

FactProblems save_fact_boxes(db::Connection& conn, Receiving receiving, const FactValues& typed) {
    FactProblems out = problems(typed);
    if (!out.empty())
        return out;
    const FactValues values = iso_holidays(typed);
    db::Transaction tx(conn);
    std::map<std::string, std::string> now = facts(conn);
    // Read under the write lock, so a change made meanwhile is compared, not overwritten.
    if (receiving == Receiving::keep)
        for (const auto& [key, value] : values) {
            const auto def = FACT_DEFAULTS.find(key);
            if (def == FACT_DEFAULTS.end() || !is_receiving_fact(key))
                continue;
            const std::string after = value.empty() ? def->second : value;
            if (after != now[key])
                out.emplace_back(key, "Only the owner can change \u201c" + FACT_LABELS.at(key) +
                                          "\u201d: it decides where the tax payments go. Nothing "
                                          "was saved.");
        }
    if (!out.empty())
        return out;
    for (const auto& [key, value] : values) {
        const auto def = FACT_DEFAULTS.find(key);
        if (def == FACT_DEFAULTS.end())
            continue;
        const std::string setting = std::string(PREFIX) + key;
        const bool back_to_default = value.empty() || value == def->second;
        if (back_to_default)
            tx.execute("DELETE FROM app_settings WHERE key=?", {setting});
        else
            tx.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)",
                       {setting, value});
        const std::string after = back_to_default ? def->second : value;
        log_change(conn, key, now[key], after);
        now[key] = after;
    }
    tx.commit();
    return out;
}

std::vector<std::string> save_facts(db::Connection& conn, Receiving receiving,
                                    const FactValues& values) {
    std::vector<std::string> out;
    for (auto& [key, sentence] : save_fact_boxes(conn, receiving, values))
        out.push_back(std::move(sentence));
    return out;
}

int reset_facts(db::Connection& conn, Receiving receiving) {
    db::Transaction tx(conn);
    const std::map<std::string, std::string> before = facts(conn);
    int kept = 0;
    for (const Fact& f : FACTS) {
        if (receiving == Receiving::keep && is_receiving_fact(f.key)) {
            kept += before.at(f.key) != f.default_value ? 1 : 0;
            continue;
        }
        tx.execute("DELETE FROM app_settings WHERE key=?", {std::string(PREFIX) + f.key});
        log_change(conn, f.key, before.at(f.key), f.default_value);
    }
    tx.commit();
    return kept;
}

const std::vector<std::pair<std::string, std::string>> RECEIVING_FACTS = {
    {"irs", "irs_ach_routing"}, {"irs", "irs_ach_account"}, {"mi", "mi_ach_routing"},
    {"mi", "mi_ach_account"},   {"uia", "uia_ach_routing"}, {"uia", "uia_ach_account"},
};

bool is_receiving_fact(std::string_view key) {
    for (const auto& [agency, fact] : RECEIVING_FACTS)
        if (fact == key)
            return true;
    return false;
}

std::optional<std::string> receiving_warning(const std::map<std::string, std::string>& f,
                                             const std::string& key) {
    static const std::map<std::string, std::string> WHO = {
        {"irs", "IRS"}, {"mi", "Michigan Treasury"}, {"uia", "Michigan UIA"}};
    for (const auto& [agency, fact] : RECEIVING_FACTS) {
        if (fact != key)
            continue;
        const std::string& def = FACT_DEFAULTS.at(key);
        const auto it = f.find(key);
        const std::string now = it == f.end() || it->second.empty() ? def : it->second;
        if (now == def)
            return std::nullopt;
        const bool routing = key.ends_with("_routing");
        return WHO.at(agency) + (routing ? " routing number" : " account number") +
               " differs from the built-in default " + def + ": check it against " +
               ONLINE_SYSTEM.at(agency) + "'s instructions before you upload";
    }
    return std::nullopt;
}

std::vector<std::string> receiving_warnings(const std::map<std::string, std::string>& f,
                                            std::string_view agency) {
    std::vector<std::string> out;
    for (const auto& [who, fact] : RECEIVING_FACTS)
        if (agency.empty() || who == agency)
            if (auto w = receiving_warning(f, fact))
                out.push_back(std::move(*w));
    return out;
}

bool is_city_agency(std::string_view agency) {
    return agency.starts_with("city_");
}

std::string method_for(const db::Row& company, std::string_view agency) {
    std::string m = db::column_text(company, "taxpay_method_" + std::string(agency));
    return m.empty() ? "electronic" : m;
}

std::string method_label(std::string_view method, std::string_view agency) {
    const std::string a(agency);
    const bool city = is_city_agency(agency);
    if (method == "electronic") {
        if (const auto s = ONLINE_SYSTEM.find(a); s != ONLINE_SYSTEM.end())
            return "Pay online myself (" + s->second + ")";
        if (city)
            return "Pay online myself (the city's own website)";
    }
    if (method == "bank_slip" && city)
        return "Printed payment slip: my bank or credit union sends the city a payment for me";
    if (method == "check")
        if (const auto n = CHECK_NOTE.find(a); n != CHECK_NOTE.end())
            return "Paper check by mail (" + n->second + ")";
    if (const auto l = METHOD_NAMES.find(std::string(method)); l != METHOD_NAMES.end())
        return l->second;
    return std::string(method);
}

} // namespace tw::taxpay
