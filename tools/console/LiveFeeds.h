// The console's live events. Every page that watches a user's settings
// shares one `monitor --json` run for that key, started by the first
// watcher and ended when the last one goes; the users list is one
// `users --json` run twice a second while anyone watches it, told only when
// its answer differs. A watcher holds a Watch and takes the events in turn;
// a slow one that falls behind gets the newest event (each carries the whole
// settings). Owns the threads of the runs, ended and joined by Stop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ToolChild.h"

class LiveFeeds {
 public:
  struct Event {
    std::string name;  // "settings", "users", "error"
    std::string data;
  };

  // The events of one feed, kept a while for its watchers.
  class Channel {
   public:
    // Waits up to `waitMs` for an event after `seen`; answers whether one
    // came (`event` set, `seen` moved on). `closed` tells the feed ended.
    bool Next(std::uint64_t& seen, Event& event, int waitMs, bool& closed);
    void Publish(Event event);
    void Close();
    // The sequence number before the newest event, so that a new watcher
    // starts from it.
    std::uint64_t StartingPoint();

   private:
    friend class LiveFeeds;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<std::uint64_t, Event>> m_events;
    std::uint64_t m_last = 0;
    bool m_closed = false;
    int m_watchers = 0;
  };

  // A watcher's hold on a feed; the last one to go ends the feed's run.
  class Watch {
   public:
    Watch(LiveFeeds& feeds, std::shared_ptr<Channel> channel);
    ~Watch();
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    // As Channel::Next, from where this watcher is.
    bool Next(Event& event, int waitMs, bool& closed);

   private:
    LiveFeeds& m_feeds;
    std::shared_ptr<Channel> m_channel;
    std::uint64_t m_seen;
  };

  explicit LiveFeeds(const ToolChild::Program& program);
  ~LiveFeeds();

  // A watch on the settings of a key, or on the users list.
  std::unique_ptr<Watch> WatchSettings(const std::string& user, const std::string& server);
  std::unique_ptr<Watch> WatchUsers();
  // Ends every run and closes every channel; waits for the threads.
  void Stop();
  bool Stopping();

 private:
  struct Feed {
    std::shared_ptr<Channel> channel;
    std::thread thread;
    bool done = false;
  };
  using Key = std::pair<std::string, std::string>;
  std::unique_ptr<Watch> Start(const Key& key, bool users);
  void RunSettings(const Key& key, std::shared_ptr<Channel> channel);
  void RunUsers(std::shared_ptr<Channel> channel);
  // Whether the feed's run should end: the server stops, or no one watches.
  bool Unwatched(Channel& channel);
  // The feed's thread is about to end: no new watcher joins it.
  void Retire(const Key& key, bool users, Channel& channel);
  void JoinRetired();

  const ToolChild::Program& m_program;
  std::mutex m_mutex;
  bool m_stopping = false;
  std::map<Key, Feed> m_settings;
  std::unique_ptr<Feed> m_users;
  std::vector<std::thread> m_retired;
};
