// Build tool: assembles the stored page from its sources and writes the asset
// table that the program and the page-test-server carry.
//
//   page-pack --ui DIR --xlsx FILE --dist DIR --out FILE.cpp
//
// From DIR it makes DIST/index.html (the template with its include lines
// expanded), DIST/app.js (every js/*.js in file-name order), DIST/style.css
// (every css/*.css in file-name order), DIST/app-logo.png and
// DIST/vendor/xlsx.full.min.js; then it compresses the five files with Brotli
// into a C++ source holding the table and the page's Content-Security-Policy,
// whose script hash allows the one inline script of the page's head.
#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/base64.h"

namespace fs = std::filesystem;

namespace {

struct Failure {
    std::string text;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw Failure{"cannot read " + path.string()};
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// Writes only when the content differs, so an unchanged page does not make the
// build recompile the table or relink the programs.
void write_if_changed(const fs::path& path, const std::string& content) {
    std::error_code ignored;
    if (fs::exists(path, ignored) && read_file(path) == content)
        return;
    fs::create_directories(path.parent_path());
    fs::path temporary = path;
    temporary += ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out)
            throw Failure{"cannot write " + temporary.string()};
    }
    fs::rename(temporary, path);
}

std::string trim(const std::string& text) {
    auto begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return {};
    auto end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

// A line holding only <!--#include PATH--> is replaced by that file (relative to
// the page's folder); included files may include further files.
std::string expand_includes(const fs::path& ui, const std::string& text, const std::string& name, int depth) {
    if (depth > 8)
        throw Failure{"includes nested too deeply at " + name};
    static const std::string opening = "<!--#include ";
    static const std::string closing = "-->";
    std::string out;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::string bare = trim(line);
        if (bare.starts_with(opening) && bare.ends_with(closing)) {
            std::string target = trim(bare.substr(opening.size(), bare.size() - opening.size() - closing.size()));
            fs::path relative(target);
            bool escapes = relative.is_absolute() || target.empty() ||
                           std::any_of(relative.begin(), relative.end(), [](const fs::path& part) { return part == ".."; });
            if (escapes)
                throw Failure{name + ":" + std::to_string(number) + ": include path must stay inside the page folder: " + target};
            if (!fs::is_regular_file(ui / relative))
                throw Failure{name + ":" + std::to_string(number) + ": included file not found: " + target};
            std::string included = expand_includes(ui, read_file(ui / relative), target, depth + 1);
            out += included;
            if (!included.empty() && included.back() != '\n')
                out += '\n';
            continue;
        }
        out += line;
        if (!lines.eof())
            out += '\n';
    }
    return out;
}

std::vector<fs::path> files_in_name_order(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> files;
    std::error_code ignored;
    if (!fs::is_directory(folder, ignored))
        return files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().extension() == extension)
            files.push_back(entry.path());
    std::sort(files.begin(), files.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return files;
}

// The scripts share one global scope. A newline and an empty statement after each
// file keep a last line comment or a missing semicolon from running into the next.
std::string join_files(const std::vector<fs::path>& files, const std::string& folder, bool script) {
    std::string out;
    for (const auto& file : files) {
        out += "/* " + folder + "/" + file.filename().string() + " */\n";
        out += read_file(file);
        out += script ? "\n;\n" : "\n";
    }
    return out;
}

