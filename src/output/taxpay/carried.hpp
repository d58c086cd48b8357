// What the live tax payment files carry: each payment a file holds with the period it pays and
// the amount it sends, and what of it the payment log doesn't show paid yet. A file's payment
// counts against what its tax still owes, so a tax that grew after its file, or whose period
// was cut another way since (a new depositor schedule), is paid only for the difference.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "output/taxpay/obligation.hpp"
#include "store/db.hpp"

namespace tw::taxpay {

// One payment of a live tax file.
struct Carried {
    std::int64_t file_id = 0;
    std::string file_name, made_at; // made_at: UTC, as the database stamped the file
    std::string kind, period_key, period_start, period_end;
    std::optional<double> amount; // dollars; none for a file made before amounts were kept
};

// The `paid` list stored with a live tax file: each payment's kind, period and the amount the
// file sends, in the file's order.
std::string carried_json(const std::vector<Obligation>& paid);

// Every payment of the companies' live tax files, oldest file first.
std::vector<Carried> carried(db::Connection& conn, const std::vector<std::int64_t>& company_ids);

// What live files carry toward one obligation and the log doesn't show paid.
struct Pending {
    double amount = 0;        // dollars, to the cent
    bool unknown = false;     // a file of unknown amounts holds it
    std::int64_t file_id = 0; // the latest live file carrying it; 0 for none
    std::string file_name, made_at;
};

// For each obligation of one settled list (the same index): a file's payment counts until the
// log holds a payment of its kind, amount and period recorded after the file; it goes to the
// obligation of its kind and period key, else to those of its kind whose period holds its
// period or lies inside it, in date order, each up to what it still owes.
std::vector<Pending> pending(db::Connection& conn, const std::vector<std::int64_t>& company_ids,
                             const std::vector<Obligation>& items);

} // namespace tw::taxpay
