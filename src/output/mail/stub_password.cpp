// Which password an employee's e-mailed documents open with, the random PIN and its slip, and
// locking a PDF with a password.
#include "output/mail/mailer.hpp"

#include <hpdf.h>
#include <qpdf/qpdf-c.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include <openssl/crypto.h>

#include "core/clock.hpp"
#include "core/local_time.hpp"
#include "core/text.hpp"
#include "output/pdf/page_writer.hpp"
#include "store/crypto.hpp"
#include "store/secretbox.hpp"
#include "store/transaction.hpp"

namespace tw::mailer {

// Goes out beside the password in StubPassword, so whoever shows it can tell the reader what to
// type without showing the password itself.
const char* const RANDOM_DESC =
    "your personal stub PIN. It is on the PIN slip you were given and is never sent by email";
const char* const SSN_DESC = "the last 4 digits of your Social Security number";
const char* const ZIP_DESC = "your 5-digit home ZIP code";

namespace {

// A column the row doesn't carry reads as empty text, so the callers here treat it like a value
// that was never set.
std::string col(const db::Row& row, const char* name) {
    return row.has(name) ? row.text(name) : std::string();
}

// Keeps ASCII digits only, so "123-45-6789" becomes "123456789".
std::string digits(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c >= '0' && c <= '9')
            out += c;
    return out;
}

std::time_t now_or(std::optional<std::time_t> now) {
    return now ? *now : tw::clock::seconds_now();
}

} // namespace

const std::vector<PinKind>& pin_kinds() {
    static const std::vector<PinKind> kinds = {
        {"ssn_zip", "Last 4 of SSN (or ZIP code)"},
        {"random", "A random PIN for each employee"},
    };
    return kinds;
}

// The employee's own choice wins, but only when it equals one of the keys in pin_kinds(); an empty
// or unknown value falls through to the company's. The company's value is handed back as stored,
// and stub_password_for sends anything other than "random" down the SSN and ZIP path.
std::string pin_kind_for(const db::Row& company, const db::Row& emp) {
    const std::string own = text::strip(col(emp, "stub_pin_kind"));
    for (const auto& k : pin_kinds())
        if (k.key == own)
            return own;
    // A random PIN unless the company chose otherwise: the last 4 of an SSN fall to a few
    // thousand guesses.
    const std::string theirs = col(company, "email_pin_kind");
    return theirs.empty() ? "random" : theirs;
}

// Tries the SSN first and the ZIP code second, and returns nothing when neither has enough digits.
// The description always matches the source that was used.
std::optional<StubPassword> stub_password(const db::Row& emp) {
    const std::string ssn = digits(col(emp, "ssn"));
    // Exactly nine digits are needed, so a partial SSN is passed over. "123-45-6789" gives "6789".
    if (ssn.size() == 9)
        return StubPassword{ssn.substr(5), SSN_DESC};
    const std::string zip = digits(col(emp, "zip"));
    // A ZIP+4 is cut to its first five digits: "48104-1234" gives "48104".
    if (zip.size() >= 5)
        return StubPassword{zip.substr(0, 5), ZIP_DESC};
    return std::nullopt;
}

std::optional<StubPassword> stub_password_for(db::Connection& conn, const db::Row& company,
                                              const db::Row& emp) {
    return stub_password_for(conn, company, emp, "");
}

std::optional<StubPassword> stub_password_for(db::Connection& conn, const db::Row& company,
                                              const db::Row& emp, std::string_view dk) {
    if (pin_kind_for(company, emp) == "random") {
        // A missing PIN never falls back to the SSN or ZIP code: the document stays unsent.
        if (auto pin = employee_pin(conn, emp, dk))
            return StubPassword{*pin, RANDOM_DESC};
        return std::nullopt;
    }
    return stub_password(emp);
}

// Starts from PIN_MAX, so a missing, null, zero or unreadable setting gives the longest PIN. The
// setting may be held as an integer, a real or text, and each is read in its own way before the
// range is applied.
int pin_length(const db::Row& company) {
    long n = PIN_MAX;
    if (company.has("email_pin_length") && !company.is_null("email_pin_length")) {
        const db::Value& v = company["email_pin_length"];
        if (const auto* i = std::get_if<std::int64_t>(&v))
            n = static_cast<long>(*i);
        else if (const auto* d = std::get_if<double>(&v))
            // cut toward zero; a value no int holds (or not a number) is clamped before the cast
            n = std::isnan(*d) ? PIN_MAX : static_cast<long>(std::clamp(*d, -1e6, 1e6));
        else {
            const std::string t = text::strip(company.text("email_pin_length"));
            std::size_t used = 0;
            try {
                n = std::stol(t, &used);
                // stol stops at the first character it can't use, so the whole text must have been
                // consumed. The text "8.5" uses one character of three and gives PIN_MAX, while a
                // stored real 8.5 is cut to 8.
                if (used != t.size())
                    n = PIN_MAX;
            } catch (const std::exception&) {
                // stol throws on text with no number, the empty text included, and on a number too
                // large for a long.
                n = PIN_MAX;
            }
        }
        // Zero counts as not set. A real such as 0.4 lands here too, since it was cut to 0 above.
        if (n == 0)
            n = PIN_MAX;
    }
    return static_cast<int>(std::clamp<long>(n, PIN_MIN, PIN_MAX));
}

