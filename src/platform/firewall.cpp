/*
 * Judges whether a new TCP connection from the local network would get in, from what ufw, nft and
 * iptables print. inbound() asks them in that order and hands each text to its reader. The nft and
 * iptables readers turn the text into Chains of Rules, and judge() walks these with run() from
 * each base chain. Rules that can't match such a connection are skipped, and a walk that can't be
 * followed ends as unknown.
 */
#include "platform/firewall.hpp"

#include <map>
#include <system_error>

#include <unistd.h>

#include "platform/child_output.hpp"

namespace tw::firewall {

namespace {

std::string_view trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string_view::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n\f\v") - b + 1);
}

// A carriage return and a line feed each end a line, so "a\r\nb" gives "a", "" and "b"; the
// readers skip the empty ones. The views point into `text`, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t e = text.find_first_of("\r\n", at);
        if (e == std::string_view::npos)
            e = text.size();
        out.push_back(text.substr(at, e - at));
        at = e + 1;
    }
    return out;
}

std::vector<std::string> words_of(std::string_view line) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < line.size()) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        std::size_t e = at;
        while (e < line.size() && line[e] != ' ' && line[e] != '\t')
            ++e;
        // Blanks at the end of the line leave nothing between `at` and `e`; the test keeps an
        // empty word out.
        if (e > at)
            out.emplace_back(line.substr(at, e - at));
        at = e;
    }
    return out;
}

bool starts(std::string_view s, std::string_view prefix) {
    // substr cuts to the length there is, so a text shorter than the prefix compares unequal.
    return s.substr(0, prefix.size()) == prefix;
}

std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return out;
}

// One rule as the evaluation sees it: what it does with a packet it matches, and whether a new
// TCP connection from the local network to an unlisted port could match it at all.
enum class Does { nothing, accept, drop, give_back, jump, go, unknown };
struct Rule {
    bool narrow = false; // never matches such a connection
    Does does = Does::nothing;
    std::string target; // the chain of a jump or goto
};
struct Chain {
    // True for a chain where the walk begins; the others are reached only by a jump or goto.
    bool base = false;
    bool drops = false; // the base chain's policy
    std::vector<Rule> rules;
};
using Chains = std::map<std::string, Chain>;

// The way a packet leaves a chain.
enum class Flow { accept, drop, fell_through, unknown };

// `budget` bounds the rules looked at, so chains that jump to each other end the reading.
Flow run(const Chains& chains, const std::string& name, int depth, int& budget) {
    const auto it = chains.find(name);
    // A target that was never read, or a nesting deeper than 8, can't be judged. The first chain
    // has depth 0.
    if (it == chains.end() || depth > 8)
        return Flow::unknown;
    for (const Rule& r : it->second.rules) {
        // The budget is passed by reference, so nested chains draw on the same count as their
        // caller.
        if (--budget < 0)
            return Flow::unknown;
        // An accept for port 22 says nothing of an unlisted port, so it is passed over. A match on
        // a source address is not counted as narrow: such a rule is taken to apply to the
        // connection.
        if (r.narrow || r.does == Does::nothing)
            continue;
        switch (r.does) {
        case Does::accept:
            return Flow::accept;
        case Does::drop:
            return Flow::drop;
        // A return ends this chain only: the caller goes on after its jump, and a base chain falls
        // to its policy.
        case Does::give_back:
            return Flow::fell_through;
        case Does::unknown:
            return Flow::unknown;
        case Does::jump: {
            // A verdict inside the target chain is final; if the packet falls out of it, reading
            // goes on with the rule after the jump.
            const Flow f = run(chains, r.target, depth + 1, budget);
            if (f != Flow::fell_through)
                return f;
            break;
        }
        case Does::go:
            // Unlike a jump, a goto doesn't come back here: falling out of the target also leaves
            // this chain.
            return run(chains, r.target, depth + 1, budget);
        case Does::nothing:
            break;
        }
    }
    return Flow::fell_through;
}

