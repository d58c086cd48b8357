/*
 * Runs a program with its standard output on a pipe and gathers the text until the output ends,
 * the limit is reached, the time is up or reading fails. Only a timeout makes run() kill the
 * child; in every case it then waits for it, so no zombie stays, and the exit status settles
 * exited_ok.
 */
#include "platform/child_output.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <system_error>

extern char** environ;

namespace tw::child_output {

Output run(const std::string& path, const std::vector<std::string>& argv, char* const* env,
           double seconds, bool search_path, std::size_t limit) {
    int out[2];
    // Close-on-exec keeps both pipe ends out of the started program; the copy that dup2 puts on
    // descriptor 1 does not carry the flag.
    if (::pipe2(out, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> args = argv;
    std::vector<char*> cargs;
    for (auto& a : args)
        cargs.push_back(a.data());
    cargs.push_back(nullptr);
    char* const* envp = env ? env : environ;
    pid_t pid = 0;
    const int rc = search_path
                       ? ::posix_spawnp(&pid, path.c_str(), &fa, nullptr, cargs.data(), envp)
                       : ::posix_spawn(&pid, path.c_str(), &fa, nullptr, cargs.data(), envp);
    // Our write end has to go as well: read() reports the end of output only when no writer is
    // left.
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        throw std::system_error(rc, std::generic_category(), path);
    }
    Output o;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    char buf[4096];
    while (o.text.size() < limit) {
        // The time left is worked out anew each round, so interruptions and slow, small writes
        // don't stretch the deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            o.timed_out = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        const int ready = ::poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        // Zero from poll means the time ran out; a negative result is an error and ends the
        // reading without a timeout.
        if (ready <= 0) {
            o.timed_out = ready == 0;
            break;
        }
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        o.text.append(buf, std::size_t(n));
    }
    ::close(out[0]);
    // The child hasn't been waited for yet, so the pid still belongs to it.
    if (o.timed_out)
        ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    o.exited_ok = !o.timed_out && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return o;
}

} // namespace tw::child_output
