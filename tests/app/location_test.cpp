// The program, data and location-file rules, the folder choice and the two-folders notice.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/data_location.hpp"
#include "app/instance_lock.hpp"
#include "core/atomic_file.hpp"
#include "core/clock.hpp"
#include "core/local_time.hpp"
#include "core/stored_json.hpp"
#include "platform/paths.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;
using namespace tw;

namespace {

// Parent folders are made first, so a test can name a deep path in one step. An existing file is
// replaced, binary mode keeps byte order marks and line ends as given, and the unnamed stream
// closes at the end of the statement, so the code under test reads a finished file.
void put(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A missing file reads as an empty string instead of failing, so compare the result with expected
// text rather than using it to prove that a file exists.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Gives each test its own temporary tree and makes its program folder the current folder, because
// relative paths and unexpanded location lines are resolved against the current folder. A test
// that changes that folder again needs no clean-up of its own.
class LocationTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = folder_.path();
        prog = dir / "prog";
        fs::create_directories(prog);
        // Taken before the change below, so that TearDown can put it back. TearDown runs before
        // folder_ is destroyed, so the process has left the tree by then.
        cwd = fs::current_path();
        fs::current_path(prog);
    }
    void TearDown() override { fs::current_path(cwd); }
    // Replaces the whole location file, so a later call in the same test overrides the earlier
    // one.
    void location(const std::string& text) { put(prog / "data_location.txt", text); }
    tw::testing::TempDir folder_{"tw-loc-"};
    fs::path dir, prog, cwd;
};

// Rules are added from the weakest to the strongest and the earlier ones stay in place, so each
// expectation also proves which rule wins. The options hold a pointer to env, so entries added to
// it later are seen without rebuilding them.
TEST_F(LocationTest, ModesAndDataFolders) {
    paths::Environ env{{"HOME", dir.string()}};
    paths::Options o{&env, "linux", (dir / "home").string(), prog.string(), false};
    EXPECT_EQ(paths::mode(o), "portable");
    EXPECT_EQ(paths::data_dir(o), prog.string());
    o.frozen = true;
    EXPECT_EQ(paths::mode(o), "installed");
    EXPECT_EQ(paths::data_dir(o), (dir / "home" / ".local/share/Tallyworth").string());
    env.push_back({"XDG_DATA_HOME", (dir / "xdg").string()});
    // With only the folder of this name present it is used; once the Tallyworth folder exists
    // beside it, that one takes over.
    fs::create_directories(dir / "xdg" / "Ledger Bay");
    EXPECT_EQ(paths::data_dir(o), (dir / "xdg" / "Ledger Bay").string());
    fs::create_directories(dir / "xdg" / "Tallyworth");
    EXPECT_EQ(paths::data_dir(o), (dir / "xdg" / "Tallyworth").string());
    put(prog / "portable.txt", "");
    EXPECT_EQ(paths::mode(o), "portable");
    location("# where\n" + (dir / "chosen").string() + "\n");
    EXPECT_EQ(paths::mode(o), "chosen");
    EXPECT_EQ(paths::data_dir(o), (dir / "chosen").string());
    // A value of blanks counts as not set, so the location file still decides.
    env.push_back({"PAYROLL_DATA_DIR", "   "});
    EXPECT_EQ(paths::mode(o), "chosen");
    env.back().second = "  ~/pay  ";
    EXPECT_EQ(paths::mode(o), "custom");
    // The blanks around the value are trimmed and "~" is expanded from the process's own HOME, not
    // from the HOME entry in env, which points at the temporary folder.
    EXPECT_EQ(paths::data_dir(o),
              std::string(std::getenv("HOME") ? std::getenv("HOME") : "") + "/pay");
}

// The platform is passed in as text, so the Windows rules run on any computer. A folder counts
// once it holds payroll.db; with no database anywhere, the shared folder is the answer.
TEST_F(LocationTest, WindowsPlacesAreLookedAtInOrder) {
    paths::Environ env{{"ProgramData", (dir / "pd").string()},
                       {"APPDATA", (dir / "roaming").string()}};
    paths::Options o{&env, "win32", "", prog.string(), true};
    std::string shared = (dir / "pd" / "Alderbrook-Software-Group" / "Tallyworth").string();
    EXPECT_EQ(paths::installed_data_dir(o), shared);
    // Both roaming folders get a database before the next check, so it proves the preference
    // between the two names and not just that one was found.
    put(dir / "roaming" / "Ledger Bay" / "payroll.db", "x");
    put(dir / "roaming" / "Tallyworth" / "payroll.db", "x");
    EXPECT_EQ(paths::installed_data_dir(o), (dir / "roaming" / "Tallyworth").string());
    put(fs::path(shared) / "payroll.db", "x");
    EXPECT_EQ(paths::installed_data_dir(o), shared);
    // Four folders now hold a payroll.db: the shared one, both roaming ones and the program
    // folder. Two are expected back, and only their number is checked, not which they are.
    put(prog / "payroll.db", "x");
    auto found = paths::found_data_dirs(o, {(dir / "roaming" / "Tallyworth/").string()});
    EXPECT_EQ(found.size(), 2u);
}

