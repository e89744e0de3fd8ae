#pragma once

#include <QString>

// Where the settings and work folders of the program lie: below the
// executable's folder, or, when a file "METAFRAME" stands beside the
// executable (a shared terminal server installation), below USERS/<user>/
// there, one set of folders for each user. Names are looked up without regard
// to letter case. Every result ends with "/".

// The executable's folder with a trailing "/".
QString gloOrvelLib_GetExeFolder();

// True when the file METAFRAME stands in the executable's folder.
bool gloOrvelLib_IsMetaFrame();

// The folder Sub ("SetUp", "GRD", "LOG", "ERRLOG", "ERRHTML"), created when
// missing. Beside the executable a folder that cannot be created raises
// EFolderError; under METAFRAME creation failures are left for the first
// file write to report. A user name that cannot be a folder name ("..",
// one with "/") raises EFolderError; an unknown user adds no level.
QString gloOrvelLib_GetUserFolder(const QString& Sub);

// The GRD folder: the per-program ini files with window positions and grid settings.
QString gloOrvelLib_GetGRDFolder();

// The per-program ini file of the GRD folder: the executable's file name with
// the extension ".ini".
QString gloOrvelLib_GetFormIniFileName();
