/*
 * Checks a request's head against its bounds, then gives the HTTP library a form of it the library
 * can read. HeadReader::scan walks the arriving bytes and, at the blank line, has body_shape judge
 * the framing; refusal turns each verdict but ready into a finished answer. LibraryFeed::begin
 * takes the whole head with the reader that scanned it, and sets up held lines or a ChunkFraming
 * only where that reader's findings call for them; its read then serves head and body. The
 * deadline and letting-go functions only compute times and counts, so the waiting is the caller's.
 * AddressSlots is the part that locks: its places are changed and counted under one mutex.
 */
#include "web/request_bounds.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace tw::server {

namespace {

// The sizes are compared first because std::equal is given no end for b and would otherwise read
// past a shorter one.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The casts matter: std::tolower is undefined for a negative char, which a byte
               // above 127 can be.
               return std::tolower((unsigned char)x) == std::tolower((unsigned char)y);
           });
}

// Without the spaces and tabs around it.
std::string_view trim_space(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t'))
        v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t'))
        v.remove_suffix(1);
    return v;
}

} // namespace

// Takes decimal digits alone, so a sign, a comma or an inner space gives nothing: " 42\r" is 42,
// while "+42" and "4 2" are refused.
std::optional<std::uint64_t> parse_length(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    // Eighteen digits stay below 10^18, which fits 64 bits, so the loop needs no overflow check.
    // Leading zeros count towards the eighteen.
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

// Finds the word anywhere in the value, so "gzip, chunked" passes too; body_shape marks that case
// separately as other_coding.
bool is_chunked(std::string_view transfer_encoding) {
    std::string lower(transfer_encoding);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    return lower.find("chunked") != std::string::npos;
}

namespace {

// Whether a Content-Type value has a semicolon after its boundary parameter: the library takes
// the rest of the line as the boundary.
bool parameter_after_boundary(std::string_view value) {
    // Searching without the first letter matches both "boundary=" and "Boundary=".
    const std::size_t at = value.find("oundary=");
    return at != std::string_view::npos && value.find(';', at) != std::string_view::npos;
}

} // namespace

BodyShape body_shape(std::string_view head) {
    BodyShape shape;
    // Starting from the first LF skips the request line, so a colon in the target is not taken for
    // a header.
    std::size_t pos = head.find('\n');
    while (pos != std::string_view::npos && pos + 1 < head.size()) {
        const std::size_t start = pos + 1, end = head.find('\n', start);
        // A last line without its LF is left unread.
        if (end == std::string_view::npos)
            break;
        std::string_view line = head.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        pos = end;
        const auto colon = line.find(':');
        // The blank line that ends the head has no colon and passes out here.
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = line.substr(0, colon), value = line.substr(colon + 1);
        if (iequals(name, "Content-Length")) {
            auto n = parse_length(value);
            // A repeated length is accepted when it agrees: 5 and 5 stay valid, 5 and 6 do not.
            // Nothing sets valid back to true, so a good line after a bad one doesn't rescue the
            // head.
            if (!n || (shape.length && *shape.length != *n))
                shape.valid = false;
            shape.length = n;
        } else if (iequals(name, "Transfer-Encoding")) {
            // These flags add up over repeated lines. "gzip, chunked" sets both chunked and
            // other_coding, and scan refuses the head on the second.
            shape.chunked = shape.chunked || is_chunked(value);
            // Only chunked framing is read; a body compressed or framed otherwise is refused,
            // never handed to a page as its text.
            shape.other_coding = shape.other_coding || !iequals(trim_space(value), "chunked");
        } else if (iequals(name, "Content-Type")) {
            shape.type_after_boundary =
                shape.type_after_boundary || parameter_after_boundary(value);
        } else if (iequals(name, "Expect")) {
            // The header's presence is enough here; its value isn't looked at.
            shape.expect_continue = true;
        }
    }
    return shape;
}

// Resumes at seen_, so each call must pass the same bytes from the request's start with any new
// ones after them. The first verdict other than more is kept in done_ and returned again until
// reset().
HeadReader::Verdict HeadReader::scan(std::string_view received) {
    if (done_)
        return *done_;
    for (; seen_ < received.size(); ++seen_) {
        // The byte past the bound is the first the head may not have.
        if (seen_ >= bounds_.head_bytes)
            return *(done_ = Verdict::too_long);
        if (received[seen_] != '\n')
            continue;
        // The LF is counted, as hold_long_lines counts it, so both measure a line against
        // PARSED_LINE alike.
        longest_ = std::max(longest_, seen_ + 1 - line_start_);
        std::size_t end = seen_;
        // The first test keeps the CR search inside the current line.
        if (end > line_start_ && received[end - 1] == '\r')
            --end;
        // An empty first line doesn't end the head, since line_start_ is still 0; it stands as the
        // request line. For "GET / HTTP/1.1\r\n\r\n" the second line starts at 16, its LF is at
        // 17, and size_ becomes 18.
        if (end == line_start_ && line_start_ > 0) {
            size_ = seen_ + 1;
            shape_ = body_shape(received.substr(0, size_));
            // Validity is judged before size: an unreadable length leaves shape_.length empty,
            // which the size test would count as 0.
            if (!shape_.valid)
                return *(done_ = Verdict::bad);
            if (shape_.other_coding)
                return *(done_ = Verdict::coded);
            // A body that declares no length, as a chunked one may, counts as 0 and passes this
            // test.
            if (bounds_.body_bytes > 0 && shape_.length.value_or(0) > bounds_.body_bytes)
                return *(done_ = Verdict::too_large);
            return *(done_ = Verdict::ready);
        }
        // The request line isn't counted, as line_start_ is 0 when it ends. With a bound of 100,
        // the 101st header line is refused.
        if (line_start_ > 0 && ++lines_ > bounds_.header_lines)
            return *(done_ = Verdict::too_many);
        line_start_ = seen_ + 1;
    }
    return Verdict::more;
}

namespace {

// A refusal's whole answer, its sentence the body.
std::string with_sentence(std::string_view status, std::string_view sentence) {
    // The length is taken from the sentence itself, so rewording a sentence can't leave the header
    // wrong.
    return "HTTP/1.1 " + std::string(status) +
           "\r\nConnection: close\r\nContent-Type: text/plain; charset=utf-8\r\n"
           "Content-Length: " +
           std::to_string(sentence.size()) + "\r\n\r\n" + std::string(sentence);
}

const std::string TOO_LONG = with_sentence(
    "431 Request Header Fields Too Large",
    "That request's address and headers were longer than Tallyworth takes. If this keeps "
    "happening, clear this browser's cookies for this address and try again.");
const std::string TOO_MANY = with_sentence(
    "431 Request Header Fields Too Large",
    "That request had more header lines than Tallyworth takes. If this keeps happening, clear "
    "this browser's cookies for this address and try again.");
const std::string TOO_LARGE =
    with_sentence("413 Payload Too Large", "That upload was larger than any Tallyworth takes.");
const std::string BAD = with_sentence(
    "400 Bad Request", "Tallyworth can't read that request: its length can't be believed.");
const std::string CODED =
    with_sentence("501 Not Implemented", "Tallyworth can't read that request: its body is sent "
                                         "in a coding other than chunked, which it doesn't take.");

} // namespace

// The views point at constants and literals that last as long as the program, so a caller may keep
// one without copying. For ready the view is empty.
std::string_view refusal(HeadReader::Verdict verdict) {
    switch (verdict) {
    case HeadReader::Verdict::too_long:
        return TOO_LONG;
    case HeadReader::Verdict::too_many:
        return TOO_MANY;
    case HeadReader::Verdict::too_large:
        return TOO_LARGE;
    case HeadReader::Verdict::bad:
        return BAD;
    case HeadReader::Verdict::coded:
        return CODED;
    case HeadReader::Verdict::more:
        // A head that didn't come whole in its time: nobody is waiting for a sentence.
        return "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
    case HeadReader::Verdict::ready:
        break;
    }
    return "";
}

std::optional<std::string> multipart_boundary(std::string_view content_type) {
    // The parameters after the media type, split at each semicolon outside a quoted string.
    std::size_t at = content_type.find(';');
    // Here `at` stands on the semicolon before the next parameter, or at the end of the value.
    while (at != std::string_view::npos && at < content_type.size()) {
        std::size_t end = at + 1;
        // A semicolon inside quotes doesn't split: boundary="a;b" is one item. A backslash as the
        // last byte takes `end` one past the size, which substr cuts back and the outer loop's
        // test ends on.
        for (bool quoted = false; end < content_type.size(); ++end) {
            const char c = content_type[end];
            if (quoted && c == '\\')
                ++end;
            else if (c == '"')
                quoted = !quoted;
            else if (c == ';' && !quoted)
                break;
        }
        const std::string_view item = content_type.substr(at + 1, end - at - 1);
        // Moved on before the tests below, so that `continue` goes to the next parameter instead
        // of repeating this one.
        at = end;
        const std::size_t eq = item.find('=');
        if (eq == std::string_view::npos || !iequals(trim_space(item.substr(0, eq)), "boundary"))
            continue;
        const std::string_view value = trim_space(item.substr(eq + 1));
        std::string boundary;
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            for (std::size_t i = 1; i + 1 < value.size(); ++i) {
                // The size test keeps a backslash just before the closing quote as a plain
                // character, so the quote is not taken into the boundary.
                if (value[i] == '\\' && i + 2 < value.size())
                    ++i;
                boundary += value[i];
            }
        } else {
            // One character beyond the limit is kept so that the test below sees 71 and refuses;
            // cutting at 70 would turn an overlong boundary into a different, acceptable one.
            boundary = std::string(value.substr(0, BOUNDARY_LIMIT + 1));
        }
        // The first boundary parameter decides: when it is empty or too long, later ones aren't
        // tried.
        if (boundary.empty() || boundary.size() > BOUNDARY_LIMIT)
            return std::nullopt;
        return boundary;
    }
    return std::nullopt;
}

