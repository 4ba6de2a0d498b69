#pragma once
// Errors raised below the windows. Logic throws them by value; windows (or the
// prompt implementation) show their text.

#include <QString>
#include <stdexcept>

class MostrelError : public std::runtime_error {
public:
    explicit MostrelError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

// A text that should have been a number ("'abc' is not a valid integer value").
class ConversionError : public MostrelError {
public:
    using MostrelError::MostrelError;
};

// A file that could not be read or written; the text names the file and the cause.
class FileError : public MostrelError {
public:
    using MostrelError::MostrelError;
};

// A protected secret that cannot be turned back into clear text.
class SecretError : public MostrelError {
public:
    using MostrelError::MostrelError;
};

// A statement or connection refused by the database; carries the server's text
// and its error number (0 when the refusal did not come from the server).
class DatabaseError : public MostrelError {
public:
    explicit DatabaseError(const QString &message, int code = 0) : MostrelError(message), m_code(code) {}
    int code() const noexcept { return m_code; }
    // A deadlock or a lock wait that timed out: the unit of work may simply be run again.
    bool retryable() const noexcept { return m_code == 1213 || m_code == 1205; }

private:
    int m_code = 0;
};
