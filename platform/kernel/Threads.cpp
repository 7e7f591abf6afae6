// Threads and processes: creation, waiting, exit codes, reaping.
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/api/errors.h"
#include "platform/api/kernel.h"
#include "platform/core/Errno.h"
#include "platform/kernel/Waitable.h"

namespace platform::kernel {
namespace {

// Shared through shared_ptr by the running thread's lambda and the ThreadObject, so it lives until
// both are gone. Every field is read and written under lock, and each change is signalled on
// changed.
struct ThreadState {
    std::mutex lock;
    std::condition_variable changed;
    bool started = false;
    bool finished = false;
    DWORD id = 0;
    // Stays STILL_ACTIVE until the start routine returns and its result is stored.
    DWORD exitCode = STILL_ACTIVE;
};

class ThreadObject : public KernelObject {
public:
    explicit ThreadObject(std::shared_ptr<ThreadState> state) : state_(std::move(state)) {}

    DWORD Wait(DWORD milliseconds) override {
        std::unique_lock guard(state_->lock);
        // The predicate guards against spurious wakeups. On timeout, wait_for still returns the
        // predicate's value, so a thread that finishes at the deadline counts as signalled.
        auto done = [this] { return state_->finished; };
        if (milliseconds == INFINITE) {
            state_->changed.wait(guard, done);
            return WAIT_OBJECT_0;
        }
        return state_->changed.wait_for(guard, std::chrono::milliseconds(milliseconds), done)
                   ? WAIT_OBJECT_0
                   : WAIT_TIMEOUT;
    }

private:
    std::shared_ptr<ThreadState> state_;
};

}  // namespace

ProcessObject::~ProcessObject() {
    // A non-blocking check. If the child is already collected, the pidfd can be closed at once.
    if (TryReap(false)) {
        ::close(pidfd_);
        return;
    }
    // Still running and nobody will wait for it: a detached reaper collects it.
    int fd = pidfd_;
    // The fd is captured by value because this object is being destroyed. The thread blocks in
    // waitid until the child exits, so the child is collected and does not linger as a zombie.
    std::thread([fd] {
        siginfo_t info{};
        while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd), &info, WEXITED) !=
                   0 &&
               errno == EINTR) {
        }
        ::close(fd);
    }).detach();
}

bool ProcessObject::TryReap(bool block) {
    // The lock serialises waitid calls and guards reaped_ and exitCode_. Once reaped, every later
    // call returns the cached result without another waitid.
    std::lock_guard guard(lock_);
    if (reaped_) {
        return true;
    }
    siginfo_t info{};
    int rc;
    do {
        rc = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info,
                      WEXITED | (block ? 0 : WNOHANG));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // ECHILD means the child was already collected by some other waitid or waitpid, so it
        // counts as reaped with exit code 0. Any other error leaves it unreaped and returns false.
        if (errno == ECHILD) {
            reaped_ = true;  // collected elsewhere: the exit code is unknown
            exitCode_ = 0;
        }
        return reaped_;
    }
    // Under WNOHANG, waitid succeeds without filling info when the child is still running; info
    // was zero-initialised, so si_pid stays 0.
    if (info.si_pid == 0) {
        return false;  // still running
    }
    reaped_ = true;
    // A normal exit reports its status. A death by signal reports 128 plus the signal number, so
    // SIGKILL (9) gives 137.
    exitCode_ = info.si_code == CLD_EXITED ? static_cast<DWORD>(info.si_status)
                                           : 128u + static_cast<DWORD>(info.si_status);
    return true;
}

DWORD ProcessObject::Wait(DWORD milliseconds) {
    if (TryReap(false)) {
        return WAIT_OBJECT_0;
    }
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        int timeout = -1;
        if (milliseconds != INFINITE) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The time left is clamped at zero, because a negative poll timeout would mean waiting
            // forever.
            timeout = static_cast<int>(std::max<long long>(0, left.count()));
        }
        struct pollfd p {
            pidfd_, POLLIN, 0
        };
        // A pidfd becomes readable when its process exits, so poll waits for the exit without
        // collecting it.
        int rc = ::poll(&p, 1, timeout);
        // EINTR falls through every branch below and loops again with a freshly computed timeout.
        if (rc < 0 && errno != EINTR) {
            FailWithErrno(errno);
            return WAIT_FAILED;
        }
        if (rc > 0) {
            if (TryReap(true)) {
                return WAIT_OBJECT_0;
            }
            // If the descriptor signalled exit but the blocking reap still failed, the errno from
            // waitid is reported.
            FailWithErrno(errno);
            return WAIT_FAILED;
        }
        if (rc == 0) {
            // The timeout expired; one last non-blocking check catches an exit that raced the
            // deadline.
            return TryReap(false) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
        }
    }
}

DWORD ProcessObject::ExitCode() {
    if (!TryReap(false)) {
        return STILL_ACTIVE;
    }
    // TryReap has released lock_ by now, so taking it again here does not deadlock.
    std::lock_guard guard(lock_);
    return exitCode_;
}

std::shared_ptr<ProcessObject> AdoptChild(pid_t pid) {
    // If no pidfd can be opened, a detached thread still waits for the pid so it does not stay a
    // zombie, and the caller gets nullptr.
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));  // close-on-exec by default
    if (fd < 0) {
        std::thread([pid] {
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return nullptr;
    }
    return std::make_shared<ProcessObject>(pid, fd);
}

}  // namespace platform::kernel

using platform::kernel::ThreadState;

// The security attributes, stack size and creation flags are unnamed and never used, so the thread
// always starts at once with the default stack.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES /*attributes*/, SIZE_T /*stackSize*/,
                    LPTHREAD_START_ROUTINE startAddress, LPVOID parameter, DWORD /*creationFlags*/,
                    LPDWORD threadId) {
    if (startAddress == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto state = std::make_shared<ThreadState>();
    try {
        std::thread([state, startAddress, parameter] {
            {
                std::lock_guard guard(state->lock);
                // The identifier is read on the new thread itself, because GetCurrentThreadId
                // reports the calling thread.
                state->id = GetCurrentThreadId();
                state->started = true;
            }
            state->changed.notify_all();
            DWORD code = startAddress(parameter);
            {
                std::lock_guard guard(state->lock);
                state->exitCode = code;
                state->finished = true;
            }
            state->changed.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // The caller gets the thread's identifier as the thread itself sees it.
    DWORD id;
    {
        std::unique_lock guard(state->lock);
        // Blocks until the new thread has stored its id. Without this wait, threadId and the
        // handle could be returned before the id exists.
        state->changed.wait(guard, [&state] { return state->started; });
        id = state->id;
    }
    if (threadId != nullptr) {
        *threadId = id;
    }
    // The handle object shares state with the running thread, so waits see finished once the start
    // routine returns.
    return platform::kernel::AddHandle(std::make_shared<platform::kernel::ThreadObject>(state));
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    auto object = platform::kernel::LookupHandle(handle);
    if (!object) {
        // An unknown handle yields WAIT_FAILED without calling any Wait.
        return WAIT_FAILED;
    }
    return object->Wait(milliseconds);
}

BOOL GetExitCodeProcess(HANDLE process, LPDWORD exitCode) {
    auto object = platform::kernel::LookupHandleAs<platform::kernel::ProcessObject>(process);
    if (!object) {
        return FALSE;
    }
    if (exitCode == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *exitCode = object->ExitCode();
    return TRUE;
}
