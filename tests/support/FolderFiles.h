// The regular files of a folder, in name order, and their bytes.
#pragma once

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

// A folder that cannot be opened gives an empty list, because an error ends the loop instead of
// throwing. Subfolders are neither entered nor listed, and sorting removes the arbitrary order in
// which a directory yields its entries.
inline std::vector<boost::filesystem::path> FilesIn(const std::string& folder) {
  std::vector<boost::filesystem::path> files;
  boost::system::error_code error;
  for (boost::filesystem::directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    if (boost::filesystem::is_regular_file(it->path())) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// A file that cannot be opened gives an empty string, the same result as an empty file.
inline std::string ReadAll(const boost::filesystem::path& path) {
  std::ifstream in(path.string(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
