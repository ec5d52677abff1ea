#pragma once

// Loads one of the test-only libraries into the test process and finds its entries.
// Libraries stay loaded: objects they registered may outlive the test.

#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

// A copy of a library under a new temporary name, removed when the copy goes. A child
// process that dies while loading it (a death test) leaves nothing behind.
class FixtureCopy
{
public:
    explicit FixtureCopy(const std::string& source) : path_(::testing::TempDir() + "singleton_fixture_XXXXXX.so")
    {
        const int descriptor = mkstemps(path_.data(), 3);
        EXPECT_GE(descriptor, 0) << "cannot create " << path_;
        close(descriptor);
        std::ifstream in(source, std::ios::binary);
        std::ofstream out(path_, std::ios::binary | std::ios::trunc);
        out << in.rdbuf();
    }
    FixtureCopy(const FixtureCopy&) = delete;
    FixtureCopy& operator=(const FixtureCopy&) = delete;
    ~FixtureCopy() { unlink(path_.c_str()); }

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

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
        const FixtureCopy copy(path);
        return FixtureLibrary(copy.path());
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
