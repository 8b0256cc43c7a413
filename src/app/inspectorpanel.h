#pragma once

#include <QWidget>

class QLabel;
class QTableView;

namespace registers {

class InspectorModel;
class RegisterDocument;

// What the drawer holds: the inspector table (key and value, wrapping cells whose rows grow
// with long values) and, below it, the summary of the selected inspector row's key: Sum and
// Average, Min and Max, the count of values and how many of them were ignored.
class InspectorPanel : public QWidget
{
    Q_OBJECT

public:
    InspectorPanel(RegisterDocument &document, QWidget *parent = nullptr);

    QTableView *table() const { return m_table; }
    InspectorModel *model() const { return m_model; }
    QLabel *sumField() const { return m_sum; }
    QLabel *averageField() const { return m_average; }
    QLabel *countField() const { return m_count; }
    QLabel *minimumField() const { return m_minimum; }
    QLabel *maximumField() const { return m_maximum; }
    QLabel *ignoredField() const { return m_ignored; }

    // Brings rows, row heights and the two fields up to the document's inspector.
    void reload();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The least height of a line, which the document's row heights count in.
    static constexpr int baseLineHeight = 15;

    void updateRowHeights();
    int lineHeight() const;

    RegisterDocument &m_document;
    InspectorModel *m_model;
    QTableView *m_table;
    QLabel *m_sum;
    QLabel *m_average;
    QLabel *m_count;
    QLabel *m_minimum;
    QLabel *m_maximum;
    QLabel *m_ignored;
};

} // namespace registers
