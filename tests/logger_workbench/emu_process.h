#pragma once
// Runs qmdev-logger-emu (next to the test program) on a free loopback port with a trace file,
// and points the device library at it.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// By path: test programs of other folders include this header without the support library.
#include "../support/include/qm_test/logger_emu.h"
#include "qm_os/environment.h"

namespace wb_test {

using qm_test::program_dir;
using qm_test::trace_line;

// A unique scratch directory, removed with the object.
struct temp_dir {
    explicit temp_dir(const std::string& tag) : dir(tag), path(dir.path()) {}
    qm_test::temp_dir dir;
    std::filesystem::path path;
};

class emu_process : public qm_test::logger_emu {
public:
    emu_process(const std::filesystem::path& dir, std::vector<std::string> extra_args)
        : qm_test::logger_emu(std::move(extra_args), dir, true) {
        if (running()) qm_os::set_environment("QMDEV_BASE_DEVICES", endpoint());
    }
};

}  // namespace wb_test
