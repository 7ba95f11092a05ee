#include "Platform/Foundation/ThreadPriorityFloor.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace plat::ThreadPriorityFloor {

namespace {

#if defined(__x86_64__)
constexpr uint32_t kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr uint32_t kArch = AUDIT_ARCH_AARCH64;
#else
constexpr uint32_t kArch = 0;
#endif

// The low word of an argument (the int the call takes).
constexpr uint32_t ArgLow(int index) {
    return uint32_t(offsetof(seccomp_data, args) + sizeof(uint64_t) * size_t(index)) +
           (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 0 : 4);
}

constexpr sock_filter Load(uint32_t offset) {
    return BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offset);
}
constexpr sock_filter Jump(uint16_t op, uint32_t k, uint8_t ifTrue, uint8_t ifFalse) {
    return BPF_JUMP(BPF_JMP | op | BPF_K, k, ifTrue, ifFalse);
}
constexpr sock_filter Return(uint32_t action) {
    return BPF_STMT(BPF_RET | BPF_K, action);
}

}  // namespace

bool Install() {
    if (kArch == 0) {
        errno = ENOSYS;
        return false;
    }
    constexpr uint32_t kAllow = SECCOMP_RET_ALLOW;
    constexpr uint32_t kRefuse = SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA);
    // SCHED_RESET_ON_FORK may be or'ed into a policy.
    constexpr uint32_t kPolicyMask = ~uint32_t(SCHED_RESET_ON_FORK);
    // Jump offsets count the instructions skipped.
    const sock_filter program[] = {
        /* 0 */ Load(offsetof(seccomp_data, arch)),
        /* 1 */ Jump(BPF_JEQ, kArch, 0, 11),
        /* 2 */ Load(offsetof(seccomp_data, nr)),
        /* 3 */ Jump(BPF_JEQ, SYS_setpriority, 1, 0),
        /* 4 */ Jump(BPF_JEQ, SYS_sched_setscheduler, 3, 8),
        // setpriority(which, who, nice): refused for a nice from kLowestNice + 1 to INT_MAX.
        /* 5 */ Load(ArgLow(2)),
        /* 6 */ Jump(BPF_JGT, uint32_t(kLowestNice), 0, 6),
        /* 7 */ Jump(BPF_JGE, 0x80000000u, 5, 4),
        // sched_setscheduler(pid, policy, param): refused for SCHED_BATCH and SCHED_IDLE.
        /* 8 */ Load(ArgLow(1)),
        /* 9 */ BPF_STMT(BPF_ALU | BPF_AND | BPF_K, kPolicyMask),
        /* 10 */ Jump(BPF_JEQ, SCHED_BATCH, 1, 0),
        /* 11 */ Jump(BPF_JEQ, SCHED_IDLE, 0, 1),
        /* 12 */ Return(kRefuse),
        /* 13 */ Return(kAllow),
    };
    sock_fprog filter{};
    filter.len = static_cast<unsigned short>(sizeof program / sizeof program[0]);
    filter.filter = const_cast<sock_filter*>(program);
    // Without privileges a filter needs the no-new-privileges flag.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0;
}

}  // namespace plat::ThreadPriorityFloor
