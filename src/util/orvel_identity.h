#pragma once

#include <QString>
#include <QStringList>

class IOrvelDataSet;

// Who is working where, for the login request and the audit columns. Every
// value is asked of the system anew on each call (through the identity seam);
// a value that cannot be determined is an empty text.

QString gloOrvelLib_GetComputerName();
// "AA-BB-CC-DD-EE-FF" of the connected network adapter, or empty.
QString gloOrvelLib_GetMacAddress();
QString gloOrvelLib_GetWindowsUserName();
// The executable's file name with extension, without folder.
QString gloOrvelLib_GetExeFileName();
// "major.minor.release.build".
QString gloOrvelLib_GetExeVersion();

// The PC's own id, which its import runs' records name: 32 lower-case
// hexadecimal digits of the SHA-256 of the system's machine id
// (IMachineIdentity::SystemMachineId) and of an id made at the program's
// first start and kept in its SetUp folder (".qtxinstallid", mode 0600,
// created once and never replaced), so that two installations sharing even
// the system's id (a copied disk) differ. A kept id that does not read as
// one counts as none. Empty when neither id can be had.
QString gloOrvelLib_GetMachineId();

// The number of this installation's next import run: counting up from 1,
// kept beside the install id in its SetUp folder (".qtxrunno", under its
// lock, synced), so that with gloOrvelLib_GetMachineId and the host name a
// run is named once whatever file name and second two PCs share. 0 when it
// cannot be kept (the run is then named without a number).
quint64 gloOrvelLib_NextRunNumber();

// The command-line parameters after the program name.
QStringList gloOrvelLib_CommandLineParams();

// The operator code of the login: the first command-line parameter in the
// site's operator-code format.
QString gloOrvelLib_GetLoginTantoCD();
QString gloOrvelLib_GetLoginTantoCD(const QStringList& Params);

// Code in the site's operator-code format (the settings' TantoCDLength, at
// least 6; TantoCDJustify; TantoCDBlock, 1 filling with "0", else blanks):
// justify 1 cuts the code to the length; justify 0 and 2 fill a plain number
// on the left up to the length, and justify 2 fills any other code on the
// left with blanks; other justify values give the empty text.
QString gloOrvelLib_FormatTantoCD(const QString& Code);

// Fills those of the INP.../UPD... audit parameters (computer name, MAC
// address, user name, executable, version, login operator code) that the
// dataset's query has. A nullptr dataset is ignored.
void gloOrvelLib_SetAuditParams(IOrvelDataSet* DataSet);

// True when a command-line parameter equals Switch as a whole; with
// IgnoreCase both are compared in upper case (ASCII letters).
bool gloOrvelLib_HasParam(const QString& Switch, bool IgnoreCase);
bool gloOrvelLib_HasParam(const QString& Switch, bool IgnoreCase, const QStringList& Params);
