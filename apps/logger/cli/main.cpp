// qmdev-export: the workbench's export from the command line.
#include <string>
#include <vector>

#include "export_command.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    return qm_logger::cli::run_export_command(args);
}
