// The office network switch and the office certificate download.
#include "support/real_app.hpp"

#include <fstream>

#include "office/network.hpp"

using namespace tw;
using namespace tw::testing_views;

namespace {

using Flashes = std::vector<std::pair<std::string, std::string>>;

struct NetworkPage : ::testing::Test {
    RealApp real;
    std::string folder;
    std::vector<int> opened;
    int closed = 0;
    bool refuse = false;

    void SetUp() override {
        folder = network::folder_for(real.db_path);
        network::set_opener([this](web::Application&, int port,
                                   const network::CertificatePaths&) -> network::Opened {
            // Fails the way a port held by another program does, so a test can reach the
            // failed-start path without occupying a port.
            if (refuse)
                throw std::system_error(std::make_error_code(std::errc::address_in_use));
            opened.push_back(port);
            // The closer writes to this fixture and the port becomes the one reported as in use,
            // so a listener left running must not outlive the test object.
            return {[this] { ++closed; }, port};
        });
    }
    void TearDown() override {
        // Stopping runs the closer, which still needs the fixture's counter. The opener is cleared
        // as well because it holds this fixture's address, which the next test must not call
        // through.
        network::stop(*real.app);
        network::set_opener(nullptr);
    }
    std::int64_t history() {
        return real.count("SELECT count(*) FROM change_log WHERE field='office_network'");
    }
};

TEST_F(NetworkPage, PortsOutsideTheRangeAreRefusedBeforeAnythingIsStored) {
    auto b = real.as();
    b.get("/settings/");
    // 1023 and 65536 sit just outside the limits. The zero-padded entries show that the value
    // decides, not the number of digits, and 99999999999 doesn't fit a 32-bit int. Blanks alone
    // are refused, although an empty box means the default port.
    for (const std::string port : {"1023", "65536", "   ", "54 43", "5443a", "-1", "99999999999",
                                   "0001023", "0000000000000000065536", "5_443", "+5443"}) {
        auto r = b.post("/users/network", form({{"network_on", "1"}, {"network_port", port}}));
        ASSERT_EQ(r.status, 302) << port;
        EXPECT_EQ(r.location(), "/users/#office-network");
        EXPECT_EQ(real.flashes(b),
                  (Flashes{{"The port is a number from 1024 to 65535 (5443 unless another program "
                            "uses it).",
                            "error"}}))
            << port;
    }
    // Neither a settings file nor a call to the opener may result, so the port has to be checked
    // before both steps.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(folder) / "network.json"));
    EXPECT_TRUE(opened.empty());
}

TEST_F(NetworkPage, LeadingZerosNameTheSamePort) {
    auto b = real.as();
    b.get("/settings/");
    // Zeros and surrounding blanks are dropped before the number is read: the second entry has far
    // more digits than a port needs and still gives 6001.
    for (const auto& [typed, port] :
         {std::pair<std::string, int>{"005443", 5443}, {" 00000000000000000006001 ", 6001}}) {
        b.post("/users/network", form({{"network_on", "1"}, {"network_port", typed}}));
        EXPECT_EQ(network::load_config(folder).port, port) << typed;
        // Calling back() on an empty vector is undefined, so the test stops here if nothing was
        // opened.
        ASSERT_FALSE(opened.empty());
        EXPECT_EQ(opened.back(), port) << typed;
        EXPECT_EQ(real.flashes(b).at(0).second, "success") << typed;
    }
}

TEST_F(NetworkPage, SwitchStoresStartsRestartsAndStops) {
    auto b = real.as();
    b.get("/settings/");
    // On with an empty port: the default.
    auto r = b.post("/users/network", form({{"network_on", "1"}, {"network_port", ""}}));
    ASSERT_EQ(r.status, 302);
    auto cfg = network::load_config(folder);
    EXPECT_TRUE(cfg.on);
    EXPECT_EQ(cfg.port, 5443);
    EXPECT_EQ(opened, std::vector<int>{5443});
    auto f = real.flashes(b);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].second, "success");
    // rfind with position 0 tests only the start of the text, and the address that follows is left
    // open.
    EXPECT_EQ(
        f[0].first.rfind("The other computers in the office can now use Tallyworth at https://", 0),
        0u);
    EXPECT_EQ(history(), 1);
    {
        auto c = db::connect(real.db_path);
        auto row =
            c.query("SELECT old_value, new_value FROM change_log WHERE field='office_network'");
        // Nothing was stored before the first post, so the old value shows the defaults: off, port
        // 5443.
        EXPECT_EQ(row[0].text("old_value"), "off 5443");
        EXPECT_EQ(row[0].text("new_value"), "on 5443");
    }
    // The same again: no history row, no restart, the message again.
    b.post("/users/network", form({{"network_on", "1"}, {"network_port", " 5443 "}}));
    // " 5443 " is trimmed to the port already stored, so it counts as no change.
    EXPECT_EQ(history(), 1);
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(real.flashes(b)[0].second, "success");
    // Another port: stopped and started on it.
    b.post("/users/network", form({{"network_on", "1"}, {"network_port", "1024"}}));
    EXPECT_EQ(opened, (std::vector<int>{5443, 1024}));
    // One stop for two starts: the listener on 5443 was closed when the port moved to 1024.
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(network::info(*real.app)["port_now"], 1024);
    // Reading the messages uses them up, which lets the exact comparison after the next post see
    // that post's message alone.
    real.flashes(b);
    // Off.
    b.post("/users/network", form({{"network_port", "1024"}}));
    EXPECT_FALSE(web::network_running(*real.app));
    // The second stop is the listener on 1024. A form without network_on means off, as an unticked
    // box isn't sent.
    EXPECT_EQ(closed, 2);
    EXPECT_EQ(
        real.flashes(b),
        (Flashes{{"Office network off: Tallyworth answers only on this computer.", "success"}}));
    // Three rows for four posts: on at 5443, moved to 1024, then off. The repeated post added
    // none.
    EXPECT_EQ(history(), 3);
}

