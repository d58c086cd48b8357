/*
 * Inserts one employee row from a Person, with the fields that don't vary fixed in the SQL and the
 * SSN sealed first.
 */
#include "people.hpp"

#include "store/fieldcrypt.hpp"

namespace tw::e2e_seed {

std::int64_t add_person(db::Connection& c, std::int64_t company, const Person& p) {
    c.execute("INSERT INTO employees (company_id, first_name, last_name, ssn, address, city, "
              "state, zip, hire_date, location, pay_type, hourly_rate, salary_per_period, "
              "scheduled_hours_week, scheduled_days_week, week_schedule, filing_status, active) "
              "VALUES (?, ?, ?, ?, ?, ?, 'MI', ?, ?, ?, ?, ?, ?, 40, 5, ?, 'single', 1)",
              {company, p.first, p.last, fieldcrypt::seal(c, db::Value(std::string("123-45-6789"))),
               p.street, p.city, p.zip, p.hired, p.location, p.pay_type, p.rate, p.salary,
               p.week_schedule});
    // Read straight after the insert, since another insert on this connection would change it;
    // committing is left to the caller.
    return c.last_insert_rowid();
}

} // namespace tw::e2e_seed
