// A real OpenSSH server on loopback for the SFTP destination: Debian's sshd started on a free
// port with a configuration, host key and log of its own in a temporary folder, logging in one
// throw-away local user by password. The user is made for the one server and deleted with it;
// sshd is stopped by its process id (and dies with the test process). Needs root, because a
// password login reads the shadow file: skip() says why a server can't run here.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/free_port.hpp"
#include "support/source_dir.hpp"
#include "support/temp_folder.hpp"

namespace tw::testing {

inline constexpr const char* SSHD = "/usr/sbin/sshd";
inline constexpr const char* SSH_KEYGEN = "/usr/bin/ssh-keygen";

// Runs a program to its end: its exit status, `input` on its standard input, its standard output
// in `output` when asked for (standard error goes with it).
inline int run_program(const std::vector<std::string>& argv, const std::string& input = {},
                       std::string* output = nullptr) {
    int in[2], out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(in[1]);
        ::close(out[0]);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    if (!input.empty())
        (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (output)
        *output = got;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// /etc/passwd is locked by every useradd and userdel, also those of tests running beside this one.
inline int run_retrying(const std::vector<std::string>& argv, const std::string& input = {}) {
    int rc = -1;
    for (int i = 0; i < 40 && rc != 0; ++i) {
        if (i)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        rc = run_program(argv, input);
    }
    return rc;
}

inline std::string random_hex(std::size_t n) {
    std::random_device rd;
    std::string out;
    for (std::size_t i = 0; i < n; ++i)
        out += "0123456789abcdef"[rd() % 16];
    return out;
}

// Every process below `root` in the process tree.
inline std::vector<pid_t> descendants(pid_t root) {
    std::vector<std::pair<pid_t, pid_t>> parent_of;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const std::string stat = read_file(e.path() / "stat");
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        // "pid (name) state ppid ..."
        int ppid = 0;
        if (std::sscanf(stat.c_str() + close + 1, " %*c %d", &ppid) == 1)
            parent_of.emplace_back(std::stoi(name), ppid);
    }
    std::vector<pid_t> out;
    std::set<pid_t> seen = {root};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, ppid] : parent_of)
            if (seen.count(ppid) && !seen.count(pid)) {
                seen.insert(pid);
                out.push_back(pid);
                grew = true;
            }
    }
    return out;
}

class SftpServer {
public:
    // Why no server can run here, empty when one can.
    static std::string skip() {
        if (::geteuid() != 0)
            return "the SFTP server tests log a local user in with a password, which needs root";
        if (::access(SSHD, X_OK) != 0 || ::access(SSH_KEYGEN, X_OK) != 0)
            return "OpenSSH's server (openssh-server) is not installed";
        return {};
    }

    // `host_key_algorithms`, when given, is all the server offers ("ssh-ed25519").
    explicit SftpServer(std::string host_key_algorithms = {})
        : algorithms_(std::move(host_key_algorithms)) {
        try {
            set_up();
        } catch (...) {
            // A constructor that throws runs no destructor: the user must not outlive the test.
            tear_down();
            throw;
        }
    }
    ~SftpServer() { tear_down(); }
    SftpServer(const SftpServer&) = delete;
    SftpServer& operator=(const SftpServer&) = delete;