// Every base chain on the way in must let the connection through.
Inbound judge(const Chains& chains) {
    bool any_unknown = false;
    for (const auto& [name, chain] : chains) {
        if (!chain.base)
            continue;
        // Each base chain gets a fresh budget, so a long one doesn't use up the next one's.
        int budget = 20000;
        Flow f = run(chains, name, 0, budget);
        // The policy applies only when no rule of the base chain has decided.
        if (f == Flow::fell_through)
            f = chain.drops ? Flow::drop : Flow::accept;
        // One drop settles the answer, even after a chain that couldn't be judged. Open needs
        // every base chain to let the connection through, and with no base chain at all nothing
        // stands in the way.
        if (f == Flow::drop)
            return Inbound::blocked;
        if (f == Flow::unknown)
            any_unknown = true;
    }
    return any_unknown ? Inbound::unknown : Inbound::open;
}

// --- nftables -------------------------------------------------------------------------------

bool nft_narrow(const std::vector<std::string>& w, std::size_t upto) {
    // Only whole words before the verdict, at index `upto`, are compared, so a comment or log text
    // after it can't make a rule narrow.
    static const char* const OTHER_TRAFFIC[] = {"udp",  "icmp",    "icmpv6", "igmp", "ip6",
                                                "sctp", "dccp",    "esp",    "ah",   "gre",
                                                "fib",  "pkttype", "mark"};
    for (std::size_t i = 0; i < upto; ++i) {
        const std::string& x = w[i];
        if (x == "dport" || x.ends_with("dport"))
            return true;
        for (const char* o : OTHER_TRAFFIC)
            if (x == o)
                return true;
        // The interface name may be printed with or without quotes; the loopback never carries
        // traffic from the local network.
        if ((x == "iif" || x == "iifname") && i + 1 < upto &&
            (w[i + 1] == "lo" || w[i + 1] == "\"lo\""))
            return true;
        // "ct state established,related" lacks "new" and is narrow; "ct state new,established" is
        // not.
        if (x == "state" && i > 0 && w[i - 1] == "ct" && i + 1 < upto &&
            w[i + 1].find("new") == std::string::npos)
            return true; // established, related, invalid: never a new connection
    }
    return false;
}

// The first verdict word ends the scan. In "tcp dport 22 accept" it is at index 3; words 0 to 2
// are then searched, "dport" is found, and the result is a narrow accept.
Rule nft_rule(std::string_view line) {
    const auto w = words_of(line);
    Rule r;
    for (std::size_t i = 0; i < w.size(); ++i) {
        const std::string& x = w[i];
        Does d = Does::nothing;
        if (x == "accept")
            d = Does::accept;
        else if (x == "drop" || x == "reject")
            d = Does::drop;
        else if (x == "return")
            d = Does::give_back;
        else if (x == "jump" || x == "goto")
            d = x == "jump" ? Does::jump : Does::go;
        else if (x == "queue" || x == "vmap")
            d = Does::unknown; // decided elsewhere: the reading can't follow it
        else
            continue;
        r.narrow = nft_narrow(w, i);
        r.does = d;
        // A jump or goto needs the chain's name as the next word; without one the rule becomes
        // unknown.
        if ((d == Does::jump || d == Does::go) && i + 1 < w.size())
            r.target = w[i + 1];
        else if (d == Does::jump || d == Does::go)
            r.does = Does::unknown;
        return r;
    }
    return r; // counters, logging, comments: no verdict
}

// --- iptables -------------------------------------------------------------------------------

