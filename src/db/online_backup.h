#pragma once

#include "db/database.h"

namespace qorvane {

// Replaces the whole content of `destination` with that of `source` through
// SQLite's online backup, in one step: the source is read under one read lock,
// so the copy is one consistent state of it even while other connections write.
// Neither connection may be used by anyone else meanwhile. A source that stays
// locked by a writer is waited for up to the busy timeout.
ErrorOr<void> copy_database(Connection& source, Connection& destination);

}  // namespace qorvane
