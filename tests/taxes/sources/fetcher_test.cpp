// The document fetcher against a real HTTPS server on loopback that answers for the agencies'
// host names: bodies, the agencies' "not yet" answers, errors, sizes, redirects, an unreachable
// site, the cache with its validators, and the memory of one check.
#include "taxes/sources/fetcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <type_traits>

#include "core/atomic_file.hpp"
#include "core/stored_json.hpp"
#include "support/https_server.hpp"
#include "support/smtp_server.hpp"
#include "support/temp_folder.hpp"
#include "support/test_thread.hpp"

namespace tw::official_sources {
namespace {

namespace fs = std::filesystem;
using testing::HttpsServer;
using testing::TempDir;

constexpr const char* IRS = "www.irs.gov";

std::string irs(const std::string& path) {
    return std::string("https://www.irs.gov") + path;
}

// One server for the whole suite (its authority takes a moment to make); each test uses
// addresses of its own.
class FetcherTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new HttpsServer(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    HttpsServer& server() { return *server_; }

    // How many requests the server saw for a path of www.irs.gov.
    int seen(const std::string& path) {
        // The count runs over the requests of the shared server, so a path asked for by two tests
        // would add up. Comparing the host as well keeps requests for other sites out.
        int n = 0;
        for (const auto& r : server().requests())
            n += r.host == IRS && r.path == path;
        return n;
    }

    // The sentence of the SourceError a get raises.
    template <class E = SourceError> std::string refusal(Fetcher& f, const std::string& url) {
        // An exception of a type other than E is not caught here and fails the test, so
        // refusal<Offline> checks the kind of failure as well as its sentence. A get that succeeds
        // gives "(no error)", which shows up plainly in the failed comparison.
        try {
            f.get(url);
        } catch (const E& e) {
            return e.what();
        }
        return "(no error)";
    }

    // googletest builds a new fixture object for each test, so every test starts with an empty
    // folder. Fetchers built with {} as their first argument keep nothing on disk.
    TempDir cache_{"tw-fetch-cache-"};

private:
    static HttpsServer* server_;
};

HttpsServer* FetcherTest::server_ = nullptr;

TEST_F(FetcherTest, GivesTheBodyOnceAndSaysWhoIsAsking) {
    server().put(IRS, "/pub/irs-pdf/body1.pdf", "%PDF-1.7 the form");
    Fetcher f({}, server().options());
    EXPECT_EQ(f.get(irs("/pub/irs-pdf/body1.pdf")), "%PDF-1.7 the form");
    // The second get is answered from the fetcher's memory: without a cache folder there is no
    // other copy, and the counts below stay at one answer and one request.
    EXPECT_EQ(f.get(irs("/pub/irs-pdf/body1.pdf")), "%PDF-1.7 the form");
    EXPECT_EQ(f.successes(), 1);
    EXPECT_EQ(seen("/pub/irs-pdf/body1.pdf"), 1);
    // The list is copied into a local first, so the reference taken from it stays valid for the
    // checks that follow.
    const auto requests = server().requests();
    const auto& r = requests.back();
    EXPECT_EQ(r.user_agent, USER_AGENT);
    EXPECT_EQ(r.accept, "*/*");
    EXPECT_EQ(r.if_none_match, "");
    EXPECT_EQ(f.final_url(irs("/pub/irs-pdf/body1.pdf")), irs("/pub/irs-pdf/body1.pdf"));
}

TEST_F(FetcherTest, AnswersEachErrorStatusInItsSentenceAndRemembersIt) {
    server().route("www.irs.gov/pub/gone.pdf", {{"status", 410}});
    server().route("www.irs.gov/pub/busy.html", {{"status", 503}});
    // This fetcher has no cache folder and sends no validators, so a 304 here refers to nothing it
    // holds.
    server().route("www.irs.gov/pub/unasked.pdf", {{"status", 304}});
    struct Case {
        std::string path, sentence;
    } cases[] = {
        {"/pub/irs-prior/p15t--2027.pdf",
         "Not published yet (https://www.irs.gov/pub/irs-prior/p15t--2027.pdf returned 404)"},
        {"/pub/gone.pdf", "Not published yet (https://www.irs.gov/pub/gone.pdf returned 410)"},
        {"/pub/busy.html", "https://www.irs.gov/pub/busy.html returned HTTP 503"},
        // "Not modified" is an error when there is no copy it could mean.
        {"/pub/unasked.pdf", "https://www.irs.gov/pub/unasked.pdf returned HTTP 304"},
    };
    Fetcher f({}, server().options());
    // successes() counts answers from the site, error statuses included, so it goes 1, 2, 3, 4
    // over the four cases. The repeated get in each round must not move it.
    int answered = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const SourceError* first = nullptr;
        try {
            f.get(irs(c.path));
        } catch (const Offline&) {
            ADD_FAILURE() << "an answer is no offline site";
        } catch (const SourceError& e) {
            EXPECT_EQ(e.what(), c.sentence);
            // The address is kept for comparison and is not dereferenced after the handler ends.
            first = &e;
        }
        EXPECT_EQ(f.successes(), ++answered);
        // Asked again: the same error object, without a request.
        try {
            f.get(irs(c.path));
            ADD_FAILURE() << "no error the second time";
        } catch (const SourceError& e) {
            // Equal addresses mean that the fetcher stored the exception and threw that same
            // object again, rather than building a new one with the same words.
            EXPECT_EQ(&e, first);
        }
        EXPECT_EQ(seen(c.path), 1);
        EXPECT_EQ(f.successes(), answered);
    }
}

TEST_F(FetcherTest, TakesTwentyMillionBytesAndRefusesOneMore) {
    // The limit is inclusive: a body of exactly MAX_BYTES is returned and cached, and one byte
    // more is refused.
    server().put(IRS, "/pub/exact.pdf", std::string(MAX_BYTES, 'x'));
    server().put(IRS, "/pub/over.pdf", std::string(MAX_BYTES + 1, 'x'));
    Fetcher f(cache_.path(), server().options());
    EXPECT_EQ(f.get(irs("/pub/exact.pdf")).size(), MAX_BYTES);
    EXPECT_EQ(f.successes(), 1);
    EXPECT_EQ(refusal(f, irs("/pub/over.pdf")),
              "https://www.irs.gov/pub/over.pdf is unexpectedly large");
    // Unlike an error status, an oversized body is not counted as an answer, so the count stays at
    // the one from exact.pdf.
    EXPECT_EQ(f.successes(), 1);
    EXPECT_FALSE(fs::exists(f.paths(irs("/pub/over.pdf")).first));
    EXPECT_FALSE(fs::exists(f.paths(irs("/pub/over.pdf")).second));
    // The accepted document is on disk, which shows that the cache was working and that the
    // missing files above come from the refusal.
    EXPECT_TRUE(fs::exists(f.paths(irs("/pub/exact.pdf")).first));
}

TEST_F(FetcherTest, ADocumentRedirectedToAnotherFileNameIsNotPublishedYet) {
    server().put(IRS, "/pub/irs-pdf/moved.pdf", "%PDF new place");
    server().put(IRS, "/pub/irs-pdf/f941-other.pdf", "%PDF other");
    server().put(IRS, "/pub/page.html", "<p>page</p>");
    server().route("www.irs.gov/pub/old/moved.pdf",
                   {{"redirect", irs("/pub/irs-pdf/moved.pdf")}, {"status", 301}});
    // The target is given without scheme or host. It is resolved against the address asked for,
    // which is why the sentence expected below shows it in full.
    server().route("www.irs.gov/pub/irs-pdf/f941r.pdf",
                   {{"redirect", "/pub/irs-pdf/f941-other.pdf"}});
    server().route("www.irs.gov/pub/irs-pdf/q.pdf",
                   {{"redirect", "/pub/irs-pdf/moved.pdf?x=q.pdf"}});
    server().put(IRS, "/pub/irs-pdf/sq.pdf", "%PDF with a query");
    server().route("www.irs.gov/pub/irs-pdf/sq.pdf", {{"redirect", "/pub/irs-pdf/sq.pdf?rev=2"}});
    server().route("www.irs.gov/pub/old.html", {{"redirect", "/pub/page.html"}});
    Fetcher f(cache_.path(), server().options());

    // The same name in another folder is the document.
    EXPECT_EQ(f.get(irs("/pub/old/moved.pdf")), "%PDF new place");
    EXPECT_EQ(f.final_url(irs("/pub/old/moved.pdf")), irs("/pub/irs-pdf/moved.pdf"));
    // The cache files are named after the address asked for, not the one reached, so the next
    // check for the old address finds them.
    EXPECT_TRUE(fs::exists(f.paths(irs("/pub/old/moved.pdf")).first));
    // Only the last answer's validators are kept, never the redirect's own.
    const auto meta =
        stored_json::loads(testing::read_file(f.paths(irs("/pub/old/moved.pdf")).second));
    EXPECT_NE(meta["etag"], "\"redirect-tag\"");
    // A null etag would also pass the inequality above, so this makes sure that a validator was
    // really stored.
    EXPECT_TRUE(meta["etag"].is_string());
    EXPECT_EQ(f.successes(), 1);

    EXPECT_EQ(refusal(f, irs("/pub/irs-pdf/f941r.pdf")),
              "Not published yet (https://www.irs.gov/pub/irs-pdf/f941r.pdf redirected to "
              "https://www.irs.gov/pub/irs-pdf/f941-other.pdf)");
    // The site did answer, so a redirect to another name counts as a success even though get
    // throws: 1 after the moved document, 2 here, 3 after the next one.
    EXPECT_EQ(f.successes(), 2);
    EXPECT_FALSE(fs::exists(f.paths(irs("/pub/irs-pdf/f941r.pdf")).first));
    // Anything after the file name, a query too, is another name.
    EXPECT_EQ(refusal(f, irs("/pub/irs-pdf/sq.pdf")),
              "Not published yet (https://www.irs.gov/pub/irs-pdf/sq.pdf redirected to "
              "https://www.irs.gov/pub/irs-pdf/sq.pdf?rev=2)");
    EXPECT_EQ(f.successes(), 3);
}

// Another document whose query merely ends in the name asked for is still another document,
// though the address reached ends with that name.
TEST_F(FetcherTest, ARedirectWhoseQueryEndsInTheFileNameIsAnotherDocument) {
    server().put(IRS, "/pub/irs-pdf/moved.pdf", "%PDF new place");
    server().route("www.irs.gov/pub/irs-pdf/q.pdf",
                   {{"redirect", "/pub/irs-pdf/moved.pdf?x=q.pdf"}});
    Fetcher f(cache_.path(), server().options());
    EXPECT_EQ(refusal(f, irs("/pub/irs-pdf/q.pdf")),
              "Not published yet (https://www.irs.gov/pub/irs-pdf/q.pdf redirected to "
              "https://www.irs.gov/pub/irs-pdf/moved.pdf?x=q.pdf)");
    EXPECT_EQ(f.successes(), 1);
    // The refused document must not be stored under the name asked for, or a later check could
    // take it for the real one.
    EXPECT_FALSE(fs::exists(f.paths(irs("/pub/irs-pdf/q.pdf")).first));
}

TEST_F(FetcherTest, APageIsNotADocumentWhoseNameMatters) {
    server().put(IRS, "/pub/page.html", "<p>page</p>");
    server().route("www.irs.gov/pub/old.html", {{"redirect", "/pub/page.html"}});
    // The file name check goes by the lower-case ending .pdf. UPPER.PDF therefore counts as a page
    // and may end at page.html, while the same redirect from a lower-case .pdf address would give
    // "Not published yet".
    server().route("www.irs.gov/pub/irs-pdf/UPPER.PDF", {{"redirect", "/pub/page.html"}});
    Fetcher f(cache_.path(), server().options());
    EXPECT_EQ(f.get(irs("/pub/old.html")), "<p>page</p>");
    EXPECT_EQ(f.get(irs("/pub/irs-pdf/UPPER.PDF")), "<p>page</p>");
}

TEST_F(FetcherTest, FollowsRedirectsOnlyToHttps) {
    // Both first addresses are https, so the scheme has to be checked again for each redirect
    // target and not just for the address passed to get.
    server().route("www.irs.gov/pub/plain.pdf", {{"redirect", "http://www.irs.gov/pub/plain.pdf"}});
    server().route("www.irs.gov/pub/local.pdf", {{"redirect", "file:///etc/passwd"}});
    Fetcher f(cache_.path(), server().options());
    EXPECT_EQ(refusal(f, irs("/pub/plain.pdf")),
              "Refusing a non-https address: http://www.irs.gov/pub/plain.pdf");
    EXPECT_EQ(refusal(f, irs("/pub/local.pdf")),
              "Refusing a non-https address: file:///etc/passwd");
    // The one request is the https one whose answer was the redirect.
    EXPECT_EQ(seen("/pub/plain.pdf"), 1);
}

TEST_F(FetcherTest, AnUnreachableSiteIsOfflineAndCountsNoAnswer) {
    auto options = server().options();
    options.connect_to = {std::string(IRS) +
                          ":443:127.0.0.1:" + std::to_string(testing::closed_port())};
    Fetcher f(cache_.path(), options);
    const std::string why = refusal<Offline>(f, irs("/pub/irs-pdf/f941.pdf"));
    // The words in the parentheses describe the network failure and can differ between systems, so
    // the test pins just the start of the sentence and its closing parenthesis.
    EXPECT_EQ(why.rfind("Could not reach www.irs.gov (", 0), 0u) << why;
    EXPECT_EQ(why.back(), ')');
    EXPECT_EQ(f.successes(), 0);
    // The same failure again, without another try.
    EXPECT_EQ(refusal<Offline>(f, irs("/pub/irs-pdf/f941.pdf")), why);
}

TEST_F(FetcherTest, ASiteWhoseCertificateNobodyTrustsIsNotReached) {
    server().put(IRS, "/pub/trust.pdf", "%PDF");
    auto options = server().options();
    options.ca_file.clear(); // the system's authorities never signed the test server
    Fetcher f({}, options);
    // The server is running and has the document, so the failed certificate check is the reason
    // for the error. It is reported as Offline, like a refused connection, and counts no answer.
    const std::string why = refusal<Offline>(f, irs("/pub/trust.pdf"));
    EXPECT_EQ(why.rfind("Could not reach www.irs.gov (", 0), 0u) << why;
    EXPECT_EQ(f.successes(), 0);
}

TEST_F(FetcherTest, RefusesEveryAddressThatIsNotHttpsBeforeAnyRequest) {
    Fetcher f(cache_.path(), server().options());
    // The file address is refused because local_files is not switched on here. An address without
    // a scheme and the empty one are refused too; for the empty one the sentence simply ends after
    // the colon and space.
    for (const std::string url : {"http://www.irs.gov/pub/irs-pdf/f941.pdf", "ftp://www.irs.gov/x",
                                  "file:///etc/hostname", "www.irs.gov/pub/x.pdf", ""}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(refusal(f, url), "Refusing a non-https address: " + url);
        // The second try must give the same sentence, whether the fetcher remembers the refusal or
        // checks the address again.
        EXPECT_EQ(refusal(f, url), "Refusing a non-https address: " + url);
    }
    EXPECT_EQ(f.successes(), 0);
    EXPECT_TRUE(fs::is_empty(cache_.path()));
}

TEST_F(FetcherTest, ReadsLocalFilesOnlyWhenTheCallerBuiltTheAddress) {
    TempDir here;
    testing::write_file(here.path() / "doc.pdf", "%PDF local");
    const std::string url = "file://" + (here.path() / "doc.pdf").string();
    auto options = server().options();
    options.local_files = true;
    Fetcher f(cache_.path(), options);
    EXPECT_EQ(f.get(url), "%PDF local");
    // A local file that was read counts as a success, just as an answer from a site does.
    EXPECT_EQ(f.successes(), 1);
    EXPECT_TRUE(fs::is_empty(cache_.path())) << "a local file is never cached";
}

TEST_F(FetcherTest, AskesTheSiteWhetherTheCachedCopyChanged) {
    // Neither of the two nested folders exists yet, so the first fetcher has to create the whole
    // path before it can store anything.
    const fs::path folder = cache_.path() / "cache" / "tax-sources";
    server().put(IRS, "/pub/irs-pdf/p15t.pdf", "%PDF first");
    const std::string url = irs("/pub/irs-pdf/p15t.pdf");
    {
        // This fetcher ends with the block, and its memory with it. What a later fetcher knows
        // about the document must come from the files on disk.
        Fetcher first(folder, server().options());
        EXPECT_EQ(first.get(url), "%PDF first");
    }
    // The probe is used for its paths alone and sends no request. The file names depend on the
    // folder and the address, not on the options.
    Fetcher probe(folder);
    const auto [body, meta] = probe.paths(url);
    // The name is the cache_key of the address plus an ending. The literal pins it, because with
    // another name the copies already in a user's cache would no longer be found.
    EXPECT_EQ(body.filename(), "2279f3b22b70db463b7dc755.bin");
    EXPECT_EQ(meta.filename(), "2279f3b22b70db463b7dc755.json");
    EXPECT_EQ(testing::read_file(body), "%PDF first");
    const std::string meta_text = testing::read_file(meta);
    const auto record = stored_json::loads(meta_text);
    ASSERT_EQ(record.size(), 4u);
    // Walking the record with an iterator checks the order of the keys as well as their presence.
    auto it = record.begin();
    EXPECT_EQ(it++.key(), "url");
    EXPECT_EQ(it++.key(), "etag");
    EXPECT_EQ(it++.key(), "last_modified");
    EXPECT_EQ(it++.key(), "fetched");
    EXPECT_EQ(record["url"], url);
    EXPECT_EQ(meta_text, stored_json::dumps(record)) << "one line, as json.dumps writes it";
    const std::string fetched = record["fetched"];
    // Nineteen characters is a date and time to the second, as in 2026-01-31T08:15:00, with the T
    // at index 10 and no fraction or zone after it.
    EXPECT_EQ(fetched.size(), 19u);
    EXPECT_EQ(fetched[10], 'T');

    // The copy kept is what a "not modified" answer gives.
    testing::write_file(body, "%PDF kept copy");
    const auto before = fs::last_write_time(meta);
    Fetcher second(folder, server().options());
    EXPECT_EQ(second.get(url), "%PDF kept copy");
    // A 304 that matches a cached copy counts as an answer, unlike the unasked 304 that is
    // reported as an error.
    EXPECT_EQ(second.successes(), 1);
    const auto last = server().requests().back();
    EXPECT_EQ(last.if_none_match, record["etag"].get<std::string>());
    EXPECT_EQ(last.if_modified_since, record["last_modified"].get<std::string>());
    EXPECT_EQ(fs::last_write_time(meta), before) << "a 304 leaves both files as they were";
    EXPECT_EQ(testing::read_file(meta), meta_text);
}

TEST_F(FetcherTest, ALastModifiedAloneIsAskedWithToo) {
    const std::string url = irs("/pub/irs-pdf/p15.pdf");
    server().put(IRS, "/pub/irs-pdf/p15.pdf", "%PDF p15");
    Fetcher first(cache_.path(), server().options());
    first.get(url);
    const auto [body, meta] = first.paths(url);
    auto record = stored_json::loads(testing::read_file(meta));
    // Clearing the etag in the stored record leaves the modification date as the one validator the
    // next fetcher can send.
    record["etag"] = nullptr;
    testing::write_file(meta, stored_json::dumps(record));
    // Again the kept body differs from the server's, so the result shows which of the two was
    // returned.
    testing::write_file(body, "%PDF kept p15");
    Fetcher second(cache_.path(), server().options());
    EXPECT_EQ(second.get(url), "%PDF kept p15");
    // A null etag must leave the header out altogether, not send an empty or "null" tag.
    EXPECT_EQ(server().requests().back().if_none_match, "");
    EXPECT_EQ(server().requests().back().if_modified_since, record["last_modified"]);
    EXPECT_EQ(second.successes(), 1);
}

TEST_F(FetcherTest, ACacheFolderThatCannotBeMadeIsAFileErrorNotAMissingDocument) {
    // An ordinary file stands where the parent folder should be, so creating form-sources beneath
    // it fails.
    testing::write_file(cache_.path() / "taken", "a file where the folder would go");
    server().put(IRS, "/pub/folder.pdf", "%PDF");
    Fetcher f(cache_.path() / "taken" / "form-sources", server().options());
    EXPECT_THROW(f.get(irs("/pub/folder.pdf")), std::filesystem::filesystem_error);
    // Not remembered: the next try meets the same folder again, and no request was made.
    EXPECT_THROW(f.get(irs("/pub/folder.pdf")), std::filesystem::filesystem_error);
    // The folder is made before the site is asked, so a failure there costs no request.
    EXPECT_EQ(seen("/pub/folder.pdf"), 0);
}

TEST_F(FetcherTest, WithoutUsableValidatorsTheWholeDocumentIsFetchedAndKeptAgain) {
    const std::string url = irs("/pub/irs-pdf/fw4.pdf");
    server().put(IRS, "/pub/irs-pdf/fw4.pdf", "%PDF w4");
    Fetcher probe(cache_.path());
    const auto [body, meta] = probe.paths(url);
    // Validators may be sent only when the body exists and its metadata can be read. In the third
    // case a 304 would leave the fetcher with no body to return, so the stored etag must not be
    // used.
    struct Case {
        const char* what;
        bool body_file, meta_file;
        std::string meta_text;
    } cases[] = {
        {"metadata that is not JSON", true, true, "{not json"},
        {"a body without its metadata", true, false, ""},
        {"metadata without its body", false, true, R"({"etag": "\"x\""})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The round before has left a fresh pair of files, so both are removed before this case
        // sets up its own.
        fs::remove(body);
        fs::remove(meta);
        if (c.body_file)
            testing::write_file(body, "old");
        if (c.meta_file)
            testing::write_file(meta, c.meta_text);
        // A new fetcher in each round has no memory of the address and must look at the files.
        Fetcher f(cache_.path(), server().options());
        EXPECT_EQ(f.get(url), "%PDF w4");
        EXPECT_EQ(server().requests().back().if_none_match, "");
        EXPECT_EQ(server().requests().back().if_modified_since, "");
        // Besides returning the document, the fetch repairs the cache: the old body is replaced
        // and usable metadata is written beside it.
        EXPECT_EQ(testing::read_file(body), "%PDF w4");
        EXPECT_TRUE(stored_json::loads(testing::read_file(meta))["etag"].is_string());
    }
}

