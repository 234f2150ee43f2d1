// Reads the JSON output of the benchmark programs, pairs each case with its
// baseline, prints the table of ratios against the goals and writes it as
// JSON.
//
//   bench_report [--smoke] OUTPUT.json INPUT.json...
//
// --smoke: the inputs come from a run of one repetition each, too short to
// time anything; the table keeps the figures but says "not measured" where
// it would say whether a goal was met, so that nobody reads a smoke run as
// a missed goal.
//
// A time is the median of the repetitions of one benchmark (each repetition
// already an average over many iterations); the minimum is kept beside it in
// the JSON. A baseline may be the sum of two benchmarks' medians (the
// parts are kept in the JSON). A case without a baseline shows its time
// alone. A title's "{n}" is the count of processes its benchmark reported
// (processes_count), so that a run at a reduced scale says what it ran. A
// case whose benchmarks are missing from every input is shown as pending,
// one whose benchmark reported an error as failed, with the error in the
// JSON; notes that an input gives (a case it could not run, and why) follow
// the table. Exits 1 when a benchmark reported an error, 2 on unreadable
// input.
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

// A Runs enters the map only when ReadRuns adds a time to it, so every entry found there has at
// least one value for Median to work on.
struct Runs {
  std::vector<double> nanoseconds;  // one per repetition
  // Starts as an object, not null, so isMember can be asked of a benchmark that reported no
  // counters. Each value is the highest one among the repetitions.
  Json::Value counters = Json::Value(Json::objectValue);
};

// "ns" and any other unit fall through unchanged; 2.5 with "ms" becomes 2,500,000.
double ToNanoseconds(double value, const std::string& unit) {
  if (unit == "us") return value * 1e3;
  if (unit == "ms") return value * 1e6;
  if (unit == "s") return value * 1e9;
  return value;
}

// "load/plugin/real_time" and "memory/load/iterations:3/real_time" are
// known as "load/plugin" and "memory/load".
std::string CaseName(std::string name) {
  // The time suffix has to go first, because "/iterations:3" stands in front of it and is
  // recognised below only at the very end of the name.
  for (const char* suffix : {"/real_time", "/manual_time"}) {
    const std::string tail(suffix);
    // The strict comparison keeps a name that consists of the suffix alone from becoming empty.
    if (name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0) {
      name.erase(name.size() - tail.size());
    }
  }
  // The 12 below is the length of "/iterations:". Only digits may follow it up to the end, so
  // "a/iterations:3" becomes "a", while "a/iterations:3/threads:2" stays whole.
  const std::size_t iterations = name.rfind("/iterations:");
  if (iterations != std::string::npos &&
      name.find_first_not_of("0123456789", iterations + 12) == std::string::npos) {
    name.erase(iterations);
  }
  return name;
}

// Counts every failed entry, repetitions of one benchmark included; main turns anything above zero
// into exit code 1.
int failures = 0;  // benchmarks that reported an error
std::map<std::string, std::string> benchmarkErrors;  // by case name, the first error reported
Json::Value notes(Json::arrayValue);

// Adds one input to what earlier inputs left in `runs`, so repetitions of one case spread over
// several files are pooled under the same name. Returns false when the file cannot be opened or
// parsed.
bool ReadRuns(const std::string& path, std::map<std::string, Runs>& runs, Json::Value& context) {
  std::ifstream in(path);
  Json::Value root;
  Json::CharReaderBuilder builder;
  std::string errors;
  if (!in || !Json::parseFromStream(builder, in, &root, &errors)) {
    std::cerr << "bench_report: cannot read " << path << ": " << errors << "\n";
    return false;
  }
  // The first input that has a context provides it for the whole report; later ones find it set
  // and leave it alone.
  if (context.isNull()) context = root["context"];
  for (const Json::Value& entry : root["benchmarks"]) {
    // Tested before the run type and left with `continue`, so the time of a failed repetition
    // never reaches the median.
    if (entry.isMember("error_occurred") && entry["error_occurred"].asBool()) {
      std::cerr << "bench_report: " << entry["name"].asString() << " failed: "
                << entry["error_message"].asString() << "\n";
      ++failures;
      // emplace does nothing when the name is already there, which is what keeps the first message
      // for a case.
      benchmarkErrors.emplace(CaseName(entry["run_name"].asString()),
                              entry["error_message"].asString());
      continue;
    }
    // With repetitions, Google Benchmark also writes aggregate entries such as mean and stddev
    // under the same run name. Counted as repetitions, they would distort the median.
    if (entry["run_type"].asString() != "iteration") continue;
    Runs& run = runs[CaseName(entry["run_name"].asString())];
    run.nanoseconds.push_back(
        ToNanoseconds(entry["real_time"].asDouble(), entry["time_unit"].asString()));
    // User counters stand beside the library's own fields in an entry, with nothing to mark them,
    // so they are recognised by parts of their names. A new counter that the report should read
    // needs "_bytes", "_per_" or "_count" in its name.
    for (const std::string& member : entry.getMemberNames()) {
      if (member.find("_bytes") != std::string::npos || member.find("_per_") != std::string::npos ||
          member.find("_count") != std::string::npos) {
        // A counter not seen before is null and reads as 0, so the first value is taken as it is.
        // Repetitions with 900 and then 1,000 peak bytes leave 1,000.
        run.counters[member] = std::max(run.counters[member].asDouble(), entry[member].asDouble());
      }
    }
  }
  for (const Json::Value& note : root["notes"]) notes.append(note);
  return true;
}

