#pragma once

#include <QByteArray>
#include <QString>

#include "qtxcommon/import_run_record.h"

// The rest and check files imported, noted in the error log's folder
// (".qtximported": one line of name, SHA-256 and time each) so that none is
// imported twice, by any program sharing the folder. Whether the file Name
// of content Digest was imported (When: at what time, "yyyy/mm/dd hh:nn:ss");
// Error when the note cannot be read.
// Left gets the rest and check files that import wrote, when it noted them
// (Known).
struct TImportLeft
{
    bool Known = false;
    QString RestPath;  // empty: none was written
    QString CheckPath;
};
bool RestFileImportedBefore(const QString& Folder, const QString& Name, const QByteArray& Digest,
                            QString* When = nullptr, QString* Error = nullptr, TImportLeft* Left = nullptr);
// Whether a rest or check file of that name was imported, whatever its
// content (corrected before its import, say); false when the note cannot be
// read. Left as above (of the last such import that noted them).
bool RestFileNameImportedBefore(const QString& Folder, const QString& Name, TImportLeft* Left = nullptr);
// Notes its import, under the note's lock and synced: false when it was
// noted already (When) or cannot be noted (Error).
bool NoteRestFileImport(const QString& Folder, const QString& Name, const QByteArray& Digest,
                        QString* When = nullptr, QString* Error = nullptr);
// Notes, beside the import of the file Name of content Digest (noted
// before), the rest and check files it wrote (empty: none), so that a
// refusal to import it again names them, on any PC sharing the folder.
// False (Error) when it could not be noted.
bool NoteRestFileLeft(const QString& Folder, const QString& Name, const QByteArray& Digest, const QString& RestPath,
                      const QString& CheckPath, QString* Error = nullptr);

// The settings of the run that wrote the rest or check file Name, from its
// note in Folder (".<Name>.settings": a first line "qtx-settings<TAB>1", then
// "setting<TAB><key><TAB><value>" each, percent-encoded, then the ranks
// carried, "rank<TAB><sha-256 hex><TAB><rank>,<rank>..." each). Read within
// bounds (a regular file of at most 32 MiB, 64 settings, and ranks of at
// most 4,194,304 rows). False without
// an Error when there is no note (a file that no run of this folder wrote,
// or one of a run without settings); false with the note's path and why
// when it cannot be read or does not read as written.
bool ReadRunSettings(const QString& Folder, const QString& Name, TRunSettings& Settings, QString* Error = nullptr);
// The path of that note.
QString RunSettingsNotePath(const QString& Folder, const QString& Name);
