#pragma once
// The launcher's arguments in the form the host library keeps: an array of narrow strings that
// lives as long as this object.
//
// Windows: the UTF-16 command line (GetCommandLineW) split by CommandLineToArgvW, each argument
// converted to the ANSI code page, so characters outside it arrive as its replacement
// character. Elsewhere: the arguments exactly as the process got them.
#include <memory>
#include <vector>

namespace qm_os {

class program_arguments {
public:
    program_arguments(int argc, char** argv);
    int count() const { return static_cast<int>(pointers_.size()); }
    char** data() { return pointers_.data(); }

private:
    std::vector<std::unique_ptr<char[]>> strings_;
    std::vector<char*> pointers_;
};

// The program's module instance handle (null where there is none).
void* program_instance();

}  // namespace qm_os
