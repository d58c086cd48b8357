/*
 * Fetches, opens and compares published tax tables. check_now drives the path: it reads the update
 * address, fetch_remote_signed downloads and opens the file, compare_to_installed sets each
 * candidate against the active table of the same effective date, and a short summary is stored.
 * Opening checks a signature over the decoded payload bytes before they are parsed. UserError
 * marks a refused file or setting and FetchError a failed transfer; both pass through check_now,
 * so the two settings are written only after a complete comparison.
 */
#include "taxes/tables/publisher.hpp"
#include "core/dates.hpp"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "core/stored_json.hpp"
#include "core/text.hpp"
#include "store/crypto.hpp"
#include "store/setting_keys.hpp"
#include "taxes/tables/taxtables.hpp"

namespace tw::taxtables {
namespace {

// Answers false for a key OpenSSL will not take, a failed allocation and a wrong signature alike.
// EVP_DigestVerify can also return a negative error code, so only a result of exactly 1 counts as
// a match.
bool verify(const std::string& key, const std::string& message, const std::string& signature) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(key.data()), key.size()),
        EVP_PKEY_free);
    if (!pkey)
        return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // The digest argument stays null because Ed25519 does its own hashing; naming a digest here
    // would make the set-up fail.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

// Base64 can decode to any bytes, so the payload of a signed file needs its own check; the one in
// fetch_raw sees only the outer text.
std::string payload_text(const std::string& bytes) {
    if (!text::valid_utf8(bytes))
        throw UserError("The publisher file's tables are not UTF-8 text.");
    return bytes;
}

// libcurl's write callback: returning anything other than the length received ends the transfer
// with CURLE_WRITE_ERROR. The body never grows past FETCH_LIMIT, so the subtraction cannot wrap.
// With 4,999,000 bytes held and 16,000 arriving, 1,000 are appended, 0 is returned and the body
// ends at exactly 5,000,000.
size_t collect(char* data, size_t size, size_t n, void* user) {
    auto* body = static_cast<std::string*>(user);
    size_t len = size * n;
    size_t room = FETCH_LIMIT - body->size();
    if (len > room) {
        body->append(data, room);
        return 0; // stops the transfer at the size cap
    }
    body->append(data, len);
    return len;
}

} // namespace

std::optional<std::string> publisher_key(std::string_view b64) {
    std::string t = text::strip(b64);
    if (t.empty())
        return std::nullopt;
    std::string raw;
    try {
        raw = crypto::b64decode_loose(t);
    } catch (const std::invalid_argument&) {
        // Undecodable text is left as zero bytes, so it fails the length test below and gets the
        // same message as a key of the wrong size.
        raw.clear();
    }
    if (raw.size() != 32)
        throw UserError("TAX_TABLE_PUBLIC_KEY (set when the program is built) is not a valid "
                        "Ed25519 public key.");
    return raw;
}

std::pair<json, bool> open_signed(const json& value, const std::optional<std::string>& key) {
    if (value.is_object() && value.contains("payload") && value.contains("signature")) {
        std::string payload, signature;
        try {
            const json& p = value.at("payload");
            const json& s = value.at("signature");
            // Thrown only to reach the handler below, so that a member that is not text and one
            // that is bad Base64 give the same message.
            if (!p.is_string() || !s.is_string())
                throw std::invalid_argument("not text");
            payload = crypto::b64decode_loose(p.get<std::string>());
            signature = crypto::b64decode_loose(s.get<std::string>());
        } catch (const std::invalid_argument&) {
            throw UserError("The publisher file's signature is damaged.");
        }
        // The signature covers the decoded bytes, not the Base64 text or the JSON around it, and
        // is checked before any of the payload is parsed.
        if (key && !verify(*key, payload, signature))
            throw UserError("The publisher file's signature does not match the key built into "
                            "this copy. It was not used.");
        // Without a key the signature is not checked, so the tables are returned with the flag
        // false, as for a plain file.
        return {parse_payload(std::string_view(payload_text(payload))), key.has_value()};
    }
    if (key)
        throw UserError("The publisher file is not signed, and this copy only accepts signed "
                        "files. It was not used.");
    return {parse_payload(value), false};
}

std::pair<json, bool> open_signed(std::string_view raw, const std::optional<std::string>& key) {
    return open_signed(parse_text(raw), key);
}

std::string fetch_raw(const std::string& url, long timeout_seconds) {
    if (url.empty())
        throw UserError("No update URL is configured (Setup > Tax-table updates).");
    if (!url.starts_with("https://") && !url.starts_with("http://") && !url.starts_with("file://"))
        throw UserError("Update URL must start with https://");
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl)
        throw FetchError("could not start the download");
    std::string body;
    char errbuf[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, USER_AGENT);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https,http,file");
    // A redirect may lead only to another web address, never to a local file or other scheme.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, timeout_seconds);
    // These two settings limit stalling, not total time: with 15 seconds, a transfer averaging
    // under 1 byte per second for 15 seconds is dropped, while a slow one that keeps moving may
    // run longer.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, timeout_seconds);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its time-outs, which matters when other threads are
    // running.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    CURLcode rc = curl_easy_perform(c);
    // A write error with a full body is the size cap set by collect, not a failure, so the first
    // FETCH_LIMIT bytes go on to the checks below.
    bool capped = rc == CURLE_WRITE_ERROR && body.size() == FETCH_LIMIT;
    if (rc != CURLE_OK && !capped)
        throw FetchError(std::string("The update file could not be fetched: ") +
                         (errbuf[0] ? errbuf : curl_easy_strerror(rc)));
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // libcurl reports a 404 page as a successful transfer unless told otherwise, so the status is
    // tested here. A file address has no HTTP status.
    if (!url.starts_with("file://") && status >= 400)
        throw FetchError("HTTP Error " + std::to_string(status) + " fetching the update file");
    if (!text::valid_utf8(body))
        throw UserError("The update file is not UTF-8 text.");
    return body;
}