TEST_F(LocationTest, LocationFileEdgeCases) {
    paths::Environ env{{"PROGRAMDATA", "/pd"}, {"HOME", "/h"}};
    // An empty line member means that the file holds no usable line.
    struct Case {
        std::string file;
        std::optional<std::string> line;
    };
    // The first line that is neither blank nor a comment wins, trimmed. A "#" starts a comment
    // only at the start of a line, so "/data/b # note" is kept whole. U+2028 and \x1c end a line
    // just as a newline does, and bytes that are not valid UTF-8 give no line at all.
    std::vector<Case> cases = {
        {"\xEF\xBB\xBF# comment\n/data/a\n", "/data/a"},
        {"   # indented comment\r\n\t/data/b # note  \n/data/c\n", "/data/b # note"},
        {"\n\n  \n# only comments\n", std::nullopt},
        {"\x0b/data/d\xe2\x80\xa8/data/e", "/data/d"},
        {"# one\x1c/data/f", "/data/f"},
        {"\xff\xfe/bad", std::nullopt},
    };
    for (const auto& c : cases) {
        location(c.file);
        EXPECT_EQ(paths::location_line(prog.string()), c.line) << c.file;
    }
    fs::remove(prog / "data_location.txt");
    EXPECT_FALSE(paths::location_line(prog.string()));
    EXPECT_FALSE(paths::chosen_dir(prog.string(), &env));

    // The variable is set as PROGRAMDATA, so this passes only if names are matched without regard
    // to case.
    EXPECT_EQ(paths::expand_vars("%ProgramData%\\x", env), "/pd\\x");
    // The exact spelling is placed second, so taking the first match in any case would give
    // "/upper/x" and fail.
    paths::Environ both{{"PROGRAMDATA", "/upper"}, {"ProgramData", "/exact"}};
    EXPECT_EQ(paths::expand_vars("%ProgramData%/x", both), "/exact/x");
    EXPECT_EQ(paths::expand_vars("%NOPE%/x", env), "%NOPE%/x");
    EXPECT_EQ(paths::expand_vars("%%/a%b\\c%/d", env), "%%/a%b\\c%/d");
    // The first pair of percent signs is used up by "/h"; the "HOME%" left over has no opening
    // sign and stays as text.
    EXPECT_EQ(paths::expand_vars("%HOME%HOME%", env), "/hHOME%");
    // A relative folder is taken from the current folder, which SetUp made the program folder.
    EXPECT_EQ(paths::as_folder("rel"), (prog / "rel").string());
    EXPECT_EQ(paths::as_folder("~"), std::string(std::getenv("HOME")));
}

