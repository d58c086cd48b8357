// The backup manifest reader: the input as a whole backup file, and as the manifest text of a
// file that holds it, screened and asked for its data key without a credential.
#include "backup/backup.hpp"
#include "core/zip_memory.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

void read(const std::string& zip_bytes) {
    try {
        auto manifest = tw::backup::read_manifest(zip_bytes);
        (void)tw::backup::vtuple(manifest.value("app_version", nlohmann::ordered_json()));
        (void)tw::backup::backup_dk(manifest);
    } catch (const tw::backup::BackupError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    read(text);
    read(tw::zip_memory::write({{"manifest.json", text}, {"payload.enc", "payload"}},
                               tw::zip_memory::Method::stored));
    return 0;
}
