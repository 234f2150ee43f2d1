// Saves an XML document over an existing file with the bytes of the XML
// library's own save (indentation "\t", format_indent, encoding_auto). The
// savers of the alarm type files use it; it keeps the promises of a plain
// save of the file while staying crash-safe wherever it can:
//
// - a file that already holds those bytes is left alone (same inode and
//   times), whatever its permissions;
// - a file that the process may not write, or that nobody may write (no
//   write permission bit at all: a read-only file, which a privileged
//   process could otherwise override), is left alone and the save fails;
// - otherwise the file is replaced as one step by a new file beside it that
//   takes its permissions and owner (AtomicFileWriter);
// - where no such file can be made beside it (its folder may not be
//   written, or its owner cannot be given to a new file), the bytes are
//   written into the file itself, as the plain save does.
//
// The document is written out once: compared with the file until a piece of
// the output differs, then into the replacement, which begins with the old
// file's own bytes up to that piece (only writing in place takes a second
// pass). A failed replacement leaves the old file and no stray file; a
// failure while writing in place leaves what was written, as the plain save
// would.
#pragma once

#include <string>

#include <pugixml.hpp>

namespace LocalConfigLogical {

class XmlFileSaver {
 public:
  // True when the file holds the document's bytes afterwards; otherwise
  // `failure` says why not, for the caller's log.
  static bool Save(const pugi::xml_document& doc, const std::string& path, std::string& failure);
};

}  // namespace LocalConfigLogical
