// The results page. Its size is what limits a batch of many thousands of
// images, so every row is written with as little markup as HTML allows (end
// tags of cells and rows left out) and the page's script shows the rows a
// page at a time; with scripts off the whole table is there, in order.
#include "analyse/report.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>

#include "analyse/inputs.h"
#include "analyse/output_files.h"
#include "analyse/pictures.h"
#include "analyse/text_files.h"
#include "system/files.h"
#include "system/folders.h"
#include "system/xml.h"

namespace strialis::analyse {
namespace {

constexpr double PI = 3.141592653589793;
// Rows the script shows at a time; the style sheet hides the others until
// the script runs.
constexpr std::size_t kPageRows = 100;

// Columns a reader sorts as numbers; the others sort as text.
bool NumericColumn(const std::string& name) {
  return name != "input" && name != "status" && name != "note";
}

std::vector<std::string> Cells(const std::string& csv_line) {
  auto records = ParseCsv(csv_line + "\n");
  if (!records || records->empty()) return {};
  return records->front();
}

std::string Hex(const std::array<unsigned char, 3>& rgb) {
  static const char digits[] = "0123456789abcdef";
  std::string s = "#";
  for (unsigned char c : rgb) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

// The colour wheel of the surveys, drawn with the surveys' own colour
// function: hue by direction round the circle (both ends of an axis alike),
// paler towards the centre as coherency falls.
std::string ColourWheel() {
  constexpr double kC = 110, kR = 80;
  std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"220\" height=\"220\" "
      "viewBox=\"0 0 220 220\" role=\"img\" aria-label=\"colour wheel: hue gives the direction, "
      "paleness low coherency\">";
  auto point = [&](double deg, double r) {
    const double a = deg * PI / 180;
    return FormatFixed(kC + r * std::cos(a), 1) + "," + FormatFixed(kC - r * std::sin(a), 1);
  };
  constexpr int kStep = 5;
  const double rings[3] = {1.0, 2.0 / 3, 1.0 / 3};
  for (int ring = 0; ring < 3; ++ring) {
    const double r = kR * rings[ring];
    for (int deg = 0; deg < 360; deg += kStep) {
      const auto rgb = SurveyColour((deg + kStep / 2.0) * PI / 180, rings[ring], 255);
      svg += "<path fill=\"" + Hex(rgb) + "\" stroke=\"" + Hex(rgb) + "\" d=\"M" + point(0, 0) +
             "L" + point(deg, r) + "A" + FormatFixed(r, 1) + "," + FormatFixed(r, 1) + " 0 0 0 " +
             point(deg + kStep, r) + "Z\"/>";
    }
  }
  for (int deg = 0; deg < 360; deg += 45) {
    const std::string p = point(deg, kR + 16);
    const auto comma = p.find(',');
    svg += "<text x=\"" + p.substr(0, comma) + "\" y=\"" + p.substr(comma + 1) +
           "\" dy=\"4\" text-anchor=\"middle\" font-size=\"12\">" + std::to_string(deg % 180) +
           "\u00b0</text>";
  }
  return svg + "</svg>";
}

constexpr const char* kStyle = R"(body{font:13px/1.4 sans-serif;margin:1em 2em;color:#222}
h1{font-size:1.4em;margin:.2em 0}h2{font-size:1.1em}
dl.settings{display:grid;grid-template-columns:max-content auto;gap:0 1em;margin:.5em 0}
dl.settings dt{color:#555}dl.settings dd{margin:0}
#failed{background:#fdecea;border:1px solid #e6b0aa;padding:.3em 1em;margin:1em 0}
.layout{display:flex;gap:2em;align-items:flex-start}
figure.legend{margin:0;position:sticky;top:1em;flex:none;width:220px;font-size:12px}
table{border-collapse:collapse}th,td{padding:2px 6px;border-bottom:1px solid #ddd;text-align:left;vertical-align:middle}
th[data-c]{cursor:pointer;background:#eef;white-space:nowrap}th[aria-sort=ascending]::after{content:" \25b2"}
th[aria-sort=descending]::after{content:" \25bc"}
tr.failed{background:#fdecea}#images td:first-child img{max-width:128px;max-height:128px;vertical-align:middle;margin-right:4px}
#images td:first-child{white-space:nowrap}#images td:last-child a{margin-right:.4em}
nav#pages{margin:.5em 0}#images tbody tr:nth-child(n+101){display:none}
)";

// The files cell of each row shown is filled from its base and the list of
// files there, which keeps the page of 10,000 images small. Sorting on a header click (numbers as
// numbers, empty cells last, ties in their previous order) and the table shown a page at a time.
// "#sort=NAME" (or "#sort=-NAME", descending) sorts by a column when the page opens.
constexpr const char* kScript = R"(
var t=document.getElementById('images'),b=t.tBodies[0],rows=[].slice.call(b.rows),
nav=document.getElementById('pages'),size=100,page=0,heads=t.tHead.rows[0].cells;
function show(){var n=rows.length,last=Math.max(0,Math.ceil(n/size)-1);
page=Math.min(Math.max(page,0),last);
var shown=rows.slice(page*size,page*size+size);b.replaceChildren.apply(b,shown);
shown.forEach(function(r){[].forEach.call(r.querySelectorAll('img[data-src]'),
function(i){if(!i.getAttribute('src'))i.src=i.dataset.src;});var c=r.cells[r.cells.length-1];
if(c.dataset.b===undefined||c.children.length)return;files.forEach(function(e,k){
if(c.dataset.f>>k&1){var a=document.createElement('a');a.href=c.dataset.b+e[0];
a.textContent=e[1];c.appendChild(a);}});});
if(n>size){nav.hidden=false;nav.querySelector('span').textContent=
'rows '+(page*size+1)+'\u2013'+Math.min(n,page*size+size)+' of '+n;}}
nav.querySelector('.prev').onclick=function(){page--;show();};
nav.querySelector('.next').onclick=function(){page++;show();};
[].forEach.call(heads,function(th,i){if(!th.dataset.c)return;
th.onclick=function(){var up=th.getAttribute('aria-sort')!=='ascending',num='n' in th.dataset;
[].forEach.call(heads,function(h){h.removeAttribute('aria-sort');});
th.setAttribute('aria-sort',up?'ascending':'descending');
rows=rows.map(function(r,k){var s=r.cells[i].textContent,v=num?parseFloat(s):s;
return [v,num?isNaN(v):s==='',k,r];}).sort(function(x,y){
if(x[1]!==y[1])return x[1]?1:-1;var c=x[1]?0:(num?x[0]-y[0]:(x[0]<y[0]?-1:x[0]>y[0]?1:0));
return (up?c:-c)||x[2]-y[2];}).map(function(e){return e[3];});page=0;show();};});
var m=/^#sort=(-?)([\w]+)$/.exec(location.hash);
if(m){var th=t.querySelector('th[data-c="'+m[2]+'"]');if(th){th.click();if(m[1])th.click();}}
show();})();
)";

// The picture cell: a thumbnail linked to the full-size picture (a volume's
// middle slices, shown scaled down by the style sheet). Pictures of rows past the first page are
// given to the script to load when their row is shown: browsers (headless
// Chromium among them) fetch lazy pictures of rows that are never shown, and
// 20,000 of them take a minute.
std::string PictureLink(const std::string& folder, const std::string& full,
                        const std::string& small, const char* alt, bool deferred) {
  if (!platform::PathExists(platform::JoinPath(folder, small))) return "";
  const bool has_full = platform::PathExists(platform::JoinPath(folder, full));
  const std::string img = std::string("<img loading=\"lazy\" ") + (deferred ? "data-src" : "src") +
                          "=\"" + UrlEncodedName(small) + "\" alt=\"" + alt + "\">";
  return has_full ? "<a href=\"" + UrlEncodedName(full) + "\">" + img + "</a>" : img;
}

// The files of an image beside its pictures, as the page's script links them.
constexpr std::pair<const char*, const char*> kFiles[] = {{".orientation.tif", "orientation"},
                                                          {".orientation.fda", "orientation.fda"},
                                                          {".coherency.tif", "coherency"},
                                                          {".coherency.fda", "coherency.fda"},
                                                          {".confidence.tif", "confidence"},
                                                          {".confidence.fda", "confidence.fda"},
                                                          {".vx.tif", "vx"},
                                                          {".vx.fda", "vx.fda"},
                                                          {".vy.tif", "vy"},
                                                          {".vy.fda", "vy.fda"},
                                                          {".preview.png", "preview"},
                                                          {".histogram.csv", "histogram"},
                                                          {".histogram.svg", "rose.svg"},
                                                          {".vz.tif", "vz"},
                                                          {".polar.tif", "polar"},
                                                          {".azimuth.tif", "azimuth"},
                                                          {".energy.tif", "energy"},
                                                          {".vti", "vti"},
                                                          {".slices.png", "slices"}};
static_assert(std::size(kFiles) <= 32, "FilesPresent keeps one bit per file");

// Which of kFiles are there for base, one bit each.
unsigned FilesPresent(const std::string& folder, const std::string& base) {
  unsigned mask = 0;
  for (std::size_t i = 0; i < std::size(kFiles); ++i)
    if (platform::PathExists(platform::JoinPath(folder, base + kFiles[i].first))) mask |= 1u << i;
  return mask;
}

// Numbers right-aligned, by column position (a class on every cell would
// cost a tenth of the page).
std::string NumericStyle(const std::vector<std::string>& columns) {
  std::string css;
  for (std::size_t c = 0; c < columns.size(); ++c)
    if (NumericColumn(columns[c]))
      css += std::string(css.empty() ? "" : ",") + "#images td:nth-child(" + std::to_string(c + 2) +
             ")";
  return css + "{text-align:right;font-variant-numeric:tabular-nums}\n";
}

}  // namespace

std::string UrlEncodedName(const std::string& name) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += ch;
    } else {
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  // A name that is all dots would name a folder, not a file.
  if (!out.empty() && out.find_first_not_of('.') == std::string::npos) out = "./" + out;
  return out;
}

std::vector<ReportImage> ImagesOfSummary(const std::vector<SummaryRow>& rows) {
  std::map<std::string, int> pages;
  for (const auto& r : rows) pages[r.input] = std::max(pages[r.input], r.page);
  std::vector<ImageInput> inputs;
  inputs.reserve(rows.size());
  for (const auto& r : rows) {
    ImageInput in;
    in.path = r.input;
    in.page = r.page;
    in.pages = pages[r.input];
    inputs.push_back(in);
  }
  AssignOutputBases(inputs);
  std::vector<ReportImage> images;
  images.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) images.push_back({rows[i], inputs[i].base});
  return images;
}

