// The fingerprint of the figures the payroll page showed, so Finalize pays only what was seen,
// and the preparer of a draft: whoever changes its people, dates or figures.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/run_lifecycle.hpp"
#include "store/db.hpp"
#include "store/transaction.hpp"
#include "web/request.hpp"

namespace tw::views::runs {

// SHA-256 (64 lower-case hex digits) over the payroll, its boxes, employees, lines and
// corrections. Reads only.
std::string preview_sig(db::Connection& conn, std::int64_t run_id);

// The payroll's employees as the fingerprint reads them, by id: every column but those that never
// change a paycheck (the photo, the pay stub PIN, stubs by e-mail and the W-2 consent), in the
// order of their names; the SSN as stored (sealed in a keyed file), every other value as query()
// reads it.
db::Rows sig_employees(db::Connection& conn, std::int64_t run_id);
// Those rows with the digest of what the fingerprint makes of them (their column names and
// values, each SSN and PIN as a keyed digest of what it holds); the rows then hold neither (NULL
// in their place): nothing that reads them needs a secret, and none is kept.
struct SigEmployees {
    db::Rows rows;
    std::string digest; // 32 bytes
};
// The same, kept while the data stands as it was when they were read (db::standing_state): a
// commit, another program's write, a restore or another file reads them afresh, and so does a
// write in progress, whose statements see what it has not committed. Dropped when a key is
// forgotten.
std::shared_ptr<const SigEmployees> kept_sig_employees(db::Connection& conn, std::int64_t run_id);

// The same fingerprint from what the payroll page read already, so the page reads its payroll
// once: `inputs` are all of the payroll's run_inputs rows in any order, each beginning with every
// column of run_inputs (`input_columns` of them; what follows is the page's own); `employees` as
// sig_employees read them; `lines` as engine::run_lines read them. Reads only.
std::string preview_sig_from(db::Connection& conn, std::int64_t run_id, const db::Rows& inputs,
                             std::size_t input_columns, const db::Rows& employees,
                             const std::vector<engine::RunLine>& lines);
// The same with the employees as kept_sig_employees answers them.
std::string preview_sig_from(db::Connection& conn, std::int64_t run_id, const db::Rows& inputs,
                             std::size_t input_columns, const SigEmployees& employees,
                             const std::vector<engine::RunLine>& lines);
// What else the page read: the payroll's row (every column) and whether `lines` are every line of
// the payroll; each left unset is read here.
struct SigReads {
    const db::Row* run = nullptr;
    std::optional<bool> all_lines;
};
std::string preview_sig_from(db::Connection& conn, std::int64_t run_id, const db::Rows& inputs,
                             std::size_t input_columns, const SigEmployees& employees,
                             const std::vector<engine::RunLine>& lines, const SigReads& reads);
// "preview_sig_<id>"
std::string sig_key(std::int64_t run_id);
// Drops the stored fingerprint; commits.
void forget_sig(db::Connection& conn, std::int64_t run_id);

// The payroll page's form field that carries the fingerprint of the figures that page showed
// (empty when it showed no preview).
inline constexpr const char* SHOWN_SIG_FIELD = "shown_sig";
// The field that carries the fingerprint of the payroll as the page drew it, preview or not: its
// boxes are saved only while the payroll is still what the page showed.
inline constexpr const char* DRAWN_SIG_FIELD = "drawn_sig";

// The person a post counts as: the sign-in's user name, the owner when it stores none.
std::string acting_user(const web::Request& rq);

// Names `user` the preparer of the draft inside the transaction of the change; answers whether
// the payroll was still a draft.
bool name_preparer(db::Transaction& tx, std::int64_t run_id, const std::string& user);

// When a change makes its maker the preparer.
enum class Preparer {
    if_changed,         // the people, dates or figures came out different
    if_changed_or_none, // ... or nobody prepared the payroll yet
    always,             // Calculate: whoever figures it prepared what it shows
};
using Fingerprint = std::function<std::string(db::Connection&, std::int64_t)>;

// Runs `change` (which may write in transactions of its own: they become savepoints, and it never
// commits the connection itself) and names `user` the draft's preparer as `when` says, all in one
// write transaction, so no other window sees the change without its preparer. An exception from
// `change` undoes all of it. Answers whether the fingerprint changed, and puts the fingerprint
// after the change in `after` when given. Preparer::always with no `after` asked figures no
// fingerprint (its maker is named whatever changed) and answers true.
bool change_as(db::Connection& conn, std::int64_t run_id, const std::string& user,
               const std::function<void()>& change, Preparer when = Preparer::if_changed,
               const Fingerprint& fingerprint = preview_sig, std::string* after = nullptr);

} // namespace tw::views::runs
