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
// a rule made the main one, each recorded as the undo step "Sort", and the rule a file names.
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
