#pragma once

#include "documentfileform.h"
#include "saveoptions.h"

#include "model/atomicfile.h"
#include "model/register.h"
#include "model/secretmemory.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace registers {

// What a document knows of its file and of the form its cards are stored in: the file's name
// and the version on disk last read or written, what the last read did with the card list (a
// protected list is held here until its password arrives), the password and compression that
// saves write, and the choices of the save panel. It holds no cards: the document hands in
// its register where one is needed, and tells the observers.
class DocumentFile
{
public:
    // What the last file read did with the card list.
    enum class CardListState {
        Read,       // the cards are the file's (or the document is new)
        Protected,  // a protected card list waits for its password
        Unreadable, // the card list could not be read; the register is empty
        Counted,    // read with countCardsOnly: the cards were counted, not kept
    };
    // The storage form of the card list as read.
    enum class StorageForm { Plain, Compressed, Protected };

    // What tells one version of a file from another without reading it.
    struct FileIdentity
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        bool operator==(const FileIdentity &) const = default;
    };
    // Nothing when there is no file at the path.
    static std::optional<FileIdentity> identityOf(const QString &path);
    enum class DiskState { Unchanged, Changed, Missing };

    // The save panel as the document prepares it.
    struct SavePanelState
    {
        bool offered = false; // no accessory view when false
        SaveChoice selected = SaveChoice::XmlText;
        // Text for both password fields (the document's password), empty otherwise.
        QString passwordFieldText;
    };
    enum class SaveDecision {
        Proceed,          // go on and write the file
        PasswordMismatch, // show "Invalid password"; nothing changed, nothing is written
    };

    DocumentFile() = default;
    // The password's memory is cleared.
    ~DocumentFile();
    DocumentFile(const DocumentFile &) = delete;
    DocumentFile &operator=(const DocumentFile &) = delete;

    // --- Reading ---

    // Takes what a read found, except the cards: those it answers (an empty register when the
    // file gave none, or they wait for their password).
    RegisterPtr takeRead(DocumentFileForm::Contents &file);
    // The read came from the file at the path, whose version was the identity.
    void setReadFrom(const QString &path, const std::optional<FileIdentity> &identity);
    const QString &readError() const { return m_readError; }
    // Why the last read gave no cards, in the words of the command line tool.
    QString readProblem() const;
    CardListState cardListState() const { return m_cardListState; }
    StorageForm storageForm() const { return m_storageForm; }
    Register::Protection protection() const { return m_protection; }
    void setProtection(Register::Protection protection) { m_protection = protection; }
    qsizetype countedCards() const { return m_countedCards; }

    bool hasProtectedCards() const { return !m_protectedStorage.isNone(); }
    enum class Opening {
        WrongPassword, // nothing changed
        Damaged,       // the held list is dropped: the card list is Unreadable
        Opened,        // *cards holds them; cardsOpened() takes the password
    };
    Opening openProtectedCards(const QString &password, RegisterPtr *cards);
    // The opened cards replace the register: the password becomes the document's.
    void cardsOpened(const QString &password);
    // Answers whether a held list was dropped (the card list is then Unreadable).
    bool dropProtectedCards();

    // --- The file on disk ---

    const QString &fileName() const { return m_fileName; }
    // A name given this way has no remembered identity.
    void setFileName(const QString &path)
    {
        m_fileName = path;
        m_fileIdentity.reset();
    }
    DiskState diskState() const;
    void setWriteOptions(const AtomicFile::WriteOptions &options) { m_writeOptions = options; }
    // Saving over the file whose card list could not be read is refused.
    bool canWriteTo(const QString &path, QString *errorString) const;
    // Writes atomically; a save or save-as makes the path the file and the written form the
    // form read.
    bool write(const QString &path, const QByteArray &bytes, QString *errorString, SaveOperation operation);
    // The same for bytes made while they are written.
    bool write(const QString &path, const AtomicFile::Producer &produce, QString *errorString, SaveOperation operation);

    // --- Saving ---

    // The parts of a snapshot this holds (window frame, password, compression, protection),
    // or its refusal; marks the register's form as the one it writes.
    SaveSnapshot snapshot();
    // The register's last form: the one read, or the one the last snapshot wrote.
    bool wasCompressed(const Register &cards) const { return m_savedCompressed.value_or(cards.wasCompressed()); }
    SavePanelState prepareSavePanel(bool offered, bool compressed);
    SaveDecision applySaveChoice(SaveChoice choice, const QString &passwordText, const QString &confirmationText);

    const std::optional<QString> &password() const { return m_password; }
    // The old password's memory is cleared when it is replaced.
    void setPassword(const std::optional<QString> &password);
    bool shouldCompress() const { return m_shouldCompress; }
    void setShouldCompress(bool compress) { m_shouldCompress = compress; }
    const QString &windowFrame() const { return m_windowFrame; }
    void setWindowFrame(const QString &frame) { m_windowFrame = frame; }

private:
    QString m_fileName;
    std::optional<FileIdentity> m_fileIdentity;
    AtomicFile::WriteOptions m_writeOptions;
    QString m_windowFrame;
    PlistValue m_protectedStorage;
    CardListState m_cardListState = CardListState::Read;
    StorageForm m_storageForm = StorageForm::Plain;
    // New protected saves get the strong form; a file read in the compatible one keeps it.
    Register::Protection m_protection = Register::Protection::Strong;
    QString m_cardListProblem;
    qsizetype m_countedCards = -1;
    QString m_readError;
    std::optional<bool> m_savedCompressed;
    std::optional<QString> m_password;
    std::optional<SecretMemory::NoCoreDumps> m_passwordHeld;
    bool m_shouldCompress = false;
};

} // namespace registers
