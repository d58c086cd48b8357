/*
 * Prepares a company and three employees the caller has already inserted for e-mailed pay stubs:
 * mail settings and bank file details on the company, an address for each employee, and one more
 * bank account.
 */
#include "stub_email.hpp"

#include <string>

#include "store/fieldcrypt.hpp"

namespace tw::e2e_seed {

// ids must hold at least three ids in the order Ann, Ben, Cara, as they are picked by position.
void seed_stub_email(db::Connection& c, std::int64_t company, const nlohmann::ordered_json& ids,
                     int smtp_port) {
    c.execute("UPDATE companies SET email_smtp_host='127.0.0.1', email_smtp_port=?, "
              "email_security='none', email_username='', email_from_address="
              "'payroll@maple.example', email_from_name='Maple Payroll', email_pin_kind="
              "'ssn_zip', email_auto_send=1, ach_immediate_destination='123456780', "
              "ach_destination_name='Lakeshore Savings Bank', ach_immediate_origin='9876543210', "
              "ach_company_id='9876543210', ach_odfi_routing='123456780' WHERE id=?",
              {std::int64_t(smtp_port), company});
    const auto id = [&](int i) { return ids[static_cast<std::size_t>(i)].get<std::int64_t>(); };
    c.execute("UPDATE employees SET email='ann@example.com', email_stubs=1 WHERE id=?", {id(0)});
    // Ben's own PIN kind differs from the company's 'ssn_zip', so the walk has both kinds.
    c.execute("UPDATE employees SET email='ben@example.com', email_stubs=1, "
              "stub_pin_kind='random' WHERE id=?",
              {id(1)});
    c.execute("UPDATE employees SET email='cara@example.com', email_stubs=1 WHERE id=?", {id(2)});
    // Pending, where the caller gave Ben's account as verified.
    c.execute("INSERT INTO bank_accounts (employee_id, routing, account, acct_type, "
              "prenote_status) VALUES (?, ?, ?, 'savings', 'pending')",
              {id(2), fieldcrypt::seal(c, db::Value(std::string("021000021"))),
               fieldcrypt::seal(c, db::Value(std::string("5550001234")))});
    // Also commits whatever the caller left uncommitted on this connection.
    c.commit();
}

} // namespace tw::e2e_seed
