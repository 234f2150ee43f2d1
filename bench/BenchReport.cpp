// Reads the JSON output of the benchmark programs, pairs each case with its
// baseline, prints the table of ratios against the goals and writes it as
// JSON.
//
//   bench_report OUTPUT.json INPUT.json...
//
// A time is the median of the repetitions of one benchmark (each repetition
// already an average over many iterations); the minimum is kept beside it in
// the JSON. A baseline may be the sum of two benchmarks' medians (the
// parts are kept in the JSON). A case whose benchmarks are missing from every
// input is shown as pending. Exits 1 when a benchmark reported an error, 2 on unreadable input.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <json/json.h>

namespace {

struct Runs {
  std::vector<double> nanoseconds;  // one per repetition
  Json::Value counters = Json::Value(Json::objectValue);
};

double ToNanoseconds(double value, const std::string& unit) {
  if (unit == "us") return value * 1e3;
  if (unit == "ms") return value * 1e6;
  if (unit == "s") return value * 1e9;
  return value;
}

// "load/plugin/real_time" and "memory/load/iterations:3/real_time" are
// known as "load/plugin" and "memory/load".
std::string CaseName(std::string name) {
  for (const char* suffix : {"/real_time", "/manual_time", "/iterations:3"}) {
    const std::string tail(suffix);
    if (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) {
      name.erase(name.size() - tail.size());
    }
  }
  return name;
}

int failures = 0;  // benchmarks that reported an error

bool ReadRuns(const std::string& path, std::map<std::string, Runs>& runs, Json::Value& context) {
  std::ifstream in(path);
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  if (!in || !Json::parseFromStream(builder, in, &root, &errors)) {
    std::cerr << "bench_report: cannot read " << path << ": " << errors << "\n";
    return false;
  }
  if (context.isNull()) context = root["context"];
  for (const Json::Value& entry : root["benchmarks"]) {
    if (entry.isMember("error_occurred") && entry["error_occurred"].asBool()) {
      std::cerr << "bench_report: " << entry["name"].asString() << " failed: "
                << entry["error_message"].asString() << "\n";
      ++failures;
      continue;
    }
    if (entry["run_type"].asString() != "iteration") continue;
    Runs& run = runs[CaseName(entry["run_name"].asString())];
    run.nanoseconds.push_back(
        ToNanoseconds(entry["real_time"].asDouble(), entry["time_unit"].asString()));
    for (const std::string& member : entry.getMemberNames()) {
      if (member.find("_bytes") != std::string::npos || member.find("_per_") != std::string::npos) {
        run.counters[member] = std::max(run.counters[member].asDouble(), entry[member].asDouble());
      }
    }
  }
  return true;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string Time(double nanoseconds) {
  char text[32];
  if (nanoseconds >= 1e6) {
    std::snprintf(text, sizeof text, "%.2f ms", nanoseconds / 1e6);
  } else if (nanoseconds >= 1e3) {
    std::snprintf(text, sizeof text, "%.1f us", nanoseconds / 1e3);
  } else {
    std::snprintf(text, sizeof text, "%.0f ns", nanoseconds);
  }
  return text;
}

std::string Bytes(double bytes) {
  char text[32];
  if (bytes >= 1 << 20) {
    std::snprintf(text, sizeof text, "%.2f MiB", bytes / (1 << 20));
  } else {
    std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024);
  }
  return text;
}

std::string Fixed(double value, const char* format) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

enum class Kind { Time, Growth, Memory };

struct Case {
  const char* id;
  const char* title;
  const char* measured;  // benchmark names
  const char* baseline;
  Kind kind;
  double goal;  // the highest ratio that meets it; 0: no goal
  // A second benchmark whose time adds to the baseline's, or null.
  const char* baselineToo = nullptr;
};

const Case kCases[] = {
    {"1", "LoadLocalConfig, full document + 200 alarm types", "load/plugin", "load/baseline",
     Kind::Time, 1.2},
    {"1c", "the same load, every alarm type file it writes changing",
     "load/plugin_files_changing", "load/baseline", Kind::Time, 1.15},
    {"2", "SaveLocalConfig, same configuration", "save/plugin", "save/baseline", Kind::Time, 1.2},
    {"2c", "the same save, every alarm type file it writes changing",
     "save/plugin_files_changing", "save/baseline", Kind::Time, 1.15},
    {"3", "full alarm type save, 50,000 vs 5,000 types", "alarm_type_save/50000",
     "alarm_type_save/5000", Kind::Growth, 11},
    {"3a", "full alarm type save of 5,000 types vs pugixml's load and save",
     "alarm_type_save/5000", "alarm_type_load_and_save/5000", Kind::Time, 1.3},
    {"3b", "full alarm type save of 50,000 types vs pugixml's load and save",
     "alarm_type_save/50000", "alarm_type_load_and_save/50000", Kind::Time, 1.3},
    {"4a", "one notification to 1,000 observers", "delivery_1000_observers/plugin",
     "delivery_1000_observers/baseline", Kind::Time, 2},
    {"4b", "100 kinds to 10 observers vs the UI loop's 100 empty tasks + the bare calls",
     "delivery_100_kinds/plugin", "ui_loop_100_empty_tasks", Kind::Time, 1.5,
     "delivery_100_kinds/baseline"},
    {"5", "`localconfig get` process vs `sqlite3` process", "tool/localconfig_get",
     "tool/sqlite3", Kind::Time, 2},
    {"6a", "peak heap of case 1 / bytes of its documents", "memory/load", "memory/load_baseline",
     Kind::Memory, 0},
    {"6b", "peak heap of the 50,000-type save / file bytes", "memory/alarm_type_save_50000",
     "memory/alarm_type_save_50000_baseline", Kind::Memory, 0},
    {"7", "`localconfig get` on PostgreSQL vs `psql` process", "roaming/localconfig_get",
     "roaming/psql", Kind::Time, 2},
    {"8", "a stored change to `monitor`'s line vs bare NOTIFY to LISTEN",
     "roaming/monitor_latency", "roaming/notify_round_trip", Kind::Time, 2},
    {"9", "32 workstations' `get` at once vs 32 `psql` at once", "roaming/32_logins_localconfig",
     "roaming/32_logins_psql", Kind::Time, 2},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: bench_report OUTPUT.json INPUT.json...\n";
    return 2;
  }
  std::map<std::string, Runs> runs;
  Json::Value context;
  for (int i = 2; i < argc; ++i) {
    if (!ReadRuns(argv[i], runs, context)) return 2;
  }