TEST_F(NetworkPage, TurningOnAgainMendsACertificateMadeWhileTheClockWasAhead) {
    auto b = real.as();
    b.get("/settings/");
    const auto ahead = std::chrono::system_clock::now() + std::chrono::hours(30);
    // The hook refers to a local variable, so it has to be cleared before this test ends. Clearing
    // it also brings back the real time, against which the new certificate starts in the future.
    network::testing::set_clock([&] { return ahead; });
    b.post("/users/network", form({{"network_on", "1"}, {"network_port", "6003"}}));
    network::testing::set_clock(nullptr);
    real.flashes(b);
    const std::string old_fp = network::fingerprint(folder + "/" + network::CA_CERT);
    auto page = b.get("/users/");
    EXPECT_NE(page.body.find("the office certificate is not valid yet"), std::string::npos);

    // The same switch and port posted again: started afresh with certificates made again.
    b.post("/users/network", form({{"network_on", "1"}, {"network_port", "6003"}}));
    EXPECT_EQ(real.flashes(b)[0].second, "success");
    // An unchanged post normally leaves the listener alone; here the same port is opened twice
    // because the certificate had to be replaced.
    EXPECT_EQ(opened, (std::vector<int>{6003, 6003}));
    EXPECT_NE(network::fingerprint(folder + "/" + network::CA_CERT), old_fp);
    page = b.get("/users/");
    EXPECT_EQ(page.body.find("not valid yet"), std::string::npos);
    EXPECT_NE(page.body.find("Answering on port 6003"), std::string::npos);
}

TEST_F(NetworkPage, AFailedStartKeepsTheSwitchOnAndSaysWhy) {
    refuse = true;
    auto b = real.as();
    b.get("/settings/");
    // 65535 is the highest port accepted, so the post passes the range check and fails only when
    // the opener throws.
    b.post("/users/network", form({{"network_on", "1"}, {"network_port", "65535"}}));
    auto f = real.flashes(b);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].second, "error");
    EXPECT_EQ(
        f[0].first.rfind("Tallyworth couldn't answer on the office network on port 65535: ", 0),
        0u);
    // The choice is stored even though the start failed, so the stored switch and the running
    // state can differ.
    EXPECT_TRUE(network::load_config(folder).on);
    EXPECT_FALSE(web::network_running(*real.app));
    EXPECT_EQ(network::info(*real.app)["error"], f[0].first);
}

