// Parameter-file access over the platform's XML reader and number parsing.
#include "driver/param_file.h"

#include "numerics/numbers.h"

namespace strialis {

std::vector<platform::XmlElement> GetTag(const platform::XmlDocument& doc,
                                         const std::string& TagName) {
  // Forwards to the document's lookup by element name.
  return doc.ElementsNamed(TagName);
}

std::string GetAttribute(const platform::XmlElement& elem, const std::string& AttributeName) {
  // A missing attribute becomes "", so callers cannot tell an empty value from an absent one.
  return elem.Attribute(AttributeName).value_or(std::string());
}

std::string GetStrFromTagAttribute(const platform::XmlDocument& doc, const std::string& TagName,
                                   const std::string& AttributeName) {
  const std::vector<platform::XmlElement> tags = GetTag(doc, TagName);
  // Only the first matching element is read, and later duplicates are ignored; with no match, a
  // default XmlElement is queried, which GetAttribute turns into "".
  return GetAttribute(tags.empty() ? platform::XmlElement() : tags.front(), AttributeName);
}

int GetIntFromTagAttribute(const platform::XmlDocument& doc, const std::string& TagName,
                           const std::string& AttributeName) {
  // Absent or unreadable text gives 0, so a missing "Taille" element reads as 0.
  return GetIntFromStr(GetStrFromTagAttribute(doc, TagName, AttributeName));
}

double GetDoubleFromTagAttribute(const platform::XmlDocument& doc, const std::string& TagName,
                                 const std::string& AttributeName) {
  // Absent or unreadable text gives 0.0.
  return GetDoubleFromStr(GetStrFromTagAttribute(doc, TagName, AttributeName));
}

}  // namespace strialis
