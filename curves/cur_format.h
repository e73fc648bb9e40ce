// The CUR curve files: line-oriented text holding curves (points with a line
// thickness and a colour), text labels, a plot title and two axis legends.
// Owns the writers of every block and the readers that turn a file back into lists.
#pragma once

#include <string>
#include <vector>

#include "containers/grids.h"
#include "system/text_files.h"

namespace strialis {

// The text writer of the stream forms; obtain one for a file with
// platform::TextWriter::Create or ::Append and close it when done.
using CurWriter = platform::TextWriter;

// Writers. SauvegardeCUR writes numbers with the current locale's decimal
// separator, SauvegardeForceDotCUR always with a point. File forms append to fn
// when notnew (creating it if needed) and replace it otherwise; stream forms
// write one block to sw. Both throw platform::IoError when the file cannot be
// opened or written.

// A curve through the points (tabMinute[i], tabIntensity[i]), none when the
// lengths differ; a thickness of 0 is written as 1.
void SauvegardeCUR(const std::string& fn, const VD& tabMinute, const VD& tabIntensity, int _tt,
                   unsigned char tR, unsigned char tG, unsigned char tB, unsigned char tA,
                   bool notnew);
void SauvegardeCUR(CurWriter& sw, const VD& tabMinute, const VD& tabIntensity, int _tt,
                   unsigned char tR, unsigned char tG, unsigned char tB, unsigned char tA);
// The same curve with thickness 2 in opaque black.
void SauvegardeCUR(const std::string& fn, const VD& tabMinute, const VD& tabIntensity, bool notnew);
void SauvegardeCUR(CurWriter& sw, const VD& tabMinute, const VD& tabIntensity);
// A cross of crosssize centred at (Minute, Intensity), drawn as one polyline.
void SauvegardeCUR(const std::string& fn, double crosssize, double Minute, double Intensity,
                   int _tt, unsigned char tR, unsigned char tG, unsigned char tB, unsigned char tA,
                   bool notnew);
void SauvegardeCUR(CurWriter& sw, double crosssize, double Minute, double Intensity, int _tt,
                   unsigned char tR, unsigned char tG, unsigned char tB, unsigned char tA);
// A cross with a horizontal and a vertical size.
void SauvegardeCUR(const std::string& fn, double crosssizeX, double crosssizeY, double Minute,
                   double Intensity, int _tt, unsigned char tR, unsigned char tG, unsigned char tB,
                   unsigned char tA, bool notnew);
void SauvegardeCUR(CurWriter& sw, double crosssizeX, double crosssizeY, double Minute,
                   double Intensity, int _tt, unsigned char tR, unsigned char tG, unsigned char tB,
                   unsigned char tA);
// A text label TX (8-bit text) of size _tt (at least 6) at (posX, posY). The
// size is written with the current locale's separator in both families.
void SauvegardeCUR(const std::string& fn, const std::string& TX, double _tt, unsigned char tR,
                   unsigned char tG, unsigned char tB, unsigned char tA, int type, double posX,
                   double posY, bool notnew);
void SauvegardeCUR(CurWriter& sw, const std::string& TX, double _tt, unsigned char tR,
                   unsigned char tG, unsigned char tB, unsigned char tA, int type, double posX,
                   double posY);
// One bare value line.
void SauvegardeCUR(const std::string& fn, double val, bool notnew);
void SauvegardeCUR(CurWriter& sw, double val);

// The same blocks with a decimal point whatever the locale. The stream form of
// the curve writer also writes a negative thickness as 1.
void SauvegardeForceDotCUR(const std::string& fn, const VD& tabMinute, const VD& tabIntensity,
                           int _tt, unsigned char tR, unsigned char tG, unsigned char tB,
                           unsigned char tA, bool notnew);
void SauvegardeForceDotCUR(CurWriter& sw, const VD& tabMinute, const VD& tabIntensity, int _tt,
                           unsigned char tR, unsigned char tG, unsigned char tB, unsigned char tA);
void SauvegardeForceDotCUR(const std::string& fn, const VD& tabMinute, const VD& tabIntensity,
                           bool notnew);
void SauvegardeForceDotCUR(CurWriter& sw, const VD& tabMinute, const VD& tabIntensity);
void SauvegardeForceDotCUR(const std::string& fn, double crosssize, double Minute, double Intensity,
                           int _tt, unsigned char tR, unsigned char tG, unsigned char tB,
                           unsigned char tA, bool notnew);
void SauvegardeForceDotCUR(CurWriter& sw, double crosssize, double Minute, double Intensity,
                           int _tt, unsigned char tR, unsigned char tG, unsigned char tB,
                           unsigned char tA);
void SauvegardeForceDotCUR(const std::string& fn, double crosssizeX, double crosssizeY,
                           double Minute, double Intensity, int _tt, unsigned char tR,
                           unsigned char tG, unsigned char tB, unsigned char tA, bool notnew);
void SauvegardeForceDotCUR(CurWriter& sw, double crosssizeX, double crosssizeY, double Minute,
                           double Intensity, int _tt, unsigned char tR, unsigned char tG,
                           unsigned char tB, unsigned char tA);
void SauvegardeForceDotCUR(const std::string& fn, const std::string& TX, double _tt,
                           unsigned char tR, unsigned char tG, unsigned char tB, unsigned char tA,
                           int type, double posX, double posY, bool notnew);
void SauvegardeForceDotCUR(CurWriter& sw, const std::string& TX, double _tt, unsigned char tR,
                           unsigned char tG, unsigned char tB, unsigned char tA, int type,
                           double posX, double posY);
void SauvegardeForceDotCUR(const std::string& fn, double val, bool notnew);
void SauvegardeForceDotCUR(CurWriter& sw, double val);

// The plot title. The const char* forms take 8-bit text in the system code
// page, the std::string forms UTF-8 text (passed through that code page).
void SauvegardeCUR(const std::string& fn, const char* titre, bool notnew);
void SauvegardeCUR(CurWriter& sw, const char* titre);
void SauvegardeCUR(const std::string& fn, const std::string& titre, bool notnew);
void SauvegardeCUR(CurWriter& sw, const std::string& titre);

// The x-axis legend, centred or left-aligned; text forms as for the title.
void SauvegardeCURXLegend(const std::string& fn, const char* legendx, bool center, bool notnew);
void SauvegardeCURXLegend(CurWriter& sw, const char* legendx, bool center);
void SauvegardeCURXLegend(const std::string& fn, const std::string& legendx, bool center,
                          bool notnew);
void SauvegardeCURXLegend(CurWriter& sw, const std::string& legendx, bool center);
// The y-axis legend.
void SauvegardeCURYLegend(const std::string& fn, const char* legendy, bool center, bool notnew);
void SauvegardeCURYLegend(CurWriter& sw, const char* legendy, bool center);
void SauvegardeCURYLegend(const std::string& fn, const std::string& legendy, bool center,
                          bool notnew);
void SauvegardeCURYLegend(CurWriter& sw, const std::string& legendy, bool center);

// Readers. They open the file for reading and writing and hold a lock on it
// while they read; they never change it.

// Every curve with at least one x value, and one style entry per curve block.
// True with empty outputs for a missing file; false, outputs untouched, when
// the file cannot be opened and locked or ends inside a curve header.
bool LectureCUR(const std::string& fn, V2D& _tabx, V2D& _taby, VI& _tabt, VUC& _tabR, VUC& _tabG,
                VUC& _tabB, VUC& _tabA);
// The curves alone; the full reader's result.
bool LectureCUR(const std::string& fn, V2D& _tabx, V2D& _taby);
// The first curve, when there is one (otherwise tabx and taby are kept); true.
bool LectureCUR(const std::string& fn, VD& tabx, VD& taby);
// Appends every text label (texts in the system code page) and returns the
// title met on the way; the empty text when the file cannot be read.
std::string LectureTEXTCUR(const std::string& fn, std::vector<std::string>& tabTTX, VD& tabTposX,
                           VD& tabTposY, VI& tabTtype, VD& tabTt, VUC& tabTR, VUC& tabTG,
                           VUC& tabTB, VUC& tabTA);
// The first title, or the empty text.
std::string LectureTITRECUR(const std::string& fn);
// The last title and legends of the file, with their centring; outputs without
// a block in the file are kept. Always true.
bool LectureXYLEGENDTITRECUR(const std::string& fn, std::string& Titre, std::string& XLegend,
                             std::string& YLegend, bool& xcenter, bool& ycenter);

}  // namespace strialis
