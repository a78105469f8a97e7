// The program restarts itself with OMP_THREAD_LIMIT=1 when started without it, keeping its
// arguments, and leaves a limit that is already set alone.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

std::string run(const std::string& command) {
    std::string out;
    std::FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr) << command;
    if (pipe == nullptr) {
        return out;
    }
    std::array<char, 256> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        out += buffer.data();
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

TEST(OcrThreads, RestartsWithTheLimitWhenItIsMissing) {
    EXPECT_EQ(run(std::string("env -u OMP_THREAD_LIMIT '") + OMP_LIMIT_PROBE + "' 'arg one'"),
              "1 arg one\n");
}

TEST(OcrThreads, KeepsALimitThatIsAlreadySet) {
    EXPECT_EQ(run(std::string("env OMP_THREAD_LIMIT=3 '") + OMP_LIMIT_PROBE + "' x"), "3 x\n");
}

}  // namespace
