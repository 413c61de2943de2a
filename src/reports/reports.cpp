/*
 * Both report commands refuse every call with the not-available text and ignore the database and
 * dates they are given.
 */
#include "reports/reports.h"

#include "reports/not_built.h"

namespace qorvane {

CommandResult<SalesReport> get_sales_report(DbState&, const std::string&, const std::string&) {
    return Error{reports_not_available_text};
}

CommandResult<DashboardStats> get_dashboard_stats(DbState&) { return Error{reports_not_available_text}; }

}  // namespace qorvane
