// The operating-system layer: child processes without a shell, executable path, steady sleep.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "qm_os/paths.h"
#include "qm_os/process.h"
#include "qm_os/sleep.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A temporary directory that lasts as long as the object, named from the steady clock's tick count
// to keep runs apart. Removal uses the error_code overload so that a failed cleanup doesn't throw
// from the destructor.
struct scratch {
    scratch() {
        dir = fs::temp_directory_path() /
              ("qm_os_test_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::create_directories(dir);
    }
    ~scratch() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string read(const fs::path& f) const {
        std::ifstream in(f, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    fs::path dir;
};

TEST(ChildProcess, ReportsHowTheChildEnded) {
    EXPECT_TRUE(qm_os::run_process({"/bin/true"}).success());
    const qm_os::exit_status failed = qm_os::run_process({"/bin/false"});
    EXPECT_TRUE(failed.exited);
    EXPECT_EQ(failed.code, 1);

    qm_os::child_process sleeper;
    // The child sleeps far longer than the checks take, so poll and the 50 ms wait must both find
    // it still running.
    ASSERT_TRUE(sleeper.start({"/bin/sleep", "30"}));
    EXPECT_FALSE(sleeper.poll());
    EXPECT_FALSE(sleeper.wait_for(50ms));
    sleeper.kill();
    const qm_os::exit_status killed = sleeper.wait();
    // For a child ended by a signal, exited is false and code holds the signal number, here 9 for
    // SIGKILL.
    EXPECT_FALSE(killed.exited);
    EXPECT_EQ(killed.code, 9);
    ASSERT_TRUE(sleeper.poll());  // reaped once, the status stays
    EXPECT_EQ(sleeper.poll()->code, 9);
}

TEST(ChildProcess, ArgumentsReachTheProgramAsGivenWithoutAShell) {
    scratch s;
    qm_os::spawn_options o;
    o.stdout_file = s.dir / "out.txt";
    // printf repeats its format for each argument, so the bars show where each one ends. A shell
    // would have expanded $HOME and * and split at the semicolon.
    ASSERT_TRUE(qm_os::run_process({"/usr/bin/printf", "%s|", "a b", "$HOME", ";exit 3", "*"}, o).success());
    EXPECT_EQ(s.read(o.stdout_file), "a b|$HOME|;exit 3|*|");
}

TEST(ChildProcess, WorkingDirectoryEnvironmentAndPathSearch) {
    scratch s;
    qm_os::spawn_options o;
    o.search_path = true;
    o.working_dir = s.dir;
    o.stdout_file = s.dir / "env.txt";
    o.env = {{"QM_OS_TEST_VALUE", "x y=z"}, {"HOME", "/nowhere"}};
    ASSERT_TRUE(qm_os::run_process({"env"}, o).success());
    // The leading newline lets the first variable match a search for "\nNAME=" like the others.
    const std::string env = "\n" + s.read(o.stdout_file);
    EXPECT_NE(env.find("\nQM_OS_TEST_VALUE=x y=z\n"), std::string::npos) << env;
    EXPECT_NE(env.find("\nHOME=/nowhere\n"), std::string::npos);
    // The first and last match being the same position proves that HOME appears once.
    EXPECT_EQ(env.find("\nHOME="), env.rfind("\nHOME=")) << "the override replaces, not adds";

    o.stdout_file = "pwd.txt";  // relative to the child's working directory
    ASSERT_TRUE(qm_os::run_process({"pwd"}, o).success());
    // The path is made canonical because the temporary directory may be reached through a symbolic
    // link.
    EXPECT_EQ(s.read(s.dir / "pwd.txt"), fs::canonical(s.dir).string() + "\n");

    qm_os::child_process unsearched;
    EXPECT_FALSE(unsearched.start({"true"})) << "without the search a bare name is a path";
    EXPECT_FALSE(unsearched.started());
    // An empty argument list names no program, so start must refuse it.
    EXPECT_FALSE(qm_os::child_process().start({}));
}

TEST(Os, ExecutablePathAndSteadySleep) {
    EXPECT_EQ(qm_os::executable_path().filename(), "os_tests");
    EXPECT_EQ(qm_os::executable_dir(), qm_os::executable_path().parent_path());

    const auto t0 = std::chrono::steady_clock::now();
    qm_os::sleep_for_ms(20);
    qm_os::sleep_for_us(5000.5);
    qm_os::yield_thread();
    // 20 ms plus 5000.5 µs is just over 25 ms. Only a lower bound is checked, since a sleep may
    // overrun.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, 25ms);
}

}  // namespace
