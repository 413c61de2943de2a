/*
 * Assembles the window's context from the stored assets and the page's security policy, and yields
 * nothing unless some asset's path equals the configured start path.
 */
#include "platform/window/app_context.h"

#include <algorithm>

namespace qorvane {

std::optional<AppContext> build_app_context() {
    AppContext context;
    context.assets = stored_assets();
    context.content_security_policy = page_content_security_policy();
    bool has_start_page = std::any_of(context.assets.begin(), context.assets.end(), [&](const StoredAsset& asset) {
        return asset.path == context.configuration.window.start_path;
    });
    if (!has_start_page)
        return std::nullopt;
    return context;
}

}  // namespace qorvane
