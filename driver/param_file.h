// Reading the plug-in's parameters from its XML parameter file: each parameter
// is an element named after its key whose Value attribute holds the text. No
// function here fails loudly: absent elements and unreadable numbers give "",
// 0 or 0.0.
#pragma once

#include <string>
#include <vector>

#include "system/xml.h"

namespace strialis {

// Every element named TagName, in document order; empty when there is none.
std::vector<platform::XmlElement> GetTag(const platform::XmlDocument& doc,
                                         const std::string& TagName);
// The attribute's text; "" when elem is absent or has no such attribute.
std::string GetAttribute(const platform::XmlElement& elem, const std::string& AttributeName);
// GetAttribute of the first element named TagName (see GetTag).
std::string GetStrFromTagAttribute(const platform::XmlDocument& doc, const std::string& TagName,
                                   const std::string& AttributeName);
// GetIntFromStr / GetDoubleFromStr of that text: the current locale, then
// French, then English conventions; 0 when none reads it.
int GetIntFromTagAttribute(const platform::XmlDocument& doc, const std::string& TagName,
                           const std::string& AttributeName);
double GetDoubleFromTagAttribute(const platform::XmlDocument& doc, const std::string& TagName,
                                 const std::string& AttributeName);

}  // namespace strialis
