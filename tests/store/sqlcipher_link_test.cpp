// The encrypted engine must be the one that answers every sqlite3_* call: another library
// (NSS through poppler) drags in plain SQLite, and linking it first would silently drop encryption.
#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <string>

TEST(SqlcipherLink, EngineIsSqlcipherAndEncrypts) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    std::string cipher;
    sqlite3_exec(
        db, "PRAGMA cipher_version;",
        [](void* out, int, char** vals, char**) {
            *static_cast<std::string*>(out) = vals[0] ? vals[0] : "";
            return 0;
        },
        &cipher, nullptr);
    sqlite3_close(db);
    EXPECT_FALSE(cipher.empty()) << "sqlite3 " << sqlite3_libversion() << " is not SQLCipher";
}
