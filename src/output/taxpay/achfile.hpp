// Making and keeping a tax ACH file: the payments already in a live file are looked up, the
// day's file ID modifier counted, the file built and its sealed copy stored, all under one write
// lock, so two requests at once never put one tax in two files nor give two files one modifier.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "output/taxpay/banks.hpp"
#include "output/taxpay/tax_ach.hpp"
#include "output/taxpay/taxpay.hpp"
#include "store/db.hpp"

namespace tw::taxpay {

// A payment a live file of the employer already holds, with that file's creation time (UTC, as
// the database stamped it; the latest such file).
struct AchRepeat {
    Obligation obligation;
    std::string made_at;
};

// The latest live file already carrying a payment asked for again.
struct AchFirst {
    std::int64_t file_id = 0;
    std::string file_name;
    std::string made_at; // UTC, as the database stamped it
};

// A payment a live file already carries in part: this file pays only what is left.
struct AchDifference {
    Obligation obligation; // `remaining`: what this file pays
    double carried = 0;    // what the earlier files carry, dollars
    AchFirst file;
};

struct AchFileMade {
    // Payments refused as already in a live file; when not empty nothing was built or stored.
    std::vector<AchRepeat> repeats;
    // Asked to include payments another live file carries, but that file was not named: the
    // question to put, naming it; nothing was built or stored.
    std::optional<AchFirst> confirm;
    std::vector<AchDifference> differences;
    std::int64_t id = 0; // the stored ach_files row
    std::string file_name;
    std::string text;
    AchSummary summary;
};

// The modifier of the company's next tax file made on `day` (YYYY-MM-DD, local; default the
// computer's date): nacha::next_file_id_modifier, one sequence with the payroll, prenote and
// funding files of the day.
char next_tax_file_modifier(db::Connection& conn, std::int64_t company_id,
                            const std::optional<std::string>& day = {});

// "tax_live_20261112_091530.ach" for the mode and a local "YYYY-MM-DD HH:MM:SS".
std::string tax_file_name(const std::string& mode, const std::string& now);

// Builds the file of `items` in `mode` ("live", "prenote" or "zero") and stores it sealed, kind
// "tax" with its marks and what each payment sends for a live file, "tax_test" with none
// otherwise, in one transaction that first reads again, under the write lock, what the
// employer's tax is still owed and what its live files carry (carried.hpp). For a live file:
// - a payment that live files carry in part pays only the difference (answered in
//   `differences`), one they carry whole, or by marks alone, is refused (`repeats`);
// - with `include_repeats` (the earlier file never reached the bank) each pays what it still
//   owes, but only when `confirmed_file` names the latest live file carrying any of them;
//   otherwise `confirm` names that file and nothing is stored, so a second click never makes
//   a second file unasked.
// `now` is the local "YYYY-MM-DD HH:MM:SS" (default the computer's clock). The builder's
// refusals pass on as UserError; nothing is stored then.
AchFileMade make_ach_file(db::Connection& conn, const db::Row& company,
                          const std::optional<TaxBank>& bank, std::vector<AchItem> items,
                          const std::map<std::string, std::string>& f, const std::string& mode,
                          bool include_repeats, const std::optional<std::string>& now = {},
                          std::int64_t confirmed_file = 0);

} // namespace tw::taxpay
