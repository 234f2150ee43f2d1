#include "MonitorCommand.h"

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "JsonOutput.h"
#include "SectionCatalog.h"
#include "ShowingCommands.h"
#include "TerminationSignals.h"
#include "ToolRun.h"

namespace Commands {

namespace {

// The fields whose value differs between two objects of SettingsObject, in
// the order of `list`.
Json::Value ChangedFields(const Json::Value& before, const Json::Value& after) {
  std::map<std::string, std::string> earlier;
  for (const Json::Value& section : before["sections"]) {
    for (const Json::Value& field : section["fields"]) {
      earlier[field["field"].asString()] = field["value"].asString();
    }
  }
  Json::Value changed(Json::arrayValue);
  for (const Json::Value& section : after["sections"]) {
    for (const Json::Value& field : section["fields"]) {
      const auto was = earlier.find(field["field"].asString());
      if (was == earlier.end() || was->second != field["value"].asString()) {
        changed.append(field["field"]);
      }
    }
  }
  return changed;
}

void PrintLine(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace

CommandOutput Monitor(ToolRun& run) {
  std::vector<const SectionAccess*> sections;
  std::set<const SectionAccess*> named;
  for (const std::string& name : run.Arguments()) {
    const SectionAccess* section = &SectionCatalog::Find(name);
    if (named.insert(section).second) sections.push_back(section);
  }
  if (sections.empty()) sections = SectionCatalog::All();
  const std::int64_t limit = run.Given().hasCount ? run.Given().count : 0;

  // The run holds the store only while it loads, so that other runs go on.
  run.Open();
  const std::unique_ptr<LocalDBLogical::ConfigChangeFeed> feed = run.Store().OpenFeed();
  // Watching before the first load: a change stored in between is not lost.
  if (!feed->Watch(run.UserKey())) throw ToolError::Failed(feed->LastError());
  struct Unobserve {
    ToolRun& run;
    const std::vector<const SectionAccess*>& sections;
    bool active = false;
    ~Unobserve() {
      if (!active) return;
      for (const SectionAccess* section : sections) {
        section->StopObserving(run.Service(), run.Recorder());
      }
    }
  } unobserve{run, sections};
  try {
    // The tool's thread plays the UI thread: the monitor waits for nothing
    // else. A first login stores the defaults; loading what was stored then
    // announces what differs from them (the alarm tables as the alarm type
    // files give them), which is no change of another process either.
    if (run.Reload() == 0) run.Reload();
    run.Host().DeliverNotificationsHere();
    for (const SectionAccess* section : sections) {
      section->StartObserving(run.Service(), run.Recorder());
    }
    unobserve.active = true;
    std::fprintf(stderr, "localconfig: watching the settings of %s in %s\n", run.UserText().c_str(),
                 run.Store().Name().c_str());
    // With --json: the settings as they stand, and after each reload that
    // its observers heard of, one line naming what changed; --count counts
    // those lines.
    const bool json = run.Given().json;
    std::size_t heard = 0;
    // As `list` reads them: the per-alarm-type table from the alarm type
    // file. What the observers are told of that is no change of another
    // process, and is passed over.
    const auto settingsNow = [&] {
      run.Service().LoadAlarmTypeInfo();
      run.Host().DeliverNotificationsHere();
      heard = run.Recorder().Lines().size();
      return SettingsObject(run, sections);
    };
    Json::Value settings;
    if (json) {
      settings = settingsNow();
      Json::Value ready(Json::objectValue);
      ready["ready"] = true;
      ready["settings"] = settings;
      PrintLine(JsonLine(ready));
    }
    run.Store().WriteCopy();
    std::size_t printed = 0;
    // A reload that met the server away is owed, and tried again when the
    // feed is back, or after a pause should the feed not have lost its own
    // connection. While the feed is away no reload is tried: the table's
    // connecting again waits, and would hold up SIGINT and SIGTERM.
    bool reloadOwed = false;
    bool feedAway = false;
    int retryMs = LocalDBLogical::ConfigChangeFeed::kFirstRetryMs;
    // The workstation's copy of what a reload read is no part of what the
    // monitor shows: it is written once the reload's line is out and no
    // further change waits, which the next reload's copy would supersede
    // (and at the end of the run).
    bool copyOwed = false;
    using Wake = LocalDBLogical::ConfigChangeFeed::Wake;
    while (limit == 0 || printed < static_cast<std::size_t>(limit)) {
      const int timeoutMs = copyOwed ? 0 : reloadOwed && !feedAway ? retryMs : -1;
      switch (feed->Wait(timeoutMs, TerminationSignals::Descriptor())) {
        case Wake::Changed:
          break;
        case Wake::Lost:
          feedAway = true;
          std::fprintf(stderr, "localconfig: %s; reconnecting\n", feed->LastError().c_str());
          continue;
        case Wake::Back:
          feedAway = false;
          // What was stored meanwhile is taken in by one load.
          std::fprintf(stderr, "localconfig: reconnected to %s\n", feed->ServerText().c_str());
          // The server answers again: what this workstation kept meanwhile
          // is sent now, and the load below reads the server, not the copy.
          run.Store().SendPending(run.UserKey());
          break;
        case Wake::TimedOut:
          if (copyOwed) {
            copyOwed = false;
            run.Store().WriteCopy();
            continue;
          }
          if (reloadOwed) break;
          continue;
        case Wake::Failed:
          throw ToolError::Failed("stopped watching the settings of " + run.UserText() + ": " +
                                  feed->LastError());
        case Wake::Interrupted:
          TerminationSignals::ThrowIfReceived();
          continue;
      }
      // As a client that reloads live: its observers hear what differs.
      try {
        run.Reload();
        reloadOwed = false;
        retryMs = LocalDBLogical::ConfigChangeFeed::kFirstRetryMs;
      } catch (const ToolError& error) {
        if (error.IsInterruption() || !run.Store().ServerAway()) throw;
        if (reloadOwed) {
          retryMs = std::min(retryMs * 2, LocalDBLogical::ConfigChangeFeed::kLongestRetryMs);
        }
        reloadOwed = true;
        continue;
      }
      copyOwed = true;
      run.Host().DeliverNotificationsHere();
      const std::vector<std::string> lines = run.Recorder().Lines();
      if (json) {
        if (heard == lines.size()) continue;
        Json::Value line(Json::objectValue);
        Json::Value& kinds = line["kinds"] = Json::Value(Json::arrayValue);
        const std::size_t from = heard;
        for (; heard < lines.size(); ++heard) kinds.append(lines[heard]);
        Json::Value now;
        try {
          now = settingsNow();
        } catch (const ToolError& error) {
          // The server went away after the load: the kinds are told with
          // the settings of the load owed.
          if (error.IsInterruption() || !run.Store().ServerAway()) throw;
          heard = from;
          reloadOwed = true;
          continue;
        }
        line["changed"] = ChangedFields(settings, now);
        line["settings"] = now;
        settings = std::move(now);
        PrintLine(JsonLine(line));
        ++printed;
        continue;
      }
      for (; printed < lines.size() && (limit == 0 || printed < static_cast<std::size_t>(limit));
           ++printed) {
        std::fputs((lines[printed] + "\n").c_str(), stdout);
      }
      std::fflush(stdout);
    }
  } catch (const ToolError& error) {
    // SIGINT and SIGTERM are how a monitor is meant to end, also when one
    // cut a wait for the server short (and is taken here, so that the run
    // still ends with 0).
    if (error.IsInterruption()) return CommandOutput();
    try {
      TerminationSignals::ThrowIfReceived();
    } catch (const ToolError&) {
      return CommandOutput();
    }
    throw;
  }
  return CommandOutput();
}

}  // namespace Commands
