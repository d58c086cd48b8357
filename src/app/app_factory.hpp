// The composition root: the application factory, which fixes the hooks' order and binds the
// frame's services and neighbour hooks to the real modules, and registers the page modules.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "web/application.hpp"

namespace tw::app_factory {

// Makes the application object; its database path is PAYROLL_DB when set, else the database
// layer's default.
std::shared_ptr<web::Application> create_app();

// What the factory needs to build an application without touching the real store (tests, tools).
struct AppOptions {
    std::string db_path;    // empty: PAYROLL_DB, else default_db (given below)
    std::string default_db; // the store's default database path
    bool seed_demo = true;
    bool testing = false;
    std::string program_dir; // folder holding payroll_app/ (templates and static files)
    // Makes the database's folder (default: create_directories).
    std::function<void(const std::string& folder)> make_folder;
    // The running-copy probe's `data`: a hash of the database path (default:
    // `instance_lock::data_hash`).
    std::function<std::string(const std::string& db_path)> data_hash;
    web::Services services;
    bool page_modules = true; // false: the frame alone, for tests that stand in their own pages
};

// Builds the application with the hooks in their fixed order (the factory's steps).
std::shared_ptr<web::Application> build_app(AppOptions options);

// The date of this build as the pages show it (YYYY-MM-DD).
std::string build_date();

} // namespace tw::app_factory