  Json::Value results(Json::arrayValue);
  double libraryGrowth = 0;
  std::ostringstream table;
  table << "| case | what | measured | baseline | ratio | goal | met |\n"
        << "|---|---|---:|---:|---:|---:|---|\n";
  for (const Case& c : kCases) {
    Json::Value result(Json::objectValue);
    result["case"] = c.id;
    result["what"] = c.title;
    result["measured_benchmark"] = c.measured;
    result["baseline_benchmark"] = c.baseline;
    const auto measured = runs.find(c.measured);
    auto baseline = runs.find(c.baseline);
    const auto baselineToo = c.baselineToo ? runs.find(c.baselineToo) : runs.end();
    if (c.baselineToo != nullptr && baselineToo == runs.end()) baseline = runs.end();
    std::string measuredText = "-", baselineText = "-", ratioText = "-", metText = "pending";
    // 1.15 as it stands, 2 as 2.0.
    const bool tenths = std::fabs(c.goal * 10 - std::round(c.goal * 10)) < 1e-9;
    std::string goalText = c.goal > 0 ? "<= " + Fixed(c.goal, tenths ? "%.1f" : "%.2f") : "-";
    if (c.kind == Kind::Memory) {
      if (measured != runs.end()) {
        const double peak = measured->second.counters["peak_bytes"].asDouble();
        const double documents = measured->second.counters["document_bytes"].asDouble();
        measuredText = Bytes(peak) + " of " + Bytes(documents);
        ratioText = Fixed(peak / documents, "%.2f");
        metText = "-";
        result["peak_bytes"] = peak;
        result["document_bytes"] = documents;
        result["ratio"] = peak / documents;
        if (baseline != runs.end()) {
          const double base = baseline->second.counters["peak_bytes"].asDouble();
          baselineText = "libraries " + Bytes(base);
          result["baseline_peak_bytes"] = base;
        }
      }
    } else if (measured != runs.end() && baseline != runs.end()) {
      const double m = Median(measured->second.nanoseconds);
      double b = Median(baseline->second.nanoseconds);
      if (c.baselineToo != nullptr) {
        const double too = Median(baselineToo->second.nanoseconds);
        result["baseline_parts_ns"][c.baseline] = b;
        result["baseline_parts_ns"][c.baselineToo] = too;
        b += too;
      }
      const double ratio = m / b;
      measuredText = Time(m);
      baselineText = Time(b);
      ratioText = Fixed(ratio, "%.2f");
      const bool met = ratio <= c.goal;
      metText = met ? "yes" : "**no**";
      result["measured_ns"] = m;
      result["baseline_ns"] = b;
      result["measured_min_ns"] = *std::min_element(measured->second.nanoseconds.begin(),
                                                    measured->second.nanoseconds.end());
      if (c.baselineToo == nullptr) {
        result["baseline_min_ns"] = *std::min_element(baseline->second.nanoseconds.begin(),
                                                      baseline->second.nanoseconds.end());
      }
      result["repetitions"] = static_cast<Json::UInt>(measured->second.nanoseconds.size());
      result["ratio"] = ratio;
      result["goal"] = c.goal;
      result["met"] = met;
    } else {
      result["pending"] = true;
    }
    table << "| " << c.id << " | " << c.title << " | " << measuredText << " | " << baselineText
          << " | " << ratioText << " | " << goalText << " | " << metText << " |\n";
    results.append(result);
  }
  const auto small = runs.find("alarm_type_load_and_save/5000");
  const auto large = runs.find("alarm_type_load_and_save/50000");
  if (small != runs.end() && large != runs.end()) {
    const double growth = Median(large->second.nanoseconds) / Median(small->second.nanoseconds);
    table << "\npugixml alone, loading and saving the same files, 50,000 vs 5,000 types: "
          << Fixed(growth, "%.2f") << " (" << Time(Median(large->second.nanoseconds)) << " vs "
          << Time(Median(small->second.nanoseconds)) << ").\n";
    libraryGrowth = growth;
  }
  const auto feed = runs.find("roaming/feed_latency");
  const auto notice = runs.find("roaming/notify_round_trip");
  if (feed != runs.end() && notice != runs.end()) {
    const double m = Median(feed->second.nanoseconds);
    table << "\nThe change feed alone, a store's commit to PostgresChangeFeed::Wait answering "
             "Changed: "
          << Time(m) << " (" << Fixed(m / Median(notice->second.nanoseconds), "%.2f")
          << " times the bare NOTIFY to LISTEN).\n";
  }
  const auto floor = runs.find("ui_loop_100_empty_tasks");
  const auto bare = runs.find("delivery_100_kinds/baseline");
  if (floor != runs.end() && bare != runs.end()) {
    table << "\nThe baseline of case 4b: the host's UI loop alone, 100 empty tasks posted and run, "
          << Time(Median(floor->second.nanoseconds)) << "; the bare loop of the same 1,000 calls, "
          << Time(Median(bare->second.nanoseconds)) << ".\n";
  }

  std::cout << table.str();
  Json::Value output(Json::objectValue);
  output["context"] = context;
  output["statistic"] = "median of repetitions";
  output["cases"] = results;
  if (libraryGrowth > 0) output["library_alarm_type_growth"] = libraryGrowth;
  output["table"] = table.str();
  std::ofstream out(argv[1]);
  out << output.toStyledString();
  if (!out) {
    std::cerr << "bench_report: cannot write " << argv[1] << "\n";
    return 2;
  }
  // A benchmark that failed measured nothing: the run fails with it.
  return failures == 0 ? 0 : 1;
}
