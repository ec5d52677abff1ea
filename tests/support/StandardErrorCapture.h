#pragma once

// What is written to standard error's descriptor while the object lives, caught in an
// unnamed temporary file: the platform's messages go to the descriptor, past stdio's stream.

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace halvane_test {

class StandardErrorCapture
{
public:
    StandardErrorCapture() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO))
    {
        capturing_ = file_ && saved_ >= 0 && ::dup2(::fileno(file_), STDERR_FILENO) == STDERR_FILENO;
    }
    ~StandardErrorCapture()
    {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
        if (file_)
            std::fclose(file_);
    }
    StandardErrorCapture(const StandardErrorCapture&) = delete;
    StandardErrorCapture& operator=(const StandardErrorCapture&) = delete;

    bool capturing() const { return capturing_; }
    // All written so far.
    std::string text() const
    {
        std::string caught;
        char part[4096];
        for (ssize_t got; file_ && (got = ::pread(::fileno(file_), part, sizeof part, off_t(caught.size()))) > 0;)
            caught.append(part, size_t(got));
        return caught;
    }

private:
    FILE* file_;
    int saved_;
    bool capturing_ = false;
};

}  // namespace halvane_test
