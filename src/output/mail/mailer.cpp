// SMTP sending through libcurl, and the messages it sends.
#include "output/mail/mailer.hpp"

#include <curl/curl.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "core/clock.hpp"
#include "core/text.hpp"
#include "store/crypto.hpp"
#include "store/secretbox.hpp"

namespace tw::mailer {

// connect() throws this when the security setting is neither "ssl" nor "starttls", a username is
// set and the host isn't this machine.
const char* const PLAIN_LOGIN_REFUSED =
    "Tallyworth won't send your email password without encryption. Choose SSL/TLS or STARTTLS "
    "under Security (Security: None only works with a blank username, for a server that needs no "
    "sign-in).";
// connect() adds this only when the opening failed without an error reply from the server, since a
// mismatch of port and security shows up as silence, a dropped connection or a TLS error.
const char* const PORT_HINT = "Port 465 normally needs Security: SSL/TLS; port 587 needs STARTTLS.";

namespace {

constexpr const char* YAHOO_HOST = "smtp.mail.yahoo.com";
// The longest address a mail server takes, in bytes (RFC 5321's path less its angle brackets).
constexpr std::size_t MAX_ADDRESS = 254;

// A column the row doesn't have reads as empty text, so callers treat an absent setting and an
// empty one alike.
std::string col(const db::Row& row, const char* name) {
    return row.has(name) ? row.text(name) : std::string();
}

// Either character counts alone, not only the pair: in a header each could end the line and turn
// the rest of the value into a header of its own.
bool has_line_break(const std::string& s) {
    return s.find_first_of("\r\n") != std::string::npos;
}

// True for space through '~' only, so a tab, a line break or DEL makes it false as surely as an
// accented letter does. Empty text passes.
bool plain_ascii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        // char may be signed, in which case a UTF-8 byte such as 0xC3 would be negative; the cast
        // lets the range be compared as byte values.
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u < 0x7f;
    });
}

// RFC 2047 encoded words of at most 75 characters, each holding whole UTF-8 characters, folded
// onto continuation lines. A word ends after a blank of the text where one is near, so readers
// that keep the fold's white space still show whole words.
std::string encoded_words(const std::string& s) {
    std::vector<std::string> words;
    std::string chunk;
    auto emit = [&](const std::string& piece) {
        // The wrapper takes 12 characters, so a piece of 45 bytes makes a word of 60 + 12 = 72,
        // inside the limit of 75.
        words.push_back("=?utf-8?b?" + crypto::b64encode(piece) + "?=");
    };
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = 1;
        const auto c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the character's length: 0xC3 starts one of 2 bytes, 0xE2 one of 3,
        // 0xF0 one of 4. A stray continuation byte (0x80 to 0xBF) is taken as one byte, so the
        // loop still moves on.
        if (c >= 0xf0)
            n = 4;
        else if (c >= 0xe0)
            n = 3;
        else if (c >= 0xc0)
            n = 2;
        // Text cut off inside its last character claims more bytes than are left; this keeps the
        // index from passing the end.
        n = std::min(n, s.size() - i);
        if (chunk.size() + n > 45) { // 45 bytes give 60 base64 characters
            const auto blank = chunk.rfind(' ');
            // A blank at position 0 isn't used as the break, as the word would then hold nothing
            // but that blank.
            if (blank != std::string::npos && blank > 0) {
                // The blank stays at the end of the word sent out, because readers drop the fold
                // between two encoded words; what follows it stays in the chunk and starts the
                // next word.
                emit(chunk.substr(0, blank + 1));
                chunk.erase(0, blank + 1);
            } else {
                emit(chunk);
                chunk.clear();
            }
        }
        chunk.append(s, i, n);
        i += n;
    }
    if (!chunk.empty())
        emit(chunk);
    // The leading space of each new line marks it as a continuation of the header.
    // Message::bytes() looks for exactly this join when it tells folds from stray line breaks, so
    // the two must change together.
    return text::join(words, "\r\n ");
}

std::string header_text(const std::string& value) {
    // Plain text goes out as it stands on one line. The bound of 900 leaves room for the header's
    // name under the 998 characters a mail line may have; longer text is encoded because that
    // folds it.
    if (plain_ascii(value) && value.size() <= 900)
        return value;
    return encoded_words(value);
}

