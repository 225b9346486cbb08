// Helpers shared by the export writer tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace export_test {

// A private directory under the system temp dir, removed with its contents.
class temp_dir {
public:
    temp_dir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "export_writers.XXXXXX").string();
        char* made = ::mkdtemp(tmpl.data());
        if (made) path_ = made;
    }
    ~temp_dir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline bool python_can_available() {
    static const bool ok =
        std::system("/usr/bin/python3 -c 'import can' >/dev/null 2>&1") == 0;
    return ok;
}

// Runs one of the reader scripts beside this file on `file` in UTC; returns its output lines.
inline std::vector<std::string> run_reader(const std::string& script, const std::filesystem::path& file,
                                           int* status = nullptr) {
    const std::string cmd = "TZ=UTC /usr/bin/python3 '" EXPORT_WRITERS_SOURCE_DIR "/" + script + "' '" +
                            file.string() + "' 2>&1";
    std::vector<std::string> lines;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return lines;
    std::string line;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) {
        line += buf;
        if (!line.empty() && line.back() == '\n') {
            line.pop_back();
            lines.push_back(line);
            line.clear();
        }
    }
    if (!line.empty()) lines.push_back(line);
    const int rc = ::pclose(p);
    if (status) *status = rc;
    return lines;
}

}  // namespace export_test
