#pragma once

// The `openssl` command as a test peer.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace crypto_test {

// Runs `openssl <arguments>` over the input, the arguments built from hex and our own
// file names only; %OUT (and %IN, when used) stand for the files of the input and the output.
inline std::vector<uint8_t> openssl(const std::string& arguments, const std::vector<uint8_t>& input)
{
    char inName[] = "/tmp/vaultrix_in_XXXXXX";
    char outName[] = "/tmp/vaultrix_out_XXXXXX";
    const int in = mkstemp(inName);
    const int out = mkstemp(outName);
    EXPECT_TRUE(in >= 0 && out >= 0);
    EXPECT_EQ(::write(in, input.data(), input.size()), ssize_t(input.size()));
    close(in);
    close(out);
    std::string command = "openssl " + arguments;
    if (command.find("%IN") != std::string::npos)
        command.replace(command.find("%IN"), 3, inName);
    command.replace(command.find("%OUT"), 4, outName);
    EXPECT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
    std::ifstream file(outName, std::ios::binary);
    std::vector<uint8_t> result((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    unlink(inName);
    unlink(outName);
    return result;
}

}  // namespace crypto_test
