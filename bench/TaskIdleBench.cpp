// Measures what idle worker threads cost: the process's CPU time over a
// second in which a thread pool of one worker per available processor and a
// timer wait with nothing to do, then the same for the task system that init
// creates. Idle workers block on the hub's semaphore and the timer on its
// own, so the figures should stay near the baseline.
//
//     bench_task_idle [seconds]
#include "zu/Thread.h"
#include "zu/tasks/ExecHub.h"
#include "zu/tasks/LaneExecutor.h"
#include "zu/tasks/TaskSystem.h"
#include "zu/tasks/Timer.h"

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

double process_cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Takes nothing: the timer of this measure has no entries.
struct NoTarget : zu::Timer::Target {
    void post(uint32_t, zu::TaskBody, const char*) override {}
    void run_main(uint32_t, double) override {}
};

// CPU time spent by the whole process while the calling thread sleeps.
double idle_cpu(double seconds)
{
    // Let the threads reach their wait first.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const double before = process_cpu_seconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return process_cpu_seconds() - before;
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;
    const uint32_t threads = zu::logical_cpu_count();

    std::printf("baseline (no threads):     %8.3f ms CPU over %.1f s\n", idle_cpu(seconds) * 1e3, seconds);
    {
        NoTarget target;
        zu::ExecHubThreadPool pool("CpuThreadPool");
        zu::HubBinding binding =
            pool.hub().attach_on_all_lanes("BootExecutor", zu::ExecutorPtr(new LaneExecutor("BootExecutor")));
        pool.start(int(threads), zu::thread::PRIORITY_NORMAL, "AsyncBootPipeline");
        zu::Timer timer(target);
        std::printf("pool of %2u workers + timer: %8.3f ms CPU over %.1f s\n", threads, idle_cpu(seconds) * 1e3,
                    seconds);
        pool.stop();
    }
    zu::TaskSystem::create();
    std::printf("task system (%2u workers):   %8.3f ms CPU over %.1f s\n", threads, idle_cpu(seconds) * 1e3, seconds);
    zu::TaskSystem::destroy();
    return 0;
}
