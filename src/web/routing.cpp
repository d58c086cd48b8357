/*
 * Turns URL rules into lists of fixed and variable parts, finds the rule that answers a path and
 * method, and builds addresses back from endpoint names. Blueprints collect rules with their
 * prefix and name in front; the router copies them in, parses them and indexes them by endpoint.
 * Matching and building both walk the same parsed parts, so a rule has to pass through Router::add
 * before either can use it. Matching tries every rule and ranks the hits, so registration order
 * decides only between rules of equal weight.
 */
#include "web/routing.hpp"

#include <charconv>
#include <stdexcept>

#include "web/request.hpp"

namespace tw::web {

namespace {

// Splits "/<int:run_id>/edit" into the fixed "/", the variable run_id with converter "int", and
// the fixed "/edit". Fixed text is gathered until a variable or the end, so an empty fixed part is
// never stored.
std::vector<Rule::Part> parse_rule(const std::string& rule) {
    std::vector<Rule::Part> parts;
    std::string fixed;
    for (std::size_t i = 0; i < rule.size();) {
        if (rule[i] == '<') {
            auto close = rule.find('>', i);
            if (close == std::string::npos)
                throw std::invalid_argument("Bad URL rule " + rule);
            if (!fixed.empty())
                parts.push_back({false, fixed, ""}), fixed.clear();
            std::string inner = rule.substr(i + 1, close - i - 1);
            auto colon = inner.find(':');
            Rule::Part p{true, inner, "string"};
            if (colon != std::string::npos)
                p = {true, inner.substr(colon + 1), inner.substr(0, colon)};
            if (p.converter != "string" && p.converter != "int" && p.converter != "float" &&
                p.converter != "path")
                throw std::invalid_argument("Unknown converter in " + rule);
            parts.push_back(p);
            i = close + 1;
        } else {
            fixed += rule[i++];
        }
    }
    if (!fixed.empty())
        parts.push_back({false, fixed, ""});
    return parts;
}

// Tries to match parts from `pos`; fills args. Returns true at a full match.
bool match_parts(const std::vector<Rule::Part>& parts, std::size_t k, const std::string& path,
                 std::size_t pos, std::map<std::string, std::string>& args) {
    // Parts and path must run out together: leftover path text is a mismatch, not a prefix match.
    if (k == parts.size())
        return pos == path.size();
    const auto& p = parts[k];
    if (!p.variable) {
        if (path.compare(pos, p.text.size(), p.text) != 0)
            return false;
        return match_parts(parts, k + 1, path, pos + p.text.size(), args);
    }
    // A variable takes a run of characters; "path" may hold slashes.
    std::size_t end = pos;
    if (p.converter == "path") {
        end = path.size();
    } else {
        while (end < path.size() && path[end] != '/')
            ++end;
    }
    // Tries the longest run first and shrinks it. For "/<path:p>/edit" on "/a/b/edit", p starts as
    // "a/b/edit" and ends as "a/b", once "/edit" fits behind it. An empty run is never tried, so a
    // variable takes at least one character.
    for (std::size_t stop = end; stop > pos; --stop) {
        std::string value = path.substr(pos, stop - pos);
        if (p.converter == "int") {
            bool digits = true;
            for (char c : value)
                digits &= (c >= '0' && c <= '9');
            // A number too large for the page to use is no page at all.
            std::int64_t parsed = 0;
            // The digit test comes first because from_chars would accept a minus sign and stop
            // quietly at a letter. A refused run is shortened, so "<int:id>.pdf" reads 12 out of
            // "12.pdf".
            if (!digits || std::from_chars(value.data(), value.data() + value.size(), parsed).ec !=
                               std::errc())
                continue;
        } else if (p.converter == "float") {
            // Needs digits on both sides of a single dot: "1.5" passes, while "5", ".5", "5." and
            // "1.2.3" do not.
            auto dot = value.find('.');
            bool ok = dot != std::string::npos && dot > 0 && dot + 1 < value.size();
            for (std::size_t i = 0; ok && i < value.size(); ++i)
                ok = (i == dot) || (value[i] >= '0' && value[i] <= '9');
            if (!ok)
                continue;
        }
        args[p.text] = value;
        if (match_parts(parts, k + 1, path, stop, args))
            return true;
        // The value goes in before the rest is tried and comes out if the rest fails, so a failed
        // match leaves nothing behind in args.
        args.erase(p.text);
        if (p.converter != "path")
            break; // a segment variable takes its whole segment
    }
    return false;
}

// Lower sorts first: fixed text beats typed parts, typed parts beat plain text, paths go last.
std::vector<int> weight(const Rule& r) {
    // One number per part, compared from the left: "/users/new" gives {0}, "/users/<int:id>" {0,
    // 1} and "/users/<name>" {0, 2}. A list that is the start of another sorts before it, so they
    // rank in that order.
    std::vector<int> w;
    for (const auto& p : r.parts) {
        if (!p.variable)
            w.push_back(0);
        else
            w.push_back(p.converter == "int" || p.converter == "float" ? 1
                        : p.converter == "string"                      ? 2
                                                                       : 3);
    }
    return w;
}

} // namespace

void Blueprint::route(const std::string& rule, std::set<std::string> methods,
                      const std::string& function, Handler handler) {
    Rule r;
    r.rule = prefix_ + rule;
    // An empty prefix with an empty rule still needs an address, the root.
    if (r.rule.empty())
        r.rule = "/";
    r.methods = std::move(methods);
    r.endpoint = name_ + "." + function;
    r.handler = std::move(handler);
    rules_.push_back(std::move(r));
}

// Takes its own copy, so the blueprint's rules stay unparsed. Adding can move the stored rules in
// memory, which would leave the rule pointer of an earlier Match dangling; add all rules before
// matching.
void Router::add(Rule rule) {
    rule.parts = parse_rule(rule.rule);
    if (rule.methods.count("GET"))
        rule.methods.insert("HEAD");
    rule.methods.insert("OPTIONS");
    // An address is built from its page's name: a name of two routes would build the first
    // whose variables are given, which may not be the page meant (an edit form posting to the
    // list, where it adds a new record).
    auto& named = by_endpoint_[rule.endpoint];
    if (!named.empty())
        throw std::logic_error("Two routes are named " + rule.endpoint + ": " +
                               rules_[named.front()].rule + " and " + rule.rule);
    // The index is taken before the push, so it names the slot the rule is about to fill.
    named.push_back(rules_.size());
    rules_.push_back(std::move(rule));
}

void Router::register_blueprint(Blueprint& bp) {
    for (auto& r : bp.rules())
        add(r);
}

// A hit has error 0. A 405 also carries a rule, so callers must look at error rather than at
// whether rule is set.
Match Router::match(const std::string& path, const std::string& method) const {
    std::vector<std::pair<std::vector<int>, Match>> found;
    for (const auto& r : rules_) {
        Match m;
        if (match_parts(r.parts, 0, path, 0, m.args)) {
            m.rule = &r;
            found.emplace_back(weight(r), std::move(m));
        }
    }
    if (found.empty()) {
        Match none;
        none.error = 404;
        // A rule that ends with "/" also answers its path without it, by a redirect.
        if (!path.empty() && path.back() != '/') {
            std::map<std::string, std::string> args;
            for (const auto& r : rules_)
                if (match_parts(r.parts, 0, path + "/", 0, args)) {
                    // 308 makes the browser repeat the same method and body at the new address.
                    none.error = 308;
                    none.redirect_to = path + "/";
                    break;
                }
        }
        return none;
    }
    // The order matters below: the first rule that takes the method wins. If "/users/new" takes
    // GET and "/users/<name>" takes POST, a POST to "/users/new" goes to the second.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::set<std::string> allowed;
    for (auto& [w, m] : found) {
        if (m.rule->methods.count(method)) {
            // Gathers the methods of all matching rules, including those ranked after the winner,
            // so an OPTIONS answer covers the whole path.
            for (auto& [w2, m2] : found)
                allowed.insert(m2.rule->methods.begin(), m2.rule->methods.end());
            m.allowed = allowed;
            return std::move(m);
        }
        allowed.insert(m.rule->methods.begin(), m.rule->methods.end());
    }
    Match refused;
    refused.error = 405;
    refused.allowed = allowed;
    // The guard judges the page the path names (an open page answers 405, not the sign-in).
    refused.rule = found.front().second.rule;
    refused.args = found.front().second.args;
    return refused;
}

// For "/runs/<int:run_id>/edit", the values run_id 7 and tab "a" give "/runs/7/edit?tab=a".
std::string Router::build(const std::string& endpoint, const nlohmann::ordered_json& values) const {
    auto it = by_endpoint_.find(endpoint);
    if (it == by_endpoint_.end())
        throw std::invalid_argument("No page named " + endpoint);
    for (std::size_t idx : it->second) {
        const Rule& r = rules_[idx];
        bool complete = true;
        for (const auto& p : r.parts)
            if (p.variable && !values.contains(p.text))
                complete = false;
        if (!complete)
            continue;
        std::string out;
        std::set<std::string> used;
        for (const auto& p : r.parts) {
            if (!p.variable) {
                out += url_quote(p.text, "/:@!$&'()*+,;=");
                continue;
            }
            const auto& v = values.at(p.text);
            // A string is taken bare because dump would put JSON quotes around it.
            std::string text = v.is_string() ? v.get<std::string>() : v.dump();
            // The two lists differ only in "/": a path value may span segments, while match_parts
            // stops other variables at a slash.
            out += url_quote(text, p.converter == "path" ? "/:@!$&'()*+,;=" : ":@!$&'()*+,;=");
            used.insert(p.text);
        }
        std::string query;
        for (auto& [k, v] : values.items()) {
            // Values already placed in the path aren't repeated, and a null leaves its key out of
            // the query.
            if (used.count(k) || v.is_null())
                continue;
            auto add = [&](const nlohmann::ordered_json& one) {
                query += query.empty() ? "" : "&";
                query += url_quote(k) + "=" +
                         url_quote(one.is_string() ? one.get<std::string>() : one.dump());
            };
            // A list repeats its key: ids [1, 2] becomes "ids=1&ids=2", and an empty list adds
            // nothing.
            if (v.is_array())
                for (const auto& one : v)
                    add(one);
            else
                add(v);
        }
        return query.empty() ? out : out + "?" + query;
    }
    throw std::invalid_argument("Missing values to build the address of " + endpoint);
}

// Names come out sorted, as the map keeps them, not in the order they were added.
std::vector<std::string> Router::endpoints() const {
    std::vector<std::string> out;
    for (auto& [k, v] : by_endpoint_)
        out.push_back(k);
    return out;
}

} // namespace tw::web
