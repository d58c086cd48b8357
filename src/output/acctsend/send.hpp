// Sending documents to the company's accountant: each locked with the accountant password, one
// plain-text e-mail that names them and says how to open them, and one change-history row.
// The e-mail never carries the password, an amount or an SSN.
#pragma once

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
// when it returns.
SendResult send(db::Connection& conn, const db::Row& company,
                const std::vector<lockfile::Part>& parts, const std::string& what,
                bool as_zip = false, const mailer::Connect& connect = nullptr,
                const std::string& zip_stem = "documents");

// The e-mail's body, lines joined by "\n", no line end after the last.
std::string body_text(const db::Row& company, const std::string& what,
                      const std::vector<lockfile::Attachment>& attachments,
                      const std::vector<std::string>& left_out = {});

} // namespace tw::acctsend
