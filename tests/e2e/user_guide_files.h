#pragma once

// The user's guide the guide's tests read (QTX_USER_GUIDE names another,
// as scripts/guide-probes gives them a copy with one claim made false), and
// the text of a file of the source tree.

#include <QFile>
#include <QRegularExpression>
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

// The sentence around the place At of a text: from the end of the sentence
// before it to the next End (a sentence's end, as each check reads one).
inline QString SentenceAround(const QString& Text, qsizetype At, const QRegularExpression& End)
{
    qsizetype from = 0;
    for (auto it = End.globalMatch(Text); it.hasNext();) {
        const auto m = it.next();
        if (m.capturedEnd() > At)
            return Text.mid(from, m.capturedEnd() - from);
        from = m.capturedEnd();
    }
    return Text.mid(from);
}
