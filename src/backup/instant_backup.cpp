#include "backup/instant_backup.h"

namespace qorvane {

// Instant backups are not made yet; the calls are already in place after every change.
void spawn_instant_backup(const AppHandle&) {}

void wait_for_instant_backups() {}

}  // namespace qorvane