TEST_F(LocationTest, LiteralFolderWithDataStaysInUseAndIsWarnedAbout) {
    paths::Environ env{{"PROGRAMDATA", (dir / "pd").string()}};
    location("%ProgramData%/Alderbrook-Software-Group/Tallyworth\n");
    std::string real = (dir / "pd" / "Alderbrook-Software-Group" / "Tallyworth").string();
    // Here "%ProgramData%" is the actual name of a folder under the program folder: what the
    // location line means when the variable is not expanded.
    std::string literal =
        (prog / "%ProgramData%" / "Alderbrook-Software-Group" / "Tallyworth").string();
    // The exact-case reading agrees: no literal folder at all.
    paths::Environ exact{{"ProgramData", (dir / "pd").string()}};
    EXPECT_TRUE(paths::literal_dirs("%ProgramData%/x", prog.string(), exact).empty());
    // Only one place is listed because the current folder and the program folder are the same
    // here; the next test separates them.
    EXPECT_EQ(paths::literal_dirs("%ProgramData%/x", prog.string(), env),
              (std::vector<std::string>{(prog / "%ProgramData%" / "x").string()}));

    // With no database in the literal folder, the expanded one is used and there is nothing to
    // warn about.
    auto check = paths::location_check(prog.string(), &env);
    EXPECT_EQ(check.real, real);
    EXPECT_EQ(check.use, real);
    EXPECT_FALSE(check.literal);
    EXPECT_FALSE(paths::location_warning(prog.string(), &env));

    // A database in the literal folder is enough to move the choice there, so existing data is not
    // left behind for an empty folder.
    put(fs::path(literal) / "payroll.db", "x");
    check = paths::location_check(prog.string(), &env);
    EXPECT_EQ(check.use, literal);
    EXPECT_EQ(check.literal, literal);
    auto warning = paths::location_warning(prog.string(), &env);
    ASSERT_TRUE(warning);
    // rfind with position 0 can match only at the start, so a result of 0 means the message begins
    // with this text.
    EXPECT_EQ(warning->rfind("Your payroll data is in " + literal + ", a folder", 0), 0u);
    EXPECT_NE(warning->find("read the name %ProgramData% wrongly"), std::string::npos);
    put(fs::path(real) / "payroll.db", "x");
    EXPECT_EQ(
        paths::location_warning(prog.string(), &env)
            ->rfind("There is Tallyworth data in two folders: " + literal + " (last changed ", 0),
        0u);
    // A copy, so env keeps its original entries. Naming the database directly makes the location
    // file irrelevant, and the warning goes; a blank PAYROLL_DATA_DIR changes nothing, and it
    // returns.
    paths::Environ with_db = env;
    with_db.push_back({"PAYROLL_DB", "/x/payroll.db"});
    EXPECT_FALSE(paths::location_warning(prog.string(), &with_db));
    with_db.back() = {"PAYROLL_DATA_DIR", "   "};
    EXPECT_TRUE(paths::location_warning(prog.string(), &with_db));
}

TEST_F(LocationTest, CurrentFolderPlaceWinsWhenBothLiteralPlacesHoldData) {
    paths::Environ env{{"PROGRAMDATA", (dir / "pd").string()}};
    location("%ProgramData%/T\n");
    // Moves the current folder away from the program folder, so the two literal places are no
    // longer one.
    fs::path work = dir / "work";
    fs::create_directories(work);
    fs::current_path(work);
    auto places = paths::literal_dirs("%ProgramData%/T", prog.string(), env);
    ASSERT_EQ(places.size(), 2u);
    EXPECT_EQ(places[0], (work / "%ProgramData%" / "T").string());
    EXPECT_EQ(places[1], (prog / "%ProgramData%" / "T").string());
    // Data is put in the second place first: it is chosen while it is alone, and loses once the
    // current folder's place holds data too.
    put(prog / "%ProgramData%" / "T" / "payroll.db", "x");
    EXPECT_EQ(paths::chosen_dir(prog.string(), &env), places[1]);
    put(work / "%ProgramData%" / "T" / "payroll.db", "x");
    EXPECT_EQ(paths::chosen_dir(prog.string(), &env), places[0]);
}

TEST_F(LocationTest, InUseTestTakesTheLockFirstThenTheProbes) {
    std::string folder = (dir / "data").string();
    fs::create_directories(folder);
    // The hash of the database path is how an answering program shows which data it has open.
    std::string wanted = instance_lock::data_hash(folder + "/payroll.db");
    std::vector<int> asked;
    // Records each port asked. Port 5003 answers for other data and must not count as a match;
    // only 5007 reports the wanted hash.
    data_location::Probe probe = [&](int port) -> std::optional<data_location::json> {
        asked.push_back(port);
        if (port == 5003)
            return data_location::json{{"app", "ledger-bay"}, {"data", "another"}};
        if (port == 5007)
            return data_location::json{{"app", "ledger-bay"}, {"data", wanted}};
        return std::nullopt;
    };
    EXPECT_TRUE(data_location::running(folder, probe));
    EXPECT_EQ(asked.back(), 5007);
    asked.clear();
    // With no ports to ask and no lock held, nothing can say that the folder is in use.
    EXPECT_FALSE(data_location::running(folder, probe, std::vector<int>{}));
    EXPECT_TRUE(asked.empty());
    instance_lock::InstanceLock lock(folder + "/instance.lock");
    ASSERT_TRUE(lock.acquire());
    // The held lock is enough by itself: there are no ports to ask. The last argument of the next
    // call turns the lock test off, leaving only a port that gives no answer.
    EXPECT_TRUE(data_location::running(folder, probe, std::vector<int>{}));
    EXPECT_FALSE(data_location::running(folder, probe, std::vector<int>{5001}, false));
    lock.release();
    // Releasing empties the lock file but leaves it there, so a leftover file must not be read as
    // a running program.
    EXPECT_EQ(fs::file_size(folder + "/instance.lock"), 0u);
    EXPECT_FALSE(data_location::running(folder, probe, std::vector<int>{5001}));
}

