#include "output/official/reading.hpp"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>
#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <map>
#include <mutex>

namespace tw::form_updates {

struct Document::Impl {
    std::string bytes; // both readers read from this copy, so it lives as long as they do
    qpdf_data q = nullptr;
    std::unique_ptr<poppler::document> text;
    int pages = 0;

    Impl() = default;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    ~Impl() {
        if (q)
            qpdf_cleanup(&q);
    }
};

Document::Document(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
Document::~Document() = default;

int Document::page_count() const {
    return impl_->pages;
}
qpdf_data Document::pdf() const {
    return impl_->q;
}

namespace {

// A short name for the kind of failure qpdf reports, in place of an exception type's name.
std::string qpdf_failure(qpdf_data q) {
    if (!qpdf_has_error(q))
        return "QPDFError";
    switch (qpdf_get_error_code(q, qpdf_get_error(q))) {
    case qpdf_e_password:
        return "PasswordError";
    case qpdf_e_damaged_pdf:
        return "DamagedPDFError";
    case qpdf_e_pages:
        return "PageTreeError";
    case qpdf_e_object:
        return "ObjectError";
    case qpdf_e_unsupported:
        return "UnsupportedPDFError";
    case qpdf_e_system:
        return "SystemError";
    default:
        return "QPDFError";
    }
}

// poppler writes its complaints about damaged files to the console; the caller hears of a
// failure through the result instead.
void quiet(const std::string&, void*) {}

const bool poppler_quiet = [] {
    poppler::set_debug_error_function(quiet, nullptr);
    return true;
}();

// Patterns are compiled once; each use gets a matcher of its own with a limit on the time and
// on the backtracking memory it may take, so no text, however long or odd, stalls the check.
constexpr int32_t MATCH_TIME_LIMIT = 2000; // match-engine steps, about milliseconds
constexpr int32_t MATCH_STACK_LIMIT = 4 * 1024 * 1024;

const icu::RegexPattern& compiled(const std::string& pattern) {
    static auto* cache = new std::map<std::string, std::unique_ptr<icu::RegexPattern>>();
    static std::mutex guard;
    std::lock_guard<std::mutex> lock(guard);
    auto it = cache->find(pattern);
    if (it == cache->end()) {
        UErrorCode status = U_ZERO_ERROR;
        UParseError where;
        std::unique_ptr<icu::RegexPattern> p(
            icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), 0, where, status));
        if (U_FAILURE(status))
            throw std::logic_error("bad text pattern: " + pattern);
        it = cache->emplace(pattern, std::move(p)).first;
    }
    return *it->second;
}

std::unique_ptr<icu::RegexMatcher> matcher(const std::string& pattern,
                                           const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> m(compiled(pattern).matcher(text, status));
    if (m) {
        m->setTimeLimit(MATCH_TIME_LIMIT, status);
        m->setStackLimit(MATCH_STACK_LIMIT, status);
    }
    if (U_FAILURE(status) || !m)
        throw std::runtime_error("the text reader could not be started");
    return m;
}

void limit_reached(UErrorCode status) {
    if (U_FAILURE(status))
        throw std::runtime_error("a page's text is too long or too tangled to compare");
}

icu::UnicodeString replace_all(const std::string& pattern, const icu::UnicodeString& text) {
    auto m = matcher(pattern, text);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString out = m->replaceAll(icu::UnicodeString(u" "), status);
    limit_reached(status);
    return out;
}

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

// The first group of the first match of the pattern in the text, or nothing.
std::optional<std::string> first_group(const std::string& pattern, const std::string& text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
    auto m = matcher(pattern, u);
    UErrorCode status = U_ZERO_ERROR;
    bool found = m->find(status);
    limit_reached(status);
    if (!found)
        return std::nullopt;
    icu::UnicodeString g = m->group(1, status);
    limit_reached(status);
    return utf8(g);
}

// The first page's text with its white space folded, "" when there are no pages.
std::string first_page(const std::vector<std::string>& texts) {
    return texts.empty() ? std::string() : flat(texts.front());
}

// The value of a run of decimal digits of any script, as the pattern's \d reads them.
int digits_value(const std::string& digits) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(digits);
    int value = 0;
    for (int32_t i = 0; i < u.length(); i = u.moveIndex32(i, 1))
        value = value * 10 + u_charDigitValue(u.char32At(i));
    return value;
}

const std::map<std::string, std::string>& YEAR_PATTERNS() {
    static const std::map<std::string, std::string> patterns = {
        {"941", R"(Form 941 for (20\d\d))"},
        {"940", R"(Form 940 for (20\d\d))"},
        {"941sb", R"(Schedule B \(Form 941\):?\s*\(Rev\.\s+[A-Za-z]+\.?\s+(20\d\d)\))"},
        {"mi5080", R"((20\d\d) Sales, Use and Withholding Taxes Monthly/Quarterly Return)"},
        {"mi5081", R"((20\d\d) Sales, Use and Withholding Taxes Annual Return)"},
    };
    return patterns;
}

const std::map<std::string, std::string>& NAME_WORDS() {
    static const std::map<std::string, std::string> words = {
        {"941", "Form 941"},
        {"940", "Form 940"},
        {"mi5080", "Michigan Form 5080"},
        {"mi5081", "Michigan Form 5081"},
    };
    return words;
}

