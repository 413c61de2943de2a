#include "platform/nested_json.h"

namespace qorvane::platform {

namespace {

using Json = nlohmann::json;

// The library's own builder of values behind a count of the open arrays and
// objects. The library's parse with a callback would count them too, but it
// looks through every element of a container each time one of its members
// ends, which makes reading a long list of objects quadratic.
class NestingLimitedBuilder {
public:
    NestingLimitedBuilder(Json& out, int max_nesting) : builder_(out, /*allow_exceptions=*/true), max_nesting_(max_nesting) {}

    bool too_deep() const { return too_deep_; }

    bool null() { return !admit() || builder_.null(); }
    bool boolean(bool value) { return !admit() || builder_.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return !admit() || builder_.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return !admit() || builder_.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const Json::string_t& text) {
        return !admit() || builder_.number_float(value, text);
    }
    bool string(Json::string_t& value) { return !admit() || builder_.string(value); }
    bool binary(Json::binary_t& value) { return !admit() || builder_.binary(value); }
    bool key(Json::string_t& value) { return !admit() || builder_.key(value); }
    bool start_object(std::size_t length) { return !open() || builder_.start_object(length); }
    bool start_array(std::size_t length) { return !open() || builder_.start_array(length); }
    bool end_object() { return !close() || builder_.end_object(); }
    bool end_array() { return !close() || builder_.end_array(); }

    template <class Exception>
    bool parse_error(std::size_t position, const std::string& last_token, const Exception& failure) {
        return builder_.parse_error(position, last_token, failure);  // throws it
    }

private:
    // Whether the value, key or start of a level that comes next is built: not
    // inside max_nesting open levels, and nothing at all once that was met. Past
    // the limit the rest of the text is still read, so a text that is also not
    // JSON is refused as such.
    bool admit() {
        too_deep_ = too_deep_ || open_ >= max_nesting_;
        return !too_deep_;
    }
    bool open() {
        bool admitted = admit();
        ++open_;
        return admitted;
    }
    bool close() {
        --open_;
        return !too_deep_;
    }

    nlohmann::detail::json_sax_dom_parser<Json> builder_;
    int max_nesting_;
    int open_ = 0;
    bool too_deep_ = false;
};

}  // namespace

std::optional<nlohmann::json> parse_nested_json(std::string_view text, int max_nesting) {
    Json value;
    NestingLimitedBuilder builder(value, max_nesting);
    Json::sax_parse(text.begin(), text.end(), &builder);
    if (builder.too_deep())
        return std::nullopt;
    return value;
}

}  // namespace qorvane::platform
