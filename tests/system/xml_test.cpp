/*
 * Exercises the XML reader through Load, which reads a path, and Parse, which reads text in
 * memory. Both fill a caller-owned XmlDocument and return an XmlLoad verdict of kOk, kMissing or
 * kMalformed. Tests read the result only through ElementsNamed, which lists the elements with a
 * tag, and XmlElement::Attribute, which returns an optional string. Depth and size limits come in
 * through an optional XmlLimits argument. The cases cover absent, unreadable and non-regular
 * files, text that is not well formed, nesting and size limits, declared entities left unexpanded,
 * references resolved in attribute values, and UTF-16 input.
 */
#include "system/xml.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "scratch_folder.h"

namespace strialis::platform {
namespace {

using strialis::testing::ScratchFolder;
using strialis::testing::WriteText;

// Gathers the Value attribute of each element with the tag, in the order ElementsNamed returns
// them. An element without the attribute gives "?", so it shows up as a mismatch rather than as an
// empty string.
std::vector<std::string> ValuesOf(const XmlDocument& doc, const std::string& tag) {
  std::vector<std::string> out;
  for (const XmlElement& e : doc.ElementsNamed(tag))
    out.push_back(e.Attribute("Value").value_or("?"));
  return out;
}

TEST(XmlDocument, LoadTellsMissingFromMalformedFromOk) {
  ScratchFolder dir;
  XmlDocument doc;
  // A path that does not exist is kMissing, which keeps it apart from a file whose text fails to
  // parse.
  EXPECT_EQ(XmlDocument::Load(dir / "absent.xml", doc), XmlLoad::kMissing);
  // The empty path is also reported as missing, not malformed.
  EXPECT_EQ(XmlDocument::Load("", doc), XmlLoad::kMissing);

  WriteText(dir / "text.xml", "this is not XML");
  // The file exists but holds no XML, so the verdict is kMalformed rather than kMissing.
  EXPECT_EQ(XmlDocument::Load(dir / "text.xml", doc), XmlLoad::kMalformed);
  // A folder and a FIFO exist but cannot be read as a file; the FIFO must not
  // block waiting for a writer.
  EXPECT_EQ(XmlDocument::Load(dir.path(), doc), XmlLoad::kMalformed);
  // ASSERT stops the test if the pipe cannot be made, since the next check would then only test a
  // missing path.
  ASSERT_EQ(::mkfifo((dir / "fifo.xml").c_str(), 0600), 0);
  EXPECT_EQ(XmlDocument::Load(dir / "fifo.xml", doc), XmlLoad::kMalformed);

  WriteText(dir / "good.xml", "<?xml version=\"1.0\"?>\n<P><IN Value=\"a.bmp\"/></P>\n");
  // ASSERT, because ValuesOf on a failed load would report a misleading mismatch instead of the
  // real failure.
  ASSERT_EQ(XmlDocument::Load(dir / "good.xml", doc), XmlLoad::kOk);
  EXPECT_EQ(ValuesOf(doc, "IN"), std::vector<std::string>{"a.bmp"});
}

TEST(XmlDocument, UnreadableFileIsMalformed) {
  // Root ignores mode bits, so under root the chmod below would not make the file unreadable and
  // the check would fail.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads files whatever their permissions";
  ScratchFolder dir;
  WriteText(dir / "locked.xml", "<P/>");
  // Mode 0 clears every permission bit, so opening the file fails for an ordinary user.
  ASSERT_EQ(::chmod((dir / "locked.xml").c_str(), 0), 0);
  XmlDocument doc;
  // A file that exists but cannot be opened counts as malformed, not missing.
  EXPECT_EQ(XmlDocument::Load(dir / "locked.xml", doc), XmlLoad::kMalformed);
}

TEST(XmlDocument, RefusesWhatIsNotWellFormed) {
  const struct {
    const char* name;
    std::string text;
  } rows[] = {
      {"empty", ""},
      {"declaration only", "<?xml version=\"1.0\"?>"},
      {"unclosed root", "<P><IN Value=\"x\"/>"},
      {"mismatched tags", "<P></Q>"},
      {"unquoted attribute", "<P Value=x/>"},
      {"two roots", "<P/><Q/>"},
      {"text before root", "hello <P/>"},
      {"text after root", "<P/> tail"},
      {"duplicate attribute", "<P Value=\"1\" Value=\"2\"/>"},
      {"NUL byte after root", std::string("<P/>\0<<<", 8)},
      {"NUL byte in value", std::string("<P Value=\"a\0b\"/>", 16)},
  };
  // The two NUL rows are built with explicit lengths, 8 and 16, so the bytes after the NUL stay in
  // the text. A parser that stopped at the NUL would accept "<P/>" and fail the check.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    XmlDocument doc;
    EXPECT_EQ(XmlDocument::Parse(row.text, doc), XmlLoad::kMalformed);
    // doc is new on each row, so this checks that a refused parse leaves no partly built elements
    // behind.
    EXPECT_TRUE(doc.ElementsNamed("P").empty());
  }
}

// Nested(2) is "<e><e></e></e>", so depth is both the number of e elements and the deepest level.
std::string Nested(int depth) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += "<e>";
  for (int i = 0; i < depth; ++i) s += "</e>";
  return s;
}