namespace {

// The short line of the same meaning the library reads in place of a long header line it reads
// for itself; nothing where it needs none (it serves the page the same without the header).
std::optional<std::string> stand_in(std::string_view name, std::string_view value) {
    if (iequals(name, "Content-Type")) {
        // The media type, and for a form of parts the boundary the library reads them by (none
        // for one it can't be, which the page then refuses).
        const std::string_view media = trim_space(value.substr(0, value.find(';')));
        if (media.size() > 255)
            return std::nullopt;
        std::string type(media);
        if (const auto boundary = multipart_boundary(value))
            type += "; boundary=" + *boundary; // the library reads the rest of the line
        return type;
    }
    if (iequals(name, "Content-Length")) {
        // A length that is no number was refused with the head.
        const auto n = parse_length(value);
        // Padding is what makes such a line long: thousands of spaces and a 5 become "5".
        return n ? std::optional(std::to_string(*n)) : std::nullopt;
    }
    if (iequals(name, "Transfer-Encoding"))
        return is_chunked(value) ? std::optional<std::string>("chunked") : std::nullopt;
    if (iequals(name, "Connection")) {
        std::string lower(value);
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        // Walks the comma-separated items, so "keep-alive, Close" gives "close". Without a comma
        // left, `end` is the size and the next `at` passes it, which ends the loop.
        for (std::size_t at = 0; at <= lower.size();) {
            std::size_t end = std::min(lower.find(',', at), lower.size());
            if (trim_space(std::string_view(lower).substr(at, end - at)) == "close")
                return "close";
            at = end + 1;
        }
        return std::nullopt;
    }
    if (iequals(name, "Expect"))
        return iequals(value, "100-continue") ? std::optional<std::string>("100-continue")
                                              : std::nullopt;
    return std::nullopt;
}

// A Content-Type line with a parameter after its boundary: the library takes the rest of the
// line as the boundary, so it is given the stand-in too, however short.
bool misread_type(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos ||
        !iequals(trim_space(line.substr(0, colon)), "Content-Type"))
        return false;
    return parameter_after_boundary(line.substr(colon + 1));
}

} // namespace

