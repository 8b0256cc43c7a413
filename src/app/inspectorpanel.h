#pragma once

#include <QWidget>

class QLabel;
class QTableView;

namespace registers {

class InspectorModel;
class RegisterDocument;

// What the drawer holds: the inspector table (key and value, wrapping cells whose rows grow
// with long values) and, below it, the Sum and Average of the selected inspector row's key.
class InspectorPanel : public QWidget
{
    Q_OBJECT

public:
    InspectorPanel(RegisterDocument &document, QWidget *parent = nullptr);

    QTableView *table() const { return m_table; }
    InspectorModel *model() const { return m_model; }
    QLabel *sumField() const { return m_sum; }
    QLabel *averageField() const { return m_average; }

    // Brings rows, row heights and the two fields up to the document's inspector.
    void reload();

private:
    void updateRowHeights();

    RegisterDocument &m_document;
    InspectorModel *m_model;
    QTableView *m_table;
    QLabel *m_sum;
    QLabel *m_average;
};

} // namespace registers
