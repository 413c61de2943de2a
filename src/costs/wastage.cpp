#include "costs/wastage.h"

#include "costs/not_built.h"

namespace qorvane {

// Wastage is not kept yet: every command says so.

CommandResult<std::vector<WastageEntry>> get_wastage_list(DbState&) { return Error{costs_not_available_text}; }
CommandResult<std::int64_t> add_wastage(DbState&, const WastageEntry&) {
    return Error{costs_not_available_text};
}
CommandResult<void> resolve_wastage(DbState&, std::int64_t, const std::string&, double, double) {
    return Error{costs_not_available_text};
}
CommandResult<void> delete_wastage(DbState&, std::int64_t) { return Error{costs_not_available_text}; }
CommandResult<WastageSummary> get_wastage_summary(DbState&) { return Error{costs_not_available_text}; }

}  // namespace qorvane
