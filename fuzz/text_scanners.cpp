// The small readers of shaped text over input of any length: an e-mail address, an SSN's shape,
// the manual's reader, page and marks, and an old companies table's statement. Whatever comes in,
// each answers and keeps its promise.
#include "output/guide/expand.hpp"
#include "output/guide/page.hpp"
#include "output/guide/reader.hpp"
#include "output/mail/mailer.hpp"
#include "store/db_migrate.hpp"
#include "views/employees/prior_import.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // An address let through has one '@' and text on both sides of it.
    if (tw::mailer::valid_email(text)) {
        const auto at = text.find('@');
        if (at == std::string::npos || text.find('@', at + 1) != std::string::npos)
            __builtin_trap();
    }
    if (tw::views::employees_prior_import::ssn_shaped(text) && text.size() != 9 &&
        text.size() != 11)
        __builtin_trap();
    if (const auto sql = tw::db::numbered_companies_sql(text))
        if (sql->find("companies_numbered") == std::string::npos ||
            sql->find(" AUTOINCREMENT") == std::string::npos)
            __builtin_trap();
    // Every link the manual's inline marks make goes to the web, a place in the manual or one of
    // this program's pages.
    const std::string html = tw::guide::inline_html(text);
    for (auto at = html.find("<a href=\""); at != std::string::npos;
         at = html.find("<a href=\"", at + 1)) {
        const std::string href = html.substr(at + 9);
        const bool safe = href.starts_with("http://") || href.starts_with("https://") ||
                          href.starts_with("#") ||
                          (href.starts_with("/") && !href.starts_with("//"));
        if (!safe)
            __builtin_trap();
    }
    (void)tw::guide::to_html(text, "/img/", tw::guide::section_numbers(text));
    try {
        (void)tw::guide::expand(text, {"1.0", "2026-01-01", {{"A | b", "c {{ref:x}}", "x"}}, {}});
        (void)tw::guide::expand_refs(text, {{"x", {"1.1", "2"}}});
    } catch (const tw::guide::UnknownSection&) {
    }
    return 0;
}
