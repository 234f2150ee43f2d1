// The console's HTTP server: listens where --listen says, prints the line
// that opens it, lets in only requests that pass ConsoleAccess (before their
// body is read), answers the routes of ConsoleRoutes and the files of the
// pages folder, and ends, with every run of the tool and every event
// stream, within a second of the stop descriptor becoming readable.
#pragma once

#include <string>

#include "ConsoleModule.h"

class ConsoleServer {
 public:
  explicit ConsoleServer(const ConsoleSettings& settings) : m_settings(settings) {}
  // Serves until the stop descriptor is readable; answers the run's exit
  // status as ConsoleModule's entry does.
  int Serve(std::string& failure);

  // The largest request body taken.
  static constexpr std::size_t kLargestBody = 1024 * 1024;
  // Threads that answer requests: each open event stream holds one.
  static constexpr std::size_t kThreads = 64;

 private:
  const ConsoleSettings& m_settings;
};
