/*
 * Stores a company's contractors and the payments made to them, and reads both back as plain
 * structs. Posted text is tidied and checked first, and the errors are gathered into a list, so
 * one answer can name several wrong boxes. Both writers, save and record_payment, do their reads,
 * form-token claim and write inside one transaction, and a return before its commit leaves nothing
 * stored. A TIN goes into the database sealed, with its last four digits beside it in the clear,
 * and the masked display is built from those four alone. Queries carry the company id, which keeps
 * one company's rows out of another's.
 */
#include "output/contractors/contractors.hpp"

#include "core/cents.hpp"
#include "core/dates.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/text.hpp"
#include "store/fieldcrypt.hpp"
#include "store/form_token.hpp"
#include "store/transaction.hpp"
#include "store/vault.hpp"

#include <fmt/format.h>

#include <stdexcept>

namespace tw::contractors {
namespace {

// A box missing from the form reads the same as one left empty, so callers need only test for
// empty text.
std::string field(const Form& form, const std::string& name) {
    auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
}

// Typed text on one line: no white space at the ends, every inner run of it one blank (Unicode
// white space too, so a no-break space doesn't survive into a form).
std::string one_line(std::string_view typed) {
    return text::squeeze(text::plain_spaces(typed));
}

// Compares the bytes directly, so the answer doesn't hang on the locale and a negative char (any
// byte of a non-ASCII UTF-8 character) is simply not a digit.
bool ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// ASCII digits only: a full-width or Arabic-Indic digit must not end up sealed and printed on a
// form as a TIN.
std::string digits_of(std::string_view s) {
    // "12-3456789" gives "123456789"; text without digits gives "", which callers must tell apart
    // from an empty box.
    std::string out;
    for (char c : s)
        if (ascii_digit(c))
            out += c;
    return out;
}

// The columns the contractor form writes, in the order their values are bound; column names
// come only from here, never from the form.
constexpr std::array<const char*, 11> FORM_COLUMNS = {
    "name",  "business_name", "kind",  "tin_type", "address", "city",
    "state", "zip",           "email", "w9_date",  "note"};

// The row must come from the join in payments: name and business_name belong to the contractor,
// and repeat is the computed repeat_test column.
Payment payment_of(const db::Row& r) {
    Payment p;
    p.id = r.integer("id");
    p.company_id = r.integer("company_id");
    p.contractor_id = r.integer("contractor_id");
    p.pay_date = r.text("pay_date");
    p.amount = r.real("amount");
    p.method = r.text("method");
    p.check_number = r.text("check_number");
    p.memo = r.text("memo");
    p.fed_withheld = r.real("fed_withheld");
    p.created_at = r.text("created_at");
    p.name = r.text("name");
    p.business_name = r.text("business_name");
    p.repeat = r.integer("repeat", 0) != 0;
    return p;
}

// Whether the payment `p` repeats an earlier one recorded at most REPEAT_MINUTES before it with
// the same contractor, date, amount (to the cent) and check number.
std::string repeat_test(std::string_view p) {
    // `p` is the alias of the outer payment row and goes into the SQL as is, so it must be a fixed
    // name and not "q", which the subquery uses itself. Amounts are compared as rounded cents
    // because they are stored as floating point. The id test means that of two matching payments
    // only the later one counts as the repeat.
    return fmt::format(
        "EXISTS (SELECT 1 FROM contractor_payments q WHERE q.company_id = {0}.company_id AND "
        "q.contractor_id = {0}.contractor_id AND q.pay_date = {0}.pay_date AND "
        "ROUND(q.amount * 100) = ROUND({0}.amount * 100) AND "
        "COALESCE(q.check_number, '') = COALESCE({0}.check_number, '') AND q.id < {0}.id AND "
        "q.created_at >= datetime({0}.created_at, '-{1} minutes'))",
        p, REPEAT_MINUTES);
}

// What the amount box takes: dollars and cents read as every box of dollars is, more than $0
// and below the limit.
cents::BoxReading read_amount(std::string_view typed) {
    return cents::read_box(typed, {.label = std::string(AMOUNT_LABEL),
                                   .max = AMOUNT_LIMIT - 0.01,
                                   .min = 0,
                                   .above_min = true});
}

} // namespace

// The sentence is built on the first call and kept for the life of the program, so the returned
// reference stays good.
const std::string& AMOUNT_CENTS() {
    static const std::string sentence = cents::finer_sentence("The amount paid");
    return sentence;
}

Contractor from_row(const db::Row& r) {
    Contractor c;
    c.id = r.integer("id");
    c.company_id = r.integer("company_id");
    c.name = r.text("name");
    c.business_name = r.text("business_name");
    c.kind = r.text("kind");
    c.tin_type = r.text("tin_type");
    c.tin = r.text("tin");
    c.tin_last4 = r.text("tin_last4");
    c.address = r.text("address");
    c.city = r.text("city");
    c.state = r.text("state");
    c.zip = r.text("zip");
    c.email = r.text("email");
    c.w9_date = r.text("w9_date");
    c.note = r.text("note");
    // A row that gives no value for active counts as an active contractor.
    c.active = r.integer("active", 1) != 0;
    c.created_at = r.text("created_at");
    return c;
}

// A contractor of another company is not found, just like an id that doesn't exist; record_payment
// relies on this to refuse a foreign contractor id.
std::optional<Contractor> get(db::Connection& conn, std::int64_t company_id, std::int64_t cid) {
    auto row =
        conn.query_one("SELECT * FROM contractors WHERE id=? AND company_id=?", {cid, company_id});
    if (!row)
        return std::nullopt;
    return from_row(*row);
}

// Adds a contractor when `cid` is empty or 0, otherwise changes that one. Refusals come back as
// sentences with the caller's `cid`, success as the row's id with no errors, and a new-contractor
// form posted twice as no id with the last flag true.
Saved save(db::Connection& conn, std::int64_t company_id, const Form& form,
           std::optional<std::int64_t> cid) {
    std::map<std::string, std::string> v;
    for (const char* f : {"name", "business_name", "kind", "tin_type", "tin", "address", "city",
                          "state", "zip", "email", "w9_date", "note"})
        v[f] = one_line(field(form, f));

    std::vector<std::string> errors;
    if (v["name"].empty())
        errors.emplace_back(NEED_NAME);
    // An unknown kind or TIN type is replaced by a default instead of being refused, so these two
    // never stop a save.
    if (!is_code(KINDS, v["kind"]))
        v["kind"] = "individual";
    if (!is_code(TIN_TYPES, v["tin_type"]))
        v["tin_type"] = "SSN";

    // The existing contractor is read inside the write, so it can't go between the read and it.
    db::Transaction tx(conn);
    const bool editing = cid && *cid != 0;
    const std::optional<Contractor> existing = editing ? get(conn, company_id, *cid) : std::nullopt;

    const std::string tin_digits = digits_of(v["tin"]);
    // An empty TIN box on an existing contractor means "keep the stored one". A box holding "abc"
    // is not empty, yet has no digits, so it is refused as a bad TIN.
    const bool tin_stays = existing && v["tin"].empty();
    if (!v["tin"].empty() && tin_digits.size() != 9)
        errors.emplace_back(BAD_TIN);

    if (v["state"].empty())
        v["state"] = "MI";
    v["state"] = text::truncate(text::upper(v["state"]), 2);

    // Only the digits are counted while the text is kept as typed: "48201-1234" has nine and is
    // stored with its hyphen. An empty ZIP is allowed.
    if (!v["zip"].empty()) {
        const std::size_t n = digits_of(v["zip"]).size();
        if (n != 5 && n != 9)
            errors.emplace_back(BAD_ZIP);
    }
    // Kept as YYYY-MM-DD, whichever form it was typed in.
    if (const auto w9 = dates::read_typed_or_blank(v["w9_date"]))
        v["w9_date"] = *w9;
    else
        errors.push_back(dates::typed_refusal(W9_DATE_LABEL, v["w9_date"]));

    // A TIN is written only sealed: with no data key in memory (Tallyworth locked meanwhile)
    // the save is refused rather than the TIN stored in the clear.
    std::string sealed_tin;
    // The key is needed only when a new TIN is to be written, so other changes can be saved
    // without it.
    if (errors.empty() && !tin_stays && !tin_digits.empty()) {
        const auto dk = fieldcrypt::dk_of(conn);
        if (dk && !dk->empty()) {
            const db::Value s = fieldcrypt::seal_value(db::Value(tin_digits), *dk);
            if (fieldcrypt::is_sealed(s))
                sealed_tin = std::get<std::string>(s);
        }
        // Reached with no key and also when sealing gave back a value that isn't sealed; either
        // way the save stops here.
        if (sealed_tin.empty())
            errors.emplace_back(vault::LOCKED_MESSAGE);
    }
    // Past this point the typed TIN has nine digits or none. Returning before the form token is
    // claimed leaves a corrected form free to be posted again.
    if (!errors.empty())
        return {cid, errors};

    // Columns and params grow in step, since each "?" is bound by position.
    std::vector<std::string> columns;
    db::Params params;
    for (const char* c : FORM_COLUMNS) {
        columns.emplace_back(c);
        params.emplace_back(c == std::string_view("name") ? text::truncate(v[c], NAME_CHARS)
                                                          : v[c]);
    }
    // The sealed TIN and its last four digits are written together or not at all, so the mask
    // matches the TIN: "123456789" stores "6789" as tin_last4.
    if (!tin_stays) {
        columns.emplace_back("tin");
        params.emplace_back(sealed_tin);
        columns.emplace_back("tin_last4");
        params.emplace_back(tin_digits.empty() ? std::string()
                                               : tin_digits.substr(tin_digits.size() - 4));
    }

    std::int64_t id = 0;
    if (existing) {
        std::vector<std::string> sets;
        for (const auto& c : columns)
            sets.push_back(c + "=?");
        // These two fill the "?" marks of the WHERE clause, so they must follow the values of the
        // SET list.
        params.emplace_back(*cid);
        params.emplace_back(company_id);
        if (tx.execute("UPDATE contractors SET " + text::join(sets, ", ") +
                           " WHERE id=? AND company_id=?",
                       params) != 1)
            throw std::logic_error("contractor save: the contractor read for the change is gone");
        id = *cid;
    } else {
        // The same new-contractor form posted again finds its claim and adds nothing.
        if (!form_token::claim_posted(conn, "contractor", field(form, "form_token")))
            return {std::nullopt, {}, true};
        // Only a new row gets its company written; a change uses the company as a condition and so
        // can't move a contractor.
        columns.emplace_back("company_id");
        params.emplace_back(company_id);
        std::vector<std::string> marks(columns.size(), "?");
        tx.execute("INSERT INTO contractors (" + text::join(columns, ", ") + ") VALUES (" +
                       text::join(marks, ", ") + ")",
                   params);
        id = conn.last_insert_rowid();
    }
    // The token claim and the new row become lasting together.
    tx.commit();
    return {id, {}};
}

// For callers that need only the refusals: a form posted twice gives an empty list here, the same
// as a payment recorded.
std::vector<std::string> add_payment(db::Connection& conn, std::int64_t company_id,
                                     const Form& form) {
    return record_payment(conn, company_id, form).errors;
}

PaymentAdded record_payment(db::Connection& conn, std::int64_t company_id, const Form& form) {
    std::vector<std::string> errors;
    db::Transaction tx(conn);
    // The same form posted again finds its claim under the write lock and records nothing; a
    // refused form rolls its claim back with the transaction.
    const auto token = form_token::read(field(form, "form_token"));
    if (!form_token::claim(conn, "contractor_payment", token))
        return {{}, true};

    // An unreadable choice becomes 0 and goes through the same lookup as a real id.
    const std::int64_t contractor_id =
        numbers::read_typed_whole(field(form, "contractor_id"), true).value_or(0);
    if (!get(conn, company_id, contractor_id))
        errors.emplace_back(NEED_CONTRACTOR);

    const std::string typed_date = field(form, "pay_date");
    const auto date = dates::read_typed(typed_date, dates::LISTED_YEARS);
    // The empty box is tested first so that it gets its own sentence, not the one for a date that
    // can't be read.
    if (text::strip(typed_date).empty())
        errors.emplace_back(NEED_PAY_DATE);
    else if (!date)
        errors.push_back(dates::typed_refusal(PAY_DATE_LABEL, typed_date, dates::LISTED_YEARS));

    const std::string typed_amount = field(form, "amount");
    const auto amount = read_amount(typed_amount);
    if (text::strip(typed_amount).empty())
        errors.emplace_back(NEED_AMOUNT);
    else if (!amount)
        errors.emplace_back(amount.sentence);

    // An unknown or missing method is recorded as "check".
    std::string method = field(form, "method");
    if (!is_code(METHODS, method))
        method = "check";

    if (!errors.empty())
        return {errors, false};

    // Both the date and the amount are known to hold values here, because a missing one has
    // already added an error. An overlong check number or memo is cut, not refused.
    tx.execute("INSERT INTO contractor_payments (company_id, contractor_id, pay_date, amount, "
               "method, check_number, memo, form_token) VALUES (?,?,?,?,?,?,?,?)",
               {company_id, contractor_id, dates::iso(*date), *amount.value, method,
                text::truncate(one_line(field(form, "check_number")), CHECK_NUMBER_CHARS),
                text::truncate(one_line(field(form, "memo")), MEMO_CHARS),
                token ? db::Value(*token) : db::Value()});
    const std::int64_t id = conn.last_insert_rowid();
    // Asked after the insert because the test compares the stored row's own created_at, which the
    // INSERT leaves to the database. A repeat is still recorded; the caller is only told.
    const auto repeat = conn.query_one("SELECT " + repeat_test("p") +
                                           " AS repeat FROM contractor_payments p WHERE p.id = ?",
                                       {id});
    tx.commit();
    return {{}, false, repeat && repeat->integer("repeat", 0) != 0, id};
}

// Lists one calendar year, newest first, for one contractor or, when `cid` is empty or 0, for the
// whole company.
std::vector<Payment> payments(db::Connection& conn, std::int64_t company_id, int year,
                              std::optional<std::int64_t> cid) {
    std::string sql = "SELECT p.*, c.name, c.business_name, " + repeat_test("p") +
                      " AS repeat FROM contractor_payments p JOIN "
                      "contractors c ON c.id=p.contractor_id WHERE p.company_id=? AND "
                      "p.pay_date BETWEEN ? AND ?";
    const std::string y = std::to_string(year);
    // Text comparison works as date order because pay dates are stored as YYYY-MM-DD; both end
    // days are included.
    db::Params params = {company_id, y + "-01-01", y + "-12-31"};
    if (cid && *cid != 0) {
        sql += " AND p.contractor_id=?";
        params.emplace_back(*cid);
    }
    // Payments of the same day are ordered by id, the last recorded first.
    sql += " ORDER BY p.pay_date DESC, p.id DESC";
    std::vector<Payment> out;
    for (const auto& r : conn.query(sql, params))
        out.push_back(payment_of(r));
    return out;
}

// "123456789" becomes "12-3456789" for an EIN and "123-45-6789" for any other type. Text without
// exactly nine digits is returned unchanged.
std::string fmt_tin(std::string_view tin_type, std::string_view tin) {
    const std::string d = digits_of(tin);
    if (d.size() != 9)
        return std::string(tin);
    if (tin_type == "EIN")
        return d.substr(0, 2) + "-" + d.substr(2);
    return d.substr(0, 3) + "-" + d.substr(3, 2) + "-" + d.substr(5);
}

// "6789" gives "**-***6789" for an EIN and "***-**-6789" otherwise; question marks stand in when
// no digits are stored.
std::string masked_tin(std::string_view tin_type, std::string_view last4) {
    const std::string tail = last4.empty() ? std::string("????") : std::string(last4);
    return (tin_type == "EIN" ? "**-***" : "***-**-") + tail;
}

// The full TIN is deliberately not copied: the mask and has_tin both come from tin_last4, which
// save keeps in step with the TIN.
ContractorView view(const Contractor& c) {
    ContractorView v;
    v.id = c.id;
    v.name = c.name;
    v.business_name = c.business_name;
    v.kind = c.kind;
    v.tin_type = c.tin_type;
    v.masked_tin = masked_tin(c.tin_type, c.tin_last4);
    v.has_tin = !c.tin_last4.empty();
    v.address = c.address;
    v.city = c.city;
    v.state = c.state;
    v.zip = c.zip;
    v.email = c.email;
    v.w9_date = c.w9_date;
    v.note = c.note;
    v.active = c.active;
    return v;
}

} // namespace tw::contractors