std::string sha256_base64(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw Failure{"SHA-256 failed"};
    return qorvane::platform::base64_encode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The hash source of the one inline script in the page's head: the exact text
// between its <script> and </script>. A page without one gets none.
std::optional<std::string> inline_head_script(const std::string& page) {
    std::string folded = lower(page);
    auto head_end = folded.find("</head>");
    if (head_end == std::string::npos)
        head_end = folded.size();
    std::optional<std::string> found;
    std::size_t at = 0;
    while ((at = folded.find("<script", at)) != std::string::npos && at < head_end) {
        auto tag_end = folded.find('>', at);
        if (tag_end == std::string::npos)
            throw Failure{"index.html: unterminated <script> tag"};
        std::string tag = folded.substr(at, tag_end - at);
        auto close = folded.find("</script", tag_end);
        if (close == std::string::npos)
            throw Failure{"index.html: <script> without </script>"};
        if (tag.find(" src=") == std::string::npos && tag.find("\tsrc=") == std::string::npos) {
            if (found)
                throw Failure{"index.html: more than one inline script in <head>; the policy allows one"};
            found = page.substr(tag_end + 1, close - tag_end - 1);
        }
        at = close;
    }
    return found;
}

std::string content_security_policy(const std::optional<std::string>& inline_script) {
    std::string scripts = "script-src 'self'";
    if (inline_script)
        scripts += " 'sha256-" + sha256_base64(*inline_script) + "'";
    return "default-src 'none'; " + scripts +
           "; style-src 'self'; style-src-attr 'unsafe-inline'; img-src 'self' data:; connect-src 'self'; "
           "font-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

std::string brotli(const std::string& content) {
    std::string out(BrotliEncoderMaxCompressedSize(content.size()) + 64, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                               reinterpret_cast<const uint8_t*>(content.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        throw Failure{"Brotli compression failed"};
    out.resize(size);
    return out;
}

std::string c_string_literal(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

std::string table_source(const std::map<std::string, std::string>& files, const std::string& policy) {
    std::string out =
        "// Generated by page-pack from the page's sources; do not edit.\n"
        "#include \"platform/window/page_assets.h\"\n\n"
        "namespace qorvane {\nnamespace {\n";
    int index = 0;
    std::string rows;
    for (const auto& [key, content] : files) {
        std::string packed = brotli(content);
        std::string name = "stored_" + std::to_string(index++);
        out += "alignas(16) const unsigned char " + name + "[] = {";
        for (std::size_t i = 0; i < packed.size(); ++i) {
            if (i % 24 == 0)
                out += "\n";
            out += std::to_string(static_cast<unsigned char>(packed[i]));
            out += ',';
        }
        out += "\n};\n";
        rows += "    {" + c_string_literal(key) + ", " + name + ", sizeof " + name + ", " + std::to_string(content.size()) + "},\n";
    }
    out += "const StoredAsset table[] = {\n" + rows + "};\n}  // namespace\n\n";
    out += "std::span<const StoredAsset> stored_assets() { return table; }\n\n";
    out += "std::string_view page_content_security_policy() {\n    return " + c_string_literal(policy) + ";\n}\n\n";
    out += "}  // namespace qorvane\n";
    return out;
}

void run(const std::map<std::string, std::string>& options) {
    auto option = [&](const std::string& name) {
        auto found = options.find(name);
        if (found == options.end())
            throw Failure{"missing option --" + name};
        return fs::path(found->second);
    };
    fs::path ui = option("ui");
    fs::path dist = option("dist");

    std::map<std::string, std::string> files;
    files["/index.html"] = expand_includes(ui, read_file(ui / "index.html"), "index.html", 0);
    files["/app.js"] = join_files(files_in_name_order(ui / "js", ".js"), "js", true);
    files["/style.css"] = join_files(files_in_name_order(ui / "css", ".css"), "css", false);
    std::error_code ignored;
    if (fs::is_regular_file(ui / "app-logo.png", ignored))
        files["/app-logo.png"] = read_file(ui / "app-logo.png");
    else
        std::cerr << "page-pack: warning: " << (ui / "app-logo.png").string() << " is missing; the page has no logo\n";
    fs::path xlsx = option("xlsx");
    if (!fs::is_regular_file(xlsx, ignored))
        throw Failure{xlsx.string() + " is missing: run `npm ci` in the source folder (scripts/install-deps.sh does)"};
    files["/vendor/xlsx.full.min.js"] = read_file(xlsx);

    for (const auto& [key, content] : files)
        write_if_changed(dist / key.substr(1), content);
    write_if_changed(option("out"), table_source(files, content_security_policy(inline_head_script(files["/index.html"]))));
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        if (!name.starts_with("--")) {
            std::cerr << "page-pack: unexpected argument " << name << '\n';
            return 2;
        }
        options[name.substr(2)] = argv[i + 1];
    }
    try {
        run(options);
    } catch (const Failure& failure) {
        std::cerr << "page-pack: " << failure.text << '\n';
        return 1;
    } catch (const std::exception& failure) {
        std::cerr << "page-pack: " << failure.what() << '\n';
        return 1;
    }
    return 0;
}
