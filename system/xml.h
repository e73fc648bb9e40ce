// The XML document reader behind the parameter file: loads a whole file,
// tells a missing file from a malformed one, lists elements by name in
// document order and reads attributes.
#pragma once

// Built on pugixml, which never processes a DTD: declarations in a DOCTYPE
// are skipped, entities other than the five predefined ones and character
// references are left as literal text, and nothing outside the file is ever
// fetched, so neither entity bombs nor external entities can do harm.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pugi {
class xml_document;
struct xml_node_struct;
}  // namespace pugi

namespace strialis::platform {

// Outcome of loading a document.
enum class XmlLoad {
  kOk,
  kMissing,    // nothing exists at the path
  kMalformed,  // not well-formed, beyond the limits, or not readable
};

// Bounds a parameter file must respect; a file beyond them is refused as
// malformed, so a hostile file costs bounded memory and time.
struct XmlLimits {
  std::int64_t max_bytes = std::int64_t{16} << 20;
  int max_depth = 256;  // the root element is at depth 1
};

// An element of a loaded document, or no element at all (default-constructed).
// Valid while its document lives and is not reloaded.
class XmlElement {
 public:
  XmlElement() = default;

  bool IsPresent() const { return node_ != nullptr; }
  // The element's name; "" for no element.
  std::string Name() const;
  // Value of the attribute named exactly name (case-sensitive), with entities
  // and character references resolved; nullopt when the element or the
  // attribute is absent, so an empty value stays distinguishable.
  std::optional<std::string> Attribute(std::string_view name) const;

 private:
  friend class XmlDocument;
  explicit XmlElement(pugi::xml_node_struct* node) : node_(node) {}
  pugi::xml_node_struct* node_ = nullptr;
};

// A parsed XML document. Movable, not copyable.
class XmlDocument {
 public:
  XmlDocument();
  ~XmlDocument();
  XmlDocument(XmlDocument&&) noexcept;
  XmlDocument& operator=(XmlDocument&&) noexcept;
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // Loads the file at path into out. A path that exists but cannot be read (a
  // folder, a FIFO, no permission) counts as malformed. On anything but kOk,
  // out is left empty.
  static XmlLoad Load(const std::string& path, XmlDocument& out, const XmlLimits& limits = {});
  // The same from text already in memory (never kMissing).
  static XmlLoad Parse(std::string_view text, XmlDocument& out, const XmlLimits& limits = {});

  // Every element named exactly name, in document order; empty when none.
  std::vector<XmlElement> ElementsNamed(std::string_view name) const;

 private:
  std::unique_ptr<pugi::xml_document> doc_;
};

// text with & < > " ' written as character references and control
// characters replaced by U+FFFD, so that it is safe in HTML and XML text and
// attribute values alike (the results page, the SVG rose's title, the names
// in VTK files).
std::string MarkupEscaped(const std::string& text);

}  // namespace strialis::platform
