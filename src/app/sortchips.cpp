#include "sortchips.h"

#include "document/registerdocument.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStyleOption>
#include <QToolButton>

#include <algorithm>
#include <optional>

namespace registers {

namespace {

// The chips are a size smaller than the table's text, as a filter strip's controls are.
QFont smallFont(const QFont &base)
{
    QFont font = base;
    if (font.pointSizeF() > 0)
        font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1));
    else if (font.pixelSize() > 0)
        font.setPixelSize(std::max(9, font.pixelSize() - 1));
    return font;
}

} // namespace

// --- Chip ----------------------------------------------------------------------------------

SortChip::SortChip(const SortingRule &rule, int importance, const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_rule(rule)
    , m_importance(importance)
    , m_label(new QLabel(chipText(importance, title, rule.ascending), this))
    , m_remove(new QToolButton(this))
{
    setObjectName(QStringLiteral("sortChip"));
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    setFont(smallFont(font()));
    setToolTip(rule.ascending ? tr("Sorted ascending by %1. Click to sort descending; drag to reorder.").arg(title)
                              : tr("Sorted descending by %1. Click to sort ascending; drag to reorder.").arg(title));
    setAccessibleName(text());
    // The chip takes the clicks; the label only shows.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_remove->setObjectName(QStringLiteral("removeSortRule"));
    m_remove->setText(QStringLiteral("×"));
    m_remove->setAutoRaise(true);
    m_remove->setFocusPolicy(Qt::NoFocus);
    m_remove->setCursor(Qt::ArrowCursor);
    m_remove->setToolTip(tr("Remove from sort"));
    m_remove->setAccessibleName(tr("Remove from sort"));
    const int side = m_label->sizeHint().height() + 2;
    m_remove->setFixedSize(side, side);
    connect(m_remove, &QToolButton::clicked, this, &SortChip::removeRequested);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 1, 2, 1);
    layout->setSpacing(2);
    layout->addWidget(m_label);
    layout->addWidget(m_remove);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString SortChip::chipText(int importance, const QString &title, bool ascending)
{
    return QStringLiteral("%1 %2 %3")
        .arg(importance + 1)
        .arg(title, ascending ? QStringLiteral("▲") : QStringLiteral("▼"));
}

QString SortChip::text() const
{
    return m_label->text();
}

void SortChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOptionButton option;
    option.initFrom(this);
    option.features = QStyleOptionButton::None;
    option.state |= m_pressed ? QStyle::State_Sunken : QStyle::State_Raised;
    if (m_hovered)
        option.state |= QStyle::State_MouseOver;
    // A chip being dragged stays where it was, dimmed, while the marker shows its new place.
    if (m_dragging)
        painter.setOpacity(0.5);
    style()->drawPrimitive(QStyle::PE_PanelButtonCommand, &option, &painter, this);
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void SortChip::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_dragging = false;
    m_pressPos = event->position().toPoint();
    update();
}

void SortChip::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed || !(event->buttons() & Qt::LeftButton))
        return;
    const QPoint at = event->position().toPoint();
    if (!m_dragging && (at - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        m_dragging = true;
        m_label->setEnabled(false);
        setCursor(Qt::ClosedHandCursor);
        update();
    }
    if (m_dragging)
        emit dragMoved(mapToGlobal(at));
}

void SortChip::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return;
    const bool dragged = m_dragging;
    const QPoint at = event->position().toPoint();
    m_pressed = false;
    m_dragging = false;
    m_label->setEnabled(true);
    unsetCursor();
    update();
    // Either signal may replace the chips: nothing of this chip is touched afterwards.
    if (dragged)
        emit dragFinished(mapToGlobal(at));
    else if (rect().contains(at))
        emit flipRequested();
}

namespace {
// The keys a focused chip acts on itself.
bool isChipKey(const QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
        return event->modifiers() & Qt::ControlModifier;
    default:
        return false;
    }
}
} // namespace

