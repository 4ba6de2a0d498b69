/*
 * Reads and edits the settings file as a list of raw lines, with nothing cached between calls.
 * Each lookup goes through readBytes, readLines and find; the typed reads build on readString, and
 * the typed writes on writeString, which changes or adds one line and has writeLines replace the
 * whole file. Reads treat an unusable file as empty, while writes refuse it, since the lines they
 * could not read would be lost. The SettingKey overloads only unpack the table entry and call the
 * text versions.
 */
#include "IniFile.h"

#include "TextUtils.h"

#include "Errors.h"

#include <QFile>
#include <QLocale>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One line of the file as stored: its text without the line ending, and the ending.
struct RawLine {
    QByteArray text;
    // Empty when the last line has no line break; joining text and eol of all lines gives back the
    // file's exact bytes.
    QByteArray eol;
};

// The file's bytes. A missing file is empty; a file that exists but cannot be
// read, or a path that is no regular file (a folder, a FIFO that would block the
// reader), gives a problem text instead.
QByteArray readBytes(const QString &path, QString *problem)
{
    const QByteArray name = QFile::encodeName(path);
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before fstat could reject it.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // A missing file sets no problem, so callers can tell it from one that cannot be read.
        if (errno != ENOENT)
            *problem = QStringLiteral("The settings file \"%1\" cannot be read: %2.")
                           .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return {};
    }
    QByteArray all;
    struct stat st {};
    // Asks the open descriptor, not the path, so the check and the reads below concern the same
    // file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *problem = QStringLiteral("The settings file \"%1\" is not a regular file.").arg(path);
    } else {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                all.append(buffer, n);
                continue;
            }
            // A signal interrupted the read before any byte came; try again.
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                *problem = QStringLiteral("The settings file \"%1\" cannot be read: %2.")
                               .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
            break;
        }
    }
    ::close(fd);
    // After a read error this may hold part of the file; readLines drops it because the problem
    // text is set.
    return all;
}

// The lines of the file; with problem set, of an unusable file none at all.
QList<RawLine> readLines(const QString &path, QString *problem = nullptr)
{
    QList<RawLine> lines;
    QString why;
    const QByteArray all = readBytes(path, &why);
    if (problem)
        *problem = why;
    if (!why.isEmpty())
        return lines; // every read gives its default
    // "a=1\r\nb=2" gives "a=1" with "\r\n" and "b=2" with no ending. A final line break adds no
    // empty line after it.
    qsizetype start = 0;
    while (start < all.size()) {
        qsizetype nl = all.indexOf('\n', start);
        RawLine line;
        if (nl < 0) {
            line.text = all.mid(start);
            start = all.size();
        } else {
            line.text = all.mid(start, nl - start);
            line.eol = "\n";
            start = nl + 1;
        }
        // The carriage return moves to the ending, so it never becomes part of a value.
        if (line.text.endsWith('\r')) {
            line.text.chop(1);
            line.eol.prepend('\r');
        }
        lines.append(line);
    }
    return lines;
}

// Blanks around either name are ignored, so "Port = 5" is found as "Port".
bool sameName(const QByteArray &raw, const QString &name)
{
    return QString::fromUtf8(raw.trimmed()).compare(name.trimmed(), Qt::CaseInsensitive) == 0;
}

// "[Name]" gives Name; anything else gives a null array.
QByteArray sectionName(const QByteArray &text)
{
    const QByteArray t = text.trimmed();
    if (!t.startsWith('['))
        return {};
    const qsizetype close = t.indexOf(']');
    if (close < 0)
        return {};
    const QByteArray name = t.mid(1, close - 1);
    // "[]" is a section with an empty name. It must not come back null, which means "no header" to
    // find.
    return name.isNull() ? QByteArray("") : name;
}

bool isComment(const QByteArray &text)
{
    const QByteArray t = text.trimmed();
    return t.startsWith(';') || t.startsWith('#');
}

