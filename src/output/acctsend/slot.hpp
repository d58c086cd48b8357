// The one send or download of a company's accountant's files under way in this program. A send
// meeting another send is refused; a download or send meeting a download waits for it (it is
// short), so what changed is worked out only after the other export was recorded.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace tw::acctsend {

class ExportSlot {
public:
    enum class Kind { download, send };
    // Takes the company's slot; std::nullopt when a send holds it (or a download held it too
    // long).
    static std::optional<ExportSlot> take(const std::string& db_path, std::int64_t company_id,
                                          Kind kind);
    // Whether a send of the company holds its slot in this program now.
    static bool sending(const std::string& db_path, std::int64_t company_id);
    ~ExportSlot();
    ExportSlot(ExportSlot&& other) noexcept;
    ExportSlot& operator=(ExportSlot&&) = delete;
    ExportSlot(const ExportSlot&) = delete;
    ExportSlot& operator=(const ExportSlot&) = delete;

private:
    explicit ExportSlot(std::string key) : key_(std::move(key)) {}
    std::string key_; // empty once moved from
};

// The sentence that refuses a second send of a company while one runs.
inline constexpr const char* SEND_RUNNING = "A send to your accountant is already running for "
                                            "this company; wait for it to finish.";

} // namespace tw::acctsend
