#include "web/request_bounds.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>

namespace tw::server {

namespace {

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
           });
}

} // namespace

std::optional<std::uint64_t> parse_length(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    if (text.empty() || text.size() > 18)
        return std::nullopt;
    std::uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + std::uint64_t(c - '0');
    }
    return n;
}

bool is_chunked(std::string_view transfer_encoding) {
    std::string lower(transfer_encoding);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return lower.find("chunked") != std::string::npos;
}

BodyShape body_shape(std::string_view head) {
    BodyShape shape;
    std::size_t pos = head.find('\n');
    while (pos != std::string_view::npos && pos + 1 < head.size()) {
        const std::size_t start = pos + 1, end = head.find('\n', start);
        if (end == std::string_view::npos)
            break;
        std::string_view line = head.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        pos = end;
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = line.substr(0, colon), value = line.substr(colon + 1);
        if (iequals(name, "Content-Length")) {
            auto n = parse_length(value);
            if (!n || (shape.length && *shape.length != *n))
                shape.valid = false;
            shape.length = n;
        } else if (iequals(name, "Transfer-Encoding")) {
            shape.chunked = shape.chunked || is_chunked(value);
        } else if (iequals(name, "Expect")) {
            shape.expect_continue = true;
        }
    }
    return shape;
}

HeadReader::Verdict HeadReader::scan(std::string_view received) {
    if (done_)
        return *done_;
    for (; seen_ < received.size(); ++seen_) {
        // The byte past the bound is the first the head may not have.
        if (seen_ >= bounds_.head_bytes)
            return *(done_ = Verdict::too_long);
        if (received[seen_] != '\n')
            continue;
        std::size_t end = seen_;
        if (end > line_start_ && received[end - 1] == '\r')
            --end;
        if (end == line_start_ && line_start_ > 0) {
            size_ = seen_ + 1;
            shape_ = body_shape(received.substr(0, size_));
            if (!shape_.valid)
                return *(done_ = Verdict::bad);
            if (bounds_.body_bytes > 0 && shape_.length.value_or(0) > bounds_.body_bytes)
                return *(done_ = Verdict::too_large);
            return *(done_ = Verdict::ready);
        }
        if (line_start_ > 0 && ++lines_ > bounds_.header_lines)
            return *(done_ = Verdict::too_many);
        line_start_ = seen_ + 1;
    }
    return Verdict::more;
}

std::string_view refusal(HeadReader::Verdict verdict) {
    switch (verdict) {
    case HeadReader::Verdict::too_long:
    case HeadReader::Verdict::too_many:
        return "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n"
               "Content-Length: 0\r\n\r\n";
    case HeadReader::Verdict::too_large:
        return "HTTP/1.1 413 Payload Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    case HeadReader::Verdict::bad:
        return "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    case HeadReader::Verdict::more:
        // A head that didn't come whole in its time.
        return "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    case HeadReader::Verdict::ready:
        break;
    }
    return "";
}

namespace {

BoundsClock::time_point with_rate(BoundsClock::time_point until, const RequestBounds& bounds,
                                  std::uint64_t received) {
    if (bounds.body_rate > 0)
        until += std::chrono::seconds(received / bounds.body_rate);
    return until;
}

} // namespace

BoundsClock::time_point RequestDeadline::body(std::uint64_t received) const {
    return with_rate(start_ + bounds_.request_time, bounds_, received);
}

BoundsClock::time_point RequestDeadline::form(std::uint64_t received) const {
    return with_rate(start_ + bounds_.head_time, bounds_, received);
}

AddressSlots::Ticket AddressSlots::take(const std::string& address, int fd) {
    std::lock_guard lock(mutex_);
    std::map<std::string, std::size_t> live;
    std::size_t total = 0;
    for (const auto& [ticket, place] : places_)
        if (!place.gave_way) {
            ++live[place.address];
            ++total;
        }
    // Ends the oldest connection still waiting for its head that `fits` chooses.
    auto give_way = [&](auto fits) {
        Place* chosen = nullptr;
        for (auto& [ticket, place] : places_)
            if (place.waiting && !place.gave_way && fits(place, chosen))
                chosen = &place;
        if (!chosen)
            return false;
        chosen->gave_way = true;
        ::shutdown(chosen->fd, SHUT_RDWR);
        --live[chosen->address];
        --total;
        return true;
    };
    if (bounds_.per_address > 0 && live[address] >= bounds_.per_address &&
        !give_way(
            [&](const Place& p, const Place* chosen) { return !chosen && p.address == address; }))
        return 0;
    if (bounds_.connections > 0 && total >= bounds_.connections &&
        !give_way([&](const Place& p, const Place* chosen) {
            return !chosen || live[p.address] > live[chosen->address];
        }))
        return 0;
    places_[++last_] = Place{address, fd};
    return last_;
}

bool AddressSlots::heard(Ticket ticket) {
    std::lock_guard lock(mutex_);
    auto it = places_.find(ticket);
    if (it == places_.end() || it->second.gave_way)
        return false;
    it->second.waiting = false;
    return true;
}

void AddressSlots::give_back(Ticket ticket) {
    std::lock_guard lock(mutex_);
    places_.erase(ticket);
}

std::size_t AddressSlots::held(bool heard_only) const {
    std::lock_guard lock(mutex_);
    return std::size_t(std::count_if(places_.begin(), places_.end(), [&](const auto& entry) {
        return !entry.second.gave_way && !(heard_only && entry.second.waiting);
    }));
}

} // namespace tw::server
