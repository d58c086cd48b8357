// The form readers behind the real server: each input is sent over loopback as the body of a
// POST, first line the boundary, the rest a multipart body (or, when the first line is empty, a
// URL-encoded body), and the frame reads its fields and files.
#include "web/application.hpp"
#include "web/request.hpp"
#include "web/server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

int free_port() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    return ntohs(addr.sin_port);
}

struct Served {
    std::shared_ptr<tw::web::Application> app = std::make_shared<tw::web::Application>();
    std::unique_ptr<tw::server::Server> server;

    Served() {
        app->config.max_content_length = 1 << 20;
        app->add_before("read the form", [](tw::web::Request& rq) {
            std::size_t seen = 0;
            for (const auto& [key, value] : rq.form().items())
                seen += key.size() + value.size();
            for (const auto& [key, file] : rq.files())
                seen += key.size() + file.filename.size() + file.content.size();
            if (seen > rq.raw.body.size() + 4096)
                __builtin_trap();
            return std::optional<tw::web::Response>{};
        });
        for (int attempt = 0; !server; ++attempt) {
            try {
                server = std::make_unique<tw::server::Server>(app, "127.0.0.1", free_port());
            } catch (const std::system_error&) {
                if (attempt > 20)
                    throw;
            }
        }
        server->start();
    }
};

Served& served() {
    static Served s;
    return s;
}

// Sends one request and reads the whole answer; the server closes the connection after it.
void exchange(int port, const std::string& request) {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (int tries = 0; ::connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0;
         ++tries) {
        if (tries > 500)
            __builtin_trap(); // the server stopped answering
        ::usleep(2000);
    }
    std::size_t sent = 0;
    while (sent < request.size()) {
        ssize_t n = ::send(s, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += std::size_t(n);
    }
    char buf[4096];
    while (::recv(s, buf, sizeof buf, 0) > 0) {
    }
    ::close(s);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto nl = text.find('\n');
    std::string boundary = nl == std::string::npos ? "" : text.substr(0, nl);
    const std::string body = nl == std::string::npos ? text : text.substr(nl + 1);
    // A header value ends at the line's end; anything after would be a new header.
    if (boundary.find_first_of("\r\n") != std::string::npos || boundary.size() > 200)
        return 0;
    const std::string type = boundary.empty() ? "application/x-www-form-urlencoded"
                                              : "multipart/form-data; boundary=" + boundary;
    exchange(served().server->port(),
             "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\n"
             "Connection: close\r\nContent-Type: " +
                 type + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    return 0;
}
