// Reading a downloaded blank form: opening its bytes, the printed text of its pages, the tax year
// and revision printed on its first page, its name for messages, and its words with whatever
// changes from one year's printing to the next taken out.
#pragma once

#include <qpdf/qpdf-c.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tw::form_updates {

// A file that can't be opened as a PDF. The text is a lower-case phrase without a full stop, set
// inside the caller's sentence ("The agency's file couldn't be read (%s).").
class LayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An opened PDF document over its own copy of the bytes, decrypted with the empty password when
// it is encrypted. It belongs to the one caller that opened it.
class Document {
public:
    struct Impl;
    explicit Document(std::unique_ptr<Impl> impl);
    Document(Document&&) noexcept;
    Document& operator=(Document&&) noexcept;
    ~Document();

    int page_count() const;
    // The structure reader, for the field and content-stream readers.
    qpdf_data pdf() const;
    const Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// The alternation of month names that `normalize` takes out: full names first, then short forms.
inline constexpr const char* MONTHS =
    "january|february|march|april|may|june|july|august|september|october|november|december|jan|"
    "feb|mar|apr|jun|jul|aug|sep|sept|oct|nov|dec";

// Opens the bytes as a PDF document; LayoutError "the file is not a PDF" when they don't begin
// with "%PDF", "the PDF could not be read (<kind of failure>)" when the PDF can't be opened,
// decrypted with the empty password or paged.
Document reader(const std::string& data);

// The printed text of every page in page order (content-stream order), line breaks kept; the
// empty text for a page without text or whose text can't be read.
std::vector<std::string> page_texts(const Document& r);

// The text with every run of white space made one space; the ends are kept.
std::string flat(std::string_view t);

// The tax year printed in the form's title on the first page (for "941sb" the year of its
// revision), or nothing. std::invalid_argument for a kind the check doesn't look after.
std::optional<int> read_year(const std::string& kind, const std::vector<std::string>& texts);

// The text printed after "(Rev." on the first page up to its ")", trimmed; "" when there is none.
std::string read_revision(const std::vector<std::string>& texts);

// The form's name for messages, such as "Form 941 for 2026 (Rev. March 2026)". The year is
// needed for every kind but "941sb"; std::invalid_argument without it or for an unknown kind.
std::string display_name(const std::string& kind, std::optional<int> year,
                         const std::string& revision);

// A page's words, lower-case and separated by single spaces, with years, dates, month names,
// revision marks, catalog and OMB numbers, long numbers and runs of numbers taken out, so that
// the same layout printed for another year reads the same. std::runtime_error when the text is
// beyond what the pattern engine may spend on it.
std::string normalize(std::string_view text);

} // namespace tw::form_updates
