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

struct AchFileMade {
    // Payments refused as already in a live file; when not empty nothing was built or stored.
    std::vector<AchRepeat> repeats;
    std::int64_t id = 0; // the stored ach_files row
    std::string file_name;
    std::string text;
    AchSummary summary;
};

// The modifier of the company's next tax file made on `day` (YYYY-MM-DD, local; default the
// computer's date): live and test tax files take the letters in turn; payroll, prenote and
// funding files have their own.
char next_tax_file_modifier(db::Connection& conn, std::int64_t company_id,
                            const std::optional<std::string>& day = {});

// "tax_live_20261112_091530.ach" for the mode and a local "YYYY-MM-DD HH:MM:SS".
std::string tax_file_name(const std::string& mode, const std::string& now);

// Builds the file of `items` in `mode` ("live", "prenote" or "zero") and stores it sealed, kind
// "tax" with its marks for a live file, "tax_test" with none otherwise, in one transaction that
// first re-reads the marks of the employer's live files: a live file holding a payment that is
// already in one and still owes is refused (answered in `repeats`) unless `include_repeats`.
// `now` is the local "YYYY-MM-DD HH:MM:SS" (default the computer's clock). The builder's
// refusals pass on as UserError; nothing is stored then.
AchFileMade make_ach_file(db::Connection& conn, const db::Row& company,
                          const std::optional<TaxBank>& bank, const std::vector<AchItem>& items,
                          const std::map<std::string, std::string>& f, const std::string& mode,
                          bool include_repeats, const std::optional<std::string>& now = {});

} // namespace tw::taxpay
