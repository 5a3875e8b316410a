// The step's worker pool, and the time step split across threads: every
// result to the last bit what one thread gives.
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <cmath>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "model_fixtures.h"
#include "simulation/model/motion.h"
#include "simulation/model/phase_checks.h"
#include "simulation/model/run_context.h"
#include "simulation/model/step.h"
#include "simulation/model/step_watch.h"
#include "simulation/model/worker_pool.h"

namespace ecosim {
namespace {

using testing::ExpectSameState;
using testing::MakeFamily;

TEST(WorkerPool, RunsEveryPartOnceJobAfterJob) {
  WorkerPool pool(3);
  for (int parts : {0, 1, 2, 3, 7, 64}) {
    for (int job = 0; job < 20; ++job) {
      std::vector<std::atomic<int>> calls(static_cast<size_t>(parts));
      pool.Run(parts, [&](int k) { calls[static_cast<size_t>(k)].fetch_add(1); });
      for (int k = 0; k < parts; ++k) ASSERT_EQ(calls[static_cast<size_t>(k)].load(), 1) << parts << " parts";
    }
  }
  EXPECT_TRUE(pool.started());
}

TEST(WorkerPool, OneThreadStartsNoWorker) {
  WorkerPool pool(1);
  int sum = 0;
  pool.Run(5, [&](int k) { sum += k; });
  EXPECT_EQ(sum, 10);
  EXPECT_FALSE(pool.started());
}

TEST(WorkerPool, RethrowsAPartsExceptionAfterEveryPartEnded) {
  WorkerPool pool(2);
  std::atomic<int> ended = 0;
  EXPECT_THROW(pool.Run(16,
                        [&](int k) {
                          ended.fetch_add(1);
                          if (k == 5) throw std::runtime_error("part 5");
                        }),
               std::runtime_error);
  EXPECT_EQ(ended.load(), 16);
  int after = 0;
  pool.Run(4, [&](int) { ++ended; });
  after = ended.load();
  EXPECT_EQ(after, 20);  // the pool still serves
}

// Tasks posted among jobs: every one runs once, on a thread whose number
// is in range and on no two tasks at once, its result or its exception
// going to its future; with one thread each runs at once on the caller.
TEST(WorkerPool, RunsEveryPostedTaskOnceAmongJobs) {
  for (int threads : {1, 2, 4}) {
    WorkerPool pool(threads);
    std::vector<std::atomic<int>> busy(static_cast<size_t>(threads));
    std::atomic<bool> overlapped = false;
    std::vector<std::future<int>> results;
    for (int i = 0; i < 200; ++i) {
      results.push_back(pool.Post([&, i](int thread) {
        if (thread < 0 || thread >= threads) throw std::out_of_range("thread " + std::to_string(thread));
        if (busy[static_cast<size_t>(thread)].fetch_add(1) != 0) overlapped = true;
        busy[static_cast<size_t>(thread)].fetch_sub(1);
        if (i % 7 == 3) throw std::runtime_error("task " + std::to_string(i));
        return i * i;
      }));
      if (i % 10 == 0) pool.Run(threads, [](int) {});
      if (i % 3 == 0) pool.RunQueuedTask();
    }
    for (int i = 0; i < 200; ++i) {
      std::future<int>& result = results[static_cast<size_t>(i)];
      if (i % 7 == 3) {
        EXPECT_THROW(result.get(), std::runtime_error) << i;
      } else {
        EXPECT_EQ(result.get(), i * i) << i;
      }
    }
    EXPECT_FALSE(overlapped) << threads << " threads";
    EXPECT_FALSE(pool.RunQueuedTask());
    EXPECT_EQ(pool.started(), threads > 1);
  }
}

// The owner takes a queued task when it asks, on its own number, 0: here
// while the one worker is held by another task.
TEST(WorkerPool, TheOwnerRunsAQueuedTaskWhenItAsks) {
  WorkerPool pool(2);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> holding = false;
  std::future<void> held = pool.Post([&](int) {
    holding = true;
    released.wait();
  });
  while (!holding) std::this_thread::yield();
  std::future<int> queued = pool.Post([](int thread) { return thread; });
  EXPECT_TRUE(pool.RunQueuedTask());
  EXPECT_EQ(queued.get(), 0);
  EXPECT_FALSE(pool.RunQueuedTask());
  release.set_value();
  held.get();
}

// A pool that goes with tasks queued drops them (their futures say so)
// after the task running has ended.
TEST(WorkerPool, GoingDropsTheTasksStillQueued) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> holding = false;
  std::atomic<int> ran = 0;
  std::future<void> held;
  std::vector<std::future<void>> dropped;
  std::thread releaser;
  {
    WorkerPool pool(2);
    held = pool.Post([&](int) {
      holding = true;
      released.wait();
      ++ran;
    });
    while (!holding) std::this_thread::yield();
    for (int i = 0; i < 5; ++i) dropped.push_back(pool.Post([&](int) { ++ran; }));
    releaser = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      release.set_value();
    });
  }
  releaser.join();
  EXPECT_NO_THROW(held.get());
  EXPECT_EQ(ran.load(), 1);
  for (std::future<void>& task : dropped) EXPECT_THROW(task.get(), std::future_error);
}

