#pragma once

// The folder and the files of a case on real files.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <sstream>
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

}  // namespace halvane_test
