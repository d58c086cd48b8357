// Plain database images read from memory through the read-only file layer: nothing written,
// nothing left on disk, a WAL-mode image read as it is, and many images at once.
#include "store/memvfs.hpp"

#include "store/db.hpp"
#include "support/temp_folder.hpp"
#include "support/test_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tw {
namespace {

namespace fs = std::filesystem;

// A plain database made by the linked engine without a key, as bytes (its file is the test's).
std::string plain_image(const fs::path& path, const std::string& script) {
    {
        db::Connection c = db::sqlc_connect(path.string());
        c.execute_script(script);
        // Closed before the file is read: in WAL mode the last connection to close moves the log
        // into the main file, and the bytes returned are those of the main file alone.
        c.close();
    }
    return testing::read_file(path);
}

// Gives the first column of the first row. No value means either an error or no row at all; rc_out
// tells them apart, since a row and a normal end both come back as SQLITE_OK.
std::optional<std::string> first_text(sqlite3* db, const std::string& sql, int* rc_out = nullptr) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    std::optional<std::string> out;
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
            // An SQL NULL becomes an empty string, so it still counts as a row found. The text is
            // copied here because the engine's pointer dies with the statement.
            out = p ? p : "";
            rc = SQLITE_OK;
        } else if (rc == SQLITE_DONE) {
            rc = SQLITE_OK;
        }
    }
    // Reached on every path; finalizing the null statement of a failed prepare does nothing.
    sqlite3_finalize(st);
    if (rc_out)
        *rc_out = rc;
    return out;
}

// Points TMPDIR at an empty scratch folder for the length of each test, so that a temporary file
// the engine leaves there fails the test in TearDown. The images themselves are built one level
// up, beside the scratch folder, and don't disturb that check.
class MemoryImages : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.emplace("tw-memvfs-");
        scratch_ = folder_->path() / "scratch";
        fs::create_directories(scratch_);
        // Copied before setenv, which may invalidate the pointer getenv returned.
        if (const char* t = std::getenv("TMPDIR"))
            saved_tmpdir_ = t;
        ::setenv("TMPDIR", scratch_.c_str(), 1);
    }
    void TearDown() override {
        // Checked while the folder still exists; scratch_ lies inside folder_, which is reset
        // last.
        EXPECT_TRUE(fs::is_empty(scratch_)) << "a file reached the temporary folder";
        if (saved_tmpdir_)
            ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        folder_.reset();
    }
    fs::path file(const std::string& name) const { return folder_->path() / name; }

    std::optional<testing::TempDir> folder_;
    fs::path scratch_;
    // No value means TMPDIR was not set, and TearDown then unsets it instead of leaving it empty.
    std::optional<std::string> saved_tmpdir_;
};

