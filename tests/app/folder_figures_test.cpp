// The two-folders notice's database side: figures read from the open database, and the named
// folder's figures read at sign-in with the typed password.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/data_location.hpp"
#include "store/db.hpp"
#include "store/vault.hpp"
#include "support/temp_folder.hpp"
#include "web/application.hpp"

namespace fs = std::filesystem;
using namespace tw;
using json = nlohmann::ordered_json;

namespace {

// Builds the two folders that one data_location.txt line can mean. With %ProgramData%/T in the
// file, `real` is the expanded reading, pd/T, while `literal` is the folder that results when the
// percent name is taken as plain text under prog. Tests fill either one with make_db.
class FolderFigures : public ::testing::Test {
protected:
    void SetUp() override {
        dir = folder_.path();
        prog = dir / "prog";
        fs::create_directories(prog);
        std::ofstream(prog / "data_location.txt") << "%ProgramData%/T\n";
        real = (dir / "pd" / "T").string();
        literal = (prog / "%ProgramData%" / "T").string();
        // The environment is passed to the code under test as a value, so the expansion leads into
        // the temporary folder whatever the machine's own PROGRAMDATA says.
        env = {{"PROGRAMDATA", (dir / "pd").string()}};
    }
    // Keys are looked up by database path in state that outlives a test, so both paths are
    // forgotten here, while folder_ still exists.
    void TearDown() override {
        vault::forget((fs::path(real) / "payroll.db").string());
        vault::forget((fs::path(literal) / "payroll.db").string());
    }
    // A set-up database in `folder` holding the demo company plus `finals` finished payrolls of a
    // real company (none: only the demo company).
    static std::string make_db(const std::string& folder, const std::string& password, int finals) {
        fs::create_directories(folder);
        std::string path = (fs::path(folder) / "payroll.db").string();
        // The password only serves to create the key file. The database itself is opened with
        // made.dk, which is returned so that a test can connect again without the password.
        auto made = vault::create(path, std::string_view(password));
        auto conn = db::connect(path, made.dk);
        db::init_db(conn);
        conn.execute("INSERT INTO companies (id, name, is_demo) VALUES (1, 'Demo', 1)");
        if (finals > 0) {
            conn.execute("INSERT INTO companies (id, name) VALUES (2, 'Acme')");
            conn.execute("INSERT INTO employees (company_id, first_name, last_name) VALUES (2, "
                         "'Pat', 'Doe')");
            // The month is one digit pasted after "2026-0", so run 2 is paid on 2026-02-15.
            // `finals` must stay at 9 or below, as 10 would give "2026-010-15".
            for (int i = 1; i <= finals; ++i)
                conn.execute("INSERT INTO payroll_runs (company_id, period_start, period_end, "
                             "pay_date, status) "
                             "VALUES (2, '2026-01-01', '2026-01-07', ?, 'final')",
                             {std::string("2026-0") + std::to_string(i) + "-15"});
        }
        conn.commit();
        return made.dk;
    }
    tw::testing::TempDir folder_{"tw-figures-"};
    fs::path dir, prog;
    std::string real, literal;
    paths::Environ env;
};

// The database holds two companies, yet the count is 1 because the demo row is left out. The
// latest of the two pay dates, 2026-02-15, comes back in month/day/year form.
TEST_F(FolderFigures, OpenDatabaseFiguresCountOnlyRealCompanies) {
    std::string dk = make_db(literal, "literal password", 2);
    auto conn = db::connect((fs::path(literal) / "payroll.db").string(), dk);
    json facts = data_location::db_facts(conn);
    EXPECT_EQ(facts["opened"], true);
    EXPECT_EQ(facts["companies"], 1);
    EXPECT_EQ(facts["payrolls"], 2);
    EXPECT_EQ(facts["last_pay"], "02/15/2026");
    EXPECT_EQ(facts["employees"], 1);
    EXPECT_EQ(facts["old_checks"], 0);
    EXPECT_EQ(facts["prior_rows"], 0);
    EXPECT_EQ(facts["almost_empty"], false);

    auto plain = db::connect(":memory:"); // no tables at all: the database cannot be read
    EXPECT_EQ(data_location::db_facts(plain), (json{{"opened", false}}));
}

// The database in use holds only the demo company while the named folder has a finished payroll.
// That is the state in which the notice should point to the other folder.
TEST_F(FolderFigures, SignInKeepsTheNamedFolderFiguresForTheBanner) {
    std::string literal_dk = make_db(literal, "owner password", 0);
    // Both databases share a password because the one typed at sign-in is also tried on the other
    // folder's key file.
    make_db(real, "owner password", 1);
    std::string in_use = (fs::path(literal) / "payroll.db").string();
    web::Application app;

    // A password that does not open the named folder's key file: judged by size and date only.
    auto wrong =
        data_location::remember_other(app, in_use, "not the password", &env, prog.string());
    // A wrong password still yields a value, one that says the database was not opened. An empty
    // result is kept for the case where the notice is off, tested at the end.
    ASSERT_TRUE(wrong);
    EXPECT_EQ(*wrong, (json{{"opened", false}}));

    auto facts = data_location::remember_other(app, in_use, "owner password", &env, prog.string());
    ASSERT_TRUE(facts);
    EXPECT_EQ((*facts)["payrolls"], 1);
    EXPECT_FALSE(vault::get_key((fs::path(real) / "payroll.db").string()))
        << "the other folder's key is never held";

    auto conn = db::connect(in_use, literal_dk);
    // folder_notice is given no password, so the payroll count in its message can only come from
    // these figures kept at sign-in. The successful second call must have replaced the unopened
    // result.
    json cache = data_location::other_cache(app);
    auto notice = data_location::folder_notice(in_use, conn, &cache, prog.string(), &env);
    ASSERT_TRUE(notice);
    EXPECT_EQ((*notice)["case"], "use_real");
    EXPECT_NE((*notice)["message"].get<std::string>().find("(1 payroll, last changed "),
              std::string::npos);

    // A chosen data folder turns the whole notice off, at sign-in too.
    paths::Environ chosen = env;
    chosen.push_back({"PAYROLL_DATA_DIR", literal});
    EXPECT_FALSE(
        data_location::remember_other(app, in_use, "owner password", &chosen, prog.string()));
    // The cache still holds usable figures here, so the empty result comes from the chosen folder
    // and not from a lack of data.
    EXPECT_FALSE(data_location::folder_notice(in_use, conn, &cache, prog.string(), &chosen));
}

} // namespace
