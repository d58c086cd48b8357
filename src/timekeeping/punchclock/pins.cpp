#include "timekeeping/punchclock/pins.hpp"

#include "core/text.hpp"
#include "store/audit.hpp"
#include "store/crypto.hpp"
#include "store/transaction.hpp"
#include "timekeeping/punchclock/folder.hpp"

namespace tw::punchclock {

namespace {
constexpr char RISING[] = "0123456789012345";
constexpr char FALLING[] = "9876543210987654";
} // namespace

std::string check_pin(db::Connection& conn, std::int64_t emp_id, const std::string& raw) {
    const std::string pin = text::strip(raw);
    // ASCII digits only: other scripts' digits would slip past the rule against runs.
    bool digits = !pin.empty();
    for (char c : pin)
        digits = digits && c >= '0' && c <= '9';
    if (!digits || pin.size() < std::size_t(PIN_MIN) || pin.size() > std::size_t(PIN_MAX))
        return "A time clock PIN is " + std::to_string(PIN_MIN) + " to " + std::to_string(PIN_MAX) +
               " digits.";
    if (pin.find_first_not_of(pin[0]) == std::string::npos ||
        std::string_view(RISING).find(pin) != std::string_view::npos ||
        std::string_view(FALLING).find(pin) != std::string_view::npos)
        return "Choose a PIN that isn't all one digit or digits in a row (like 1234).";
    if (conn.query_one("SELECT 1 FROM employees WHERE clock_pin = ? AND id <> ? LIMIT 1",
                       {pin, emp_id}))
        return "That PIN is already someone else's. Choose another (or click New PIN).";
    return "";
}

std::string new_pin(db::Connection& conn, std::int64_t emp_id, int length) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        std::string pin;
        if (length > 0 && length < 64) {
            // Each digit uniform: bytes of 250 or more are drawn again, so 0-9 are all as likely.
            while (pin.size() < std::size_t(length)) {
                auto b = static_cast<unsigned char>(crypto::random_bytes(1)[0]);
                if (b < 250)
                    pin += char('0' + b % 10);
            }
        }
        if (check_pin(conn, emp_id, pin).empty())
            return pin;
    }
    throw ClockError("Couldn't find a free PIN; try a longer one.");
}

void set_pin(db::Connection& conn, const std::string& db_path, std::int64_t emp_id,
             const std::string& raw, const std::string& by) {
    const std::string pin = text::strip(raw);
    {
        // The write lock comes before the check: a second save waits and then sees this PIN.
        db::Transaction tx(conn);
        if (!pin.empty()) {
            std::string problem = check_pin(conn, emp_id, pin);
            if (!problem.empty())
                throw ClockError(problem, "pin");
        }
        if (testing::after_pin_check)
            testing::after_pin_check();
        // The PIN it replaces: a save of the same PIN, or of none over none, is no change and
        // writes no history line.
        const auto stored =
            conn.query_one("SELECT clock_pin FROM employees WHERE id = ?", {emp_id});
        const bool same = stored && text::strip(stored->text("clock_pin")) == pin;
        // The PIN goes in only while nobody else holds it, whatever was read above.
        const int changed =
            tx.execute("UPDATE employees SET clock_pin = ? WHERE id = ? AND (? = '' OR NOT EXISTS "
                       "(SELECT 1 FROM employees o WHERE o.clock_pin = ? AND o.id <> ?))",
                       {pin, emp_id, pin, pin, emp_id});
        if (changed == 0 && !pin.empty() &&
            conn.query_one("SELECT 1 FROM employees WHERE id = ?", {emp_id}))
            throw ClockError(check_pin(conn, emp_id, pin), "pin");
        const std::string what = pin.empty() ? "removed" : "set";
        audit::Entry entry;
        entry.entity = "employee";
        entry.entity_id = emp_id;
        entry.employee_id = emp_id;
        entry.field = "clock_pin";
        entry.new_value = what;
        entry.note = "Time clock PIN " + what + (by.empty() ? "" : " by " + by);
        if (!same)
            audit::log(conn, "time", entry);
        tx.commit();
    }
    publish(conn, db_path);
}

} // namespace tw::punchclock
