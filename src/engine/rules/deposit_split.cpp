/*
 * Splits net pay over bank accounts and turns the deposits into records, in clear or sealed.
 * read_bank_account makes an account of a row, split_net deals the money out to the active
 * accounts that deposit_ready accepts, and sealed_deposits writes the result under the
 * connection's data key. While a KeptSeals is alive on the thread, sealed_deposits asks it first
 * for the key and for earlier seals. Those objects form a stack through a thread-local pointer,
 * and take has to run on the stored text before sealing for its seals to be found.
 */
#include "engine/rules/deposit_split.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <variant>

#include "core/dates.hpp"
#include "core/decimal.hpp"
#include "core/errors.hpp"
#include "core/rounding.hpp"
#include "store/fieldcrypt.hpp"

namespace tw::engine {

namespace {

double finite_number(const db::Row& row, std::string_view column, double fallback) {
    // Only a missing or null column takes the fallback; a value that is present but unreadable
    // throws, so a bad split never passes as 0.
    if (!row.has(column) || row.is_null(column))
        return fallback;
    auto v = db::value_number(row[column]);
    if (!v || !std::isfinite(*v))
        throw std::invalid_argument("The bank account's " + std::string(column) +
                                    " is not a number.");
    return *v;
}

bool weekday(dates::Date d) {
    const unsigned iso = std::chrono::weekday(d).iso_encoding(); // 1 Monday .. 7 Sunday
    return iso <= 5;
}

constexpr const char* KEY_LOCKED =
    "Bank numbers can't be saved while the data is locked. Sign in again, then figure the "
    "payroll again.";

} // namespace

BankAccount read_bank_account(const db::Row& row) {
    BankAccount a;
    a.id = row.integer("id");
    a.routing = row.has("routing") ? row.text("routing") : "";
    a.account = row.has("account") ? row.text("account") : "";
    if (row.has("acct_type") && !row.is_null("acct_type"))
        a.acct_type = row.text("acct_type");
    if (row.has("split_type") && !row.is_null("split_type"))
        a.split_type = row.text("split_type");
    a.split_value = finite_number(row, "split_value", 0.0);
    const double priority = finite_number(row, "priority", 1.0);
    // The bound keeps the cast below exact: a double holds whole numbers without gaps well past
    // 1e15, and the result fits 64 bits.
    if (priority != std::trunc(priority) || std::fabs(priority) > 1e15)
        throw std::invalid_argument("The bank account's priority is not a whole number.");
    a.priority = static_cast<std::int64_t>(priority);
    if (row.has("prenote_status") && !row.is_null("prenote_status"))
        a.prenote_status = row.text("prenote_status");
    a.prenote_sent_date = row.has("prenote_sent_date") ? row.text("prenote_sent_date") : "";
    // A row without an active value reads as inactive, although a BankAccount made by default is
    // active.
    a.active = finite_number(row, "active", 0.0) != 0.0;
    return a;
}

bool deposit_ready(const BankAccount& acct, std::string_view pay_date) {
    // The pay date is parsed before the status is looked at, so a malformed one throws even for an
    // account that needs no wait.
    const dates::Date paid = dates::parse_date(pay_date);
    if (acct.prenote_status == "none" || acct.prenote_status == "verified")
        return true;
    // Any status other than the three named here, "pending" among them, keeps the account waiting,
    // and so does a sent prenote without its date.
    if (acct.prenote_status != "sent" || acct.prenote_sent_date.empty())
        return false;
    // Holidays count as days of the wait; only Saturdays and Sundays are passed over.
    dates::Date day = dates::parse_date(acct.prenote_sent_date);
    // The sent day itself is not counted. Sent on a Friday, the days are Monday, Tuesday and
    // Wednesday, and a pay date on that Wednesday is the first accepted.
    for (int counted = 0; counted < 3;) {
        day += std::chrono::days(1);
        if (weekday(day))
            ++counted;
    }
    return paid >= day;
}

std::pair<std::vector<Deposit>, double>
split_net(double net, const std::vector<BankAccount>& accounts, std::string_view pay_date) {
    if (!std::isfinite(net))
        throw std::invalid_argument("The net pay is not a number.");
    double left = rounding::r2(net);
    // These are pointers into the caller's list, which must stay unchanged until the split is
    // done.
    std::vector<const BankAccount*> live;
    for (const auto& a : accounts)
        if (a.active && deposit_ready(a, pay_date))
            live.push_back(&a);
    std::vector<const BankAccount*> fixed;
    for (const auto* a : live)
        if (a->split_type != "remainder")
            fixed.push_back(a);
    // The stable sort lets accounts of equal priority keep the order they were given in.
    std::stable_sort(fixed.begin(), fixed.end(),
                     [](const auto* x, const auto* y) { return x->priority < y->priority; });

    std::vector<Deposit> deposits;
    auto pay = [&](const BankAccount& a, double amount) {
        deposits.push_back({a.id, a.routing, a.account, a.acct_type, amount});
    };
    for (const auto* a : fixed) {
        if (left <= 0)
            break;
        // A percent is of the whole net pay, not of what the accounts before it left.
        const double wanted = a->split_type == "amount"
                                  ? a->split_value
                                  : rounding::r2_share(net, a->split_value, 100.0);
        // The last account served may get less than it asks. Of 1000.00 net, a fixed 300.00 leaves
        // 700.00, so an account set to 80 percent wants 800.00 and gets 700.00.
        const double amount = rounding::r2(std::min(wanted, left));
        if (amount > 0) {
            pay(*a, amount);
            // Rounding after each subtraction keeps binary drift from leaving a sliver of a cent
            // for the next account.
            left = rounding::r2(left - amount);
        }
    }
    // One remainder account at most is paid. The strict comparison keeps the first one given when
    // priorities tie.
    const BankAccount* rest = nullptr;
    for (const auto* a : live)
        if (a->split_type == "remainder" && (!rest || a->priority < rest->priority))
            rest = a;
    if (rest && left > 0) {
        pay(*rest, left);
        left = 0.0;
    }
    // Deposits and this remainder add up to the rounded net pay. A net of 0 or less makes no
    // deposit and comes back whole.
    return {std::move(deposits), rounding::r2(left)};
}

nlohmann::ordered_json deposits_json(const std::vector<Deposit>& deposits) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& d : deposits) {
        nlohmann::ordered_json rec;
        rec["bank_account_id"] = d.bank_account_id;
        rec["routing"] = d.routing;
        rec["account"] = d.account;
        rec["acct_type"] = d.acct_type;
        rec["amount"] = d.amount;
        list.push_back(std::move(rec));
    }
    return list;
}

