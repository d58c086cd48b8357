// From process start to the instance probe answering, for the built program on a fresh data folder.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/instance_lock.hpp"

// Starts the built program as a child process 20 times, one after another, and reports how long
// each start took until the instance probe on its port answered. The data folder, environment and
// arguments are prepared once and shared by all the starts. Each pass then spawns the child, polls
// it, records the time and ends it before the next pass.
extern char** environ;

namespace {

void BM_StartToProbeAnswer(benchmark::State& state) {
    namespace fs = std::filesystem;
    fs::path data = fs::temp_directory_path() / ("tw-bench-start-" + std::to_string(::getpid()));
    fs::remove_all(data);
    fs::create_directories(data);
    const int port = 24170;
    std::vector<std::string> env_text;
    // Inherited PAYROLL_ settings are dropped, so none from the caller's shell reaches the child.
    for (char** e = ::environ; *e; ++e)
        if (!std::string(*e).starts_with("PAYROLL_"))
            env_text.push_back(*e);
    env_text.push_back("PAYROLL_DATA_DIR=" + data.string());
    // Holds bare pointers into env_text, so it is filled only after that vector has stopped
    // growing: a reallocation would leave them dangling.
    std::vector<char*> envp;
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string bin = TW_LAUNCHER_BINARY, a1 = "--no-browser", a2 = "--no-window",
                a3 = "--port=" + std::to_string(port);
    char* argv[] = {bin.data(), a1.data(), a2.data(), a3.data(), nullptr};
    for (auto _ : state) {
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        auto t0 = std::chrono::steady_clock::now();
        if (posix_spawn(&pid, argv[0], &fa, nullptr, argv, envp.data()) != 0) {
            state.SkipWithError("cannot start the program");
            break;
        }
        posix_spawn_file_actions_destroy(&fa);
        bool answered = false;
        while (!answered && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(10)) {
            answered = tw::instance_lock::probe(port, std::chrono::milliseconds(200)).has_value();
            if (!answered)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        auto elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Recorded before the child is stopped, so shutdown is not in the figure. The wait then
        // reaps the child before the next pass needs the same port.
        state.SetIterationTime(elapsed);
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        if (!answered) {
            state.SkipWithError("the program never answered");
            break;
        }
    }
    fs::remove_all(data);
}
BENCHMARK(BM_StartToProbeAnswer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

BENCHMARK_MAIN();
