/*
 * Records payments toward tax obligations in tax_payments and reads back that log and the marks of
 * tax ACH files. A payment's typed boxes are checked first; then, inside a write transaction, what
 * is owed is figured afresh and the amount is held to it before the row goes in. An earlier
 * provider's payment takes two calls: read_earlier reads the boxes without touching the database,
 * and log_earlier_payment checks and stores the result. Refusals are thrown before the commit, so
 * a refused payment adds no row.
 */
#include "output/taxpay/log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include "core/cents.hpp"
#include "core/dates.hpp"
#include "core/errors.hpp"
#include "core/money.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "engine/prior/prior.hpp"
#include "output/taxpay/settle.hpp"
#include "store/transaction.hpp"

namespace tw::taxpay {

namespace {

using rounding::r2;

// From this size on a refusal says "That amount" instead of the figure. Doubles near 1e15 lie
// 0.125 apart, so they no longer tell one cent from the next.
constexpr double TYPED_ECHO_BELOW = 1e15;

// What the obligation still owes by the log as it stands now: the year's list is built and
// settled again, so a payment recorded a moment ago counts. A payment the year's list does not
// hold (a period since gone from it) is settled on its own, which only its own key can reach.
double remaining_now(db::Connection& conn, const db::Row& company, const Obligation& o) {
    // The period's start gives the year when it has one, else the period key does: "2024-04-01"
    // gives 2024. first_day reads the year the same way, and the two should stay alike.
    const std::string& from = o.period_start.size() >= 4 ? o.period_start : o.period_key;
    const auto year = from.size() >= 4 ? numbers::read_int(from.substr(0, 4)) : std::nullopt;
    // The range check comes before the cast to int and keeps years outside the typed range from
    // building a list; those obligations are settled alone below.
    if (year && *year >= dates::FIRST_TYPED_YEAR && *year <= dates::LAST_TYPED_YEAR) {
        const std::vector<Obligation> list = obligations(conn, company, static_cast<int>(*year));
        const Obligation* found = nullptr;
        for (const Obligation& x : list)
            if (x.kind == o.kind && x.period_key == o.period_key)
                found = &x; // the later of two with one key takes the payments
        if (found)
            return found->remaining;
    }
    // settle works on a list and changes it in place, so a copy goes in and the caller's
    // obligation keeps its old figures.
    std::vector<Obligation> alone{o};
    settle(conn, company, alone);
    return alone.front().remaining;
}

// The first day a payment toward `o` can have been made: January 1 of its period's year (a
// tax is paid once its wages are paid, never a year ahead). Nothing when the period has no year.
std::optional<dates::Date> first_day(const Obligation& o) {
    const std::string& from = o.period_start.size() >= 4 ? o.period_start : o.period_key;
    const auto year = from.size() >= 4 ? numbers::read_int(from.substr(0, 4)) : std::nullopt;
    // Without a usable year there is no earliest day, and callers then check only that the date
    // isn't after today.
    if (!year || *year < dates::FIRST_TYPED_YEAR || *year > dates::LAST_TYPED_YEAR)
        return std::nullopt;
    return dates::Date(std::chrono::year{static_cast<int>(*year)} / std::chrono::January / 1);
}

// A box that wasn't sent and one holding only blanks both come out as an empty string.
std::string trimmed(const std::optional<std::string>& s) {
    return s ? text::strip(*s) : "";
}

} // namespace

// Refusals come in two stages. Those of the boxes alone are gathered and thrown together before
// the database is touched; those that depend on what is owed can only be made inside the
// transaction, and they are thrown one at a time.
void log_payment(db::Connection& conn, std::int64_t company_id, const Obligation& o,
                 std::string_view method, std::string_view paid_date,
                 const std::optional<std::string>& confirmation,
                 const std::optional<std::string>& amount, const std::optional<std::string>& note,
                 dates::Date today) {
    // Every box is read before any is refused, so one post names every box to change.
    std::vector<PaymentBoxRefusal> refused;
    // Empty when the text can't be read as a date. The chain below tests that first, so the later
    // branches can use the value, and the date gets at most one refusal.
    const auto paid_on = dates::read_typed(paid_date);
    const auto from = first_day(o);
    if (!paid_on)
        refused.push_back({PaymentBox::paid_date, dates::typed_refusal("Paid date", paid_date)});
    else if (*paid_on > today)
        refused.push_back({PaymentBox::paid_date,
                           fmt::format("Paid date can't be after today ({}): type the day the "
                                       "payment was made.",
                                       dates::iso(today))});
    else if (from && *paid_on < *from)
        refused.push_back({PaymentBox::paid_date,
                           fmt::format("Paid date can't be before {}: a tax of {} is paid in its "
                                       "year or later.",
                                       dates::iso(*from), dates::iso(*from).substr(0, 4))});
    // An empty amount is what is still owed; typed, it is read as every box of dollars is.
    std::optional<double> asked;
    // A blank box leaves `asked` empty, which later stands for the whole amount owed; an
    // unreadable one leaves it empty too, but its refusal stops the payment before that.
    if (amount && !trimmed(amount).empty()) {
        const auto r = cents::read_box(
            *amount, {.label = "Amount paid", .max = MOST_PAYMENT, .above_min = true});
        if (r)
            asked = r.value;
        else
            refused.push_back({PaymentBox::amount, r.sentence});
    }
    if (!METHOD_NAMES.contains(std::string(method)))
        refused.push_back({PaymentBox::method, "Pick how it was paid."});
    if (!refused.empty())
        throw PaymentRefused(std::move(refused));
    const auto company = db::get_company(conn, company_id);
    if (!company)
        throw std::out_of_range(fmt::format("no company {}", company_id));

    db::Transaction tx(conn);
    // Under the write lock, so a payment recorded a moment ago by another request counts.
    const double owed = r2(remaining_now(conn, *company, o));
    // The period's label is what the messages show; the key stands in when there is none.
    const std::string toward = o.period_label.empty() ? o.period_key : o.period_label;
    const auto refuse_amount = [](std::string sentence) {
        return PaymentRefused({{PaymentBox::amount, std::move(sentence)}});
    };
    // Half a cent of slack absorbs rounding in the doubles: with 120.00 owed, 120.00 passes and
    // 120.01 is refused. A blank amount also enters this block, so that it is refused when nothing
    // is owed; otherwise it falls through and pays `owed`.
    if (!asked || *asked >= owed + 0.005) {
        // Tested before the "more than" message, so a settled or overpaid period isn't answered
        // with "record at most $0.00".
        if (!(owed > 0))
            throw refuse_amount(fmt::format("Nothing is owed toward {} any more, so no payment "
                                            "is recorded; the log shows it paid.",
                                            toward));
        if (asked)
            throw refuse_amount(fmt::format("{} is more than the {} owed toward {}: record at "
                                            "most {}.",
                                            money::grouped(*asked), money::grouped(owed), toward,
                                            money::grouped(owed)));
    }
    const double paid = asked.value_or(owed);
    // Catches a typed amount of zero or less, which the comparison with `owed` lets through.
    if (!(paid > 0))
        throw refuse_amount("Amount paid must be more than $0.00.");

    const std::string conf = trimmed(confirmation);
    // The search for a repeat covers the whole group of companies that gids gives, while the new
    // row is stored under `company_id` alone.
    const reports::InScope scope = in(gids(conn, *company));
    db::Params p = scope.params;
    // The values must follow the order of the question marks: the scope's ids first, then kind,
    // key, amount, date, confirmation and the time window.
    p.insert(p.end(), {o.kind, o.period_key, paid, std::string(paid_date), conf,
                       fmt::format("-{} minutes", REPEAT_MINUTES)});
    // Stops a form sent twice when the amount owed would still allow it: with 500.00 owed, a
    // second payment of 200.00 fits in the 300.00 left and is caught only here. A repeat of a full
    // payment is refused earlier, as nothing is owed by then. Another confirmation number or paid
    // date makes it a separate payment.
    if (conn.query_one("SELECT 1 FROM tax_payments WHERE company_id " + scope.sql +
                           " AND kind=? AND period_key=? AND ABS(amount-?)<0.005 AND paid_date=? "
                           "AND COALESCE(confirmation,'')=? AND created_at>=datetime('now', ?) "
                           "LIMIT 1",
                       p))
        throw UserError(fmt::format("The payment of {} paid {} toward {} is already in the log: it "
                                    "was not recorded again.",
                                    money::grouped(paid), paid_date,
                                    o.period_label.empty() ? o.period_key : o.period_label));

    // The label and due date are copied into the row, so the log can show them without building
    // the obligation again.
    tx.execute("INSERT INTO tax_payments (company_id, kind, period_key, period_label, due_date, "
               "amount, method, paid_date, confirmation, note, with_return) VALUES "
               "(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
               {company_id, o.kind, o.period_key, o.period_label, o.due_date, paid,
                std::string(method), std::string(paid_date), conf, trimmed(note),
                std::int64_t{o.pay_with_return ? 1 : 0}});
    tx.commit();
}

// Throws nothing for a refused box: each refusal goes into its own field, so the form can show
// both at once. The caller has to look at them before passing the amount on to
// log_earlier_payment, which doesn't repeat the checks on the date.
EarlierTyped read_earlier(const Obligation& o, std::string_view amount,
                          const std::optional<dates::Date>& paid_date, dates::Date today) {
    EarlierTyped out;
    // Read as every box of dollars is, with the label the form shows it by.
    const auto r = cents::read_box(
        amount, {.label = "Amount it paid", .max = MOST_PAYMENT, .above_min = true});
    if (r)
        out.amount = r.value;
    else
        out.amount_refused = r.sentence;
    // The date may be left out; then neither `paid_date` nor `date_refused` is set.
    if (paid_date) {
        const auto from = first_day(o);
        if (*paid_date > today)
            out.date_refused =
                fmt::format("Paid date can't be after today ({}): type the day it was paid.",
                            dates::iso(today));
        else if (from && *paid_date < *from)
            out.date_refused = fmt::format("Paid date can't be before {}: a tax of {} is paid in "
                                           "its year or later.",
                                           dates::iso(*from), dates::iso(*from).substr(0, 4));
        else
            out.paid_date = *paid_date;
    }
    return out;
}

// True when pay before Tallyworth ends inside this unemployment tax period. The form's answer can
// go stale, so log_earlier_payment asks again inside its transaction.
bool takes_earlier_payment(db::Connection& conn, const std::vector<std::int64_t>& company_ids,
                           const Obligation& o) {
    // A quarter wholly the earlier provider's owes nothing here to pay toward.
    if (o.kind != "uia" || o.status == EARLIER_STATUS)
        return false;
    const reports::InScope scope = in(company_ids);
    db::Params p = scope.params;
    p.insert(p.end(), {o.period_start, o.period_end});
    // BETWEEN includes both ends: for a period of 2024-04-01 to 2024-06-30, pay through 2024-06-30
    // counts and pay through 2024-07-01 doesn't.
    return conn
        .query_one("SELECT 1 FROM " + prior::earlier_sql() + " w WHERE w.company_id " + scope.sql +
                       " AND w.through_date BETWEEN ? AND ? LIMIT 1",
                   p)
        .has_value();
}

// Explains a false from takes_earlier_payment by testing the same conditions in the same order.
// The last sentence is what remains after them, so it is true only once that function has refused.
std::string takes_no_earlier_payment(const Obligation& o) {
    if (o.kind != "uia")
        return "An earlier provider's Form 941, Form 940, Michigan and city payments are entered "
               "with pay before Tallyworth, where the returns read them.";
    if (o.status == EARLIER_STATUS)
        return fmt::format("{} holds none of Tallyworth's own paychecks: your earlier provider "
                           "files and pays it, so nothing of it is owed or recorded here.",
                           o.period_label.empty() ? o.period_key : o.period_label);
    return fmt::format("{} holds no pay before Tallyworth, so no earlier provider paid toward "
                       "it: record a payment of your own instead.",
                       o.period_label.empty() ? o.period_key : o.period_label);
}

void log_earlier_payment(db::Connection& conn, std::int64_t company_id, const Obligation& o,
                         double amount, const std::optional<dates::Date>& paid_date) {
    // The kind can't change under a lock, so it is refused before the company is read.
    if (o.kind != "uia")
        throw UserError(takes_no_earlier_payment(o));
    const auto company = db::get_company(conn, company_id);
    if (!company)
        throw std::out_of_range(fmt::format("no company {}", company_id));
    const std::vector<std::int64_t> ids = gids(conn, *company);
    const std::string toward = o.period_label.empty() ? o.period_key : o.period_label;

    db::Transaction tx(conn);
    if (!takes_earlier_payment(conn, ids, o))
        throw UserError(takes_no_earlier_payment(o));
    // Under the write lock, so a payment recorded a moment ago by another request counts.
    const double owed = r2(remaining_now(conn, *company, o));
    // The same half cent of slack as in log_payment, but here the amount is required, so there is
    // no falling back to the whole sum owed.
    if (amount >= owed + 0.005) {
        if (!(owed > 0))
            throw UserError(fmt::format("Nothing is owed toward {} any more, so no payment is "
                                        "recorded; the log shows it paid.",
                                        toward));
        const std::string said = amount < TYPED_ECHO_BELOW ? money::dollars(amount) : "That amount";
        throw UserError(fmt::format("{} is more than the {} still owed toward {}: record at most "
                                    "{}.",
                                    said, money::dollars(owed), toward, money::dollars(owed)));
    }
    // EARLIER_PROVIDER goes in as the method, and an unknown date is stored as empty text, not
    // null. Rounding to the cent happens here, after the comparison.
    tx.execute("INSERT INTO tax_payments (company_id, kind, period_key, period_label, due_date, "
               "amount, method, paid_date, confirmation, note, with_return) VALUES "
               "(?, ?, ?, ?, ?, ?, ?, ?, '', 'Paid by the earlier provider', 0)",
               {company_id, o.kind, o.period_key, o.period_label, o.due_date, r2(amount),
                std::string(EARLIER_PROVIDER), paid_date ? dates::iso(*paid_date) : std::string()});
    tx.commit();
}

// Latest paid date first, and within one day the row added last. Payments with an empty date sort
// after all dated ones.
db::Rows payment_log(db::Connection& conn, const std::vector<std::int64_t>& company_ids) {
    const reports::InScope scope = in(company_ids);
    return conn.query("SELECT * FROM tax_payments WHERE company_id " + scope.sql +
                          " ORDER BY paid_date DESC, id DESC",
                      scope.params);
}

// Names an obligation in a file's stored list and in the map ach_marks returns, so changing its
// form would leave the marks of files already stored unmatched.
std::string ach_mark_key(const Obligation& o) {
    return o.kind + "|" + o.period_key;
}

// Only the obligation of each pair is written; the string beside it is not used. No items give an
// empty list.
std::string ach_items_json(const std::vector<std::pair<Obligation, std::string>>& items) {
    stored_json::json marks = stored_json::json::array();
    for (const auto& item : items)
        marks.push_back(ach_mark_key(item.first));
    return stored_json::dumps(marks);
}

std::map<std::string, std::string> ach_marks(db::Connection& conn,
                                             const std::vector<std::int64_t>& company_ids) {
    const reports::InScope scope = in(company_ids);
    std::map<std::string, std::string> marks;
    // Read in id order so that a later file overwrites an earlier one's entry: a mark held by two
    // files ends with the second's created_at.
    for (const db::Row& row :
         conn.query("SELECT items, created_at FROM ach_files WHERE company_id " + scope.sql +
                        " AND kind='tax' AND items IS NOT NULL AND items<>'' ORDER BY id",
                    scope.params)) {
        stored_json::json list;
        try {
            list = stored_json::loads(row.text("items"));
        } catch (const std::exception&) {
            continue; // a damaged list is passed over; the other files still count
        }
        // Valid JSON of another shape, such as an object, is passed over like a damaged list.
        if (!list.is_array())
            continue;
        // A mark that isn't a string is kept under its JSON text rather than dropped.
        for (const auto& mark : list)
            marks[mark.is_string() ? mark.get<std::string>() : stored_json::dumps(mark)] =
                row.text("created_at");
    }
    return marks;
}

} // namespace tw::taxpay