std::string quoted_name(const std::string& name) {
    // An encoded word isn't recognised inside quotation marks, so a name with other characters is
    // encoded and left unquoted.
    if (!plain_ascii(name))
        return encoded_words(name);
    std::string out = "\"";
    for (char c : name) {
        // Quotes and backslashes are escaped inside the quoted name: Al "Bo" Fox becomes "Al
        // \"Bo\" Fox". Quoting also lets a comma in a company's name stand without splitting the
        // address in two.
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// Base64 in lines of 76 characters.
std::string base64_lines(const std::string& data) {
    const std::string b = crypto::b64encode(data);
    std::string out;
    // 100 bytes encode to 136 characters, giving lines of 76 and 60. Each line, the last too, ends
    // in CRLF, which the boundary after it in a multipart message relies on; empty data gives no
    // line at all.
    for (std::size_t i = 0; i < b.size(); i += 76)
        out += b.substr(i, 76) + "\r\n";
    return out;
}

std::string rfc5322_date() {
    std::time_t t = tw::clock::seconds_now();
    std::tm tm{};
    localtime_r(&t, &tm);
    // The names are spelled out here because the header needs the English ones whatever the
    // program's locale.
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The offset is in whole minutes east of UTC. The sign is printed apart from the absolute
    // value: -18000 seconds gives -300 minutes, written "-0500", and 19800 gives 330, written
    // "+0530".
    const long off = tm.tm_gmtoff / 60;
    return fmt::format("{}, {:02} {} {} {:02}:{:02}:{:02} {}{:02}{:02}", days[tm.tm_wday],
                       tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                       tm.tm_sec, off < 0 ? '-' : '+', std::labs(off) / 60, std::labs(off) % 60);
}

std::string hex(const std::string& bytes) {
    std::string out;
    // Read as unsigned so that a byte above 0x7f gives two digits, not a negative number.
    for (unsigned char c : bytes)
        out += fmt::format("{:02x}", c);
    return out;
}

void curl_once() {
    // libcurl's global set-up must come before any handle is used and isn't safe to run from two
    // threads at once in every build, so each session's constructor passes through this one-time
    // gate.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The first 200 characters (whole UTF-8 characters).
std::string cut200(const std::string& s) {
    return text::truncate(s, 200);
}

// A failure while opening a session, as curl and the server reported it.
struct OpenFailure {
    // connect() picks its wording by this code together with reply_code, where 0 means the server
    // sent no error reply.
    CURLcode rc;
    int reply_code; // the server's last reply when it was an error reply, else 0
    // The server's reply when there was an error reply, otherwise curl's own description; both are
    // cut to 200 characters.
    std::string short_text;
};

// Reporting all the bytes as taken matters: a smaller count would make curl fail the transfer, and
// with no function set curl would print the data to standard output.
size_t discard(char*, size_t size, size_t n, void*) {
    return size * n;
}

// The read position in one message's bytes. It doesn't own the text, so the string must outlive
// the transfer; CurlSession::send() keeps both on its stack.
struct Upload {
    const std::string* data;
    std::size_t pos = 0;
};

size_t read_upload(char* buf, size_t size, size_t n, void* user) {
    auto* up = static_cast<Upload*>(user);
    const std::size_t room = size * n;
    // Hands over as much as fits and remembers the place: 40000 bytes asked for in rooms of 16384
    // go as 16384, 16384 and 7232. The next call returns 0, which tells curl the message is
    // complete.
    const std::size_t left = up->data->size() - up->pos;
    const std::size_t take = std::min(room, left);
    std::memcpy(buf, up->data->data() + up->pos, take);
    up->pos += take;
    return take;
}

// One mail connection on one curl handle: the constructor only sets options, open() connects and
// signs in, send() may then be called repeatedly on the same connection, and close() ends it. Each
// exchange runs through perform(), which clears the reply fields that trace() fills in while curl
// works; open() and send() judge the outcome from those fields. curl holds a pointer to this
// object and to its error buffer, so it can't be copied.
class CurlSession : public Session {
public:
    CurlSession(std::string host, int port, const std::string& security, int timeout,
                const std::string& ca_file)
        : host_(std::move(host)), port_(port) {
        curl_once();
        h_ = curl_easy_init();
        if (!h_)
            throw std::runtime_error("the mail library could not start");
        const bool ssl = security == "ssl";
        std::string url_host = host_;
        if (url_host.find(':') != std::string::npos && url_host.front() != '[')
            url_host = "[" + url_host + "]";
        url_ = std::string(ssl ? "smtps://" : "smtp://") + url_host + ":" + std::to_string(port_);
        curl_easy_setopt(h_, CURLOPT_URL, url_.c_str());
        // The host is typed text placed in a URL, so curl is held to the mail protocols.
        curl_easy_setopt(h_, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
        // Keeps curl from using signals for its time-outs, which isn't safe in a program with
        // several threads.
        curl_easy_setopt(h_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h_, CURLOPT_CONNECTTIMEOUT, long(timeout));
        curl_easy_setopt(h_, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(timeout));
        // With the next option this ends a transfer that stays under 1 byte a second for the whole
        // time-out. There is no limit on the total time, so a large attachment on a slow line can
        // still finish.
        curl_easy_setopt(h_, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(h_, CURLOPT_LOW_SPEED_TIME, long(timeout));
        curl_easy_setopt(h_, CURLOPT_ERRORBUFFER, errbuf_);
        // STARTTLS is required, never skipped: the session fails rather than go on in plain text.
        if (security == "starttls")
            curl_easy_setopt(h_, CURLOPT_USE_SSL, long(CURLUSESSL_ALL));
        // The certificate must chain to a known authority and, by the next option, name this host;
        // both hold for a connection raised by STARTTLS as well.
        curl_easy_setopt(h_, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(h_, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!ca_file.empty()) { // only these authorities, not the system's too; curl copies it
            curl_easy_setopt(h_, CURLOPT_CAINFO, ca_file.c_str());
            curl_easy_setopt(h_, CURLOPT_CAPATH, static_cast<char*>(nullptr));
        }
        // The server's replies are read from the protocol trace; only incoming lines are kept,
        // so the sign-in that goes out is never seen here.
        curl_easy_setopt(h_, CURLOPT_DEBUGFUNCTION, &CurlSession::trace);
        // trace() receives this object through here, and curl calls it only while the verbose
        // option below is on.
        curl_easy_setopt(h_, CURLOPT_DEBUGDATA, this);
        curl_easy_setopt(h_, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(h_, CURLOPT_WRITEFUNCTION, &discard);
    }
    ~CurlSession() override {
        if (h_)
            curl_easy_cleanup(h_);
    }
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    // Connects, encrypts and signs in, checked with a NOOP. The password stays in the handle
    // only: a connection the server dropped between messages is opened again the same way.
    std::optional<OpenFailure> open(const std::string& user, std::string& password) {
        // With a blank username no credentials are given to curl, so it doesn't try to sign in.
        if (!user.empty()) {
            curl_easy_setopt(h_, CURLOPT_USERNAME, user.c_str());
            curl_easy_setopt(h_, CURLOPT_PASSWORD, password.c_str());
        }
        // curl made its own copy above, so the caller's string is overwritten before it is
        // emptied; clear() alone would leave the characters in memory. The caller can't use the
        // password again.
        std::fill(password.begin(), password.end(), '\0');
        password.clear();
        // Gives curl a harmless command to run, so that connecting, encryption and sign-in are
        // proved without any message. It is taken off again before the handle is used to send.
        curl_easy_setopt(h_, CURLOPT_CUSTOMREQUEST, "NOOP");
        const CURLcode rc = perform();
        curl_easy_setopt(h_, CURLOPT_CUSTOMREQUEST, nullptr);
        if (rc == CURLE_OK)
            return std::nullopt;
        // The last reply may have been a good one, such as 250, before the connection broke; its
        // code is passed on only when it was an error, so the caller doesn't mistake it for the
        // cause.
        OpenFailure f{rc, error_reply_ ? reply_code_ : 0, ""};
        f.short_text = f.reply_code ? reply_short() : curl_text(rc);
        return f;
    }

    void send(const Message& message) override {
        if (closed_)
            throw SmtpDisconnected("the session is closed");
        // Built before the recipient list is allocated: a message with a line break in a header
        // throws here, with nothing to free and nothing sent.
        const std::string data = message.bytes();
        curl_slist* rcpt = curl_slist_append(nullptr, ("<" + message.envelope_to + ">").c_str());
        const std::string from = "<" + message.envelope_from + ">";
        // Starts at position 0 for each message. curl keeps only pointers to this and to the list
        // of recipients, so both must live until perform() returns.
        Upload up{&data};
        curl_easy_setopt(h_, CURLOPT_MAIL_FROM, from.c_str());
        curl_easy_setopt(h_, CURLOPT_MAIL_RCPT, rcpt);
        curl_easy_setopt(h_, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(h_, CURLOPT_READFUNCTION, &read_upload);
        curl_easy_setopt(h_, CURLOPT_READDATA, &up);
        curl_easy_setopt(h_, CURLOPT_INFILESIZE_LARGE, curl_off_t(data.size()));
        const CURLcode rc = perform();
        // curl doesn't copy the list, so the handle must let go of it before it is freed;
        // otherwise the handle would be left pointing at freed memory.
        curl_easy_setopt(h_, CURLOPT_MAIL_RCPT, nullptr);
        curl_slist_free_all(rcpt);
        if (rc == CURLE_OK)
            return;
        // An error reply is a definite answer, even one given after the text was sent, so it is
        // looked at before the case where the outcome is unknown.
        if (error_reply_)
            throw SmtpReplyError(reply_code_, reply_text_);
        // Past the go-ahead for the text, a lost connection or a time-out says nothing about
        // whether the server kept the message.
        if (text_begun_)
            throw SmtpOutcomeUnknown(curl_text(rc));
        // The connection broke before the text was begun, so this message wasn't taken. Other
        // failures at this stage, such as a host not found or a time-out, go to SmtpNetworkError.
        if (rc == CURLE_SEND_ERROR || rc == CURLE_RECV_ERROR || rc == CURLE_GOT_NOTHING)
            throw SmtpDisconnected(curl_text(rc));
        throw SmtpNetworkError(curl_text(rc));
    }

    void close() override {
        closed_ = true;
        if (h_) {
            CURL* h = h_;
            // Cleared before the clean-up so that a second close(), or the destructor, finds
            // nothing left to free.
            h_ = nullptr;
            curl_easy_cleanup(h); // sends QUIT on a live connection
        }
    }

    // Drops the connection without QUIT after a failed opening.
    void drop() {
        if (h_) {
            curl_easy_setopt(h_, CURLOPT_FORBID_REUSE, 1L);
        }
        close();
    }

private:
    CURL* h_ = nullptr;
    std::string host_;
    int port_;
    std::string url_;
    char errbuf_[CURL_ERROR_SIZE] = {};
    int reply_code_ = 0;
    std::string reply_text_;
    bool error_reply_ = false;
    bool text_begun_ = false; // the server said to go ahead with the message's text (354)
    bool more_ = false;       // the last line said more lines of the reply follow
    std::string partial_;
    bool closed_ = false;

    CURLcode perform() {
        // Everything learned from the last exchange is cleared first. Without this a 550 for one
        // message would make trace() skip the replies to the next one and send() report the old
        // refusal again.
        errbuf_[0] = '\0';
        reply_code_ = 0;
        reply_text_.clear();
        error_reply_ = false;
        text_begun_ = false;
        more_ = false;
        partial_.clear();
        return curl_easy_perform(h_);
    }

    std::string curl_text(CURLcode rc) const {
        // curl doesn't fill the buffer for each error; its general text for the code stands in
        // when it is empty.
        std::string t = errbuf_[0] ? std::string(errbuf_) : std::string(curl_easy_strerror(rc));
        return cut200(t);
    }
    std::string reply_short() const {
        return std::to_string(reply_code_) + " " + cut200(text::strip(reply_text_));
    }

    // Keeps the server's last reply line: "250 OK", "535 5.7.8 Authentication failed".
    static int trace(CURL*, curl_infotype type, char* data, size_t size, void* user) {
        if (type != CURLINFO_HEADER_IN)
            return 0;
        auto* self = static_cast<CurlSession*>(user);
        // curl may hand over part of a line or several at once, so the bytes are gathered and only
        // complete lines are read: "25" followed by "0 OK" and a line break is read once, as "250
        // OK".
        self->partial_.append(data, size);
        std::size_t nl;
        while ((nl = self->partial_.find('\n')) != std::string::npos) {
            std::string line = self->partial_.substr(0, nl);
            self->partial_.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // A line that doesn't begin with three digits isn't a reply and is passed over, which
            // also means std::stoi below can't fail.
            if (line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) &&
                std::isdigit(static_cast<unsigned char>(line[1])) &&
                std::isdigit(static_cast<unsigned char>(line[2]))) {
                // The first error reply of an exchange is the one that ended it: what follows
                // (the goodbye to QUIT) doesn't replace it.
                if (self->error_reply_)
                    continue;
                const int code = std::stoi(line.substr(0, 3));
                const std::string rest = line.size() > 4 ? line.substr(4) : "";
                // Whether the line before announced more has to be saved before the flag is set
                // from this one, as it decides if this text is added to the reply or starts a new
                // one.
                const bool more = self->more_;
                // A hyphen after the code means more lines follow. "550-No such" then "550 user"
                // gives code 550 and the text "No such user".
                self->more_ = line.size() > 3 && line[3] == '-';
                if (more && code == self->reply_code_)
                    self->reply_text_ += " " + rest; // a reply of several lines
                else
                    self->reply_text_ = rest;
                self->reply_code_ = code;
                if (code == 354)
                    self->text_begun_ = true;
                // The flag waits for the reply's last line; set on the first, it would make the
                // check above skip the rest of the reply's text.
                if (code >= 400 && !self->more_)
                    self->error_reply_ = true;
            }
        }
        return 0;
    }
};

} // namespace

// Built at the first call and kept for the life of the program, so the reference stays valid. The
// ports and security values follow the pairing that security_warning() checks: 465 with "ssl", 587
// with "starttls".
const std::vector<Preset>& presets() {
    static const std::vector<Preset> all = {
        {"gmail", "Gmail / Google Workspace", "smtp.gmail.com", 587, "starttls",
         "Username = your full Gmail address. Password = a 16-character App Password (needs "
         "2-Step Verification: https://myaccount.google.com/apppasswords). Your normal password "
         "will not work. Google Workspace admins may have to allow app passwords."},
        {"m365", "Microsoft 365 / Outlook (business)", "smtp.office365.com", 587, "starttls",
         "Username = your full Microsoft 365 email address. Your administrator must turn on "
         "'Authenticated SMTP' (SMTP AUTH) for this mailbox. Microsoft plans to turn off password "
         "(Basic) sign-in for SMTP AUTH by default at the end of December 2026 (admins can turn "
         "it back on until a final date announced in 2027). If sign-in fails, use another account "
         "(e.g. Gmail) for sending."},
        {"yahoo", "Yahoo Mail", YAHOO_HOST, 465, "ssl",
         "Username = your full Yahoo address. Password = an app password generated in Yahoo "
         "Account Security."},
        {"frontier", "Frontier (now hosted by Yahoo)", YAHOO_HOST, 465, "ssl",
         std::string("Frontier email moved to Yahoo in 2024. Use ") + YAHOO_HOST +
             " (older setups: smtp.frontier.com, port 465, SSL), your full Frontier address and "
             "a Yahoo app password."},
        {"other", "Other ISP / web host", "", 587, "starttls",
         "Look up your provider's 'outgoing mail (SMTP) server' settings. Usually port 587 with "
         "STARTTLS, or 465 with SSL; the username is usually your full email address."},
    };
    return all;
}

// Returns the labels of what is still blank, for the senders to put in their messages; an empty
// list means sending can be tried. A username isn't asked for, since a server may need no sign-in.
std::vector<std::string> smtp_ready(const db::Row& company) {
    std::vector<std::string> missing;
    if (text::strip(col(company, "email_smtp_host")).empty())
        missing.push_back("SMTP server");
    if (text::strip(col(company, "email_from_address")).empty())
        missing.push_back("From address");
    return missing;
}

bool valid_email(const std::string& addr) {
    // One '@' with text before it, and a dot inside the text after it; no white space anywhere,
    // the Unicode kinds (a no-break space pasted from a web page) as well as the ASCII ones. No
    // mailbox is longer than 254 bytes, so longer text is refused before it is scanned.
    const std::string a = text::strip(addr);
    if (a.size() > MAX_ADDRESS)
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (text::space_at(a, i))
            return false;
    // Position 0 means nothing stands before the '@', and a second '@' is refused.
    const std::size_t at = a.find('@');
    if (at == 0 || at == std::string::npos || a.find('@', at + 1) != std::string::npos)
        return false;
    const std::size_t dot = a.find('.', at + 2);
    return dot != std::string::npos && dot + 1 < a.size();
}

// Judges the text alone and looks nothing up, so another name that leads to this machine answers
// false. connect() relies on it to allow a sign-in without encryption.
bool loopback(const std::string& host) {
    std::string h = text::strip(host);
    // The brackets of an IPv6 address as written in a URL are taken off, since inet_pton doesn't
    // accept them: "[::1]" is tested as "::1".
    while (!h.empty() && (h.front() == '[' || h.front() == ']'))
        h.erase(h.begin());
    while (!h.empty() && (h.back() == '[' || h.back() == ']'))
        h.pop_back();
    h = text::lower(h);
    if (h == "localhost")
        return true;
    in_addr v4{};
    if (inet_pton(AF_INET, h.c_str(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, h.c_str(), &v6) == 1)
        return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

// Advice only: empty text means no remark, which is also the answer for a port that is blank, out
// of range or not a number.
std::string security_warning(const std::string& port, const std::string& security) {
    const std::string p = text::strip(port);
    if (p.empty())
        return "";
    std::size_t used = 0;
    long n = 0;
    try {
        n = std::stol(p, &used);
    } catch (const std::exception&) {
        return "";
    }
    // std::stol stops at the first character it can't read, so "465x" gives 465 with 3 of 4
    // characters used; comparing the counts rejects it.
    if (used != p.size())
        return "";
    // A server on 465 waits for the TLS handshake while a STARTTLS client waits for its greeting,
    // hence the time-out. On 587 the plain greeting arrives where TLS is expected, hence the SSL
    // error.
    if (n == 465 && security == "starttls")
        return "Port 465 normally needs Security: SSL/TLS, not STARTTLS. Check your email "
               "provider's settings; sending will probably time out as saved.";
    if (n == 587 && security == "ssl")
        return "Port 587 normally needs Security: STARTTLS, not SSL/TLS. Check your email "
               "provider's settings; sending will probably fail with an SSL error as saved.";
    return "";
}

std::string short_text(const std::exception& e) {
    // Tested first because the reply's code and text say more than what() would; the fallbacks
    // below serve only an exception whose text is empty.
    if (const auto* r = dynamic_cast<const SmtpReplyError*>(&e))
        return std::to_string(r->code) + " " + cut200(text::strip(r->reply));
    const std::string t = cut200(e.what());
    if (!t.empty())
        return t;
    if (const auto* s = dynamic_cast<const SmtpError*>(&e))
        return s->kind();
    if (dynamic_cast<const std::invalid_argument*>(&e))
        return "ValueError";
    return "Error";
}

std::string Message::header(const std::string& name) const {
    // The name must match in case as well, and the first match wins. A header that is absent and
    // one that is empty both give empty text.
    for (const auto& [k, v] : headers)
        if (k == name)
            return v;
    return "";
}

// Writes the date and a fresh random boundary at each call, so two calls on one message don't give
// the same bytes.
std::string Message::bytes() const {
    std::string out;
    for (const auto& [k, v] : headers) {
        // the only line breaks allowed are the folds between encoded words
        if (has_line_break(text::replace_all(v, "?=\r\n =?", "?= =?")))
            throw std::invalid_argument("The " + k + " of the email holds a line break.");
        // Only the subject is encoded here, after the check above has seen it as typed;
        // base_message() has already quoted or encoded the name in From.
        out += k + ": " + (k == "Subject" ? header_text(v) : v) + "\r\n";
    }
    out += "Date: " + rfc5322_date() + "\r\nMIME-Version: 1.0\r\n";
    const std::string text_headers =
        "Content-Type: text/plain; charset=\"utf-8\"\r\nContent-Transfer-Encoding: base64\r\n";
    // Without attachments the text is the whole message and needs no boundary. Base64 keeps its
    // lines short and free of bare line breaks, whatever the body holds.
    if (attachments.empty())
        return out + text_headers + "\r\n" + base64_lines(body);
    // 12 random bytes give 24 hex digits. The parts are base64, whose alphabet has no hyphen, so
    // none of their lines can be taken for a boundary line.
    const std::string boundary = "==tw-" + hex(crypto::random_bytes(12)) + "==";
    out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
    out += "--" + boundary + "\r\n" + text_headers + "\r\n" + base64_lines(body);
    for (const auto& a : attachments) {
        // The name is written between quotation marks without escaping, so a quote in it would end
        // the value early and a line break would end the header.
        if (has_line_break(a.file_name) || a.file_name.find('"') != std::string::npos)
            throw std::invalid_argument("An attachment's file name holds a line break or quote.");
        out += "--" + boundary + "\r\n";
        out += "Content-Type: " + a.main_type + "/" + a.sub_type + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n";
        out += "Content-Disposition: attachment; filename=\"" + a.file_name + "\"\r\n\r\n";
        out += base64_lines(a.data);
    }
    // The two hyphens after the boundary mark the end of the last part.
    return out + "--" + boundary + "--\r\n";
}

Message base_message(const db::Row& company, const std::string& to_addr,
                     const std::string& subject) {
    Message m;
    std::string name = col(company, "email_from_name");
    // Without a sender's name of its own, the company's name is shown.
    if (name.empty())
        name = col(company, "name");
    const std::string from = col(company, "email_from_address");
    // Checked as given, before quoted_name(): that would encode a name with a line break into
    // base64, where the check in bytes() could no longer find it.
    for (const std::string* v :
         std::initializer_list<const std::string*>{&name, &from, &to_addr, &subject})
        if (has_line_break(*v))
            throw std::invalid_argument("A header of the email holds a line break.");
    m.headers.emplace_back("From", quoted_name(name) + " <" + from + ">");
    m.headers.emplace_back("To", to_addr);
    m.headers.emplace_back("Subject", subject); // encoded when the message is written
    const std::string reply_to = text::strip(col(company, "email_reply_to"));
    if (!reply_to.empty()) {
        if (has_line_break(reply_to))
            throw std::invalid_argument("A header of the email holds a line break.");
        m.headers.emplace_back("Reply-To", reply_to);
    }
    // The part after the last '@' names the sender's domain in the message's id; an address
    // without one is used whole. The 16 random bytes keep the ids apart.
    const auto at = from.rfind('@');
    const std::string domain = at == std::string::npos ? from : from.substr(at + 1);
    m.headers.emplace_back("Message-ID", "<" + hex(crypto::random_bytes(16)) + "@" + domain + ">");
    m.envelope_from = from;
    m.envelope_to = to_addr;
    return m;
}

SessionPtr connect(db::Connection& conn, const db::Row& company, int timeout,
                   const std::string& ca_file) {
    const std::string host = text::strip(col(company, "email_smtp_host"));
    // Used when the stored port is absent, null, blank or 0.
    int port = 587;
    if (company.has("email_smtp_port") && !company.is_null("email_smtp_port")) {
        const std::string p = text::strip(company.text("email_smtp_port"));
        if (!p.empty()) {
            std::size_t used = 0;
            const long n = std::stol(p, &used); // a stored port that isn't a number is a fault
            if (used != p.size())
                throw std::invalid_argument("The stored mail server port is not a whole number.");
            port = n == 0 ? 587 : static_cast<int>(n);
        }
    }
    std::string security = col(company, "email_security");
    if (security.empty())
        security = "starttls";
    const std::string user = text::strip(col(company, "email_username"));
    const bool encrypted = security == "ssl" || security == "starttls";
    // Decided before the password is decrypted. Any security value other than the two known ones
    // counts as unencrypted, so an unexpected value is refused along with a username unless the
    // host is this machine.
    if (!encrypted && !user.empty() && !loopback(host))
        throw EmailError(PLAIN_LOGIN_REFUSED);

    const std::string where = host + ":" + std::to_string(port);
    std::string password;
    if (!user.empty()) {
        try {
            password = secretbox::decrypt(conn, col(company, "email_password_enc"));
        } catch (const secretbox::ValueError& e) {
            // A password that can't be decrypted is told in the same words as a failed connection,
            // so callers have one kind of error to show.
            throw EmailError("Could not connect to " + where + " (" + short_text(e) + ").");
        }
    }
    auto session = std::make_unique<CurlSession>(host, port, security, timeout, ca_file);
    // open() empties the password whether it succeeds or not. The failure it returns holds its own
    // copy of the texts, so it can still be read after the session is dropped.
    const auto failed = session->open(user, password);
    if (!failed)
        return session;
    session->drop();
    switch (failed->rc) {
    case CURLE_LOGIN_DENIED:
        // Only a sign-in refused by an error reply, such as 535, is blamed on the username or
        // password; without one the general message at the end is used.
        if (failed->reply_code >= 400)
            throw EmailError("The email server rejected the username/password (" +
                             failed->short_text +
                             "). Check the username, and for Gmail/Yahoo use an app password.");
        break;
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        // With an error reply the server was reached and said what was wrong, so the hint about
        // ports is left out and the last line reports the reply.
        if (failed->reply_code == 0)
            throw EmailError("Could not connect to " + where + " (" + failed->short_text + "). " +
                             PORT_HINT);
        break;
    default:
        break;
    }
    throw EmailError("Could not connect to " + where + " (" + failed->short_text + ").");
}

// Never throws, so it can be called while another error is being handled without replacing it, and
// a failed goodbye doesn't turn a sent message into a failure.
void quit(Session& s) noexcept {
    try {
        s.close();
    } catch (...) {
        // the server may already be gone; the connection is closed either way
    }
}

namespace {

// Sends one message on a session of its own and always ends the session.
void send_once(db::Connection& conn, const db::Row& company, const Message& m,
               const Connect& opener) {
    // An opener given by the caller takes the place of connect(). If opening throws, there is no
    // session to end and the error goes on to the caller unchanged.
    SessionPtr s = opener ? opener(conn, company) : connect(conn, company);
    try {
        s->send(m);
    } catch (const SmtpOutcomeUnknown& e) {
        // not a refusal: the server had the whole message, so it may be on its way
        quit(*s);
        throw EmailError("The connection to the mail server was lost as the message went out (" +
                         short_text(e) +
                         "), so it may have arrived: check before you send it again.");
    } catch (const SmtpError& e) {
        // The session is ended before the new error is thrown; the caught one stays valid for
        // short_text() until this handler is left.
        quit(*s);
        throw EmailError("The server did not accept the message (" + short_text(e) + ").");
    } catch (...) {
        quit(*s);
        throw;
    }
    quit(*s);
}

} // namespace

void send_test(db::Connection& conn, const db::Row& company, const std::string& to_addr) {
    // The settings are checked before the address, so someone who hasn't finished them is told
    // about those first.
    const auto missing = smtp_ready(company);
    if (!missing.empty())
        throw EmailError("Fill in: " + text::join(missing, ", "));
    if (!valid_email(to_addr))
        throw EmailError("Enter a valid address to send the test to.");
    const std::string name = col(company, "name");
    Message m = base_message(company, to_addr, "Test email from " + name);
    m.body = "This is a test email from your payroll program. If you received it, the email "
             "settings for " +
             name + " work.";
    // No opener is passed, so the test goes through connect() and tries the stored settings
    // themselves.
    send_once(conn, company, m, nullptr);
}

void send_files(db::Connection& conn, const db::Row& company, const std::string& to_addr,
                const std::string& subject, const std::string& body,
                const std::vector<Attachment>& files, const Connect& opener) {
    const auto missing = smtp_ready(company);
    if (!missing.empty())
        throw EmailError("Set up Email settings first (missing: " + text::join(missing, ", ") +
                         ").");
    // An empty address gets words of its own, since the message would otherwise begin with nothing
    // before "is not a valid".
    if (!valid_email(to_addr))
        throw EmailError((to_addr.empty() ? std::string("The address") : to_addr) +
                         " is not a valid email address.");
    // A line break in the subject or a name throws std::invalid_argument here, not the EmailError
    // used for settings and delivery, so a caller has to expect both.
    Message m = base_message(company, to_addr, subject);
    m.body = body;
    m.attachments = files;
    m.bytes(); // a message that can't be built fails before anything is connected
    send_once(conn, company, m, opener);
}

} // namespace tw::mailer
