/*
 * Checks how published tax tables are fetched, opened and compared with the installed one. A file
 * is read by fetch_raw(), opened by open_signed() with or without a key, and its tables go through
 * compare_entry(), whose results summary() shortens for storage. Signatures come from a Signer
 * made within the test, and downloads from a web server on the loopback address, so no outside
 * service is needed. Exact error texts are compared because they are shown to the user.
 */
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/errors.hpp"
#include "publisher_signer.hpp"
#include "shipped_table.hpp"
#include "store/crypto.hpp"
#include "support/temp_folder.hpp"
#include "support/test_thread.hpp"
#include "taxes/tables/publisher.hpp"
#include "taxes/tables/taxtables.hpp"

using json = nlohmann::ordered_json;
namespace tt = tw::taxtables;

namespace {

// A loopback web server for the fetch tests, stopped when the test ends.
struct LocalServer {
    httplib::Server server;
    tw::testing::TestThread thread;
    int port = 0;
    LocalServer() {
        // Binding comes before the thread starts, so the port is known here and url() can use it
        // at once.
        port = server.bind_to_any_port("127.0.0.1");
        thread = tw::testing::TestThread([this] { server.listen_after_bind(); });
        // The constructor waits until the server is listening. Otherwise a quick test could ask
        // too early, or the destructor could call stop() before there was anything to stop and
        // then wait in join() for ever.
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~LocalServer() {
        // stop() has to come first: it ends listen_after_bind(), and only then can join() return.
        server.stop();
        thread.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }
};

} // namespace

TEST(PublisherFiles, SignedAndPlainFilesUnderAKeyOrNone) {
    Signer signer;
    std::string payload = json{{"tables", json::array({shipped_2026()})}}.dump();
    std::string signed_file = signer.envelope(payload);
    auto key = std::optional<std::string>(signer.public_raw());

    auto [tables, is_signed] = tt::open_signed(std::string_view(signed_file), key);
    EXPECT_TRUE(is_signed);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0]["version"], "2026.1");

    // Without a key the signature cannot be tied to a publisher, so the tables are still returned
    // but reported as not signed.
    auto [unchecked, unchecked_signed] =
        tt::open_signed(std::string_view(signed_file), std::nullopt);
    EXPECT_FALSE(unchecked_signed);
    EXPECT_EQ(unchecked.size(), 1u);

    // The file is intact but was signed by someone else, which gives the message about the key and
    // not the one about damage.
    Signer other;
    auto wrong = std::optional<std::string>(other.public_raw());
    try {
        tt::open_signed(std::string_view(signed_file), wrong);
        FAIL();
    } catch (const tw::UserError& e) {
        EXPECT_STREQ(e.what(), "The publisher file's signature does not match the key built into "
                               "this copy. It was not used.");
    }
    json damaged = json::parse(signed_file);
    // The signature no longer belongs to this payload. Damage is reported the same way with a key
    // and without one, so leaving out the key does not let a broken file through.
    damaged["payload"] = "abc";
    for (const auto& k : {key, std::optional<std::string>()}) {
        try {
            tt::open_signed(damaged, k);
            FAIL();
        } catch (const tw::UserError& e) {
            EXPECT_STREQ(e.what(), "The publisher file's signature is damaged.");
        }
    }
    // There is a payload but no signature, so a copy with a key refuses the file, while one
    // without a key takes the same object and gets one table from it.
    json plain = json::parse(R"({"format": "x", "payload": "e30="})");
    try {
        tt::open_signed(plain, key);
        FAIL();
    } catch (const tw::UserError& e) {
        EXPECT_STREQ(e.what(), "The publisher file is not signed, and this copy only accepts "
                               "signed files. It was not used.");
    }
    EXPECT_EQ(tt::open_signed(plain, std::nullopt).first.size(), 1u);
    // A payload with line breaks inside its Base64 still reads.
    json wrapped = json::parse(signed_file);
    std::string p = wrapped["payload"];
    // The break is put after the tenth character, in the middle of the text, and the file must
    // still count as signed under the key.
    wrapped["payload"] = p.substr(0, 10) + "\n" + p.substr(10);
    EXPECT_TRUE(tt::open_signed(wrapped, key).second);

    EXPECT_FALSE(tt::publisher_key(""));
    // Spaces and line breaks around a pasted key are dropped before it is decoded.
    EXPECT_EQ(tt::publisher_key("  " + b64(signer.public_raw()) + "\n"), key);
    // Twelve Base64 characters carry nine bytes, which publisher_key() does not accept as a key.
    EXPECT_THROW(tt::publisher_key("bm90IGEga2V5"), tw::UserError);
    EXPECT_EQ(tw::crypto::b64decode_loose("YQ=="), "a");
    // The loose decoder still wants the closing "=" signs and refuses characters outside ASCII.
    EXPECT_THROW(tw::crypto::b64decode_loose("YQ"), std::invalid_argument);
    EXPECT_THROW(tw::crypto::b64decode_loose("Y\xc3\xa9Q=="), std::invalid_argument);
}

