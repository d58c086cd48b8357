// Whether this computer's firewall lets a new TCP connection from the local network reach a
// port that no rule names (the phone listener takes whatever port the system gives it). Read
// from ufw, nftables or iptables, each started with fixed arguments and no shell; only reads.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tw::firewall {

enum class Inbound {
    open,    // nothing in the rules keeps such a connection out
    blocked, // the rules drop or refuse it
    unknown, // the rules couldn't be read or followed
};

// "open", "blocked" or "unknown".
std::string name(Inbound verdict);

// What `ufw status verbose` printed.
Inbound read_ufw(std::string_view output);
// What `nft list ruleset` printed.
Inbound read_nft(std::string_view output);
// What `iptables -S` printed (the filter table).
Inbound read_iptables(std::string_view output);

// Runs one of the readers' programs and answers its standard output, or nothing when it can't
// be started, ends with an error (as it does without the rights to read the rules) or takes
// longer than `seconds`.
using Tool = std::function<std::optional<std::string>(const std::vector<std::string>& argv)>;
std::optional<std::string> run_tool(const std::vector<std::string>& argv, double seconds = 5);

// ufw when it is active (it manages the rules it shows), else nftables, else iptables; unknown
// when none of them can be read. `tool` stands in for run_tool in tests.
Inbound inbound(const Tool& tool = {});

} // namespace tw::firewall