HeldHead hold_long_lines(std::string_view head) {
    HeldHead held;
    // Capped because a large head is mostly long lines, which don't go into the text.
    held.text.reserve(std::min(head.size(), 4 * PARSED_LINE));
    bool first = true;
    for (std::size_t at = 0; at < head.size();) {
        // When no LF is left, find gives npos and the minimum picks the last byte, so an
        // unfinished last line is taken whole and the loop still advances.
        const std::size_t end = std::min(head.find('\n', at), head.size() - 1) + 1;
        const std::string_view whole = head.substr(at, end - at);
        at = end;
        std::string_view line = whole;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.remove_suffix(1);
        if (whole.size() <= PARSED_LINE && (first || !misread_type(line))) {
            held.text += whole;
        } else if (first) {
            // The target is put back whole; the library routes a stand-in.
            const std::size_t sp1 = line.find(' '), sp2 = line.rfind(' ');
            if (sp1 == std::string_view::npos || sp2 <= sp1) {
                held.text += whole; // no request line: the library refuses it
            } else {
                held.target = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
                held.text += std::string(line.substr(0, sp1)) + " /" +
                             std::string(line.substr(sp2)) + "\r\n";
            }
        } else {
            // A long line without a colon is dropped: it goes neither to the library nor into
            // headers.
            const std::size_t colon = line.find(':');
            if (colon != std::string_view::npos) {
                const std::string_view value = trim_space(line.substr(colon + 1));
                held.headers.emplace_back(line.substr(0, colon), value);
                if (auto shorter = stand_in(line.substr(0, colon), value)) {
                    held.text += std::string(line.substr(0, colon)) + ": " + *shorter + "\r\n";
                    held.stand_ins.emplace_back(line.substr(0, colon), std::move(*shorter));
                }
            }
        }
        first = false;
    }
    return held;
}