namespace {
// The innermost KeptSeals of this thread; the others are reached through outer_. Being per thread,
// it needs no lock.
thread_local KeptSeals* kept_seals = nullptr;
} // namespace

// The key is read once and becomes empty when the data is locked; take then does nothing and
// key_of passes this object over. The former top is stored in outer_ before the body puts this
// object in its place.
KeptSeals::KeptSeals(db::Connection& conn)
    : conn_(conn), dk_(fieldcrypt::dk_of(conn).value_or("")), outer_(kept_seals) {
    kept_seals = this;
}

// Restoring the outer pointer is right only if the objects end in reverse order of their making
// and on the same thread, as scoped locals do.
KeptSeals::~KeptSeals() {
    kept_seals = outer_;
}

void KeptSeals::take(std::string_view stored) {
    if (dk_.empty())
        return;
    // The mark includes the opening quote, so the seal starts one character after the match and
    // runs to the next quote.
    const std::string_view mark = "\"fv1:", account_key = "\"bank_account_id\"";
    for (std::size_t at = stored.find(mark); at != std::string_view::npos;
         at = stored.find(mark, at)) {
        const std::size_t begin = at + 1;
        const std::size_t end = stored.find('"', begin);
        if (end == std::string_view::npos)
            return;
        // The position moves on before the checks, so a seal that is skipped is not found again
        // forever.
        at = end + 1;
        // A deposit's record names its bank account first: a seal is kept for that account only,
        // so no two accounts ever share one. A seal outside such a record is not taken.
        const std::size_t key = stored.rfind(account_key, begin);
        // A brace between the account key and the seal means the key belongs to another record.
        if (key == std::string_view::npos || stored.find_first_of("{}", key) < begin)
            continue;
        std::size_t digit = stored.find_first_not_of(": ", key + account_key.size());
        std::int64_t account_id = 0;
        bool read = false;
        // The limit stops the reading before the next step could overflow 64 bits. An id with
        // further digits then fails the test below, which wants a comma or space after the number.
        for (; digit < begin && stored[digit] >= '0' && stored[digit] <= '9' &&
               account_id < (std::int64_t{1} << 58);
             ++digit, read = true)
            account_id = account_id * 10 + (stored[digit] - '0');
        if (!read || digit >= begin || (stored[digit] != ',' && stored[digit] != ' '))
            continue;
        const db::Value sealed{std::string(stored.substr(begin, end - begin))};
        const db::Value plain = fieldcrypt::open_value(sealed, dk_);
        // Text that is empty or still sealed after opening is not kept. emplace leaves the first
        // seal in place when the same account and number turn up again.
        if (const auto* p = std::get_if<std::string>(&plain);
            p && !p->empty() && !fieldcrypt::is_sealed(*p))
            seals_.emplace(std::make_pair(account_id, *p), std::get<std::string>(sealed));
    }
}

