#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace registers {

class RegisterDocument;

// The bar above the cards table that says when the cards are narrowed by the selection made in
// another register ("Showing 3 cards that match the selection in Customers.register by
// Customer"), with a button to pause following and one to show every card again. It holds no
// state of its own: the window shows the document's state in it after every change, and its
// buttons only ask the window to act.
class SyncBar : public QFrame
{
    Q_OBJECT

public:
    explicit SyncBar(QWidget *parent = nullptr);

    // Shown while the synchronization narrows the cards, or while following is paused;
    // hidden otherwise.
    void showState(RegisterDocument &document);

    QLabel *label() const { return m_label; }
    QPushButton *pauseButton() const { return m_pause; }
    QPushButton *showAllButton() const { return m_showAll; }

signals:
    // Pause following when it goes on, resume when it is paused.
    void pauseToggled();
    void showAllRequested();

private:
    QLabel *m_label;
    QPushButton *m_pause;
    QPushButton *m_showAll;
};

} // namespace registers
