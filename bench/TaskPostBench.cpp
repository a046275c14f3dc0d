// Measures the road every posted task takes: a LaneExecutor attached on all
// lanes of a pool of 8 workers, tiny tasks enqueued and each followed by a
// wake of one worker (as the task system posts), until the executor is idle
// again. Tasks per second from one posting thread and from several; the best
// of a few rounds in wall time, since the posters and workers overlap.
//
//     bench_task_post [tasks per round] [rounds]
#include "zu/Thread.h"
#include "zu/tasks/ExecHub.h"
#include "zu/tasks/LaneExecutor.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr int kWorkers = 8;

// Wall seconds for `tasks` tasks posted by `posters` threads, each one's body
// a counter increment, until the last has run.
double post_and_run(zu::HubBinding& binding, LaneExecutor& executor, int posters, int tasks)
{
    std::atomic<int> ran{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    const auto start = std::chrono::steady_clock::now();
    for (int p = 0; p < posters; ++p) {
        threads.emplace_back([&, p] {
            ready.fetch_add(1);
            while (ready.load() < posters)
                std::this_thread::yield();
            const int share = tasks / posters + (p < tasks % posters);
            for (int i = 0; i < share; ++i) {
                executor.enqueue([&ran] { ran.fetch_add(1, std::memory_order_relaxed); },
                                 zu::ASYNC_PRIORITY_NORMAL, nullptr, "tiny");
                binding.wake(1);
            }
        });
    }
    for (auto& t : threads)
        t.join();
    executor.wait_idle();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (ran.load() != tasks) {
        std::fprintf(stderr, "ran %d tasks of %d\n", ran.load(), tasks);
        std::exit(1);
    }
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    const int tasks = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

    zu::ExecHubThreadPool pool("CpuThreadPool");
    auto executor = zu::Ptr<LaneExecutor>(new LaneExecutor("BootExecutor"));
    zu::HubBinding binding = pool.hub().attach_on_all_lanes("BootExecutor", executor);
    pool.start(kWorkers, zu::thread::PRIORITY_NORMAL, "AsyncBootPipeline");

    for (int posters : {1, 4}) {
        post_and_run(binding, *executor, posters, tasks / 10); // warm the task pool and the queues
        double best = 1e30;
        for (int r = 0; r < rounds; ++r)
            best = std::min(best, post_and_run(binding, *executor, posters, tasks));
        std::printf("%d workers, %d poster%s: %8.0f ktasks/s (%d tasks in %.3f s, best of %d)\n", kWorkers, posters,
                    posters == 1 ? " " : "s", tasks / best * 1e-3, tasks, best, rounds);
    }
    pool.stop();
    return 0;
}
