#pragma once
// Gives a target a default -max_len (libFuzzer otherwise stops at 4 KiB, below the messages
// that matter); a -max_len on the command line still wins.
#include <cstddef>
#include <string>
#include <vector>

inline void qm_fuzz_default_max_len(int* argc, char*** argv, size_t max_len) {
    for (int i = 1; i < *argc; ++i)
        if (std::string((*argv)[i]).rfind("-max_len=", 0) == 0) return;
    static std::string flag;
    static std::vector<char*> args;
    flag = "-max_len=" + std::to_string(max_len);
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, flag.data());
    args.push_back(nullptr);
    *argc += 1;
    *argv = args.data();
}
