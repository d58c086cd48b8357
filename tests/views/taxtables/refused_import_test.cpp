// A tax-table file that is no table is refused and nothing of it is kept in the data; a file
// far larger than a table is refused before it is read; and what waits for the preview is never
// read by the frame for every page, however large an older version left it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/stored_json.hpp"
#include "store/db.hpp"
#include "store/setting_keys.hpp"
#include "support/peak_memory.hpp"
#include "support/real_app.hpp"
#include "taxes/tables/taxtables.hpp"

namespace tw::testing_views {
namespace {

std::map<std::string, std::string> stored_settings(RealApp& real) {
    auto c = db::connect(real.db_path);
    return db::all_settings(c);
}

// A JSON file of about `bytes` that holds no table: one long text under an unknown key.
std::string junk_json(std::size_t bytes) {
    return "{\"notes\": \"" + std::string(bytes, 'x') + "\"}";
}

TEST(TaxTableImport, AFileOfNoTableIsRefusedAndNothingOfItIsKept) {
    RealApp real;
    real.insert("INSERT INTO companies (name) VALUES ('Acme')");
    Browser b = real.with_token(real.as(), "token-owner");
    const std::string used = "That file could not be used: ";
    struct Case {
        const char* what;
        std::string content, said;
    } cases[] = {
        {"30 MB of no table", junk_json(30 * 1048576), used + taxtables::IMPORT_TOO_LARGE},
        {"one byte past the bound", junk_json(taxtables::MAX_IMPORT_BYTES),
         used + taxtables::IMPORT_TOO_LARGE},
        {"a small file of no table", junk_json(1000),
         used + "it isn't a tax table (Missing required section/key: year)."},
        {"a list of no tables", "{\"tables\": [{\"year\": 2026}]}",
         used + "it isn't a tax table (Missing required section/key: version)."},
        {"an empty list", "{\"tables\": []}", used + "it holds no tax table."},
        {"a document that is no object", "[1, 2]",
         used + "it isn't a tax table (Tax table must be a JSON object.)."},
    };
    for (const auto& c : cases) {
        const auto before = stored_settings(real);
        b.get("/tax-tables/");
        const Reply r =
            b.post_file("/tax-tables/import", "file", "t.json", c.content, "application/json");
        EXPECT_EQ(r.status, 302) << c.what;
        EXPECT_EQ(r.location(), "/tax-tables/") << c.what;
        const auto said = real.flashes(b);
        ASSERT_FALSE(said.empty()) << c.what;
        EXPECT_EQ(said.front(), (std::pair<std::string, std::string>{c.said, "error"})) << c.what;
        EXPECT_EQ(stored_settings(real), before) << c.what;
        EXPECT_EQ(real.setting(setting_keys::PENDING_TABLES), "") << c.what;
    }
}

// The largest file the import reads, at its bound and of the shape that costs most once parsed
// (a list of empty lists), and one of 44 MB, refused unread: each costs a small multiple of
// its size at most, beside the upload itself.
TEST(TaxTableImport, AFileAtTheImportsBoundCostsASmallMultipleOfItsSize) {
    RealApp real;
    real.insert("INSERT INTO companies (name) VALUES ('Acme')");
    Browser b = real.with_token(real.as(), "token-owner");
    std::string widest = "{\"tables\": [";
    while (widest.size() + 8 < taxtables::MAX_IMPORT_BYTES)
        widest += "[], ";
    widest += "[]]}";
    const std::string large = junk_json(44 * 1048576);
    for (const std::string* file : std::initializer_list<const std::string*>{&widest, &large}) {
        b.get("/tax-tables/");
        // The upload as the server holds it before the page reads it.
        httplib::Request req;
        req.method = "POST";
        req.target = req.path = "/tax-tables/import";
        req.remote_addr = "127.0.0.1";
        req.headers.emplace("Host", b.host);
        req.headers.emplace("Cookie", "ledgerbay_session=" + b.cookie);
        req.headers.emplace("Content-Type", "multipart/form-data; boundary=tw");
        req.body = "multipart";
        req.files.emplace("csrf_token", httplib::MultipartFormData{"csrf_token", b.csrf(), "", ""});
        req.files.emplace("file",
                          httplib::MultipartFormData{"file", *file, "t.json", "application/json"});
        httplib::Response res;
        const auto grew = tw::testing::peak_heap_growth([&] { real.app->handle(req, res); });
        ASSERT_TRUE(grew);
        EXPECT_EQ(res.status, 302);
        EXPECT_LE(*grew, 4 * file->size() + 50 * 1048576u)
            << file->size() / 1024 << " KB, peak rose " << *grew / 1048576 << " MB";
        std::printf("[ tax-table import of %zu KB: peak +%llu MB ]\n", file->size() / 1024,
                    (unsigned long long)(*grew / 1048576));
        EXPECT_EQ(real.setting(setting_keys::PENDING_TABLES), "");
    }
}

// The median time of a few visits to a page, in seconds.
double page_time(Browser& b, const std::string& target) {
    std::vector<double> took;
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const Reply r = b.get(target);
        took.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        EXPECT_EQ(r.status, 200) << target;
    }
    std::sort(took.begin(), took.end());
    return took[2];
}

TEST(TaxTableImport, TheFrameNeverReadsWhatWaitsForThePreview) {
    RealApp real;
    real.insert("INSERT INTO companies (name) VALUES ('Acme')");
    Browser b = real.with_token(real.as(), "token-owner");
    const double clean = page_time(b, "/tax-tables/");
    // An older version kept a refused 30 MB file for the preview.
    {
        auto c = db::connect(real.db_path);
        db::set_setting(c, setting_keys::PENDING_TABLES,
                        db::Value("[" + junk_json(30 * 1048576) + "]"));
        const auto read = real.app->services.all_settings(c);
        EXPECT_EQ(read.count(setting_keys::PENDING_TABLES), 0u);
        EXPECT_EQ(read.count(setting_keys::APP_NAME), 1u);
    }
    const double held = page_time(b, "/tax-tables/");
    std::printf("[ tax tables page: %.1f ms, %.1f ms with 30 MB waiting for the preview ]\n",
                clean * 1000, held * 1000);
    EXPECT_LT(held, clean * 3 + 0.1) << clean << " s before, " << held << " s with it";
}

} // namespace
} // namespace tw::testing_views