// Appends to line_, so the caller clears it first. One byte is read at a time because a chunk's
// data follows the LF directly, and anything read beyond it would be lost to the data step.
bool ChunkFraming::take_line(std::size_t bound, const Source& source) {
    for (;;) {
        char c = 0;
        const std::ptrdiff_t n = source(&c, 1);
        // An end of the stream inside a line is a break too, since the framing isn't finished.
        if (n <= 0) {
            broken_ = true;
            return false;
        }
        if (c == '\n') {
            if (!line_.empty() && line_.back() == '\r')
                line_.pop_back();
            return true;
        }
        // The LF isn't counted in the bound, but a CR is.
        if (line_.size() >= bound) {
            refused_ = true;
            return false;
        }
        line_ += c;
    }
}

bool ChunkFraming::size_line_read() {
    std::string_view size(line_);
    size = size.substr(0, size.find(';'));
    while (!size.empty() && (size.back() == ' ' || size.back() == '\t'))
        size.remove_suffix(1);
    // One digit is left standing, so "0000" is still the closing size "0", while padded sizes
    // aren't refused for their length.
    while (size.size() > 1 && size.front() == '0')
        size.remove_prefix(1);
    // Fifteen hex digits are far past any body a page takes.
    if (size.empty() || size.size() > 15 || !std::all_of(size.begin(), size.end(), [](char c) {
            return std::isxdigit((unsigned char)c);
        })) {
        refused_ = true;
        return false;
    }
    // Checked digits, fifteen at most, keep the value below 2^60, so stoull can neither throw nor
    // overflow. "1a;x=y" gives 26.
    left_ = std::stoull(std::string(size), nullptr, 16);
    part_ = left_ == 0 ? Part::trailers : Part::data;
    return true;
}