    int port() const { return port_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    // The folder the user may write, as the server names it, and the user's home holding it.
    std::string folder() const { return (home_ / "backups").string(); }
    const std::filesystem::path& home() const { return home_; }
    // The server's host key as its .pub file holds it.
    std::string host_key_pub() const { return dir_.file("hostkey.pub"); }
    // Everything sshd logged so far.
    std::string log() const { return read_file(dir_.path() / "sshd.log"); }

    // A new host key, taken up at the next start.
    void new_host_key() {
        std::filesystem::remove(dir_.file("hostkey"));
        std::filesystem::remove(dir_.file("hostkey.pub"));
        if (run_program({SSH_KEYGEN, "-q", "-t", "ed25519", "-N", "", "-C", "", "-f",
                         dir_.file("hostkey")}) != 0)
            throw std::runtime_error("ssh-keygen failed");
    }

    void restart() {
        stop();
        start();
    }

    // Ends every connection the server holds (the processes serving them), the server itself
    // going on listening.
    void kill_sessions() const {
        for (const pid_t p : descendants(pid_))
            ::kill(p, SIGKILL);
    }

    // Serves SFTP from OpenSSH's sftp-server under a file size limit of `blocks` (ulimit -f),
    // its write past the limit refused as a full disk or quota refuses it; 0 lifts the limit.
    void limit_file_size(long blocks) {
        file_blocks_ = blocks;
        restart();
    }

    // Gives a file made on the server side to the test user.
    void own(const std::filesystem::path& p) const { (void)!::chown(p.c_str(), uid_, gid_); }

private:
    void set_up() {
        ::chmod(dir_.path().c_str(), 0755);
        user_ = "twsftp" + random_hex(10);
        password_ = "pw-" + random_hex(20);
        home_ = dir_.path() / "home";
        std::filesystem::create_directories(home_ / "backups");
        if (run_retrying(
                {"/usr/sbin/useradd", "-M", "-d", home_.string(), "-s", "/bin/sh", user_}) != 0)
            throw std::runtime_error("useradd failed for " + user_);
        made_user_ = true;
        if (run_retrying({"/usr/sbin/chpasswd"}, user_ + ":" + password_ + "\n") != 0)
            throw std::runtime_error("chpasswd failed for " + user_);
        const passwd* pw = ::getpwnam(user_.c_str());
        if (!pw)
            throw std::runtime_error("the new user is not known: " + user_);
        uid_ = pw->pw_uid;
        gid_ = pw->pw_gid;
        own(home_);
        own(home_ / "backups");
        std::filesystem::create_directories("/run/sshd");
        new_host_key();
        start();
    }

    void tear_down() {
        stop();
        if (made_user_)
            run_retrying({"/usr/sbin/userdel", "-f", user_});
        made_user_ = false;
    }

    TempDir dir_{"tw-sftp-"};
    std::string algorithms_;
    std::string user_, password_;
    std::filesystem::path home_;
    bool made_user_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    pid_t pid_ = -1;
    int port_ = 0;
    long file_blocks_ = 0;

    // The sftp subsystem's command: sshd's own, or sftp-server under a file size limit with the
    // signal of a write past it ignored, so that the write fails instead of ending the server.
    std::string subsystem() const {
        if (file_blocks_ <= 0)
            return "internal-sftp";
        const std::string script = dir_.file("limited-sftp-server");
        write_file(script, "#!/bin/sh\ntrap '' XFSZ\nulimit -f " + std::to_string(file_blocks_) +
                               "\nexec /usr/lib/openssh/sftp-server\n");
        ::chmod(script.c_str(), 0755);
        return script;
    }

    // A restart keeps the port, so keys on file keep naming the same server.
    void start() {
        if (port_ == 0)
            port_ = free_port();
        std::string conf;
        for (const std::string& line :
             {std::string("ListenAddress 127.0.0.1"), "Port " + std::to_string(port_),
              "HostKey " + dir_.file("hostkey"), "PidFile " + dir_.file("sshd.pid"),
              "AllowUsers " + user_, std::string("PasswordAuthentication yes"),
              std::string("KbdInteractiveAuthentication no"),
              std::string("PubkeyAuthentication no"), std::string("UsePAM no"),
              std::string("LogLevel DEBUG1"), "Subsystem sftp " + subsystem()})
            conf += line + "\n";
        if (!algorithms_.empty())
            conf += "HostKeyAlgorithms " + algorithms_ + "\n";
        write_file(dir_.path() / "sshd_config", conf);
        const std::string log = dir_.file("sshd.log");
        // The log is kept across restarts: this start is ready once it says so itself, as a
        // port that still accepts may be an earlier server's.
        const std::size_t listening_before = count_of(read_file(log), LISTENING);
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            // A group of its own, so that stop() ends every process it forked.
            ::setpgid(0, 0);
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (fd >= 0) {
                ::dup2(fd, 1);
                ::dup2(fd, 2);
            }
            const std::string conf_path = dir_.file("sshd_config");
            ::execl(SSHD, SSHD, "-D", "-e", "-f", conf_path.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        wait_for_start(
            pid_,
            [&] { return count_of(read_file(log), LISTENING) > listening_before && accepts(); },
            log, "sshd");
    }

    static constexpr const char* LISTENING = "Server listening on 127.0.0.1 port";
    static std::size_t count_of(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    }

    bool accepts() const {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port_));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        return ok;
    }

    void stop() {
        if (pid_ <= 0)
            return;
        const auto children = descendants(pid_);
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        for (const pid_t p : children)
            ::kill(p, SIGKILL);
        // A connection's process forked after the list was read (a busy machine runs it late)
        // still holds the listening socket until it closes it: the group ends it too, and the
        // port is free before a restart binds it again.
        ::kill(-pid_, SIGKILL);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (accepts() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        pid_ = -1;
    }
};

// A relay to a loopback port that holds every piece of data `delay_ms` before passing it on
// (sftp_delay.py): a server as far away as a round trip of twice that.
class DelayRelay {
public:
    DelayRelay(int target_port, int delay_ms) {
        const std::string port_file = dir_.file("port");
        const std::vector<std::string> argv = {
            "/usr/bin/python3", tw::testing::source_path("/tests/backup/servers/sftp_delay.py"),
            "--target-port",    std::to_string(target_port),
            "--delay",          std::to_string(delay_ms / 1000.0),
            "--port-file",      port_file};
        pid_ = ::fork();
        if (pid_ < 0)
            throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            std::vector<char*> args;
            for (const auto& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        for (int i = 0; i < 400 && !std::filesystem::exists(port_file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        if (!std::filesystem::exists(port_file)) {
            stop();
            throw std::runtime_error("the delaying relay did not start");
        }
        port_ = std::stoi(read_file(port_file));
    }
    ~DelayRelay() { stop(); }
    DelayRelay(const DelayRelay&) = delete;
    DelayRelay& operator=(const DelayRelay&) = delete;

    int port() const { return port_; }

private:
    TempDir dir_{"tw-sftp-delay-"};
    pid_t pid_ = -1;
    int port_ = 0;

    void stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
};

} // namespace tw::testing
