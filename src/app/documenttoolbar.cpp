/*
 * Makes the actions and field widgets of a window's toolbar once and puts them into the bar in the
 * order that a list of identifiers asks for. arrange is the centre: it empties the bar, deletes
 * the separators and spaces of the arrangement before, sanitizes the list, adds the matching
 * actions and then describes the buttons, which exist only while their actions are in the bar. The
 * identifiers double as object names, by which images are chosen and shownItems reports the
 * contents. An event filter keeps the images in the palette's colour and handles Escape in the
 * search field.
 */
#include "documenttoolbar.h"

#include "namedimages.h"
#include "toolbararrangement.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <utility>

namespace registers {

namespace {
// The identifier must go into the object name, since updateImages picks the image by it and
// shownItems reads it back. The parent owns the action, so it survives being taken out of the
// toolbar.
QAction *makeItem(const QString &identifier, const QString &label, QObject *parent)
{
    auto *action = new QAction(label, parent);
    action->setObjectName(identifier);
    action->setData(identifier);
    // Items have no tool tips of their own; the label says it all.
    action->setToolTip(QString());
    return action;
}

// No icon is set here: updateImages adds it once all five image items exist, in the colour of the
// toolbar's palette.
QAction *imageItem(const QString &identifier, const QString &label, QObject *parent)
{
    return makeItem(identifier, label, parent);
}

// The widget has no parent; the QWidgetAction that gets it as its default widget takes ownership.
// A flexible spacer grows into the free width, the other kind stays 16 pixels wide.
QWidget *spacer(bool flexible)
{
    auto *w = new QWidget;
    if (flexible)
        w->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    else
        w->setFixedWidth(16);
    return w;
}
} // namespace

// Leaves the toolbar empty; nothing shows until arrange is called. The print action comes from the
// caller and may be null, which arrange and describeButtons allow for.
DocumentToolbar::DocumentToolbar(QToolBar *toolbar, QAction *printAction, QObject *parent)
    : QObject(parent)
    , m_toolbar(toolbar)
    , m_print(printAction)
{
    m_toolbar->setObjectName(ToolbarArrangement::toolbarIdentifier());
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setIconSize(QSize(32, 32));
    m_toolbar->setMovable(false);

    m_toggleDrawer = imageItem(ToolbarArrangement::toggleCardDrawer(), tr("Toggle drawer "), this);
    m_newCard = imageItem(ToolbarArrangement::newCard(), tr("New card"), this);
    m_deleteCard = imageItem(ToolbarArrangement::deleteCard(), tr("Delete card"), this);
    m_newColumn = imageItem(ToolbarArrangement::newColumn(), tr("New column"), this);
    m_deleteColumn = imageItem(ToolbarArrangement::deleteColumn(), tr("Delete column"), this);
    // makeFieldItem also fills the field and label pointers, so these calls must come before the
    // lines that use m_searchField and m_syncKeyField.
    m_filterItem =
        makeFieldItem(ToolbarArrangement::filterField(), tr("Search"), 100, 70, 200, &m_searchField, &m_searchLabel);
    m_searchField->setClearButtonEnabled(true);
    m_syncItem = makeFieldItem(ToolbarArrangement::syncKeyField(), tr("Synchronization"), 80, 60, 100, &m_syncKeyField,
                               &m_syncKeyLabel);

    m_customize =
        new QAction(QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView), tr("Customize"), this);
    m_customize->setObjectName(ToolbarArrangement::customize());
    connect(m_customize, &QAction::triggered, this, &DocumentToolbar::customizeRequested);
    m_showColors = new QAction(QIcon::fromTheme(QStringLiteral("preferences-color"),
                                                QApplication::style()->standardIcon(QStyle::SP_DesktopIcon)),
                               tr("Colors"), this);
    m_showColors->setObjectName(ToolbarArrangement::showColors());
    connect(m_showColors, &QAction::triggered, this, &DocumentToolbar::showColorsRequested);

