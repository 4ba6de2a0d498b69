// dbsetup: the schema installer. Without arguments it opens its window; with
// --unattended it runs the same install for scripts, the administrator password
// read as one line from standard input (never from the command line, where every
// user of the machine could read it).

#include "core/ui/GuardedApplication.h"
#include "core/ui/QtPrompt.h"
#include "schema/Installer.h"
#include "schema/ui/InstallFrm.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace {

// Converted with fromLatin1 for the help text, so it must stay within Latin-1 characters.
const char *const kDescription =
    "Creates the Mostrel schema on a MariaDB server, or brings an existing one up to date.\n"
    "Without arguments the \"Database Install\" window opens.\n"
    "\n"
    "Unattended:  dbsetup --unattended --login NAME --ip ADDRESS [--schema NAME]\n"
    "reads the administrator password as one line from standard input and works in the\n"
    "current folder (vorpellPOS.ini is written there when the schema is created).\n"
    "It prints nothing on success and exits 0; on failure it prints the message on\n"
    "standard error and exits 1 (2 for wrong arguments).";

// Looks through the raw arguments before any application object exists, because the answer decides
// which kind main creates. Only exact spellings count; anything else goes to the window branch.
bool WantsConsole(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--unattended" || a == "--help" || a == "-h" || a == "-?" || a == "--help-all"
            || a == "--version" || a == "-v")
            return true;
    }
    return false;
}

// Returns the exit code for wrong arguments, so callers can report and leave in one statement.
int UsageError(const QString &text)
{
    std::fprintf(stderr, "dbsetup: %s\nTry \"dbsetup --help\".\n", qPrintable(text));
    return 2;
}

// One line from standard input, without its line end; false when there is none.
// On a terminal the typed text is not echoed.
bool ReadPasswordLine(QString *password)
{
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        // Only the echo is switched off; line editing stays with the terminal, so backspace still
        // works while typing.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        // Goes to standard error, as does the line break below, so standard output stays empty.
        std::fputs("Password: ", stderr);
    }
    std::string line;
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // The user's Enter was not echoed either, so the cursor is moved to a new line here.
        std::fputs("\n", stderr);
    }
    // Tested only after the terminal has been dealt with, so input that ends early does not return
    // with the echo still off. An empty line is not a failure: it gives an empty password.
    if (!got)
        return false;
    // getline removes only the line feed, so a line piped with CR LF would keep its CR as part of
    // the password. Spaces are kept.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    *password = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    return true;
}

int RunUnattended(const QCoreApplication &app)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QString::fromLatin1(kDescription));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption unattended(QStringLiteral("unattended"), QStringLiteral("Install without the window."));
    const QCommandLineOption login(QStringLiteral("login"), QStringLiteral("MySQL administrator login."),
                                   QStringLiteral("NAME"));
    const QCommandLineOption ip(QStringLiteral("ip"), QStringLiteral("Address of the MySQL server."),
                                QStringLiteral("ADDRESS"));
    const QCommandLineOption schema(QStringLiteral("schema"), QStringLiteral("Schema name (default: vorpell)."),
                                    QStringLiteral("NAME"), QStringLiteral("vorpell"));
    parser.addOptions({unattended, login, ip, schema});
    // parse() rather than process(), which would print the error and exit by itself with code 1;
    // this way wrong arguments end with 2.
    if (!parser.parse(app.arguments()))
        return UsageError(parser.errorText());
    // Help and version come before the check for required options, so "dbsetup --help" works
    // alone. Both calls end the process and do not return.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty())
        return UsageError(QStringLiteral("unexpected argument \"%1\".").arg(parser.positionalArguments().first()));
    if (!parser.isSet(login) || !parser.isSet(ip))
        return UsageError(QStringLiteral("--unattended needs --login and --ip."));

    // The password starts empty and is read only once the arguments have been accepted, so a
    // mistyped command fails without asking for it.
    InstallRequest request{parser.value(login), QString(), parser.value(schema), parser.value(ip),
                           DefaultSettingsPath()};
    if (!ReadPasswordLine(&request.password))
        return UsageError(QStringLiteral("no password line on standard input."));
    try {
        InstallDatabase(request);
    } catch (const InstallError &e) {
        // Converted to the locale's encoding, so accented letters show correctly on the console.
        std::fprintf(stderr, "%s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Set before either branch, since the parser's version output uses both the name and the
    // version.
    QCoreApplication::setApplicationName(QStringLiteral("dbsetup"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MOSTREL_VERSION));
    if (WantsConsole(argc, argv)) {
        // No window: runs where there is no display.
        QCoreApplication app(argc, argv);
        return RunUnattended(app);
    }
    GuardedApplication app(argc, argv); // takes Qt's own options (-platform, -style) out of the arguments
    // With Qt's options removed only the program name may remain, so a size above 1 means an
    // argument nobody takes.
    if (app.arguments().size() > 1)
        return UsageError(QStringLiteral("unexpected argument \"%1\".").arg(app.arguments().at(1)));
    QtPrompt prompt;
    TInstallForm form(prompt);
    // The form needs the prompt in its constructor, so the prompt is made first and gets its
    // parent window afterwards.
    prompt.setParent(&form);
    app.setPrompt(&prompt);
    form.show();
    const int rc = app.exec();
    // app was created before prompt and so is destroyed after it; clearing the pointer keeps app
    // from holding a prompt that no longer exists.
    app.setPrompt(nullptr);
    return rc;
}
