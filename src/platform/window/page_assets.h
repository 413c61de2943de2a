#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qorvane {

// One file of the stored page, Brotli-compressed by the build.
struct StoredAsset {
    std::string_view path;  // from the page's root, with a leading "/"
    const unsigned char* data;
    std::size_t size;
    std::size_t original_size;
};

// The table written by the build (page-pack); read-only for the whole run.
std::span<const StoredAsset> stored_assets();

// The Content-Security-Policy sent with every stored file: scripts only from the
// page's own origin, no eval.
std::string_view page_content_security_policy();

// The headers sent with every answer from the page's origin besides its content
// type: the policy above, no type sniffing, no caching.
struct HeaderField {
    std::string_view name;
    std::string_view value;
};
std::array<HeaderField, 3> page_response_headers();

// A stored file ready to answer a request.
struct ServedAsset {
    std::string body;
    std::string_view content_type;
};

// The stored file for a request path ("/" and "" mean "/index.html"; a query or
// fragment is ignored), decompressed. Nothing for a path that is not stored, or
// for a stored file that fails to decompress.
std::optional<ServedAsset> find_page_asset(std::string_view request_path);

}  // namespace qorvane
