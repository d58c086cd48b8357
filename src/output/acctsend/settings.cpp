/*
 * Checks and reads the accountant settings held in a company record, and turns a posted form into
 * the column values to save. The readiness test and the list of missing items share one address
 * rule, which the form reader also applies, so an address the form accepts later counts as usable.
 * The password is sealed through the secret box when the form is read and opened again just before
 * files are locked. Nothing is kept between calls: state comes in with the company row and the
 * form, and the caller saves the returned values.
 */
#include "output/acctsend/settings.hpp"

#include <algorithm>

#include <chrono>

#include "core/dates.hpp"
#include "core/text.hpp"
#include "output/mail/mailer.hpp"
#include "store/secretbox.hpp"

namespace tw::acctsend {

namespace {

// The first match wins when a name is posted twice. A field posted blank gives "", while one not
// posted gives nullopt, and the form reader relies on that difference.
std::optional<std::string> field(const FormItems& form, const std::string& key) {
    for (const auto& [k, v] : form)
        if (k == key)
            return v;
    return std::nullopt;
}

// Looks only for a non-empty value, so "0" counts as ticked too.
bool ticked(const FormItems& form, const std::string& key) {
    const auto v = field(form, key);
    return v && !v->empty();
}

// A control character has no place in an address that goes into a message's header; the blanks
// among them already fail the address check.
bool has_control(const std::string& s) {
    // Read as unsigned, since a signed char would make the bytes of accented letters negative and
    // so below 0x20.
    for (const unsigned char c : s)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

// A column of the company's record; "" when the record lacks it (a missing company is read as an
// empty record).
std::string col(const db::Row& row, const char* name) {
    return row.has(name) ? row.text(name) : std::string();
}

// An address mail can go to: valid, and without a control character.
bool usable_address(const std::string& addr) {
    return mailer::valid_email(addr) && !has_control(addr);
}

const char* const BAD_ADDRESS = "Your accountant's email address is not a valid email address.";

} // namespace

bool ready(const db::Row* company) {
    return company && usable_address(col(*company, "acct_email")) &&
           !col(*company, "acct_password_enc").empty();
}

// A null company is read as an empty row, so it reports every item as missing rather than failing.
std::vector<std::string> problems(const db::Row* company) {
    const db::Row empty;
    const db::Row& c = company ? *company : empty;
    std::vector<std::string> out;
    if (!usable_address(col(c, "acct_email")))
        out.emplace_back("your accountant's email address");
    if (col(c, "acct_password_enc").empty())
        out.emplace_back("the accountant password");
    if (const auto missing = mailer::smtp_ready(c); !missing.empty())
        out.push_back("the outgoing mail server (" + text::join(missing, ", ") + ")");
    return out;
}

std::string password(db::Connection& conn, const db::Row& company) {
    try {
        return secretbox::decrypt(conn, col(company, "acct_password_enc"));
    } catch (const db::DatabaseError&) {
        // Passed on unchanged and caught first, so a database failure isn't reworded as an
        // unreadable password.
        throw;
    } catch (const std::runtime_error& e) {
        // The vault's reason as it stands: locked, sealed under other data, an unknown form, or
        // the old key file missing or unreadable.
        throw SendError(std::string("The saved accountant password can't be read (") + e.what() +
                        ") Type it again in Setup > E-mail settings.");
    }
}

FormResult settings_from_form(db::Connection& conn, const db::Row& company, const FormItems& form,
                              std::optional<local_time::WallTime> now) {
    FormResult out;
    // A form without this field leaves the address alone; one that posts it blank clears it
    // without an error. A refused address is still put in the values, so check the errors before
    // saving.
    if (const auto email = field(form, "acct_email")) {
        const std::string addr = text::strip_spaces(*email);
        out.values.emplace_back("acct_email", addr);
        if (!addr.empty() && !usable_address(addr))
            out.errors.push_back({"acct_email", BAD_ADDRESS});
    }
    // Browsers don't post an unticked box, so this marker tells "unticked" from "not on the form".
    // With it and no acct_zip, 0 is saved; without it, neither column is touched.
    if (field(form, "acct_zip_shown")) {
        out.values.emplace_back("acct_zip", std::int64_t(ticked(form, "acct_zip") ? 1 : 0));
        out.values.emplace_back("acct_zip_remind",
                                std::int64_t(ticked(form, "acct_zip_remind") ? 1 : 0));
    }
    const bool stored = !col(company, "acct_password_enc").empty();
    // Removal wins over a password typed in the same form, which is then not looked at.
    if (ticked(form, "acct_pw_clear")) {
        if (stored) {
            out.values.emplace_back("acct_password_enc", std::string());
            out.values.emplace_back("acct_password_set", std::string());
            out.note = "Accountant password removed";
        }
        return out;
    }
    // As typed: a blank at either end is part of the password.
    const std::string pw = field(form, "acct_pw").value_or("");
    const std::string pw2 = field(form, "acct_pw2").value_or("");
    // Both blank means keep the present password. If only the repeat is filled in, the length
    // check below refuses it.
    if (pw.empty() && pw2.empty())
        return out;
    // The first failing check is the only one reported. The upper limit counts bytes: 64 two-byte
    // letters make 128 and are refused.
    if (text::length(pw) < MIN_PASSWORD)
        out.errors.push_back({"acct_pw", "The accountant password must be at least " +
                                             std::to_string(MIN_PASSWORD) +
                                             " characters (it locks names, pay and SSNs)."});
    else if (pw.size() > MAX_PASSWORD_BYTES)
        out.errors.push_back({"acct_pw", "The accountant password can be at most " +
                                             std::to_string(MAX_PASSWORD_BYTES) +
                                             " plain letters, digits and signs (fewer with "
                                             "accented letters): a PDF reader reads no more."});
    else if (std::any_of(pw.begin(), pw.end(),
                         [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        out.errors.push_back({"acct_pw", "The accountant password can't hold a tab, a line break "
                                         "or another control character."});
    else if (pw != pw2)
        out.errors.push_back({"acct_pw2", "The two accountant passwords don't match."});
    else {
        const auto when = now ? *now : local_time::wall_now();
        out.values.emplace_back("acct_password_enc", secretbox::encrypt(conn, pw));
        out.values.emplace_back("acct_password_set",
                                dates::iso(std::chrono::floor<std::chrono::days>(when)));
        out.note = stored ? "Accountant password changed" : "Accountant password set";
    }
    return out;
}

} // namespace tw::acctsend
