// The office certificate authority and server certificate: what they hold (read back with the
// openssl tool), that the authority vouches only for this office, when each is made again, and
// that a program killed while writing them leaves a pair that works or is made again.
#include "office/certificates.hpp"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "support/outside_tools.hpp"
#include "support/temp_folder.hpp"

using namespace tw;
namespace fs = std::filesystem;
using tw::testing::run_in;
using tw::testing::shell_word;
using Names = std::vector<std::string>;

namespace {

using Clock = std::chrono::system_clock;

// Binary mode keeps the bytes exactly as stored, which the DER comparison and the old-against-new
// comparisons rely on. A file that can't be opened gives an empty string, not an error.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test a temporary folder of its own, plus helpers that look at the files there through
// the openssl tool or byte for byte. Tests change the clock and the write hook through
// network::testing, and both outlive a test body unless they are taken out again.
struct Certificates : ::testing::Test {
    tw::testing::TempDir dir{"tw-certs-"};
    // Has to stay below `dir`: members are initialised in the order they are declared, and this
    // one reads the path.
    std::string folder = dir.path().string();

    // The hooks capture locals of the test body by reference (`at`, `ahead`, `points`), and those
    // are gone by the time this runs. A hook left in place would reach into dead variables during
    // the next test.
    void TearDown() override {
        network::testing::set_clock(nullptr);
        network::testing::at_write_point(nullptr);
    }
    std::string file(const char* name) const { return dir.file(name); }
    // Uses EXPECT and not ASSERT because gtest's ASSERT macros only work in functions returning
    // void. After a failure the caller still gets the tool's output to search.
    std::string text_of(const char* name) {
        auto r = run_in(dir, "openssl x509 -noout -text -in " + shell_word(file(name)));
        EXPECT_EQ(r.code, 0) << r.out;
        return r.out;
    }
    // Checks `cert` against the authority now in the folder and returns what the tool printed.
    // Callers look for ": OK", which openssl writes after the file name on success. `extra` goes
    // in unquoted so that it can hold an option and its value, such as "-verify_hostname
    // reception"; `cert` is quoted as one word.
    std::string verify(const std::string& extra, const std::string& cert) {
        return run_in(dir, "openssl verify -CAfile " + shell_word(file(network::CA_CERT)) + " " +
                               extra + " " + shell_word(cert))
            .out;
    }
    // A snapshot of the four files by name. A missing file gets no entry, so comparing two
    // snapshots compares both which files exist and their bytes, and `at()` throws for a file that
    // should be there and isn't.
    std::map<std::string, std::string> files() {
        std::map<std::string, std::string> out;
        for (const char* n : {network::CA_CERT, network::CA_KEY, network::CERT, network::KEY})
            if (fs::exists(file(n)))
                out[n] = slurp(file(n));
        return out;
    }
};

// The line after `heading` in openssl's text, without its indent.
std::string after(const std::string& text, const std::string& heading) {
    auto at = text.find(heading);
    if (at == std::string::npos)
        return "(no " + heading + ")";
    // openssl puts an extension's value on the line below its heading. For "X509v3 Basic
    // Constraints: critical" the search goes on to the next newline, takes the whole line after
    // it, and drops the leading spaces to leave "CA:TRUE, pathlen:0".
    auto start = text.find('\n', at) + 1;
    auto end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    return line.substr(line.find_first_not_of(' '));
}

// The end of validity in seconds since 1970. Certificate times are in UTC, so the broken-down time
// goes through timegm; mktime would shift it by the local time zone and break the to-the-second
// checks.
std::time_t not_after(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    std::tm tm{};
    ASN1_TIME_to_tm(X509_get0_notAfter(x), &tm);
    // X509_get0_notAfter lends a pointer into the certificate, so the time must be converted
    // before this frees it.
    X509_free(x);
    return ::timegm(&tm);
}

// The start of validity, worked out in the same way as not_after, in UTC seconds.
std::time_t not_before(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    std::tm tm{};
    ASN1_TIME_to_tm(X509_get0_notBefore(x), &tm);
    X509_free(x);
    return ::timegm(&tm);
}

// Whether the key file belongs to the certificate file.
bool pair_matches(const std::string& cert_path, const std::string& key_path) {
    FILE* c = std::fopen(cert_path.c_str(), "rb");
    FILE* k = std::fopen(key_path.c_str(), "rb");
    // Either file may be missing, for instance after a kill. That counts as no match, and
    // whichever file did open is closed first.
    if (!c || !k) {
        if (c)
            std::fclose(c);
        if (k)
            std::fclose(k);
        return false;
    }
    X509* x = PEM_read_X509(c, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_PrivateKey(k, nullptr, nullptr, nullptr);
    std::fclose(c);
    std::fclose(k);
    // A file that holds no readable PEM gives a null pointer, which ends the test here as false.
    // X509_check_private_key compares the certificate's public key with the key's own, and only 1
    // means they belong together.
    const bool ok = x && key && X509_check_private_key(x, key) == 1;
    // Both free functions accept null, so a failed read needs no branch of its own.
    X509_free(x);
    EVP_PKEY_free(key);
    return ok;
}

TEST_F(Certificates, ServerNamesAndAddressesComeSortedAfterTheCommonName) {
    auto paths = network::ensure_certificates(folder, Names{"reception", "accounts"},
                                              Names{"192.168.1.5", "10.0.0.2", "10.0.0.12"});
    EXPECT_EQ(paths.ca, file(network::CA_CERT));
    EXPECT_EQ(paths.cert, file(network::CERT));
    EXPECT_EQ(paths.key, file(network::KEY));
    const std::string leaf = text_of(network::CERT);
    EXPECT_NE(leaf.find("Subject: CN = reception\n"), std::string::npos) << leaf;
    EXPECT_EQ(after(leaf, "X509v3 Subject Alternative Name:"),
              "DNS:accounts, DNS:localhost, DNS:reception, IP Address:10.0.0.12, IP "
              "Address:10.0.0.2, IP Address:127.0.0.1, IP Address:192.168.1.5");
    // Reading the names back from the certificate gives the added localhost entries too, not just
    // the ones passed in.
    const auto covered = network::covered(paths.cert);
    EXPECT_EQ(covered.names, (std::set<std::string>{"accounts", "localhost", "reception"}));
    EXPECT_EQ(covered.addresses,
              (std::set<std::string>{"10.0.0.12", "10.0.0.2", "127.0.0.1", "192.168.1.5"}));
}

TEST_F(Certificates, WithoutNamesTheServerIsLocalhostAlone) {
    network::ensure_certificates(folder, Names{}, Names{});
    const std::string leaf = text_of(network::CERT);
    EXPECT_NE(leaf.find("Subject: CN = localhost\n"), std::string::npos) << leaf;
    EXPECT_EQ(after(leaf, "X509v3 Subject Alternative Name:"),
              "DNS:localhost, IP Address:127.0.0.1");
}

// Names are compared and written in lower case, so "Front" and "front" become one entry, and the
// localhost pair that is added anyway doesn't appear a second time.
TEST_F(Certificates, NamesGivenTwiceOrWithLocalhostAreListedOnce) {
    network::ensure_certificates(folder, Names{"Front", "front", "localhost"}, Names{"127.0.0.1"});
    EXPECT_EQ(after(text_of(network::CERT), "X509v3 Subject Alternative Name:"),
              "DNS:front, DNS:localhost, IP Address:127.0.0.1");
}

TEST_F(Certificates, TheExtensionsAreTheTabledOnesInOrder) {
    network::ensure_certificates(folder, Names{"reception"}, Names{"192.168.1.5"});
    const std::string ca = text_of(network::CA_CERT);
    EXPECT_NE(ca.find("Issuer: O = Tallyworth office, CN = Tallyworth office certificate ("),
              std::string::npos)
        << ca;
    EXPECT_NE(ca.find("Signature Algorithm: ecdsa-with-SHA256"), std::string::npos);
    EXPECT_NE(ca.find("ASN1 OID: prime256v1"), std::string::npos);
    EXPECT_NE(ca.find("Version: 3 (0x2)"), std::string::npos);
    // Positions in the text stand for the order of the extensions in the certificate.
    const auto bc = ca.find("X509v3 Basic Constraints: critical");
    const auto ku = ca.find("X509v3 Key Usage: critical");
    const auto cku = ca.find("X509v3 Extended Key Usage:");
    const auto ski = ca.find("X509v3 Subject Key Identifier:");
    const auto nc = ca.find("X509v3 Name Constraints: critical");
    // Only the last position needs its own check. npos is the largest value, so a missing earlier
    // heading makes one of the "less than" steps below false, but a missing last one would let the
    // chain pass.
    ASSERT_NE(nc, std::string::npos) << ca;
    EXPECT_TRUE(bc < ku && ku < cku && cku < ski && ski < nc) << ca;
    EXPECT_EQ(after(ca, "X509v3 Basic Constraints: critical"), "CA:TRUE, pathlen:0");
    EXPECT_EQ(after(ca, "X509v3 Key Usage: critical"),
              "Digital Signature, Certificate Sign, CRL Sign");
    EXPECT_EQ(ca.find("Authority Key Identifier"), std::string::npos);
    EXPECT_EQ(ca.find("Subject Alternative Name"), std::string::npos);
    EXPECT_EQ(after(ca, "X509v3 Extended Key Usage:"), "TLS Web Server Authentication");
    // Cuts out the name constraints alone. "Signature Algorithm" also appears near the top of the
    // text, so the search starts at `nc` and finds the one after the extensions. Without the cut,
    // a name printed elsewhere could satisfy the checks below.
    const std::string constraints = ca.substr(nc, ca.find("Signature Algorithm", nc) - nc);
    for (const char* permitted :
         {"DNS:reception", "DNS:localhost", "IP:10.0.0.0/255.0.0.0", "IP:172.16.0.0/255.240.0.0",
          "IP:192.168.0.0/255.255.0.0", "IP:169.254.0.0/255.255.0.0", "IP:127.0.0.0/255.0.0.0"})
        EXPECT_NE(constraints.find(permitted), std::string::npos) << permitted << constraints;

    const std::string leaf = text_of(network::CERT);
    const auto lbc = leaf.find("X509v3 Basic Constraints: critical");
    const auto lku = leaf.find("X509v3 Key Usage: critical");
    const auto eku = leaf.find("X509v3 Extended Key Usage:");
    const auto san = leaf.find("X509v3 Subject Alternative Name:");
    const auto aki = leaf.find("X509v3 Authority Key Identifier:");
    // As with the authority, the last heading is checked by itself because npos would pass the
    // ordering test.
    ASSERT_NE(aki, std::string::npos) << leaf;
    EXPECT_TRUE(lbc < lku && lku < eku && eku < san && san < aki) << leaf;
    EXPECT_EQ(after(leaf, "X509v3 Basic Constraints: critical"), "CA:FALSE");
    EXPECT_EQ(after(leaf, "X509v3 Key Usage: critical"), "Digital Signature");
    EXPECT_EQ(after(leaf, "X509v3 Extended Key Usage:"), "TLS Web Server Authentication");
    EXPECT_EQ(leaf.find("Subject Key Identifier"), std::string::npos);
    EXPECT_NE(leaf.find("Issuer: O = Tallyworth office, CN = Tallyworth office certificate ("),
              std::string::npos);
    // The leaf names its authority by the authority's own key identifier.
    std::string aki_value = after(leaf, "X509v3 Authority Key Identifier:");
    // Some versions of the tool write "keyid:" before the value and some don't. rfind from
    // position 0 tests for a prefix, and 6 is that prefix's length.
    if (aki_value.rfind("keyid:", 0) == 0)
        aki_value = aki_value.substr(6);
    EXPECT_EQ(aki_value, after(ca, "X509v3 Subject Key Identifier:"));
}

TEST_F(Certificates, AStandardValidationAcceptsTheServerAtEachNameAndAddress) {
    network::ensure_certificates(folder, Names{"reception", "reception.corp.example"},
                                 Names{"192.168.1.5"});
    const std::string leaf = file(network::CERT);
    for (const std::string check :
         {"-purpose sslserver", "-verify_hostname reception", "-verify_hostname localhost",
          "-verify_hostname reception.corp.example", "-verify_ip 192.168.1.5",
          "-verify_ip 127.0.0.1"})
        EXPECT_NE(verify(check, leaf).find(": OK"), std::string::npos) << check;
    // A name the certificate doesn't list is refused, which shows that the hostname option really
    // decides the results above.
    EXPECT_EQ(verify("-verify_hostname accounts", leaf).find(": OK"), std::string::npos);
}

TEST_F(Certificates, TheAuthorityCantVouchForAnyOtherSite) {
    network::ensure_certificates(folder, Names{"reception"}, Names{});
    // Its own key signs a certificate for a bank and for a public address: both are refused.
    for (const std::string& san : {std::string("DNS:bank.example"), std::string("IP:8.8.8.8"),
                                   std::string("DNS:reception.evil.example")}) {
        // The same four file names are used in each round and overwritten, so each verdict is
        // about the certificate just signed.
        const std::string csr = dir.file("other.csr"), crt = dir.file("other.crt"),
                          key = dir.file("other.key"), ext = dir.file("other.ext");
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // openssl reads it.
        std::ofstream(ext) << "subjectAltName=" << san << "\n";
        auto made = run_in(
            dir, "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 "
                 "-nodes -subj /CN=other -keyout " +
                     shell_word(key) + " -out " + shell_word(csr) + " && openssl x509 -req -in " +
                     shell_word(csr) + " -CA " + shell_word(file(network::CA_CERT)) + " -CAkey " +
                     shell_word(file(network::CA_KEY)) + " -CAcreateserial -days 30 -extfile " +
                     shell_word(ext) + " -out " + shell_word(crt));
        // Signing has to succeed. Name constraints are not applied when a certificate is signed
        // but when it is validated, so the refusal must come from verify below.
        ASSERT_EQ(made.code, 0) << made.out;
        const std::string out = verify("", crt);
        EXPECT_EQ(out.find(": OK"), std::string::npos) << san << out;
        // openssl reports a name outside the constraints as a "permitted subtree violation".
        // Looking for that word makes sure the refusal is about the name and not, say, a bad
        // signature. "reception.evil.example" falls here as well: a permitted "reception" covers
        // names that end in it, not names that begin with it.
        EXPECT_NE(out.find("subtree"), std::string::npos) << san << out;
    }
}

TEST_F(Certificates, TheAuthorityVouchesForWebServersOnly) {
    network::ensure_certificates(folder, Names{"reception"}, Names{});
    // The office server itself: a web server, and nothing else.
    const std::string leaf = file(network::CERT);
    // The accepted purpose comes first, so the refusals that follow can't be put down to a broken
    // chain.
    EXPECT_NE(verify("-purpose sslserver", leaf).find(": OK"), std::string::npos);
    for (const char* other : {"-purpose sslclient", "-purpose smimesign", "-purpose smimeencrypt",
                              "-purpose timestampsign"})
        EXPECT_EQ(verify(other, leaf).find(": OK"), std::string::npos) << other;
    // Its key, copied, signs certificates of other kinds for this very computer: refused.
    const std::vector<std::pair<std::string, std::string>> kinds = {
        {"emailProtection", "-purpose smimesign"},
        {"clientAuth", "-purpose sslclient"},
    };
    for (const auto& [usage, purpose] : kinds) {
        const std::string csr = dir.file("other.csr"), crt = dir.file("other.crt"),
                          key = dir.file("other.key"), ext = dir.file("other.ext");
        // The name is one the authority may vouch for and the certificate itself claims the
        // purpose being tested. That leaves the authority's own extended key usage, web servers
        // only, as the ground for refusal.
        std::ofstream(ext) << "subjectAltName=DNS:reception\nkeyUsage=critical,digitalSignature\n"
                           << "extendedKeyUsage=" << usage << "\n";
        auto made = run_in(
            dir, "openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 "
                 "-nodes -subj /CN=reception -keyout " +
                     shell_word(key) + " -out " + shell_word(csr) + " && openssl x509 -req -in " +
                     shell_word(csr) + " -CA " + shell_word(file(network::CA_CERT)) + " -CAkey " +
                     shell_word(file(network::CA_KEY)) + " -CAcreateserial -days 30 -extfile " +
                     shell_word(ext) + " -out " + shell_word(crt));
        ASSERT_EQ(made.code, 0) << made.out;
        const std::string out = verify(purpose, crt);
        EXPECT_EQ(out.find(": OK"), std::string::npos) << usage << out;
    }
}

TEST_F(Certificates, AnAuthorityNotHeldToWebServersIsMadeAgain) {
    network::ensure_certificates(folder, Names{"reception"}, Names{});
    // An authority as one made before: the same key and name constraints, no key purposes.
    auto r =
        run_in(dir, "openssl req -x509 -new -key " + shell_word(file(network::CA_KEY)) +
                        " -subj '/O=Tallyworth office/CN=Tallyworth office certificate (reception)'"
                        " -days 3650 -addext 'basicConstraints=critical,CA:TRUE,pathlen:0'"
                        " -addext 'keyUsage=critical,digitalSignature,keyCertSign,cRLSign'"
                        " -addext 'nameConstraints=critical,permitted;DNS:reception,permitted;"
                        "DNS:localhost' -out " +
                        shell_word(file(network::CA_CERT)));
    ASSERT_EQ(r.code, 0) << r.out;
    // Confirms that the replacement authority really lacks the purposes. Otherwise the rest of the
    // test would prove nothing about them.
    ASSERT_EQ(text_of(network::CA_CERT).find("Extended Key Usage"), std::string::npos);
    const std::string old_ca = slurp(file(network::CA_CERT));
    network::ensure_certificates(folder, Names{"reception"}, Names{});
    EXPECT_NE(slurp(file(network::CA_CERT)), old_ca);
    EXPECT_EQ(after(text_of(network::CA_CERT), "X509v3 Extended Key Usage:"),
              "TLS Web Server Authentication");
    // The server certificate has to validate against the new authority file, so replacing the
    // authority must leave a server certificate that chains to it.
    EXPECT_NE(verify("-purpose sslserver", file(network::CERT)).find(": OK"), std::string::npos);
}

TEST_F(Certificates, FingerprintAndDownloadMatchTheOpensslTool) {
    network::ensure_certificates(folder, Names{"reception"}, Names{});
    const std::string fp = network::fingerprint(file(network::CA_CERT));
    // A SHA-256 digest is 32 bytes: 64 hex digits and 31 colons between the pairs make 95
    // characters.
    ASSERT_EQ(fp.size(), 95u);
    // Each group is two digits and a colon, so the colons sit at indexes 2, 5, 8 and so on up to
    // 92, and the last pair has none after it.
    for (std::size_t i = 0; i < fp.size(); ++i)
        if (i % 3 == 2)
            EXPECT_EQ(fp[i], ':') << fp;
        else
            EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(fp[i])) ||
                        (fp[i] >= 'A' && fp[i] <= 'F'))
                << fp;
    auto r = run_in(dir, "openssl x509 -noout -fingerprint -sha256 -in " +
                             shell_word(file(network::CA_CERT)));
    // The tool writes the same 32 pairs after its own label (its case varies by version).
    ASSERT_NE(r.out.find('='), std::string::npos) << r.out;
    // Compares from just past the '=' so that the label doesn't matter. The tool ends its line
    // with a newline, which the fingerprint itself doesn't have.
    EXPECT_EQ(r.out.substr(r.out.find('=') + 1), fp + "\n");
    r = run_in(dir, "openssl x509 -outform DER -in " + shell_word(file(network::CA_CERT)) +
                        " -out " + shell_word(dir.file("ca.der")));
    ASSERT_EQ(r.code, 0) << r.out;
    // The download is the certificate's DER bytes, converted from the PEM file on disk, and must
    // equal the tool's conversion byte for byte.
    EXPECT_EQ(network::ca_der(folder), slurp(dir.file("ca.der")));

