// Observers registered and unregistered by other threads while a UI thread
// running the message loop delivers the announcements of saves, with
// observers that change the list from inside a delivery. No delivery may
// reach an observer after its UnregisterObserver returned (the workers
// destroy their observers right after it), none may be lost for the
// observers that stay, and nothing may deadlock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "support/PluginHost.h"

namespace {

using namespace LocalConfigLogical;

constexpr int kSaves = 600;
constexpr int kWorkers = 4;

// Ends the process when the test hangs: a deadlock must fail fast and say so.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : m_thread([this, limit] {
          std::unique_lock<std::mutex> lock(m_mutex);
          if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
            std::fprintf(stderr, "no progress for %lld s: deadlock\n",
                         static_cast<long long>(limit.count()));
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_finished = true;
    }
    m_done.notify_all();
    m_thread.join();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_finished = false;
  std::thread m_thread;
};

// The UI thread: runs the host's loop until Stop, which lets every task
// posted before it run first, and every task those post.
class UiThread {
 public:
  UiThread() : m_thread([] { Loop()->Run(); }) {}
  ~UiThread() {
    if (m_thread.joinable()) Stop();
  }
  void Post(boost::function<void()> fn) { Loop()->PostTask(new Common::CFunctionTask(fn, false)); }
  void Stop() {
    // Two steps: the announcements of a save made in a task stand behind
    // the first step in the queue, and in front of the second.
    Post([this] { Post([] { Loop()->Quit(); }); });
    m_thread.join();
  }

 private:
  static Common::CMessageLoopForUI* Loop() { return Common::CMessageLoopForUI::GetInstance(); }
  std::thread m_thread;
};

// Knows whether it is registered, as its owner last left it, and counts the
// deliveries that reach it while it is not.
template <class Interface>
class CheckedObserver final : public Interface {
 public:
  using Param = typename Interface::Param;
  template <class Section>
  void Register(Section* section) {
    m_registered = true;  // before: a delivery may start before the call returns
    section->RegisterObserver(this);
  }
  template <class Section>
  void Unregister(Section* section) {
    section->UnregisterObserver(this);
    m_registered = false;
  }
  bool Registered() const { return m_registered; }

  void OnConfigChanged(const Param& param) override {
    if (!m_registered) ++LateDeliveries();
    ++m_calls;
    if (param.kind < 0) ++LateDeliveries();
    if (m_onDelivery) m_onDelivery();
  }
  int Calls() const { return m_calls; }
  void OnDelivery(std::function<void()> action) { m_onDelivery = std::move(action); }

  static std::atomic<int>& LateDeliveries() {
    static std::atomic<int> late{0};
    return late;
  }

 private:
  std::atomic<bool> m_registered{false};
  std::atomic<int> m_calls{0};
  std::function<void()> m_onDelivery;
};

using VideoObserver = CheckedObserver<IVideoConfigObserver>;
using GeneralObserver = CheckedObserver<IGeneralConfigObserver>;

// One save that changes one field of the video and one of the general
// section: one announcement for each.
void ChangeAndSave(PluginHost& host, int round) {
  VideoConfigInfo video;
  host.Video()->GetConfig(video);
  video.PreviewWndSplitNum = round;
  host.Video()->SetConfig(video);
  GeneralConfigInfo general;
  host.General()->GetConfig(general);
  general.CPUOccupy = round;
  host.General()->SetConfig(general);
  ASSERT_EQ(host.service->SaveLocalConfig(), 1);
}

// Registers a fresh observer on each section, lets deliveries reach it,
// unregisters and destroys it, until told to stop.
void Churn(PluginHost& host, const std::atomic<bool>& stop, std::atomic<int>& rounds) {
  while (!stop) {
    auto video = std::make_unique<VideoObserver>();
    auto general = std::make_unique<GeneralObserver>();
    video->OnDelivery([] { std::this_thread::yield(); });
    video->Register(host.Video());
    general->Register(host.General());
    std::this_thread::yield();
    video->Unregister(host.Video());
    std::this_thread::yield();
    general->Unregister(host.General());
    ++rounds;
  }
}

struct Scenario {
  const char* name;
  // True: the host calls the plugin from tasks on the UI thread, as the
  // client does, and observers read the records they are told of. False:
  // the host has a thread of its own, and observers only count.
  bool hostOnUiThread;
};

