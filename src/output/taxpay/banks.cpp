/*
 * Reads and writes a company's rows in tax_bank_accounts, and prepares the masked form of an
 * account for display. Reads share one column list and one row converter, and a lookup by id also
 * matches the company. A save first gathers every problem, then seals the two numbers, and only
 * then opens the transaction that writes the row and its change history together. BANK_FIELDS sets
 * the order of both the column names and the parameters, so the two must be built from the same
 * array.
 */
#include "output/taxpay/banks.hpp"

#include <cctype>
#include <stdexcept>
#include <tuple>

#include "core/routing_number.hpp"
#include "core/text.hpp"
#include "output/ach/nacha.hpp"
#include "store/audit.hpp"
#include "store/fieldcrypt.hpp"
#include "store/row_numbers.hpp"
#include "store/transaction.hpp"

namespace tw::taxpay {

namespace {

// Each column from_row reads by name must be listed here, as both SELECTs take their columns from
// this text.
constexpr const char* COLUMNS =
    "id, company_id, nickname, bank_name, bank_phone, bank_contact, routing, account, "
    "acct_type, ach_immediate_destination, ach_destination_name, ach_immediate_origin, "
    "ach_origin_name, ach_company_id, notes, active, created_at, ach_balanced";

TaxBank from_row(const db::Row& r) {
    TaxBank b;
    b.id = r.integer("id");
    b.company_id = r.integer("company_id");
    b.nickname = db::column_text(r, "nickname");
    b.bank_name = db::column_text(r, "bank_name");
    b.bank_phone = db::column_text(r, "bank_phone");
    b.bank_contact = db::column_text(r, "bank_contact");
    b.routing = db::column_text(r, "routing");
    b.account = db::column_text(r, "account");
    b.acct_type = db::column_text(r, "acct_type");
    b.ach_immediate_destination = db::column_text(r, "ach_immediate_destination");
    b.ach_destination_name = db::column_text(r, "ach_destination_name");
    b.ach_immediate_origin = db::column_text(r, "ach_immediate_origin");
    b.ach_origin_name = db::column_text(r, "ach_origin_name");
    b.ach_company_id = db::column_text(r, "ach_company_id");
    b.notes = db::column_text(r, "notes");
    // A null flag reads as off; only a stored 1 turns it on.
    b.active = !r.is_null("active") && r.integer("active") == 1;
    b.created_at = db::column_text(r, "created_at");
    b.ach_balanced = !r.is_null("ach_balanced") && r.integer("ach_balanced") == 1;
    return b;
}

// A field that is not in the map reads as empty text, so the checks below treat it like a field
// left blank.
std::string value_of(const std::map<std::string, std::string>& values, const char* field) {
    const auto it = values.find(field);
    return it == values.end() ? std::string() : it->second;
}

// Upper and lower case count alike, so "On" is ticked; other text, empty text included, is not.
bool ticked(const std::string& v) {
    std::string low;
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes outside ASCII can have where char is signed.
    for (char c : v)
        low += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return low == "1" || low == "on" || low == "yes" || low == "true";
}

} // namespace

std::vector<TaxBank> banks(db::Connection& conn, std::int64_t company_id, bool active_only) {
    std::vector<TaxBank> out;
    // `active=1` is 1 for accounts in use and 0 for the rest, so descending order puts those in
    // use first. The id settles the order of equal nicknames.
    for (const auto& r : conn.query(std::string("SELECT ") + COLUMNS +
                                        " FROM tax_bank_accounts WHERE company_id=?" +
                                        (active_only ? " AND active=1" : "") +
                                        " ORDER BY (active=1) DESC, nickname COLLATE BINARY, id",
                                    {company_id}))
        out.push_back(from_row(r));
    return out;
}

std::optional<TaxBank> get_bank(db::Connection& conn, std::int64_t company_id,
                                std::int64_t account_id) {
    const auto r = conn.query_one(std::string("SELECT ") + COLUMNS +
                                      " FROM tax_bank_accounts WHERE id=? AND company_id=?",
                                  {account_id, company_id});
    if (!r)
        return std::nullopt;
    return from_row(*r);
}

BankSaved save_bank(db::Connection& conn, std::int64_t company_id,
                    const std::map<std::string, std::string>& values,
                    std::optional<std::int64_t> account_id) {
    BankSaved out;
    const std::string routing = value_of(values, "routing");
    const std::string account = value_of(values, "account");
    // The routing number is checked exactly as typed. The account number is stripped for its
    // check, but the typed text is what gets stored, which is why bank_view strips it again.
    if (!routing_number::valid(routing))
        out.problems.push_back(
            {"routing", "The bank routing number must be 9 digits and pass the routing number "
                        "check."});
    if (nacha::account_for_file(text::strip(account)).empty())
        out.problems.push_back(
            {"account", "The account number must be 1 to 17 letters, digits or dashes."});
    const std::string type = value_of(values, "acct_type");
    // The match is exact, so "Checking" with a capital is refused.
    if (type != "checking" && type != "savings")
        out.problems.push_back({"acct_type", "Account type must be checking or savings."});
    if (text::strip(value_of(values, "nickname")).empty())
        out.problems.push_back(
            {"nickname", "Give the account a nickname, e.g. Tax account at Lake Michigan CU."});
    // The file header holds ten characters for each: a longer one would only fail when the
    // tax payment file is made.
    for (const auto& [field, label] :
         {std::pair{"ach_immediate_destination", "The immediate destination"},
          std::pair{"ach_immediate_origin", "The immediate origin"},
          std::pair{"ach_company_id", "The ACH company ID"}})
        if (text::strip(value_of(values, field)).size() > 10)
            out.problems.push_back({field, std::string(label) + " must be at most 10 characters."});
    if (!out.problems.empty())
        return out;

    std::map<std::string, db::Value> row;
    // Every field goes in as plain text first. The three assignments after this loop must stay
    // after it, or the loop would put the clear numbers back over the sealed ones and the typed
    // text over the 0 or 1.
    for (const char* f : BANK_FIELDS)
        row[f] = db::Value(value_of(values, f));
    row["ach_balanced"] = db::Value(std::int64_t(ticked(value_of(values, "ach_balanced")) ? 1 : 0));
    row["routing"] = fieldcrypt::seal(conn, db::Value(routing));
    row["account"] = fieldcrypt::seal(conn, db::Value(account));
    // Sealing gives the text back unchanged without the data key: bank numbers are never
    // stored in the clear.
    if (!fieldcrypt::is_sealed(row["routing"]) || !fieldcrypt::is_sealed(row["account"]))
        throw std::runtime_error("the tax bank account's numbers could not be sealed");

    db::Params params;
    // The values follow BANK_FIELDS, the order in which the column names are joined below.
    for (const char* f : BANK_FIELDS)
        params.push_back(row.at(f));
    db::Transaction tx(conn);
    const bool update = account_id && *account_id != 0;
    // Read inside the transaction and before the UPDATE, so the history gets the numbers that this
    // save replaces.
    const std::optional<TaxBank> before =
        update ? get_bank(conn, company_id, *account_id) : std::nullopt;
    if (update) {
        std::string sets;
        // `active` is not among BANK_FIELDS, so an edit leaves it as it was. The id and company id
        // are added last, to match the two marks of the WHERE clause.
        for (const char* f : BANK_FIELDS)
            sets += std::string(sets.empty() ? "" : ", ") + f + "=?";
        params.emplace_back(*account_id);
        params.emplace_back(company_id);
        tx.execute("UPDATE tax_bank_accounts SET " + sets + " WHERE id=? AND company_id=?", params);
        out.id = *account_id;
    } else {
        std::string cols = "company_id", marks = "?";
        for (const char* f : BANK_FIELDS) {
            cols += std::string(", ") + f;
            marks += ", ?";
        }
        // The company id goes in front because company_id is the first column named.
        params.insert(params.begin(), db::Value(company_id));
        tx.execute("INSERT INTO tax_bank_accounts (" + cols + ") VALUES (" + marks + ")", params);
        // Read straight after the INSERT, since another insert on this connection would change it.
        out.id = conn.last_insert_rowid();
    }
    // The numbers tax payments are paid from: a change of either is kept in the change history,
    // and the Dashboard shows it to the owner until the next file for a bank.
    for (const auto& [field, was, now] :
         {std::tuple{"routing", before ? before->routing : std::string(), routing},
          {"account", before ? before->account : std::string(), account}})
        if (was != now)
            audit::log_or_throw(
                conn, "company",
                {.company_id = company_id,
                 .entity = "tax_bank",
                 .entity_id = out.id,
                 .field = field,
                 .old_value = was,
                 .new_value = now,
                 .note = "Tax bank account " + text::strip(value_of(values, "nickname"))});
    tx.commit();
    return out;
}

BankView bank_view(const TaxBank& bank) {
    BankView v;
    v.id = bank.id;
    v.nickname = bank.nickname;
    v.bank_name = bank.bank_name;
    v.acct_type = bank.acct_type;
    v.routing = bank.routing;
    v.active = bank.active;
    v.ach_balanced = bank.ach_balanced;
    const std::string digits = nacha::account_for_file(text::strip(bank.account));
    // When `digits` is "123456789" the page shows four dots and "6789". An account with no usable
    // number gives empty text instead of bare dots.
    v.account_masked =
        digits.empty() ? std::string()
                       : "\u2022\u2022\u2022\u2022" +
                             digits.substr(digits.size() - std::min<std::size_t>(4, digits.size()));
    return v;
}

} // namespace tw::taxpay
