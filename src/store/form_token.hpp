// One-time tokens of the forms that add a row (a payment, an employee, a leave adjustment…): each
// page shows its forms with a fresh token, and the post that adds the row claims that token in
// the same write transaction as its insert. The same form posted twice (a double click, a post
// sent again) adds one row and the second post is told so, while the form shown again gets a new
// token and may add the same thing on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tw::db {
class Connection;
}

namespace tw::form_token {

// The name of the hidden field every such form posts its token in.
inline constexpr std::string_view FIELD = "form_token";

// A new token: 32 hex digits from the secure random source.
std::string make();

// The posted token when it has that shape; nothing otherwise (a page shown before tokens, or a
// hand-made post), which adds without the guard.
std::optional<std::string> read(std::string_view posted);

// Claims `token` for the form named `form` inside the caller's open write transaction (the one
// that makes the insert, so a rollback gives the token back): true for the first claim and for
// no token at all, false when that form already used it. Two posts released together both wait
// for the write lock, and the second finds the first's claim. Throws std::logic_error outside a
// transaction: a claim committed apart from its row could refuse a form that stored nothing.
bool claim(db::Connection& conn, std::string_view form, const std::optional<std::string>& token);

// claim() of the posted text as read() reads it.
bool claim_posted(db::Connection& conn, std::string_view form, std::string_view posted);

// What a module that makes its row in a transaction of its own throws when its claim() is
// refused, before writing anything; the page answers with the sentence of a form sent twice.
class SentTwice : public std::runtime_error {
public:
    SentTwice() : std::runtime_error("The form was sent twice.") {}
};

// claim(), or SentTwice when that form already used the token.
void claim_or_throw(db::Connection& conn, std::string_view form,
                    const std::optional<std::string>& token);

// Notes the id of the row the claim made, in the claim's own transaction, so the second post can be
// sent where the first went (the new company chosen, the correction's draft opened).
void note_made(db::Connection& conn, std::string_view form, const std::optional<std::string>& token,
               std::int64_t id);
// The id note_made() kept for that form's token, if any.
std::optional<std::int64_t> made(db::Connection& conn, std::string_view form,
                                 const std::optional<std::string>& token);

// Gives a claim back, in a write transaction of its own (a savepoint of the caller's when one is
// open): a post that made nothing leaves the form free to be sent again. Work that can't share
// its claim's transaction (a backup copies the data on a connection of its own) commits the claim
// first and gives it back after; work inside it gives it back before its commit.
void give_back(db::Connection& conn, std::string_view form,
               const std::optional<std::string>& token);

// Whether that form already used `token` (read only, no transaction needed): a page whose checks
// would refuse a second row with another sentence tells a form sent twice apart first. Its
// claim() in the insert's transaction still decides when two posts race.
bool claimed(db::Connection& conn, std::string_view form, const std::optional<std::string>& token);

} // namespace tw::form_token