const std::string* KeptSeals::seal_of(db::Connection& conn, std::string_view dk,
                                      std::int64_t bank_account_id, const std::string& plain) {
    // The search goes from the innermost object outwards and needs the same connection and key, as
    // a seal made under another key could not be opened later. The pointer returned lasts only as
    // long as the object holding the seal.
    for (const KeptSeals* k = kept_seals; k; k = k->outer_)
        if (&k->conn_ == &conn && k->dk_ == dk) {
            const auto found = k->seals_.find(std::make_pair(bank_account_id, plain));
            if (found != k->seals_.end())
                return &found->second;
        }
    return nullptr;
}

const std::string* KeptSeals::key_of(db::Connection& conn) {
    for (const KeptSeals* k = kept_seals; k; k = k->outer_)
        if (&k->conn_ == &conn && !k->dk_.empty())
            return &k->dk_;
    return nullptr;
}

nlohmann::ordered_json sealed_deposits(db::Connection& conn, const std::vector<Deposit>& deposits) {
    // The key read as the figuring began serves every line of it: reading it again costs a
    // query and the key store's lock for each line.
    const std::string* kept_key = KeptSeals::key_of(conn);
    const auto dk = kept_key ? std::optional<std::string>(*kept_key) : fieldcrypt::dk_of(conn);
    if (!dk || dk->empty())
        throw UserError(KEY_LOCKED);
    // Each number keeps the seal its account's stored line holds for it, or is sealed anew: the
    // record as fieldcrypt::seal_deposits_dk makes it.
    const auto seal = [&](std::int64_t account_id, const std::string& plain) {
        if (const std::string* kept = KeptSeals::seal_of(conn, *dk, account_id, plain))
            return *kept;
        return db::value_text(fieldcrypt::seal_value(db::Value(plain), *dk));
    };
    auto sealed = nlohmann::ordered_json::array();
    for (const auto& d : deposits) {
        auto rec = deposits_json({d}).at(0);
        // The last four are taken from the opened number, since the end of a seal would tell the
        // employee nothing.
        rec["account_last4"] = fieldcrypt::last4(fieldcrypt::open_value(db::Value(d.account), *dk));
        rec["routing"] = seal(d.bank_account_id, d.routing);
        rec["account"] = seal(d.bank_account_id, d.account);
        sealed.push_back(std::move(rec));
    }
    // Whatever happened on the way, a number that is still in clear is never handed back.
    for (const auto& rec : sealed)
        for (const char* key : {"routing", "account"}) {
            // Empty numbers pass, having nothing to hide. One number in clear makes the whole list
            // fail, not just its record.
            const auto& v = rec[key];
            if (v.is_string() && !v.get_ref<const std::string&>().empty() &&
                !fieldcrypt::is_sealed(v.get_ref<const std::string&>()))
                throw UserError(KEY_LOCKED);
        }
    return sealed;
}

} // namespace tw::engine