// Draws `length` bytes a round and goes round again while rejected bytes leave the PIN short. For
// length 2, the bytes 13 and 252 give "3" and then a second round. A length of zero or less
// returns an empty PIN without drawing.
std::string make_pin(int length) {
    std::string pin;
    while (static_cast<int>(pin.size()) < length) {
        // 250 is the largest multiple of 10 below 256: higher bytes are drawn again, so every
        // digit is equally likely.
        for (unsigned char b : crypto::random_bytes(static_cast<std::size_t>(length))) {
            if (b >= 250)
                continue;
            pin += static_cast<char>('0' + b % 10);
            // A later round can bring more usable bytes than digits still wanted, so the loop must
            // stop at the exact length.
            if (static_cast<int>(pin.size()) == length)
                break;
        }
    }
    return pin;
}

// Stores the PIN encrypted, with the time it was set and a slip entry of the form token|expiry,
// and returns the PIN and token in the clear for the caller. One UPDATE writes all three columns,
// so a new PIN also replaces the token of any earlier slip.
std::pair<std::string, std::string> set_random_pin(db::Connection& conn, std::int64_t emp_id,
                                                   int length, std::optional<std::time_t> now) {
    const std::time_t t = now_or(now);
    const std::string pin = make_pin(length);
    // 18 bytes divide evenly by three, so no padding is needed. The URL-safe alphabet has no '|',
    // which slip_pin relies on to split the token from the expiry.
    const std::string token = crypto::urlsafe_b64encode(crypto::random_bytes(18)); // 24 chars
    // Fixed width with the largest unit first, so slip_pin can compare two such times as plain
    // text. Both places must keep the same format.
    const std::string expiry = local_time::at(t + SLIP_MINUTES * 60, "%Y-%m-%dT%H:%M:%S");
    // Encrypted before the transaction opens, so the transaction holds nothing but the UPDATE.
    const std::string sealed = secretbox::encrypt(conn, pin);
    db::in_write_transaction(conn, [&](db::Transaction& tx) {
        tx.execute(
            "UPDATE employees SET stub_pin_enc=?, stub_pin_set=?, stub_pin_slip=? WHERE id=?",
            {sealed, local_time::at(t, "%Y-%m-%d %H:%M"), token + "|" + expiry, emp_id});
    });
    return {pin, token};
}

// Once the columns are blank, employee_pin finds no PIN and slip_pin finds no '|' in the slip, so
// both return nothing.
void clear_pin(db::Connection& conn, std::int64_t emp_id) {
    db::in_write_transaction(conn, [&](db::Transaction& tx) {
        tx.execute("UPDATE employees SET stub_pin_enc='', stub_pin_set='', stub_pin_slip='' "
                   "WHERE id=?",
                   {emp_id});
    });
}

std::optional<std::string> employee_pin(db::Connection& conn, const db::Row& emp) {
    return employee_pin(conn, emp, "");
}

// Opens the PIN held in the given row rather than reading the table again, so a row loaded before
// set_random_pin still yields the old one. Only secretbox::ValueError is turned into "no PIN";
// other exceptions reach the caller.
std::optional<std::string> employee_pin(db::Connection& conn, const db::Row& emp,
                                        std::string_view dk) {
    const std::string sealed = col(emp, "stub_pin_enc");
    if (sealed.empty())
        return std::nullopt;
    try {
        std::string pin = secretbox::decrypt(conn, sealed, dk);
        if (pin.empty())
            return std::nullopt;
        return pin;
    } catch (const secretbox::ValueError&) {
        return std::nullopt; // a PIN that can't be opened counts as none, never another password
    }
}

