// The office network's settings file, its status, and start, stop and resume in their order,
// with the real listener on loopback.
#include "office/network.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "core/text.hpp"
#include "office/listener.hpp"
#include "support/free_port.hpp"
#include "support/real_app.hpp"

using namespace tw;
namespace fs = std::filesystem;

namespace {

// Reads the file as raw bytes, so the exact comparisons of the saved settings would also notice a
// stray line end. A file that can't be opened gives an empty string, not an error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Every case writes its text over the same network.json and loads it again, so no case sees the
// one before it. None of the texts may make load_config throw: what can't be used falls back to
// off and port 5443, key by key.
TEST(NetworkSettings, TheStoredChoiceIsReadLeniently) {
    tw::testing::TempDir dir;
    const std::string folder = dir.path().string();
    struct Case {
        std::string text;
        bool on;
        int port;
    };
    // "on" goes by whether the value is empty: "yes" and {"a": 1} turn it on; 0, [], "" and null
    // don't. A port may be a number or text with spaces or a plus sign around its digits.
    // Fractions are cut, so 0.5 becomes 0. What is left must be 0 or lie from 1024 to 65535: 1023,
    // 65536 and -5 give 5443, while 0 is kept. A bad port leaves "on" as it was read, as the last
    // case shows.
    const std::vector<Case> cases = {
        {"", false, 5443},
        {"not json", false, 5443},
        {"[6000]", false, 5443},
        {R"({"on": true})", true, 5443},
        {R"({"on": "yes", "port": "6000"})", true, 6000},
        {R"({"on": 0, "port": 6000})", false, 6000},
        {R"({"on": [], "port": 1024})", false, 1024},
        {R"({"on": {"a": 1}, "port": 65535})", true, 65535},
        {R"({"on": "", "port": 1023})", false, 5443},
        {R"({"on": null, "port": 80})", false, 5443},
        {R"({"port": 65536})", false, 5443},
        {R"({"port": -5})", false, 5443},
        {R"({"port": 0})", false, 0},
        {R"({"port": 5443.9})", false, 5443},
        {R"({"port": 0.5})", false, 0},
        {R"({"port": true})", false, 5443},
        {R"({"port": false})", false, 0},
        {R"({"port": "abc"})", false, 5443},
        {R"({"port": null})", false, 5443},
        {R"({"port": [6000]})", false, 5443},
        {R"({"port": " 6000 "})", false, 6000},
        {R"({"port": "+6000"})", false, 6000},
        {R"({"port": "6_000"})", false, 5443},
        {R"({"port": 1e300})", false, 5443},
        {R"({"port": 99999999999999999999})", false, 5443},
        {R"({"on": true, "port": "x", "other": 1})", true, 5443},
    };
    for (const auto& c : cases) {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before load_config opens it. Opening it also cuts off the text of the previous
        // case.
        std::ofstream(dir.path() / "network.json") << c.text;
        auto cfg = network::load_config(folder);
        EXPECT_EQ(cfg.on, c.on) << c.text;
        EXPECT_EQ(cfg.port, c.port) << c.text;
    }
    // The loop never runs without a file, so the missing file is tried separately; it gives the
    // same defaults as an unreadable one.
    fs::remove(dir.path() / "network.json");
    EXPECT_FALSE(network::load_config(folder).on);
    EXPECT_EQ(network::load_config(folder).port, 5443);
}

// The text is compared byte for byte, including the spaces after colons and commas and the absence
// of a final line end. The second save shows that the file is replaced as a whole and not added
// to.
TEST(NetworkSettings, SavedAsOneLineWithNothingLeftBeside) {
    tw::testing::TempDir dir;
    auto saved = network::save_config(dir.path().string(), true, 6000);
    EXPECT_TRUE(saved.on);
    EXPECT_EQ(saved.port, 6000);
    EXPECT_EQ(slurp(dir.path() / "network.json"), R"({"on": true, "port": 6000})");
    EXPECT_FALSE(fs::exists(dir.path() / "network.json.tmp"));
    network::save_config(dir.path().string(), false, 5443);
    EXPECT_EQ(slurp(dir.path() / "network.json"), R"({"on": false, "port": 5443})");
}

// The path is resolved as text against the current folder: in "/a/b/../c/./payroll.db" the ".."
// takes away "b" and the "." drops out, leaving "/a/c". The folders named needn't exist for this.
TEST(NetworkSettings, TheFolderIsTheDatabasesResolved) {
    const std::string cwd = fs::current_path().string();
    EXPECT_EQ(network::folder_for("payroll.db"), cwd);
    EXPECT_EQ(network::folder_for("/a/b/../c/./payroll.db"), "/a/c");
    EXPECT_EQ(network::folder_for("x/../payroll.db"), cwd);
}

// The listener of these tests answers on loopback only.
struct NetworkRun : ::testing::Test {
    testing_views::RealApp real;
    std::string folder = network::folder_for(real.db_path);
    // Sockets made by taken_port. They stay open until TearDown, because closing one would free
    // its port and a start meant to fail could succeed.
    std::vector<int> held;

