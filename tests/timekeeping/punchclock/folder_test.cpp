// The clock folder and the published clock file: its place and rights, reading what isn't a
// clock file, the short names, and what publish writes, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "core/stored_json.hpp"
#include "store/vault.hpp"
#include "support/test_db.hpp"
#include "timekeeping/punchclock/folder.hpp"
#include "timekeeping/punchclock/seal.hpp"
#include "timekeeping/punchclock/tags.hpp"

namespace pc = tw::punchclock;
namespace db = tw::db;
namespace fs = std::filesystem;
using pc::json;

namespace {

// The mask keeps only the permission bits. st_mode also holds the file type, so without it a
// private directory would not compare equal to 0700.
int mode_of(const fs::path& p) {
    struct stat st {};
    ::stat(p.c_str(), &st);
    return int(st.st_mode & 0777);
}

// Both names are trimmed and their case is kept. The initial is a whole character, not a byte: the
// last row's Ö takes two bytes, and cutting after the first would leave broken UTF-8. With no last
// name, "J." loses its dot.
TEST(ClockShortName, Table) {
    struct Case {
        const char *first, *last, *expect;
    };
    const Case cases[] = {{"Ann", "Baker", "Ann B."},
                          {"Ann", "   ", "Ann"},
                          {"", "Baker", "B."},
                          {"J.", "", "J"},
                          {"ann", "baker", "ann b."},
                          {"  Ann ", "  baker", "Ann b."},
                          {"", "", ""},
                          {"Ann", "\xc3\x96lund", "Ann \xc3\x96."}};
    for (const auto& c : cases)
        EXPECT_EQ(pc::short_name(c.first, c.last), c.expect) << c.first << "|" << c.last;
}

class ClockFolder : public tw::testing::EncryptedDb {
protected:
    // Publishing needs the database's key in the vault. Without this step publish would write
    // nothing, which is what the locked test brings about with forget().
    void SetUp() override {
        EncryptedDb::SetUp();
        tw::vault::set_key(db_path_, tw::testing::TEST_DB_KEY);
    }
    std::int64_t company(const std::string& name, int on, int devices_only = 0,
                         const std::string& tz = "America/Detroit") {
        conn_.execute("INSERT INTO companies (name, clock_on, clock_devices_only, tz_name) "
                      "VALUES (?, ?, ?, ?)",
                      {name, std::int64_t(on), std::int64_t(devices_only), tz});
        conn_.commit();
        return conn_.last_insert_rowid();
    }
    // The PIN is bound as text so its leading zero survives: "0412" and "412" give different tags.
    std::int64_t employee(std::int64_t co, const std::string& first, const std::string& last,
                          const std::string& pin, int active = 1) {
        conn_.execute("INSERT INTO employees (company_id, first_name, last_name, active, "
                      "clock_pin) VALUES (?, ?, ?, ?, ?)",
                      {co, first, last, std::int64_t(active), pin});
        conn_.commit();
        return conn_.last_insert_rowid();
    }
    fs::path clock_file() { return pc::folder(db_path_) / "clock.json"; }
};

// Nothing is set up beforehand: a clock file that doesn't exist reads as switched off and an
// absent state as an empty object, with no error.
TEST_F(ClockFolder, FreshFolderIsMadePrivateAndReadsAsOff) {
    EXPECT_EQ(pc::config(db_path_), json({{"on", false}}));
    EXPECT_EQ(pc::state(db_path_), json::object());
    EXPECT_EQ(pc::folder(db_path_), dir_ / "timeclock");
    EXPECT_EQ(mode_of(dir_ / "timeclock"), 0700);
}

// Covers plain text, JSON cut short, a byte that isn't UTF-8, and two texts that are valid JSON
// but not an object. Each must read as off instead of throwing.
TEST_F(ClockFolder, BrokenFilesReadAsMissing) {
    for (const std::string& bytes :
         {std::string("not json"), std::string("{\"on\": tr"), std::string("{\"on\": \"\xff\"}"),
          std::string("[1, 2]"), std::string("42")}) {
        write_file(clock_file().string(), bytes);
        EXPECT_EQ(pc::config(db_path_), json({{"on", false}})) << bytes;
    }
}

// Being locked is reported through written, not thrown, and the file already there stays in force.
TEST_F(ClockFolder, PublishWhileLockedWritesNothing) {
    write_file(clock_file().string(), "{\"on\": true}");
    tw::vault::forget(db_path_);
    EXPECT_FALSE(pc::publish(conn_, db_path_).written);
    EXPECT_EQ(read_file(clock_file().string()), "{\"on\": true}");
}

// With no company on, the file is still complete, only with empty companies and people.
TEST_F(ClockFolder, NoCompanyOnStillWritesSecretKeyAndDevices) {
    company("Acme", 0);
    db::set_setting(conn_, pc::DEVICES_KEY,
                    db::Value(std::string(R"({"ab12": {"name": "Front desk", "added": )"
                                          R"("2026-11-02", "by": "owner"}})")));
    ASSERT_TRUE(pc::publish(conn_, db_path_).written);
    json doc = pc::config(db_path_);
    EXPECT_EQ(doc["on"], false);
    EXPECT_TRUE(doc["companies"].empty());
    EXPECT_TRUE(doc["people"].empty());
    EXPECT_EQ(doc["devices_only"], false);
    // Only the name goes out under each device's key; when it was added and by whom stay in the
    // database.
    EXPECT_EQ(doc["devices"], json({{"ab12", "Front desk"}}));
    // 43 characters is what 32 bytes take in base64 without padding: 256 bits at 6 a character,
    // rounded up.
    EXPECT_EQ(doc["secret"].get<std::string>().size(), 43u);
    EXPECT_EQ(doc["secret"], db::get_setting(conn_, pc::PIN_SECRET_KEY));
    EXPECT_EQ(doc["pub"], pc::public_b64(tw::testing::TEST_DB_KEY));
    EXPECT_EQ(mode_of(clock_file()), 0600);
}

TEST_F(ClockFolder, PublishWritesTheClockFileExactly) {
    // The literal is split because a hex escape runs on through hex digits: joined up, the "c" of
    // "ckerei" would be read as part of \xa4.
    const auto acme = company("B\xc3\xa4"
                              "ckerei",
                              1, 0, "");
    const auto zeta = company("Zeta", 1, 1, "America/Chicago");
    company("Off Co", 0);
    const auto ann = employee(acme, "Ann", "Baker", "0412");
    employee(acme, "Inactive", "Person", "5823", 0);
    employee(acme, "No", "Pin", "");
    const auto zed = employee(zeta, "Zed", "", "7305");
    pc::publish(conn_, db_path_);
    const std::string text = read_file(clock_file().string());
    const std::string secret = db::get_setting(conn_, pc::PIN_SECRET_KEY);
    // Parsed only to get the time of writing, which can't be known beforehand and is put into the
    // expected text. Its length is checked separately below.
    const json written = json::parse(text);
    const std::string expect =
        "{\"on\": true, \"secret\": \"" + secret + "\", \"pub\": \"" +
        pc::public_b64(tw::testing::TEST_DB_KEY) + "\", \"companies\": {\"" + std::to_string(acme) +
        "\": {\"name\": \"B\\u00e4ckerei\", \"tz\": \"America/Detroit\"}, \"" +
        std::to_string(zeta) +
        "\": {\"name\": \"Zeta\", \"tz\": \"America/Chicago\"}}, \"devices_only\": true, "
        "\"devices\": {}, \"people\": {\"" +
        pc::pin_tag(secret, "0412") + "\": {\"e\": " + std::to_string(ann) +
        ", \"c\": " + std::to_string(acme) + ", \"n\": \"Ann B.\"}, \"" +
        pc::pin_tag(secret, "7305") + "\": {\"e\": " + std::to_string(zed) +
        ", \"c\": " + std::to_string(zeta) + ", \"n\": \"Zed\"}}, \"written\": \"" +
        written["written"].get<std::string>() + "\"}";
    EXPECT_EQ(text, expect);
    EXPECT_EQ(written["written"].get<std::string>().size(), 19u);
    // The secret is made once and kept.
    pc::publish(conn_, db_path_);
    // A new secret would change each person's tag, so publishing again must reuse the stored one.
    EXPECT_EQ(db::get_setting(conn_, pc::PIN_SECRET_KEY), secret);
}

TEST_F(ClockFolder, PinTagIsTheFirstSixteenBytesOfTheKeyedDigest) {
    const std::string secret = pc::b64(std::string(32, '\x01'));
    const std::string tag = pc::pin_tag(secret, "0412");
    // Sixteen bytes written as two hex digits each.
    EXPECT_EQ(tag.size(), 32u);
    EXPECT_EQ(tag.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(tag, pc::pin_tag(secret, "412"));
    EXPECT_NE(tag, pc::pin_tag(pc::b64(std::string(32, '\x02')), "0412"));
}

// People are keyed by PIN tag, so one tag can't stand for two employees. Both are left out and
// reported by id, while Cy, whose PIN is his own, is still published.
TEST_F(ClockFolder, SharedPinPunchesNobody) {
    const auto co = company("Acme", 1);
    const auto a = employee(co, "Ann", "Baker", "0412");
    const auto b = employee(co, "Bob", "Ray", "0412"); // carried over from before the check
    employee(co, "Cy", "Day", "5823");
    auto out = pc::publish(conn_, db_path_);
    EXPECT_EQ(out.shared_pins, (std::vector<std::int64_t>{a, b}));
    json people = pc::config(db_path_)["people"];
    EXPECT_EQ(people.size(), 1u);
    EXPECT_EQ(people.begin().value()["n"], "Cy D.");
}

// The leftover must neither stop the publish nor remain beside the new file.
TEST_F(ClockFolder, LeftoverTemporaryIsOverwritten) {
    company("Acme", 1);
    write_file(clock_file().string() + ".tmp", "half a file");
    pc::publish(conn_, db_path_);
    EXPECT_FALSE(exists(clock_file().string() + ".tmp"));
    EXPECT_EQ(pc::config(db_path_)["on"], true);
}

// "[1]" is valid JSON but not an object. The failure has to come before the clock file is
// replaced, so the old one remains whole.
TEST_F(ClockFolder, DevicesSettingThatIsNoRecordFailsAndKeepsTheOldFile) {
    company("Acme", 1);
    write_file(clock_file().string(), "{\"on\": false}");
    db::set_setting(conn_, pc::DEVICES_KEY, db::Value(std::string("[1]")));
    EXPECT_THROW(pc::publish(conn_, db_path_), std::exception);
    EXPECT_EQ(read_file(clock_file().string()), "{\"on\": false}");
}

} // namespace
