// The small readers of shaped text over input of any length: an e-mail address, an SSN's shape,
// the manual's section references and an old companies table's statement. Whatever comes in, each
// answers and keeps its promise.
#include "output/guide.hpp"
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
    (void)tw::guide::expand(text, "1.0", "2026-01-01");
    return 0;
}
