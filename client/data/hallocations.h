#pragma once

#include <QString>
#include <QStringList>

// The hall location codes staff may scan or pick: the codes in HALLOCATIES.TXT in the program's folder, in
// the file's order, or R01 .. R99 when that file does not exist.
QStringList LoadHallLocations();
// The codes of a location file's text: separated by commas, blanks and line breaks; a code in double quotes
// may hold blanks ("" inside quotes is one quote). Empty codes are dropped.
QStringList ParseHallLocations(const QString &text);
// The built-in list R01 .. R99.
QStringList DefaultHallLocations();
// True when `code` equals an entry of `list` without regard to case.
bool IsValidHallLocation(const QStringList &list, const QString &code);
