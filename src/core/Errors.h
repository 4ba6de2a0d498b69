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

// A write the stored data does not take (a line for a document that another
// workstation closed meanwhile): nothing was written, and the text tells the
// person why. Raised from inside a write (a dataset's post); windows that call
// the write directly get the same refusal as a value (see DocumentWrites.h).
class WriteRefused : public MostrelError {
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
    explicit DatabaseError(const QString &message, int code = 0, bool duringCommit = false)
        : MostrelError(message), m_code(code), m_duringCommit(duringCommit) {}
    int code() const noexcept { return m_code; }
    // A deadlock: the server rolled the unit of work back, so it may simply be run
    // again. (A lock wait that timed out is not retried: each try would wait as long.)
    bool retryable() const noexcept { return m_code == 1213; }
    // A row with the same unique key is there (or was written meanwhile, on a
    // cluster also through another node).
    bool duplicateKey() const noexcept { return m_code == 1062; }
    // Another connection held a row or table this statement needed for longer than
    // the session's lock wait; the connection itself is fine.
    bool lockWaitTimeout() const noexcept { return m_code == 1205; }
    // The server went away (restarted, stopped answering, link dropped): an open
    // unit of work is lost with it, and the connection is opened again at the next
    // statement outside a unit of work.
    bool connectionLost() const noexcept { return IsConnectionLostCode(m_code); }
    // The connection was lost while a unit of work was being committed: the server
    // may or may not have committed it.
    bool duringCommit() const noexcept { return m_duringCommit; }

    static bool IsConnectionLostCode(int code) noexcept
    {
        // 2006 gone away, 2013 lost during a query, 2055 lost at reading, 1927
        // connection killed, 1053 server shutting down.
        return code == 2006 || code == 2013 || code == 2055 || code == 1927 || code == 1053;
    }

private:
    int m_code = 0;
    bool m_duringCommit = false;
};