void RunScenario(const Scenario& scenario) {
  SCOPED_TRACE(scenario.name);
  Watchdog watchdog(std::chrono::seconds(120));
  PluginHost host;
  VideoObserver::LateDeliveries() = 0;
  GeneralObserver::LateDeliveries() = 0;

  // Observers that stay: every announcement reaches them once.
  VideoObserver stayingVideo;
  GeneralObserver stayingGeneral;
  int lastSeen = 0;
  bool seenInOrder = true;
  if (scenario.hostOnUiThread) {
    stayingVideo.OnDelivery([&] {
      VideoConfigInfo video;
      host.Video()->GetConfig(video);
      seenInOrder = seenInOrder && video.PreviewWndSplitNum >= lastSeen;
      lastSeen = video.PreviewWndSplitNum;
    });
  }
  stayingVideo.Register(host.Video());
  stayingGeneral.Register(host.General());

  // From inside a delivery: the juggler takes its partner, which stands
  // behind it, out before the partner's turn, and puts it back in the next
  // delivery; the hopper takes itself out and puts itself back.
  VideoObserver juggler, partner;
  juggler.OnDelivery([&] {
    if (partner.Registered()) {
      partner.Unregister(host.Video());
    } else {
      partner.Register(host.Video());
    }
  });
  juggler.Register(host.Video());
  partner.Register(host.Video());
  GeneralObserver hopper;
  hopper.OnDelivery([&] {
    hopper.Unregister(host.General());
    hopper.Register(host.General());
  });
  hopper.Register(host.General());

  UiThread ui;
  std::atomic<bool> stop{false};
  std::atomic<int> churnRounds{0};
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.emplace_back([&] { Churn(host, stop, churnRounds); });
  }

  for (int round = 1; round <= kSaves; ++round) {
    if (scenario.hostOnUiThread) {
      ui.Post([&host, round] { ChangeAndSave(host, round); });
    } else {
      ChangeAndSave(host, round);
    }
  }
  ui.Stop();  // every save and every delivery has run
  stop = true;
  for (std::thread& worker : workers) worker.join();

  EXPECT_EQ(VideoObserver::LateDeliveries(), 0) << "a delivery after UnregisterObserver returned";
  EXPECT_EQ(GeneralObserver::LateDeliveries(), 0) << "a delivery after UnregisterObserver returned";
  EXPECT_EQ(stayingVideo.Calls(), kSaves);
  EXPECT_EQ(stayingGeneral.Calls(), kSaves);
  EXPECT_EQ(juggler.Calls(), kSaves);
  EXPECT_EQ(hopper.Calls(), kSaves) << "taken out and put back: once per delivery";
  // Taken out before its turn in one delivery, put back too late for the
  // next: the partner is never called.
  EXPECT_EQ(partner.Calls(), 0);
  EXPECT_GT(churnRounds.load(), 0);
  if (scenario.hostOnUiThread) {
    EXPECT_TRUE(seenInOrder);
    EXPECT_EQ(lastSeen, kSaves);
  }

  stayingVideo.Unregister(host.Video());
  stayingGeneral.Unregister(host.General());
  juggler.Unregister(host.Video());
  partner.Unregister(host.Video());
  hopper.Unregister(host.General());
}

TEST(ObserverThreads, HostOnItsOwnThread) { RunScenario({"host on its own thread", false}); }

TEST(ObserverThreads, HostOnTheUiThread) { RunScenario({"host on the UI thread", true}); }

// Unregistering waits for a delivery that another thread is making, so the
// observer may be destroyed as soon as the call returns.
TEST(ObserverThreads, UnregisterWaitsForTheDeliveryInProgress) {
  Watchdog watchdog(std::chrono::seconds(120));
  PluginHost host;
  GeneralObserver::LateDeliveries() = 0;
  std::atomic<bool> inside{false};
  std::atomic<bool> unregistered{false};
  std::atomic<bool> overlapped{false};
  auto observer = std::make_unique<GeneralObserver>();
  observer->OnDelivery([&] {
    inside = true;
    // Long enough for the other thread to reach UnregisterObserver.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    if (unregistered) overlapped = true;
  });
  observer->Register(host.General());
  GeneralConfigInfo general;
  general.CPUOccupy = 1;
  host.General()->SetConfig(general);
  ASSERT_EQ(host.service->SaveLocalConfig(), 1);

  UiThread ui;
  while (!inside) std::this_thread::yield();
  observer->Unregister(host.General());
  unregistered = true;
  observer.reset();
  ui.Stop();
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(GeneralObserver::LateDeliveries(), 0);
}

}  // namespace
