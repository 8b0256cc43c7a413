#include "menumnemonics.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QHash>
#include <QSet>

#include <functional>

namespace registers::MenuMnemonics {

namespace {

// The text without mnemonic marks; "&&" keeps its ampersand.
QString plain(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('&')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&')) {
                out += QStringLiteral("&&");
                ++i;
            }
            continue;
        }
        out += text.at(i);
    }
    return out;
}

bool usable(QChar c)
{
    return c.isLetterOrNumber();
}

} // namespace

QChar mnemonicOf(const QString &text)
{
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            continue;
        if (text.at(i + 1) == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text.at(i + 1).toLower();
    }
    return QChar();
}

QStringList assigned(const QStringList &texts)
{
    // Each text's letters in the order it would like them: word starts first ("Save &As…"
    // reads better than "Sa&ve As…"), then the others, each letter once, with its position.
    struct Candidate
    {
        QChar letter;
        qsizetype position;
    };
    QList<QString> bare;
    QList<QList<Candidate>> candidates;
    for (const QString &text : texts) {
        bare.append(plain(text));
        const QString &b = bare.last();
        QList<Candidate> list;
        QSet<QChar> seen;
        for (int pass = 0; pass < 2; ++pass) {
            for (qsizetype i = 0; i < b.size(); ++i) {
                const QChar c = b.at(i);
                if (c == QLatin1Char('&')) {
                    ++i; // a plain ampersand, written "&&"
                    continue;
                }
                const bool wordStart = i == 0 || !b.at(i - 1).isLetterOrNumber();
                if (!usable(c) || (pass == 0) != wordStart || seen.contains(c.toLower()))
                    continue;
                seen.insert(c.toLower());
                list.append({c.toLower(), i});
            }
        }
        candidates.append(list);
    }

    // A matching of texts to letters: a text whose letters are all taken moves an earlier one
    // to another of its letters where it can (menus are short; the search is small), so that
    // as many items as possible get a letter, the earlier ones their first choice.
    QHash<QChar, qsizetype> owner;
    QList<qsizetype> choice(texts.size(), -1);
    std::function<bool(qsizetype, QSet<QChar> &)> place = [&](qsizetype item, QSet<QChar> &visited) {
        for (qsizetype k = 0; k < candidates.at(item).size(); ++k) {
            if (!owner.contains(candidates.at(item).at(k).letter)) {
                owner.insert(candidates.at(item).at(k).letter, item);
                choice[item] = k;
                return true;
            }
        }
        for (qsizetype k = 0; k < candidates.at(item).size(); ++k) {
            const QChar letter = candidates.at(item).at(k).letter;
            if (visited.contains(letter))
                continue;
            visited.insert(letter);
            if (place(owner.value(letter), visited)) {
                owner.insert(letter, item);
                choice[item] = k;
                return true;
            }
        }
        return false;
    };
    for (qsizetype item = 0; item < texts.size(); ++item) {
        QSet<QChar> visited;
        place(item, visited);
    }

    QStringList result;
    result.reserve(texts.size());
    for (qsizetype item = 0; item < texts.size(); ++item) {
        const QString &b = bare.at(item);
        if (choice.at(item) < 0) {
            result.append(b);
            continue;
        }
        const qsizetype at = candidates.at(item).at(choice.at(item)).position;
        result.append(b.left(at) + QLatin1Char('&') + b.mid(at));
    }
    return result;
}

void assign(QMenu *menu)
{
    QList<QAction *> items;
    QStringList texts;
    const QList<QAction *> actions = menu->actions();
    for (QAction *action : actions) {
        if (action->isSeparator() || !action->isVisible() || action->text().isEmpty())
            continue;
        items.append(action);
        texts.append(action->text());
    }
    const QStringList marked = assigned(texts);
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items.at(i)->text() != marked.at(i))
            items.at(i)->setText(marked.at(i));
    }
}

void keepAssigned(QMenu *menu)
{
    // Connected once per menu, however often it is handed in.
    if (menu->property("registersMnemonics").toBool())
        return;
    menu->setProperty("registersMnemonics", true);
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
        assign(menu);
        const QList<QAction *> actions = menu->actions();
        for (QAction *action : actions) {
            if (QMenu *sub = action->menu())
                keepAssigned(sub);
        }
    });
}

void keepAssigned(QMenuBar *bar)
{
    const QList<QAction *> actions = bar->actions();
    for (QAction *action : actions) {
        if (QMenu *menu = action->menu())
            keepAssigned(menu);
    }
}

} // namespace registers::MenuMnemonics