Rule iptables_rule(const std::vector<std::string>& w, const std::map<std::string, bool>& user) {
    Rule r;
    std::string target;
    // Words 0 and 1 are "-A" and the chain's name. The scan stops at the target because what
    // follows, such as --reject-with, belongs to the target and not to the match.
    for (std::size_t i = 2; i < w.size(); ++i) {
        const std::string& x = w[i];
        if ((x == "-j" || x == "-g" || x == "--jump" || x == "--goto") && i + 1 < w.size()) {
            target = w[i + 1];
            r.does = (x == "-g" || x == "--goto") ? Does::go : Does::jump;
            break;
        }
        // A negated match is taken as narrow, whatever it negates.
        if (x == "!" || x == "--dport" || x == "--dports" || x == "--destination-port" ||
            x == "--destination-ports" || x == "--icmp-type" || x == "--pkt-type" ||
            x == "--dst-type" || x == "--mark")
            r.narrow = true;
        if ((x == "-i" || x == "--in-interface") && i + 1 < w.size() && w[i + 1] == "lo")
            r.narrow = true;
        // "RELATED,ESTABLISHED" has no NEW in it and makes the rule narrow; "NEW,ESTABLISHED" does
        // not.
        if ((x == "--ctstate" || x == "--state") && i + 1 < w.size() &&
            upper(w[i + 1]).find("NEW") == std::string::npos)
            r.narrow = true;
        if ((x == "-p" || x == "--protocol") && i + 1 < w.size()) {
            const std::string p = upper(w[i + 1]);
            // 6 is TCP's protocol number, which may stand in place of the name.
            if (p != "TCP" && p != "ALL" && p != "6")
                r.narrow = true;
        }
    }
    // The scan has set `does` to jump or go for whatever target it found. Built-in names replace
    // that here, while a user chain keeps it and only gains its name.
    if (target.empty()) {
        r.does = Does::nothing;
    } else if (target == "ACCEPT") {
        r.does = Does::accept;
    } else if (target == "DROP" || target == "REJECT") {
        r.does = Does::drop;
    } else if (target == "RETURN") {
        r.does = Does::give_back;
    } else if (user.count(target)) {
        r.target = target;
    } else {
        r.does = Does::nothing; // LOG, MARK and the other targets that let the packet go on
    }
    return r;
}

// --- running a reader ------------------------------------------------------------------------

// The readers live in the system's own folders; PATH is not consulted.
std::optional<std::string> find_program(const std::string& name) {
    // A slash could lead out of the folders below, so only bare names are looked up.
    if (name.empty() || name.find('/') != std::string::npos)
        return std::nullopt;
    for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        const std::string path = std::string(dir) + name;
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return std::nullopt;
}

} // namespace

std::string name(Inbound verdict) {
    switch (verdict) {
    case Inbound::open:
        return "open";
    case Inbound::blocked:
        return "blocked";
    case Inbound::unknown:
        break;
    }
    return "unknown";
}

