#pragma once

#include <optional>

#include "db/database.h"
#include "platform/guarded.h"
#include "platform/result.h"
#include "records/account.h"

namespace qorvane {

// The program's one long-lived connection, opened at start and kept to the end.
using DbState = Guarded<Connection>;
// Who is logged in; in memory only, empty at every start.
using SessionState = Guarded<std::optional<SessionUser>>;

}  // namespace qorvane
