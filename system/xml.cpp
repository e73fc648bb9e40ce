// pugixml implementation of the XML document reader, with the checks that
// make pugixml's lenient parser answer "not well-formed" where XML says so
// and keep hostile files within bounded cost.
#include "system/xml.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstring>
#include <utility>

#include "system/files.h"

namespace strialis::platform {

namespace {

// Document order without recursion: first child, else next sibling, else the
// next sibling of the nearest ancestor that has one. depth tracks the level
// of the node returned (the document's children are at depth 1).
pugi::xml_node NextInOrder(pugi::xml_node node, const pugi::xml_node& root, int& depth) {
  if (pugi::xml_node child = node.first_child()) {
    ++depth;
    return child;
  }
  while (node != root) {
    if (pugi::xml_node sibling = node.next_sibling()) return sibling;
    node = node.parent();
    --depth;
  }
  return pugi::xml_node();
}

bool HasDuplicateAttributes(const pugi::xml_node& element, std::vector<std::string_view>& names) {
  names.clear();
  for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
    names.emplace_back(a.name());
  if (names.size() < 2) return false;
  std::sort(names.begin(), names.end());
  return std::adjacent_find(names.begin(), names.end()) != names.end();
}

// What pugixml accepts but XML does not call well-formed: anything but exactly
// one top-level element, text outside it, an attribute given twice, and (our
// own bound) nesting deeper than the limit.
bool IsWellFormedTree(const pugi::xml_document& doc, int max_depth) {
  int elements = 0;
  for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
    if (n.type() == pugi::node_element) ++elements;
    if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) return false;
  }
  if (elements != 1) return false;
  std::vector<std::string_view> names;
  int depth = 0;
  for (pugi::xml_node n = NextInOrder(doc, doc, depth); n; n = NextInOrder(n, doc, depth)) {
    if (n.type() != pugi::node_element) continue;
    if (depth > max_depth) return false;
    if (HasDuplicateAttributes(n, names)) return false;
  }
  return true;
}

bool IsEightBit(pugi::xml_encoding e) {
  return e == pugi::encoding_utf8 || e == pugi::encoding_latin1;
}

}  // namespace

std::string XmlElement::Name() const {
  return pugi::xml_node(node_).name();
}

std::optional<std::string> XmlElement::Attribute(std::string_view name) const {
  // pugixml compares C strings: a name with a NUL inside would match its prefix.
  if (node_ == nullptr || name.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string key(name);
  pugi::xml_attribute a = pugi::xml_node(node_).attribute(key.c_str());
  if (!a) return std::nullopt;
  return std::string(a.value());
}

XmlDocument::XmlDocument() : doc_(std::make_unique<pugi::xml_document>()) {}
XmlDocument::~XmlDocument() = default;
XmlDocument::XmlDocument(XmlDocument&&) noexcept = default;
XmlDocument& XmlDocument::operator=(XmlDocument&&) noexcept = default;

XmlLoad XmlDocument::Parse(std::string_view text, XmlDocument& out, const XmlLimits& limits) {
  out.doc_ = std::make_unique<pugi::xml_document>();
  if (static_cast<std::int64_t>(text.size()) > limits.max_bytes) return XmlLoad::kMalformed;
  // parse_fragment keeps top-level text as nodes so that it can be refused
  // below; without it pugixml drops such text silently. parse_doctype stays
  // off: the DOCTYPE is skipped, its declarations never take effect.
  const unsigned options = pugi::parse_default | pugi::parse_fragment;
  const pugi::xml_parse_result r = out.doc_->load_buffer(text.data(), text.size(), options);
  bool ok = r.status == pugi::status_ok;
  // In an 8-bit encoding a NUL byte is no character; pugixml would stop
  // reading at it and take the document as ending there.
  if (ok && IsEightBit(r.encoding) && text.find('\0') != std::string_view::npos) ok = false;
  if (ok) ok = IsWellFormedTree(*out.doc_, limits.max_depth);
  if (!ok) {
    out.doc_->reset();
    return XmlLoad::kMalformed;
  }
  return XmlLoad::kOk;
}

XmlLoad XmlDocument::Load(const std::string& path, XmlDocument& out, const XmlLimits& limits) {
  out.doc_ = std::make_unique<pugi::xml_document>();
  if (!PathExists(path)) return XmlLoad::kMissing;
  File f = OpenForReading(path);
  if (!f.IsOpen()) return XmlLoad::kMalformed;
  const std::int64_t size = f.Size();
  if (size < 0 || size > limits.max_bytes) return XmlLoad::kMalformed;
  // Read until the end rather than trusting the size: the file may grow while
  // it is read, and one byte past the limit is enough to refuse it.
  std::string text;
  text.resize(static_cast<std::size_t>(size));
  std::size_t have = 0;
  for (;;) {
    if (have == text.size()) {
      if (static_cast<std::int64_t>(text.size()) > limits.max_bytes) return XmlLoad::kMalformed;
      text.resize(text.size() + 4096);
    }
    const std::int64_t n = f.Read(text.data() + have, text.size() - have);
    if (n < 0) return XmlLoad::kMalformed;
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  text.resize(have);
  return Parse(text, out, limits);
}

std::vector<XmlElement> XmlDocument::ElementsNamed(std::string_view name) const {
  std::vector<XmlElement> found;
  if (!doc_ || name.find('\0') != std::string_view::npos) return found;
  int depth = 0;
  const pugi::xml_node root = *doc_;
  for (pugi::xml_node n = NextInOrder(root, root, depth); n; n = NextInOrder(n, root, depth)) {
    if (n.type() == pugi::node_element && name == n.name())
      found.push_back(XmlElement(n.internal_object()));
  }
  return found;
}

std::string MarkupEscaped(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // Control characters have no business in a name shown on a page.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
          out += "\xef\xbf\xbd";
        else
          out += c;
    }
  }
  return out;
}

}  // namespace strialis::platform
