#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>

#include "core/app.h"
#include "core/schema.h"
#include "db/database.h"
#include "support/test_env.h"

namespace qorvane::testing {

namespace fs = std::filesystem;

// A started program in its own folders; its backup folder lies under the test's
// HOME (this system has no drive roots).
class BackupTest : public ::testing::Test {
protected:
    TestEnv env;
    std::unique_ptr<App> app = env.start();

    const AppHandle& handle() { return app->handle; }
    fs::path database() { return db_path(app->handle); }
    fs::path backup_folder() { return env.root() / "home" / "Documents" / "QorvaneBackup"; }
    fs::path instant_folder() { return backup_folder() / "InstantBackups"; }

    void sql(const std::string& script) {
        auto conn = app->db.lock().release_value();
        auto done = conn->execute_script(script);
        if (done.is_error())
            throw std::runtime_error(done.error().text + " in " + script);
    }

    // A file with the given bytes whose last-write time lies `age` in the past.
    static void put_file(const fs::path& file, const std::string& bytes, std::chrono::seconds age = {}) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
        fs::last_write_time(file, fs::file_time_type::clock::now() - age);
    }

    static std::string read_file(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    static unsigned mode_of(const fs::path& path) {
        struct stat status {};
        ::stat(path.c_str(), &status);
        return status.st_mode & 0777;
    }

    // "ok" when the file is a sound SQLite database, else the reason.
    static std::string integrity_of(const fs::path& file) {
        auto connection = Connection::open_read_only(file);
        if (connection.is_error())
            return connection.error().text;
        auto check = Statement::prepare(connection.value(), "PRAGMA integrity_check");
        if (check.is_error())
            return check.error().text;
        auto row = check.value().first_row();
        if (row.is_error())
            return row.error().text;
        return check.value().text(0).value();
    }

    // The number of invoices a database file holds (-1 when it cannot be read).
    static std::int64_t invoices_in(const fs::path& file) {
        auto connection = Connection::open_read_only(file);
        if (connection.is_error())
            return -1;
        auto count = Statement::prepare(connection.value(), "SELECT count(*) FROM invoices");
        if (count.is_error() || count.value().first_row().is_error())
            return -1;
        return count.value().integer(0).value();
    }
};

}  // namespace qorvane::testing
