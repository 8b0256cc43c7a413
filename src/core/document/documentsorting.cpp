/*
 * Keeps a document's sort rules oldest first, with the main rule last, and passes the user's
 * changes through setRules(). That method registers the undo step, then perform() applies the
 * rules, tells the observers and runs the callback. The methods that edit by importance work on a
 * reversed copy and hand it to setRulesByImportance(), which turns it round again. A rule from a
 * file takes a shorter way, without an undo step or the callback.
 */
#include "documentsorting.h"

#include <QSet>

namespace registers {

DocumentSorting::DocumentSorting(UndoManager &undo, DocumentNotices &notices, const DocumentEnvironment &environment,
                                 const ColumnList &columns, std::function<void()> sorted)
    : m_undo(undo)
    , m_notices(notices)
    , m_environment(environment)
    , m_columns(columns)
    , m_sorted(std::move(sorted))
{
}

std::optional<SortingRule> DocumentSorting::mainRule() const
{
    return m_sorting ? m_sorting->mainRule() : std::nullopt;
}

void DocumentSorting::didClickTableColumn(const ColumnPtr &column)
{
    if (const std::optional<SortingRule> rule = m_headerSorting.didClickTableColumn(column, m_sorting.get()))
        addRule(rule->key, rule->ascending);
}

void DocumentSorting::addRule(const QString &key, bool ascending)
{
    QList<SortingRule> rules = m_sorting ? m_sorting->sortingRules() : QList<SortingRule>();
    // The key's older rule goes first, so that the key does not appear twice and the new rule
    // lands at the end as the main one: a, b with a added again becomes b, a.
    rules.removeIf([&key](const SortingRule &rule) { return rule.key == key; });
    rules.append(SortingRule{key, ascending});
    setRules(rules);
}

void DocumentSorting::setRules(const std::optional<QList<SortingRule>> &rules)
{
    std::optional<QList<SortingRule>> old;
    if (m_sorting)
        old = m_sorting->sortingRules();
    // No sorting at all and a sorting with an empty list count as different here.
    if (old == rules)
        return;
    // Undoing runs this same method with the old rules, so it registers the rules it replaces in
    // turn.
    m_undo.registerUndo([this, old] { setRules(old); });
    m_undo.setActionName(m_environment.localized(QStringLiteral("Sort")));
    perform(rules);
}

void DocumentSorting::perform(const std::optional<QList<SortingRule>> &rules)
{
    if (!rules) {
        // Back to the register's order: no column shows the main rule's mark any longer.
        m_sorting.reset();
        if (TableHeaderSorting::clearIndicatorImages(m_columns.columns()))
            m_notices.forEach([](DocumentObserver *o) { o->sortIndicatorChanged(); });
    } else {
        if (!m_sorting)
            m_sorting = std::make_unique<RegisterSorting>(m_environment.settings().locale());
        m_sorting->setSortingRules(*rules);
    }
    m_notices.forEach([](DocumentObserver *o) { o->sortingRulesChanged(); });
    m_sorted();
}

void DocumentSorting::addFileRule(const SortingRule &rule)
{
    if (!m_sorting)
        m_sorting = std::make_unique<RegisterSorting>(m_environment.settings().locale());
    m_sorting->addKey(rule.key, rule.ascending);
    m_notices.forEach([](DocumentObserver *o) { o->sortingRulesChanged(); });
}

void DocumentSorting::sortByKey(const QString &key)
{
    const std::optional<SortingRule> main = mainRule();
    // With a ascending as the main rule, a turns descending. A key that is not the main one starts
    // ascending, even if its less important rule was descending.
    addRule(key, main && main->key == key ? !main->ascending : true);
}

QList<SortingRule> DocumentSorting::rulesByImportance() const
{
    if (!m_sorting)
        return {};
    const QList<SortingRule> &oldestFirst = m_sorting->sortingRules();
    return QList<SortingRule>(oldestFirst.crbegin(), oldestFirst.crend());
}

std::optional<SortingRule> DocumentSorting::ruleForKey(const QString &key) const
{
    if (m_sorting)
        for (const SortingRule &rule : m_sorting->sortingRules())
            if (rule.key == key)
                return rule;
    return std::nullopt;
}

void DocumentSorting::setRulesByImportance(const QList<SortingRule> &rules)
{
    // Passed on as it is, an empty list would leave a sorting without rules instead of none.
    if (rules.isEmpty()) {
        setRules(std::nullopt);
        return;
    }
    QList<SortingRule> oldestFirst;
    QSet<QString> keys;
    // The most important rule of a key is the one that stays.
    for (const SortingRule &rule : rules) {
        if (keys.contains(rule.key))
            continue;
        keys.insert(rule.key);
        // Prepending turns the order round: a, b by importance is stored as b, a.
        oldestFirst.prepend(rule);
    }
    setRules(oldestFirst);
}

void DocumentSorting::reverseRule(const QString &key)
{
    QList<SortingRule> rules = rulesByImportance();
    // A key without a rule flips nothing; the comparison in setRules() is then what notices that
    // the rules are the same.
    for (SortingRule &rule : rules)
        if (rule.key == key)
            rule.ascending = !rule.ascending;
    setRulesByImportance(rules);
}

void DocumentSorting::removeRule(const QString &key)
{
    QList<SortingRule> rules = rulesByImportance();
    // Taking out the last rule leaves an empty list, which means the register's order.
    if (rules.removeIf([&key](const SortingRule &rule) { return rule.key == key; }) > 0)
        setRulesByImportance(rules);
}

void DocumentSorting::moveRule(int from, int to)
{
    QList<SortingRule> rules = rulesByImportance();
    if (from < 0 || from >= rules.size() || to < 0 || to >= rules.size() || from == to)
        return;
    // The position `to` is where the rule stands afterwards: moving 2 to 0 in a, b, c gives c, a,
    // b.
    rules.move(from, to);
    setRulesByImportance(rules);
}

} // namespace registers