// Indexes into the list given to find, -1 for not found. Inserting a line makes the later ones
// stale.
struct Lookup {
    qsizetype sectionLine = -1; // header of the first section of that name
    qsizetype keyLine = -1;     // line holding the key, first occurrence
    qsizetype lastInSection = -1; // last non-blank line of that first section
};

// Goes through the file once. When a section name occurs several times, the key is looked for in
// all of them and the first hit wins, but new keys go to the first section. Lines before the first
// header belong to no section and are never matched.
Lookup find(const QList<RawLine> &lines, const QString &section, const QString &key)
{
    Lookup r;
    bool inSection = false;
    bool inFirst = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray &text = lines[i].text;
        const QByteArray sec = sectionName(text);
        if (!sec.isNull()) {
            inSection = sameName(sec, section);
            inFirst = inSection && r.sectionLine < 0;
            if (inFirst) {
                r.sectionLine = i;
                r.lastInSection = i;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (inFirst && !text.trimmed().isEmpty())
            r.lastInSection = i;
        if (isComment(text))
            continue;
        // The first "=" divides key from value; later ones belong to the value.
        const qsizetype eq = text.indexOf('=');
        if (eq < 0 || r.keyLine >= 0)
            continue;
        if (sameName(text.left(eq), key))
            r.keyLine = i;
    }
    return r;
}

// The first ending found sets the style for added lines, so a file with "\r\n" keeps it; an empty
// file gets "\n".
QByteArray eolOf(const QList<RawLine> &lines)
{
    for (const RawLine &l : lines)
        if (!l.eol.isEmpty())
            return l.eol;
    return "\n";
}

QByteArray oneLine(const QString &value)
{
    // A value is one line of the file: a line break in it would start a new key.
    QString v = value;
    // Each character is replaced by itself, so "a\r\nb" becomes "a" and "b" with two blanks
    // between.
    v.replace(QLatin1Char('\r'), QLatin1Char(' '));
    v.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return v.toUtf8();
}

void writeLines(const QString &path, const QList<RawLine> &lines)
{
    QByteArray out;
    for (const RawLine &l : lines)
        out += l.text + l.eol;
    QSaveFile f(path);
    // QSaveFile writes a temporary file and renames it on commit. The fallback writes the file in
    // place where the folder does not let a temporary one be created; the replacement is then not
    // a single step.
    f.setDirectWriteFallback(true);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit())
        throw FileError(QStringLiteral("Cannot write the settings file \"%1\": %2").arg(path, f.errorString()));
}

} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    const QList<RawLine> lines = readLines(m_path);
    const Lookup r = find(lines, section, key);
    if (r.keyLine < 0)
        return def;
    const QByteArray &text = lines[r.keyLine].text;
    // The value is returned untrimmed, and "Port=" gives empty text, not the default, because the
    // key exists.
    return QString::fromUtf8(text.mid(text.indexOf('=') + 1));
}

bool IniFile::hasKey(const QString &section, const QString &key) const
{
    // True for a key with an empty value too, which readString alone cannot tell from a missing
    // key with an empty default.
    return find(readLines(m_path), section, key).keyLine >= 0;
}

bool IniFile::hasSection(const QString &section) const
{
    return find(readLines(m_path), section, QString()).sectionLine >= 0;
}

// On failure *out keeps its value; a null out only tests the text. Base 10 is fixed, so "010" is
// 10 and "0x10" is refused.
bool IniFile::parseInteger(const QString &text, int *out)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    if (ok && out)
        *out = v;
    return ok;
}

bool IniFile::parseFloat(const QString &text, double *out)
{
    const QString t = text.trimmed();
    bool ok = false;
    // The C locale goes first, so "1.5" means the same on every workstation; the system's own
    // notation is tried only when that fails.
    double v = QLocale::c().toDouble(t, &ok);
    if (!ok)
        v = QLocale::system().toDouble(t, &ok);
    if (ok && out)
        *out = v;
    return ok;
}