    m_searchField->setAccessibleName(tr("Search"));
    m_searchField->setAccessibleDescription(tr("Shows only the cards that contain the typed text"));
    m_syncKeyField->setAccessibleName(tr("Synchronization key"));
    m_syncKeyField->setAccessibleDescription(tr("The property that tells which cards are the same card "
                                                "when registers are synchronized"));
    updateImages();
    // The filters go in last, when the members that eventFilter uses are set.
    m_toolbar->installEventFilter(this);
    m_searchField->installEventFilter(this);
}

bool DocumentToolbar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_toolbar && event->type() == QEvent::PaletteChange)
        updateImages();
    if (watched == m_searchField && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Escape with a modifier held passes through. With "abc" in the field, the first plain
        // Escape empties it and the second emits searchDismissed, which the window connects to the
        // table's focus.
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
            // Escape clears the search; on an empty field it hands the keyboard back.
            if (m_searchField->text().isEmpty())
                emit searchDismissed();
            else
                m_searchField->clear();
            // The key press is consumed, so the field does not handle this Escape as well.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// The ink is part of the finished image, so a new palette needs new icons. The customize and
// colors actions have icons from the theme or style and are left alone.
void DocumentToolbar::updateImages()
{
    const QColor ink = m_toolbar->palette().color(QPalette::ButtonText);
    for (QAction *action : {m_toggleDrawer, m_newCard, m_deleteCard, m_newColumn, m_deleteColumn})
        action->setIcon(NamedImages::icon(ToolbarArrangement::imageName(action->objectName()), ink));
}

// Has to run after each arrangement: the toolbar makes a new button whenever an action is added,
// and names set on an earlier button went with it.
void DocumentToolbar::describeButtons()
{
    const std::pair<QAction *, QString> descriptions[] = {
        {m_toggleDrawer, tr("Shows or hides the inspector drawer")},
        {m_newCard, tr("Adds a new card to the register")},
        {m_deleteCard, tr("Deletes the selected cards")},
        {m_newColumn, tr("Adds a new column to the table")},
        {m_deleteColumn, tr("Deletes the selected column")},
        {m_customize, tr("Changes the items of this toolbar")},
        {m_showColors, tr("Shows the colors panel")},
        {m_print, tr("Prints the visible cards")},
    };
    for (const auto &[action, description] : descriptions) {
        // Null for a missing print action, and for an action that the current arrangement leaves
        // out; both are passed over.
        QWidget *button = action ? m_toolbar->widgetForAction(action) : nullptr;
        if (!button)
            continue;
        // The label of "Toggle drawer " ends in a space, which a screen reader would say.
        button->setAccessibleName(action->text().trimmed());
        button->setAccessibleDescription(description);
    }
}

DocumentToolbar::~DocumentToolbar()
{
    dropStandardItems();
}

// Stacks an edit over a centred label in a box and hands both out through field and labelOut,
// which must not be null. The box belongs to the action, not to the toolbar, so the field keeps
// its text when the toolbar is arranged again.
QWidgetAction *DocumentToolbar::makeFieldItem(const QString &identifier, const QString &label, int width, int minWidth,
                                              int maxWidth, QLineEdit **field, QLabel **labelOut)
{
    auto *item = new QWidgetAction(this);
    item->setObjectName(identifier);
    item->setData(identifier);
    item->setText(label);
    auto *box = new QWidget;
    box->setObjectName(identifier + QStringLiteral("Item"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(4, 2, 4, 0);
    layout->setSpacing(2);
    auto *edit = new QLineEdit(box);
    edit->setObjectName(identifier);
    // The layout's margins take 4 pixels on each side, so the edit is 8 narrower than its box: a
    // search box of 70 to 200 holds an edit of 62 to 192.
    edit->setMinimumWidth(minWidth - 8);
    edit->setMaximumWidth(maxWidth - 8);
    auto *text = new QLabel(label, box);
    text->setAlignment(Qt::AlignHCenter);
    layout->addWidget(edit);
    layout->addWidget(text);
    box->setMinimumWidth(minWidth);
    box->setMaximumWidth(maxWidth);
    box->resize(width, box->sizeHint().height());
    item->setDefaultWidget(box);
    *field = edit;
    *labelOut = text;
    return item;
}

// arrange relies on the nullptr to go on to the standard items.
QAction *DocumentToolbar::item(const QString &identifier) const
{
    if (identifier == ToolbarArrangement::toggleCardDrawer())
        return m_toggleDrawer;
    if (identifier == ToolbarArrangement::filterField())
        return m_filterItem;
    if (identifier == ToolbarArrangement::newCard())
        return m_newCard;
    if (identifier == ToolbarArrangement::deleteCard())
        return m_deleteCard;
    if (identifier == ToolbarArrangement::newColumn())
        return m_newColumn;
    if (identifier == ToolbarArrangement::deleteColumn())
        return m_deleteColumn;
    if (identifier == ToolbarArrangement::syncKeyField())
        return m_syncItem;
    return nullptr;
}

void DocumentToolbar::setSearchLabel(const QString &text)
{
    m_filterItem->setText(text);
    m_searchLabel->setText(text);
    // The name stays "Search"; a count of the shown cards is said after the description.
    const QString description = tr("Shows only the cards that contain the typed text");
    // Equality with the translated "Search" means that no count is shown. A label such as "3 of
    // 12" is added in brackets: "… the typed text (3 of 12)".
    m_searchField->setAccessibleDescription(
        text == tr("Search") ? description : description + QStringLiteral(" (") + text + QLatin1Char(')'));
}

// Deleting an action also removes it from a toolbar that still holds it, and a space takes its
// spacer widget along. The list is cleared so that no pointer is deleted twice.
void DocumentToolbar::dropStandardItems()
{
    for (QAction *a : std::as_const(m_standardItems))
        delete a;
    m_standardItems.clear();
}

void DocumentToolbar::arrange(const QStringList &identifiers)
{
    // Clearing only takes the actions out of the bar. Those owned by this object or by the caller
    // live on and are added again below.
    m_toolbar->clear();
    dropStandardItems();
    // Kept in its sanitized form, so arrangement() tells what was laid out rather than what was
    // asked for.
    m_arrangement = ToolbarArrangement::sanitized(identifiers);
    for (const QString &id : std::as_const(m_arrangement)) {
        if (QAction *own = item(id)) {
            m_toolbar->addAction(own);
        } else if (id == ToolbarArrangement::separator()) {
            // A widget holds an action only once, so two separators in a list need two actions.
            // The same goes for the spaces below, and both are noted in m_standardItems for the
            // next clearing.
            QAction *sep = new QAction(this);
            sep->setSeparator(true);
            sep->setObjectName(id);
            m_standardItems.append(sep);
            m_toolbar->addAction(sep);
        } else if (id == ToolbarArrangement::space() || id == ToolbarArrangement::flexibleSpace()) {
            auto *space = new QWidgetAction(this);
            space->setObjectName(id);
            space->setDefaultWidget(spacer(id == ToolbarArrangement::flexibleSpace()));
            m_standardItems.append(space);
            m_toolbar->addAction(space);
        } else if (id == ToolbarArrangement::customize()) {
            m_toolbar->addAction(m_customize);
        } else if (id == ToolbarArrangement::print()) {
            // Without a print action the identifier stays in m_arrangement, but nothing is shown
            // for it.
            if (m_print)
                m_toolbar->addAction(m_print);
        } else if (id == ToolbarArrangement::showColors()) {
            m_toolbar->addAction(m_showColors);
        }
    }
    describeButtons();
}

QStringList DocumentToolbar::shownItems() const
{
    QStringList result;
    const QList<QAction *> actions = m_toolbar->actions();
    for (QAction *a : actions) {
        // The print action is made elsewhere and its object name is not set here, so it is known
        // by its pointer. The others carry their identifier as their name.
        if (a == m_print)
            result.append(ToolbarArrangement::print());
        else
            result.append(a->objectName());
    }
    return result;
}

} // namespace registers
