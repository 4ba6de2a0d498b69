#pragma once
// The scratch list of text lines that long runs fill (error and fault lists,
// reports) and that the extraction window shows and saves as a CSV file.

#include "core/Prompt.h"

#include <QObject>
#include <QStringList>

class ExtractList : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QStringList &lines() const { return m_lines; }
    void clear();
    void append(const QString &line);
    // A line sent as a message: a message without text is ignored.
    void post(const QString *line);
    // Writes the lines as a text file; raises FileError.
    void saveTo(const QString &path) const;
    // The save dialog the list is offered in ("Csv Extraction"), proposing a name.
    static FileChoice SaveChoice(const QString &fileName = QString());

Q_SIGNALS:
    void changed();

private:
    QStringList m_lines;
};