// Takes a copy because it sorts, which leaves the repetitions in the caller's order. Needs at
// least one value. {3, 1, 2} gives 2, and {1, 2, 3, 10} gives (2 + 3) / 2 = 2.5.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The unit is chosen before rounding: 1,500,000 gives "1.50 ms" and 800 gives "800 ns", but
// 999,999 is still below the limit and gives "1000.0 us".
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

// Nothing is shown in plain bytes: 1,536 gives "1.5 KiB" and 100 gives "0.1 KiB". From 1,048,576
// on it is MiB.
std::string Bytes(double bytes) {
  char text[32];
  if (bytes >= 1 << 20) {
    std::snprintf(text, sizeof text, "%.2f MiB", bytes / (1 << 20));
  } else {
    std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024);
  }
  return text;
}

// The format must take exactly one double. Text longer than 31 characters would be cut.
std::string Fixed(double value, const char* format) {
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// Only Memory takes a path of its own in main; Growth is worked out as Time is, a ratio of two
// medians.
enum class Kind { Time, Growth, Memory };

// One row of the table. Benchmark names are written as CaseName leaves them, without "/real_time"
// or "/iterations:3"; otherwise the lookup in the runs finds nothing and the row stays pending.
struct Case {
  const char* id;
  const char* title;
  const char* measured;  // benchmark names
  // Null when the case has nothing to be compared with; it then takes no part in a ratio.
  const char* baseline;
  Kind kind;
  // A ratio equal to the goal still meets it. Cases with 0 are those of kind Memory or without a
  // baseline, which never get as far as the comparison.
  double goal;  // the highest ratio that meets it; 0: no goal
  // Further benchmarks whose times add to the baseline's (null: none).
  const char* baselineToo[2] = {nullptr, nullptr};
};

// The order here is the order of the rows. One benchmark may serve several cases:
// "alarm_type_save/5000" is measured in 3a and is the baseline of 3, and "load/plugin" is measured
// in 1 and is a part of the baseline of 8. Case 3 compares ten times as many types, so growth in
// step with the count gives about 10, and its goal of 11 leaves a tenth above that.
const Case kCases[] = {
    {"1", "LoadLocalConfig, full document + 200 alarm types", "load/plugin", "load/baseline",
     Kind::Time, 1.2},
    {"1c", "the same load, every alarm type file it writes changing, vs a crash-safe replacement",
     "load/plugin_files_changing", "load/baseline_replacing", Kind::Time, 1.15},
    {"2", "SaveLocalConfig, same configuration", "save/plugin", "save/baseline", Kind::Time, 1.2},
    {"2c", "the same save, every alarm type file it writes changing, vs a crash-safe replacement",
     "save/plugin_files_changing", "save/baseline_replacing", Kind::Time, 1.15},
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
     {"delivery_100_kinds/baseline"}},
    {"5", "`localconfig get` process vs `sqlite3` process", "tool/localconfig_get",
     "tool/sqlite3", Kind::Time, 2},
    {"6a", "peak heap of case 1 / bytes of its documents", "memory/load", "memory/load_baseline",
     Kind::Memory, 0},
    {"6b", "peak heap of the 50,000-type save / file bytes", "memory/alarm_type_save_50000",
     "memory/alarm_type_save_50000_baseline", Kind::Memory, 0},
    {"7", "`localconfig get` on PostgreSQL vs `psql` process", "roaming/localconfig_get",
     "roaming/psql", Kind::Time, 2},
    {"8", "a stored change to `monitor`'s line vs bare NOTIFY to LISTEN + SELECT + case 1's load",
     "roaming/monitor_latency", "roaming/notify_round_trip", Kind::Time, 1.5,
     {"roaming/select_row", "load/plugin"}},
    {"9", "32 workstations' `get` at once vs 32 `psql` at once", "roaming/32_logins_localconfig",
     "roaming/32_logins_psql", Kind::Time, 2},
    {"10", "{n} monitors of {n} users started at once, until every one watches",
     "site/monitors_ready", nullptr, Kind::Time, 0},
    {"11", "the server's CPU for a `set` of a user nobody watches, {n} monitors of others vs none",
     "site/set_cpu_monitors_of_others", "site/set_cpu_no_monitor", Kind::Time, 1.2},
    {"12", "a `set` to {n} monitors' lines of its user (p99) vs a psql NOTIFY to {n} LISTEN (p99)",
     "site/change_p99_monitors_of_one_user", "site/notify_p99_listeners_psql", Kind::Time, 2},
    {"13", "{n} workstations' `get` at once, new users, vs {n} `psql` at once",
     "site/logins_localconfig", "site/logins_psql", Kind::Time, 2},
    {"13p", "the same {n} through PgBouncer in transaction mode",
     "site/logins_localconfig_pgbouncer", "site/logins_psql_pgbouncer", Kind::Time, 2},
    {"14", "the console's API answer for one operator's settings vs a `localconfig list` process",
     "console/settings_api", "console/list_process", Kind::Time, 2},
    {"15", "{n} console pages on live updates, a change stored every 100 ms: p99 from `set` to page",
     "console/live_pages", nullptr, Kind::Time, 0},
};