std::pair<json, bool> fetch_remote_signed(const std::string& url, long timeout_seconds,
                                          const std::optional<std::string>& key) {
    std::string text = fetch_raw(url, timeout_seconds);
    try {
        return open_signed(std::string_view(text), key);
    } catch (const UserError& e) {
        // Tied to the wording of open_signed: only the refusal of an unsigned file contains "not
        // signed". Rewording that message would close the fallback below, and using the phrase in
        // another refusal would open it.
        if (std::string(e.what()).find("not signed") == std::string::npos)
            throw;
        return {parse_payload(std::string_view(text)), false};
    }
}

// The state is decided in order: errors give "invalid", no installed version gives "new", and only
// then are versions compared. In the first two cases the installed version stays null and the diff
// empty.
json compare_entry(json& candidate, const std::optional<std::string>& installed_version,
                   const json& installed_data) {
    auto errors = validate(candidate);
    json entry = json::object();
    // Copied after validate has run, so the entry shows the candidate as filled in.
    entry["table"] = candidate;
    entry["errors"] = errors;
    std::string state;
    json diff_rows = json::array();
    json version = nullptr;
    if (!errors.empty()) {
        state = "invalid";
    } else if (!installed_version) {
        state = "new";
    } else {
        json cand_version = candidate.contains("version") ? candidate["version"] : json();
        // Order comes from version_key but "same" needs identical text, so two differently written
        // versions with equal keys come out as "older".
        if (version_key(cand_version) > version_key(json(*installed_version)))
            state = "newer";
        else if (cand_version.is_string() && cand_version.get<std::string>() == *installed_version)
            state = "same";
        else
            state = "older";
        version = *installed_version;
        json old_doc = installed_data;
        normalize(old_doc);
        for (const auto& r : diff(old_doc, candidate))
            diff_rows.push_back(json::array({r.path, r.old_value, r.new_value}));
    }
    entry["state"] = state;
    entry["installed_version"] = version;
    entry["diff"] = diff_rows;
    return entry;
}

json summary(const json& comparison) {
    json out = json::array();
    for (const auto& e : comparison) {
        const json& t = e["table"];
        // An invalid candidate may not even be an object; it still gets a row, with null for
        // whatever it lacks.
        auto field = [&](const char* k) { return t.is_object() && t.contains(k) ? t[k] : json(); };
        out.push_back(json{{"year", field("year")},
                           {"version", field("version")},
                           {"effective_date", field("effective_date")},
                           {"state", e["state"]}});
    }
    return out;
}

json compare_to_installed(db::Connection& conn, json& tables) {
    json out = json::array();
    if (!tables.is_array())
        return out;
    for (auto& candidate : tables) {
        std::optional<std::string> installed_version;
        json installed_data;
        // effective_date is read only once the candidate is valid, since an invalid one may lack
        // it or hold something other than text. Such a candidate goes on with nothing installed
        // and comes out as "invalid".
        if (validate(candidate).empty()) {
            auto row = conn.query_one("SELECT version, data FROM tax_tables WHERE status='active' "
                                      "AND effective_date=? ORDER BY id LIMIT 1",
                                      {candidate["effective_date"].get<std::string>()});
            if (row) {
                installed_version = row->text("version");
                installed_data = stored_json::loads(row->text("data"));
            }
        }
        out.push_back(compare_entry(candidate, installed_version, installed_data));
    }
    return out;
}

json check_now(db::Connection& conn, std::optional<std::chrono::sys_days> today) {
    using namespace std::chrono;
    sys_days day = today ? *today : dates::local_today();
    // Only the tables are kept here; the signed flag is dropped. The default key argument is
    // worked out at this call, so a malformed built-in key throws before any download starts.
    json tables = fetch_remote_signed(db::get_setting(conn, setting_keys::UPDATE_URL)).first;
    json comparison = compare_to_installed(conn, tables);
    year_month_day ymd{day};
    char iso[16];
    std::snprintf(iso, sizeof iso, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()));
    // Both settings are written after everything that can refuse the file, so a failed check
    // leaves the previous date and summary standing.
    db::set_setting(conn, setting_keys::LAST_CHECK, std::string(iso));
    db::set_setting(conn, setting_keys::REMOTE_SUMMARY, stored_json::dumps(summary(comparison)));
    return comparison;
}

} // namespace tw::taxtables
