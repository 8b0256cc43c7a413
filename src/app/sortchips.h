#pragma once

#include "document/documentobserver.h"
#include "views/registersorting.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QScrollArea;
class QToolButton;

namespace registers {

class RegisterDocument;

// One sort rule as a small chip: its place in the order of importance, the column's title and
// the direction ("1 Last name ▲"). A click flips the direction, its × removes the rule, a drag
// along the strip gives it another place. The chip only asks; the strip tells the document.
class SortChip : public QWidget
{
    Q_OBJECT

public:
    SortChip(const SortingRule &rule, int importance, const QString &title, QWidget *parent = nullptr);

    const SortingRule &rule() const { return m_rule; }
    int importance() const { return m_importance; }
    QString text() const;
    QToolButton *removeButton() const { return m_remove; }
    bool isDragging() const { return m_dragging; }

    // The text a chip shows for a rule at a place: "1 Name ▲".
    static QString chipText(int importance, const QString &title, bool ascending);

signals:
    void flipRequested();
    void removeRequested();
    // The keyboard's move: one place towards the front (-1) or the back (+1).
    void moveRequested(int delta);
    // A drag of the chip along the strip, at a point in global coordinates.
    void dragMoved(const QPoint &globalPos);
    void dragFinished(const QPoint &globalPos);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    SortingRule m_rule;
    int m_importance;
    QLabel *m_label;
    QToolButton *m_remove;
    QPoint m_pressPos;
    bool m_pressed = false;
    bool m_dragging = false;
    bool m_hovered = false;
};

// The strip above the cards table that shows the document's sort rules as chips, the main rule
// first; hidden while the cards keep the order of the file. Every change it makes goes through
// the document, so it is the same rule list that header clicks change, with its undo step.
class SortChipsBar : public QWidget, public DocumentObserver
{
    Q_OBJECT

public:
    explicit SortChipsBar(QWidget *parent = nullptr);
    ~SortChipsBar() override;

    // The document whose rules are shown; nothing while the window has none.
    void setDocument(RegisterDocument *document);
    // The chips shown now, the main rule first.
    const QList<SortChip *> &chips() const { return m_chips; }
    // Where a chip dragged to the point would go, as an importance (-1 outside a drag).
    int dropIndexAt(const QPoint &globalPos, const SortChip *dragged) const;

    // DocumentObserver
    void sortingRulesChanged() override { rebuild(); }
    void columnInserted(int) override { rebuild(); }
    void columnRemoved(int) override { rebuild(); }
    void columnChanged(int) override { rebuild(); }
    void columnsReset() override { rebuild(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void rebuild();
    QString titleForKey(const QString &key) const;
    void chipDragged(SortChip *chip, const QPoint &globalPos);
    void chipDropped(SortChip *chip, const QPoint &globalPos);

    RegisterDocument *m_document = nullptr;
    QHBoxLayout *m_layout;
    QLabel *m_caption;
    QScrollArea *m_area = nullptr;
    // The chips in a row of their own size, inside the area that cuts it to the strip.
    QWidget *m_row = nullptr;
    QHBoxLayout *m_rowLayout = nullptr;
    QList<SortChip *> m_chips;
    QList<SortingRule> m_shownRules;
    QStringList m_shownTitles;
    // Where the dragged chip would be dropped, as an x position in the strip; -1 without one.
    int m_dropMarkerX = -1;
};

} // namespace registers