TEST(WorkerPool, SlicesCoverTheRangeInOrder) {
  for (size_t count : {0u, 1u, 5u, 1000u}) {
    for (int parts : {1, 2, 3, 8}) {
      size_t next = 0;
      for (int k = 0; k < parts; ++k) {
        const Slice s = SliceOf(count, parts, k);
        EXPECT_EQ(s.begin, next);
        EXPECT_LE(s.begin, s.end);
        next = s.end;
      }
      EXPECT_EQ(next, count);
    }
  }
}

// A crowded world well above the counts where the step splits: clusters of
// every species (predators among prey, families stacked on one spot, in
// the lake, outside the world and lost at NaN), as an explosion makes.
Ecosystem CrowdedWorld(size_t families, uint64_t seed = 99) {
  RandomSource random(seed);
  Ecosystem eco = InitializeEcosystem(random);
  const char* const species[] = {"rabbit", "sheep", "deer", "wolf", "human"};
  const OrderedPair centres[] = {{60, 80}, {250, 250}, {420, 100}, {480, 490}};
  while (eco.Families.size() < families) {
    const size_t i = eco.Families.size();
    const OrderedPair c = centres[i % 4];
    const double r = 25 * std::sqrt(random.Real());
    const double a = 2 * std::numbers::pi * random.Real();
    OrderedPair at{c.x + r * std::cos(a), c.y + r * std::sin(a)};
    if (i % 97 == 0) at = c;
    if (i % 211 == 0) at = {-30, 510};
    if (i % 401 == 0) at = {std::numeric_limits<double>::quiet_NaN(), 3};
    eco.Families.push_back(MakeFamily(species[random.Int(5)], 1 + random.Int(120), at));
  }
  return eco;
}

// Steps copies of one world on 1, 2 and 3 threads from the same seed. Each
// run's context is local, so a failed assertion leaves no thread behind.
void ExpectSameStepsOnAnyThreads(PairSearch search, int steps) {
  const Ecosystem start = CrowdedWorld(6000);
  std::vector<Ecosystem> results;
  for (int threads : {1, 2, 3}) {
    RunContext run(5, threads);
    Ecosystem e = start;
    for (int s = 0; s < steps; ++s) ASSERT_FALSE(UpdateEcosystem(e, run, 0.5, search));
    results.push_back(std::move(e));
  }
  ExpectSameState(results[0], results[1]);
  ExpectSameState(results[0], results[2]);
}

std::atomic<int64_t> looks{0};
void CountLook() { looks.fetch_add(1, std::memory_order_relaxed); }

struct Abandoned {};
void Abandon() { throw Abandoned{}; }

