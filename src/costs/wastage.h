/*
 * Declares the wastage commands: list entries, record one (lowering product stock in the same
 * transaction for statuses that take it), resolve one, delete one, and total losses, pending
 * values and credits.
 */
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/states.h"
#include "platform/result.h"
#include "records/wastage_entry.h"

namespace qorvane {

// Wasted or returned stock, its resolution and its totals.
CommandResult<std::vector<WastageEntry>> get_wastage_list(DbState& db);
CommandResult<std::int64_t> add_wastage(DbState& db, const WastageEntry& entry);
CommandResult<void> resolve_wastage(DbState& db, std::int64_t wastage_id,
                                    const std::string& new_status, double credit_amount, double replacement_qty);
CommandResult<void> delete_wastage(DbState& db, std::int64_t id);
CommandResult<WastageSummary> get_wastage_summary(DbState& db);

}  // namespace qorvane
