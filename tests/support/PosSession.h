#pragma once
// A point-of-sale session for tests: a fresh schema, a settings file, a registry
// store and the shared data module connected and logged in as a user of the
// chosen rights level.

#include "core/DataFrm2.h"
#include "support/QtPrinters.h"
#include "support/ScriptedPrompt.h"
#include "support/TestSchema.h"

#include <QTemporaryDir>

#include <memory>

class PosSession {
public:
    // host: the server of the schema (empty: the local test server).
    explicit PosSession(const QString &host = QString());
    ~PosSession();

    TestSchema schema;
    QTemporaryDir folder;      // start folder, registry store
    ScriptedPrompt prompt;
    std::unique_ptr<TDataForm2> dm;

    QString settingsPath() const { return schema.settingsPath(); }
    IniFile &settings() { return dm->settings(); }

    // Connects the data module with the administrator login (user and counter
    // datasets open), as the main window does at start.
    void connect();
    // Adds a program user (hashed password) and returns its Nr.
    qlonglong addUser(const QString &name, const QString &password, int rights);
    // connect() if needed, then logs the user in; fails the test when refused.
    void login(const QString &name, const QString &password);
    // A user of the given level logged in (made on first use).
    void loginAs(int rights);
};
