// Helpers of the file-list and export tests.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// By path: test programs of other folders include this header without the support library.
#include "../support/include/qm_test/files.h"
#include "qmdev_base.h"

namespace files_test {

using qm_test::eventually;
using qm_test::python_can_available;
using qm_test::read_text;
using qm_test::run_lines;

class temp_dir : public qm_test::temp_dir {
public:
    temp_dir() : qm_test::temp_dir("logger_files") {}
};

// Lines without their CR LF.
inline std::vector<std::string> read_lines(const std::filesystem::path& p) {
    return qm_test::read_crlf_lines(p);
}

inline can_frame_record can_frame(uint64_t t, uint32_t id, uint8_t dlc = 2) {
    can_frame_record f;
    std::memset(&f, 0, sizeof f);
    f.timestamp = t;
    f.id = id;
    f.dlc = dlc;
    for (int i = 0; i < 8; ++i) f.data[i] = static_cast<uint8_t>(id + i);
    return f;
}

}  // namespace files_test
