/*
 * Keeps what a document knows about its file: how the card list stands, the protected storage, the
 * password and storage form, and the file's identity on disk. takeRead() sets the card list state
 * from what was read. A protected list then goes through openProtectedCards() and, once open,
 * cardsOpened(), which remembers the password. The state decides in canWriteTo() whether the
 * document's own file may be overwritten, and a successful write() other than SaveTo sets it to
 * Read. The identity recorded after reading or saving is what diskState() compares with the disk.
 */
#include "documentfile.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace registers {

DocumentFile::~DocumentFile()
{
    SecretMemory::wipe(m_password);
}

// Gives nothing for an empty path or when stat fails, so a file that cannot be examined looks the
// same as one that is gone.
std::optional<DocumentFile::FileIdentity> DocumentFile::identityOf(const QString &path)
{
    struct stat info
    {
    };
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    FileIdentity identity;
    identity.device = quint64(info.st_dev);
    identity.inode = quint64(info.st_ino);
    identity.size = qint64(info.st_size);
    // Seconds and nanoseconds become one number: 5 s and 20 ns give 5000000020. Two writes within
    // the same second can thus still differ.
    identity.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + qint64(info.st_mtim.tv_nsec);
    return identity;
}

RegisterPtr DocumentFile::takeRead(DocumentFileForm::Contents &file)
{
    m_readError = file.readError;
    m_savedCompressed.reset();
    m_countedCards = file.countedCards;
    m_cardListProblem.clear();
    m_protection = Register::protectionOf(file.protectedStorage).value_or(Register::Protection::Strong);
    // Must be asked, like the protection above, before the storage is emptied below.
    const QString strongProblem = Register::strongFormProblem(file.protectedStorage);
    // No password can open a strong list whose fields are unusable: none is asked for.
    if (!strongProblem.isEmpty()) {
        file.protectedStorage = PlistValue();
        m_cardListProblem = QStringLiteral("the protected card list cannot be opened: %1").arg(strongProblem);
    }
    // The cards of a protected list arrive with the password; until then the document shows none.
    m_protectedStorage = file.protectedStorage;
    const bool isProtected = !file.protectedStorage.isNone();
    // A strong list that cannot be opened still counts as Protected here, although its storage was
    // emptied and isProtected is false.
    m_storageForm = isProtected || !strongProblem.isEmpty() ? StorageForm::Protected
        : file.compressed                                   ? StorageForm::Compressed
                                                            : StorageForm::Plain;
    // A file that is not a register must not be saved over as if it were one.
    if (!file.readError.isEmpty() || (!isProtected && !file.cards))
        m_cardListState = CardListState::Unreadable;
    else if (isProtected)
        m_cardListState = CardListState::Protected;
    else
        m_cardListState = file.countedCards >= 0 ? CardListState::Counted : CardListState::Read;
    m_windowFrame = file.windowFrame;
    // The caller gets a register in every case, an empty one when the file gave no cards; the
    // cards are moved out of the contents.
    return file.cards ? std::move(file.cards) : std::make_shared<Register>();
}

void DocumentFile::setReadFrom(const QString &path, const std::optional<FileIdentity> &identity)
{
    m_fileName = path;
    m_fileIdentity = identity;
}

// A read error comes before a card list problem. A list still waiting for its password, or only
// counted, is no problem and gives a null string.
QString DocumentFile::readProblem() const
{
    if (!m_readError.isEmpty())
        return QStringLiteral("not a register file: %1").arg(m_readError);
    if (m_cardListState == CardListState::Unreadable)
        return m_cardListProblem.isEmpty() ? QStringLiteral("the card list cannot be read") : m_cardListProblem;
    return QString();
}

// A wrong password leaves the storage in place, so another can be tried. After Opened the state is
// unchanged until cardsOpened() is called; `cards` is written only then.
DocumentFile::Opening DocumentFile::openProtectedCards(const QString &password, RegisterPtr *cards)
{
    if (!hasProtectedCards())
        return Opening::WrongPassword;
    Register::ReadStatus status;
    RegisterPtr opened = Register::fromPropertyList(m_protectedStorage, password, nullptr, &status);
    if (!opened && status.failure == Register::ReadFailure::WrongPassword)
        return Opening::WrongPassword;
    if (!opened) {
        // Another password would not help, so the storage goes, and the Unreadable state keeps
        // canWriteTo() from replacing the file.
        m_protectedStorage = PlistValue();
        m_cardListState = CardListState::Unreadable;
        m_cardListProblem = status.message;
        return Opening::Damaged;
    }
    *cards = std::move(opened);
    return Opening::Opened;
}

void DocumentFile::cardsOpened(const QString &password)
{
    setPassword(password);
    m_savedCompressed.reset();
    m_protectedStorage = PlistValue();
    // From here on canWriteTo() lets the document save over its own file.
    m_cardListState = CardListState::Read;
}