// The title with "{n}" replaced by the count its benchmark reported ("N"
// when it did not run).
std::string Title(const Case& c, const std::map<std::string, Runs>& runs) {
  std::string title = c.title;
  std::string count = "N";
  // The measured benchmark's count wins; the baseline is asked only when the measured one did not
  // run or reported none.
  for (const char* name : {c.measured, c.baseline}) {
    const auto run = name ? runs.find(name) : runs.end();
    if (run != runs.end() && run->second.counters.isMember("processes_count")) {
      count = std::to_string(run->second.counters["processes_count"].asInt());
      break;
    }
  }
  // Replaces every occurrence, so a count of 32 turns "{n} monitors of {n} users" into "32
  // monitors of 32 users". The loop ends because the text put in never contains "{n}".
  for (std::size_t at; (at = title.find("{n}")) != std::string::npos;) title.replace(at, 3, count);
  return title;
}

}  // namespace

int main(int argc, char** argv) {
  const bool smoke = argc > 1 && std::string(argv[1]) == "--smoke";
  if (smoke) {
    // Shifting both makes argv[1] the output and argv[2] the first input with or without the
    // option.
    --argc;
    ++argv;
  }
  if (argc < 3) {
    std::cerr << "usage: bench_report [--smoke] OUTPUT.json INPUT.json...\n";
    return 2;
  }
  std::map<std::string, Runs> runs;
  Json::Value context;
  for (int i = 2; i < argc; ++i) {
    // Returns before the output is opened, so an unreadable input leaves an earlier report file as
    // it was.
    if (!ReadRuns(argv[i], runs, context)) return 2;
  }
  // When no input had a context, this turns the null value into an object holding just this
  // member.
  if (smoke) context["smoke"] = true;

  Json::Value results(Json::arrayValue);
  // Stays 0 unless both pugixml benchmarks ran; only a value above 0 is written to the JSON.
  double libraryGrowth = 0;
  std::ostringstream table;
  table << "| case | what | measured | baseline | ratio | goal | met |\n"
        << "|---|---|---:|---:|---:|---:|---|\n";
  for (const Case& c : kCases) {
    Json::Value result(Json::objectValue);
    const std::string title = Title(c, runs);
    result["case"] = c.id;
    result["what"] = title;
    result["measured_benchmark"] = c.measured;
    if (c.baseline != nullptr) result["baseline_benchmark"] = c.baseline;
    const auto measured = runs.find(c.measured);
    auto baseline = c.baseline ? runs.find(c.baseline) : runs.end();
    const bool parted = c.baselineToo[0] != nullptr;
    // One missing part makes the whole baseline count as missing. Case 8 without
    // "roaming/select_row" becomes pending instead of being held against a sum that is too small.
    for (const char* part : c.baselineToo) {
      if (part != nullptr && runs.find(part) == runs.end()) baseline = runs.end();
    }
    // What a row shows when no branch below applies. Each branch replaces only the texts it has
    // figures for.
    std::string measuredText = "-", baselineText = "-", ratioText = "-", metText = "pending";
    // 1.15 as it stands, 2 as 2.0.
    const bool tenths = std::fabs(c.goal * 10 - std::round(c.goal * 10)) < 1e-9;
    // 1.15 * 10 lies 0.5 away from a whole number and so gets two decimals; 1.2 * 10 is 12 and
    // gets one. The small tolerance absorbs the error of binary fractions.
    std::string goalText = c.goal > 0 ? "<= " + Fixed(c.goal, tenths ? "%.1f" : "%.2f") : "-";
    if (c.kind == Kind::Memory) {
      if (measured != runs.end()) {
        // The ratio here is peak heap to document size, both counters of the measured benchmark
        // itself: 3 MiB for 2 MiB of documents gives 1.50. The baseline's peak is only shown
        // beside it, so the ratio does not need it.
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
    } else if (benchmarkErrors.count(c.measured) ||
               (c.baseline && benchmarkErrors.count(c.baseline))) {
      // This branch precedes those for times, so a case counts as failed even when other
      // repetitions of the same benchmark succeeded and left times in the runs.
      metText = "failed";
      if (benchmarkErrors.count(c.measured) && baseline != runs.end()) {
        // What the baseline measured still shows beside the failure.
        baselineText = Time(Median(baseline->second.nanoseconds));
        result["baseline_ns"] = Median(baseline->second.nanoseconds);
      }
      // When both benchmarks failed, the measured one's message is given. The baseline's name is
      // used only if the measured one has no error, and the condition above then guarantees that
      // it is not null.
      result["error"] = benchmarkErrors.count(c.measured) ? benchmarkErrors[c.measured]
                                                        : benchmarkErrors[c.baseline];
      result["failed"] = true;
    } else if (c.baseline == nullptr && measured != runs.end()) {
      const double m = Median(measured->second.nanoseconds);
      measuredText = Time(m);
      metText = "-";
      result["measured_ns"] = m;
      result["repetitions"] = static_cast<Json::UInt>(measured->second.nanoseconds.size());
    } else if (measured != runs.end() && baseline != runs.end()) {
      const double m = Median(measured->second.nanoseconds);
      // Not const, because the medians of the parts are added below. In case 8, a notice of 1 ms,
      // a select of 0.5 ms and a load of 2.5 ms give 4 ms; 5 ms measured is then a ratio of 1.25,
      // within the goal of 1.5.
      double b = Median(baseline->second.nanoseconds);
      if (parted) result["baseline_parts_ns"][c.baseline] = b;
      for (const char* part : c.baselineToo) {
        if (part == nullptr) continue;
        // The result of find can be used unchecked: had a part been missing, the baseline would
        // have been dropped above and this branch not taken.
        const double too = Median(runs.find(part)->second.nanoseconds);
        result["baseline_parts_ns"][part] = too;
        b += too;
      }
      const double ratio = m / b;
      measuredText = Time(m);
      baselineText = Time(b);
      ratioText = Fixed(ratio, "%.2f");
      // Compares the unrounded ratio, so 1.204 is printed as "1.20" and still misses a goal of
      // 1.2.
      const bool met = ratio <= c.goal;
      metText = smoke ? "not measured" : met ? "yes" : "**no**";
      result["measured_ns"] = m;
      result["baseline_ns"] = b;
      result["measured_min_ns"] = *std::min_element(measured->second.nanoseconds.begin(),
                                                    measured->second.nanoseconds.end());
      // The minimum of one benchmark would not be comparable with a baseline that is a sum, so it
      // is left out for those cases.
      if (!parted) {
        result["baseline_min_ns"] = *std::min_element(baseline->second.nanoseconds.begin(),
                                                      baseline->second.nanoseconds.end());
      }
      result["repetitions"] = static_cast<Json::UInt>(measured->second.nanoseconds.size());
      result["ratio"] = ratio;
      result["goal"] = c.goal;
      // A smoke run has no "met" member at all, so a reader of the JSON cannot take it for a
      // result either.
      if (!smoke) result["met"] = met;
    } else {
      result["pending"] = true;
    }
    table << "| " << c.id << " | " << title << " | " << measuredText << " | " << baselineText
          << " | " << ratioText << " | " << goalText << " | " << metText << " |\n";
    results.append(result);
  }
  // The baselines these cases had before, which do less than the plugin must
  // (write the files in place; only the notice), kept for comparison.
  const auto inPlace = [&](const char* measuredName, const char* baselineName) -> std::string {
    const auto m = runs.find(measuredName), b = runs.find(baselineName);
    if (m == runs.end() || b == runs.end()) return "-";
    return Fixed(Median(m->second.nanoseconds) / Median(b->second.nanoseconds), "%.2f") + " (" +
           Time(Median(b->second.nanoseconds)) + ")";
  };
  if (runs.count("load/baseline") || runs.count("roaming/notify_round_trip")) {
    table << "\nAgainst the earlier baselines: case 1c vs pugixml's load and save in place "
          << inPlace("load/plugin_files_changing", "load/baseline") << ", case 2c "
          << inPlace("save/plugin_files_changing", "save/baseline")
          << "; case 8 vs the bare NOTIFY alone "
          << inPlace("roaming/monitor_latency", "roaming/notify_round_trip") << ".\n";
  }
  const auto small = runs.find("alarm_type_load_and_save/5000");
  const auto large = runs.find("alarm_type_load_and_save/50000");
  if (small != runs.end() && large != runs.end()) {
    // How the libraries alone grow over the same tenfold step as case 3, to set beside that case's
    // ratio.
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
  // The two parts that case 4b adds up, shown separately so that the share of the UI loop can be
  // seen.
  const auto floor = runs.find("ui_loop_100_empty_tasks");
  const auto bare = runs.find("delivery_100_kinds/baseline");
  if (floor != runs.end() && bare != runs.end()) {
    table << "\nThe baseline of case 4b: the host's UI loop alone, 100 empty tasks posted and run, "
          << Time(Median(floor->second.nanoseconds)) << "; the bare loop of the same 1,000 calls, "
          << Time(Median(bare->second.nanoseconds)) << ".\n";
  }

  const auto live = runs.find("console/live_pages");
  if (live != runs.end()) {
    // Through a const reference, a counter that is missing reads as null and prints as 0, without
    // being added to the object.
    const Json::Value& counters = live->second.counters;
    table << "\nCase 15, every page seeing every change: "
          << counters["changes_seen_count"].asInt64() << " changes seen of "
          << counters["changes_expected_count"].asInt64() << " stored, on "
          << counters["processes_count"].asInt64() << " pages (a round that misses one fails).\n";
  }

  const auto ready = runs.find("site/monitors_ready");
  if (ready != runs.end()) {
    Json::Value& counters = ready->second.counters;
    // At least 1, so that the figures for each monitor do not divide by zero when no count was
    // reported. 400 MiB over 100 monitors is 4.00 MiB each.
    const double monitors = std::max(1.0, counters["processes_count"].asDouble());
    table << "\nThe memory of case 10 once every monitor watches: the server's "
          << counters["server_processes_count"].asInt() << " processes "
          << Bytes(counters["server_pss_bytes"].asDouble()) << " (proportional set size; "
          << Bytes(counters["idle_server_pss_bytes"].asDouble()) << " with no monitor; resident "
          << Bytes(counters["server_rss_bytes"].asDouble()) << "), the "
          << counters["processes_count"].asInt() << " monitors "
          << Bytes(counters["monitor_pss_bytes"].asDouble()) << " ("
          << Bytes(counters["monitor_pss_bytes"].asDouble() / monitors) << " each; resident "
          << Bytes(counters["monitor_rss_bytes"].asDouble() / monitors) << " each).\n";
  }
  const auto direct = runs.find("site/notify_p99_listeners_in_process");
  if (direct != runs.end()) {
    table << "\nThe baseline of case 12 sent from a connection of the bench instead of a psql "
             "process: p99 "
          << Time(Median(direct->second.nanoseconds)) << ".\n";
  }
  // Notes go into the same text as the table, so the JSON has them twice: inside "table" and as an
  // array of their own.
  for (const Json::Value& note : notes) table << "\nNote: " << note.asString() << "\n";

  // Printed before the file is opened, so the figures are still seen when writing it fails.
  std::cout << table.str();
  Json::Value output(Json::objectValue);
  output["context"] = context;
  output["statistic"] = "median of repetitions";
  output["cases"] = results;
  if (libraryGrowth > 0) output["library_alarm_type_growth"] = libraryGrowth;
  output["table"] = table.str();
  if (!notes.empty()) output["notes"] = notes;
  std::ofstream out(argv[1]);
  out << output.toStyledString();
  // Also catches a file that could not be opened, since writing to such a stream leaves it failed.
  // This exit code takes precedence over the 1 for failed benchmarks.
  if (!out) {
    std::cerr << "bench_report: cannot write " << argv[1] << "\n";
    return 2;
  }
  // A benchmark that failed measured nothing: the run fails with it.
  return failures == 0 ? 0 : 1;
}
