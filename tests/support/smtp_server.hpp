// A real mail server on loopback for the mailer's tests: smtp_server.py (aiosmtpd) started in a
// folder of its own on a free port, stopped with the test. Each received message is read back as
// a record of its envelope, headers, text and attachments.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "store/crypto.hpp"
#include "support/child_process.hpp"
#include "support/source_dir.hpp"
#include "support/temp_folder.hpp"

namespace tw::testing {

struct ReceivedMail {
    std::string from, to, subject, body;
    nlohmann::json headers;
    struct File {
        std::string name, type, data;
    };
    std::vector<File> files;
    std::string raw;
};

class SmtpServer {
public:
    // Options of smtp_server.py: "--login", "u:p", "--tls", "starttls", "--cert", "self",
    // "--refuse", "x", "--drop", "3"
    explicit SmtpServer(std::vector<std::string> options = {}) {
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         source_path("/tests/support/smtp_server.py"), "--folder",
                                         dir_.path().string()};
        argv.insert(argv.end(), options.begin(), options.end());
        // the server's own chatter goes to a file beside its messages
        const auto log = dir_.path() / "server.log";
        pid_ = spawn_logged(argv, log);
        const auto port_file = dir_.path() / "port";
        wait_until_ready(pid_, port_file, log, "the test mail server");
        port_ = std::stoi(read_file(port_file.string()));
    }
    ~SmtpServer() { stop(); }
    SmtpServer(const SmtpServer&) = delete;
    SmtpServer& operator=(const SmtpServer&) = delete;

    int port() const { return port_; }

    // The test authority that signed the server's certificate (with "--tls"): a session that
    // trusts it accepts the server, one that doesn't refuses it.
    std::string ca_file() const { return (dir_.path() / "ca.pem").string(); }

    // One word per sign-in the server saw, in order: "tls" when it came over an encrypted
    // connection, "plain" when it did not.
    std::vector<std::string> sign_ins() const {
        const auto f = dir_.path() / "auth";
        std::vector<std::string> out;
        if (!std::filesystem::exists(f))
            return out;
        std::string word;
        for (char c : read_file(f.string())) {
            if (c == '\n') {
                out.push_back(word);
                word.clear();
            } else {
                word += c;
            }
        }
        return out;
    }

    // How many connections were made to the server so far.
    int connections() const {
        const auto f = dir_.path() / "connections";
        return std::filesystem::exists(f) ? std::stoi(read_file(f.string())) : 0;
    }

    // The messages received so far, in order.
    std::vector<ReceivedMail> mails() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
            if (e.path().extension() == ".json")
                names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        std::vector<ReceivedMail> out;
        for (const auto& n : names) {
            const auto j = nlohmann::json::parse(read_file(n));
            ReceivedMail m;
            m.from = j["mail_from"];
            m.to = j["rcpt_tos"].empty() ? "" : j["rcpt_tos"][0].get<std::string>();
            m.headers = j["headers"];
            m.subject = m.headers.value("Subject", "");
            m.body = j["body"];
            // line ends as the server stored them don't matter to the tests
            std::string plain;
            for (char c : m.body)
                if (c != '\r')
                    plain += c;
            m.body = plain;
            m.raw = j["raw"];
            for (const auto& f : j["attachments"])
                m.files.push_back({f["name"], f["type"],
                                   crypto::b64decode(f["data"].get<std::string>()).value_or("")});
            out.push_back(std::move(m));
        }
        return out;
    }

private:
    TempDir dir_{"tw-smtp-"};
    pid_t pid_ = -1;
    int port_ = 0;

    void stop() { stop_child(pid_); }
};

// A port on loopback where nothing listens: bound, then let go.
inline int closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

} // namespace tw::testing