TEST_F(LocationTest, FolderChoiceIsCarriedOutOnlyWhenFreshAndForTheSameFolders) {
    paths::Environ env{{"PROGRAMDATA", (dir / "pd").string()}};
    location("%ProgramData%/T\n");
    std::string real = (dir / "pd" / "T").string();
    std::string literal = (prog / "%ProgramData%" / "T").string();
    put(fs::path(literal) / "payroll.db", "literal db");
    put(fs::path(literal) / "payroll.vault", "literal vault");
    put(fs::path(real) / "payroll.db", "real db");
    // These callbacks replace the real in-use test, so the busy and idle paths need no second
    // process.
    data_location::IsRunning idle = [](const std::string&) { return false; };
    std::vector<std::string> said;
    data_location::Say say = [&](const std::string& l) { said.push_back(l); };

    data_location::save_choice("use_real", literal, real, prog.string());
    auto record = data_location::pending_choice(prog.string());
    ASSERT_TRUE(record);
    // The 22 characters are the brace, the newline, one space of indent and the text up to
    // use_real, which pins both the indent and action as the first member.
    EXPECT_EQ(slurp(prog / "data_location_choice.txt").substr(0, 22), "{\n \"action\": \"use_real");
    std::time_t now = tw::clock::seconds_now();
    EXPECT_TRUE(data_location::choice_is_fresh(*record, now));
    // An hour earlier, the choice would lie in the future, and that is refused as well. The next
    // check is 43,202 seconds later, two past the twelve hours, and a record without a time is
    // never fresh.
    EXPECT_FALSE(data_location::choice_is_fresh(*record, now - 3600));
    EXPECT_FALSE(data_location::choice_is_fresh(*record, now + 12 * 3600 + 2));
    EXPECT_FALSE(data_location::choice_is_fresh(stored_json::json::object(), now));

    // Running: the choice waits.
    data_location::IsRunning busy = [](const std::string&) { return true; };
    EXPECT_FALSE(data_location::apply_choice(prog.string(), &env, busy, say));
    EXPECT_NE(said.back().find(" The choice is kept for the next start."), std::string::npos);
    EXPECT_TRUE(data_location::pending_choice(prog.string()));

    EXPECT_TRUE(data_location::apply_choice(prog.string(), &env, idle, say));
    // The database no longer has its name in the literal folder but is set aside under a
    // ".not-used-" name, which the code below reads from the last message to put it back.
    EXPECT_FALSE(fs::exists(fs::path(literal) / "payroll.db"));
    EXPECT_FALSE(data_location::pending_choice(prog.string()));
    EXPECT_EQ(paths::chosen_dir(prog.string(), &env), real);

    // A stale choice is dropped with its message.
    fs::rename(fs::path(literal) /
                   ("payroll.db" + said.back().substr(said.back().find(".not-used-"), 25)),
               fs::path(literal) / "payroll.db");
    // The record is written by hand because save_choice would stamp it with the present time.
    data_location::json old{{"action", "move"},
                            {"literal", literal},
                            {"real", real},
                            {"chosen_at", "2024-05-01T09:30:00"}};
    std::ofstream(prog / "data_location_choice.txt") << old.dump();
    {
        // Its time is shown as every moment is, on the program's clock.
        const local_time::ZoneScope michigan("America/Detroit");
        EXPECT_FALSE(data_location::apply_choice(prog.string(), &env, idle, say));
    }
    EXPECT_EQ(
        said.back(),
        "A data folder choice made on 05/01/2024 9:30 AM EDT was not carried out because it is "
        "more than 12 hours old. Nothing was changed. If Tallyworth still shows two data folders, "
        "choose again on the Dashboard.");
    // use_literal whose move fails: the real folder's files come back and the record is failed.
    data_location::save_choice("use_literal", literal, real, prog.string());
    // This leftover makes the literal folder look as if a step had been interrupted there, which
    // stops the move after the choice itself was accepted.
    put(fs::path(literal) / "payroll.db.pre-rekey", "x");
    EXPECT_FALSE(data_location::apply_choice(prog.string(), &env, idle, say));
    EXPECT_EQ(slurp(fs::path(real) / "payroll.db"), "real db");
    auto failed = data_location::pending_choice(prog.string());
    ASSERT_TRUE(failed);
    EXPECT_EQ((*failed)["action"], "failed");
    EXPECT_NE((*failed)["error"].get<std::string>().find("interrupted step"), std::string::npos);
    // A failed record stays on file but is not tried again at the next start.
    EXPECT_FALSE(data_location::apply_choice(prog.string(), &env, idle, say));
}

