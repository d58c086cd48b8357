#include "web/server.hpp"

#include "web/frame_hooks.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <atomic>
#include <system_error>

#include "core/process_setup.hpp"

namespace tw::server {

struct ServeState {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> stop_sent{false};
    std::atomic<bool> started{false};
};

namespace {

// Worker threads: slow requests (a sign-in runs scrypt) must not starve the probe.
constexpr int kWorkers = 16;

// Replaces the library's options, which add SO_REUSEPORT: with it a second copy could bind the
// same port and the free-port scan would lie.
void socket_options(int sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    process_setup::set_cloexec(sock);
}

}  // namespace

Server::Server(std::shared_ptr<web::Application> app, const std::string& host, int port)
    : app_(std::move(app)),
      http_(std::make_unique<httplib::Server>()),
      port_(port),
      state_(std::make_shared<ServeState>()) {
    http_->set_socket_options(socket_options);
    http_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    http_->set_keep_alive_timeout(2);
    http_->set_read_timeout(30, 0);
    // Small answers must not wait for the peer's delayed ACK.
    http_->set_tcp_nodelay(true);
    // The frame refuses oversized uploads itself, with its own message; only a restore may be this large.
    http_->set_payload_max_length(std::size_t(web::RESTORE_UPLOAD_LIMIT));
    auto handler = [app = app_](const httplib::Request& req, httplib::Response& res) {
        app->handle(req, res);
    };
    for (const char* pattern : {R"(.*)"}) {
        http_->Get(pattern, handler);
        http_->Post(pattern, handler);
        http_->Put(pattern, handler);
        http_->Delete(pattern, handler);
        http_->Patch(pattern, handler);
        http_->Options(pattern, handler);
    }
    errno = 0;
    if (!http_->bind_to_port(host, port)) {
        int err = errno ? errno : EADDRINUSE;
        throw std::system_error(err, std::generic_category(),
                                "cannot listen on " + host + ":" + std::to_string(port));
    }
}

Server::~Server() {
    if (!thread_.joinable()) return;
    shutdown();
    if (!join(5.0)) {
        // A serve loop that won't end keeps its server: the process is about to end anyway.
        thread_.detach();
        (void)http_.release();
    }
}

void Server::start() {
    state_->started = true;
    thread_ = std::thread([http = http_.get(), state = state_] {
        ::pthread_setname_np(::pthread_self(), "ledger-bay-serv");
        if (!state->stop_requested) http->listen_after_bind();
        std::lock_guard lock(state->mutex);
        state->done = true;
        state->cv.notify_all();
    });
}

void Server::shutdown() {
    state_->stop_requested = true;
    if (!state_->started) return;
    // The library ignores a stop that comes before its loop runs: wait for the loop to be up.
    for (int i = 0; i < 2500; ++i) {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->done) return;
        }
        if (http_->is_running()) {
            if (!state_->stop_sent.exchange(true)) http_->stop();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool Server::join(double seconds) {
    if (!thread_.joinable()) return true;
    std::unique_lock lock(state_->mutex);
    bool done = state_->cv.wait_for(lock, std::chrono::duration<double>(seconds),
                                    [&] { return state_->done; });
    lock.unlock();
    if (done) thread_.join();
    return done;
}

}  // namespace tw::server