// Trades a slip's token for the PIN, once. The token, the expiry and the PIN itself are checked
// before the slip is cleared, so a refused attempt doesn't use the slip up.
std::optional<std::string> slip_pin(db::Connection& conn, db::Row& emp, const std::string& token,
                                    std::optional<std::time_t> now) {
    const std::string stored = col(emp, "stub_pin_slip");
    const auto bar = stored.find('|');
    // Exactly one '|' is required. A slip already used or cleared is empty and stops here.
    if (bar == std::string::npos || stored.find('|', bar + 1) != std::string::npos)
        return std::nullopt;
    // Without this, a stored entry with nothing before its '|' would match an empty token.
    if (token.empty())
        return std::nullopt;
    const std::string want = stored.substr(0, bar);
    const std::string expiry = stored.substr(bar + 1);
    for (char c : token)
        if (static_cast<unsigned char>(c) >= 0x80)
            return std::nullopt;
    // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
    // sides. Its running time doesn't depend on where the bytes differ.
    if (want.size() != token.size() || CRYPTO_memcmp(want.data(), token.data(), want.size()) != 0)
        return std::nullopt;
    // The slip is still good during the very second of its expiry and refused from the next one.
    if (local_time::at(now_or(now), "%Y-%m-%dT%H:%M:%S") > expiry)
        return std::nullopt;
    auto pin = employee_pin(conn, emp);
    if (!pin)
        return std::nullopt;
    // Two requests presenting the same slip at once: only the one that clears it gets the PIN.
    const bool first = db::in_write_transaction(conn, [&](db::Transaction& tx) {
        // Matching the stored text as well as the id means that a slip replaced since the row was
        // loaded is left alone: no row changes and the caller gets nothing.
        return tx.execute("UPDATE employees SET stub_pin_slip='' WHERE id=? AND stub_pin_slip=?",
                          {emp.integer("id"), stored}) == 1;
    });
    if (!first)
        return std::nullopt;
    // Keeps the caller's row in step with the table, so a second call with the same row is refused
    // at once.
    emp.at("stub_pin_slip") = std::string();
    return pin;
}

namespace {

// HPDF_Doc is itself a pointer type, so the unique_ptr below is built on what it points to and
// frees the document through this, on return or on an exception.
struct DocFree {
    void operator()(HPDF_Doc d) const { HPDF_Free(d); }
};

// PDF text must sit between BeginText and EndText. The string is converted to match the
// WinAnsiEncoding the fonts are loaded with, and y is the baseline, counted from the bottom of the
// page.
void draw(HPDF_Page page, HPDF_Font font, float size, float x, float y, const std::string& s) {
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, font, size);
    HPDF_Page_TextOut(page, x, y, pdf::win_ansi(s).c_str());
    HPDF_Page_EndText(page);
}

} // namespace