// The disk gives out while the location file or the choice record is written: each old file
// stays whole, no ".tmp" is left, and a written file is readable by the computer's other users.
TEST_F(LocationTest, LocationAndChoiceFilesAreReplacedWholeOrNotAtAll) {
    data_location::write_location(prog.string(), "%ProgramData%/Old");
    data_location::save_choice("use_real", "/old/literal", "/old/real", prog.string());
    const std::string location_before = slurp(prog / "data_location.txt");
    const std::string choice_before = slurp(prog / "data_location_choice.txt");
    // A budget of 0 stops the write at once. One of 20 stops it part-way, since the choice record
    // is already longer than that by the end of its action.
    for (std::size_t budget : {std::size_t(0), std::size_t(20)}) {
        atomic_file::testing::fail_after(budget);
        EXPECT_THROW(data_location::write_location(prog.string(), "%ProgramData%/New"),
                     std::system_error);
        EXPECT_THROW(data_location::save_choice("move", "/new/literal", "/new/real", prog.string()),
                     std::system_error);
        // The limit stays in force until it is lifted, so it is removed before the checks and
        // before later writes.
        atomic_file::testing::fail_after(std::string::npos);
        EXPECT_EQ(slurp(prog / "data_location.txt"), location_before);
        EXPECT_EQ(slurp(prog / "data_location_choice.txt"), choice_before);
        EXPECT_FALSE(fs::exists(prog / "data_location.txt.tmp"));
        EXPECT_FALSE(fs::exists(prog / "data_location_choice.txt.tmp"));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(prog), {}), 2);
    struct stat st {};
    ASSERT_EQ(::stat((prog / "data_location.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(LocationTest, TwoFoldersNoticeCases) {
    paths::Environ env{{"PROGRAMDATA", (dir / "pd").string()}};
    location("%ProgramData%/T\n");
    std::string real = (dir / "pd" / "T").string();
    std::string literal = (prog / "%ProgramData%" / "T").string();
    std::string db = literal + "/payroll.db";
    // 104,857 bytes is the last size below a tenth of a megabyte (104,857.6) and shows as 102 KB;
    // one byte more, used for the other folder below, shows as 0.1 MB.
    put(db, std::string(104857, 'x'));
    data_location::json empty{
        {"opened", true}, {"companies", 0}, {"payrolls", 0}, {"almost_empty", true}};
    // Only the folder in use holds data, so the notice offers to move it and has no other folder
    // to describe.
    auto n = data_location::folder_notice(db, empty, nullptr, prog.string(), &env);
    ASSERT_TRUE(n);
    EXPECT_EQ((*n)["case"], "move");
    EXPECT_EQ((*n)["cur"]["size_text"], "102 KB");
    EXPECT_TRUE((*n)["other"].is_null());
    // A database open from neither of the two folders gets no notice.
    EXPECT_FALSE(data_location::folder_notice((dir / "elsewhere" / "payroll.db").string(), empty,
                                              nullptr, prog.string(), &env));

    // Now both folders hold a database. The one in use is almost empty, so the notice proposes the
    // real folder.
    put(real + "/payroll.db", std::string(104858, 'y'));
    n = data_location::folder_notice(db, empty, nullptr, prog.string(), &env);
    EXPECT_EQ((*n)["case"], "use_real");
    EXPECT_EQ((*n)["other"]["size_text"], "0.1 MB");
    // The cache is keyed by folder path, and its facts about the other folder supply the "1
    // payroll" in the message.
    data_location::json cache{
        {real, {{"opened", true}, {"payrolls", 1}, {"almost_empty", false}, {"companies", 1}}}};
    n = data_location::folder_notice(db, empty, &cache, prog.string(), &env);
    EXPECT_NE((*n)["message"].get<std::string>().find("(1 payroll, last changed "),
              std::string::npos);
    // With real payrolls in the current folder neither side is the obvious one, so the user has to
    // choose. The other file is only a run of "y" characters and no cached facts are given, hence
    // the wording about not opening it.
    data_location::json full{
        {"opened", true}, {"companies", 1}, {"payrolls", 3}, {"almost_empty", false}};
    n = data_location::folder_notice(db, full, nullptr, prog.string(), &env);
    EXPECT_EQ((*n)["case"], "choose");
    EXPECT_NE((*n)["message"].get<std::string>().find("couldn't open the second one"),
              std::string::npos);
    put(db, "");
    EXPECT_EQ(data_location::file_facts(literal)["size_text"], "1 KB");
}

} // namespace
