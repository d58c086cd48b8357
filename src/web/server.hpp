// The threaded HTTP server that serves the application on the loopback address: bound at once
// when made (so a taken port shows at once), served on a thread of its own, stopped in order.
// One thread waits for every connection's next request; workers get only complete requests, so
// slow or idle clients hold no worker, and each request is read within fixed deadlines.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "web/application.hpp"
#include "web/request_bounds.hpp"

namespace tw::server {

// What the body reader may ask of the connection a request came on: bound how many bytes it
// reads from now on (chunk sizes included), tell whether that bound was passed, and end the
// connection after this answer. Empty members do nothing.
struct BodyConnection {
    std::function<void(std::uint64_t)> limit;
    std::function<bool()> over_limit;
    // The body stopped coming by its deadline: answered 408, not as a body that broke.
    std::function<bool()> late;
    std::function<void()> end_after;
};

// The page handler of a request that may carry a body: the body stays unread until the page
// knows its limit; one larger than that is refused from its declared length, or as soon as more
// than that arrived. A small body the page never read is taken, so the connection can go on.
void handle_with_body(web::Application& app, const httplib::Request& req, httplib::Response& res,
                      const httplib::ContentReader& reader, const BodyConnection& conn = {});

// Who sends the body of a request and to what page, as far as a listener gives it a place and
// a time by it.
struct BodySender {
    // Held to the small bound of a client not signed in: the page's own rule
    // (`web::Request::signed_out_limit`).
    bool signed_out = true;
    bool owner = false;
    bool small_forms = false; // its page takes no file
};
// Who sends the body of the request whose whole head is `head`, judged before the body is read.
// Only the request line and the cookie are read.
BodySender body_sender(web::Application& app, std::string_view head, const std::string& peer);

// Takes "br" out of the codings the client accepts, the rest left as sent: the library's brotli
// encoder runs at its slowest quality, seconds for a page of a few megabytes, where its gzip takes
// milliseconds. Every listener calls it on each request before the library answers it.
void offer_quick_codings(httplib::Request& req);

// `req` as its client sent it: the lines `held` kept from the library put back.
void put_back(const HeldHead& held, httplib::Request& req);

// Runs `page` with the request as its client sent it (`held`: its head's long lines, or null).
template <class Page>
void with_whole_head(const httplib::Request& req, const HeldHead* held, const Page& page) {
    if (!held)
        return page(req);
    httplib::Request whole = req;
    put_back(*held, whole);
    page(whole);
}

// One bound server for one application; the socket is closed when the object goes.
class Server {
public:
    // Binds `host`:`port` (only SO_REUSEADDR, close-on-exec); throws std::system_error with the
    // system's reason when the port can't be bound.
    Server(std::shared_ptr<web::Application> app, const std::string& host, int port);
    // The same with bounds of its own in place of the loopback's (`detail::loopback_bounds`).
    Server(std::shared_ptr<web::Application> app, const std::string& host, int port,
           const RequestBounds& bounds);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    int port() const { return port_; }
    // Small GET requests of `target` (a path, without a query) are served on a thread of their
    // own, so they are answered at once however many pages the workers are busy with. Called
    // before `start`.
    void serve_apart(std::string target);
    // Runs the serve loop on a new thread of its own.
    void start();
    // Asks the serve loop to end; returns at once, any thread, any number of times.
    void shutdown();
    // Waits up to `limit` for the serve thread to end; answers whether it has.
    bool join(std::chrono::duration<double> limit);

private:
    std::shared_ptr<web::Application> app_;
    std::unique_ptr<httplib::Server> http_;
    int port_;
    std::thread thread_;
    std::shared_ptr<struct ServeState> state_;
};

} // namespace tw::server