TEST_F(FetcherTest, ADocumentWithoutValidatorsIsKeptWithNulls) {
    server().put(IRS, "/pub/plainfile.pdf", "%PDF");
    server().route("www.irs.gov/pub/plainfile.pdf", {{"no_validators", true}});
    Fetcher f(cache_.path(), server().options());
    f.get(irs("/pub/plainfile.pdf"));
    const std::string meta = testing::read_file(f.paths(irs("/pub/plainfile.pdf")).second);
    // The search is in the raw text, so it pins that both keys are written as null rather than
    // left out, along with their order and spacing.
    EXPECT_NE(meta.find(R"("etag": null, "last_modified": null, "fetched": ")"), std::string::npos)
        << meta;
}

TEST_F(FetcherTest, ACacheThatCannotBeWrittenStillGivesTheDocumentAndLeavesNoValidators) {
    server().put(IRS, "/pub/full-disk.pdf", "%PDF disk full");
    Fetcher f(cache_.path(), server().options());
    // This makes the cache writes fail. The setting lives outside the fetcher, so it is set back
    // right after the get, before the checks and before later tests write files.
    atomic_file::testing::fail_after(3);
    const std::string got = f.get(irs("/pub/full-disk.pdf"));
    atomic_file::testing::fail_after(std::string::npos);
    // The document has already arrived when the write fails, so get returns it and counts the
    // answer instead of throwing.
    EXPECT_EQ(got, "%PDF disk full");
    EXPECT_EQ(f.successes(), 1);
    // Metadata left without its body, or beside a partial one, could lead a later check to ask
    // with validators for a copy that is not there.
    EXPECT_FALSE(fs::exists(f.paths(irs("/pub/full-disk.pdf")).first));
    EXPECT_FALSE(fs::exists(f.paths(irs("/pub/full-disk.pdf")).second));
    // No temporary file is left either.
    EXPECT_TRUE(fs::is_empty(cache_.path()));
}

TEST_F(FetcherTest, WithoutACacheFolderNothingIsWrittenAndNoValidatorSent) {
    server().put(IRS, "/pub/nocache.pdf", "%PDF");
    Fetcher f({}, server().options());
    f.get(irs("/pub/nocache.pdf"));
    EXPECT_EQ(server().requests().back().if_none_match, "");
    // With an empty cache folder paths() gives bare file names with no folder before them.
    EXPECT_TRUE(f.paths(irs("/pub/nocache.pdf")).first.parent_path().empty());
}

// A download given up is no finding about the document: never a source's status, never
// remembered, so the next check asks again.
static_assert(!std::is_base_of_v<SourceError, Cancelled>);

TEST_F(FetcherTest, ADownloadInFlightIsGivenUpWithinASecondOfTheAskingAndNotRemembered) {
    server().put(IRS, "/pub/irs-pdf/slow.pdf", "%PDF-1.7 slow");
    // The answer is held back for 30 seconds, far beyond the limits checked below, so get can
    // return in time only by giving up the request.
    server().route("www.irs.gov/pub/irs-pdf/slow.pdf", {{"delay", 30}});
    std::atomic<bool> stop{false};
    auto options = server().options();
    options.cancelled = [&] { return stop.load(); };
    Fetcher f(cache_.path(), options);
    using Clock = std::chrono::steady_clock;
    // The asker thread writes this plain variable and the test reads it after join, so it needs no
    // atomic. The flag is atomic because it is read while the thread may be setting it.
    Clock::time_point asked;
    tw::testing::TestThread asker([&] {
        // The pause lets the request reach the server first, so the stop meets a download under
        // way. The single request counted below confirms it.
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        asked = Clock::now();
        stop = true;
    });
    const auto began = Clock::now();
    std::string why;
    try {
        f.get(irs("/pub/irs-pdf/slow.pdf"));
    } catch (const Cancelled& e) {
        why = e.what();
    }
    // The time is taken before the join, so waiting for the thread is not counted against the
    // fetcher.
    const auto ended = Clock::now();
    asker.join();
    EXPECT_EQ(why, "The download was stopped before it finished.");
    // The limit allows half a second beyond the one second in the test's name, as room for a busy
    // machine.
    EXPECT_LT(ended - asked, std::chrono::milliseconds(1500));
    EXPECT_LT(ended - began, std::chrono::seconds(5)); // nowhere near the site's 30 seconds
    EXPECT_EQ(f.successes(), 0);
    EXPECT_EQ(seen("/pub/irs-pdf/slow.pdf"), 1);

    // Asked again once the caller lets it run: a new request, and the document.
    server().route("www.irs.gov/pub/irs-pdf/slow.pdf", {{"delay", 0}});
    // The same fetcher is used again, and its cancelled function reads the flag afresh, so
    // clearing the flag is enough to let it run.
    stop = false;
    EXPECT_EQ(f.get(irs("/pub/irs-pdf/slow.pdf")), "%PDF-1.7 slow");
    EXPECT_EQ(seen("/pub/irs-pdf/slow.pdf"), 2);
    EXPECT_EQ(f.successes(), 1);
    // A fetcher that may be stopped reads answers as any other does.
    EXPECT_EQ(refusal(f, irs("/pub/irs-pdf/slow-missing.pdf")),
              "Not published yet (https://www.irs.gov/pub/irs-pdf/slow-missing.pdf returned 404)");
    EXPECT_EQ(f.successes(), 2);
}

TEST_F(FetcherTest, AFetcherAlreadyToldToStopMakesNoRequest) {
    server().put(IRS, "/pub/irs-pdf/never.pdf", "%PDF");
    auto options = server().options();
    options.cancelled = [] { return true; };
    Fetcher f(cache_.path(), options);
    EXPECT_THROW(f.get(irs("/pub/irs-pdf/never.pdf")), Cancelled);
    // A second Cancelled with still no request shows that the flag is checked before connecting.
    // The count of successes stays at zero, since no site has answered.
    EXPECT_THROW(f.get(irs("/pub/irs-pdf/never.pdf")), Cancelled);
    EXPECT_EQ(seen("/pub/irs-pdf/never.pdf"), 0);
    EXPECT_EQ(f.successes(), 0);
}

TEST(CacheKey, IsTheAddressDigestsFirstTwentyFourHexDigits) {
    // This is the same value the cache test expects as the name of its files, so the two have to
    // change together.
    EXPECT_EQ(cache_key("https://www.irs.gov/pub/irs-pdf/p15t.pdf"), "2279f3b22b70db463b7dc755");
    EXPECT_EQ(cache_key("https://www.ssa.gov/oact/cola/cbb.html"), "2b5fd0690526aea4418b3a20");
}

} // namespace
} // namespace tw::official_sources
