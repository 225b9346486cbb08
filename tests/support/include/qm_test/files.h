// Scratch directories, file contents, child programs' output and polling, for every test folder.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace qm_test {

// A private directory under the system temp dir, removed with its contents.
class temp_dir {
public:
    explicit temp_dir(const std::string& tag = "qmdev_test") {
        std::string tmpl = (std::filesystem::temp_directory_path() / (tag + ".XXXXXX")).string();
        if (::mkdtemp(tmpl.data())) path_ = tmpl;
    }
    ~temp_dir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::string read_text(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline std::vector<uint8_t> read_bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lines without their CR LF.
inline std::vector<std::string> read_crlf_lines(const std::filesystem::path& p) {
    std::vector<std::string> lines;
    const std::string text = read_text(p);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// Output lines of a shell command; `status` gets its wait status.
inline std::vector<std::string> run_lines(const std::string& cmd, int* status = nullptr) {
    std::vector<std::string> lines;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return lines;
    std::string line;
    char buf[8192];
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

// The system Python with python-can, the reader we did not write.
inline bool python_can_available() {
    static const bool ok = std::system("/usr/bin/python3 -c 'import can' >/dev/null 2>&1") == 0;
    return ok;
}

#ifdef QM_TEST_SUPPORT_DIR
// python-can's reading of an ASC or BLF file (`kind` "asc" or "blf") in UTC: "HEADER ..." (BLF
// only), one "MSG ..." line per message, "END <count>"; errors end up in the lines too.
inline std::vector<std::string> python_can_dump(const std::string& kind, const std::filesystem::path& file,
                                                int* status = nullptr) {
    return run_lines("TZ=UTC /usr/bin/python3 '" QM_TEST_SUPPORT_DIR "/python_can_dump.py' " + kind + " '" +
                         file.string() + "' 2>&1",
                     status);
}
#endif

// Polls `cond` for up to `limit` of real time; the waits here are for threads, not time-outs.
inline bool eventually(const std::function<bool()>& cond,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return cond();
}

}  // namespace qm_test
