// Reading a results page back as its reader sees it: the rows of its table,
// one column at a time, and the files it links, as names in its folder.
// Works on the page as written and on the DOM a browser dumps.
#pragma once

#include <algorithm>
#include <cstddef>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace strialis::testing {

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string PercentDecoded(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

inline std::string HtmlUnescaped(const std::string& s) {
  static const std::pair<const char*, const char*> kEntities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}};
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    bool replaced = false;
    for (const auto& [entity, text] : kEntities)
      if (s.compare(i, std::char_traits<char>::length(entity), entity) == 0) {
        out += text;
        i += std::char_traits<char>::length(entity);
        replaced = true;
        break;
      }
    if (!replaced) out += s[i++];
  }
  return out;
}

inline std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Every file name that an href or src of the page gives, decoded.
inline std::vector<std::string> LinkedFiles(const std::string& html) {
  std::vector<std::string> files;
  const std::regex link("(?:href|src)=\"([^\"]*)\"");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), link); it != std::sregex_iterator();
       ++it) {
    std::string target = HtmlUnescaped((*it)[1].str());
    if (target.rfind("#", 0) == 0) continue;
    if (target.rfind("./", 0) == 0) target.erase(0, 2);
    files.push_back(PercentDecoded(target));
  }
  return files;
}

// The image bases that the rows' files cells give the script, decoded.
inline std::vector<std::string> FileBases(const std::string& html) {
  std::vector<std::string> bases;
  const std::regex base("data-b=\"(?:\\./)?([^\"]*)\"");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), base); it != std::sregex_iterator();
       ++it)
    bases.push_back(PercentDecoded((*it)[1].str()));
  return bases;
}

// The text of the cells of column (its header's data-c) in every row of the
// table's body, in the order the rows stand.
inline std::vector<std::string> ColumnOfRows(const std::string& html, const std::string& column) {
  const std::size_t head = html.find("<thead>"), body = html.find("<tbody>");
  const std::size_t end = html.find("</tbody>");
  if (head == std::string::npos || body == std::string::npos || end == std::string::npos)
    return {"(no table)"};
  int index = -1, n = 0;
  const std::string heads = html.substr(head + 7, body - head - 7);
  for (std::size_t at = heads.find("<th"); at != std::string::npos;
       at = heads.find("<th", at + 1), ++n)
    if (heads.compare(at, column.size() + 13, "<th data-c=\"" + column + "\"") == 0) index = n;
  if (index < 0) return {"(no column " + column + ")"};
  std::vector<std::string> cells;
  const std::string rows = html.substr(body, end - body);
  for (std::size_t tr = rows.find("<tr"); tr != std::string::npos;) {
    const std::size_t next = rows.find("<tr", tr + 1);
    const std::string row = rows.substr(tr, next == std::string::npos ? next : next - tr);
    std::size_t td = row.find("<td");
    for (int i = 0; i < index && td != std::string::npos; ++i) td = row.find("<td", td + 1);
    std::string text;
    if (td != std::string::npos) {
      const std::size_t from = row.find('>', td) + 1;
      std::size_t to = std::min({row.find("<td", from), row.find("</td>", from),
                                 row.find('\n', from), row.find("</tr>", from), row.size()});
      // Tags inside the cell are not its text.
      text = std::regex_replace(row.substr(from, to - from), std::regex("<[^>]*>"), "");
    }
    cells.push_back(HtmlUnescaped(text));
    tr = next;
  }
  return cells;
}

}  // namespace strialis::testing