    // Two failures that callers can tell apart: no file at all is a filesystem_error, while a file
    // that holds no certificate is a CertificateError.
    tw::testing::TempDir empty;
    EXPECT_THROW(network::ca_der(empty.path().string()), fs::filesystem_error);
    std::ofstream(empty.file(network::CA_CERT)) << "not a certificate";
    EXPECT_THROW(network::ca_der(empty.path().string()), network::CertificateError);
}

TEST_F(Certificates, KeysAreTheOwnersAloneAndFirstMakingWritesAllFour) {
    std::vector<int> points;
    // The hook is called with a number at each point where a file is about to change or has
    // changed; here it just records them.
    network::testing::at_write_point([&](int n) { points.push_back(n); });
    network::ensure_certificates(folder, Names{"reception"}, Names{});
    // The kill test further down walks through points 1 to 8, so a change to this count has to be
    // carried over to that loop or some points go untested.
    EXPECT_EQ(points.size(), 8u);
    for (const char* key : {network::CA_KEY, network::KEY}) {
        struct stat st {};
        ASSERT_EQ(::stat(file(key).c_str(), &st), 0);
        // The mask drops the file type bits and keeps the permissions: read and write for the
        // owner, nothing for group or others.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << key;
        // The marker in two pieces: the tree itself holds no private key's header.
        // The marker in two pieces: the tree itself holds no private key's header.
        EXPECT_NE(slurp(file(key)).find(std::string("-----BEGIN PRIVATE") + " KEY-----"),
                  std::string::npos);
    }
    EXPECT_TRUE(pair_matches(file(network::CA_CERT), file(network::CA_KEY)));
    EXPECT_TRUE(pair_matches(file(network::CERT), file(network::KEY)));
    // No temporary file may remain once the making has ended normally.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

// Each change to the folder, and what it makes again: nothing, the server pair, or both.
TEST_F(Certificates, WhatIsMadeAgainAndWhatStays) {
    const Names names{"reception"}, addresses{"192.168.1.5"};
    enum Made { nothing, server, both };
    // One row of the table: `change` is done to a folder made with the usual name and address,
    // then certificates are asked for again with the row's own `names` and `addresses`.
    struct Case {
        const char* what;
        std::function<void(Certificates&)> change;
        Names names, addresses;
        Made made;
    };
    // Puts in a file from a complete set made elsewhere. It is well formed but belongs to another
    // pair, so only a check of key against certificate can notice it. copy_file refuses to replace
    // an existing file unless told to.
    auto other_key = [](Certificates& t, const char* name) {
        tw::testing::TempDir elsewhere;
        network::ensure_certificates(elsewhere.path().string(), Names{}, Names{});
        fs::copy_file(elsewhere.file(name), t.file(name), fs::copy_options::overwrite_existing);
    };
    // What is asked for may be less than what the certificate covers, so a lost address or an
    // empty list changes nothing. A new private address needs only a new server certificate, since
    // the authority already permits that range. A new name isn't among the authority's permitted
    // names, so both pairs are made again. Damage to the authority's files also costs the server
    // pair, which that authority signed.
    const std::vector<Case> cases = {
        {"the same again", [](Certificates&) {}, names, addresses, nothing},
        {"a name in capitals", [](Certificates&) {}, Names{"RECEPTION"}, addresses, nothing},
        {"an address the computer no longer has", [](Certificates&) {}, names, Names{}, nothing},
        {"no names asked for", [](Certificates&) {}, Names{}, Names{}, nothing},
        {"a new address", [](Certificates&) {}, names, Names{"192.168.1.5", "10.0.0.7"}, server},
        {"the server key gone", [](Certificates& t) { fs::remove(t.file(network::KEY)); }, names,
         addresses, server},
        {"the server key of another pair", [&](Certificates& t) { other_key(t, network::KEY); },
         names, addresses, server},
        {"the server certificate damaged",
         [](Certificates& t) { std::ofstream(t.file(network::CERT)) << "-----BEGIN CERT"; }, names,
         addresses, server},
        {"the authority's key gone", [](Certificates& t) { fs::remove(t.file(network::CA_KEY)); },
         names, addresses, both},
        {"the authority's key of another pair",
         [&](Certificates& t) { other_key(t, network::CA_KEY); }, names, addresses, both},
        {"the authority's certificate not PEM",
         [](Certificates& t) { std::ofstream(t.file(network::CA_CERT)) << "hello"; }, names,
         addresses, both},
        {"a renamed computer", [](Certificates&) {}, Names{"front-desk"}, addresses, both},
    };
    for (const auto& c : cases) {
        for (const auto& e : fs::directory_iterator(folder))
            fs::remove(e.path());
        // Each row starts from an emptied folder and a fresh set, so no row depends on the one
        // before it.
        network::ensure_certificates(folder, names, addresses);
        const auto before = files();
        c.change(*this);
        network::ensure_certificates(folder, c.names, c.addresses);
        const auto now = files();
        // A pair counts as the same only if both its files are unchanged. `at()` also makes the
        // test fail if any of the four is missing afterwards.
        const bool ca_same = now.at(network::CA_CERT) == before.at(network::CA_CERT) &&
                             now.at(network::CA_KEY) == before.at(network::CA_KEY);
        const bool leaf_same = now.at(network::CERT) == before.at(network::CERT) &&
                               now.at(network::KEY) == before.at(network::KEY);
        // For `nothing` both flags must be true, for `server` only the authority's, and for `both`
        // neither.
        EXPECT_EQ(ca_same, c.made != both) << c.what;
        EXPECT_EQ(leaf_same, c.made == nothing) << c.what;
        EXPECT_TRUE(pair_matches(file(network::CA_CERT), file(network::CA_KEY))) << c.what;
        EXPECT_TRUE(pair_matches(file(network::CERT), file(network::KEY))) << c.what;
        EXPECT_NE(verify("-purpose sslserver", file(network::CERT)).find(": OK"), std::string::npos)
            << c.what;
    }
}

TEST_F(Certificates, ValidityIsCountedInWholeDaysFromTheTimeOfMaking) {
    // A whole second, because certificate times carry no fractions and the checks below are exact.
    const auto t0 = Clock::from_time_t(1893456000); // 2030-01-01 00:00:00 UTC
    Clock::time_point at = t0;
    // The hook reads `at` by reference, so assigning to `at` later moves the time without setting
    // the hook again.
    network::testing::set_clock([&] { return at; });
    network::ensure_certificates(folder, Names{"reception"}, Names{});
    const std::time_t made = Clock::to_time_t(t0);
    // 3,650 days of 86,400 seconds, counted from the time of making and not from the slightly
    // earlier start.
    EXPECT_EQ(not_after(file(network::CA_CERT)) - made, 315360000);
    // Validity starts five minutes before the making, so a computer whose clock is a little behind
    // can already accept the certificate.
    EXPECT_EQ(not_before(file(network::CA_CERT)), made - 300);
    EXPECT_EQ(not_before(file(network::CERT)), made - 300);
    EXPECT_EQ(not_after(file(network::CERT)) - made, 820 * 86400);
    const std::time_t ca_end = not_after(file(network::CA_CERT));

    // 3,000 days left on the authority: a new server certificate runs its 820 days.
    at = t0 + std::chrono::hours(24 * 650);
    // Removing the server key forces a new server pair while the authority stays, which lets the
    // new end date be compared with the authority's remaining time.
    fs::remove(file(network::KEY));
    network::ensure_certificates(folder, Names{"reception"}, Names{});
    EXPECT_EQ(not_after(file(network::CERT)), Clock::to_time_t(at) + 820 * 86400);
    EXPECT_EQ(not_after(file(network::CA_CERT)), ca_end);

    // 300 days left: the server certificate ends with its authority, to the second.
    at = t0 + std::chrono::hours(24 * 3350);
    fs::remove(file(network::KEY));
    network::ensure_certificates(folder, Names{"reception"}, Names{});
    // 3,650 less 3,350 days leaves 300, fewer than the usual 820, so the authority's end is the
    // limit. A server certificate outliving its authority would be no use after that date.
    EXPECT_EQ(not_after(file(network::CERT)), ca_end);
    EXPECT_EQ(not_after(file(network::CA_CERT)), ca_end);

    // Exactly 60 days left keeps both; a second less makes both again.
    at = Clock::from_time_t(ca_end - 60 * 86400);
    auto before = files();
    // The server certificate made above ends together with the authority, so both have exactly 60
    // days left here and both sit on the limit.
    network::ensure_certificates(folder, Names{"reception"}, Names{});
    EXPECT_EQ(files(), before);
    at = Clock::from_time_t(ca_end - 60 * 86400 + 1);
    network::ensure_certificates(folder, Names{"reception"}, Names{});
    EXPECT_NE(files().at(network::CA_CERT), before.at(network::CA_CERT));
    EXPECT_NE(files().at(network::CERT), before.at(network::CERT));
    // The new authority's 3,650 days run from the moved clock, one second past the 60-day limit,
    // and not from the old one's end.
    EXPECT_EQ(not_after(file(network::CA_CERT)), ca_end - 60 * 86400 + 1 + 315360000);
}

TEST_F(Certificates, CertificatesMadeWhileTheClockWasAheadAreMadeAgain) {
    // `ahead` is how far the clock runs ahead while the first set is made; `made` is whether the
    // return to the real time must replace it.
    struct Case {
        const char* what;
        std::chrono::seconds ahead;
        bool made;
    };
    const std::vector<Case> cases = {
        {"a day ahead", std::chrono::hours(24), true},
        {"an hour ahead", std::chrono::hours(1), true},
        {"two minutes ahead (clocks drift)", std::chrono::minutes(2), false},
    };
    for (const auto& c : cases) {
        for (const auto& e : fs::directory_iterator(folder))
            fs::remove(e.path());
        const auto ahead = Clock::now() + c.ahead;
        network::testing::set_clock([&] { return ahead; });
        network::ensure_certificates(folder, Names{"reception"}, Names{"192.168.1.5"});
        const auto before = files();
        network::testing::set_clock(nullptr);
        // The five minutes' head start decides this. Made an hour ahead, a certificate starts 55
        // minutes from now and can't be served yet; made two minutes ahead, it started three
        // minutes ago and is fine. An empty answer means there is nothing against serving it.
        EXPECT_EQ(network::unservable(folder).empty(), !c.made) << c.what;

        network::ensure_certificates(folder, Names{"reception"}, Names{"192.168.1.5"});
        const auto now = files();
        EXPECT_EQ(now.at(network::CA_CERT) != before.at(network::CA_CERT), c.made) << c.what;
        EXPECT_EQ(now.at(network::CERT) != before.at(network::CERT), c.made) << c.what;
        const std::time_t real = Clock::to_time_t(Clock::now());
        for (const char* f : {network::CA_CERT, network::CERT}) {
            // The real time is read after the making, and the bound leaves five minutes of room,
            // so a slow run can't fail it.
            EXPECT_LE(not_before(file(f)), real + 300) << c.what << " " << f;
            // Valid a day from now as the system clock counts, by the openssl tool.
            auto r = run_in(dir, "openssl x509 -noout -checkend 86400 -in " + shell_word(file(f)));
            EXPECT_EQ(r.code, 0) << c.what << " " << f << r.out;
        }
        EXPECT_NE(verify("-purpose sslserver", file(network::CERT)).find(": OK"), std::string::npos)
            << c.what;
        EXPECT_EQ(network::unservable(folder), "") << c.what;
    }
}

TEST_F(Certificates, ACertificateThatCantBeServedIsSaidWhy) {
    // Nothing has been made in the folder yet, so the reason given is a missing file.
    EXPECT_NE(network::unservable(folder).find("missing"), std::string::npos);
    const auto ahead = Clock::now() + std::chrono::hours(48);
    network::testing::set_clock([&] { return ahead; });
    network::ensure_certificates(folder, Names{"reception"}, Names{});
    EXPECT_EQ(network::unservable(folder), "");
    network::testing::set_clock(nullptr);
    // Back on the real clock, the certificate starts 48 hours less five minutes from now.
    EXPECT_NE(network::unservable(folder).find("not valid yet"), std::string::npos);
    // The server certificate ends about 822 days from now, the 2 days ahead plus its 820, so 900
    // days is past its end but well within the authority's 3,650.
    const auto later = Clock::now() + std::chrono::hours(24 * 900);
    network::testing::set_clock([&] { return later; });
    EXPECT_NE(network::unservable(folder).find("has ended"), std::string::npos);
}

TEST_F(Certificates, EachServerCertificateHasItsOwnKeyAndSerial) {
    network::ensure_certificates(folder, Names{"reception"}, Names{});
    const auto first = files();
    // Without its key the server pair can't be kept, so the next call makes a new one.
    fs::remove(file(network::KEY));
    network::ensure_certificates(folder, Names{"reception"}, Names{});
    const auto second = files();
    EXPECT_NE(first.at(network::KEY), second.at(network::KEY));
    // Reads whichever certificate is in the folder when called, so the second serial has to be
    // taken before the first certificate is put back below.
    auto serial = [&] {
        auto r = run_in(dir, "openssl x509 -noout -serial -in " + shell_word(file(network::CERT)));
        return r.out;
    };
    const std::string s2 = serial();
    // Puts the first certificate back just to read its serial. It no longer matches the key beside
    // it, which doesn't matter for that.
    std::ofstream(file(network::CERT), std::ios::binary) << first.at(network::CERT);
    EXPECT_NE(serial(), s2);
    // At most 159 bits, and positive.
    for (const char* name : {network::CA_CERT, network::CERT}) {
        FILE* f = std::fopen(file(name).c_str(), "rb");
        X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
        std::fclose(f);
        // With a null second argument this allocates a new number, which has to be freed apart
        // from the certificate; the serial it reads from still belongs to `x`.
        BIGNUM* bn = ASN1_INTEGER_to_BN(X509_get0_serialNumber(x), nullptr);
        // With 159 bits the sign bit of a 20-byte integer stays clear. A 160th bit would need an
        // extra zero byte in DER to stay positive, making 21.
        EXPECT_LE(BN_num_bits(bn), 159);
        EXPECT_FALSE(BN_is_negative(bn));
        EXPECT_FALSE(BN_is_zero(bn));
        BN_free(bn);
        X509_free(x);
    }
}

TEST_F(Certificates, WhatCantBeWrittenIsRefusedBeforeAnyFileChanges) {
    // A name of 65 characters is one over the 64 a common name may have, the second holds a
    // non-ASCII letter, 300 is more than an address byte can be, and an address with a port isn't
    // an address. The accented name is split into two literals because the "c" and "e" after \xa9
    // would otherwise be read as more hex digits.
    const std::vector<std::pair<Names, Names>> cases = {
        {Names{std::string(65, 'a')}, Names{}},
        {Names{"r\xc3\xa9"
               "ception"},
         Names{}},
        {Names{"reception"}, Names{"300.1.1.1"}},
        {Names{"reception"}, Names{"192.168.1.5:5443"}},
    };
    for (const auto& [names, addresses] : cases) {
        tw::testing::TempDir empty;
        EXPECT_THROW(network::ensure_certificates(empty.path().string(), names, addresses),
                     network::CertificateError);
        // Not even the authority may be written: all the input has to be checked before the first
        // file is made.
        EXPECT_TRUE(fs::is_empty(empty.path()));
    }
    // The same rule for a folder already in use: a refused request leaves the four files as they
    // were, byte for byte.
    network::ensure_certificates(folder, Names{"reception"}, Names{});
    const auto before = files();
    EXPECT_THROW(network::ensure_certificates(folder, Names{"reception"}, Names{"300.1.1.1"}),
                 network::CertificateError);
    EXPECT_EQ(files(), before);
}

// A child process killed at each point where a file changes, first while making everything,
// then while renewing the server pair and while renewing the authority: each pair is then the
// earlier one or the new one, and the next start ends with two matching pairs that validate.
TEST_F(Certificates, AKillAtAnyWritePointLeavesAUsablePairOrMakesANewOne) {
    // `prepare` brings the folder to the state the child starts from, and `addresses` is what the
    // child, and later the parent, asks for.
    struct Phase {
        const char* what;
        std::function<void()> prepare;
        Names addresses;
    };
    const std::vector<Phase> phases = {
        {"first making",
         [&] {
             for (const auto& e : fs::directory_iterator(folder))
                 fs::remove(e.path());
         },
         Names{}},
        {"server renewal",
         [&] { network::ensure_certificates(folder, Names{"reception"}, Names{}); },
         Names{"10.0.0.9"}},
        {"authority renewal",
         [&] {
             // Makes sure of a complete set, then takes away the authority's key, so the next call
             // has to replace both pairs.
             network::ensure_certificates(folder, Names{"reception"}, Names{});
             fs::remove(file(network::CA_KEY));
         },
         Names{}},
    };
    for (const auto& phase : phases) {
        for (int point = 1; point <= 8; ++point) {
            phase.prepare();
            // Taken after `prepare`, so "the earlier pair" means what the child found, including
            // files that were already missing.
            const auto before = files();
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                // The hook is set in the child's copy of memory, so the parent's calls below run
                // without it. SIGKILL can't be caught: no destructor or cleanup runs, and the
                // folder stays just as it was at that point.
                network::testing::at_write_point([point](int n) {
                    if (n == point)
                        ::raise(SIGKILL);
                });
                // No exception may leave this block, or the child would carry on as a second test
                // run. _exit ends it without running destructors, which would otherwise delete the
                // folder the parent is about to examine.
                try {
                    network::ensure_certificates(folder, Names{"reception"}, phase.addresses);
                } catch (...) {
                }
                ::_exit(0);
            }
            // The parent waits for the child to be gone before it reads the folder. If a phase has
            // fewer points than the loop tries, the child simply finishes, and the checks below
            // must hold then as well.
            int status = 0;
            ::waitpid(pid, &status, 0);
            const std::string where =
                std::string(phase.what) + " at point " + std::to_string(point);
            // Each pair is the one from before or a new matching one, never one file of each.
            network::settle(folder);
            // Read after settle, so what is judged is the state it leaves, not a pair caught
            // halfway through being replaced.
            const auto after_kill = files();
            for (const auto& [key, cert] : {std::pair{network::CA_KEY, network::CA_CERT},
                                            std::pair{network::KEY, network::CERT}}) {
                // "(none)" stands for a missing file, so a file absent both before and after
                // counts as unchanged. During the first making that is what makes a still empty
                // pair the earlier one.
                auto was = [&](const char* n) {
                    return before.count(n) ? before.at(n) : std::string("(none)");
                };
                auto is = [&](const char* n) {
                    return after_kill.count(n) ? after_kill.at(n) : std::string("(none)");
                };
                // If just one of the two files changed, neither flag is true and the check fails,
                // even if both files can be read.
                const bool old_pair = is(key) == was(key) && is(cert) == was(cert);
                const bool new_pair = is(key) != was(key) && is(cert) != was(cert) &&
                                      pair_matches(file(cert), file(key));
                EXPECT_TRUE(old_pair || new_pair) << where << ": " << key << " and " << cert;
            }
            // Plays the next start after the kill: the same request, now without the hook, has to
            // end in two complete pairs from whatever was left.
            network::ensure_certificates(folder, Names{"reception"}, phase.addresses);
            EXPECT_TRUE(pair_matches(file(network::CA_CERT), file(network::CA_KEY))) << where;
            EXPECT_TRUE(pair_matches(file(network::CERT), file(network::KEY))) << where;
            EXPECT_NE(verify("-purpose sslserver", file(network::CERT)).find(": OK"),
                      std::string::npos)
                << where;
        }
    }
}

} // namespace