TEST_F(MemoryImages, ReadsAPlainDatabaseAndNeverWrites) {
    const std::string image = plain_image(
        file("a.db"), "CREATE TABLE companies (id INTEGER PRIMARY KEY, name TEXT);"
                      "INSERT INTO companies (name) VALUES ('Harbor Bakery'), ('Cedar Mill');");
    const std::string before = image;
    // Counts are compared with this starting value, not with zero.
    const auto served = memvfs::images_served();
    {
        memvfs::ReadOnlyDatabase db(image);
        EXPECT_EQ(memvfs::images_served(), served + 1);
        // rfind with position 0 looks only at the start, so this asks whether the URI begins with
        // the prefix.
        EXPECT_EQ(db.uri().rfind("file:twmem-", 0), 0u) << db.uri();
        EXPECT_NE(db.uri().find("vfs=twmem&immutable=1"), std::string::npos) << db.uri();
        EXPECT_EQ(first_text(db.handle(), "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(first_text(db.handle(), "SELECT group_concat(name, '|') FROM (SELECT name FROM "
                                          "companies ORDER BY name)"),
                  "Cedar Mill|Harbor Bakery");
        for (const char* write :
             {"INSERT INTO companies (name) VALUES ('x')", "CREATE TABLE other (a)",
              "DELETE FROM companies", "PRAGMA user_version = 7", "VACUUM"}) {
            int rc = SQLITE_OK;
            // The refusal may come when the statement is prepared or when it is stepped;
            // first_text reports both through rc.
            first_text(db.handle(), write, &rc);
            EXPECT_NE(rc, SQLITE_OK) << write;
        }
        EXPECT_EQ(first_text(db.handle(), "SELECT count(*) FROM companies"), "2");
    }
    EXPECT_EQ(memvfs::images_served(), served);
    EXPECT_EQ(image, before) << "the image was changed";
}

TEST_F(MemoryImages, AWalModeImageIsReadWithoutItsWalFile) {
    // The journal mode is kept in the file header, so the image still says WAL after its log has
    // been folded in and left behind.
    const std::string image =
        plain_image(file("wal.db"), "PRAGMA journal_mode = WAL; CREATE TABLE t (v TEXT);"
                                    "INSERT INTO t VALUES ('kept in the main file');");
    ASSERT_GE(image.size(), 100u);
    // Byte 18 of an SQLite header is the write version, 2 for WAL. Without this check the test
    // could pass on an ordinary image.
    ASSERT_EQ(image[18], 2) << "the fixture is not a WAL database";
    memvfs::ReadOnlyDatabase db(image);
    EXPECT_EQ(first_text(db.handle(), "SELECT v FROM t"), "kept in the main file");
    EXPECT_EQ(first_text(db.handle(), "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(image[18], 2) << "the caller's bytes stay as they were";
}

TEST_F(MemoryImages, BytesThatAreNoDatabaseFailAsTheEngineSaysAndLeaveNothingServed) {
    const auto served = memvfs::images_served();
    const std::string encrypted = [&] {
        db::Connection c = db::connect(file("enc.db").string(), std::string(32, '\x21'));
        c.execute_script("CREATE TABLE companies (id INTEGER PRIMARY KEY)");
        c.close();
        return testing::read_file(file("enc.db"));
    }();
    for (const std::string& bytes : {std::string("this is a text file, not a database"),
                                     std::string(4096, '\x7f'), encrypted}) {
        int rc = SQLITE_OK;
        try {
            // The engine may reject the bytes on opening, which throws, or at the first query,
            // which sets rc; both ways end in the same check.
            memvfs::ReadOnlyDatabase db(bytes);
            first_text(db.handle(), "SELECT count(*) FROM sqlite_master", &rc);
        } catch (const db::DatabaseError& e) {
            rc = e.code();
        }
        // The low byte is the primary result code, whatever extended code came with it.
        EXPECT_EQ(rc & 0xff, SQLITE_NOTADB) << bytes.substr(0, 20);
        EXPECT_EQ(memvfs::images_served(), served);
    }
    // An empty image is an empty database, as an empty file is.
    memvfs::ReadOnlyDatabase empty{std::string_view()};
    EXPECT_EQ(first_text(empty.handle(), "SELECT count(*) FROM sqlite_master"), "0");
}

TEST_F(MemoryImages, ALargeSortStaysInMemory) {
    // 7919 shares no factor with 60000, so the remainders take each value from 0 to 59999 once, in
    // scattered order. Row 60000 gets 0 and must sort first. At 89 characters a row, that is about
    // 5.3 MB to sort.
    std::string script = "CREATE TABLE t (v TEXT); WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
                         "SELECT i + 1 FROM n WHERE i < 60000) INSERT INTO t SELECT "
                         "printf('%08d-%s', (i * 7919) % 60000, hex(randomblob(40))) FROM n;";
    const std::string image = plain_image(file("big.db"), script);
    memvfs::ReadOnlyDatabase db(image);
    int rc = SQLITE_OK;
    auto first = first_text(db.handle(), "SELECT v FROM t ORDER BY v LIMIT 1", &rc);
    ASSERT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(db.handle());
    EXPECT_EQ(first->substr(0, 9), "00000000-");
    EXPECT_EQ(first_text(db.handle(), "SELECT count(DISTINCT v) FROM t"), "60000");
}

TEST_F(MemoryImages, ManyImagesAtOnceEachReadsItsOwn) {
    constexpr int N = 8;
    std::vector<std::string> images;
    for (int i = 0; i < N; ++i)
        images.push_back(plain_image(file("m" + std::to_string(i) + ".db"),
                                     "CREATE TABLE t (v INTEGER); INSERT INTO t VALUES (" +
                                         std::to_string(i * 11) + ");"));
    // The threads only count, and the one expectation runs after they are joined. A missing result
    // never equals the expected text, so a failed read lowers the total.
    std::atomic<int> right{0};
    std::vector<tw::testing::TestThread> threads;
    for (int i = 0; i < N; ++i)
        threads.emplace_back([&, i] {
            for (int round = 0; round < 20; ++round) {
                memvfs::ReadOnlyDatabase db(images[std::size_t(i)]);
                if (first_text(db.handle(), "SELECT v FROM t") == std::to_string(i * 11))
                    ++right;
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(right.load(), N * 20);
}

} // namespace
} // namespace tw
