// The tax payment file: the ticked tax payments as one NACHA file of CCD+ credits, one entry and
// one TXP addenda per payment, one batch per agency and effective date, live, prenote or
// zero-dollar, balanced when the bank asks. Every problem is gathered and refused at once, and
// the finished file is read back before it is handed out. It stores and sends nothing.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "output/taxpay/banks.hpp"
#include "output/taxpay/taxpay.hpp"
#include "store/db.hpp"

namespace tw::taxpay {

// One payment of the file and the day its money is to settle (YYYY-MM-DD).
struct AchItem {
    Obligation obligation;
    std::string effective_date;
};

// One payment as written, in file order.
struct AchPayment {
    std::string agency, kind, period;
    double amount = 0.0; // 0 in prenote and zero-dollar files
    std::string effective_date, txp;
};

struct AchSummary {
    std::vector<AchPayment> batches; // one per payment, not per batch
    int entries = 0;                 // offset entries included
    double total_credit = 0.0, total_debit = 0.0;
    int records = 0; // block fillers included
    int blocks = 0;
    std::string mode;
    char file_id_modifier = 'A';
};

struct AchFile {
    std::string text; // 94-character records, each ended by a line feed
    AchSummary summary;
};

// `mode` is "live" (what is left to pay), "prenote" or "zero" (amounts 0). Refuses with one
// UserError joining every problem (the bank account, the list, each payment); a mode that is
// none of the three, or a record that isn't 94 characters, is a fault (std::logic_error).
// `now` is "YYYY-MM-DD HH:MM" (default the computer's clock).
AchFile build_ach(const db::Row& company, const std::optional<TaxBank>& bank,
                  const std::vector<AchItem>& items, const std::map<std::string, std::string>& f,
                  const std::optional<std::string>& now = std::nullopt,
                  const std::string& mode = "live", char file_id_modifier = 'A');

} // namespace tw::taxpay
