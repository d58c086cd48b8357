// A certificate authority of a test's own and a server certificate it signs for the names
// given, made with the openssl command in a folder of the test's, for the servers the tests
// start on loopback. A client that trusts that authority checks the certificate as it would a
// real site's; one that doesn't, or that asks for another name, refuses it.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace tw::testing {

struct LoopbackCert {
    std::string ca;   // the authority's certificate, the file a client trusts
    std::string cert; // the server's certificate
    std::string key;  // the server's private key
};

// Runs a program with its output thrown away; std::runtime_error when it fails.
inline void run_quietly(std::vector<std::string> argv) {
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) {
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(argv[0] + " failed");
}

inline LoopbackCert make_loopback_cert(const std::filesystem::path& folder,
                                       const std::vector<std::string>& names = {"localhost",
                                                                                "127.0.0.1"}) {
    std::filesystem::create_directories(folder);
    const auto at = [&](const char* name) { return (folder / name).string(); };
    const auto openssl = [](std::vector<std::string> args) {
        args.insert(args.begin(), "/usr/bin/openssl");
        run_quietly(std::move(args));
    };
    const auto new_key = [&](const std::string& path) {
        openssl(
            {"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", path});
    };
    LoopbackCert c{at("ca.pem"), at("cert.pem"), at("key.pem")};
    new_key(at("ca-key.pem"));
    openssl({"req", "-x509", "-new", "-key", at("ca-key.pem"), "-out", c.ca, "-days", "2", "-subj",
             "/CN=Tallyworth test server authority", "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
    new_key(c.key);
    std::string sans;
    for (const auto& n : names) {
        const bool ip = n.find_first_not_of("0123456789.") == std::string::npos ||
                        n.find(':') != std::string::npos;
        sans += (sans.empty() ? "" : ",") + std::string(ip ? "IP:" : "DNS:") + n;
    }
    {
        std::ofstream ext(at("server.ext"));
        ext << "basicConstraints=CA:FALSE\n"
               "keyUsage=critical,digitalSignature,keyEncipherment\n"
               "extendedKeyUsage=serverAuth\n"
               "subjectAltName="
            << sans << "\n";
    }
    openssl({"req", "-new", "-key", c.key, "-out", at("server.csr"), "-subj", "/CN=" + names[0]});
    openssl({"x509", "-req", "-in", at("server.csr"), "-CA", c.ca, "-CAkey", at("ca-key.pem"),
             "-CAcreateserial", "-out", c.cert, "-days", "2", "-extfile", at("server.ext")});
    return c;
}

} // namespace tw::testing
