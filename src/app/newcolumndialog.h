#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;

namespace registers {

class Column;
class InternationalSettings;

// Asks for a new column, or for a change of an existing one: its title, the property key it shows (offered from the used keys;
// filled from the title while the user has typed none), and its format kind, each kind shown
// by a sample printed with the user's settings.
class NewColumnDialog : public QDialog
{
    Q_OBJECT

public:
    NewColumnDialog(const QStringList &usedKeys, const InternationalSettings &settings, QWidget *parent = nullptr);

    // Opens the sheet on an existing column: its title and format to change; the key it shows
    // stays (another key would be another column).
    void showColumn(const Column &column);

    QString title() const;
    QString key() const;
    int formatKind() const;

    QComboBox *titleBox() const { return m_title; }
    QComboBox *keyBox() const { return m_key; }
    QComboBox *formatPopup() const { return m_format; }

    void accept() override;

    // The nine samples, by format kind.
    static QStringList formatSamples(const InternationalSettings &settings);

private:
    void titleChanged();

    QComboBox *m_title;
    QComboBox *m_key;
    QComboBox *m_format;
};

} // namespace registers
