#pragma once

// Loads one of the test-only libraries into the test process and finds its entries.
// Libraries stay loaded: objects they registered may outlive the test.

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

class FixtureLibrary
{
public:
    explicit FixtureLibrary(const std::string& path) : handle_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (handle_ == nullptr)
            ADD_FAILURE() << "cannot load " << path << ": " << dlerror();
    }

    // Loads a copy of the library under a new name. The loader takes it for a library
    // it has not seen, so its static initialisation runs again with fresh statics.
    static FixtureLibrary freshCopy(const std::string& path)
    {
        std::string copy = ::testing::TempDir() + "singleton_fixture_XXXXXX.so";
        const int descriptor = mkstemps(copy.data(), 3);
        EXPECT_GE(descriptor, 0) << "cannot create " << copy;
        close(descriptor);
        {
            std::ifstream source(path, std::ios::binary);
            std::ofstream target(copy, std::ios::binary | std::ios::trunc);
            target << source.rdbuf();
        }
        FixtureLibrary library(copy);
        unlink(copy.c_str());
        return library;
    }

    template <class Function>
    Function entry(const char* name) const
    {
        void* symbol = handle_ ? dlsym(handle_, name) : nullptr;
        EXPECT_NE(symbol, nullptr) << "missing entry " << name;
        return reinterpret_cast<Function>(symbol);
    }

private:
    void* handle_;
};
