// Sending to the accountant: the accountant's settings as the E-mail settings page takes them
// from a form (address, the zip choice, the password that locks what is sent), what is still
// missing before a send, and the one way the sealed accountant password is opened.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "store/db.hpp"

namespace tw::acctsend {

// The least length of the accountant password: it locks names, pay and SSNs.
inline constexpr std::size_t MIN_PASSWORD = 12;
// The most one e-mail to the accountant carries: 20 MB of 1,048,576 bytes.
inline constexpr std::size_t MAX_BYTES = 20971520;

// Every refusal of sending to the accountant: one sentence shown to the user as it stands.
class SendError : public UserError {
public:
    using UserError::UserError;
};

// Whether the Send to my accountant buttons show: a valid accountant address and a saved
// password (the mail server is not looked at).
bool ready(const db::Row* company);
// What is missing before anything can be sent, in a fixed order: "your accountant's email
// address", "the accountant password", "the outgoing mail server (SMTP server, From address)".
std::vector<std::string> problems(const db::Row* company);
// The accountant password opened; "" when none is saved. SendError with the key vault's reason
// when it can't be opened. Callers only lock files with it.
std::string password(db::Connection& conn, const db::Row& company);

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
