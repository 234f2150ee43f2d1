#include "LiveFeeds.h"

#include <chrono>

namespace {

// What a channel keeps for a watcher that is a little behind.
constexpr std::size_t kKept = 32;
// How often the users list is read while anyone watches it.
constexpr auto kUsersEvery = std::chrono::milliseconds(500);
// A run of `users` ends within this, else it is ended.
constexpr auto kUsersDeadline = std::chrono::seconds(30);
// A monitor runs until it is ended.
constexpr auto kNoDeadline = std::chrono::hours(24 * 365);

}  // namespace

bool LiveFeeds::Channel::Next(std::uint64_t& seen, Event& event, int waitMs, bool& closed) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait_for(lock, std::chrono::milliseconds(waitMs),
                     [&] { return m_closed || m_last > seen; });
  closed = m_closed;
  if (m_last <= seen || m_events.empty()) return false;
  // The oldest kept one after `seen`; a watcher too far behind gets the
  // oldest kept.
  for (const auto& kept : m_events) {
    if (kept.first > seen) {
      seen = kept.first;
      event = kept.second;
      return true;
    }
  }
  return false;
}

void LiveFeeds::Channel::Publish(Event event) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.emplace_back(++m_last, std::move(event));
    while (m_events.size() > kKept) m_events.pop_front();
  }
  m_changed.notify_all();
}

void LiveFeeds::Channel::Close() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_closed = true;
  }
  m_changed.notify_all();
}

std::uint64_t LiveFeeds::Channel::StartingPoint() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_last == 0 ? 0 : m_last - 1;
}

LiveFeeds::Watch::Watch(LiveFeeds& feeds, std::shared_ptr<Channel> channel)
    : m_feeds(feeds), m_channel(std::move(channel)), m_seen(m_channel->StartingPoint()) {}

LiveFeeds::Watch::~Watch() {
  std::lock_guard<std::mutex> lock(m_feeds.m_mutex);
  std::lock_guard<std::mutex> channelLock(m_channel->m_mutex);
  --m_channel->m_watchers;
}

bool LiveFeeds::Watch::Next(Event& event, int waitMs, bool& closed) {
  return m_channel->Next(m_seen, event, waitMs, closed);
}

LiveFeeds::LiveFeeds(const ToolChild::Program& program) : m_program(program) {}

LiveFeeds::~LiveFeeds() { Stop(); }

std::unique_ptr<LiveFeeds::Watch> LiveFeeds::WatchSettings(const std::string& user,
                                                           const std::string& server) {
  return Start(Key(user, server), false);
}

std::unique_ptr<LiveFeeds::Watch> LiveFeeds::WatchUsers() { return Start(Key(), true); }

std::unique_ptr<LiveFeeds::Watch> LiveFeeds::Start(const Key& key, bool users) {
  JoinRetired();
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_stopping) return nullptr;
  Feed* feed = nullptr;
  if (users) {
    if (!m_users) m_users = std::make_unique<Feed>();
    feed = m_users.get();
  } else {
    feed = &m_settings[key];
  }
  if (!feed->channel) {
    feed->channel = std::make_shared<Channel>();
    std::shared_ptr<Channel> channel = feed->channel;
    if (users) {
      feed->thread = std::thread([this, channel] { RunUsers(channel); });
    } else {
      feed->thread = std::thread([this, key, channel] { RunSettings(key, channel); });
    }
  }
  {
    std::lock_guard<std::mutex> channelLock(feed->channel->m_mutex);
    ++feed->channel->m_watchers;
  }
  return std::make_unique<Watch>(*this, feed->channel);
}

bool LiveFeeds::Stopping() {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_stopping;
}

bool LiveFeeds::Unwatched(Channel& channel) {
  std::lock_guard<std::mutex> lock(m_mutex);
  if (m_stopping) return true;
  std::lock_guard<std::mutex> channelLock(channel.m_mutex);
  return channel.m_watchers == 0;
}

void LiveFeeds::Retire(const Key& key, bool users, Channel& channel) {
  std::lock_guard<std::mutex> lock(m_mutex);
  Feed* feed = m_users.get();
  if (!users) {
    const auto found = m_settings.find(key);
    feed = found == m_settings.end() ? nullptr : &found->second;
  }
  if (feed == nullptr || feed->channel.get() != &channel) return;
  channel.Close();
  // The thread joins later, from another thread.
  m_retired.push_back(std::move(feed->thread));
  if (users) {
    m_users.reset();
  } else {
    m_settings.erase(key);
  }
}

void LiveFeeds::JoinRetired() {
  std::vector<std::thread> retired;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    retired.swap(m_retired);
  }
  for (std::thread& thread : retired) {
    if (thread.joinable()) thread.join();
  }
}

void LiveFeeds::RunSettings(const Key& key, std::shared_ptr<Channel> channel) {
  // A run that ends by itself (the store gone, the user's settings
  // unreadable) says why and closes the channel; the next watcher starts
  // another.
  try {
    const ToolChild::Ended ended = ToolChild::Run(
        m_program, {"--user=" + key.first, "--server=" + key.second, "monitor", "--json"}, "",
        kNoDeadline, [&] { return Unwatched(*channel); },
        [&](const std::string& line) { channel->Publish(Event{"settings", line}); });
    if (!ended.stopped) channel->Publish(Event{"error", ended.Message()});
  } catch (const std::exception& error) {
    channel->Publish(Event{"error", error.what()});
  }
  Retire(key, false, *channel);
}

void LiveFeeds::RunUsers(std::shared_ptr<Channel> channel) {
  std::string last;
  try {
    while (!Unwatched(*channel)) {
      const ToolChild::Ended ended = ToolChild::Read(m_program, {"users", "--json"},
                                                     kUsersDeadline, [&] { return Stopping(); });
      if (ended.stopped) break;
      // Told once each time the answer, or the failure, differs.
      const Event event = ended.status == 0 ? Event{"users", ended.out}
                                            : Event{"error", ended.Message()};
      if (event.name + "\n" + event.data != last) {
        last = event.name + "\n" + event.data;
        channel->Publish(event);
      }
      const auto next = std::chrono::steady_clock::now() + kUsersEvery;
      while (std::chrono::steady_clock::now() < next && !Unwatched(*channel)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
  } catch (const std::exception& error) {
    channel->Publish(Event{"error", error.what()});
  }
  Retire(Key(), true, *channel);
}

void LiveFeeds::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stopping = true;
  }
  // Each feed's thread ends its run and retires itself.
  for (;;) {
    JoinRetired();
    bool done = false;
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      done = m_settings.empty() && !m_users && m_retired.empty();
    }
    if (done) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}