TEST_F(NetworkPage, CertificateOnlyOnceMadeAndOnlyForTheOwner) {
    auto b = real.as();
    b.get("/settings/");
    auto r = b.get("/users/office-certificate.crt");
    ASSERT_EQ(r.status, 302);
    EXPECT_EQ(real.flashes(b),
              (Flashes{{"Turn the office network on first; the office certificate is made then.",
                        "error"}}));
    // Turning the network on makes the office certificate; the download is its DER form, as the
    // openssl tool writes it.
    b.post("/users/network", form({{"network_on", "1"}, {"network_port", "5443"}}));
    real.flashes(b);
    const std::string ca = (std::filesystem::path(folder) / "office-ca.crt").string();
    const std::string der_file = (std::filesystem::path(folder) / "ca.der").string();
    ASSERT_EQ(
        std::system(("openssl x509 -outform DER -in '" + ca + "' -out '" + der_file + "'").c_str()),
        0);
    // Binary mode and the iterator copy keep every byte, including zero bytes that would end a C
    // string.
    std::ifstream in(der_file, std::ios::binary);
    const std::string der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    r = b.get("/users/office-certificate.crt");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body, der);
    EXPECT_EQ(r.header("Content-Type"), "application/x-x509-ca-cert");
    EXPECT_EQ(r.header("Content-Disposition"),
              "attachment; filename=Tallyworth-office-certificate.crt");
    // 32 * 3 - 1 = 95 characters: 32 two-character groups with 31 separators between them.
    EXPECT_EQ(network::info(*real.app)["fingerprint"].get<std::string>().size(), 32u * 3 - 1);

    real.add_person("pat", "payroll", "given password 1", false);
    auto pat = real.as("pat", "payroll");
    pat.get("/settings/security");
    EXPECT_EQ(pat.get("/users/office-certificate.crt").status, 302);
    // Had this been accepted, it would have turned the network off and stored 6001, so the two
    // checks after it cover both halves of the setting.
    EXPECT_EQ(pat.post("/users/network", form({{"network_port", "6001"}})).status, 302);
    EXPECT_TRUE(network::load_config(folder).on);
    EXPECT_EQ(network::load_config(folder).port, 5443);
}

TEST_F(NetworkPage, UsersPageShowsTheSectionInEachState) {
    auto b = real.as();
    b.get("/settings/");
    auto page = b.get("/users/");
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("id=\"office-network\""), std::string::npos);
    EXPECT_NE(page.body.find("action=\"/users/network\""), std::string::npos);
    EXPECT_NE(page.body.find("name=\"network_port\" value=\"5443\""), std::string::npos);
    EXPECT_NE(page.body.find(">Off<"), std::string::npos);
    EXPECT_EQ(page.body.find("network_on\" value=\"1\" checked"), std::string::npos);

    b.post("/users/network", form({{"network_on", "1"}, {"network_port", "6001"}}));
    real.flashes(b);
    page = b.get("/users/");
    EXPECT_NE(page.body.find("Answering on port 6001"), std::string::npos);
    EXPECT_NE(page.body.find("network_on\" value=\"1\" checked"), std::string::npos);
    EXPECT_NE(page.body.find(":6001</code>"), std::string::npos);

    // A start that failed: the switch stays on and the page says why.
    network::stop(*real.app);
    refuse = true;
    b.post("/users/network", form({{"network_on", "1"}, {"network_port", "6002"}}));
    real.flashes(b);
    page = b.get("/users/");
    EXPECT_NE(page.body.find("Not answering"), std::string::npos);
    // The page escapes the apostrophe, so the text is searched for in its escaped form.
    EXPECT_NE(page.body.find("couldn&#39;t answer on the office network on port 6002"),
              std::string::npos);
}

TEST(NetworkConfig, StoredValuesOutOfRangeFallBack) {
    testing_frame::TempDir dir;
    const std::string folder = dir.path().string();
    // A port given as text is read as a number, and 1 counts as on. 80 and 70000 fall back to 5443
    // without touching the switch, while 0 is kept as 0. Text that isn't JSON gives off and 5443.
    struct Case {
        std::string text;
        bool on;
        int port;
    } cases[] = {{R"({"on": true, "port": 6000})", true, 6000},
                 {R"({"on": true, "port": "6000"})", true, 6000},
                 {R"({"on": false, "port": 80})", false, 5443},
                 {R"({"on": 1, "port": 0})", true, 0},
                 {R"({"on": true, "port": 70000})", true, 5443},
                 {"not json", false, 5443}};
    for (const auto& c : cases) {
        // The unnamed stream closes at the end of this statement, so the text is on disk before it
        // is loaded. Opening it also empties what the previous case wrote.
        std::ofstream(dir.path() / "network.json") << c.text;
        auto cfg = network::load_config(folder);
        EXPECT_EQ(cfg.on, c.on) << c.text;
        EXPECT_EQ(cfg.port, c.port) << c.text;
    }
    network::save_config(folder, true, 1234);
    EXPECT_TRUE(network::load_config(folder).on);
    EXPECT_EQ(network::load_config(folder).port, 1234);
}

} // namespace
