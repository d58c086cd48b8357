// The firewall reader: what ufw, nftables and iptables print, read for whether a phone gets in.
// Any text ends in a verdict, quickly, whatever chains it names.
#include "platform/firewall.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tw::firewall::read_ufw(text);
    tw::firewall::read_nft(text);
    tw::firewall::read_iptables(text);
    return 0;
}