TEST(XmlDocument, RefusesNestingBeyondTheLimit) {
  XmlDocument doc;
  // 256 levels pass with the default limits and 257 do not, so the default depth limit is exactly
  // 256.
  EXPECT_EQ(XmlDocument::Parse(Nested(256), doc), XmlLoad::kOk);
  EXPECT_EQ(doc.ElementsNamed("e").size(), 256u);
  EXPECT_EQ(XmlDocument::Parse(Nested(257), doc), XmlLoad::kMalformed);
  // Far deeper than any stack would survive if anything recursed.
  EXPECT_EQ(XmlDocument::Parse(Nested(1'000'000), doc), XmlLoad::kMalformed);
  // The designated initializer sets only max_depth, so three levels exceed a limit of 2 in this
  // call.
  EXPECT_EQ(XmlDocument::Parse(Nested(3), doc, XmlLimits{.max_depth = 2}), XmlLoad::kMalformed);
}

TEST(XmlDocument, RefusesAFileBeyondTheSizeLimitWithoutReadingIt) {
  ScratchFolder dir;
  const std::string path = dir / "huge.xml";
  WriteText(path, "<P/>");
  // A sparse file: 17 MiB that cost nothing to make.
  ASSERT_EQ(::truncate(path.c_str(), std::int64_t{17} << 20), 0);
  XmlDocument doc;
  EXPECT_EQ(XmlDocument::Load(path, doc), XmlLoad::kMalformed);
  // The new text is 21 bytes, so a limit of 10 refuses it and a limit of 21 accepts it. A file
  // exactly max_bytes long is allowed.
  WriteText(path, "<P Value=\"12345678\"/>");
  EXPECT_EQ(XmlDocument::Load(path, doc, XmlLimits{.max_bytes = 10}), XmlLoad::kMalformed);
  EXPECT_EQ(XmlDocument::Load(path, doc, XmlLimits{.max_bytes = 21}), XmlLoad::kOk);
}

TEST(XmlDocument, NeverExpandsDeclaredEntities) {
  // The classic entity bomb: expanded, lol9 would be 3 GB of text.
  std::string bomb = "<?xml version=\"1.0\"?>\n<!DOCTYPE P [\n<!ENTITY lol \"lol\">\n";
  // Each lolN entity is ten references to the one before it, so lol9 stands for 10^9 copies of
  // "lol".
  for (int i = 1; i <= 9; ++i) {
    bomb += "<!ENTITY lol" + std::to_string(i) + " \"";
    const std::string prev = i == 1 ? "&lol;" : "&lol" + std::to_string(i - 1) + ";";
    for (int k = 0; k < 10; ++k) bomb += prev;
    bomb += "\">\n";
  }
  bomb += "]>\n<P><IN Value=\"&lol9;\"/></P>";
  XmlDocument doc;
  // The document still parses, and the reference stays in the attribute as literal text.
  ASSERT_EQ(XmlDocument::Parse(bomb, doc), XmlLoad::kOk);
  EXPECT_EQ(ValuesOf(doc, "IN"), std::vector<std::string>{"&lol9;"});

  const std::string external =
      "<!DOCTYPE P [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><P><IN Value=\"&x;\"/></P>";
  // A SYSTEM entity is not fetched either: the value keeps "&x;" as written.
  ASSERT_EQ(XmlDocument::Parse(external, doc), XmlLoad::kOk);
  EXPECT_EQ(ValuesOf(doc, "IN"), std::vector<std::string>{"&x;"});

  const std::string external_dtd = "<!DOCTYPE P SYSTEM \"http://example.invalid/p.dtd\"><P/>";
  // A DOCTYPE that names an external DTD does not make the document fail.
  EXPECT_EQ(XmlDocument::Parse(external_dtd, doc), XmlLoad::kOk);
}

