#pragma once
// Two connected pseudo terminals made by socat, standing in for a serial cable:
// what the program writes to writeEnd() is read back here from the other end.

#include <QByteArray>
#include <QProcess>
#include <QString>

class PtyPair {
public:
    // Starts socat with the links <folder>/<name>-a and <folder>/<name>-b; fails the test when it cannot.
    PtyPair(const QString &folder, const QString &name);
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    bool ready() const { return m_readFd >= 0; }
    // The device the program opens (a link to the pseudo terminal).
    QString writeEnd() const { return m_a; }
    // Everything that arrived at the other end: waits up to waitMs for the first
    // byte, then until the line has been quiet for a moment.
    QByteArray take(int waitMs = 3000);

private:
    QProcess m_socat;
    QString m_a;
    QString m_b;
    int m_holdFd = -1; // keeps the writing end open, so socat does not end when the program closes it
    int m_readFd = -1;
};
