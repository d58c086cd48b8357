// Sending to the accountant: the accountant's settings as the E-mail settings page takes them
// from a form (address, the zip choice, the password that locks what is sent).
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "store/db.hpp"

namespace tw::acctsend {

// The least length of the accountant password: it locks names, pay and SSNs.
inline constexpr std::size_t MIN_PASSWORD = 12;

// The posted fields in order, as sent.
using FormItems = std::vector<std::pair<std::string, std::string>>;

struct FormResult {
    std::vector<std::pair<std::string, db::Value>> values; // company column -> value to save
    std::vector<std::string> errors;
    std::optional<std::string> note; // the change-history note of a password change
};

// Reads the accountant fields of a posted form against the stored company; `today` is
// YYYY-MM-DD. Seals a new password; writes nothing.
FormResult settings_from_form(db::Connection& conn, const db::Row& company, const FormItems& form,
                              const std::string& today);

} // namespace tw::acctsend