bool DocumentFile::dropProtectedCards()
{
    if (!hasProtectedCards())
        return false;
    m_protectedStorage = PlistValue();
    // The cards were never read, so saving over the document's own file stays refused.
    m_cardListState = CardListState::Unreadable;
    return true;
}

DocumentFile::DiskState DocumentFile::diskState() const
{
    // Without a recorded identity there is nothing to compare with.
    if (!m_fileIdentity)
        return DiskState::Unchanged;
    const std::optional<FileIdentity> now = identityOf(m_fileName);
    if (!now)
        return DiskState::Missing;
    return *now == *m_fileIdentity ? DiskState::Unchanged : DiskState::Changed;
}

bool DocumentFile::canWriteTo(const QString &path, QString *errorString) const
{
    // Any state but Read refuses, Counted and Protected included, but only for the document's own
    // file; another path is allowed. Absolute paths make "a" and "/dir/a" match when /dir is the
    // current directory.
    if (m_cardListState != CardListState::Read && !m_fileName.isEmpty()
        && QFileInfo(path).absoluteFilePath() == QFileInfo(m_fileName).absoluteFilePath()) {
        if (errorString)
            *errorString =
                QStringLiteral("the cards of %1 could not be read; saving over it would lose them").arg(path);
        return false;
    }
    return true;
}

bool DocumentFile::write(const QString &path, const QByteArray &bytes, QString *errorString, SaveOperation operation)
{
    return write(
        path, [&bytes](AtomicFile::Sink &sink, QString *) { return sink.put(QByteArrayView(bytes)); }, errorString,
        operation);
}

bool DocumentFile::write(const QString &path, const AtomicFile::Producer &produce, QString *errorString,
                         SaveOperation operation)
{
    if (!canWriteTo(path, errorString))
        return false;
    if (!AtomicFile::writeProduced(path, produce, errorString, m_writeOptions))
        return false;
    // SaveTo writes a copy: the document keeps its name, identity and state.
    if (operation != SaveOperation::SaveTo) {
        m_fileName = path;
        // Taken after the write, since otherwise diskState() would report the document's own save
        // as a change.
        m_fileIdentity = identityOf(path);
        m_readError.clear();
        m_cardListProblem.clear();
        m_cardListState = CardListState::Read;
        m_storageForm =
            m_password ? StorageForm::Protected : (m_shouldCompress ? StorageForm::Compressed : StorageForm::Plain);
    }
    return true;
}

SaveSnapshot DocumentFile::snapshot()
{
    SaveSnapshot snapshot;
    // Refused before anything is marked, so m_savedCompressed keeps its value.
    if (m_cardListState == CardListState::Counted) {
        snapshot.refusal = QStringLiteral("the cards were only counted, not read");
        return snapshot;
    }
    // Making the storage marks the register's form even when it fails; so does taking it.
    m_savedCompressed = m_shouldCompress;
    snapshot.windowFrame = m_windowFrame;
    snapshot.password = m_password;
    if (snapshot.password)
        snapshot.passwordHeld.emplace();
    snapshot.compress = m_shouldCompress;
    snapshot.protection = m_protection;
    return snapshot;
}

DocumentFile::SavePanelState DocumentFile::prepareSavePanel(bool offered, bool compressed)
{
    SavePanelState state;
    // When the choice is not offered, m_shouldCompress stays as it was.
    if (!offered)
        return state;
    state.offered = true;
    m_shouldCompress = compressed;
    state.selected = SaveOptions::preselected(compressed, m_password, m_protection == Register::Protection::Compatible);
    if (m_password)
        state.passwordFieldText = *m_password;
    return state;
}

DocumentFile::SaveDecision DocumentFile::applySaveChoice(SaveChoice choice, const QString &passwordText,
                                                         const QString &confirmationText)
{
    switch (choice) {
    case SaveChoice::XmlText:
        setPassword(std::nullopt);
        m_shouldCompress = false;
        break;
    case SaveChoice::CompressedBinary:
        setPassword(std::nullopt);
        m_shouldCompress = true;
        break;
    case SaveChoice::PasswordProtected:
    case SaveChoice::PasswordProtectedCompatible:
        // Checked before anything is set: after a mismatch the earlier password, compression and
        // protection still hold.
        if (passwordText != confirmationText)
            return SaveDecision::PasswordMismatch;
        setPassword(passwordText);
        m_shouldCompress = true;
        m_protection =
            choice == SaveChoice::PasswordProtected ? Register::Protection::Strong : Register::Protection::Compatible;
        break;
    }
    return SaveDecision::Proceed;
}

void DocumentFile::setPassword(const std::optional<QString> &password)
{
    // Also covers a caller passing m_password itself, which the wipe below would otherwise clear
    // before it is copied.
    if (m_password == password)
        return;
    // Wiped before the assignment, which would let go of the old text without clearing it.
    SecretMemory::wipe(m_password);
    m_password = password;
    // While the document holds a password, a crash core would hold it too.
    if (m_password && !m_passwordHeld)
        m_passwordHeld.emplace();
    else if (!m_password)
        m_passwordHeld.reset();
}

} // namespace registers