// Draws one US Letter page, 612 by 792 points, and returns the PDF's bytes. The origin is at the
// bottom left, so moving down the page means subtracting from y.
std::string pin_slip_pdf(const std::string& company_name, const std::string& emp_name,
                         const std::string& pin, const std::string& app_name) {
    std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, DocFree> doc(
        HPDF_New(pdf::hpdf_error, nullptr));
    if (!doc)
        throw std::runtime_error("PDF drawing failed: out of memory");
    HPDF_Doc d = doc.get();
    HPDF_SetInfoAttr(d, HPDF_INFO_TITLE, "Pay stub PIN slip");
    HPDF_Font helv = HPDF_GetFont(d, "Helvetica", "WinAnsiEncoding");
    HPDF_Font bold = HPDF_GetFont(d, "Helvetica-Bold", "WinAnsiEncoding");
    HPDF_Font mono = HPDF_GetFont(d, "Courier-Bold", "WinAnsiEncoding");
    HPDF_Page page = HPDF_AddPage(d);
    HPDF_Page_SetWidth(page, 612);
    HPDF_Page_SetHeight(page, 792);
    const float w = 612, top = 720;

    draw(page, bold, 16, 72, top, "Pay stub PIN for " + text::truncate(emp_name, 60));
    draw(page, helv, 10, 72, top - 16,
         text::truncate(company_name, 70) + "  -  made " + local_time::now("%Y-%m-%d"));

    // The box around the PIN: corners of radius 8 drawn as quarter circles.
    const float bx = 72, by = top - 92, bw = w - 144, bh = 58, r = 8, k = 0.5523f * r;
    // The outline runs from x 72 to 540 and y 628 to 686 and ends where it began, so the stroke
    // leaves no gap.
    HPDF_Page_MoveTo(page, bx + r, by);
    HPDF_Page_LineTo(page, bx + bw - r, by);
    HPDF_Page_CurveTo(page, bx + bw - r + k, by, bx + bw, by + r - k, bx + bw, by + r);
    HPDF_Page_LineTo(page, bx + bw, by + bh - r);
    HPDF_Page_CurveTo(page, bx + bw, by + bh - r + k, bx + bw - r + k, by + bh, bx + bw - r,
                      by + bh);
    HPDF_Page_LineTo(page, bx + r, by + bh);
    HPDF_Page_CurveTo(page, bx + r - k, by + bh, bx, by + bh - r + k, bx, by + bh - r);
    HPDF_Page_LineTo(page, bx, by + r);
    HPDF_Page_CurveTo(page, bx, by + r - k, bx + r - k, by, bx + r, by);
    HPDF_Page_Stroke(page);

    std::string groups;
    // Groups of four are easier to copy: "1234567890" prints as "1234 5678 90". The spaces are not
    // part of the password.
    for (std::size_t i = 0; i < pin.size(); i += 4)
        groups += (i ? " " : "") + pin.substr(i, 4);
    // TextWidth measures in the page's current font, so it must be set before the width is asked
    // for, although draw sets it again.
    HPDF_Page_SetFontAndSize(page, mono, 26);
    const float tw = HPDF_Page_TextWidth(page, groups.c_str());
    draw(page, mono, 26, w / 2 - tw / 2, top - 72, groups);

    // Four lines, 14 points apart, run from y 600 and leave y at 544. The cut line and the footer
    // are placed from that value, so they move when a line is added.
    float y = top - 120;
    for (const char* line :
         {"Your emailed pay stubs are PDF files locked with this PIN. Type it without spaces to "
          "open them.",
          "The PIN is never sent by email. Keep this slip private, like a bank PIN.",
          "Anyone who has both your email and this PIN can open your stubs. If you lose it, ask "
          "for a new one;",
          "the old PIN then stops working for new stubs (stubs already sent still open with the "
          "old PIN)."}) {
        draw(page, helv, 10, 72, y, line);
        y -= 14;
    }
    const HPDF_UINT16 dash[] = {4, 3};
    HPDF_Page_SetDash(page, dash, 2, 0);
    HPDF_Page_MoveTo(page, 36, y - 10);
    HPDF_Page_LineTo(page, w - 36, y - 10);
    HPDF_Page_Stroke(page);
    HPDF_Page_SetDash(page, nullptr, 0, 0);
    draw(page, helv, 8, 72, y - 22, "Cut here and give the top part to the employee. " + app_name);

    HPDF_SaveToStream(d);
    HPDF_UINT32 size = HPDF_GetStreamSize(d);
    std::string out(size, '\0');
    // Holds the buffer's size going in and the number of bytes read coming out; the string is then
    // cut to that.
    HPDF_UINT32 got = size;
    HPDF_ReadFromStream(d, reinterpret_cast<HPDF_BYTE*>(out.data()), &got);
    out.resize(got);
    return out;
}

// Encrypts a finished PDF so that it opens with `password`. The owner password is 32 random hex
// digits that are neither returned nor stored.
std::string protect_pdf(const std::string& data, const std::string& password) {
    std::string owner;
    for (unsigned char c : crypto::random_bytes(16)) {
        static const char* const hexd = "0123456789abcdef";
        owner += hexd[c >> 4];
        owner += hexd[c & 15];
    }
    // qpdf's C interface: its C++ headers don't build with every compiler the program uses.
    qpdf_data q = qpdf_init();
    // Holds the address of q because qpdf_cleanup takes a pointer to the handle. It also runs when
    // check throws.
    std::unique_ptr<qpdf_data, void (*)(qpdf_data*)> guard(&q, qpdf_cleanup);
    qpdf_set_suppress_warnings(q, QPDF_TRUE);
    // The return code is a set of bits, so warnings alone pass and only the error bit or a
    // recorded error throws.
    auto check = [&](QPDF_ERROR_CODE rc) {
        if ((rc & QPDF_ERRORS) || qpdf_has_error(q))
            throw std::runtime_error(std::string("The PDF could not be locked: ") +
                                     qpdf_get_error_full_text(q, qpdf_get_error(q)));
    };
    // qpdf goes on reading from the caller's buffer until the write is done, so `data` must stay
    // alive and unchanged until then.
    check(qpdf_read_memory(q, "document", data.data(), data.size(), nullptr));
    check(qpdf_init_write_memory(q));
    // Must come after the write is set up and before qpdf_write. The flags allow every use,
    // including full printing, and the last one encrypts the metadata too.
    qpdf_set_r6_encryption_parameters2(q, password.c_str(), owner.c_str(), QPDF_TRUE, QPDF_TRUE,
                                       QPDF_TRUE, QPDF_TRUE, QPDF_TRUE, QPDF_TRUE, qpdf_r3p_full,
                                       QPDF_TRUE);
    check(qpdf_write(q));
    // The buffer belongs to q, so it is copied before the guard releases it.
    return std::string(reinterpret_cast<const char*>(qpdf_get_buffer(q)),
                       qpdf_get_buffer_length(q));
}

} // namespace tw::mailer
