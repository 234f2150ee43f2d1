// The checks of the reader of a --db text (DatabaseAddress, PostgresTarget),
// shared by its fuzz target and the tests that replay the target's inputs.
// Whatever the bytes: the spans are in order, apart and within the text;
// the hidden form is never longer; and for a URI libpq takes, neither the
// masked nor the hidden form holds the password libpq finds, as libpq reads
// it again -- not as the password, nor inside another parameter (the host)
// that did not hold it before, unless the text repeats it outside its
// place or it holds the mask's '*' -- and the reason of a refused URI holds
// none of the password as written.
#pragma once

#include <DatabaseAddress.h>
#include <PostgresTarget.h>
#include <libpq-fe.h>

#include <map>
#include <string>

namespace DatabaseAddressInput {

inline bool Parse(const std::string& uri, std::map<std::string, std::string>& values) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(uri.c_str(), &error);
  PQfreemem(error);
  if (options == nullptr) return false;
  for (PQconninfoOption* option = options; option->keyword; ++option) {
    if (option->val) values[option->keyword] = option->val;
  }
  PQconninfoFree(options);
  return true;
}

// Whether `shown`, read by libpq, gives none of `password` that `original`
// did not hold outside its password.
inline bool HoldsNoneOf(const std::string& shown, const std::string& password,
                        const std::map<std::string, std::string>& original) {
  std::map<std::string, std::string> values;
  if (!Parse(shown, values)) return true;  // libpq takes nothing from it
  for (const auto& value : values) {
    if (value.second.find(password) == std::string::npos) continue;
    if (value.first == "password") return false;
    const auto before = original.find(value.first);
    if (before == original.end() || before->second.find(password) == std::string::npos) {
      return false;
    }
  }
  return true;
}

// False for an input that breaks a check.
inline bool Check(const std::string& text) {
  using LocalDBLogical::DatabaseAddress;
  std::string why;
  const DatabaseAddress::Form form = DatabaseAddress::Classify(text, &why);
  if ((form == DatabaseAddress::Form::Neither) == why.empty()) return false;
  std::size_t end = 0;
  for (const DatabaseAddress::Span& span : DatabaseAddress::PasswordSpans(text)) {
    if (span.begin < end || span.end <= span.begin || span.end > text.size()) return false;
    end = span.end;
  }
  if (DatabaseAddress::Hidden(text).size() > text.size()) return false;
  if (form != DatabaseAddress::Form::PostgresUri || text.find('\0') != std::string::npos) {
    return true;
  }
  const LocalDBLogical::PostgresTarget target(text);
  const std::string problem = target.Problem();
  if (!problem.empty()) {
    for (const DatabaseAddress::Span& span : DatabaseAddress::PasswordSpans(text)) {
      const std::string written = text.substr(span.begin, span.end - span.begin);
      // A password of '*' alone cannot be told from the mask.
      if (written.find_first_not_of('*') != std::string::npos &&
          problem.find(written) != std::string::npos) {
        return false;
      }
    }
    return true;
  }
  std::map<std::string, std::string> original;
  if (!Parse(text, original)) return false;  // Problem() said libpq takes it
  const auto password = original.find("password");
  // A password holding '*' can be spelled again by the mask and the text
  // around it ("password=" before a mask reads "word=**"), and one that the
  // text repeats outside its place is shown there as written.
  if (password == original.end() || password->second.empty() ||
      password->second.find('*') != std::string::npos) {
    return true;
  }
  const std::string rest = DatabaseAddress::Masked(text, std::string(1, '\0'));
  if (rest.find(password->second) != std::string::npos ||
      DatabaseAddress::PercentDecoded(rest).find(password->second) != std::string::npos) {
    return true;
  }
  return HoldsNoneOf(target.MaskedUri(), password->second, original) &&
         HoldsNoneOf(DatabaseAddress::Hidden(text), password->second, original) &&
         target.Scrub("password " + password->second).find(password->second) == std::string::npos;
}

}  // namespace DatabaseAddressInput
