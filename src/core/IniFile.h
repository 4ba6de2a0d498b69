#pragma once
// The workstation's settings file in the classic sectioned key=value form.
//
// Every read parses the file as it is on disk at that moment and every write
// goes to disk at once, so two programs (or two windows) sharing the file always
// see each other's changes. Section and key names match without regard to case.
// Lines the program does not touch are kept byte for byte, comments, junk and
// ordering included.

#include "SettingsKeys.h"

#include <QString>

class IniFile {
public:
    explicit IniFile(QString path);

    const QString &path() const { return m_path; }

    // Reads never fail: a missing file, section or key gives the default.
    QString readString(const QString &section, const QString &key, const QString &def) const;
    // A whole number that does not parse reads as the default.
    int readInteger(const QString &section, const QString &key, int def) const;
    // A number with a fraction that does not parse raises ConversionError.
    double readFloat(const QString &section, const QString &key, double def) const;
    // "0" is false, any other number true; "True"/"False" are read too.
    bool readBool(const QString &section, const QString &key, bool def) const;
    bool hasKey(const QString &section, const QString &key) const;
    bool hasSection(const QString &section) const;

    // Raises FileError when the file exists but cannot be read, or the path is no
    // regular file (reads then give defaults; writes are refused).
    void checkUsable() const;

    // Writes create the section and key as needed; a failure raises FileError, and
    // so does a file that exists but cannot be read: writing it would lose the rest.
    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeFloat(const QString &section, const QString &key, double value);
    void writeBool(const QString &section, const QString &key, bool value); // "-1" / "0"

    // The same operations by the key table, with the table's default.
    QString readString(const SettingKey &k) const;
    int readInteger(const SettingKey &k) const;
    double readFloat(const SettingKey &k) const;
    bool readBool(const SettingKey &k) const;
    // Writes by the table use the key's written spelling (Username, LMBatchTypeID).
    void writeString(const SettingKey &k, const QString &value);
    void writeInteger(const SettingKey &k, int value);
    void writeFloat(const SettingKey &k, double value);
    void writeBool(const SettingKey &k, bool value);

    // Whole-number and fraction conversions the settings use, shared with edits
    // that write numbers (they refuse a text these refuse).
    static bool parseInteger(const QString &text, int *out);
    static bool parseFloat(const QString &text, double *out);
    static QString formatFloat(double value);

private:
    QString m_path;
};