// Builds the next block in out_, which must have been handed on whole before. part_ and left_
// carry over, so a block may stop in the middle of a client's chunk and the next one goes on from
// there.
bool ChunkFraming::gather(const Source& source) {
    std::string& block = out_;
    block.clear();
    out_at_ = 0;
    // Room for the size line before the bytes, filled in once the block is whole.
    block.append(SIZE_ROOM, ' ');
    while (block.size() - SIZE_ROOM < BLOCK && part_ != Part::last && part_ != Part::done) {
        switch (part_) {
        case Part::size_line:
            line_.clear();
            if (!take_line(SIZE_LINE, source) || !size_line_read())
                return false;
            break;
        case Part::data: {
            // Neither room nor left_ is 0 here, so the source isn't asked for zero bytes. With two
            // chunks of 10000, the first block takes 10000 and then 6384, leaving 3616 for the
            // next.
            const std::size_t room = BLOCK - (block.size() - SIZE_ROOM);
            const std::size_t at = block.size();
            block.resize(at + std::size_t(std::min<std::uint64_t>(room, left_)));
            const std::ptrdiff_t n = source(block.data() + at, block.size() - at);
            // The half-built block stays in out_, but read() tests broken_ first and doesn't hand
            // it on.
            if (n <= 0) {
                broken_ = true;
                return false;
            }
            block.resize(at + std::size_t(n));
            left_ -= std::uint64_t(n);
            if (left_ == 0)
                part_ = Part::data_end;
            break;
        }
        case Part::data_end:
            // The bound of two holds a CR and one stray byte; anything longer is refused without
            // being read through.
            line_.clear();
            // The line after a chunk's bytes is empty.
            if (!take_line(2, source))
                return false;
            if (!line_.empty()) {
                refused_ = true;
                return false;
            }
            part_ = Part::size_line;
            break;
        case Part::trailers:
            line_.clear();
            if (!take_line(TRAILER_LINE, source))
                return false;
            // Trailers are let go: no page reads them.
            if (line_.empty())
                part_ = Part::last;
            else if (++trailers_ > TRAILER_LINES) {
                refused_ = true;
                return false;
            }
            break;
        case Part::last:
        // The loop's condition stops before either of these is reached.
        case Part::done:
            break;
        }
    }
    const std::size_t bytes = block.size() - SIZE_ROOM;
    // No chunk is written for zero bytes, because a chunk of size 0 would end the body early.
    if (bytes == 0) {
        block.clear();
    } else {
        // The size in hex and its line end, just before the bytes.
        std::size_t at = SIZE_ROOM;
        // Written backwards from the data, as hex digits come out lowest first. A full block of
        // 16384 gives "4000\r\n", six of the eight bytes, and out_at_ starts at 2, past the unused
        // spaces.
        block[--at] = '\n';
        block[--at] = '\r';
        for (std::size_t n = bytes; n > 0; n /= 16)
            block[--at] = "0123456789ABCDEF"[n % 16];
        out_at_ = at;
        block += "\r\n";
    }
    // Moving to done means the closing chunk is written once. It may share a block with the last
    // bytes or stand alone.
    if (part_ == Part::last) {
        block += "0\r\n\r\n";
        part_ = Part::done;
    }
    return true;
}

std::ptrdiff_t ChunkFraming::read(char* out, std::size_t size, const Source& source) {
    for (;;) {
        if (refused_ || broken_)
            return -1;
        // Tested before done, so the closing chunk is handed on before the 0 that reports the end.
        if (out_at_ < out_.size()) {
            const std::size_t n = std::min(size, out_.size() - out_at_);
            std::memcpy(out, out_.data() + out_at_, n);
            out_at_ += n;
            return std::ptrdiff_t(n);
        }
        if (part_ == Part::done)
            return 0;
        // The result can be ignored: a failure sets refused_ or broken_, which the top of the loop
        // turns into -1.
        gather(source);
    }
}

std::ptrdiff_t LibraryFeed::fill(char* out, std::size_t size, const Source& raw) {
    std::size_t got = 0;
    // One call may wait on several arrivals: asked for 4096 bytes that come as 1000 and 3096, it
    // returns 4096. If the stream ends after the 1000, it returns 1000 and the next call reports
    // the end.
    while (got < size) {
        const std::ptrdiff_t n =
            chunks_ ? chunks_->read(out + got, size - got, raw) : raw(out + got, size - got);
        // What came before an end or a break is handed on; the next read meets it again.
        if (n <= 0)
            return got > 0 ? std::ptrdiff_t(got) : n;
        got += std::size_t(n);
    }
    return std::ptrdiff_t(got);
}

