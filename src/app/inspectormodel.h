#pragma once

#include "document/documentobserver.h"

#include <QAbstractTableModel>

#include <memory>

namespace registers {

class RegisterDocument;
class Formatter;
class GuessingFormatter;

// The inspector's two columns, "key" and "value", over the document's used keys: the value is
// what the selected cards share. The rows are taken from the document when it says the
// inspector is current (once per event, and only while the drawer is open).
class InspectorModel : public QAbstractTableModel, public DocumentObserver
{
    Q_OBJECT

public:
    enum Column { KeyColumn = 0, ValueColumn = 1 };

    explicit InspectorModel(RegisterDocument &document, QObject *parent = nullptr);
    ~InspectorModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    static QString columnIdentifier(int column);
    // The user's separators or date formats changed.
    void settingsChanged();
    // Number of reloads since creation; lets callers see that a closed drawer was left alone.
    int reloadCount() const { return m_reloads; }

    // DocumentObserver
    void inspectorReverted() override;
    void columnChanged(int index) override;

signals:
    // The rows were brought up to the document's inspector.
    void reverted();

private:
    // The formatter of the first column that shows the row's key; nullptr for none or text.
    const Formatter *columnFormatter(int row) const;

    RegisterDocument *m_document;
    std::unique_ptr<GuessingFormatter> m_formatter;
    int m_rowCount = 0;
    // The key each row showed at the last refresh: an edit goes to the key the user saw.
    QStringList m_keys;
    int m_reloads = 0;
};

} // namespace registers