// The long loops of a step on several threads look up from every thread,
// tick on the watching thread alone, change nothing of the step's result,
// and end the step when the watch throws.
TEST(StepWatch, LooksFromEveryThreadTicksOnTheWatchingOneAndCanEndTheStep) {
  const Ecosystem start = CrowdedWorld(6000);
  RunContext run(5, 3);
  Ecosystem unwatched = start;
  ASSERT_FALSE(UpdateEcosystem(unwatched, run, 0.5));

  std::atomic<int> ticks{0};
  std::atomic<int> ticksElsewhere{0};
  const std::thread::id watcher = std::this_thread::get_id();
  Ecosystem watched = start;
  {
    const WatchedSteps watch(run.watch, CountLook,
                             [&] { ++(std::this_thread::get_id() == watcher ? ticks : ticksElsewhere); });
    run.random.Seed(5);
    ASSERT_FALSE(UpdateEcosystem(watched, run, 0.5));
  }
  EXPECT_GT(looks.load(), 10);
  EXPECT_GT(ticks.load(), 0);
  EXPECT_EQ(ticksElsewhere.load(), 0);
  ExpectSameState(watched, unwatched);

  Ecosystem abandoned = start;
  {
    const WatchedSteps watch(run.watch, Abandon, {});
    EXPECT_THROW(UpdateEcosystem(abandoned, run, 0.5), Abandoned);
  }
}

TEST(StepOnThreads, GridStepsMatchOneThreadToTheLastBit) { ExpectSameStepsOnAnyThreads(PairSearch::Grid, 3); }

TEST(StepOnThreads, ScanStepMatchesOneThreadToTheLastBit) { ExpectSameStepsOnAnyThreads(PairSearch::Scan, 1); }

// The states after each of `steps` steps of `state` in `run`; fewer when
// the run diverges.
std::vector<Ecosystem> StatesOf(Ecosystem state, RunContext& run, int steps) {
  std::vector<Ecosystem> states;
  for (int s = 0; s < steps && !UpdateEcosystem(state, run, 0.5); ++s) states.push_back(state);
  return states;
}

// Two runs, each with its own context (seed, threads and watch), stepped at
// once on two threads give, state by state, the bits each gives alone, and
// each run's watch ticks for it: no draw, worker or look of one run reaches
// the other.
TEST(StepOnThreads, TwoRunsAtOnceGiveWhatEachGivesAlone) {
  struct Run {
    Ecosystem start;
    uint64_t seed;
    int threads;
  };
  const Run runs[] = {{CrowdedWorld(4000), 5, 3}, {CrowdedWorld(3000, 7), 8, 2}};
  constexpr int kSteps = 3;
  std::vector<Ecosystem> alone[2];
  for (size_t r = 0; r < 2; ++r) {
    RunContext run(runs[r].seed, runs[r].threads);
    alone[r] = StatesOf(runs[r].start, run, kSteps);
  }
  std::vector<Ecosystem> together[2];
  std::atomic<int> ticks[2] = {0, 0};
  const auto step = [&](size_t r) {
    RunContext run(runs[r].seed, runs[r].threads);
    const WatchedSteps watch(run.watch, nullptr, [&ticks, r] { ++ticks[r]; });
    together[r] = StatesOf(runs[r].start, run, kSteps);
  };
  std::thread first(step, 0);
  std::thread second(step, 1);
  first.join();
  second.join();
  for (size_t r = 0; r < 2; ++r) {
    SCOPED_TRACE("run " + std::to_string(r));
    ASSERT_EQ(alone[r].size(), static_cast<size_t>(kSteps));
    ASSERT_EQ(together[r].size(), alone[r].size());
    for (size_t s = 0; s < alone[r].size(); ++s) ExpectSameState(together[r][s], alone[r][s]);
    EXPECT_GT(ticks[r].load(), 0);
  }
}

