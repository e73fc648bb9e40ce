// Readers of the text files that laboratory instruments and their software
// export (ARW, column files, thermogravimetry, ASC, chromatography, TPD, PVA,
// matrices), the ARW writer, and two hand-over conversions of VD.
#pragma once

#include <memory>
#include <string>

#include "containers/grids.h"

namespace strialis {

// Readers open files for reading only and take no lock. A file that exists but
// cannot be opened or read, and a file that cannot be created, throw
// platform::IoError; every file opened is closed on every path. Numbers are
// read with the three attempts (current locale, French, English) unless said.

// Writes one line "x;y" per point in the general format with the current
// locale's decimal separator; no point when the lengths differ.
void SauvegardeARW(const std::string& fn, const VD& tabMinute, const VD& tabIntensity);
// Reads an ARW file (with or without its SampleName header) into the two
// lists; returns the sample name, empty without a header or a file.
std::string LectureARW(const std::string& fn, VD& _tabMinute, VD& _tabIntensity);
// Columns colonneX and colonneY of the lines after the first line holding
// StartTag (all lines when StartTag is empty), split at sep. False when the tag
// is missing; true for a missing file. X and Y are emptied first.
bool LectureColonneFromFile(const std::string& fn, int colonneX, VD& X, int colonneY, VD& Y,
                            const std::string& StartTag, char sep);
// The last two columns of the data after StartTag, keeping the points whose x
// is not below timestart; lists timestart and every x kept in "taille.txt" in
// the current working directory.
bool LectureColonneFromFile_format2(const std::string& fn, VD& X, VD& Y,
                                    const std::string& StartTag, char sep, double timestart);
// Thermogravimetry exports: the sample mass M0 and temperature (or time),
// mass and mass-derivative columns. X is emptied first; Y and DY are appended to.
bool LectureThermoGravitometrieFORMAT1(const std::string& fn, double& M0, VD& X, VD& Y, VD& DY);
bool LectureThermoGravitometrieFORMAT2(const std::string& fn, double& M0, VD& X, VD& Y, VD& DY);
// nbCol picks the mass field (2 × nbCol) and the Y and DY column (nbCol).
bool LectureThermoGravitometrieFORMAT3(const std::string& fn, double& M0, VD& X, VD& Y, VD& DY,
                                       int nbCol);
// A detector export: the values after its acquisition header, scaled by the
// header's multipliers; X is emptied first, Y appended to.
bool LectureASC(const std::string& fn, VD& X, VD& Y);
// The first and third tab-separated columns of a chromatography export. True.
bool LectureTXTCHROMELEONEXPORT(const std::string& fn, VD& _tabMinute, VD& _tabIntensity);
// Appends one row per line after StartTag, holding the readable fields split
// at sep; prints the first data line to the console.
bool LectureMaskFromTXTFile(const std::string& fn, V2D& X, const std::string& StartTag, char sep);
// A TPD of ammonia export: first and last columns of the data; returns the
// temperature range of its header, empty when the file or its marker is missing.
std::string LectureTXTTPDEXPORT(const std::string& fn, VD& X, VD& Y);
// A two-channel recorder export: the channels into tabY and tabY2, and their
// index into tabX. True.
bool LecturePVA(const std::string& fn, VD& tabX, VD& tabY, VD& tabY2);

// A plain array holding the values of T, owned by the caller.
std::unique_ptr<double[]> ToArray(const VD& T);
// A growable list holding the values of T.
VD ToList(const VD& T);

}  // namespace strialis
