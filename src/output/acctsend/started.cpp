/*
 * Keeps a mark in app_settings for a company's send whose outcome isn't known yet. One function
 * writes the mark as JSON and another deletes it; a mark found in between is read back and worded
 * for the user. Writing again replaces the company's earlier mark, so the key holds one send at
 * most.
 */
#include "output/acctsend/started.hpp"

#include <nlohmann/json.hpp>

#include <cctype>

#include "core/local_time.hpp"
#include "core/zoned_stamp.hpp"
#include "output/accountant/changes.hpp"
#include "store/setting_keys.hpp"
#include "store/transaction.hpp"

namespace tw::acctsend {

namespace {

std::string started_key(std::int64_t company_id) {
    return std::string(setting_keys::ACCT_SEND_STARTED_PREFIX) + std::to_string(company_id);
}

} // namespace

std::optional<LeftSend> left_send(db::Connection& conn, std::int64_t company_id) {
    const std::string text = db::get_setting(conn, started_key(company_id));
    if (text.empty())
        return std::nullopt;
    LeftSend out;
    // With exceptions off, damaged text parses to a discarded value, which is not an object. The
    // mark then still counts as a left send, with both fields empty, instead of passing for no
    // send at all.
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_object()) {
        out.at = doc.value("at", "");
        out.what = doc.value("what", "");
    }
    return out;
}

void note_started(db::Connection& conn, std::int64_t company_id, const std::string& what) {
    db::Transaction tx(conn);
    tx.execute("INSERT OR REPLACE INTO app_settings (key, value) VALUES (?, ?)",
               {started_key(company_id),
                // With its offset: the moment stays itself if the company's zone changes.
                nlohmann::json{{"at", zoned_stamp::now()}, {"what", what}}.dump()});
    tx.commit();
}

bool end_started(db::Connection& conn, std::int64_t company_id) {
    db::Transaction tx(conn);
    const int ended = tx.execute("DELETE FROM app_settings WHERE key=?", {started_key(company_id)});
    tx.commit();
    return ended == 1;
}

std::string left_send_sentence(const LeftSend& left) {
    std::string what = left.what.empty() ? std::string("a send to your accountant") : left.what;
    what[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(what[0])));
    return what + " may have been sent at " + local_time::shown_local_stamp(left.at) +
           ": Tallyworth stopped while it was being e-mailed, so it isn't known whether your "
           "accountant got it. Ask your accountant before you send it again.";
}

} // namespace tw::acctsend