TEST(PublisherFiles, FetchFollowsWebRedirectsOnly) {
    namespace fs = std::filesystem;
    tw::testing::TempDir folder("tw-fetch-");
    const fs::path dir = folder.path();
    std::string secret_path = (dir / "secret.json").string();
    std::ofstream(secret_path) << R"({"tables": []})";

    LocalServer srv;
    // The table is sent only when the request carries the updater's User-Agent; otherwise the
    // answer is "{}". The first fetch below therefore checks the header as well as the body.
    srv.server.Get("/tables.json", [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("User-Agent") == "Tallyworth-TaxTableUpdater/1"
                            ? R"({"tables": [{"year": 2026}]})"
                            : "{}",
                        "application/json");
    });
    srv.server.Get("/to-web", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(srv.url("/tables.json"));
    });
    srv.server.Get("/to-file", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file://" + secret_path);
    });
    srv.server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(6000000, ' '), "application/json");
    });

    EXPECT_EQ(tt::fetch_raw(srv.url("/tables.json")), R"({"tables": [{"year": 2026}]})");
    EXPECT_EQ(tt::fetch_raw(srv.url("/to-web")), R"({"tables": [{"year": 2026}]})");
    try {
        tt::fetch_raw(srv.url("/to-file"));
        ADD_FAILURE() << "a redirect to a local file was followed";
    } catch (const tt::FetchError& e) {
        // The message must mention "file", which shows that the redirect was refused for where it
        // led and not for some other network error.
        EXPECT_NE(std::string(e.what()).find("file"), std::string::npos) << e.what();
    }
    EXPECT_THROW(tt::fetch_raw(srv.url("/missing")), tt::FetchError);
    // A body of 6,000,000 bytes is cut off at FETCH_LIMIT and returned without an error, so the
    // caller may get an incomplete text.
    EXPECT_EQ(tt::fetch_raw(srv.url("/big")).size(), tt::FETCH_LIMIT);
    EXPECT_EQ(tt::fetch_raw("file://" + secret_path), R"({"tables": []})");
    // Passes only if a UserError with exactly this text is thrown. A fetch that succeeds is
    // reported together with its address.
    auto refused = [](const std::string& url, const char* msg) {
        try {
            tt::fetch_raw(url);
            ADD_FAILURE() << url;
        } catch (const tw::UserError& e) {
            EXPECT_STREQ(e.what(), msg) << url;
        }
    };
    refused("", "No update URL is configured (Setup > Tax-table updates).");
    // The start of the address is compared exactly: capital letters or a leading space are
    // refused, not corrected.
    refused("HTTPS://example.invalid/x", "Update URL must start with https://");
    refused(" https://example.invalid/x", "Update URL must start with https://");
    refused("ftp://example.invalid/x", "Update URL must start with https://");

    // A plain file under a key is still offered for review, never as signed.
    Signer signer;
    auto [tables, is_signed] =
        tt::fetch_remote_signed(srv.url("/tables.json"), 15, signer.public_raw());
    EXPECT_FALSE(is_signed);
    EXPECT_EQ(tables.size(), 1u);
}

TEST(PublisherFiles, ComparisonWithTheInstalledTable) {
    json installed = shipped_2026();
    json same = shipped_2026();
    json e = tt::compare_entry(same, std::string("2026.1"), installed);
    EXPECT_EQ(e["state"], "same");
    EXPECT_EQ(e["diff"].size(), 0u);

    // A local suffix ranks above the plain version, so "2026.1-local1" is newer than "2026.1".
    // Each difference is listed as a dotted path with the installed value first and the offered
    // one second.
    json newer = shipped_2026();
    newer["version"] = "2026.1-local1";
    newer["fica"]["ss_wage_base"] = 184800;
    e = tt::compare_entry(newer, std::string("2026.1"), installed);
    EXPECT_EQ(e["state"], "newer");
    EXPECT_EQ(e["diff"].dump(),
              R"([["fica.ss_wage_base",184500,184800],["version","2026.1","2026.1-local1"]])");

    json older = shipped_2026();
    // "2026.01" ranks below "2026.1" although both parts have the same number values, so the
    // spelling of a version matters.
    older["version"] = "2026.01";
    EXPECT_EQ(tt::compare_entry(older, std::string("2026.1"), installed)["state"], "older");

    json fresh = shipped_2026();
    // With no installed version and a null table there is nothing to compare against, so the state
    // is "new".
    e = tt::compare_entry(fresh, std::nullopt, nullptr);
    EXPECT_EQ(e["state"], "new");
    EXPECT_TRUE(e["installed_version"].is_null());

    // An array is not a table. The entry is marked invalid and drops the installed version,
    // although one was passed in, and it has no differences.
    json bad = json::array();
    e = tt::compare_entry(bad, std::string("2026.1"), installed);
    EXPECT_EQ(e["state"], "invalid");
    EXPECT_TRUE(e["installed_version"].is_null());
    EXPECT_EQ(e["diff"].size(), 0u);
    // The summary keeps the year, version, date and state of each entry and leaves out the
    // differences. An invalid entry stays in the list with null fields, so one bad table does not
    // hide the others.
    json comparison = json::array({tt::compare_entry(newer, std::string("2026.1"), installed), e});
    EXPECT_EQ(
        tw::stored_json::dumps(tt::summary(comparison)),
        R"([{"year": 2026, "version": "2026.1-local1", "effective_date": "2026-01-01", "state": "newer"}, )"
        R"({"year": null, "version": null, "effective_date": null, "state": "invalid"}])");
}
