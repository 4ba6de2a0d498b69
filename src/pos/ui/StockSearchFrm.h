#pragma once
// "Stock Search (F4 for List focus)": finds a stock item in the data module's
// stock dataset by description, barcode (or accounting stock code) or extra
// description, and hands it to the screen that opened the window: the sale
// screen adds it as a sale line, the purchase screen as a purchase line.
//
// The opening screen has loaded the stock dataset already; this window only
// moves its cursor and reads it again when the order changes. It is made once
// per opening screen and shown modally whenever needed; the order and the
// highlighted column stay with the window, the search column with the program.

#include "pos/StockSearch.h"

#include <QColor>
#include <QDialog>

#include <functional>

class DBGrid;
class Prompt;
class QLabel;
class QLineEdit;
class QPushButton;
class TDataForm2;

class TStockSearchForm : public QDialog {
    Q_OBJECT
public:
    // prompt: where errors are shown (a failed reload or hand-over).
    TStockSearchForm(TDataForm2 &dm, Prompt &prompt, QWidget *parent = nullptr);
    ~TStockSearchForm() override;

    // Set by the opener before showing: "Invoice" or "Purchases"; emptied when an
    // item is handed over. Any other value makes a choice do nothing.
    QString SearchMode;
    // The quick search's column ("Description", "Barcode", "LMStockNo",
    // "ExtraDescr"); lives as long as the program, across windows.
    static inline QString SearchField;
    // The list's order: a column name, optionally followed by " DESC".
    QString SearchOrder;
    // The list column shown in the highlight colour (-1: none yet).
    int highlightedColumn() const { return m_highlighted; }

    // --- what the opening screen plugs in ------------------------------------------
    // "Invoice": adds the stock dataset's current item as a sale line (the sale
    // screen's InsertProduct).
    void setInsertProduct(std::function<void()> fn) { m_insertProduct = std::move(fn); }
    // "Invoice": the text of the sale screen's barcode edit, for starting on the
    // accounting stock code typed so far.
    void setSaleBarcodeText(std::function<QString()> fn) { m_saleBarcodeText = std::move(fn); }
    // "Invoice", chosen with Enter: the focus back in the sale screen's barcode edit.
    void setFocusSaleBarcode(std::function<void()> fn) { m_focusSaleBarcode = std::move(fn); }
    // "Purchases": the purchase grid's cursor in its description column, focused.
    void setFocusPurchaseGrid(std::function<void()> fn) { m_focusPurchaseGrid = std::move(fn); }

    // --- controls ------------------------------------------------------------------
    QLabel *Label1 = nullptr;          // "Desc. search (F1):"
    QLineEdit *DescriptionSearch = nullptr;
    QPushButton *Button5 = nullptr;    // "First Desc (F2)"
    QPushButton *Button7 = nullptr;    // "Next Desc (F3)"
    QLabel *Label2 = nullptr;          // "Barc. search (F5):"
    QLineEdit *Barcodesearch = nullptr;
    QPushButton *Button6 = nullptr;    // "First Barc(F6)"
    QPushButton *Button8 = nullptr;    // "Next Barc (F7)"
    QLabel *Label3 = nullptr;          // "Extra D search (F9)"
    QLineEdit *ExtDSearch = nullptr;
    QPushButton *JvBitBtn1 = nullptr;  // "First E&xt D" (F10)
    QPushButton *JvBitBtn2 = nullptr;  // "Next &Ext D" (F12)
    DBGrid *JvDBGrid1 = nullptr;
    QLabel *LayBuyLabel = nullptr;     // "This color has Lay Buy Items"
    QPushButton *JvBitBtn3 = nullptr;  // close

    static const QColor ShortColor;  // lime
    static const QColor LayBuyColor; // fuchsia

public slots:
    void FormShow();
    // The one key handler of every control; true when the key was a function key it ran.
    bool FormKeyDown(int key);
    void DescriptionSearchChange(const QString &text);
    void BarcodesearchChange(const QString &text);
    void ExtDSearchChange(const QString &text);
    void Button5Click();
    void Button7Click();
    void Button6Click();
    void Button8Click();
    void JvBitBtn1Click();
    void JvBitBtn2Click();
    void JvDBGrid1TitleClick(int column);
    void JvDBGrid1KeyPress(const QString &text);
    void JvDBGrid1DblClick();
    void JvDBGrid1Enter();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();
    bool lmStockNoBarcode() const;
    QString barcodeColumn() const;
    // The search column and order switched to the column (and the list read again) when not on it.
    void useSearchColumn(const QString &column);
    void quickSearch(const QString &column, const QString &text);
    void scan(const QString &column, QLineEdit *edit, bool fromFirst);
    void setSearchOrder(const QString &order);
    void highlight(int column);
    void handOver(bool withEnter);
    QVariant rowRole(int row, const QString &field, int role) const;

    TDataForm2 &m_dm;
    Prompt &m_prompt;
    std::function<void()> m_insertProduct;
    std::function<QString()> m_saleBarcodeText;
    std::function<void()> m_focusSaleBarcode;
    std::function<void()> m_focusPurchaseGrid;

    int m_highlighted = -1;
    // Read at each showing: the row colours of this showing.
    bool m_negQty = false;
    bool m_layBuys = false;
    OpenLayBuyQuantities m_openLayBuys;
};
