#include "XmlFileSaver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "AtomicFileWriter.h"
#include "FileContentMatcher.h"

namespace LocalConfigLogical {

namespace {

// Hands pugixml's output straight to the replacement file.
class ReplacementWriter final : public pugi::xml_writer {
 public:
  explicit ReplacementWriter(AtomicFileWriter& file) : m_file(file) {}
  void write(const void* data, size_t size) override {
    m_file.Write(static_cast<const char*>(data), size);
  }

 private:
  AtomicFileWriter& m_file;
};

// Compares pugixml's output with the file as it comes, and ends the output at
// the first byte that differs: the rest could only confirm the difference.
// pugixml's output holds nothing but its stack, so an exception through it
// leaves nothing behind.
class MatchingWriter final : public pugi::xml_writer {
 public:
  struct Differs {};
  explicit MatchingWriter(FileContentMatcher& file) : m_file(file) {}
  void write(const void* data, size_t size) override {
    if (!m_file.Write(static_cast<const char*>(data), size)) throw Differs();
  }

 private:
  FileContentMatcher& m_file;
};

const char kIndent[] = "\t";
constexpr unsigned kFormat = pugi::format_indent;
constexpr pugi::xml_encoding kEncoding = pugi::encoding_auto;

bool FileHolds(const pugi::xml_document& doc, const std::string& path) {
  FileContentMatcher file(path);
  MatchingWriter writer(file);
  try {
    doc.save(writer, kIndent, kFormat, kEncoding);
  } catch (const MatchingWriter::Differs&) {
    return false;
  }
  return file.Matches();
}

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

}  // namespace

bool XmlFileSaver::Save(const pugi::xml_document& doc, const std::string& path,
                        std::string& failure) {
  // The bytes are those that save_file with the same arguments writes; only
  // the way they reach the disk differs. The document is written out anew
  // for the replacement, rather than kept from the comparison, so that the
  // check costs no memory.
  if (FileHolds(doc, path)) return true;
  if (!MayWrite(path, failure)) return false;
  {
    AtomicFileWriter file(path);
    if (!file.CannotReplaceBeside()) {
      ReplacementWriter writer(file);
      doc.save(writer, kIndent, kFormat, kEncoding);
      if (file.Commit()) return true;
      failure = Reason("the replacement could not be written", file.Error());
      return false;
    }
  }
  errno = 0;
  if (doc.save_file(path.c_str(), kIndent, kFormat, kEncoding)) return true;
  failure = Reason("writing the file in place failed", errno);
  return false;
}

}  // namespace LocalConfigLogical
