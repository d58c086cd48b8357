// The firewall reader: what ufw, nftables and iptables print, read for whether a phone on the
// office network reaches a port that no rule names.
#include "platform/firewall.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

using namespace tw;
using firewall::Inbound;

namespace {

// One text a tool could print and the verdict its reader must give. The tables fill the members by
// position, so their order here has to match every row. `what` goes into the failure message,
// which is how a failing row is told from its neighbours.
struct Case {
    const char* what;
    std::string output;
    Inbound want;
};

// Kept apart from any "Default:" line so that a case can add its own policy or leave it out. Left
// out, the wanted verdict is unknown: the default can't be inferred from "active" alone.
const std::string UFW_HEAD = "Status: active\nLogging: on (low)\n";
const std::string UFW_COLUMNS = "\nTo                         Action      From\n"
                                "--                         ------      ----\n";
// Ends right after the column rulers, so a case only appends rule lines. It is built from the two
// strings above when the program starts, in order of definition, and so has to stay below them.
const std::string UFW_DENY = UFW_HEAD +
                             "Default: deny (incoming), allow (outgoing), disabled (routed)\n"
                             "New profiles: skip\n" +
                             UFW_COLUMNS;

TEST(FirewallReader, UfwStatusIsReadForTheDefaultAndTheFirstRuleForAnyPort) {
    const Case cases[] = {
        {"inactive", "Status: inactive\n", Inbound::open},
        {"deny, only a port rule", UFW_DENY + "22/tcp                     ALLOW IN    Anywhere\n",
         Inbound::blocked},
        {"deny, the office network allowed to every port",
         UFW_DENY + "22/tcp                     ALLOW IN    Anywhere\n"
                    "Anywhere                   ALLOW IN    192.168.1.0/24\n",
         Inbound::open},
        {"a deny for any port comes first and wins",
         UFW_DENY + "Anywhere                   DENY IN     10.0.0.0/8\n"
                    "Anywhere                   ALLOW IN    192.168.1.0/24\n",
         Inbound::blocked},
        {"an IPv6 rule doesn't let an IPv4 phone in",
         UFW_DENY + "Anywhere (v6)              ALLOW IN    fd00::/8\n", Inbound::blocked},
        {"an outgoing rule says nothing of phones coming in",
         UFW_DENY + "Anywhere                   ALLOW OUT   Anywhere\n", Inbound::blocked},
        {"rate-limited on one interface",
         UFW_DENY + "Anywhere on eth0           LIMIT IN    Anywhere\n", Inbound::open},
        {"default allow",
         UFW_HEAD + "Default: allow (incoming), allow (outgoing), disabled (routed)\n" +
             UFW_COLUMNS,
         Inbound::open},
        {"default reject",
         UFW_HEAD + "Default: reject (incoming), allow (outgoing), disabled (routed)\n",
         Inbound::blocked},
        {"active without its defaults (not the verbose form)", UFW_HEAD + UFW_COLUMNS,
         Inbound::unknown},
        {"nothing printed", "", Inbound::unknown},
        {"the refusal a user without rights gets",
         "ERROR: You need to be root to run this script\n", Inbound::unknown},
        {"CR LF line ends", "Status: inactive\r\n", Inbound::open},
    };
    // EXPECT rather than ASSERT, so one wrong row doesn't hide the rows after it.
    for (const auto& c : cases)
        EXPECT_EQ(firewall::read_ufw(c.output), c.want) << c.what;
}

// Wraps `rules` in a complete table. The rules go in just before the chain's closing brace, so
// each needs its own tabs and line end; an empty string leaves a chain with nothing but its
// policy. The family decides which packets the table sees: "inet" has IPv4 and IPv6, "ip6" never
// sees an IPv4 phone, which is why a drop there still wants open.
std::string nft_input(const std::string& policy, const std::string& rules,
                      const std::string& family = "inet") {
    // The output chain always accepts. A reader that took its policy for the input chain's would
    // call the "drop" cases open.
    return "table " + family +
           " filter {\n"
           "\tchain input {\n"
           "\t\ttype filter hook input priority filter; policy " +
           policy + ";\n" + rules +
           "\t}\n"
           "\tchain output {\n"
           "\t\ttype filter hook output priority filter; policy accept;\n"
           "\t}\n"
           "}\n";
}
// Every accept here is narrower than a new TCP connection from the office network to an unnamed
// port: one needs an existing connection, one the loopback interface, one port 22, one ICMP. None
// may turn a drop policy into open.
const std::string NFT_USUAL = "\t\tct state established,related accept\n"
                              "\t\tct state invalid drop\n"
                              "\t\tiifname \"lo\" accept\n"
                              "\t\ttcp dport 22 accept\n"
                              "\t\tip protocol icmp accept\n";

// A packet has to get through every input chain, so an accept in one table doesn't outweigh a drop
// in another: the two-table row accepts in "inet", drops in "ip", and wants blocked. What can't be
// followed, such as a verdict map or a chain without its closing brace, must give unknown even
// where a policy has already been read. Empty output means open here, unlike for the other two
// tools, because nft prints nothing when there are no rules.
TEST(FirewallReader, NftablesRulesetIsFollowedThroughEveryInputChain) {
    // The row that hands the packet back, traced: input jumps to lan, the port 22 rule doesn't
    // match, `return` leaves lan before its accept is reached, input has no further rule, and the
    // drop policy applies.
    const Case cases[] = {
        {"no rules at all", "", Inbound::open},
        {"policy drop with the usual exceptions", nft_input("drop", NFT_USUAL), Inbound::blocked},
        {"the office network accepted",
         nft_input("drop", NFT_USUAL + "\t\tip saddr 192.168.1.0/24 accept\n"), Inbound::open},
        {"a set of ports is still only those ports",
         nft_input("drop", "\t\ttcp dport { 22, 80, 443 } accept\n"), Inbound::blocked},
        {"policy accept ended by a reject",
         nft_input("accept", NFT_USUAL + "\t\tcounter packets 3 bytes 180 reject with icmpx type "
                                         "admin-prohibited\n"),
         Inbound::blocked},
        {"policy accept, only invalid packets dropped",
         nft_input("accept", "\t\tct state invalid drop\n"), Inbound::open},
        {"only IPv6 is filtered", nft_input("drop", "", "ip6"), Inbound::open},
        {"a jump to a chain that accepts the office network",
         "table inet filter {\n\tchain input {\n\t\ttype filter hook input priority 0; policy "
         "drop;\n\t\tjump lan\n\t}\n\tchain lan {\n\t\tip saddr 10.0.0.0/8 accept\n\t}\n}\n",
         Inbound::open},
        {"a jump to a chain that hands the packet back",
         "table inet filter {\n\tchain input {\n\t\ttype filter hook input priority 0; policy "
         "drop;\n\t\tjump lan\n\t}\n\tchain lan {\n\t\ttcp dport 22 accept\n\t\treturn\n\t\tip "
         "saddr 10.0.0.0/8 accept\n\t}\n}\n",
         Inbound::blocked},
        {"a set's elements over several lines",
         "table ip filter {\n\tset office {\n\t\ttype ipv4_addr\n\t\telements = { 10.0.0.5,\n"
         "\t\t\t     10.0.0.6 }\n\t}\n\tchain input {\n\t\ttype filter hook input priority 0; "
         "policy drop;\n\t\tip saddr @office accept\n\t}\n}\n",
         Inbound::open},
        {"two tables, one keeping phones out",
         nft_input("accept", "") + nft_input("drop", NFT_USUAL, "ip"), Inbound::blocked},
        {"a verdict map can't be followed",
         nft_input("drop", "\t\tiifname vmap { \"eth0\" : jump lan, \"lo\" : accept }\n"),
         Inbound::unknown},
        {"cut short",
         "table inet filter {\n\tchain input {\n\t\ttype filter hook input priority "
         "0; policy accept;\n",
         Inbound::unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(firewall::read_nft(c.output), c.want) << c.what;
}

// Only the INPUT policy matters to a phone coming in. OUTPUT says ACCEPT so that mixing up the two
// shows as a wrong verdict.
const std::string IPT_POLICIES_DROP = "-P INPUT DROP\n-P FORWARD DROP\n-P OUTPUT ACCEPT\n";
// The udp line accepts every UDP port, yet with a drop policy the wanted verdict stays blocked: an
// accept limited to another protocol doesn't open the port.
const std::string IPT_USUAL = "-A INPUT -i lo -j ACCEPT\n"
                              "-A INPUT -m conntrack --ctstate RELATED,ESTABLISHED -j ACCEPT\n"
                              "-A INPUT -p tcp -m tcp --dport 22 -j ACCEPT\n"
                              "-A INPUT -p udp -j ACCEPT\n"
                              "-A INPUT -p icmp -j ACCEPT\n";

// Rules are taken in the order of their -A lines, starting at INPUT and entering a named chain at
// its jump. RETURN goes back to the caller, so the accept behind it in OFFICE is never reached,
// while LOG ends nothing and the packet goes on to the policy.
TEST(FirewallReader, IptablesRulesAreFollowedFromTheInputChain) {
    const Case cases[] = {
        {"everything accepted", "-P INPUT ACCEPT\n-P FORWARD ACCEPT\n-P OUTPUT ACCEPT\n",
         Inbound::open},
        {"drop with the usual exceptions", IPT_POLICIES_DROP + IPT_USUAL, Inbound::blocked},
        {"the office network accepted",
         IPT_POLICIES_DROP + IPT_USUAL + "-A INPUT -s 192.168.1.0/24 -j ACCEPT\n", Inbound::open},
        {"new connections accepted",
         IPT_POLICIES_DROP + "-A INPUT -m state --state NEW -j ACCEPT\n", Inbound::open},
        {"accept ended by a reject",
         "-P INPUT ACCEPT\n" + IPT_USUAL +
             "-A INPUT -j REJECT --reject-with icmp-host-prohibited\n",
         Inbound::blocked},
        {"a chain of its own that accepts",
         IPT_POLICIES_DROP + "-N OFFICE\n-A INPUT -j OFFICE\n-A OFFICE -s 10.0.0.0/8 -j ACCEPT\n",
         Inbound::open},
        {"a chain of its own that hands back",
         IPT_POLICIES_DROP + "-N OFFICE\n-A INPUT -j OFFICE\n-A OFFICE -j RETURN\n"
                             "-A OFFICE -s 10.0.0.0/8 -j ACCEPT\n",
         Inbound::blocked},
        {"a logged packet goes on to the policy",
         IPT_POLICIES_DROP + "-A INPUT -j LOG --log-prefix \"in: \"\n", Inbound::blocked},
        {"a negated match is not counted on", IPT_POLICIES_DROP + "-A INPUT ! -i lo -j ACCEPT\n",
         Inbound::blocked},
        // Ten jumps a chain, eight chains deep: a hundred million rules to walk, so the reading
        // gives up rather than hang the check.
        {"chains that jump ten ways at every step",
         IPT_POLICIES_DROP + std::string([] {
             // The text itself is short: 1 rule in INPUT, 9 chain declarations and 80 jumps, 90
             // lines. Only the walk explodes, so a limit on the size of the output wouldn't catch
             // it.
             std::string rules = "-A INPUT -j C0\n";
             for (int c = 0; c <= 8; ++c) {
                 rules += "-N C" + std::to_string(c) + "\n";
                 // C8 gets no jumps, since C9 is never declared. A full walk would therefore fall
                 // through to the DROP policy and say blocked; the unknown wanted below shows that
                 // the reader stopped early.
                 for (int i = 0; c < 8 && i < 10; ++i)
                     rules += "-A C" + std::to_string(c) + " -j C" + std::to_string(c + 1) + "\n";
             }
             return rules;
         }()),
         Inbound::unknown},
        {"nothing printed", "", Inbound::unknown},
        {"the refusal a user without rights gets",
         "iptables v1.8.9 (nf_tables): Could not fetch rule set generation id: Permission "
         "denied (you must be root)\n",
         Inbound::unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(firewall::read_iptables(c.output), c.want) << c.what;
}

// The tools are asked in a fixed order until one settles the matter. read_ufw alone calls an
// inactive ufw open, but here that must not decide, because nftables or iptables may still filter:
// with neither readable the verdict is unknown.
TEST(FirewallReader, UfwDecidesWhenActiveElseNftablesElseIptables) {
    using Answers = std::map<std::string, std::optional<std::string>>;
    const std::string nft_blocked = nft_input("drop", NFT_USUAL);
    struct Flow {
        const char* what;
        Answers answers; // by program; a missing one can't be run
        Inbound want;
        // Program names in the order of the calls. The whole list is compared, so one question too
        // many fails as surely as one too few.
        std::vector<std::string> asked;
    };
    // In the second row nft would answer with an empty ruleset, which reads as open. Wanting
    // blocked with only ufw asked proves that it is not consulted. "nonsense {" reads as unknown
    // and so passes the question on to iptables.
    const Flow flows[] = {
        {"nothing can be read", {}, Inbound::unknown, {"ufw", "nft", "iptables"}},
        {"an active ufw decides alone",
         {{"ufw", UFW_DENY}, {"nft", ""}},
         Inbound::blocked,
         {"ufw"}},
        {"an inactive ufw leaves it to nftables",
         {{"ufw", "Status: inactive\n"}, {"nft", nft_blocked}},
         Inbound::blocked,
         {"ufw", "nft"}},
        {"nftables unreadable, iptables open",
         {{"nft", "nonsense {"}, {"iptables", "-P INPUT ACCEPT\n"}},
         Inbound::open,
         {"ufw", "nft", "iptables"}},
        {"an inactive ufw and nothing else readable",
         {{"ufw", "Status: inactive\n"}},
         Inbound::unknown,
         {"ufw", "nft", "iptables"}},
    };
    for (const auto& f : flows) {
        std::vector<std::string> asked;
        // Takes the place of the real runner: it gets the command words and returns the output, or
        // nullopt for a program that can't be run.
        const auto v = firewall::inbound([&](const std::vector<std::string>& argv) {
            asked.push_back(argv[0]);
            // Every reader is started with fixed words, nothing of the session in them.
            const std::map<std::string, std::vector<std::string>> fixed = {
                {"ufw", {"ufw", "status", "verbose"}},
                {"nft", {"nft", "list", "ruleset"}},
                {"iptables", {"iptables", "-S"}}};
            // A program outside the three makes at() throw, which fails the test as well.
            EXPECT_EQ(argv, fixed.at(argv[0])) << f.what;
            const auto it = f.answers.find(argv[0]);
            return it == f.answers.end() ? std::nullopt : it->second;
        });
        EXPECT_EQ(v, f.want) << f.what;
        EXPECT_EQ(asked, f.asked) << f.what;
    }
    EXPECT_EQ(firewall::name(Inbound::open), "open");
    EXPECT_EQ(firewall::name(Inbound::blocked), "blocked");
    EXPECT_EQ(firewall::name(Inbound::unknown), "unknown");
}

// Here real programs are started. The output comes back whole, line end included, and any failure
// is nullopt rather than an exception.
TEST(FirewallReader, ToolsRunWithoutAShellAndAnswerOnlyWhenTheyEndWell) {
    EXPECT_EQ(firewall::run_tool({"echo", "Status: inactive"}), "Status: inactive\n");
    // Words reach the program as they are: nothing is read as a shell would.
    EXPECT_EQ(firewall::run_tool({"echo", "$(id); `id`"}), "$(id); `id`\n");
    EXPECT_EQ(firewall::run_tool({"false"}), std::nullopt); // an error status
    EXPECT_EQ(firewall::run_tool({"no-such-firewall-tool"}), std::nullopt);
    EXPECT_EQ(firewall::run_tool({"../bin/echo", "x"}), std::nullopt); // only the system folders
    // Without a first word there is no program to look for; that too has to be answered, not
    // crash.
    EXPECT_EQ(firewall::run_tool({}), std::nullopt);
    // The steady clock, because a change of the system time during the test must not alter the
    // measured span.
    const auto began = std::chrono::steady_clock::now();
    EXPECT_EQ(firewall::run_tool({"sleep", "5"}, 0.3), std::nullopt);
    // The limit is 0.3 seconds and the sleep lasts 5. Three seconds leaves room for a busy
    // machine, yet still fails a runner that waits for the program to finish.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(3));
}

} // namespace
