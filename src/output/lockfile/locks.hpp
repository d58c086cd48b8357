// How each document sent to the accountant is locked with the accountant password: a PDF gets
// its own password, a workbook Excel's encryption, a CSV file becomes a locked workbook, and
// anything else can go only inside one encrypted zip. Nothing here stores, shows or logs the
// password.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::lockfile {

inline constexpr const char* KIND_PDF = "pdf";
inline constexpr const char* KIND_XLSX = "xlsx";
inline constexpr const char* KIND_XLSX_LOCKED = "xlsx_locked";
inline constexpr const char* KIND_CSV = "csv";
inline constexpr const char* KIND_OTHER = "other";
inline constexpr const char* KIND_ZIP = "zip";

// The e-mail's words for an attachment of each kind ("pdf", "xlsx", "csv", "zip");
// std::out_of_range for any other kind.
std::string how(std::string_view kind);
// Said of a file that can go only zipped.
extern const char* const ZIP_ONLY_TEXT;
// The note said whenever a zip is sent, with the company's name filled in.
std::string zip_note(std::string_view company_name);

// A document as its page made it: its file name (folders allowed, only the base name is used)
// and its bytes (text is UTF-8).
struct Part {
    std::string name;
    std::string content;
};

// What goes into the e-mail: its file name, the locked bytes, its kind ("pdf", "xlsx", "csv" or
// "zip") and, for the zip, the names inside in order.
struct Attachment {
    std::string name;
    std::string content;
    std::string kind;
    std::vector<std::string> inside;
};

// One e-mail's attachments, and the base names of the documents that could go only zipped and
// were left out because no zip was chosen, both in the order of the parts.
struct Prepared {
    std::vector<Attachment> attachments;
    std::vector<std::string> not_sent;
};

// A locked file on its own.
struct Locked {
    std::string content;
    std::string name;
    std::string kind;
};

// The base name by Windows rules: after the last "\" or "/" and any drive prefix.
std::string base_name(std::string_view filename);
// The extension of the base name from its last dot ("" when only dots come before it).
std::string extension(std::string_view filename);
// What the file is, when its name and its content agree: "pdf", "xlsx", "xlsx_locked", "csv"
// or "other".
std::string kind_of(std::string_view data, std::string_view filename);
// Whether the file can go only inside the encrypted zip.
bool only_zipped(std::string_view filename, std::string_view data = {});
// The attachment name of a CSV file sent as a workbook ("journal.csv" -> "journal.xlsx").
std::string xlsx_name(std::string_view filename);
// The file locked on its own; nothing for one that can go only zipped. std::invalid_argument
// "No password to lock the file with." for an empty password, and a sentence of its own for a
// password holding a NUL or, for a PDF, one longer than the 127 bytes a PDF keeps. The lockers'
// own errors (a PDF that can't be read, a CSV that isn't UTF-8) pass through.
std::optional<Locked> lock_one(std::string_view data, std::string_view filename,
                               std::string_view password);
// Every part locked, or all in one zip named "<zip_stem>-locked.zip". std::invalid_argument "No
// password to lock the files with." for an empty password, before anything else; any refusal
// of lock_one stops it with no partial result.
Prepared prepare(const std::vector<Part>& parts, std::string_view password, bool as_zip = false,
                 std::string_view zip_stem = "documents");

} // namespace tw::lockfile
