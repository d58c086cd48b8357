#include "output/taxpay/achfile.hpp"

#include <fmt/format.h>

#include <optional>
#include <stdexcept>
#include <utility>

#include "core/local_time.hpp"
#include "output/ach/bank_files.hpp"
#include "output/ach/nacha.hpp"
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
    return nacha::next_file_id_modifier(conn, company_id, {"tax", "tax_test"}, day);
}

std::string tax_file_name(const std::string& mode, const std::string& now) {
    if (now.size() < 19)
        throw std::invalid_argument("not a local time: " + now);
    const std::string stamp = now.substr(0, 4) + now.substr(5, 2) + now.substr(8, 2) + "_" +
                              now.substr(11, 2) + now.substr(14, 2) + now.substr(17, 2);
    return fmt::format("tax_{}_{}.ach", mode, stamp);
}

AchFileMade make_ach_file(db::Connection& conn, const db::Row& company,
                          const std::optional<TaxBank>& bank, const std::vector<AchItem>& items,
                          const std::map<std::string, std::string>& f, const std::string& mode,
                          bool include_repeats, const std::optional<std::string>& now) {
    const std::string stamp = now.value_or(local_time::now("%Y-%m-%d %H:%M:%S"));
    const std::int64_t company_id = company.integer("id");
    const bool live = mode == "live";
    AchFileMade out;

    // The write lock comes first: what another request stored a moment ago is seen here.
    db::Transaction tx(conn);
    if (live && !include_repeats) {
        const auto marks = ach_marks(conn, gids(conn, company));
        for (const AchItem& item : items) {
            const auto it = marks.find(ach_mark_key(item.obligation));
            if (it != marks.end() && item.obligation.remaining > 0)
                out.repeats.push_back({item.obligation, it->second});
        }
        if (!out.repeats.empty())
            return out;
    }
    const char modifier = next_tax_file_modifier(conn, company_id);
    AchFile built = build_ach(company, bank, items, f, stamp.substr(0, 16), mode, modifier);

    std::vector<std::pair<Obligation, std::string>> pairs;
    if (live)
        for (const AchItem& item : items)
            pairs.emplace_back(item.obligation, item.effective_date);
    out.file_name = tax_file_name(mode, stamp);
    const int stored = tx.execute(
        "INSERT INTO ach_files (company_id, kind, file_name, content, entry_count, total_credit, "
        "items) VALUES (?, ?, ?, ?, ?, ?, ?)",
        {company_id, std::string(live ? "tax" : "tax_test"), out.file_name,
         fieldcrypt::seal(conn, db::Value(built.text)), std::int64_t{built.summary.entries},
         built.summary.total_credit, live ? ach_items_json(pairs) : std::string()});
    if (stored != 1)
        throw std::runtime_error("the tax ACH file was not stored");
    out.id = conn.last_insert_rowid();
    tx.commit();
    out.text = std::move(built.text);
    out.summary = std::move(built.summary);
    return out;
}

} // namespace tw::taxpay
