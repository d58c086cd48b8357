/*
 * Settles what each asked payment may still send, then builds, names and stores the file in one
 * transaction. In live mode obligations() gives what is owed and pending() what earlier files
 * carry, and the adjusted items go both to the builder and into the stored row. Later calls read
 * that row back through pending(), so the amounts written must be the ones sent. Refused repeats
 * and an unanswered confirmation both return before the builder runs. The other modes skip the
 * lookup and store neither marks nor amounts.
 */
#include "output/taxpay/achfile.hpp"

#include <fmt/format.h>

#include <optional>
#include <stdexcept>
#include <utility>

#include "core/dates.hpp"
#include "core/local_time.hpp"
#include "core/numbers.hpp"
#include "core/rounding.hpp"
#include "output/ach/bank_files.hpp"
#include "output/ach/nacha.hpp"
#include "output/taxpay/carried.hpp"
#include "output/taxpay/log.hpp"
#include "store/fieldcrypt.hpp"
#include "store/transaction.hpp"

namespace tw::taxpay {

char next_tax_file_modifier(db::Connection& conn, std::int64_t company_id,
                            const std::optional<std::string>& day) {
    // A look at the next letter outside a write reads in a transaction of its own.
    std::optional<db::Transaction> read;
    if (!conn.in_transaction())
        read.emplace(conn, db::Transaction::Kind::read);
    return nacha::next_file_id_modifier(conn, company_id, day);
}

std::string tax_file_name(const std::string& mode, const std::string& now) {
    // The last piece cut below starts at position 17 and takes two characters, so a shorter text
    // could not fill the name.
    if (now.size() < 19)
        throw std::invalid_argument("not a local time: " + now);
    const std::string stamp = now.substr(0, 4) + now.substr(5, 2) + now.substr(8, 2) + "_" +
                              now.substr(11, 2) + now.substr(14, 2) + now.substr(17, 2);
    return fmt::format("tax_{}_{}.ach", mode, stamp);
}

namespace {

// Amounts at or under this count as nothing, so the rounding noise of a double is not taken for
// money, while a single cent still counts.
constexpr double HALF_CENT = 0.004;

// The year whose list holds the payment.
int year_of(const Obligation& o) {
    // A start of four or more characters is used even when no number can be read from it; the key
    // is not tried then and the year is 0.
    const std::string& from = o.period_start.size() >= 4 ? o.period_start : o.period_key;
    const auto y = from.size() >= 4 ? numbers::read_int(from.substr(0, 4)) : std::nullopt;
    return y ? static_cast<int>(*y) : 0;
}

// The year's settled list and what live files carry toward each of its payments.
struct YearView {
    // Both lists share one index: pending[i] tells what files carry toward list[i].
    std::vector<Obligation> list;
    std::vector<Pending> pending;
};

} // namespace

// `items` is taken by value because each `remaining` is rewritten below; the caller's list keeps
// its amounts.
AchFileMade make_ach_file(db::Connection& conn, const db::Row& company,
                          const std::optional<TaxBank>& bank, std::vector<AchItem> items,
                          const std::map<std::string, std::string>& f, const std::string& mode,
                          bool include_repeats, const std::optional<std::string>& now,
                          std::int64_t confirmed_file) {
    const std::string stamp = now.value_or(local_time::now("%Y-%m-%d %H:%M:%S"));
    const std::int64_t company_id = company.integer("id");
    const bool live = mode == "live";
    AchFileMade out;

    // The write lock comes first: what another request stored a moment ago is seen here.
    db::Transaction tx(conn);
    if (live) {
        const std::vector<std::int64_t> ids = gids(conn, company);
        std::map<int, YearView> years;
        std::optional<AchFirst> latest;
        for (AchItem& item : items) {
            Obligation& o = item.obligation;
            const int year = year_of(o);
            // An item outside these years keeps the amount it came with and is not checked against
            // earlier files. The same goes for one not found in its year's list.
            if (year < dates::FIRST_TYPED_YEAR || year > dates::LAST_TYPED_YEAR)
                continue;
            auto at = years.find(year);
            if (at == years.end()) {
                YearView v;
                v.list = obligations(conn, company, year, std::nullopt, &f);
                v.pending = pending(conn, ids, v.list);
                at = years.emplace(year, std::move(v)).first;
            }
            const YearView& v = at->second;
            std::optional<std::size_t> found;
            for (std::size_t i = 0; i < v.list.size(); ++i)
                if (v.list[i].kind == o.kind && v.list[i].period_key == o.period_key)
                    found = i; // the later of two with one key, as settling takes it
            if (!found)
                continue;
            // What is owed now, with a payment logged a moment ago.
            o.remaining = v.list[*found].remaining;
            const Pending& p = v.pending[*found];
            if (!p.unknown && p.amount <= HALF_CENT)
                continue;
            // Noted before the include_repeats test, since the confirmation needs the highest file
            // id over all the items.
            const AchFirst first{p.file_id, p.file_name, p.made_at};
            if (!latest || first.file_id > latest->file_id)
                latest = first;
            if (include_repeats)
                continue;
            // With 500.00 owed and 200.00 carried, 300.00 is left and becomes what this file pays.
            // With 500.00 carried nothing is left and the payment is a repeat.
            const double left = rounding::r2(o.remaining - p.amount);
            if (p.unknown || left <= HALF_CENT) {
                if (o.remaining > 0)
                    out.repeats.push_back({o, p.made_at});
                continue;
            }
            o.remaining = left;
            out.differences.push_back({o, p.amount, first});
        }
        if (!out.repeats.empty()) {
            out.differences.clear();
            return out;
        }
        // If file 7 was confirmed but file 9 now carries one of the payments too, the ids differ
        // and the question is put again, naming 9.
        if (include_repeats && latest && latest->file_id != confirmed_file) {
            out.confirm = latest;
            return out;
        }
    }
    // Counted in the same transaction as the INSERT, so no other writer can take the letter in
    // between.
    const char modifier = next_tax_file_modifier(conn, company_id);
    AchFile built = build_ach(company, bank, items, f, stamp.substr(0, 16), mode, modifier);

    std::vector<std::pair<Obligation, std::string>> pairs;
    std::vector<Obligation> paid;
    // Collected after the loop above has set each `remaining`, so the row records what this file
    // sends, not what was asked.
    if (live)
        for (const AchItem& item : items) {
            pairs.emplace_back(item.obligation, item.effective_date);
            paid.push_back(item.obligation);
        }
    out.file_name = tax_file_name(mode, stamp);
    const int stored = tx.execute(
        "INSERT INTO ach_files (company_id, kind, file_name, content, entry_count, total_credit, "
        "items, paid) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {company_id, std::string(live ? "tax" : "tax_test"), out.file_name,
         fieldcrypt::seal(conn, db::Value(built.text)), std::int64_t{built.summary.entries},
         built.summary.total_credit, live ? ach_items_json(pairs) : std::string(),
         live ? carried_json(paid) : std::string()});
    if (stored != 1)
        throw std::runtime_error("the tax ACH file was not stored");
    out.id = conn.last_insert_rowid();
    tx.commit();
    out.text = std::move(built.text);
    out.summary = std::move(built.summary);
    return out;
}

} // namespace tw::taxpay
