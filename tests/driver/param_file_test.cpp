/*
 * Checks the lookup of parameter values in parsed XML documents. Doc parses a text and fails the
 * test when parsing fails. The helpers find the first element of a name anywhere in the tree and
 * return one of its attributes as a string, an int or a double; a missing element or attribute
 * gives "" or 0.
 */
#include "driver/param_file.h"

#include <gtest/gtest.h>

#include <string>

namespace strialis {
namespace {

platform::XmlDocument Doc(const std::string& text) {
  platform::XmlDocument doc;
  EXPECT_EQ(platform::XmlDocument::Parse(text, doc), platform::XmlLoad::kOk) << text;
  return doc;
}

TEST(GetStrFromTagAttribute, FirstElementOfTheNameAtAnyDepthCounts) {
  const auto doc = Doc(
      "<Root><Group><Taille Value=\"8\"/></Group><Taille Value=\"20\"/>"
      "<IN Value=\"a &amp; b.bmp\" Other=\"x\">ignored content</IN><in Value=\"lower\"/></Root>");
  // The Taille nested in Group comes first in document order, so 8 wins over the later 20.
  // Entities are decoded, and IN does not match the lowercase in.
  EXPECT_EQ(GetIntFromTagAttribute(doc, "Taille", "Value"), 8);
  EXPECT_EQ(GetStrFromTagAttribute(doc, "IN", "Value"), "a & b.bmp");
  EXPECT_EQ(GetTag(doc, "Taille").size(), 2u);
  EXPECT_TRUE(GetTag(doc, "OUT").empty());
}

TEST(GetStrFromTagAttribute, MissingElementOrAttributeGivesEmptyOrZero) {
  const auto doc = Doc("<Root><OUT value=\"x\"/><Taille/><Scale Value=\"2,5\"/></Root>");
  EXPECT_EQ(GetStrFromTagAttribute(doc, "OUT", "Value"), "");  // attribute names are case-sensitive
  EXPECT_EQ(GetStrFromTagAttribute(doc, "Missing", "Value"), "");
  // An element without the attribute gives 0.
  EXPECT_EQ(GetIntFromTagAttribute(doc, "Taille", "Value"), 0);
  EXPECT_EQ(GetDoubleFromTagAttribute(doc, "Missing", "Value"), 0.0);
  EXPECT_EQ(GetAttribute(platform::XmlElement(), "Value"), "");
}

TEST(GetIntFromTagAttribute, ReadsNumbersWithTheThreeAttempts) {
  const auto doc =
      Doc("<Root><A Value=\" 42 \"/><B Value=\"1,000\"/><C Value=\"12.0\"/><D Value=\"12.7\"/>"
          "<E Value=\"(5)\"/><F Value=\"3000000000\"/></Root>");
  EXPECT_EQ(GetIntFromTagAttribute(doc, "A", "Value"), 42);
  // "1,000" gives 1, and "12.0" gives 12 while "12.7" gives 0. "(5)" is read as -5, and 3000000000
  // is beyond int and gives 0.
  EXPECT_EQ(GetIntFromTagAttribute(doc, "B", "Value"), 1);
  EXPECT_EQ(GetIntFromTagAttribute(doc, "C", "Value"), 12);
  EXPECT_EQ(GetIntFromTagAttribute(doc, "D", "Value"), 0);
  EXPECT_EQ(GetIntFromTagAttribute(doc, "E", "Value"), -5);
  EXPECT_EQ(GetIntFromTagAttribute(doc, "F", "Value"), 0);
}

}  // namespace
}  // namespace strialis
