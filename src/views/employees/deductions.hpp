// The employee's deductions card, and adding one deduction to several employees.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "store/db.hpp"
#include "web/application.hpp"
#include "web/fields.hpp"

namespace tw::views::employees_deductions {

// A typed deduction, read.
struct Deduction {
    std::string name; // trimmed
    std::string type; // one of the deduction type codes
    double amount = 0;
    double percent = 0;
    bool on_bonus = false;
};

// A typed deduction read: the record, or the sentences saying what is wrong, each with the
// field of the box it belongs beside.
struct DeductionRead {
    std::optional<Deduction> value;
    std::vector<std::pair<std::string, std::string>> refused; // field, sentence

    explicit operator bool() const { return value.has_value(); }
    const Deduction& operator*() const { return *value; }
    // The sentence beside one box; "" for none.
    std::string beside(const std::string& field) const;
};

// Reads name, type, amount, percent and on_bonus from a form; every box is judged.
DeductionRead deduction_values(const web::MultiDict& form);

// The amount as the change history writes it: "5.0% of gross" when there is a percent, else
// "$25.00".
std::string history_amount(double amount, double percent);

// Adds the deduction to the employee with its change-history row; `note` holds one "%s" for the
// type code, `token` is the posted form's one-time token stored with the row. Doesn't commit:
// the caller does.
void insert_deduction(db::Connection& conn, std::int64_t company_id, std::int64_t emp_id,
                      const Deduction& d, const std::string& note = "Deduction added (%s)",
                      const std::optional<std::string>& token = std::nullopt);

// The card's part of the Edit employee page's context (nothing on the New page): `deductions`
// and `ded_card` (the card's addresses and the type choices).
void add_context(web::Request& rq, const db::Row& emp, nlohmann::ordered_json& ctx);

void register_routes(web::Blueprint& bp);

} // namespace tw::views::employees_deductions
