#pragma once
// The sale screen as a cashier meets it: shown and active on the test's X server,
// with the program's real message boxes (answered through `boxes`) and keys typed
// into whatever control has the focus.

#include "core/Database.h"
#include "core/print/PrintTarget.h"
#include "core/ui/DBGrid.h"
#include "pos/ui/InvoiceFrm.h"
#include "support/DeskPrompt.h"
#include "support/MessageBoxes.h"
#include "support/PosSession.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

class SaleScreenFixture : public ::testing::Test {
protected:
    // host: the server of the session's schema (empty: the local test server).
    explicit SaleScreenFixture(const QString &host = QString()) : s(host) {}

    PosSession s;
    DeskPrompt prompt;
    MessageBoxes boxes;
    QTemporaryDir dir;
    PdfFileTarget pdf{dir.filePath(QStringLiteral("printed.pdf"))};
    QStringList outputs; // what was handed to the drawer and the printers, in order
    std::unique_ptr<TInvoiceForm> form;

    void TearDown() override { form.reset(); }

    // The screen for a user of that level. recordOutputs: the drawer and printers
    // are replaced by a record in `outputs`; otherwise the workstation's own.
    TInvoiceForm &open(int rights = 3, bool recordOutputs = true)
    {
        s.loginAs(rights);
        form = std::make_unique<TInvoiceForm>(*s.dm, prompt, pdf);
        prompt.setParent(form.get());
        if (recordOutputs)
            form->setOutputs({[this](qlonglong, const PrintInputs &in, bool print) {
                                  outputs << QStringLiteral("%1 paid %2").arg(print ? QStringLiteral("receipt") : QStringLiteral("drawer only"),
                                                                            (in.firstTender + in.secondTender).toString());
                              },
                              [this](qlonglong, const PrintInputs &) { outputs << QStringLiteral("quote"); }});
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        return *form;
    }
    // A mouse click on a control, once no box is open.
    static void click(QWidget *w)
    {
        EXPECT_TRUE(WaitForDesk());
        QTest::mouseClick(w, Qt::LeftButton);
    }
    // Into the barcode edit, the code, Enter.
    void scan(const QString &code)
    {
        EXPECT_TRUE(WaitForDesk());
        form->Edit1->setFocus();
        TypeKeys(code);
        PressKey(Qt::Key_Return);
    }
    // "New Inv" and the codes scanned.
    void newSale(const QStringList &codes)
    {
        click(form->Button4);
        for (const QString &c : codes)
            scan(c);
    }
    // A double click on a cell of the line grid (it opens the cell's editor): the
    // first click, then the second that makes it a double click.
    void doubleClickCell(int row, const QString &field)
    {
        DBGrid *g = form->JvDBGrid1;
        const QPoint at = g->visualRect(g->model()->index(row, g->columnOfField(field))).center();
        EXPECT_TRUE(WaitForDesk());
        QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(g->viewport(), Qt::LeftButton, {}, at);
    }
    // Over the whole text of the control in focus.
    static void typeOver(const QString &text)
    {
        EXPECT_TRUE(WaitForDesk());
        if (auto *e = qobject_cast<QLineEdit *>(QApplication::focusWidget()))
            e->selectAll();
        TypeKeys(text);
    }
    QWidget *focused() const
    {
        WaitForDesk();
        return QApplication::focusWidget();
    }

    Dataset &lines() { return s.dm->InvoiceItemTable; }
    Dataset &invoice() { return s.dm->InvoiceTable; }
    QVariant server(const QString &sql, const QVariantList &v = {}) { return SqlValue(s.dm->database(), sql, v); }
    // A field of the newest document as stored.
    QVariant head(const char *field)
    {
        return server(QStringLiteral("SELECT %1 FROM invoice_db ORDER BY Nr DESC LIMIT 1").arg(QString::fromLatin1(field)));
    }
    qlonglong addDocument(const QString &state, const QString &by, int date, int invNo = 0)
    {
        RunSql(s.dm->database(), QStringLiteral("INSERT INTO invoice_db (InvClose, InvBy, InvDate, InvNo, ClientName, GLDebNo, BranchNo, ShiftSet) "
                                                "VALUES (?, ?, ?, ?, 'Old', '', 0, '')"),
               {state, by, date, invNo});
        return server(QStringLiteral("SELECT LAST_INSERT_ID()")).toLongLong();
    }
};
