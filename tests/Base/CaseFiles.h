#pragma once

// The folder and the files of a case on real files.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace halvane_test {

// A folder of the case's own under the test's temporary folder, named after the case; empty
// when it could not be made. The case removes it at its end.
inline std::string scratchFolder()
{
    std::string pattern =
        ::testing::TempDir() + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-XXXXXX";
    return ::mkdtemp(&pattern[0]) ? pattern : std::string();
}

// The whole content of the file `path`; empty when it cannot be read.
inline std::string contents(const std::string& path)
{
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// A fresh folder for one case under the system's temporary folder, removed with what it
// holds.
class CaseFolder
{
public:
    CaseFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "halvane-case-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~CaseFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    CaseFolder(const CaseFolder&) = delete;
    CaseFolder& operator=(const CaseFolder&) = delete;

    // `relative` within the folder, its folders made.
    std::string place(const std::string& relative) const
    {
        const std::string path = path_ + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        return path;
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace halvane_test
