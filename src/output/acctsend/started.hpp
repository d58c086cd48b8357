// A send to the accountant written down as begun, committed before the mail goes and ended
// after the mail server took it, so a program stopped in between knows afterwards that the
// accountant may or may not have the e-mail, and never sends it again unasked. One mark per
// company: a company sends one thing at a time (acctsend::ExportSlot).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "store/db.hpp"

namespace tw::acctsend {

// A send begun and never ended: `at` is when it began (local time, YYYY-MM-DD HH:MM:SS), `what`
// the document in words.
struct LeftSend {
    std::string at, what;
};

// The company's send written down as begun and not yet as done, whoever runs it.
std::optional<LeftSend> left_send(db::Connection& conn, std::int64_t company_id);

// Writes the send down as begun and commits it (a savepoint of the caller's transaction inside
// one, which then must commit before the mail goes).
void note_started(db::Connection& conn, std::int64_t company_id, const std::string& what);

// Ends the company's send written down as begun: in the caller's transaction when one is open,
// so it ends together with what records the send; else on its own. Whether this call ended one
// (none was left begun, or another window ended it first, when not).
bool end_started(db::Connection& conn, std::int64_t company_id);

// What a page says of a send left begun; a new send is refused with it until the user says they
// checked with the accountant.
std::string left_send_sentence(const LeftSend& left);

} // namespace tw::acctsend
