// The automatic steps after a payroll is finished: e-mailing the pay stubs and the backup, each
// reported as a message for the screen. The program binds the mailer's and the backup's hooks at
// start-up (app/create_app); an unbound step is left out.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "output/mail/mailer.hpp"
#include "store/db.hpp"

namespace tw::services {

// A failure the mailer reports itself (no server, refused sign-in): shown, never fatal.
using EmailError = mailer::EmailError;

// What sending a payroll's stubs did.
using MailResult = mailer::SendResult;

// What a backup did: whether every destination took it, and each destination's message.
struct BackupResult {
    bool ok = false;
    std::vector<std::string> messages;
};

struct Hooks {
    // Sends the stubs of a finished payroll (connection, company row, payroll id).
    std::function<MailResult(db::Connection&, const db::Row&, std::int64_t)> send_run;
    // Backs up the database (connection, database path, label).
    std::function<BackupResult(db::Connection&, const std::string&, const std::string&)> run_backup;
};
// The process's hooks, bound once at start-up.
Hooks& hooks();

// (category, message) pairs for the screen, in order: the e-mail step when the company sends
// stubs automatically and the payroll is final, then the backup when the setting asks for one
// and a database path is given. Any failure of either step becomes a warning (an e-mail failure is
// logged too) and the backup runs whatever the e-mail step did: the payroll is finished already.
std::vector<std::pair<std::string, std::string>> after_finalize(db::Connection& conn,
                                                                const db::Row& company,
                                                                std::int64_t run_id,
                                                                const std::string& db_path);

} // namespace tw::services
