/*
 * Stores one settings record per store and key as a JSON file and reads it back. A write goes
 * through a private folder and a temporary file that is synced and renamed into place. A read
 * takes the whole file, then either reuses the record parsed earlier from the same text or parses
 * it anew, and last compares the store and key named inside with those asked for. The parsed
 * records are shared by the whole process under one mutex; the files have no lock, so of two
 * writers the last rename wins. Serialize and Parse must agree on the layout.
 */
#include "WorkstationCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <json/json.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <list>
#include <memory>
#include <mutex>
#include <sstream>

namespace LocalDBLogical {

namespace {

// Parse refuses any other number, so raising it makes the copies already on disk read as damaged.
constexpr int kFormat = 1;

// The file name stands for the key without holding it: keys may hold any
// text, and a name of their bytes could be too long or reach outside the
// folder. The file itself names its key, which Read compares.
std::string KeyDigest(const std::string& store, const LocalConfigKey& key) {
  // Unsigned arithmetic wraps at 64 bits, as the hash needs. The digest is the file's name:
  // changing a constant or the order of the parts below leaves existing copies unfound.
  std::uint64_t hash = 1469598103934665603ULL;
  const auto add = [&hash](const std::string& text) {
    for (unsigned char c : text) {
      hash ^= c;
      hash *= 1099511628211ULL;
    }
  };
  // The lengths keep the borders between the parts: store "ab" with user "c" hashes "2:ab1:c",
  // store "a" with user "bc" hashes "1:a2:bc". The last part needs none.
  add(std::to_string(store.size()) + ":");
  add(store);
  add(std::to_string(key.first.size()) + ":");
  add(key.first);
  add(key.second);
  // Sixteen hex digits, padded with zeros, and the terminating null.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string Errno(const std::string& doing) { return doing + ": " + std::strerror(errno); }

bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    // A write may take only part: of 10000 bytes with 4096 written, the next turn starts at offset
    // 4096 with 5904 left. An interrupted call is repeated from the same place.
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(written);
  }
  return true;
}

// Appends to `text` up to the end of the file; after a failure `text` holds whatever came before
// it.
bool ReadAll(int fd, std::string& text) {
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return true;
    text.append(buffer, static_cast<std::size_t>(got));
  }
}

// The folder for the owner only, made when missing; an existing one of the
// owner's is narrowed to 0700.
bool PrepareFolder(const std::string& folder, std::string& error) {
  // Makes the last folder of the path only; a missing parent is an error. A name that exists
  // already goes on to the check below, since it may be no folder.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = Errno("cannot make the folder '" + folder + "' of this workstation's copies");
    return false;
  }
  // lstat does not follow a symbolic link, so a link is refused here even when it leads to a
  // folder.
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    error = "'" + folder + "' is not a folder; this workstation's copies cannot be kept there";
    return false;
  }
  // The mask picks the rights of group and others: 0755 gives 055 and is narrowed, 0700 gives 0
  // and is left alone.
  if ((status.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
    error = Errno("cannot make the folder '" + folder + "' private");
    return false;
  }
  return true;
}

// A missing member reads as null, which is no string, so Parse refuses missing and mistyped fields
// alike.
bool IsText(const Json::Value& value) { return value.isString(); }

bool IsCount(const Json::Value& value) { return value.isInt64() && value.asInt64() >= 0; }

// The records this process last wrote or read, with their files' texts: a
// monitor reads its user's copy before each reload and finds the text it
// wrote (after the reload before, off the way of the change it shows) or
// read the time before, whose record it need not parse again. Equal texts
// parse to equal records; a few files are kept, the last used.
class ParsedCopies {
 public:
  static ParsedCopies& Instance() {
    // Never destroyed: a table's destructor may still write a copy while
    // the process's statics go.
    static ParsedCopies* const parsed = new ParsedCopies;
    return *parsed;
  }

  bool Find(const std::string& path, const std::string& text, CopyRecord& record) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
      if (entry->path != path) continue;
      // Keep holds at most one entry for a path, so another text means the file has changed and no
      // later entry can match.
      if (entry->text != text) return false;
      record = entry->record;
      // Moves the entry to the front without copying it; the back of the list is then the one used
      // longest ago, which Keep drops.
      m_entries.splice(m_entries.begin(), m_entries, entry);
      return true;
    }
    return false;
  }

  void Keep(const std::string& path, const std::string& text, const CopyRecord& record) {
    const std::lock_guard<std::mutex> lock(m_mutex);
    // The path's older entry goes first, or Find could meet an outdated text. The loop ends at
    // once because erasing invalidates the iterator.
    for (auto entry = m_entries.begin(); entry != m_entries.end(); ++entry) {
      if (entry->path == path) {
        m_entries.erase(entry);
        break;
      }
    }
    m_entries.push_front(Entry{path, text, record});
    if (m_entries.size() > kKept) m_entries.pop_back();
  }

 private:
  static constexpr std::size_t kKept = 4;
  struct Entry {
    std::string path;
    std::string text;
    CopyRecord record;
  };
  std::mutex m_mutex;
  std::list<Entry> m_entries;
};

}  // namespace

