// Sending documents to the company's accountant: each locked with the accountant password, one
// plain-text e-mail that names them and says how to open them, and one change-history row.
// The e-mail never carries the password, an amount or an SSN.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "output/lockfile/locks.hpp"
#include "output/mail/mailer.hpp"
#include "store/db.hpp"

namespace tw::acctsend {

// What a send did: where it went, the attachment names in order, the documents left out because
// they could go only zipped, and whether (and with which note) it went as the encrypted zip.
struct SendResult {
    std::string to;
    std::vector<std::string> attachments;
    std::vector<std::string> left_out;
    bool zip = false;
    std::string zip_note;
};

// Sends the parts as one e-mail. `what` names the document and its period ("the payroll register
// for payroll #7 ..."). SendError with the sentence to show on every refusal; the mail went only
// when it returns. Once nothing refuses it, the send is written down as begun (note_started)
// before the mail goes; a mail server's refusal ends it again, and after the server took the
// mail the history row is written and, unless `caller_ends` (the caller ends it when it has
// recorded what it must), the send ended in the same transaction. Never call it inside a
// db::Transaction: the begun mark must be committed before the mail goes.
SendResult send(db::Connection& conn, const db::Row& company,
                const std::vector<lockfile::Part>& parts, const std::string& what,
                bool as_zip = false, const mailer::Connect& connect = nullptr,
                const std::string& zip_stem = "documents", bool caller_ends = false);

// The e-mail's body, lines joined by "\n", no line end after the last.
std::string body_text(const db::Row& company, const std::string& what,
                      const std::vector<lockfile::Attachment>& attachments,
                      const std::vector<std::string>& left_out = {});

namespace testing {
// Runs `hook` once the mail server took a send, before anything is written down of it (nothing:
// no hook); a hook that raises SIGKILL stops the program there.
void on_mail_went(std::function<void()> hook);
} // namespace testing

} // namespace tw::acctsend
