/*
 * Tries new values on the plugin itself: the stored document is loaded, the sections with
 * assignments are changed through the service, and the result is saved and loaded again before
 * values are compared. All steps work on the one service of the scratch store, so their order
 * matters. A value that comes back different becomes a line of the result, while a load that fails
 * throws.
 */
#include "AssignmentCheck.h"

#include <map>

#include "ScratchStore.h"
#include "SectionCatalog.h"
#include "ToolError.h"
#include "ValueText.h"

AssignmentCheck::AssignmentCheck(ScratchStore& store) : m_store(store) {}

std::vector<std::string> AssignmentCheck::Check(
    const std::string& stored, const std::vector<std::vector<Assignment>>& bySection) {
  const std::vector<const SectionAccess*>& sections = SectionCatalog::All();
  LocalConfigLogical::ILocalConfig& service = m_store.Service();
  if (m_store.Load(stored) == -1) {
    throw ToolError::Failed("the plugin cannot load the stored settings to check the new values");
  }
  // The index i serves both lists, so bySection must not be longer than the catalogue.
  for (std::size_t i = 0; i < bySection.size(); ++i) {
    if (!bySection[i].empty()) sections[i]->Assign(service, bySection[i]);
  }
  if (m_store.Load(m_store.Save()) != 1) {
    throw ToolError::Failed("the plugin cannot read back the settings it stored");
  }
  std::vector<std::string> refusals;
  for (std::size_t i = 0; i < bySection.size(); ++i) {
    if (bySection[i].empty()) continue;
    const SectionAccess& section = *sections[i];
    // The last assignment of a field is the one stored.
    std::map<std::string, const Assignment*> last;
    for (const Assignment& assignment : bySection[i]) last[assignment.field] = &assignment;
    std::map<std::string, std::string> types;
    for (const FieldListing& field : section.List(service)) types[field.name] = field.type;
    for (const Assignment& assignment : bySection[i]) {
      // Addresses are compared, not values: for a field set to 1 and then to 2, the entry for 1 is
      // skipped, since the service was left with the 2.
      if (last[assignment.field] != &assignment) continue;
      const std::string given = section.AssignedValue(assignment);
      // Without RealPath, a path that the plugin put under the scratch directory would differ from
      // the one given and be refused.
      const std::string readBack = m_store.RealPath(section.Value(service, assignment.field));
      if (readBack == given) continue;
      const std::string name = std::string(section.Name()) + "." + assignment.field;
      const bool text = types[name] == "text";
      const std::string shownGiven = text ? QuotedText(given) : given;
      const std::string shownStored = text ? QuotedText(readBack) : readBack;
      if (text && m_store.IsFallbackPath(readBack)) {
        refusals.push_back(name + ": " + shownGiven +
                           " is not an existing folder: the plugin would store its fallback " +
                           shownStored + " instead");
      } else {
        refusals.push_back(name + ": the plugin would store " + shownStored + " instead of " +
                           shownGiven);
      }
    }
  }
  return refusals;
}
