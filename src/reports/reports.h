#pragma once

#include <string>

#include "core/states.h"
#include "platform/result.h"
#include "records/sales_report.h"

namespace qorvane {

// The sales report of a period (both days included, "%Y-%m-%d").
CommandResult<SalesReport> get_sales_report(DbState& db, const std::string& start_date, const std::string& end_date);
// The figures of today, the last seven days and this month.
CommandResult<DashboardStats> get_dashboard_stats(DbState& db);

}  // namespace qorvane
