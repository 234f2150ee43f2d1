#include "XmlFileSaver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "AtomicFileWriter.h"
#include "FileContentMatcher.h"

namespace LocalConfigLogical {

namespace {

const char kIndent[] = "\t";
constexpr unsigned kFormat = pugi::format_indent;
constexpr pugi::xml_encoding kEncoding = pugi::encoding_auto;

std::string Reason(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error != 0 ? error : EIO);
}

// Whether the process may write the file, asked of the system with the
// process's effective ids (links followed). A file without any write bit is
// read-only for every process: the privileged one, which the system lets
// write anyway, keeps off it too, as the client expects of a file marked
// read-only.
bool MayWrite(const std::string& path, std::string& failure) {
  if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
    failure = Reason("the file may not be written", errno);
    return false;
  }
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    failure = Reason("the file cannot be examined", errno);
    return false;
  }
  if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    failure = "the file is read-only (no write permission for anyone)";
    return false;
  }
  return true;
}

// pugixml's output, taken once: compared with the file while they agree,
// and from the first piece that differs on written into a replacement. The
// bytes compared up to there are the file's own, so the replacement starts
// with a copy of that part of the file and goes on with the output from the
// piece that differed: the same bytes as a second save into it would give,
// without the second save.
class OnePassWriter final : public pugi::xml_writer {
 public:
  // Ends the output where the replacement cannot go on: the file may not be
  // written, or no replacement can be made beside it. pugixml's output holds
  // nothing but its stack, so an exception through it leaves nothing behind.
  struct Stopped {};

  explicit OnePassWriter(const std::string& path) : m_path(path), m_old(path) {}

  void write(const void* data, size_t size) override {
    const char* bytes = static_cast<const char*>(data);
    if (!m_replacement) {
      if (m_old.Write(bytes, size)) {
        m_matched += size;
        return;
      }
      if (!StartReplacement()) throw Stopped();
    }
    m_replacement->Write(bytes, size);
  }

  // After the whole output: whether the file holds it, or its replacement
  // does now. When false, `failure` says why; `inPlace` tells that the file
  // is to be written in place instead.
  bool Finish(std::string& failure, bool& inPlace) {
    if (!m_replacement) {
      if (m_old.Matches()) return true;  // the same bytes: the file is left alone
      // The output is where the file goes on: all of it is the file's own.
      if (!StartReplacement()) return Report(failure, inPlace);
    }
    if (m_replacement->Commit()) return true;
    failure = Reason("the replacement could not be written", m_replacement->Error());
    return false;
  }
  // Why the replacement stopped; false.
  bool Report(std::string& failure, bool& inPlace) const {
    failure = m_failure;
    inPlace = m_inPlace;
    return false;
  }

 private:
  bool StartReplacement() {
    if (!MayWrite(m_path, m_failure)) return false;
    m_replacement.emplace(m_path);
    if (m_replacement->CannotReplaceBeside()) {
      m_inPlace = true;
      return false;
    }
    if (m_matched > 0) m_replacement->CopyFrom(m_old.Descriptor(), m_matched);
    return true;
  }

  const std::string& m_path;
  FileContentMatcher m_old;
  std::size_t m_matched = 0;  // bytes of output, in whole pieces, that the file holds
  // Made at the first difference. In place rather than on the heap: a block
  // as large as its buffer, freed at the top of the heap, would be handed
  // back to the system and asked for again (fresh pages) by the next save.
  std::optional<AtomicFileWriter> m_replacement;
  std::string m_failure;
  bool m_inPlace = false;
};

}  // namespace

bool XmlFileSaver::Save(const pugi::xml_document& doc, const std::string& path,
                        std::string& failure) {
  // The bytes are those that save_file with the same arguments writes; only
  // the way they reach the disk differs.
  bool inPlace = false;
  {
    OnePassWriter writer(path);
    bool done;
    try {
      doc.save(writer, kIndent, kFormat, kEncoding);
      done = writer.Finish(failure, inPlace);
    } catch (const OnePassWriter::Stopped&) {
      done = writer.Report(failure, inPlace);
    }
    if (done || !inPlace) return done;
  }
  errno = 0;
  if (doc.save_file(path.c_str(), kIndent, kFormat, kEncoding)) return true;
  failure = Reason("writing the file in place failed", errno);
  return false;
}

}  // namespace LocalConfigLogical
