#pragma once

#include <QObject>
#include <QStringList>

class QAction;
class QLabel;
class QLineEdit;
class QToolBar;
class QWidget;
class QWidgetAction;

namespace registers {

// The seven items of a document window's toolbar, made once per window and handed out for
// every arrangement: the drawer toggle, the search field, New and Delete card, New and Delete
// column, and the synchronization key field. The standard items (spaces, separator, print,
// colors, customize) are made for each arrangement. The window connects the items to its
// commands and enables them.
class DocumentToolbar : public QObject
{
    Q_OBJECT

public:
    DocumentToolbar(QToolBar *toolbar, QAction *printAction, QObject *parent = nullptr);
    ~DocumentToolbar() override;

    QToolBar *toolbar() const { return m_toolbar; }
    // The item made for the identifier, or nullptr for identifiers that are not the document's.
    QAction *item(const QString &identifier) const;

    QAction *toggleDrawerItem() const { return m_toggleDrawer; }
    QAction *newCardItem() const { return m_newCard; }
    QAction *deleteCardItem() const { return m_deleteCard; }
    QAction *newColumnItem() const { return m_newColumn; }
    QAction *deleteColumnItem() const { return m_deleteColumn; }
    QWidgetAction *filterFieldItem() const { return m_filterItem; }
    QWidgetAction *syncKeyFieldItem() const { return m_syncItem; }

    QLineEdit *searchField() const { return m_searchField; }
    QLabel *searchLabel() const { return m_searchLabel; }
    QLineEdit *syncKeyField() const { return m_syncKeyField; }
    QLabel *syncKeyLabel() const { return m_syncKeyLabel; }

    // The document renews the label: "Search", or "%d of %d" while the filter hides cards.
    void setSearchLabel(const QString &text);

    // Rebuilds the toolbar from the identifiers, in order; unknown ones are skipped.
    void arrange(const QStringList &identifiers);
    const QStringList &arrangement() const { return m_arrangement; }
    // The identifiers of the items as the toolbar shows them now, left to right.
    QStringList shownItems() const;

signals:
    void customizeRequested();
    void showColorsRequested();
    // Escape in the search field while it was empty already.
    void searchDismissed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The images are inked in the toolbar's text colour, again when the palette changes.
    void updateImages();
    // Names and descriptions for screen readers where the item's label does not say it all.
    void describeButtons();
    QWidgetAction *makeFieldItem(const QString &identifier, const QString &label, int width, int minWidth, int maxWidth,
                                 QLineEdit **field, QLabel **labelOut);
    void dropStandardItems();

    QToolBar *m_toolbar;
    QAction *m_print;
    QAction *m_toggleDrawer;
    QAction *m_newCard;
    QAction *m_deleteCard;
    QAction *m_newColumn;
    QAction *m_deleteColumn;
    QWidgetAction *m_filterItem;
    QWidgetAction *m_syncItem;
    QLineEdit *m_searchField = nullptr;
    QLabel *m_searchLabel = nullptr;
    QLineEdit *m_syncKeyField = nullptr;
    QLabel *m_syncKeyLabel = nullptr;
    QAction *m_customize;
    QAction *m_showColors;
    QList<QAction *> m_standardItems;
    QStringList m_arrangement;
};

} // namespace registers
