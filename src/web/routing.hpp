// URL rules with typed parts, grouped into page modules (blueprints) whose endpoints are named
// "blueprint.function"; matching that tells "not found" from "method not allowed", and url_for.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tw::web {

struct Request;
struct Response;
using Handler = std::function<Response(Request&)>;

struct Rule {
    std::string rule; // "/<int:run_id>/edit", with the blueprint's prefix already in front
    std::set<std::string> methods;
    std::string endpoint;
    Handler handler;
    struct Part {
        bool variable = false;
        std::string text;      // the fixed text, or the variable's name
        std::string converter; // "string", "int", "float", "path"
    };
    std::vector<Part> parts; // split at "/" boundaries, fixed runs kept whole
};

// A page module: its routes under one name and URL prefix.
class Blueprint {
public:
    Blueprint(std::string name, std::string url_prefix = "")
        : name_(std::move(name)), prefix_(std::move(url_prefix)) {}
    // Adds a page: `function` becomes the endpoint "name.function".
    void route(const std::string& rule, std::set<std::string> methods, const std::string& function,
               Handler handler);
    const std::string& name() const { return name_; }
    const std::string& prefix() const { return prefix_; }
    std::vector<Rule>& rules() { return rules_; }

private:
    std::string name_, prefix_;
    std::vector<Rule> rules_;
};

struct Match {
    const Rule* rule = nullptr;
    std::map<std::string, std::string> args; // converted values as text
    int error = 0;                           // 404, 405 or 308 (add the missing slash)
    std::set<std::string> allowed;           // for 405 and OPTIONS
    std::string redirect_to;                 // for 308
};

class Router {
public:
    // Adds a rule (the application's own, such as "static", or a blueprint's).
    void add(Rule rule);
    void register_blueprint(Blueprint& bp);
    // Finds the page for a decoded path and a method (HEAD goes where GET does).
    Match match(const std::string& path, const std::string& method) const;
    // Builds the address of an endpoint; values that are no part of the rule become the query.
    // Throws std::invalid_argument when the endpoint is unknown or a part is missing.
    std::string build(const std::string& endpoint, const nlohmann::ordered_json& values) const;
    bool has_endpoint(const std::string& endpoint) const {
        return by_endpoint_.count(endpoint) > 0;
    }
    std::vector<std::string> endpoints() const;

private:
    std::vector<Rule> rules_;
    std::map<std::string, std::vector<std::size_t>> by_endpoint_;
};

} // namespace tw::web
