#pragma once

#include "columnlist.h"
#include "documentenvironment.h"
#include "documentnotices.h"
#include "undomanager.h"

#include "views/registersorting.h"
#include "views/tableheadersorting.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace registers {

// The sort rules of a document and every change of them: the header clicks that make a rule,
// a rule made the main one, a rule flipped, removed or moved in importance, each recorded as the
// undo step "Sort", and the rule a file names. Each change is told (sortingRulesChanged).
// Outside the document the sorting is read-only.
class DocumentSorting
{
public:
    // `sorted` runs after every change of the rules.
    DocumentSorting(UndoManager &undo, DocumentNotices &notices, const DocumentEnvironment &environment,
                    const ColumnList &columns, std::function<void()> sorted);
    DocumentSorting(const DocumentSorting &) = delete;
    DocumentSorting &operator=(const DocumentSorting &) = delete;

    // None: the register's order.
    const RegisterSorting *sorting() const { return m_sorting.get(); }
    std::optional<SortingRule> mainRule() const;
    const TableHeaderSorting &headerSorting() const { return m_headerSorting; }

    // Two clicks in a row on the same column header sort by it.
    void didClickTableColumn(const ColumnPtr &column);
    // Makes the key the main rule with the direction (making the sorting when there is none).
    void addRule(const QString &key, bool ascending);
    // Replaces the rules (none: back to the register's order); equal rules record nothing.
    void setRules(const std::optional<QList<SortingRule>> &rules);
    // The main rule a file read names; no undo step and `sorted` does not run.
    void addFileRule(const SortingRule &rule);

    // Sorts by the key as a second header click on its column does: ascending, or the reverse
    // of the main rule when the main rule has that key.
    void sortByKey(const QString &key);
    // The rules in order of importance: the main rule first (the reverse of the sorting's own
    // list, which keeps the oldest first).
    QList<SortingRule> rulesByImportance() const;
    std::optional<SortingRule> ruleForKey(const QString &key) const;
    // Replaces the rules, given in order of importance; a repeated key keeps its first rule.
    // An empty list goes back to the register's order.
    void setRulesByImportance(const QList<SortingRule> &rules);
    // Flips the direction of the key's rule where it stands.
    void reverseRule(const QString &key);
    // Drops the key's rule; the others keep their order.
    void removeRule(const QString &key);
    // Moves the rule at the importance `from` to `to` (0 is the main rule).
    void moveRule(int from, int to);

private:
    void perform(const std::optional<QList<SortingRule>> &rules);

    UndoManager &m_undo;
    DocumentNotices &m_notices;
    const DocumentEnvironment &m_environment;
    const ColumnList &m_columns;
    std::function<void()> m_sorted;
    std::unique_ptr<RegisterSorting> m_sorting;
    TableHeaderSorting m_headerSorting;
};

} // namespace registers