bool SortChip::event(QEvent *event)
{
    // Delete is also the window's shortcut for Delete card: the focused chip takes its keys
    // first, or a press meant to drop the chip's rule would delete the selected cards.
    if (event->type() == QEvent::ShortcutOverride && isChipKey(static_cast<QKeyEvent *>(event))) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

void SortChip::keyPressEvent(QKeyEvent *event)
{
    if (!isChipKey(event)) {
        QWidget::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        emit removeRequested();
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        emit moveRequested(event->key() == Qt::Key_Left ? -1 : 1);
        break;
    default:
        emit flipRequested();
        break;
    }
}

void SortChip::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void SortChip::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

// --- Strip ---------------------------------------------------------------------------------

SortChipsBar::SortChipsBar(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
    , m_caption(new QLabel(tr("Sorted by"), this))
{
    setObjectName(QStringLiteral("sortChips"));
    m_caption->setFont(smallFont(m_caption->font()));
    m_caption->setForegroundRole(QPalette::PlaceholderText);
    m_layout->setContentsMargins(6, 3, 6, 4);
    m_layout->setSpacing(6);
    m_layout->addWidget(m_caption);
    // Many rules never make the window wider: the row keeps its chips whole, and the ones that
    // find no room are cut off at the right, where the least important ones stand (the wheel
    // scrolls to them).
    m_row = new QWidget;
    m_row->setObjectName(QStringLiteral("sortChipsRow"));
    m_rowLayout = new QHBoxLayout(m_row);
    m_rowLayout->setContentsMargins(0, 0, 0, 0);
    m_rowLayout->setSpacing(4);
    m_rowLayout->setSizeConstraint(QLayout::SetFixedSize);
    m_area = new QScrollArea(this);
    m_area->setFrameShape(QFrame::NoFrame);
    m_area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_area->setWidgetResizable(false);
    m_area->setWidget(m_row);
    // The strip's own background shows through, and so does the drop marker drawn on it.
    m_area->viewport()->setAutoFillBackground(false);
    m_row->setAutoFillBackground(false);
    m_area->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_layout->addWidget(m_area, 1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    hide();
}

SortChipsBar::~SortChipsBar()
{
    setDocument(nullptr);
}

void SortChipsBar::setDocument(RegisterDocument *document)
{
    if (m_document)
        m_document->removeObserver(this);
    m_document = document;
    if (m_document)
        m_document->addObserver(this);
    rebuild();
}

QString SortChipsBar::titleForKey(const QString &key) const
{
    // The rule names a key; the user knows it by the title of the column that shows it.
    for (const ColumnPtr &column : m_document->columns())
        if (column->identifier() == key)
            return column->title().isEmpty() ? key : column->title();
    return key;
}

void SortChipsBar::rebuild()
{
    const QList<SortingRule> rules = m_document ? m_document->sortingRulesByImportance() : QList<SortingRule>();
    QStringList titles;
    for (const SortingRule &rule : rules)
        titles.append(titleForKey(rule.key));
    if (rules == m_shownRules && titles == m_shownTitles && m_chips.size() == rules.size())
        return;
    m_shownRules = rules;
    m_shownTitles = titles;
    // A chip may be in its own click handler now: it goes once control is back.
    // The keyboard stays on the rule it was on, wherever the rule went.
    std::optional<QString> focusedKey;
    for (const SortChip *chip : std::as_const(m_chips))
        if (chip->hasFocus())
            focusedKey = chip->rule().key;
    for (SortChip *chip : std::as_const(m_chips)) {
        chip->hide();
        m_rowLayout->removeWidget(chip);
        chip->disconnect(this);
        chip->deleteLater();
    }
    m_chips.clear();
    m_dropMarkerX = -1;
    for (int i = 0; i < rules.size(); ++i) {
        auto *chip = new SortChip(rules.at(i), i, titles.at(i), m_row);
        m_rowLayout->addWidget(chip);
        // Shown now, so that the row's size counts it before the strip is laid out.
        chip->show();
        const QString key = rules.at(i).key;
        connect(chip, &SortChip::flipRequested, this, [this, key] {
            if (m_document)
                m_document->reverseSortingRule(key);
        });
        connect(chip, &SortChip::removeRequested, this, [this, key] {
            if (m_document)
                m_document->removeSortingRule(key);
        });
        connect(chip, &SortChip::moveRequested, this, [this, i](int delta) {
            if (m_document)
                m_document->moveSortingRule(i, i + delta);
        });
        connect(chip, &SortChip::dragMoved, this, [this, chip](const QPoint &p) { chipDragged(chip, p); });
        connect(chip, &SortChip::dragFinished, this, [this, chip](const QPoint &p) { chipDropped(chip, p); });
        m_chips.append(chip);
    }
    if (focusedKey && !m_chips.isEmpty()) {
        SortChip *next = m_chips.first();
        for (SortChip *chip : std::as_const(m_chips))
            if (chip->rule().key == *focusedKey)
                next = chip;
        next->setFocus();
    }
    m_rowLayout->activate();
    m_area->setFixedHeight(m_row->sizeHint().height());
    setVisible(!m_chips.isEmpty());
    update();
}

int SortChipsBar::dropIndexAt(const QPoint &globalPos, const SortChip *dragged) const
{
    // The place among the other chips: as many as stand left of the point's middle.
    const int x = m_row->mapFromGlobal(globalPos).x();
    int index = 0;
    for (const SortChip *chip : m_chips) {
        if (chip == dragged)
            continue;
        if (chip->geometry().center().x() < x)
            ++index;
    }
    return index;
}

void SortChipsBar::chipDragged(SortChip *chip, const QPoint &globalPos)
{
    const int index = dropIndexAt(globalPos, chip);
    // The marker stands in the gap before the chip that would follow the dropped one.
    QList<SortChip *> others = m_chips;
    others.removeOne(chip);
    const int gap = m_rowLayout->spacing() / 2 + 1;
    const int inRow = index < others.size() ? others.at(index)->geometry().left() - gap
        : others.isEmpty()                  ? chip->geometry().left() - gap
                                            : others.last()->geometry().right() + gap;
    m_dropMarkerX = m_row->mapTo(this, QPoint(inRow, 0)).x();
    update();
}

void SortChipsBar::chipDropped(SortChip *chip, const QPoint &globalPos)
{
    m_dropMarkerX = -1;
    update();
    const int from = int(m_chips.indexOf(chip));
    const int to = dropIndexAt(globalPos, chip);
    if (m_document && from >= 0 && to != from)
        m_document->moveSortingRule(from, to);
}

void SortChipsBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A hairline under the strip parts it from the table, as the table's own frame would.
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(0, height() - 1, width(), height() - 1);
    if (m_dropMarkerX >= 0) {
        QPen pen(palette().color(QPalette::Highlight));
        pen.setWidth(2);
        painter.setPen(pen);
        painter.drawLine(m_dropMarkerX, 3, m_dropMarkerX, height() - 5);
    }
}

} // namespace registers