// The steps of `normalize` after lower-casing, in order; each match becomes one space. Where a
// loop can only ever end one way, it is written possessive, so long runs of numbers don't pile
// up backtracking states.
const std::vector<std::string>& NORMALIZE_STEPS() {
    static const std::vector<std::string> steps = {
        R"(\(rev\.[^)]*+\))",
        R"(\brev\.\s*[a-z0-9-]+(\s+\d{4})?)",
        R"(\b\d{1,2}/\d{1,2}/\d{2,4}\b)",
        R"(\b(19|20)\d\d\b)",
        std::string(R"(\b()") + MONTHS + R"()\b\.?(\s+\d{1,2}\b)?)",
        R"(cat\.\s*no\.\s*\w+)",
        R"(omb\s+no\.\s*[\d-]+)",
        R"(\bcreated\b)",
        R"(\b\d{5,}[a-z]?\b)",
        R"((?:\b\d++\b[\s,]*+){3,}+)",
        R"([^a-z0-9\$%.,;:()/\&'\-]+)",
    };
    return steps;
}

} // namespace

Document reader(const std::string& data) {
    (void)poppler_quiet;
    if (data.compare(0, 4, "%PDF") != 0)
        throw LayoutError("the file is not a PDF");
    auto impl = std::make_unique<Document::Impl>();
    impl->bytes = data;
    impl->q = qpdf_init();
    qpdf_silence_errors(impl->q);
    qpdf_set_suppress_warnings(impl->q, QPDF_TRUE);
    QPDF_ERROR_CODE rc =
        qpdf_read_memory(impl->q, "blank form", impl->bytes.data(), impl->bytes.size(), nullptr);
    if (rc & QPDF_ERRORS)
        throw LayoutError("the PDF could not be read (" + qpdf_failure(impl->q) + ")");
    // Counting loads the page tree, so a damaged file fails here rather than later.
    int pages = qpdf_get_num_pages(impl->q);
    if (pages < 0 || qpdf_has_error(impl->q))
        throw LayoutError("the PDF could not be read (" + qpdf_failure(impl->q) + ")");
    impl->pages = pages;
    impl->text.reset(poppler::document::load_from_raw_data(
        impl->bytes.data(), static_cast<int>(impl->bytes.size()), "", ""));
    if (!impl->text || impl->text->is_locked())
        throw LayoutError("the PDF could not be read (PopplerLoadError)");
    return Document(std::move(impl));
}

std::vector<std::string> page_texts(const Document& r) {
    std::vector<std::string> out;
    const poppler::document& doc = *r.impl().text;
    int n = doc.pages();
    for (int i = 0; i < n; ++i) {
        std::unique_ptr<poppler::page> page(doc.create_page(i));
        if (!page) {
            out.emplace_back();
            continue;
        }
        // Raw order follows the content stream, as the page was drawn; an empty rectangle is
        // the whole page.
        poppler::byte_array text =
            page->text(poppler::rectf(), poppler::page::raw_order_layout).to_utf8();
        out.emplace_back(text.begin(), text.end());
    }
    return out;
}

std::string flat(std::string_view t) {
    if (t.empty())
        return {};
    return utf8(replace_all(R"(\s+)", icu::UnicodeString::fromUTF8(icu::StringPiece(
                                          t.data(), static_cast<int32_t>(t.size())))));
}

std::optional<int> read_year(const std::string& kind, const std::vector<std::string>& texts) {
    auto p = YEAR_PATTERNS().find(kind);
    if (p == YEAR_PATTERNS().end())
        throw std::invalid_argument("no title pattern for the form kind " + kind);
    auto year = first_group(p->second, first_page(texts));
    if (!year)
        return std::nullopt;
    return digits_value(*year);
}

std::string read_revision(const std::vector<std::string>& texts) {
    auto rev = first_group(R"(\(Rev\.\s+([^)]{2,20})\))", first_page(texts));
    if (!rev)
        return {};
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(*rev);
    auto m = matcher(R"(^\s+|\s+$)", u);
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString trimmed = m->replaceAll(icu::UnicodeString(), status);
    limit_reached(status);
    return utf8(trimmed);
}

std::string display_name(const std::string& kind, std::optional<int> year,
                         const std::string& revision) {
    if (kind == "941sb")
        return revision.empty() ? "Schedule B (Form 941)"
                                : "Schedule B (Form 941) (Rev. " + revision + ")";
    auto words = NAME_WORDS().find(kind);
    if (words == NAME_WORDS().end())
        throw std::invalid_argument("no name for the form kind " + kind);
    if (!year)
        throw std::invalid_argument("a form's name needs its tax year");
    std::string name = words->second + " for " + std::to_string(*year);
    // Form 940's name never carries its revision.
    if (!revision.empty() && kind != "940")
        name += " (Rev. " + revision + ")";
    return name;
}

std::string normalize(std::string_view text) {
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    u.toLower(icu::Locale::getRoot());
    u.findAndReplace(icu::UnicodeString(u"\u2019"), icu::UnicodeString(u"'"));
    for (const auto& step : NORMALIZE_STEPS())
        u = replace_all(step, u);
    // What is left is plain ASCII words and blanks: join the words with single spaces.
    std::string left = utf8(u), out;
    for (std::size_t i = 0; i < left.size();) {
        while (i < left.size() && left[i] == ' ')
            ++i;
        std::size_t start = i;
        while (i < left.size() && left[i] != ' ')
            ++i;
        if (i > start) {
            if (!out.empty())
                out += ' ';
            out.append(left, start, i - start);
        }
    }
    return out;
}

} // namespace tw::form_updates