// Gathers three facts and weighs them at the end: the status first, then the first rule for every
// port, then the incoming default. With "deny (incoming)" and a row "Anywhere  ALLOW IN  Anywhere"
// the answer is open, since the rule comes before the default.
Inbound read_ufw(std::string_view output) {
    const auto lines = lines_of(output);
    std::string status, incoming;
    bool in_rules = false;
    std::optional<Inbound> by_rule;
    for (std::string_view raw : lines) {
        const std::string_view line = trim(raw);
        if (starts(line, "Status:")) {
            status = std::string(trim(line.substr(7)));
            continue;
        }
        if (starts(line, "Default:")) {
            // "Default: deny (incoming), allow (outgoing), disabled (routed)"
            const auto at = line.find("(incoming)");
            if (at != std::string_view::npos) {
                const auto w = words_of(line.substr(8, at - 8));
                // From " deny " before "(incoming)" the last word is taken, here "deny".
                if (!w.empty())
                    incoming = w.back();
            }
            continue;
        }
        // The dashes under the column heads mark where the rule rows begin.
        if (starts(line, "--")) {
            in_rules = true;
            continue;
        }
        if (!in_rules || line.empty() || by_rule)
            continue;
        // Columns are parted by two blanks or more: To, Action, From.
        std::vector<std::string> cols;
        std::size_t at = 0;
        while (at < line.size()) {
            // Single blanks stay inside a column: "Anywhere on eth0   ALLOW IN   Anywhere" gives
            // "Anywhere on eth0", "ALLOW IN" and "Anywhere".
            std::size_t gap = line.find("  ", at);
            if (gap == std::string_view::npos)
                gap = line.size();
            cols.emplace_back(trim(line.substr(at, gap - at)));
            at = line.find_first_not_of(' ', gap);
            if (at == std::string_view::npos)
                break;
        }
        if (cols.size() < 2)
            continue;
        const std::string& to = cols[0];
        const std::string& action = cols[1];
        // Rows for IPv6 and for outgoing traffic don't bear on the connection in question.
        if (to.find("(v6)") != std::string::npos || action.find("OUT") != std::string::npos)
            continue;
        if (to != "Anywhere" && !starts(to, "Anywhere on "))
            continue; // a rule for named ports never covers the listener's port
        // ufw takes the first rule that matches.
        if (starts(action, "ALLOW") || starts(action, "LIMIT"))
            by_rule = Inbound::open;
        else if (starts(action, "DENY") || starts(action, "REJECT"))
            by_rule = Inbound::blocked;
    }
    if (status == "inactive")
        return Inbound::open;
    if (status != "active")
        return Inbound::unknown;
    if (by_rule)
        return *by_rule;
    if (incoming == "allow")
        return Inbound::open;
    if (incoming == "deny" || incoming == "reject")
        return Inbound::blocked;
    return Inbound::unknown;
}

// Follows the braces line by line with a stack, so that only lines directly inside a chain of a
// wanted table are read as rules.
Inbound read_nft(std::string_view output) {
    Chains chains;
    // What each open brace belongs to, and the table and chain being read.
    std::vector<std::string> open;
    std::string family, table, chain;
    bool wanted = false; // a table of IPv4 traffic ("ip" or "inet")
    for (std::string_view raw : lines_of(output)) {
        const std::string_view line = trim(raw);
        // Braces that close on their own line cancel out: "tcp dport { 22, 80 } accept" nets 0 and
        // is read as a rule, while "chain input {" nets 1 and opens a level.
        int net = 0;
        for (char c : line)
            net += c == '{' ? 1 : c == '}' ? -1 : 0;
        const auto w = words_of(line);
        if (net > 0 && !w.empty() && w[0] == "table" && open.empty()) {
            family = w.size() > 2 ? w[1] : "ip";
            table = w.size() > 2 ? w[2] : (w.size() > 1 ? w[1] : "");
            wanted = family == "ip" || family == "inet";
            open.push_back("table");
            continue;
        }
        if (net > 0 && !w.empty() && w[0] == "chain" && open.size() == 1 && w.size() > 1) {
            // Family and table are part of the key, as in "inet filter input", so chains of the
            // same name in two tables stay apart.
            chain = family + " " + table + " " + w[1];
            // Naming the chain creates it even if it has no rules; a jump to it then falls through
            // instead of counting as unknown.
            if (wanted)
                chains[chain];
            open.push_back("chain");
            continue;
        }
        // Sets, maps and other blocks go on the stack as "other", which keeps their contents from
        // being taken for rules.
        if (net > 0) {
            for (int i = 0; i < net; ++i)
                open.push_back("other");
            continue;
        }
        if (net < 0) {
            for (int i = 0; i < -net && !open.empty(); ++i)
                open.pop_back();
            continue;
        }
        if (!wanted || open.size() != 2 || open.back() != "chain" || line.empty())
            continue;
        Chain& c = chains[chain];
        if (!w.empty() && w[0] == "type") {
            // "type filter hook input priority filter; policy drop;"
            for (std::size_t i = 0; i + 1 < w.size(); ++i) {
                // Chains hooked elsewhere, such as forward or output, are not base chains here and
                // are read only if something jumps to them.
                if (w[i] == "hook")
                    c.base = w[i + 1] == "input" || w[i + 1] == "input;";
                if (w[i] == "policy")
                    c.drops = starts(w[i + 1], "drop");
            }
            continue;
        }
        if (!w.empty() && w[0] == "policy") {
            c.drops = w.size() > 1 && starts(w[1], "drop");
            continue;
        }
        Rule r = nft_rule(line);
        // The target gets the same prefix as the keys, or run() would not find it; a jump stays
        // within its own table.
        if (!r.target.empty())
            r.target = family + " " + table + " " + r.target;
        c.rules.push_back(r);
    }
    if (!open.empty())
        return Inbound::unknown; // cut short: the rules can't be judged by half
    return judge(chains);
}

