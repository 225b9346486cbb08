// qmdev-export: lists a logger's files and exports them through the workbench's own pipeline.
#pragma once

#include <string>
#include <vector>

namespace qm_logger::cli {

// Runs the command with its arguments (without the program name); returns the exit code.
int run_export_command(const std::vector<std::string>& args);

}  // namespace qm_logger::cli
