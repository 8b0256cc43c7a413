/*
 * Turns a document's synchronization state into one sentence and two buttons. The constructor
 * builds the widgets once and leaves the bar hidden; showState() then reads the key, the filter
 * and the pause anew on each call, and either hides the bar or fills and shows it. Clicks are only
 * passed on as signals, so the text changes after a click only once showState() is called again.
 */
#include "syncbar.h"

#include "document/registerdocument.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace registers {

namespace {
// The undo step of a new key, named by the core; listed here for lupdate.
[[maybe_unused]] const char *const keyStepName = QT_TRANSLATE_NOOP("RegisterDocument", "Change synchronization key");
} // namespace

SyncBar::SyncBar(QWidget *parent)
    : QFrame(parent)
    , m_label(new QLabel(this))
    , m_pause(new QPushButton(this))
    , m_showAll(new QPushButton(tr("Show &all"), this))
{
    setObjectName(QStringLiteral("syncBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    // The highlight's colours tell it apart from the file bar, which warns; this one informs.
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::AlternateBase));
    setPalette(colours);
    setAccessibleName(tr("Synchronization"));
    m_label->setObjectName(QStringLiteral("syncBarLabel"));
    m_label->setWordWrap(true);
    // The text carries a key and a source name taken from the document; as plain text, markup
    // characters in them are shown as they stand.
    m_label->setTextFormat(Qt::PlainText);
    m_pause->setObjectName(QStringLiteral("syncPauseButton"));
    m_showAll->setObjectName(QStringLiteral("syncShowAllButton"));
    m_showAll->setToolTip(tr("Shows every card until another register's selection narrows them again"));
    for (QPushButton *button : {m_pause, m_showAll}) {
        // Return in the table or the search field must not press them.
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 2, 4, 2);
    layout->addWidget(m_label, 1);
    layout->addWidget(m_pause);
    layout->addWidget(m_showAll);
    connect(m_pause, &QPushButton::clicked, this, &SyncBar::pauseToggled);
    connect(m_showAll, &QPushButton::clicked, this, &SyncBar::showAllRequested);
    hide();
}

void SyncBar::showState(RegisterDocument &document)
{
    const QString key = document.syncKey().value_or(QString());
    const bool narrowed = document.isSyncFilterActive();
    const bool paused = document.isSyncPaused();
    // No key and an empty key count alike. With a key, the bar still needs a narrowed table or a
    // pause; when paused but not narrowed it shows the "is paused" sentence without the Show all
    // button.
    if (key.isEmpty() || (!narrowed && !paused)) {
        hide();
        return;
    }
    QString text;
    if (narrowed) {
        const qsizetype shown = document.visibleCards().size();
        QString source = document.syncSourceName();
        if (source.isEmpty())
            source = tr("another register");
        // Zero cards take the plural form: "Showing 0 cards". Source and key go in through one
        // arg() call, so a "%3" inside a source name is not mistaken for the key's place.
        text = shown == 1 ? tr("Showing 1 card that matches the selection in %1 by %2").arg(source, key)
                          : tr("Showing %1 cards that match the selection in %2 by %3").arg(shown).arg(source, key);
        if (paused)
            text += QLatin1Char(' ') + tr("(following paused)");
    } else {
        text = tr("Following the selections in other registers by %1 is paused.").arg(key);
    }
    m_label->setText(text);
    m_pause->setText(paused ? tr("&Resume following") : tr("&Pause following"));
    m_pause->setToolTip(paused ? tr("Follows the selections made in other registers again")
                               : tr("Keeps these cards while you select in other registers"));
    m_showAll->setVisible(narrowed);
    show();
}

} // namespace registers
