#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app.h"

namespace qorvane {

// Asks for a copy of the database in the background after a change and returns
// at once; it never reports a failure. Call only after the change succeeded and
// the database lock was released. Runs happen one at a time on one worker
// thread; requests that arrive while a run waits to start join that run, so a
// burst of changes makes few copies and the newest state is copied last. The
// runs copy through the program's connection, so `app` must stay alive until
// wait_for_instant_backups() has returned.
void spawn_instant_backup(App& app);

// Waits until no run is going and none is waiting to start.
void wait_for_instant_backups();

// One instant backup of the live database: a snapshot (through the program's
// connection, in steps that never hold a change off for long) named
// "instant_%Y%m%d_%H%M%S<ms>.sqlite" into the instant-backup folder and, when
// the shop names a synchronised folder, into its "sales inventory backup"
// subfolder; each target pruned to the keep count and its "latest.sqlite" and
// "oldest.sqlite" refreshed. Silent about every failure.
void run_instant_backup(App& app);

// "InstantBackups" inside the backup folder, made when missing (a failure is
// passed over and the path answered all the same).
std::filesystem::path instant_backup_dir();

// Instant backup files: every entry whose name begins with "instant_".
bool is_instant_backup_file(std::string_view name);

std::uint64_t count_instant_backups(const std::filesystem::path& folder);
void prune_instant_backups(const std::filesystem::path& folder, std::int64_t keep);
void update_latest_oldest(const std::filesystem::path& folder);

// The shop's synchronised folder (the setting, trimmed) joined with `subfolder`,
// made (0700) when missing and used as it is when it exists; none when the
// setting is blank or unreadable, names nothing that exists, or the subfolder
// cannot be made. Nothing else is ever created.
std::optional<std::filesystem::path> gdrive_subfolder(const std::filesystem::path& database,
                                                      std::string_view subfolder);

inline constexpr const char* gdrive_backup_subfolder = "sales inventory backup";
inline constexpr const char* gdrive_report_subfolder = "sales inventory report";

}  // namespace qorvane