std::string ReportHtml(const std::vector<ReportImage>& images, const ReportInfo& info,
                       const std::string& folder) {
  bool volumes = false;
  for (const auto& im : images) volumes = volumes || im.row.IsVolume();
  const std::vector<std::string> columns = Cells(SummaryHeader(volumes));
  std::vector<const ReportImage*> order;
  order.reserve(images.size());
  // Failed images first, each group in list order.
  for (const auto& im : images)
    if (im.row.status != "ok") order.push_back(&im);
  const std::size_t failed = order.size();
  for (const auto& im : images)
    if (im.row.status == "ok") order.push_back(&im);

  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width\">\n"
      "<script>window.onerror=function(m){var d=document.documentElement;"
      "d.dataset.errors=(d.dataset.errors||'')+m+'\\n';};</script>\n<title>" +
      platform::MarkupEscaped(info.heading) + "</title>\n<style>" + kStyle + NumericStyle(columns) +
      "</style></head><body>\n<h1>" + platform::MarkupEscaped(info.heading) +
      "</h1>\n<dl class=\"settings\"><dt>made<dd>" + platform::MarkupEscaped(info.date) + "\n";
  for (const auto& [name, value] : info.settings)
    html += "<dt>" + platform::MarkupEscaped(name) + "<dd>" + platform::MarkupEscaped(value) + "\n";
  html += "<dt>images<dd>" + std::to_string(images.size()) + ", " +
          std::to_string(images.size() - failed) + " ok, " + std::to_string(failed) +
          " failed</dl>\n";
  if (failed > 0) {
    html += "<section id=\"failed\"><h2>" + std::to_string(failed) + " failed</h2><ul>\n";
    for (std::size_t i = 0; i < failed; ++i) {
      const SummaryRow& r = order[i]->row;
      html += "<li><b>" + platform::MarkupEscaped(r.input) + "</b>" +
              (r.page > 1 ? " page " + std::to_string(r.page) : std::string()) + ": " +
              platform::MarkupEscaped(r.status) + "\n";
    }
    html += "</ul></section>\n";
  }
  html += "<div class=\"layout\"><figure class=\"legend\">" + ColourWheel() +
          "<figcaption>Colour surveys: the hue gives the direction in degrees, counter-clockwise "
          "from the horizontal (both ends of an axis share a hue); pale and grey where the "
          "coherency is low, dark where the image is dark.</figcaption></figure>\n<div>"
          "<nav id=\"pages\" hidden><button class=\"prev\">&larr;</button> <span></span> "
          "<button class=\"next\">&rarr;</button></nav>\n"
          "<noscript><style>#images tbody tr:nth-child(n){display:table-row}</style></noscript>\n"
          "<table id=\"images\"><thead><tr><th>survey, rose</th>";
  for (const auto& c : columns)
    html += "<th data-c=\"" + platform::MarkupEscaped(c) + "\"" +
            (NumericColumn(c) ? " data-n" : "") + ">" + platform::MarkupEscaped(c) + "</th>";
  html += "<th>files</th></tr></thead><tbody>\n";
  std::size_t shown_rows = 0;
  for (const ReportImage* im : order) {
    const std::vector<std::string> cells = Cells(FormatSummaryRow(im->row, volumes));
    const bool ok = im->row.status == "ok";
    ++shown_rows;
    html += ok ? "<tr><td>" : "<tr class=\"failed\"><td>";
    if (ok) {
      const bool deferred = shown_rows > kPageRows;
      if (im->row.IsVolume())
        html += PictureLink(folder, im->base + ".slices.png", im->base + ".slices.png", "slices",
                            deferred);
      else
        html += PictureLink(folder, im->base + ".colour.png", ThumbnailFileName(im->base), "survey",
                            deferred);
      html += PictureLink(folder, im->base + ".histogram.png", im->base + ".histogram.png", "rose",
                          deferred);
    }
    for (std::size_t c = 0; c < cells.size() && c < columns.size(); ++c)
      html += "<td>" + platform::MarkupEscaped(cells[c]);
    const unsigned files = ok ? FilesPresent(folder, im->base) : 0;
    html += files ? "<td data-b=\"" + UrlEncodedName(im->base) + "\" data-f=\"" +
                        std::to_string(files) + "\">"
                  : std::string("<td>");
    html += "\n";
  }
  std::string names;
  for (const auto& [ending, label] : kFiles)
    names += std::string(names.empty() ? "" : ",") + "[\"" + ending + "\",\"" + label + "\"]";
  html +=
      "</tbody></table>\n<noscript><p>Each image's maps and histogram lie beside this "
      "page, named after the image: NAME.orientation.tif, NAME.histogram.csv and so "
      "on. Past the first 100 rows the pictures are linked, not "
      "shown.</p></noscript></div></div>\n<script>(function(){var files=[" +
      names + "];" + kScript + "</script>\n</body></html>\n";
  return html;
}

bool PublishReport(const std::vector<ReportImage>& images, const ReportInfo& info,
                   const std::string& folder) {
  return PublishText(platform::JoinPath(folder, "index.html"), ReportHtml(images, info, folder));
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  const std::tm* utc = std::gmtime(&now);  // only the main thread asks
  char text[40] = "";
  if (utc) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", utc);
  return text;
}

}  // namespace strialis::analyse
