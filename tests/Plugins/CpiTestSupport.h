#pragma once

// CPI files in a scratch folder of their own, and the standard streams of a call caught
// as texts.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace cpitest {

// The thirteen lines of the file format's own example.
inline const std::vector<std::string>& exampleLines()
{
    static const std::vector<std::string> lines{
        "# CPI values for one core",
        "DefineCpuType MyCore ISets=A32,T32",
        "Defaults ISet=* Cpi=1.0",
        "Defaults ISet=A32 Cpi=1.2 CpuType=MyCore",
        "DefineMixIn Cond Mask=0xF0000000 Value=0 Suffix=EQ",
        "DefineClass Add Mask=0x0FE00000 Value=0x00800000 ISet=A32",
        "DefineClass Sub Mask=0x0FE00000 Value=0x00400000 ISet=A32 ProhibitedMask=0x000F0000 "
        "ProhibitedValue=0x000F0000",
        "DefineClass Push Mask=0xFE00 Value=0xB400 ISet=T32",
        "DefineGroup Arith ISet=A32 Classes=Add, Sub Mix=Cond",
        "DefineCpi Arith ISet=A32 Cpi=1.5",
        "DefineCpi Arith_EQ ISet=A32 Cpi=2.0 CpuType=MyCore",
        "DefineCpi Push ISet=T32 Cpi=3.0",
        "MapCpu cluster.cpu0 ToCpuType=MyCore"};
    return lines;
}

// A folder under /tmp, removed with the object.
class ScratchFolder
{
public:
    ScratchFolder()
    {
        std::string pattern = "/tmp/halvane-cpi-XXXXXX";
        if (::mkdtemp(&pattern[0]))
            folder = pattern;
        EXPECT_FALSE(folder.empty());
    }
    ~ScratchFolder()
    {
        if (!folder.empty())
            std::system(("rm -rf '" + folder + "'").c_str());
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The file's path; each line ends with `lineEnd`.
    std::string write(const std::string& name, const std::vector<std::string>& lines,
                      const std::string& lineEnd = "\n") const
    {
        const std::string path = folder + "/" + name;
        std::ofstream file(path, std::ios::binary);
        for (const std::string& line : lines)
            file << line << lineEnd;
        return path;
    }
    const std::string& path() const { return folder; }

private:
    std::string folder;
};

struct Streams
{
    std::string out;
    std::string err;
};

// What `call` writes to standard output and standard error.
template <class Call>
Streams captured(Call&& call)
{
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    call();
    Streams streams;
    streams.err = testing::internal::GetCapturedStderr();
    streams.out = testing::internal::GetCapturedStdout();
    return streams;
}

}  // namespace cpitest
