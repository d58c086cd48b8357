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
#include "core/local_time.hpp"
#include "store/db.hpp"

namespace tw::acctsend {

// The least length of the accountant password: it locks names, pay and SSNs.
inline constexpr std::size_t MIN_PASSWORD = 12;
// The most bytes of it: a PDF's password is cut at 127 bytes, so a longer one would lock a PDF
// that no reader opens with the password as typed.
inline constexpr std::size_t MAX_PASSWORD_BYTES = 127;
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

// One sentence refusing the form, and the field it is shown beside.
struct Refusal {
    std::string field;
    std::string sentence;
    bool operator==(const Refusal&) const = default;
};

struct FormResult {
    std::vector<std::pair<std::string, db::Value>> values; // company column -> value to save
    std::vector<Refusal> errors;                           // in the order found
    std::optional<std::string> note; // the change-history note of a password change
};

// Reads the accountant fields of a posted form against the stored company: only the columns the
// posted fields decide get a value. A new password is sealed and dated with the day of `now`
// (the local clock when not given). Bad input is an error in the list, never an exception;
// nothing is written.
FormResult settings_from_form(db::Connection& conn, const db::Row& company, const FormItems& form,
                              std::optional<local_time::WallTime> now = std::nullopt);

} // namespace tw::acctsend
