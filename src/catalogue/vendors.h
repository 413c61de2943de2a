#pragma once

#include <cstdint>
#include <vector>

#include "core/states.h"
#include "platform/result.h"
#include "records/product.h"

namespace qorvane {

// Every vendor with its number of linked products, by name (byte order).
CommandResult<std::vector<Vendor>> get_vendors(DbState& db);
CommandResult<std::int64_t> add_vendor(DbState& db, const Vendor& vendor);
CommandResult<void> update_vendor(DbState& db, const Vendor& vendor);
// Deletes the vendor; its products keep the vendor id they had.
CommandResult<void> delete_vendor(DbState& db, std::int64_t id);
// The products linked to the vendor, whatever their stock or expiry, by name.
CommandResult<std::vector<VendorProduct>> get_vendor_products(DbState& db, std::int64_t vendor_id);
// Makes the list the vendor's whole set of products, all at once or not at all.
CommandResult<void> set_vendor_products(DbState& db, std::int64_t vendor_id,
                                        const std::vector<std::int64_t>& product_ids);
// How many vendors there are, the largest supplier, and how many supply one
// product or more than one.
CommandResult<VendorStats> get_vendor_stats(DbState& db);

}  // namespace qorvane
