/*
 * Exercises the shared UI message loop, and briefly the plugin list and the data directory
 * setting. The loop outlives each test, so a test has to leave no task queued and no quit request
 * pending for the next one. Some tests drain the queue on their own thread with RunPendingTasks;
 * others start Run on a second thread, post to it, then call Quit and join. Posted tasks are raw
 * pointers that the loop deletes.
 */
#include <host/Host.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using Common::CFunctionTask;
using Common::CMessageLoopForUI;

// Counts how many of its instances are alive.
class CountedTask : public Common::CTask {
 public:
  CountedTask(std::atomic<int>& alive, std::function<void()> body)
      : m_alive(alive), m_body(std::move(body)) {
    ++m_alive;
  }
  ~CountedTask() override { --m_alive; }
  void Exec() override { m_body(); }

 private:
  // Held by reference, so the counter has to outlive every task still queued.
  std::atomic<int>& m_alive;
  std::function<void()> m_body;
};

CMessageLoopForUI* Loop() { return CMessageLoopForUI::GetInstance(); }

TEST(MessageLoop, RunsTasksOnceInPostingOrderIncludingThoseTheyPost) {
  std::vector<int> order;
  Loop()->PostTask(new CFunctionTask([&] {
    order.push_back(1);
    // Posted while the first task runs, so it queues behind the task that pushes 2. The run below
    // still reaches it and counts 3, though only 2 were pending before.
    Loop()->PostTask(new CFunctionTask([&] { order.push_back(3); }, false));
  }, false));
  Loop()->PostTask(new CFunctionTask([&] { order.push_back(2); }, false));
  EXPECT_EQ(Loop()->PendingTaskCount(), 2u);

  EXPECT_EQ(Loop()->RunPendingTasks(), 3u);
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(Loop()->RunPendingTasks(), 0u);
  EXPECT_EQ(Loop()->PendingTaskCount(), 0u);
}

TEST(MessageLoop, DeletesEveryTaskAfterRunningItAndAThrowingTaskToo) {
  std::atomic<int> alive{0};
  int ran = 0;
  Loop()->PostTask(new CountedTask(alive, [&] { ++ran; }));
  Loop()->PostTask(new CountedTask(alive, [] { throw std::runtime_error("task failed"); }));
  Loop()->PostTask(new CountedTask(alive, [&] { ++ran; }));
  EXPECT_EQ(alive, 3);

  // The exception leaves RunPendingTasks after the second task: ran is 1 and alive drops from 3 to
  // 1, the third task staying queued for the next call.
  EXPECT_THROW(Loop()->RunPendingTasks(), std::runtime_error);
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(alive, 1) << "the throwing task must be deleted, the last one still queued";
  EXPECT_EQ(Loop()->RunPendingTasks(), 1u);
  EXPECT_EQ(ran, 2);
  EXPECT_EQ(alive, 0);
}

TEST(MessageLoop, NullTaskIsRefused) { EXPECT_FALSE(Loop()->PostTask(nullptr)); }

TEST(MessageLoop, FunctionTaskKeepsItsSettings) {
  int value = 0;
  CFunctionTask task([&] { value = 1; }, true);
  EXPECT_TRUE(task.IsLastTaskForWait());
  // Replaces the function before it has ever run, so value goes from 0 to 2 and is never 1. The
  // task is on the stack because it is never posted.
  task.SetFunction([&] { value = 2; });
  task.Exec();
  EXPECT_EQ(value, 2);
}

TEST(MessageLoop, RunOnAnotherThreadRunsTasksPostedFromManyThreadsUntilQuit) {
  std::thread ui([] { Loop()->Run(); });
  std::atomic<int> ran{0};
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < 250; ++i) Loop()->PostTask(new CFunctionTask([&] { ++ran; }, false));
    });
  }
  for (std::thread& poster : posters) poster.join();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // All 4 x 250 = 1000 tasks are awaited before Quit, so the test doesn't depend on what Quit does
  // with tasks still queued. The deadline turns a lost task into a failed count instead of a hang.
  while (ran < 1000 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  Loop()->Quit();
  ui.join();
  EXPECT_EQ(ran, 1000);
}

TEST(MessageLoop, QuitBeforeRunMakesRunReturnAtOnce) {
  Loop()->Quit();
  std::promise<void> returned;
  std::future<void> done = returned.get_future();
  std::thread ui([&returned] {
    Loop()->Run();
    returned.set_value();
  });
  // A bare join would hang without a message if the early request were lost, so the wait is
  // bounded first.
  const bool inTime = done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  // A lost request would leave the loop running: a second one, made while it
  // runs, lets the thread be joined and the failure be told.
  if (!inTime) Loop()->Quit();
  ui.join();
  EXPECT_TRUE(inTime) << "Run did not return within 5 s of a Quit requested before it";
}

TEST(MessageLoop, KeepsPostingOrderPerThreadUnderRun) {
  std::vector<int> order;
  std::thread ui([] { Loop()->Run(); });
  for (int i = 0; i < 100; ++i) Loop()->PostTask(new CFunctionTask([&order, i] { order.push_back(i); }, false));
  std::atomic<bool> done{false};
  // Posted last from the same thread, so once it has run, the 100 before it have too. The vector
  // needs no lock: only the loop's thread writes it, and it is read after the join.
  Loop()->PostTask(new CFunctionTask([&] { done = true; }, false));
  while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  Loop()->Quit();
  ui.join();
  ASSERT_EQ(order.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST(PluginRegistry, RecordsEveryCallInOrder) {
  struct Plugin : OrqPluginAPI::IPluginAPI {
    std::string GetPluginName() override { return "P"; }
  } a, b;
  // The list is global and may already hold entries, so positions are counted from here. The
  // second &a must appear again, not be merged with the first.
  const std::size_t before = qRegisteredStaticPluginInstances().size();
  qRegisterStaticPluginInstanceFunction(&a);
  qRegisterStaticPluginInstanceFunction(&b);
  qRegisterStaticPluginInstanceFunction(&a);
  const auto& all = qRegisteredStaticPluginInstances();
  ASSERT_EQ(all.size(), before + 3);
  EXPECT_EQ(all[before], &a);
  EXPECT_EQ(all[before + 1], &b);
  EXPECT_EQ(all[before + 2], &a);
}

TEST(GlobalDataCenter, BothFormsGiveTheDirectorySet) {
  // The non-ASCII letter would expose a getter that changes the encoding.
  Common::CGlobalDataCenter::GetInstance()->SetLocalDataDirPath("/tmp/dä");
  EXPECT_EQ(Common::CGlobalDataCenter::GetInstance()->GetLocalDataDirPath(), "/tmp/dä");
  EXPECT_EQ(Common::CGlobalDataCenter::GetInstance()->GetLocalDataDirPath_UTF8(), "/tmp/dä");
}

}  // namespace
