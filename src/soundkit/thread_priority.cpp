// The scheduling of the threads that keep real time. Round-robin real-time scheduling sits above
// every ordinary thread; a priority a quarter of the way up its range leaves room above for the
// system's own real-time threads. Per-thread nice values are a Linux matter.
#include <cerrno>

#if defined(__linux__) || defined(__APPLE__)
#include <pthread.h>
#include <sched.h>
#endif
#if defined(__linux__)
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include "soundkit/soundkit.h"

bool soundRaiseThread(ThreadUrgency urgency) {
  if (urgency == ThreadUrgency::kRealtime) {
#if defined(__linux__) || defined(__APPLE__)
    const int low = sched_get_priority_min(SCHED_RR), high = sched_get_priority_max(SCHED_RR);
    if (low < 0 || high < low) return false;
    sched_param param{};
    param.sched_priority = low + (high - low) / 4;
    return pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
#endif
  } else {
#if defined(__linux__)
    const id_t thread = id_t(syscall(SYS_gettid));
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, thread);
    if (errno != 0) return false;
    return now <= -10 || setpriority(PRIO_PROCESS, thread, -10) == 0;
#endif
  }
  return false;
}
