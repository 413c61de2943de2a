#pragma once

#include <string>

#include "catalogue/catalogue_fixture.h"

namespace qorvane::testing {

// A started program whose commands can also be called through the dispatch as
// the administrator.
class CostsTest : public CatalogueTest {
protected:
    void sign_in() {
        ASSERT_EQ(call(*app, "create_admin_account",
                       R"({"name":"Owner","email":"owner@example.com","password":"owner-password-1"})")
                      .substr(0, 3),
                  "ok ");
    }

    double stock_of(std::int64_t product_id) {
        return real("SELECT stock_qty FROM products WHERE id = " + std::to_string(product_id));
    }
};

}  // namespace qorvane::testing