// Around the family counts where the phases start to split (2,000), with a
// count that splits unevenly: the moves, their draws and the pushes are the
// one thread's to the last bit, whether or not the work was split.
TEST(StepOnThreads, MotionMatchesOneThreadAroundTheSplittingCounts) {
  for (size_t families : {1999u, 2000u, 2001u, 2003u}) {
    const Ecosystem start = CrowdedWorld(families);
    std::vector<Ecosystem> moved;
    std::vector<double> nextDraw;  // the same for all when each took as many draws
    for (int threads : {1, 2, 3}) {
      RunContext run(17, threads);
      Ecosystem e = start;
      MoveFamilies(e, run, 0.5);
      nextDraw.push_back(run.random.Real());
      moved.push_back(std::move(e));
    }
    SCOPED_TRACE(families);
    ExpectSameState(moved[0], moved[1]);
    ExpectSameState(moved[0], moved[2]);
    EXPECT_EQ(nextDraw[0], nextDraw[1]);
    EXPECT_EQ(nextDraw[0], nextDraw[2]);
  }
}

TEST(StepOnThreads, SeparationForcesMatchTheListOrderSum) {
  const Ecosystem world = CrowdedWorld(3000);
  RunContext twoThreads(0, 2);
  const std::vector<OrderedPair> forces = CalculateSeparationForces(world, twoThreads, PairSearch::Grid);
  for (int64_t i = 0; i < static_cast<int64_t>(world.Families.size()); i += 7) {
    testing::ExpectSameBits(forces[static_cast<size_t>(i)], CalculateSeparationForce(world, i),
                            "family " + std::to_string(i));
  }
}

#ifdef ECOSIM_CHECKED_BUILD
constexpr bool kChecked = true;
#else
constexpr bool kChecked = false;
#endif

// A draw inside a part ends the process in the sanitizer build, whether the
// part runs on a worker or alone on the calling thread; elsewhere the check
// costs nothing and the draw goes through. Draws outside parts are allowed.
TEST(ThreadingRulesDeathTest, ARandomDrawInsideAPartEndsTheCheckedBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RunContext run(3);
  const auto drawInParts = [&run](int parts, int threads) {
    WorkerPool pool(threads);
    pool.Run(parts, [&run, parts](int k) {
      if (k == parts - 1) run.random.Real();
    });
  };
  const auto drawInOnePart = [&run] { run.pool.Run(1, [&run](int) { run.random.Int(6); }); };
  if (kChecked) {
    EXPECT_DEATH(drawInParts(4, 3), "a random draw inside a part");
    EXPECT_DEATH(drawInParts(1, 3), "a random draw inside a part");
    EXPECT_DEATH(drawInOnePart(), "a random draw inside a part");
  } else {
    drawInParts(4, 3);
    drawInOnePart();
  }
  run.pool.Run(2, [](int) {});
  EXPECT_GE(run.random.Real(), 0.0);
}

// A step whose phases come out of order ends the process in the sanitizer
// build; in order, or elsewhere, it goes through.
TEST(ThreadingRulesDeathTest, PhasesOutOfOrderEndTheCheckedBuild) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RandomSource random(5);
  const Ecosystem state = InitializeEcosystem(random);
  const auto run = [&state](std::vector<Phase> phases) {
    CheckedStep checked(state);
    for (Phase phase : phases) NotePhase(phase);
    checked.Finish();
  };
  std::vector<Phase> all;
  for (int k = 0; k <= static_cast<int>(Phase::Merging); ++k) all.push_back(static_cast<Phase>(k));
  std::vector<Phase> swapped = all;
  std::swap(swapped[3], swapped[4]);  // motion after plant growth
  std::vector<Phase> dropped(all.begin(), all.end() - 1);
  run(all);
  if (kChecked) {
    EXPECT_DEATH(run(swapped), "ran its phases out of order: weather, lake radius, push-out, plant growth, motion");
    EXPECT_DEATH(run(dropped), "ran its phases out of order");
  } else {
    run(swapped);
    run(dropped);
  }
}

}  // namespace
}  // namespace ecosim