QString IniFile::formatFloat(double value)
{
    return FloatText(value);
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    int v = def;
    // A missing key gives empty text, which does not parse, so it ends at the default like a bad
    // number.
    return parseInteger(readString(section, key, QString()), &v) ? v : def;
}

double IniFile::readFloat(const QString &section, const QString &key, double def) const
{
    const QString text = readString(section, key, QString());
    // Only a missing or empty value takes the default; other text that does not parse raises.
    if (text.isEmpty())
        return def;
    double v = def;
    if (!parseFloat(text, &v))
        throw ConversionError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return v;
}

bool IniFile::readBool(const QString &section, const QString &key, bool def) const
{
    const QString text = readString(section, key, QString()).trimmed();
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    // Any number but 0 is true, including the -1 that writeBool stores. Other words, such as
    // "yes", give the default.
    int v = 0;
    return parseInteger(text, &v) ? v != 0 : def;
}

void IniFile::checkUsable() const
{
    QString problem;
    // The lines are thrown away; only the problem counts. A missing file passes, as a write can
    // create it.
    readLines(m_path, &problem);
    if (!problem.isEmpty())
        throw FileError(problem + QStringLiteral(" Nothing was written to it."));
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    // A file that cannot be read would be replaced by the one key written here.
    QString problem;
    QList<RawLine> lines = readLines(m_path, &problem);
    if (!problem.isEmpty())
        throw FileError(problem + QStringLiteral(" Nothing was written to it."));
    const Lookup r = find(lines, section, key);
    const QByteArray eol = eolOf(lines);
    if (r.keyLine >= 0) {
        QByteArray &text = lines[r.keyLine].text;
        // Everything up to the "=" stays as the file has it: writing 5 over "port = 1" gives "port
        // =5".
        text = text.left(text.indexOf('=') + 1) + oneLine(value);
    } else {
        const QByteArray entry = key.toUtf8() + '=' + oneLine(value);
        // Otherwise a line added after it would run on from it, as in "a=1b=2".
        if (!lines.isEmpty() && lines.last().eol.isEmpty())
            lines.last().eol = eol; // the file ended without a line break
        if (r.sectionLine >= 0) {
            lines.insert(r.lastInSection + 1, RawLine{entry, eol});
        } else {
            lines.append(RawLine{'[' + section.toUtf8() + ']', eol});
            lines.append(RawLine{entry, eol});
        }
    }
    writeLines(m_path, lines);
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeFloat(const QString &section, const QString &key, double value)
{
    writeString(section, key, formatFloat(value));
}

void IniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("-1") : QStringLiteral("0"));
}

namespace {
QString name(const char *s) { return QString::fromLatin1(s); }
}

QString IniFile::readString(const SettingKey &k) const
{
    return readString(name(k.section), name(k.key), name(k.def));
}

int IniFile::readInteger(const SettingKey &k) const
{
    // The table holds defaults as text; one that is no whole number becomes 0.
    return readInteger(name(k.section), name(k.key), name(k.def).toInt());
}

double IniFile::readFloat(const SettingKey &k) const
{
    return readFloat(name(k.section), name(k.key), name(k.def).toDouble());
}

bool IniFile::readBool(const SettingKey &k) const
{
    // Only the exact text "0" makes the default false.
    return readBool(name(k.section), name(k.key), name(k.def) != QLatin1String("0"));
}

void IniFile::writeString(const SettingKey &k, const QString &value)
{
    // The written spelling shows only on a new line; a matching line keeps the spelling it has.
    writeString(name(k.section), name(k.writeKey()), value);
}

void IniFile::writeInteger(const SettingKey &k, int value)
{
    writeInteger(name(k.section), name(k.writeKey()), value);
}

void IniFile::writeFloat(const SettingKey &k, double value)
{
    writeFloat(name(k.section), name(k.writeKey()), value);
}

void IniFile::writeBool(const SettingKey &k, bool value)
{
    writeBool(name(k.section), name(k.writeKey()), value);
}
