// Helpers shared by the export writer tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "qm_test/files.h"

namespace export_test {

using qm_test::python_can_available;
using qm_test::python_can_dump;
using qm_test::read_bytes;
using qm_test::read_text;

class temp_dir : public qm_test::temp_dir {
public:
    temp_dir() : qm_test::temp_dir("export_writers") {}
};

}  // namespace export_test
