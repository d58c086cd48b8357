// The application module, the browser window and the start-up questions.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/app.hpp"
#include "app/app_window.hpp"
#include "app/instance_lock.hpp"
#include "app/payroll_launcher.hpp"
#include "core/digest.hpp"
#include "support/temp_folder.hpp"

namespace fs = std::filesystem;
using namespace tw;

namespace {

// app::app() hands out one object for the whole process, so the environment matters only at the
// call that builds it. Both variables must be set before that first call.
TEST(AppModule, OneObjectServingPayrollDbWithDailyBackupOff) {
    tw::testing::TempDir folder("tw-appmod-");
    fs::path d = folder.path();
    std::string db = (d / "sub" / "payroll.db").string();
    ::setenv("PAYROLL_DB", db.c_str(), 1);
    ::setenv("NO_AUTO_BACKUP", "0", 1);
    auto a = app::app();
    auto b = app::app();
    ::unsetenv("PAYROLL_DB");
    ::unsetenv("NO_AUTO_BACKUP");
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(a->config.db_path, db);
    // NO_AUTO_BACKUP holds "0" here, and the daily backup is off all the same: that text doesn't
    // switch it on.
    EXPECT_FALSE(a->config.daily_backup);
    // Nothing in this test makes "sub", so starting the application has to create the missing
    // folder of the database.
    EXPECT_TRUE(fs::is_directory(d / "sub"));
    httplib::Request req;
    httplib::Response res;
    req.method = "GET";
    req.path = "/_ledgerbay/instance";
    // No socket is involved. The address and the Host header that a server would fill in are set
    // by hand, because the answer depends on where the request comes from.
    req.remote_addr = "127.0.0.1";
    req.headers.emplace("Host", "127.0.0.1:5000");
    a->handle(req, res);
    EXPECT_EQ(res.status, 200);
    // "data" is the first 16 hex digits of the SHA-256 of the database path, so instances on
    // different files can be told apart without showing the path. The body is compared as text, so
    // the version in it has to move with the program's.
    EXPECT_EQ(res.body, "{\"app\": \"ledger-bay\", \"version\": \"1.10.3\", \"data\": \"" +
                            digest::sha256_hex(db).substr(0, 16) + "\"}");
    // Only the address changes. The Host header still names the loopback address, so the refusal
    // comes from the sender's address alone.
    req.remote_addr = "192.168.1.20";
    httplib::Response far;
    a->handle(req, far);
    EXPECT_EQ(far.status, 403); // other computers reach nothing while the office network is off
}

TEST(AppWindow, FindsBrowserAndStartsAndClosesIt) {
    paths::Environ env{{"PAYROLL_APP_BROWSER", "  /opt/edge  "}};
    auto only = [](const std::string& p) { return p == "/opt/edge" || p == "/usr/bin/chromium"; };
    // find_browser takes a plain function pointer, which can't carry captures. The lambda below
    // can still reach this variable because it is static, and assigning to it swaps the set of
    // files that seem to exist.
    static std::function<bool(const std::string&)> exists;
    exists = only;
    auto test = +[](const std::string& p) { return exists(p); };
    EXPECT_EQ(app_window::find_browser(&env, "linux", test), "/opt/edge");
    // A named browser that doesn't exist gives no browser at all, with no fallback, although
    // /usr/bin/chromium would be found.
    env[0].second = "/opt/none";
    EXPECT_FALSE(app_window::find_browser(&env, "linux", test));
    // A value of blanks only counts as unset, so the usual search runs again.
    env[0].second = "   ";
    EXPECT_EQ(app_window::find_browser(&env, "linux", test), "/usr/bin/chromium");
    paths::Environ win{{"ProgramFiles(x86)", "C:\\PF86"}, {"LOCALAPPDATA", "C:\\L"}};
    // Chrome exists in one folder and Edge in the other, and Edge is the one chosen.
    exists = [](const std::string& p) {
        return p == "C:\\PF86\\Google\\Chrome\\Application\\chrome.exe" ||
               p == "C:\\L\\Microsoft\\Edge\\Application\\msedge.exe";
    };
    EXPECT_EQ(app_window::find_browser(&win, "win32", test),
              "C:\\L\\Microsoft\\Edge\\Application\\msedge.exe");
    // With a profile folder of its own, a Chromium browser runs as a separate process instead of
    // passing the address to one already open, so the window can be closed with the program.
    auto args = app_window::browser_args("/b", "http://localhost:5000", "/d/browser-window");
    EXPECT_EQ(args, (std::vector<std::string>{"/b", "--app=http://localhost:5000",
                                              "--user-data-dir=/d/browser-window", "--no-first-run",
                                              "--no-default-browser-check", "--disable-sync",
                                              "--hide-crash-restore-bubble", "--start-maximized"}));

    tw::testing::TempDir folder("tw-appwin-");
    fs::path d = folder.path();
    fs::path fake = d / "browser";
    // exec replaces the shell with sleep, so the process that was started is the one that must be
    // ended and no child is left behind. The temporary stream closes at the end of the statement,
    // before the script is run.
    std::ofstream(fake) << "#!/bin/sh\nexec sleep 30\n";
    fs::permissions(fake, fs::perms::owner_all);
    paths::Environ use{{"PAYROLL_APP_BROWSER", fake.string()}};
    EXPECT_EQ(app_window::open_url("http://localhost:1", d.string(), &use), "window");
    EXPECT_EQ(app_window::open_url("http://localhost:1", d.string(), &use), "window");
    EXPECT_TRUE(fs::is_directory(d / "browser-window"));
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(app_window::close_all(std::chrono::seconds(3)), 2);
    // The fake browser would sleep for 30 seconds. Finishing below the 3-second allowance shows
    // that both processes ended when told to and the wait didn't run out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
    // Windows already closed are forgotten, so a second call has nothing to count.
    EXPECT_EQ(app_window::close_all(), 0);
}

TEST(StartupQuestions, ImportOfferAndMoveOffer) {
    std::vector<std::string> asked;
    std::vector<int> answers;
    payroll_launcher::ImportDialogs dialogs{
        [&](const std::string& t, const std::string&) {
            // Each question uses up one prepared answer: 0 goes on to the next folder, 1 takes
            // this one and -1 ends the questions.
            asked.push_back(t);
            int a = answers.front();
            answers.erase(answers.begin());
            return a;
        },
        [&](const std::string& t, const std::string&) {
            asked.push_back(t);
            return false;
        },
        [&](const std::string&) -> std::optional<std::string> { return std::nullopt; }};
    std::vector<std::string> found{"/a", "/b", "/c", "/d"};
    answers = {0, 0, 0};
    EXPECT_FALSE(payroll_launcher::ask_import(dialogs, found, "/data"));
    // Three folder questions answered 0 and one yes/no question make four. The prepared answers
    // are used up after three, so "/d" gets no question of its own.
    EXPECT_EQ(asked.size(), 4u);
    EXPECT_EQ(asked.back(), "Tallyworth");
    asked.clear();
    answers = {-1};
    EXPECT_FALSE(payroll_launcher::ask_import(dialogs, found, "/data"));
    EXPECT_EQ(asked.size(), 1u);
    // 0 passes over "/a" and 1 takes "/b".
    answers = {0, 1};
    EXPECT_EQ(payroll_launcher::ask_import(dialogs, found, "/data"), "/b");

    bool any_question = false;
    payroll_launcher::Ask ask = [&](const std::string&, const std::string&) {
        // Records the question and answers yes in one expression, so a question asked by mistake
        // would also start a move.
        return any_question = true;
    };
    payroll_launcher::Tell tell = [](const std::string&, const std::string&, bool) {};
    paths::Environ env;
    EXPECT_EQ(payroll_launcher::offer_move("/data", ask, tell, &env, "linux", true), "/data");
    EXPECT_FALSE(any_question);

    tw::testing::TempDir folder("tw-offer-");
    fs::path d = folder.path();
    fs::path old = d / "roaming" / "Tallyworth";
    // The comma makes the folder first and then gives the file's path, because opening a stream
    // creates no folders.
    std::ofstream((fs::create_directories(old), old / "payroll.db")) << "db";
    paths::Environ winenv{{"ProgramData", (d / "pd").string()},
                          {"APPDATA", (d / "roaming").string()},
                          {"PAYROLL_DATA_DIR", ""}};
    payroll_launcher::Ask no = [](const std::string&, const std::string&) { return false; };
    // The program folder of this test build has no location file and no portable.txt; the
    // installed rule decides.
    if (paths::mode({&winenv, "", "", "", true}) == "installed") {
        // A no keeps the old folder in use and leaves a marker file in it that records the
        // refusal.
        EXPECT_EQ(payroll_launcher::offer_move(old.string(), no, tell, &winenv, "win32", true),
                  old.string());
        std::ifstream marker(old / "move_declined.txt");
        std::string text((std::istreambuf_iterator<char>(marker)), {});
        // rfind from position 0 tests how the text starts. The date that follows changes from day
        // to day, so only the words around it are compared.
        EXPECT_EQ(text.rfind("Kept here on ", 0), 0u);
        EXPECT_NE(text.find(" instead of moving it to " +
                            (d / "pd" / "Alderbrook-Software-Group" / "Tallyworth").string() +
                            ".\n"),
                  std::string::npos);
    }
}

TEST(SmallWindow, TraySwitchesDecideBeforeAnyToolkit) {
    struct Case {
        paths::Environ env;
        std::string platform;
    };
    // Each of these means the small window (or nothing), never the tray.
    std::vector<Case> cases = {
        {{}, "linux"},
        {{{"PAYROLL_TRAY", "   "}}, "linux"},
        {{{"PAYROLL_NO_TRAY", "1"}}, "win32"},
        {{{"PAYROLL_TRAY", "1"}, {"PAYROLL_NO_WINDOW", " "}}, "linux"},
    };
    // Blanks count as nothing in PAYROLL_TRAY, yet a single space in PAYROLL_NO_WINDOW is enough
    // to rule the tray out, even when PAYROLL_TRAY asks for it.
    for (const auto& c : cases)
        EXPECT_FALSE(window::tray_module(&c.env, c.platform));
    ::setenv("PAYROLL_NO_WINDOW", "1", 1);
    EXPECT_FALSE(window::tk_root());
    ::unsetenv("PAYROLL_NO_WINDOW");
}

TEST(StartupQuestions, FolderChoiceErrorsBecomeALine) {
    // The exception ends the work but not the report: what was said before it is kept, and its
    // message becomes the last line.
    auto lines = payroll_launcher::apply_folder_choice([](const data_location::Say& say) -> bool {
        say("first");
        throw std::runtime_error("disk gone");
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "first", "Couldn't carry out the data folder choice: disk gone"}));
}

} // namespace
