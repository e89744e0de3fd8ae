#pragma once

// The user's guide the guide's tests read (QTX_USER_GUIDE names another,
// as scripts/guide-probes gives them a copy with one claim made false), and
// the text of a file of the source tree.

#include <QFile>
#include <QString>

inline QString GuidePath()
{
    return qEnvironmentVariableIsSet("QTX_USER_GUIDE") ? qEnvironmentVariable("QTX_USER_GUIDE")
                                                       : QStringLiteral(QTX_SOURCE_DIR "/docs/USER-GUIDE.md");
}

// A file's text as UTF-8; empty when it cannot be read.
inline QString ReadText(const QString& Path)
{
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