namespace {

BoundsClock::time_point with_rate(BoundsClock::time_point until, const RequestBounds& bounds,
                                  std::uint64_t received) {
    // Also keeps the division from a rate of 0. Only whole seconds are added: at a rate of 1000,
    // 2500 bytes add two.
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
    // Counts are rebuilt on each call. A connection that gave way stays in the map until
    // give_back, but no longer counts against a bound.
    for (const auto& [ticket, place] : places_)
        if (!place.gave_way) {
            ++live[place.address];
            ++total;
        }
    // Ends the oldest connection still waiting for its head that `fits` chooses.
    auto give_way = [&](auto fits) {
        // Places are visited in ticket order, oldest first, and `fits` sees the present choice, so
        // it decides whether a later place may replace it.
        Place* chosen = nullptr;
        for (auto& [ticket, place] : places_)
            if (place.waiting && !place.gave_way && fits(place, chosen))
                chosen = &place;
        if (!chosen)
            return false;
        // The socket is only shut down, not closed, and the entry stays. This relies on give_back
        // coming before the close; otherwise the number in fd could by then belong to another
        // connection.
        chosen->gave_way = true;
        ::shutdown(chosen->fd, SHUT_RDWR);
        // Lowered at once, so a place freed by the address's own bound also counts as free in the
        // listener's test below.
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
            // The strict comparison keeps the oldest on a tie. The counts include connections
            // whose head is whole, though only waiting ones can be chosen.
            return !chosen || live[p.address] > live[chosen->address];
        }))
        return 0;
    // Tickets start at 1, which keeps 0 free to mean no place, and rising numbers keep the map in
    // order of age.
    places_[++last_] = Place{address, fd};
    return last_;
}

// Takes the same lock as take(), so a connection is either marked as heard or gives way first, not
// both.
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
    // Erasing a ticket that isn't there does nothing, so a ticket of 0 may be given back too.
    places_.erase(ticket);
}

std::size_t AddressSlots::held(bool heard_only) const {
    std::lock_guard lock(mutex_);
    return std::size_t(std::count_if(places_.begin(), places_.end(), [&](const auto& entry) {
        return !entry.second.gave_way && !(heard_only && entry.second.waiting);
    }));
}

void LibraryFeed::begin(std::string_view head, const HeadReader& reader) {
    held_.reset();
    chunks_.reset();
    // Held lines and framing from the request before are cleared first; the head is rebuilt only
    // when the library couldn't read it as sent.
    if (reader.longest_line() > PARSED_LINE || reader.shape().type_after_boundary)
        held_ = hold_long_lines(head);
    if (reader.shape().chunked)
        chunks_.emplace();
    stand_in_left_ = held_ ? held_->text.size() : 0;
}

std::ptrdiff_t LibraryFeed::read(char* out, std::size_t size, bool in_body, const Source& raw,
                                 const std::function<void()>& take_head) {
    if (in_body)
        return fill(out, size, raw);
    if (!held_)
        return raw(out, size);
    if (stand_in_left_ == 0)
        return 0;
    const std::size_t from = held_->text.size() - stand_in_left_,
                      n = std::min(size, stand_in_left_);
    if (from == 0)
        take_head();
    std::memcpy(out, held_->text.data() + from, n);
    stand_in_left_ -= n;
    return std::ptrdiff_t(n);
}

LettingGo begin_letting_go(BoundsClock::time_point now, std::uint64_t bytes) {
    LettingGo going;
    going.began = going.last = now;
    going.left = bytes;
    return going;
}

bool let_go_of(LettingGo& going, std::uint64_t n, BoundsClock::time_point now) {
    // A report of no bytes doesn't put off the closing time.
    if (n > 0)
        going.last = now;
    // Tested before subtracting, as left is unsigned and would wrap round when n is larger.
    if (n >= going.left) {
        going.left = 0;
        return false;
    }
    going.left -= n;
    return true;
}

BoundsClock::time_point closes_at(const LettingGo& going) {
    // Whichever comes first: with the last bytes at 5 seconds it closes at 7, and with bytes at 29
    // it closes at 30, not 31.
    return std::min(going.last + LettingGo::pause, going.began + LettingGo::whole);
}

} // namespace tw::server