    void SetUp() override {
        network::set_opener([](web::Application& app, int port,
                               const network::CertificatePaths& files) {
            auto l =
                std::make_shared<network::Listener>(app, files.cert, files.key, port, "127.0.0.1");
            l->start();
            // The closing function holds its own copy of the shared pointer, so the listener lives
            // as long as that function is kept. The port handed back is the one the listener
            // reports, not the one asked for.
            return network::Opened{[l] { l->close(); }, l->port()};
        });
    }
    // The stop comes first, while the application still exists. The opener isn't tied to one
    // application, so it is taken out here and doesn't reach later tests.
    void TearDown() override {
        network::stop(*real.app);
        network::set_opener(nullptr);
        for (int s : held)
            ::close(s);
    }
    // Holds a loopback port, as another program would.
    int taken_port() {
        // The address is zeroed and its port left at 0, so the system picks a free one;
        // getsockname then tells which. The socket listens as well, so a listener that binds the
        // same port gets "Address already in use".
        int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(s, 1);
        socklen_t len = sizeof a;
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
        held.push_back(s);
        return ntohs(a.sin_port);
    }
};

// start answers an empty string when it worked and a whole sentence when it didn't. With no port
// given it takes the saved one. The test then compares what was printed, the published state, the
// files in the folder and info, which all have to agree on the same port.
TEST_F(NetworkRun, StartRecordsTheListenerAndSaysWhereItAnswers) {
    const int port = tw::testing::free_port();
    network::save_config(folder, true, port);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(network::start(*real.app), "");
    const std::string said = ::testing::internal::GetCapturedStdout();
    const auto names = web::computer_names();
    // The printed address uses the first of this computer's names in capitals. A machine without a
    // name gets the placeholder instead, so the test holds on both.
    const std::string first = names.empty() ? "THIS-COMPUTER" : text::upper(names.front());
    EXPECT_EQ(said, " Tallyworth also answers on the office network: https://" + first + ":" +
                        std::to_string(port) + "\n");
    EXPECT_TRUE(web::network_running(*real.app));
    auto view = web::state_for(*real.app)->view();
    EXPECT_EQ(view->port, port);
    // The listener answers to the computer's own names and to localhost as well. Comparing sets
    // leaves the order out of it and folds a name that occurs twice.
    std::set<std::string> expected(names.begin(), names.end());
    expected.insert("localhost");
    EXPECT_EQ(view->names, expected);
    EXPECT_EQ(view->error, "");
    for (const char* f : {network::CA_CERT, network::CA_KEY, network::CERT, network::KEY})
        EXPECT_TRUE(fs::exists(fs::path(folder) / f)) << f;

    auto i = network::info(*real.app);
    EXPECT_EQ(i["running"], true);
    EXPECT_EQ(i["port_now"], port);
    EXPECT_EQ(i["fingerprint"], network::fingerprint(folder + "/" + network::CA_CERT));
    ASSERT_FALSE(i["urls"].empty());
    for (const auto& u : i["urls"])
        EXPECT_TRUE(u.get<std::string>().ends_with(":" + std::to_string(port))) << u;

    // Already running: nothing changes, even for another port.
    EXPECT_EQ(network::start(*real.app, port + 1), "");
    EXPECT_EQ(web::state_for(*real.app)->view()->port, port);
}

// The certificates are first made under a clock 72 hours ahead, so by the real clock their
// validity hasn't begun. A running listener keeps them and info reports it; the next start finds
// them unusable and makes new ones, the authority's included, which is why the fingerprint has to
// change.
TEST_F(NetworkRun, AStartAfterTheClockWasPutBackMakesTheCertificatesAgain) {
    const int port = tw::testing::free_port();
    network::save_config(folder, true, port);
    const auto ahead = std::chrono::system_clock::now() + std::chrono::hours(72);
    // The function refers to the local variable `ahead`, so it has to be taken out again before
    // this test returns. While it is set, info judges the certificates by the same moved clock and
    // reports no error.
    network::testing::set_clock([&] { return ahead; });
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(network::start(*real.app), "");
    EXPECT_EQ(network::info(*real.app)["error"], "");
    network::testing::set_clock(nullptr);
    // Running, but no client accepts the certificate: the page says so.
    EXPECT_NE(network::info(*real.app)["error"].get<std::string>().find("not valid yet"),
              std::string::npos);
    // Read before the restart, which replaces the certificate file; afterwards the old fingerprint
    // could no longer be computed.
    const std::string old_fp = network::fingerprint(folder + "/" + network::CA_CERT);

    network::stop(*real.app);
    EXPECT_EQ(network::start(*real.app), "");
    (void)::testing::internal::GetCapturedStdout();
    EXPECT_EQ(network::info(*real.app)["error"], "");
    EXPECT_NE(network::fingerprint(folder + "/" + network::CA_CERT), old_fp);
    EXPECT_EQ(network::unservable(folder), "");
}

// The sentence that start returns is also kept as the error in info. A stop leaves it there, and
// the next start that works clears it. The system's own reason stands in the middle, between the
// port and the advice.
TEST_F(NetworkRun, ATakenPortIsSaidAndTriedAgainLater) {
    const int port = taken_port();
    network::save_config(folder, true, port);
    const std::string why = network::start(*real.app);
    EXPECT_EQ(why, "Tallyworth couldn't answer on the office network on port " +
                       std::to_string(port) +
                       ": Address already in use. Another program may be using that port; "
                       "choose another one.");
    EXPECT_FALSE(web::network_running(*real.app));
    EXPECT_EQ(network::info(*real.app)["error"], why);
    // Stopping after a failed start keeps the sentence and ends no sign-in.
    network::stop(*real.app);
    EXPECT_EQ(network::info(*real.app)["error"], why);
    const int other = tw::testing::free_port();
    // The port passed here wins over the saved one, which is still the taken port.
    EXPECT_EQ(network::start(*real.app, other), "");
    EXPECT_EQ(network::info(*real.app)["error"], "");
    EXPECT_EQ(network::info(*real.app)["port_now"], other);
}

TEST_F(NetworkRun, ACertificateThatCantBeMadeIsSaidSoNotBlamedOnThePort) {
    // A folder where the authority's key would be written aside: no key can be written, even
    // by the superuser.
    fs::create_directory(fs::path(folder) / (std::string(network::CA_KEY) + ".tmp"));
    // A free port is passed, so the certificate is the one thing that can fail and the sentence
    // mustn't send the reader after another program.
    const std::string why = network::start(*real.app, tw::testing::free_port());
    EXPECT_NE(why.find("the office certificate couldn't be made or read"), std::string::npos)
        << why;
    EXPECT_NE(why.find("Check that the data folder can be written to."), std::string::npos) << why;
    EXPECT_EQ(why.find("Another program may be using that port"), std::string::npos) << why;
    EXPECT_FALSE(web::network_running(*real.app));
    // A failed attempt leaves neither the authority's key nor its certificate. A certificate
    // without its key would be of no use to the next start.
    EXPECT_FALSE(fs::exists(fs::path(folder) / network::CA_KEY));
    EXPECT_FALSE(fs::exists(fs::path(folder) / network::CA_CERT));
    // Once the key can be written, the next start makes the certificates and answers.
    fs::remove(fs::path(folder) / (std::string(network::CA_KEY) + ".tmp"));
    EXPECT_EQ(network::start(*real.app, tw::testing::free_port()), "");
    EXPECT_TRUE(web::network_running(*real.app));
}

// Covers a stop before any start, a stop of a running listener and a start on the same port
// straight afterwards. That last start works only if the stop really closed the listening socket.
TEST_F(NetworkRun, StopFreesThePortAndEndsOnlyWhatRan) {
    // Never started: nothing is made.
    network::stop(*real.app);
    // state_of only looks and answers null when there is no state, so this shows that the stop
    // made none.
    EXPECT_EQ(web::state_of(*real.app), nullptr);
    const int port = tw::testing::free_port();
    ASSERT_EQ(network::start(*real.app, port), "");
    network::stop(*real.app);
    EXPECT_FALSE(web::network_running(*real.app));
    auto i = network::info(*real.app);
    EXPECT_EQ(i["port_now"], nullptr);
    EXPECT_TRUE(i["urls"].empty());
    // The certificate authority stays, with its fingerprint.
    EXPECT_EQ(i["fingerprint"].get<std::string>().size(), 95u);
    // The port is free again.
    EXPECT_EQ(network::start(*real.app, port), "");
}

// Three resumes in a row on one application: with no settings file, with a saved port that is
// taken, and with a free one. The failure prints nothing but is kept in info, where the port
// number is looked for. resume reads the file anew each time, so the last save is enough to make
// it start.
TEST_F(NetworkRun, ResumeStartsOnlyWhatWasLeftOnAndNeverSaysAFailedStart) {
    ::testing::internal::CaptureStdout();
    network::resume(*real.app);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(web::network_running(*real.app));
    const int port = taken_port();
    network::save_config(folder, true, port);
    ::testing::internal::CaptureStdout();
    network::resume(*real.app);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(web::network_running(*real.app));
    EXPECT_NE(network::info(*real.app)["error"].get<std::string>().find(std::to_string(port)),
              std::string::npos);
    network::save_config(folder, true, tw::testing::free_port());
    ::testing::internal::CaptureStdout();
    network::resume(*real.app);
    ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(web::network_running(*real.app));
}

// No listener runs here: a state is published by hand and info builds the addresses from it. That
// lets the test choose the names, while the numeric addresses are whatever this machine has.
TEST(NetworkStatus, AddressesComeFromTheRecordedNamesThenThisComputersAddresses) {
    testing_views::RealApp real;
    auto st = web::state_for(*real.app);
    const auto addresses = web::computer_addresses();
    // Checks that up to two of this computer's addresses follow the names, starting at index
    // `from`. A machine with one address or none has fewer entries checked.
    auto expected_tail = [&](nlohmann::ordered_json urls, std::size_t from) {
        for (std::size_t i = 0; i < addresses.size() && i < 2; ++i)
            EXPECT_EQ(urls.at(from + i), "https://" + addresses[i] + ":5443");
    };
    // The short name office1 is shown in capitals, and its long form and localhost are left out.
    // One name takes index 0, so the numeric addresses begin at 1.
    st->publish({true, 5443, {"office1", "office1.corp.example", "localhost"}, ""});
    auto urls = network::info(*real.app)["urls"];
    EXPECT_EQ(urls.at(0), "https://OFFICE1:5443");
    expected_tail(urls, 1);
    // Without a short name the long ones are used as they are, but at most two: office3 gives way
    // and the numeric addresses begin at index 2.
    st->publish(
        {true,
         5443,
         {"office1.corp.example", "office2.corp.example", "office3.corp.example", "localhost"},
         ""});
    urls = network::info(*real.app)["urls"];
    EXPECT_EQ(urls.at(0), "https://office1.corp.example:5443");
    EXPECT_EQ(urls.at(1), "https://office2.corp.example:5443");
    expected_tail(urls, 2);
    // localhost is no use to another computer, so it yields no address. With no numeric address
    // either, info gives a placeholder for the reader to fill in.
    st->publish({true, 5443, {"localhost"}, ""});
    urls = network::info(*real.app)["urls"];
    if (addresses.empty()) {
        EXPECT_EQ(urls, nlohmann::ordered_json::array({"https://THIS-COMPUTER'S-NAME:5443"}));
    }
    st->publish({});
}

} // namespace
