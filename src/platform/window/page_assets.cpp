/*
 * Serves the stored page files: find_page_asset drops any query or fragment, maps an empty path or
 * "/" to /index.html, takes the first exact match in the build's table, Brotli-decodes it into a
 * buffer of its recorded size and labels it by the name's ending; page_response_headers gives the
 * fixed extra headers.
 */
#include "platform/window/page_assets.h"

#include <brotli/decode.h>

namespace qorvane {

namespace {

// The content type of a stored file by its name's ending.
std::string_view content_type_for(std::string_view path) {
    if (path.ends_with(".html"))
        return "text/html; charset=utf-8";
    if (path.ends_with(".js"))
        return "text/javascript; charset=utf-8";
    if (path.ends_with(".css"))
        return "text/css; charset=utf-8";
    if (path.ends_with(".png"))
        return "image/png";
    return "application/octet-stream";
}

}  // namespace

std::array<HeaderField, 3> page_response_headers() {
    return {{{"Content-Security-Policy", page_content_security_policy()},
             {"X-Content-Type-Options", "nosniff"},
             {"Cache-Control", "no-store"}}};
}

std::optional<ServedAsset> find_page_asset(std::string_view request_path) {
    // With neither mark present, npos keeps the whole path; "/app.js?v=2" becomes "/app.js".
    auto end = request_path.find_first_of("?#");
    std::string_view path = request_path.substr(0, end);
    if (path.empty() || path == "/")
        path = "/index.html";
    for (const auto& asset : stored_assets()) {
        if (asset.path != path)
            continue;
        std::string body(asset.original_size, '\0');
        std::size_t size = body.size();
        auto result = BrotliDecoderDecompress(asset.size, asset.data, &size, reinterpret_cast<uint8_t*>(body.data()));
        // A failed decode, or one that does not fill the recorded size, serves nothing rather than
        // a cut body.
        if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.original_size)
            return std::nullopt;
        return ServedAsset{std::move(body), content_type_for(path)};
    }
    return std::nullopt;
}

}  // namespace qorvane