TEST(XmlDocument, DeeplyNestedDoctypeSectionsAreHarmless) {
  std::string text = "<!DOCTYPE P [";
  // 100,000 nested conditional sections in the internal subset. The test asks only that parsing
  // ends, so either verdict passes.
  for (int i = 0; i < 100'000; ++i) text += "<![IGNORE[";
  for (int i = 0; i < 100'000; ++i) text += "]]>";
  text += "]><P/>";
  XmlDocument doc;
  const XmlLoad r = XmlDocument::Parse(text, doc);
  EXPECT_TRUE(r == XmlLoad::kOk || r == XmlLoad::kMalformed);
}

TEST(XmlDocument, ListsElementsAtAnyDepthInDocumentOrder) {
  XmlDocument doc;
  ASSERT_EQ(XmlDocument::Parse("<R><Taille Value=\"8\"/><G><Taille Value=\"20\"><Taille "
                               "Value=\"30\"/></Taille></G><Taille Value=\"40\"/></R>",
                               doc),
            XmlLoad::kOk);
  // A Taille nested inside another Taille is listed too, and each element comes in the order of
  // its opening tag.
  EXPECT_EQ(ValuesOf(doc, "Taille"), (std::vector<std::string>{"8", "20", "30", "40"}));
  // Tag matching is exact: a different case, or a prefix of the name, finds nothing.
  EXPECT_TRUE(doc.ElementsNamed("taille").empty());
  EXPECT_TRUE(doc.ElementsNamed("Tai").empty());
  EXPECT_EQ(doc.ElementsNamed("R").size(), 1u);
  EXPECT_EQ(doc.ElementsNamed("R")[0].Name(), "R");
}

TEST(XmlElement, AttributesAreCaseSensitiveAndResolveEntities) {
  XmlDocument doc;
  ASSERT_EQ(XmlDocument::Parse("<P><A Value=\"x &amp; y &lt;&gt; &quot;&apos; &#65;&#x42;\" "
                               "value=\"lower\" Empty=\"\"/></P>",
                               doc),
            XmlLoad::kOk);
  const XmlElement a = doc.ElementsNamed("A").at(0);
  // &amp;, &lt;, &gt;, &quot; and &apos; are resolved, and so are the decimal reference &#65; and
  // the hex reference &#x42;.
  EXPECT_EQ(a.Attribute("Value"), "x & y <> \"' AB");
  EXPECT_EQ(a.Attribute("value"), "lower");
  // Attribute names are case sensitive, like tags.
  EXPECT_EQ(a.Attribute("VALUE"), std::nullopt);
  // An attribute with an empty value is present and returns "", which differs from std::nullopt.
  EXPECT_EQ(a.Attribute("Empty"), "");
  // The 7-byte name holds an embedded NUL, so it must not match "Value" by stopping at the NUL.
  EXPECT_EQ(a.Attribute(std::string("Value\0x", 7)), std::nullopt);
  // A default-constructed XmlElement has no attributes and is not present.
  EXPECT_EQ(XmlElement().Attribute("Value"), std::nullopt);
  EXPECT_FALSE(XmlElement().IsPresent());
}

TEST(XmlElement, ReadsUtf16Files) {
  ScratchFolder dir;
  // "<P Value="é"/>" in UTF-16 little-endian with its byte-order mark.
  std::string text = "\xFF\xFE";
  // Each ASCII character followed by a zero byte is its little-endian UTF-16 code unit.
  for (char c : std::string("<P Value=\"")) text += std::string{c, '\0'};
  text += std::string("\xE9\0", 2);
  for (char c : std::string("\"/>")) text += std::string{c, '\0'};
  WriteText(dir / "utf16.xml", text);
  XmlDocument doc;
  ASSERT_EQ(XmlDocument::Load(dir / "utf16.xml", doc), XmlLoad::kOk);
  EXPECT_EQ(doc.ElementsNamed("P").at(0).Attribute("Value"), "\u00E9");
}

}  // namespace
}  // namespace strialis::platform
