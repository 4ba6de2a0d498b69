// The point of sale. The data module comes first and lives for the whole run,
// then the main window and the windows that exist from the start; the screens of
// the subsystems are attached to the main window's launchers here.

#include "core/DataFrm.h"
#include "core/DataFrm2.h"
#include "core/ExtractList.h"
#include "core/ui/ExtractFrm.h"
#include "core/ui/MainFrm.h"
#include "core/ui/QtPrompt.h"
#include "core/ui/UserFrm.h"
#include "stock/ui/StockScreens.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VorpellPOS"));

    TDataForm2 dm;
    QtPrompt prompt;
    ExtractList extract;
    TMainForm mainForm(dm, prompt, extract);
    prompt.setParent(&mainForm);
    TExtractForm extractForm(extract, prompt, &mainForm);
    TDataForm hq;
    TUserForm userForm(dm, hq, prompt, &mainForm);

    mainForm.setOpener(QStringLiteral("Setup"), [&](const QString &) { userForm.exec(); });
    AttachStockScreens(mainForm, dm, prompt);

    int exitCode = 0;
    QObject::connect(&mainForm, &TMainForm::terminateRequested, &app, [&](int code) {
        exitCode = code;
        QCoreApplication::exit(code);
    });
    mainForm.show();
    if (mainForm.terminated()) // the start failed before the event loop ran
        return exitCode;
    const int rc = app.exec();
    return exitCode ? exitCode : rc;
}
