// Which lock fits each document sent to the accountant, and the locking: the name says what a
// file claims to be, and its first bytes must agree before a lock of that kind is put on it.
#include "output/lockfile/locks.hpp"

#include <stdexcept>

#include "core/text.hpp"
#include "core/zip_memory.hpp"
#include "output/lockfile/aes_zip.hpp"
#include "output/mail/mailer.hpp"
#include "output/xlsx/xlsx_export.hpp"

namespace tw::lockfile {

namespace {

constexpr std::string_view PDF_MAGIC = "%PDF-";
constexpr std::string_view ZIP_MAGIC("PK\x03\x04", 4);
constexpr std::string_view OLE_MAGIC("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1", 8);
// The one member every Office Open XML package holds.
const std::string CONTENT_TYPES = "[Content_Types].xml";
// The most bytes of a password a PDF (revision 6) keeps.
constexpr std::size_t MAX_PDF_PASSWORD = 127;

bool is_sep(char c) {
    return c == '\\' || c == '/';
}

// The length of a leading drive: "C:", or "\\server\share" (either slash) as Windows reads
// them; 0 when there is none.
std::size_t drive_length(std::string_view p) {
    if (p.size() < 2)
        return 0;
    if (is_sep(p[0]) && is_sep(p[1]) && (p.size() < 3 || !is_sep(p[2]))) {
        std::size_t server_end = 2;
        while (server_end < p.size() && !is_sep(p[server_end]))
            ++server_end;
        if (server_end == p.size())
            return 0;
        std::size_t share_end = server_end + 1;
        if (share_end < p.size() && is_sep(p[share_end]))
            return 0; // an empty share name: no drive at all
        while (share_end < p.size() && !is_sep(p[share_end]))
            ++share_end;
        return share_end;
    }
    return p[1] == ':' ? 2 : 0;
}

// The base name split at its extension's dot (npos when it has none).
std::size_t extension_at(std::string_view base) {
    const std::size_t dot = base.rfind('.');
    if (dot == std::string_view::npos)
        return dot;
    // a name made only of dots before the last one (".csv", "..csv") has no extension
    return base.substr(0, dot).find_first_not_of('.') == std::string_view::npos
               ? std::string_view::npos
               : dot;
}

// The PDF's lock takes its password as a C string: one cut short at a NUL would lock the file
// with less than the password, or with none.
void refuse_nul(std::string_view password) {
    if (password.find('\0') != std::string_view::npos)
        throw std::invalid_argument("The password can't lock a file: it holds a NUL character.");
}

bool starts_with(std::string_view data, std::string_view magic) {
    return data.substr(0, magic.size()) == magic;
}

// Whether the bytes read as a zip archive with the package's content types member. Only the
// central directory is read: no member is inflated, however large the file says it is.
bool is_package(std::string_view data) noexcept {
    try {
        const zip_memory::Reader zip(data);
        return zip.has(CONTENT_TYPES);
    } catch (...) {
        return false; // not a zip after all, cut short, or a damaged directory
    }
}

} // namespace

std::string how(std::string_view kind) {
    if (kind == KIND_PDF)
        return "a password-protected PDF: Adobe Reader or any PDF reader asks for the password";
    if (kind == KIND_XLSX)
        return "a password-protected Excel workbook: Excel asks for the password when it opens";
    if (kind == KIND_CSV)
        return "a CSV file turned into a password-protected Excel workbook (the same rows in one "
               "sheet): Excel asks for the password when it opens";
    if (kind == KIND_ZIP)
        return "a password-protected zip file (256-bit AES)";
    throw std::out_of_range("No words for an attachment of kind " + std::string(kind));
}

const char* const ZIP_ONLY_TEXT = "This file can't be sent as a PDF or Excel file. It can only go "
                                  "in an encrypted zip (needs 7-Zip or WinZip).";

std::string zip_note(std::string_view company_name) {
    return "The attachment is a password-protected zip file (256-bit AES). Open it with 7-Zip "
           "(free, https://www.7-zip.org/) or WinZip, using the password you agreed with " +
           std::string(company_name) + ". The zip tool built into Windows may not open it.";
}

std::string base_name(std::string_view filename) {
    const std::string_view path = filename.substr(drive_length(filename));
    std::size_t start = path.size();
    while (start > 0 && !is_sep(path[start - 1]))
        --start;
    return std::string(path.substr(start));
}

std::string extension(std::string_view filename) {
    const std::string base = base_name(filename);
    const std::size_t at = extension_at(base);
    return at == std::string::npos ? std::string() : base.substr(at);
}

std::string kind_of(std::string_view data, std::string_view filename) {
    const std::string ext = text::lower(extension(filename));
    if (ext == ".pdf" && starts_with(data, PDF_MAGIC))
        return KIND_PDF;
    if (ext == ".xlsx" && starts_with(data, ZIP_MAGIC) && is_package(data))
        return KIND_XLSX;
    // Only a compound file that holds an encrypted package is a locked workbook: any other (an
    // old .xls renamed, say) would go out unlocked under the name of a locked one.
    if (ext == ".xlsx" && starts_with(data, OLE_MAGIC) && xlsx_export::holds_locked_package(data))
        return KIND_XLSX_LOCKED;
    if (ext == ".csv")
        return KIND_CSV;
    return KIND_OTHER;
}

bool only_zipped(std::string_view filename, std::string_view data) {
    return kind_of(data, filename) == KIND_OTHER;
}

std::string xlsx_name(std::string_view filename) {
    std::string base = filename.empty() ? "document" : base_name(filename);
    const std::size_t at = extension_at(base);
    if (at != std::string::npos)
        base.resize(at);
    return (base.empty() ? "document" : base) + ".xlsx";
}

std::optional<Locked> lock_one(std::string_view data, std::string_view filename,
                               std::string_view password) {
    if (password.empty())
        throw std::invalid_argument("No password to lock the file with.");
    refuse_nul(password);
    const std::string kind = kind_of(data, filename);
    const std::string pw(password);
    if (kind == KIND_PDF) {
        // A PDF's password keeps at most 127 bytes, and a longer one locks a file that even the
        // locking library can't open again.
        if (password.size() > MAX_PDF_PASSWORD)
            throw std::invalid_argument("A PDF can't be locked with a password longer than 127 "
                                        "bytes (127 plain letters and digits).");
        return Locked{mailer::protect_pdf(std::string(data), pw), base_name(filename), KIND_PDF};
    }
    if (kind == KIND_XLSX)
        return Locked{xlsx_export::encrypt(data, pw), base_name(filename), KIND_XLSX};
    if (kind == KIND_XLSX_LOCKED)
        return Locked{std::string(data), base_name(filename), KIND_XLSX};
    if (kind == KIND_CSV) {
        const std::string book = xlsx_export::from_csv(data, true, base_name(filename));
        return Locked{xlsx_export::encrypt(book, pw), xlsx_name(filename), KIND_CSV};
    }
    return std::nullopt;
}

Prepared prepare(const std::vector<Part>& parts, std::string_view password, bool as_zip,
                 std::string_view zip_stem) {
    if (password.empty())
        throw std::invalid_argument("No password to lock the files with.");
    refuse_nul(password);
    std::vector<std::pair<std::string, std::string>> files;
    files.reserve(parts.size());
    for (const Part& p : parts)
        files.emplace_back(base_name(p.name), p.content);

    Prepared out;
    if (as_zip) {
        Attachment zip{
            std::string(zip_stem) + "-locked.zip", aes_zip(files, password), KIND_ZIP, {}};
        for (const auto& [name, content] : files)
            zip.inside.push_back(name);
        out.attachments.push_back(std::move(zip));
        return out;
    }
    for (const auto& [name, content] : files) {
        if (auto locked = lock_one(content, name, password))
            out.attachments.push_back(
                {std::move(locked->name), std::move(locked->content), std::move(locked->kind), {}});
        else
            out.not_sent.push_back(name);
    }
    return out;
}

} // namespace tw::lockfile