WorkstationCopy::WorkstationCopy(const std::string& folder) : m_folder(folder) {}

const std::string& WorkstationCopy::Folder() const { return m_folder; }

std::string WorkstationCopy::PathFor(const std::string& store, const LocalConfigKey& key) const {
  // The name has 26 characters however long the store and key are.
  return m_folder + "/copy-" + KeyDigest(store, key) + ".json";
}

int WorkstationCopy::Read(const std::string& store, const LocalConfigKey& key, CopyRecord& record,
                         std::string& error) const {
  // Emptied first, so that an answer of 1 or -1 never leaves an earlier record with the caller.
  record = CopyRecord();
  const std::string path = PathFor(store, key);
  // O_NOFOLLOW makes a symbolic link in the file's place an error (-1), not a missing copy.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // Also the answer while the folder has not been made yet.
    if (errno == ENOENT) return 1;
    error = Errno("cannot read this workstation's copy '" + path + "'");
    return -1;
  }
  std::string text;
  const bool read = ReadAll(fd, text);
  ::close(fd);
  if (!read) {
    error = Errno("cannot read this workstation's copy '" + path + "'");
    return -1;
  }
  ParsedCopies& parsed = ParsedCopies::Instance();
  // The file has been read in any case, so a change made by another process is noticed; only the
  // parsing is saved.
  if (!parsed.Find(path, text, record)) {
    if (!Parse(text, record)) {
      error = "this workstation's copy '" + path + "' is damaged";
      record = CopyRecord();
      return -1;
    }
    // Kept under the path before the key is compared: the memo holds what the file says, whichever
    // key it belongs to.
    parsed.Keep(path, text, record);
  }
  // Another key whose name gave the same file: no copy of this one.
  if (record.key != key || record.store != store) {
    record = CopyRecord();
    return 1;
  }
  return 0;
}

bool WorkstationCopy::Write(const CopyRecord& record, std::string& error) const {
  if (!PrepareFolder(m_folder, error)) return false;
  const std::string path = PathFor(record.store, record.key);
  // Lies in the same folder, since rename replaces a file in one step only within a file system.
  // mkostemp puts the real name over the X's, which the later calls use.
  std::string temporary = path + ".XXXXXX";
  // mkstemp makes the file 0600.
  const int fd = ::mkostemp(&temporary[0], O_CLOEXEC);
  if (fd < 0) {
    error = Errno("cannot write this workstation's copy in '" + m_folder + "'");
    return false;
  }
  const std::string text = Serialize(record);
  // The contents are synced before the rename; otherwise a crash could leave the final name on an
  // incomplete file.
  if (!WriteAll(fd, text) || ::fchmod(fd, 0600) != 0 || ::fsync(fd) != 0) {
    // The message is made before close and unlink, which may change errno.
    error = Errno("cannot write this workstation's copy '" + temporary + "'");
    ::close(fd);
    ::unlink(temporary.c_str());
    return false;
  }
  // A failed close counts as a failed write and skips the rename, so the old copy stays.
  if (::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
    error = Errno("cannot replace this workstation's copy '" + path + "'");
    ::unlink(temporary.c_str());
    return false;
  }
  // The rename itself is durable once the folder is synced.
  const int folder = ::open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // False here comes after the rename: the new file is already in place, but may not outlast a
  // crash. The memo still has the older text, so the next read parses the file.
  if (folder < 0 || ::fsync(folder) != 0) {
    error = Errno("cannot sync the folder '" + m_folder + "'");
    if (folder >= 0) ::close(folder);
    return false;
  }
  ::close(folder);
  // Parsed here, once the file is written, rather than at the next read:
  // what a read takes from the memo is what it would parse of that text.
  CopyRecord written;
  // The record given may differ from its text: pending fields set while hasPending is false are
  // not written. A text that Parse refuses is just not kept, and the write still counts.
  if (Parse(text, written)) ParsedCopies::Instance().Keep(path, text, written);
  return true;
}

