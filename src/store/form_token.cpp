/*
 * Guards form posts with one row in form_claims per form name and token. A token goes from make()
 * into a page, comes back through read(), and is spent by claim() beside the caller's insert.
 * note_made() and made() then carry the new row's id to a repeated post. Without a token, claim()
 * passes and the functions after it find or change nothing.
 */
#include "store/form_token.hpp"

#include <algorithm>
#include <stdexcept>

#include "store/crypto.hpp"
#include "store/db.hpp"
#include "store/transaction.hpp"

namespace tw::form_token {

std::string make() {
    return crypto::hex(crypto::random_bytes(16));
}

std::optional<std::string> read(std::string_view posted) {
    // The 16 bytes of make() become 32 characters. Upper-case digits are refused too, so a token
    // has one spelling.
    if (posted.size() != 32 || !std::all_of(posted.begin(), posted.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        }))
        return std::nullopt;
    return std::string(posted);
}

bool claim(db::Connection& conn, std::string_view form, const std::optional<std::string>& token) {
    if (!token)
        return true;
    if (!conn.in_transaction())
        throw std::logic_error("A form token is claimed inside the transaction of its row.");
    // A page is answered within minutes: claims older than a month only take room.
    conn.execute("DELETE FROM form_claims WHERE claimed_at < datetime('now', '-30 days')");
    conn.execute("INSERT OR IGNORE INTO form_claims (form, token) VALUES (?, ?)",
                 {std::string(form), *token});
    // A pair already stored is ignored without an error and leaves the count at 0. The count must
    // be read straight after the insert, since the DELETE above sets it as well.
    return conn.changes() == 1;
}

bool claim_posted(db::Connection& conn, std::string_view form, std::string_view posted) {
    return claim(conn, form, read(posted));
}

void claim_or_throw(db::Connection& conn, std::string_view form,
                    const std::optional<std::string>& token) {
    if (!claim(conn, form, token))
        throw SentTwice();
}

void note_made(db::Connection& conn, std::string_view form, const std::optional<std::string>& token,
               std::int64_t id) {
    if (!token)
        return;
    if (!conn.in_transaction())
        throw std::logic_error("A form token's row is noted inside the transaction of its row.");
    // Matches nothing when the pair was not claimed first, and reports no error then.
    conn.execute("UPDATE form_claims SET made_id=? WHERE form=? AND token=?",
                 {id, std::string(form), *token});
}

std::optional<std::int64_t> made(db::Connection& conn, std::string_view form,
                                 const std::optional<std::string>& token) {
    if (!token)
        return std::nullopt;
    // A claim whose id was not noted yet reads the same as no claim; claimed() tells the two
    // apart.
    const auto row = conn.query_one(
        "SELECT made_id FROM form_claims WHERE form=? AND token=? AND made_id IS NOT NULL",
        {std::string(form), *token});
    if (!row)
        return std::nullopt;
    return row->integer("made_id");
}

void give_back(db::Connection& conn, std::string_view form,
               const std::optional<std::string>& token) {
    if (!token)
        return;
    db::in_write_transaction(conn, [&](db::Transaction& tx) {
        // The noted id goes with the row.
        tx.execute("DELETE FROM form_claims WHERE form=? AND token=?", {std::string(form), *token});
    });
}

bool claimed(db::Connection& conn, std::string_view form, const std::optional<std::string>& token) {
    return token && conn.query_one("SELECT 1 FROM form_claims WHERE form=? AND token=?",
                                   {std::string(form), *token});
}

} // namespace tw::form_token