// Rules are set aside and built only after the whole text is read. iptables_rule() needs all the
// user chains: a jump to a chain it doesn't know would be read as a target that lets the packet go
// on.
Inbound read_iptables(std::string_view output) {
    Chains chains;
    std::map<std::string, bool> user;
    std::vector<std::vector<std::string>> appends;
    bool any = false;
    for (std::string_view raw : lines_of(output)) {
        const auto w = words_of(trim(raw));
        if (w.size() >= 3 && w[0] == "-P") {
            any = true;
            Chain& c = chains[w[1]];
            // "-P INPUT DROP" makes INPUT a base chain that drops by default; the other built-in
            // chains get a policy but are never a starting point.
            c.base = w[1] == "INPUT";
            c.drops = w[2] == "DROP" || w[2] == "REJECT";
        } else if (w.size() >= 2 && w[0] == "-N") {
            user[w[1]] = true;
            chains[w[1]];
        } else if (w.size() >= 2 && w[0] == "-A") {
            appends.push_back(w);
        }
    }
    if (!any)
        return Inbound::unknown; // not what iptables -S prints
    for (const auto& w : appends)
        chains[w[1]].rules.push_back(iptables_rule(w, user));
    return judge(chains);
}

// Gives the text only of a run that ended by itself with code 0. A program that is missing, can't
// be started, runs out of time or reports failure gives nothing, so inbound() can turn to the next
// one.
std::optional<std::string> run_tool(const std::vector<std::string>& argv, double seconds) {
    if (argv.empty())
        return std::nullopt;
    const auto path = find_program(argv[0]);
    if (!path)
        return std::nullopt;
    // A fixed, plain environment: the readers' words stay English and no library is swapped in.
    std::string e1 = "PATH=/usr/sbin:/usr/bin:/sbin:/bin", e2 = "LC_ALL=C";
    // The entries point into e1 and e2, which must live until the run is over.
    char* env[] = {e1.data(), e2.data(), nullptr};
    try {
        auto o = child_output::run(*path, argv, env, seconds);
        if (!o.exited_ok)
            return std::nullopt;
        return std::move(o.text);
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

Inbound inbound(const Tool& tool) {
    // A caller may pass its own Tool to supply the texts; an empty one means the real programs.
    const Tool ask =
        tool ? tool : Tool([](const std::vector<std::string>& argv) { return run_tool(argv); });
    if (const auto ufw = ask({"ufw", "status", "verbose"})) {
        const Inbound v = read_ufw(*ufw);
        // An inactive ufw filters nothing, but another firewall may.
        if (v != Inbound::unknown && trim(*ufw).find("Status: inactive") == std::string::npos)
            return v;
    }
    if (const auto nft = ask({"nft", "list", "ruleset"})) {
        const Inbound v = read_nft(*nft);
        // An unknown verdict is no answer, so iptables is asked next; its verdict is returned as
        // it is.
        if (v != Inbound::unknown)
            return v;
    }
    if (const auto ipt = ask({"iptables", "-S"}))
        return read_iptables(*ipt);
    return Inbound::unknown;
}

} // namespace tw::firewall