std::string WorkstationCopy::Serialize(const CopyRecord& record) {
  Json::Value root(Json::objectValue);
  root["format"] = kFormat;
  root["store"] = record.store;
  root["key"] = Json::Value(Json::arrayValue);
  root["key"].append(record.key.first);
  root["key"].append(record.key.second);
  root["document"] = record.document;
  root["revision"] = Json::Value(static_cast<Json::Int64>(record.revision));
  root["storedAt"] = record.storedAt;
  // The member's presence is the flag: Parse sets hasPending when it finds it.
  if (record.hasPending) {
    Json::Value pending(Json::objectValue);
    pending["document"] = record.pendingDocument;
    pending["workstation"] = record.pendingWorkstation;
    pending["since"] = record.pendingSince;
    // The map's key is a pair, which cannot name a JSON member, so each leaf becomes an array of
    // group, key and time.
    Json::Value changed(Json::arrayValue);
    for (const auto& leaf : record.changedAt) {
      Json::Value entry(Json::arrayValue);
      entry.append(leaf.first.first);
      entry.append(leaf.first.second);
      entry.append(leaf.second);
      changed.append(entry);
    }
    pending["changedAt"] = changed;
    root["pending"] = pending;
  }
  // Written even when empty, as are the conflicts of each merge, because Parse demands an array in
  // both places.
  Json::Value merges(Json::arrayValue);
  for (const MergeRecord& merge : record.merges) {
    Json::Value entry(Json::objectValue);
    entry["revision"] = Json::Value(static_cast<Json::Int64>(merge.revision));
    entry["pendingRevision"] = Json::Value(static_cast<Json::Int64>(merge.pendingRevision));
    entry["mergedAt"] = merge.mergedAt;
    entry["conflicts"] = Json::Value(Json::arrayValue);
    for (const std::string& line : merge.conflicts) entry["conflicts"].append(line);
    merges.append(entry);
  }
  root["merges"] = merges;
  Json::StreamWriterBuilder writer;
  writer["indentation"] = " ";
  return Json::writeString(writer, root) + "\n";
}

bool WorkstationCopy::Parse(const std::string& text, CopyRecord& record) {
  // Fields are filled in as they are checked, so false can leave a partly filled record; Read
  // empties it again.
  record = CopyRecord();
  Json::CharReaderBuilder builder;
  builder["strictRoot"] = true;
  builder["allowComments"] = false;
  // A record nests about five deep (root, merges, entry, conflicts, line). The settings documents
  // are stored as strings, so their own nesting does not count.
  builder["stackLimit"] = 20;
  builder["failIfExtra"] = true;
  // Without this, a member given twice would silently take one of its values.
  builder["rejectDupKeys"] = true;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  std::string errors;
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return false;
  } catch (const std::exception&) {
    // Nesting past the limit throws rather than failing: a damaged copy.
    return false;
  }
  // The type is checked before the members are looked up, and each value before it is converted:
  // these calls throw on a wrong type, and no handler covers them here.
  if (!root.isObject() || !root["format"].isInt() || root["format"].asInt() != kFormat) {
    return false;
  }
  const Json::Value& key = root["key"];
  if (!key.isArray() || key.size() != 2 || !IsText(key[0]) || !IsText(key[1])) return false;
  if (!IsText(root["store"]) || !IsText(root["document"]) || !IsCount(root["revision"]) || !IsText(root["storedAt"])) {
    return false;
  }
  record.store = root["store"].asString();
  record.key = {key[0].asString(), key[1].asString()};
  record.document = root["document"].asString();
  record.revision = root["revision"].asInt64();
  record.storedAt = root["storedAt"].asString();
  // Optional, unlike the other members: without it the record has no pending change.
  if (root.isMember("pending")) {
    const Json::Value& pending = root["pending"];
    if (!pending.isObject() || !IsText(pending["document"]) || !IsText(pending["workstation"]) ||
        !IsText(pending["since"]) || !pending["changedAt"].isArray()) {
      return false;
    }
    record.hasPending = true;
    record.pendingDocument = pending["document"].asString();
    record.pendingWorkstation = pending["workstation"].asString();
    record.pendingSince = pending["since"].asString();
    for (const Json::Value& entry : pending["changedAt"]) {
      if (!entry.isArray() || entry.size() != 3 || !IsText(entry[0]) || !IsText(entry[1]) ||
          !IsText(entry[2])) {
        return false;
      }
      // Should a leaf be listed twice, the later time stands.
      record.changedAt[{entry[0].asString(), entry[1].asString()}] = entry[2].asString();
    }
  }
  const Json::Value& merges = root["merges"];
  if (!merges.isArray()) return false;
  for (const Json::Value& entry : merges) {
    if (!entry.isObject() || !IsCount(entry["revision"]) || !IsCount(entry["pendingRevision"]) ||
        !IsText(entry["mergedAt"]) || !entry["conflicts"].isArray()) {
      return false;
    }
    MergeRecord merge;
    merge.revision = entry["revision"].asInt64();
    merge.pendingRevision = entry["pendingRevision"].asInt64();
    merge.mergedAt = entry["mergedAt"].asString();
    for (const Json::Value& line : entry["conflicts"]) {
      if (!IsText(line)) return false;
      merge.conflicts.push_back(line.asString());
    }
    // Keeps the order of the file, oldest first; the number of merges is not limited here.
    record.merges.push_back(merge);
  }
  return true;
}

}  // namespace LocalDBLogical
