#pragma once
// A bench directory of this process's own: the cases of one test run side by side under CTest.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace drivertest {

struct BenchDir {
    explicit BenchDir(const std::string& name) : path(::testing::TempDir() + name + "_" + std::to_string(::getpid())) {
        std::filesystem::remove_all(path);
    }
    ~BenchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string path;
};

}  // namespace drivertest
