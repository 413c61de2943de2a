#include "core/app.h"

#include <system_error>

#include "core/schema.h"
#include "platform/paths.h"

namespace qorvane {

std::filesystem::path db_path(const AppHandle& app) {
    std::error_code ignored;
    std::filesystem::create_directories(app.data_dir, ignored);
    return app.data_dir / database_file_name;
}

ErrorOr<std::unique_ptr<App>> setup_app() {
    auto data_dir = platform::app_data_dir();
    if (data_dir.is_error())
        return Error{"could not resolve app data dir: " + data_dir.error().text};
    AppHandle handle{data_dir.release_value()};

    auto connection = Connection::open(db_path(handle));
    if (connection.is_error())
        return Error{"could not open database: " + connection.error().text};
    auto initialised = init_db(connection.value());
    if (initialised.is_error())
        return Error{"DB init failed: " + initialised.error().text};

    return std::make_unique<App>(std::move(handle), connection.release_value());
}

}  // namespace qorvane
