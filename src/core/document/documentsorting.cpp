#include "documentsorting.h"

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
    rules.removeIf([&key](const SortingRule &rule) { return rule.key == key; });
    rules.append(SortingRule{key, ascending});
    setRules(rules);
}

void DocumentSorting::setRules(const std::optional<QList<SortingRule>> &rules)
{
    std::optional<QList<SortingRule>> old;
    if (m_sorting)
        old = m_sorting->sortingRules();
    if (old == rules)
        return;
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
    m_sorted();
}

void DocumentSorting::addFileRule(const SortingRule &rule)
{
    if (!m_sorting)
        m_sorting = std::make_unique<RegisterSorting>(m_environment.settings().locale());
    m_sorting->addKey(rule.key, rule.ascending);
}

} // namespace registers
