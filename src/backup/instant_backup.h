#pragma once

#include "core/app.h"

namespace qorvane {

// Starts a copy of the database in the background after a change; it never
// reports a failure. Call only after the change succeeded and the database lock
// was released.
void spawn_instant_backup(const AppHandle& app);

// Waits until every instant backup started so far has finished.
void wait_for_instant_backups();

}  // namespace qorvane
