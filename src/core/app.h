#pragma once

#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "core/states.h"
#include "mail/transport.h"
#include "platform/result.h"

namespace qorvane {

// The running program as command bodies see it: where its data lives.
struct AppHandle {
    std::filesystem::path data_dir;  // the per-user application-data folder
};

// The full path of the database file (start-up has made its folder).
std::filesystem::path db_path(const AppHandle& app);

// Work beside the commands that uses the program's state (an instant backup
// copies through its connection): each piece holds the state while it is
// asked for or running, and the state's end waits until no hold is left.
class BackgroundHolds {
public:
    void acquire();
    void release();
    void wait_until_released();

private:
    std::mutex mutex_;
    std::condition_variable released_;
    int holds_ = 0;
};

// Everything the commands share, made once by setup_app and kept to the end.
struct App {
    App(AppHandle app_handle, Connection connection)
        : handle(std::move(app_handle)), db(std::move(connection)), session(std::nullopt) {}
    App(const App&) = delete;
    App& operator=(const App&) = delete;
    ~App() { background.wait_until_released(); }

    BackgroundHolds background;
    AppHandle handle;
    DbState db;
    SessionState session;
    MailTransport mail_transport;
};

// Resolves the data folder, makes it (0700; an existing one is tightened),
// removes the scratch copies that a killed program left in it, opens or
// creates the database (a new file 0600), gives it a rollback journal and
// brings it to the current layout. The error is the whole start-up failure
// message, one of "could not resolve app data dir: ...", "could not open
// database: ..." (with the path that failed and why: a folder that cannot be
// made, a file that cannot be opened or written) or "DB init failed: ...".
ErrorOr<std::unique_ptr<App>> setup_app();

}  // namespace qorvane
