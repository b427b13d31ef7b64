// Linked into the test programs of the ThreadSanitizer build only.
//
// QProcess starts its children with clone(CLONE_VM | CLONE_VFORK): the child
// runs in the parent's memory until it execs. The runtime's clone interceptor
// attaches the child's thread state in that shared memory, so when clone
// returns the parent finds its own state taken and the runtime aborts on an
// internal check ("!thr->slot"). The runtime already turns vfork() into fork()
// for this very reason; this does the same for a vfork-style clone, so the
// child runs on a copy of the memory. The child still execs the same program
// with the same pipes and the same pidfd; only the parent is no longer held
// until the exec, which QProcess does not rely on: it learns of a failed exec
// through a pipe, as it does on kernels where it falls back to fork().
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

// The runtime's own clone: the weak `clone` it exports is replaced by the
// definition below, which hands every call on to it.
extern "C" int __interceptor_clone(int (*fn)(void *), void *stack, int flags, void *arg, int *parentTid, void *tls,
                                   pid_t *childTid);

extern "C" int clone(int (*fn)(void *), void *stack, int flags, void *arg, ...) noexcept
{
    va_list rest;
    va_start(rest, arg);
    auto *parentTid = va_arg(rest, int *);
    auto *tls = va_arg(rest, void *);
    auto *childTid = va_arg(rest, pid_t *);
    va_end(rest);
    constexpr int kVforkStyle = CLONE_VM | CLONE_VFORK;
    if ((flags & kVforkStyle) == kVforkStyle) {
        flags &= ~kVforkStyle;
    }
    return __interceptor_clone(fn, stack, flags, arg, parentTid, tls, childTid);
}
