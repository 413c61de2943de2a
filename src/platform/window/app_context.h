#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "platform/paths.h"
#include "platform/window/page_assets.h"

namespace qorvane {

// The program's configuration, fixed at build time.
struct WindowConfiguration {
    std::string_view label = "main";
    std::string_view title = "Qorvane Tallwick";
    int width = 1280;
    int height = 800;
    int min_width = 1000;
    int min_height = 650;
    std::string_view start_path = "/index.html";
};

struct AppConfiguration {
    std::string_view product_name = "Qorvane Tallwick";
    std::string_view version = "1.0.0";
    std::string_view identifier = platform::application_identifier;
    WindowConfiguration window;
};

// What the window is built from: the configuration and the stored page. Built
// once at start on the context thread, read-only afterwards.
struct AppContext {
    AppConfiguration configuration;
    std::span<const StoredAsset> assets;
    std::string_view content_security_policy;
};

// Fails (nothing) only when the build left the page out of the table.
std::optional<AppContext> build_app_context();

}  // namespace qorvane
