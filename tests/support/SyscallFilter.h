#pragma once

// A seccomp filter for a test that needs the kernel to refuse a call: its own statements run
// on a call of this build's architecture, the call's number loaded; a call of another
// architecture is allowed. Made before a fork and applied in the child, if need be: apply()
// takes no lock and allocates nothing. The filter binds the applying thread and the threads
// and programs it starts, from then on.

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

#include <cstddef>
#include <cstdint>

namespace halvane_test {

#if defined(__x86_64__)
constexpr uint32_t FilteredArchitecture = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t FilteredArchitecture = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t FilteredArchitecture = 0;
#endif

template <size_t Size>
class SyscallFilter
{
public:
    explicit SyscallFilter(const sock_filter (&body)[Size])
    {
        for (size_t i = 0; i < Size; ++i)
            statements_[Head + i] = body[i];
    }
    SyscallFilter(const SyscallFilter&) = delete;
    SyscallFilter& operator=(const SyscallFilter&) = delete;

    // False where this process may not set a filter, or this build's architecture is not
    // known here.
    bool apply()
    {
        if (FilteredArchitecture == 0)
            return false;
        const sock_fprog program{static_cast<unsigned short>(Head + Size), statements_};
        return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
    }

private:
    static constexpr size_t Head = 4;

    sock_filter statements_[Head + Size] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, FilteredArchitecture, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
    };
};

}  // namespace halvane_test
