#include "register.h"

#include "bzip2codec.h"
#include "cores.h"
#include "blockencryption.h"
#include "log.h"
#include "memorybudget.h"
#include "plistxml.h"
#include "plistxmlwriter.h"
#include "storagekeys.h"

#include <QHash>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace registers {

namespace {

const QString &keyCards = StorageKeys::cards;
const QString &keyCompression = StorageKeys::cardsCompression;
const QString &keyUncompressedSize = StorageKeys::uncompressedSize;
const QString &keyEncryption = StorageKeys::encryption;
const QString &keyEncryptionTest = StorageKeys::encryptionTest;
const QString &valueBzip = StorageKeys::valueBzip;
const QString &valueEncryption = StorageKeys::valueEncryption;
// The presence of this key beside the encryption key is what makes protectionOf() answer Strong,
// so the compatible form must not carry it.
const QString keySalt = QStringLiteral("encryptionSalt");
const QString keyMemory = QStringLiteral("encryptionMemory");
const QString keyPasses = QStringLiteral("encryptionPasses");
const QString keyNonce = QStringLiteral("encryptionNonce");
const QString keyCheckNonce = QStringLiteral("encryptionCheckNonce");
const QString keyCheck = QStringLiteral("encryptionCheck");

SealCost &sealCost()
{
    static SealCost cost;
    return cost;
}

// Every stored field that the seal does not cover itself, in one unambiguous byte form: a
// change to any of them makes the seal refuse to open.
QByteArray strongAssociated(const QString &scheme, const QString &compression, qint64 uncompressedSize)
{
    // Each text is preceded by its length, so that "ab" with "c" and "a" with "bc" give different
    // bytes. A scheme of 6 bytes and a compression of 5 make 4 + 6 + 4 + 5 + 8 = 27 bytes. Sealing
    // and opening both build their bytes here: a change of layout would shut out the files already
    // saved.
    QByteArray bytes;
    char number[8];
    for (const QString &text : {scheme, compression}) {
        const QByteArray utf8 = text.toUtf8();
        qToBigEndian<quint32>(quint32(utf8.size()), number);
        bytes.append(number, 4);
        bytes.append(utf8);
    }
    qToBigEndian<qint64>(uncompressedSize, number);
    bytes.append(number, 8);
    return bytes;
}

// The stored fields of a strong form, or why they cannot be used.
struct StrongFields
{
    PasswordSeal::Sealed sealed;
    QString scheme;
    QString compression;
    qint64 uncompressedSize = 0;
    // Empty when the fields can be used; otherwise the first problem met, as later ones do not
    // replace it.
    QString problem;
};

// Reads on after a bad field instead of stopping, and judges the cost only when all fields were
// found. The other members may be partly filled when problem is set, so callers have to look at
// problem first.
StrongFields strongFields(const PlistDict &dict)
{
    StrongFields f;
    // A negative length accepts data of any size; only the card data is asked for in this way.
    auto data = [&](const QString &key, qsizetype length, QByteArray *into) {
        const PlistValue *v = dict.find(key);
        if (!v || !v->isData() || (length >= 0 && v->toData().size() != length)) {
            if (f.problem.isEmpty())
                f.problem = QStringLiteral("its field \"%1\" is missing or malformed").arg(key);
            return;
        }
        *into = v->toData();
    };
    auto integer = [&](const QString &key) -> std::optional<qint64> {
        const PlistValue *v = dict.find(key);
        if (!v || !v->isInteger() || v->isLargeUnsigned()) {
            if (f.problem.isEmpty())
                f.problem = QStringLiteral("its field \"%1\" is missing or malformed").arg(key);
            return std::nullopt;
        }
        return v->toInteger();
    };
    auto text = [&](const QString &key) -> QString {
        const PlistValue *v = dict.find(key);
        if (!v || !v->isString()) {
            if (f.problem.isEmpty())
                f.problem = QStringLiteral("its field \"%1\" is missing or malformed").arg(key);
            return QString();
        }
        return v->toText();
    };
    f.scheme = text(keyEncryption);
    f.compression = text(keyCompression);
    f.uncompressedSize = integer(keyUncompressedSize).value_or(0);
    data(keySalt, PasswordSeal::saltLength, &f.sealed.salt);
    data(keyNonce, PasswordSeal::nonceLength, &f.sealed.nonce);
    data(keyCheckNonce, PasswordSeal::nonceLength, &f.sealed.checkNonce);
    data(keyCheck, PasswordSeal::tagLength, &f.sealed.check);
    data(keyCards, -1, &f.sealed.cipherText);
    const std::optional<qint64> memory = integer(keyMemory);
    const std::optional<qint64> passes = integer(keyPasses);
    // integer() sets problem whenever it answers nothing, so past this return both memory and
    // passes hold a value and may be dereferenced.
    if (!f.problem.isEmpty())
        return f;
    // Negative or oversized numbers must not wrap into acceptable ones.
    f.sealed.cost.memoryBytes = *memory < 0 ? ~quint64(0) : quint64(*memory);
    // A plain cast would turn 4294967298 passes into 2. Here that number, like -1, becomes
    // 4294967295 and is left for costError() to judge.
    f.sealed.cost.passes = *passes < 0 || *passes > qint64(UINT32_MAX) ? ~quint32(0) : quint32(*passes);
    // This check comes before PasswordSeal::open() is called, so the cost a file asks for is
    // judged before a key is derived with it.
    const QString costError = PasswordSeal::costError(f.sealed.cost);
    if (!costError.isEmpty())
        f.problem = costError;
    else if (f.sealed.cipherText.size() < PasswordSeal::tagLength)
        f.problem = QStringLiteral("its card data is too short");
    return f;
}

// 25 ASCII characters and a zero byte; a constant of the file format.
const QByteArray &encryptionTestText()
{
    // The explicit length takes in the zero byte that ends the literal; built from the pointer
    // alone, the array would stop at 25.
    static const QByteArray text("Registers encryption test", 26);
    return text;
}

std::unique_ptr<BlockEncryption> unitForPassword(const QString &password)
{
    // Without a key (no MD5 in this OpenSSL) the unit would take a random one, and a card list
    // encrypted with it could never be opened again.
    const SecretMemory::NoCoreDumps noCoreDumps;
    std::optional<QByteArray> key = BlockEncryption::keyFromString(password);
    if (!key)
        return nullptr;
    auto unit = BlockEncryption::encryptionUnitWithKey(key);
    // The unit keeps a copy of its own; this one goes, whether the password was right or not.
    SecretMemory::wipe(key);
    return unit;
}

// Each call makes the key anew from the password, so reading a compatible file with a test text
// does it twice: once for the test and once for the cards.
std::optional<QByteArray> decryptWithPassword(const QString &password, const QByteArray &bytes)
{
    auto unit = unitForPassword(password);
    if (!unit)
        return std::nullopt;
    return unit->decrypt(bytes);
}

// An empty container becomes no value at all, so that toPropertyList() gives up instead of storing
// empty card data.
std::optional<QByteArray> encryptWithPassword(const QString &password, const QByteArray &bytes)
{
    auto unit = unitForPassword(password);
    if (!unit)
        return std::nullopt;
    const QByteArray container = unit->encrypt(bytes);
    if (container.isEmpty())
        return std::nullopt; // larger than a container can hold
    return container;
}

Register::Compressor &compressor()
{
    static Register::Compressor c = &Bzip2Codec::compress;
    return c;
}

} // namespace

// A null argument brings back bzip2. The previous function is returned so that a caller can
// restore it after a temporary change, which meanwhile affects every register.
Register::Compressor Register::setCompressor(Compressor c)
{
    Compressor previous = compressor();
    compressor() = c ? c : &Bzip2Codec::compress;
    return previous;
}

// Only the presence of the key counts, not its value: a malformed encryption entry still marks the
// list as protected.
bool Register::propertyListIsPasswordProtected(const PlistValue &value)
{
    return value.isDict() && value.toDict().contains(keyEncryption);
}

std::optional<Register::Protection> Register::protectionOf(const PlistValue &storage)
{
    if (!propertyListIsPasswordProtected(storage))
        return std::nullopt;
    return storage.toDict().contains(keySalt) ? Protection::Strong : Protection::Compatible;
}

// Needs no password and derives no key, so a malformed file can be reported before the user is
// asked for one. The answer is also empty for values that are not in the strong form.
QString Register::strongFormProblem(const PlistValue &storage)
{
    if (protectionOf(storage) != Protection::Strong)
        return QString();
    return strongFields(storage.toDict()).problem;
}

// Affects later saves only. Opening takes the cost from the file's own fields, so files sealed at
// another cost are not bound to this setting.
SealCost Register::setSealCost(const SealCost &cost)
{
    const SealCost previous = sealCost();
    sealCost() = cost;
    return previous;
}

void Register::addCard(const CardPtr &card)
{
    m_hasCards = true;
    m_cards.append(card);
}

void Register::addCards(const QList<CardPtr> &cards)
{
    m_hasCards = true;
    m_cards.append(cards);
}

// Cards are matched by identity, not by content, and every occurrence goes. m_hasCards stays set
// even if the list becomes empty.
void Register::removeCard(const CardPtr &card)
{
    m_cards.removeAll(card);
}

void Register::removeCards(const QList<CardPtr> &cards)
{
    if (cards.isEmpty())
        return;
    if (cards.size() == 1) {
        removeCard(cards.first());
        return;
    }
    // The set lets one pass over the list do the work: removing 1000 of 10000 cards takes 10000
    // lookups instead of up to 1000 passes. Raw pointers are enough, as the argument keeps the
    // cards alive meanwhile.
    QSet<const RegisterCard *> gone;
    gone.reserve(cards.size());
    for (const CardPtr &c : cards)
        gone.insert(c.get());
    m_cards.removeIf([&gone](const CardPtr &c) { return gone.contains(c.get()); });
}

// Null cards and cards without a property list are left out, so the array can be shorter than
// m_cards and its positions need not match.
PlistArray Register::cardPropertyLists() const
{
    PlistArray array;
    array.reserve(m_cards.size());
    for (const CardPtr &card : m_cards) {
        if (card && card->hasPropertyList())
            array.append(card->propertyListValue());
    }
    return array;
}

void Register::setCardsFromArray(const PlistValue &array)
{
    m_hasCards = true;
    m_cards.clear();
    // A "cards" value that is not an array gives no cards.
    const PlistArray &items = array.toArray();
    // A million cards are a million allocations, each filled from its own dictionary: made in
    // parts side by side, each part in place.
    constexpr qsizetype kCardsPerPart = 16384;
    const qsizetype parts = std::clamp<qsizetype>(items.size() / kCardsPerPart, 1, qsizetype(usableCores()));
    m_cards.resize(items.size());
    CardPtr *cards = m_cards.data();
    runInParallel(size_t(parts), [&](size_t part) {
        const qsizetype from = items.size() * qsizetype(part) / parts, to = items.size() * qsizetype(part + 1) / parts;
        for (qsizetype i = from; i < to; ++i)
            cards[i] = RegisterCard::createWithPropertyList(items.at(i));
    });
}

// Always gives the plain form, and resets m_wasCompressed through the call.
PlistValue Register::propertyList()
{
    return toPropertyList(std::nullopt, false);
}

PlistValue Register::toPropertyList(const std::optional<QString> &password, bool compression, Protection protection)
{
    m_wasCompressed = compression;
    PlistArray cards = cardPropertyLists();
    if (!password && !compression) {
        PlistDict plain;
        plain.append(keyCards, PlistValue::array(std::move(cards)));
        return PlistValue::dict(std::move(plain));
    }

    QString error;
    qint64 u = 0;
    double capacity = 0;
    int status = 0;
    QByteArray compressed;
    // The capacity rule of the format: U * 1.01 + 100, truncated, within 32 bits.
    const auto capacityFor = [](qint64 size) {
        return std::clamp(std::trunc(double(size) * 1.01 + 100.0), 0.0, 4294967295.0);
    };
    bool compressedAsWritten = false;
    if (compressor() == &Bzip2Codec::compress && usableCores() > 1) {
        // The card list is compressed on threads as the writer makes it, so that it is never
        // held whole (on one core it would be, and in pieces that grow as they are copied).
        // A card list larger than the reader accepts is only counted: it is refused below.
        Bzip2Codec::StreamCompressor stream;
        PlistXmlWriter writer([&](QByteArrayView bytes) {
            u += bytes.size();
            if (quint64(u) <= Bzip2Codec::maximumDecompressedSize)
                stream.append(bytes);
            return true;
        });
        if (!writer.writeDocument(PlistValue::array(cards))) {
            logLine(QStringLiteral("Error when saving register: %1").arg(writer.error()));
            return PlistValue();
        }
        capacity = capacityFor(u);
        if (quint64(u) > Bzip2Codec::maximumDecompressedSize) {
            status = Bzip2Codec::memoryError;
            compressedAsWritten = true;
        } else if (std::optional<QByteArray> made = stream.finish(quint64(capacity), &status)) {
            compressed = *std::move(made);
            compressedAsWritten = true;
        }
    }
    if (!compressedAsWritten) {
        const QByteArray serialized = PlistXml::write(PlistValue::array(cards), &error);
        if (!error.isEmpty()) {
            logLine(QStringLiteral("Error when saving register: %1").arg(error));
            return PlistValue();
        }
        u = serialized.size();
        capacity = capacityFor(u);
        // A card list larger than the reader accepts would make a file that cannot be opened again.
        if (quint64(u) > Bzip2Codec::maximumDecompressedSize)
            status = Bzip2Codec::memoryError;
        else
            compressed = compressor()(serialized, quint64(capacity), &status);
    }

    if (status != 0) {
        if (password)
            return PlistValue(); // never write the card list unencrypted when a password is set
        logLine(QStringLiteral("Compression failed with status %1. Saving uncompressed. uncompressedLength = %2 (%3), "
                               "compressedLength = %4")
                    .arg(status)
                    .arg(u)
                    .arg(u)
                    .arg(quint64(capacity)));
        PlistDict plain;
        plain.append(keyCards, PlistValue::array(std::move(cards)));
        return PlistValue::dict(std::move(plain));
    }

    PlistDict storage;
    storage.append(keyCompression, PlistValue::text(valueBzip));
    if (password && protection == Protection::Strong) {
        const QString scheme = strongSchemeName();
        const std::optional<PasswordSeal::Sealed> sealed =
            PasswordSeal::seal(compressed, *password, strongAssociated(scheme, valueBzip, qint32(u)), sealCost());
        if (!sealed)
            return PlistValue();
        storage.append(keyEncryption, PlistValue::text(scheme));
        storage.append(keySalt, PlistValue::data(sealed->salt));
        storage.append(keyMemory, PlistValue::integer(qint64(sealed->cost.memoryBytes)));
        storage.append(keyPasses, PlistValue::integer(qint64(sealed->cost.passes)));
        storage.append(keyNonce, PlistValue::data(sealed->nonce));
        storage.append(keyCheckNonce, PlistValue::data(sealed->checkNonce));
        storage.append(keyCheck, PlistValue::data(sealed->check));
        compressed = sealed->cipherText;
    } else if (password) {
        const std::optional<QByteArray> cards = encryptWithPassword(*password, compressed);
        const std::optional<QByteArray> test = encryptWithPassword(*password, encryptionTestText());
        if (!cards || !test)
            return PlistValue();
        compressed = *cards;
        storage.append(keyEncryptionTest, PlistValue::data(*test));
        storage.append(keyEncryption, PlistValue::text(valueEncryption));
    }
    storage.append(keyCards, PlistValue::data(compressed));
    storage.append(keyUncompressedSize, PlistValue::integer(qint32(u)));
    return PlistValue::dict(std::move(storage));
}

RegisterPtr Register::fromPropertyList(const PlistValue &storage, const std::optional<QString> &password,
                                       qsizetype *countOnly, ReadStatus *readStatus)
{
    bool again = false;
    RegisterPtr reg = readStorage(storage, nullptr, password, countOnly, readStatus, &again);
    // Its pages were given back and it is needed again: everything is read once more, without.
    if (again)
        reg = readStorage(storage, nullptr, password, countOnly, readStatus, nullptr);
    return reg;
}

RegisterPtr Register::takeFromPropertyList(PlistValue &&storage, qsizetype *countOnly, ReadStatus *readStatus,
                                           bool *bytesNeeded)
{
    PlistValue owned = std::move(storage);
    *bytesNeeded = false;
    return readStorage(owned, &owned, std::nullopt, countOnly, readStatus, bytesNeeded);
}

RegisterPtr Register::readStorage(const PlistValue &storage, PlistValue *consumed,
                                  const std::optional<QString> &password, qsizetype *countOnly, ReadStatus *readStatus,
                                  bool *inputReleased)
{
    ReadStatus ignored;
    ReadStatus &outcome = readStatus ? *readStatus : ignored;
    outcome = ReadStatus();
    auto refuse = [&outcome](ReadFailure failure, const QString &message) -> RegisterPtr {
        outcome.failure = failure;
        outcome.message = message;
        return nullptr;
    };
    auto reg = std::make_shared<Register>();
    if (!storage.isDict())
        return reg;
    const PlistDict &dict = storage.toDict();
    // The strong form is opened before anything in it is believed: its compression text is
    // one of the fields the seal covers.
    std::optional<QByteArray> strongPlain;
    if (protectionOf(storage) == Protection::Strong) {
        if (!password)
            return refuse(ReadFailure::WrongPassword, QStringLiteral("the card list needs its password"));
        const StrongFields fields = strongFields(dict);
        if (!fields.problem.isEmpty())
            return refuse(ReadFailure::BadParameters,
                          QStringLiteral("the protected card list cannot be opened: %1").arg(fields.problem));
        PasswordSeal::Opened opened = PasswordSeal::open(
            fields.sealed, *password, strongAssociated(fields.scheme, fields.compression, fields.uncompressedSize));
        switch (opened.error) {
        case PasswordSeal::OpenError::None:
            break;
        case PasswordSeal::OpenError::WrongPassword:
            return refuse(ReadFailure::WrongPassword, QStringLiteral("wrong password"));
        case PasswordSeal::OpenError::Damaged:
            return refuse(ReadFailure::Damaged,
                          QStringLiteral("the card list is damaged: its stored bytes were changed after it was saved"));
        case PasswordSeal::OpenError::BadParameters:
            return refuse(ReadFailure::BadParameters, QStringLiteral("the protected card list cannot be opened"));
        case PasswordSeal::OpenError::OutOfMemory:
            return refuse(ReadFailure::OutOfMemory,
                          QStringLiteral("the key could not be made: not enough memory for its derivation"));
        }
        if (fields.compression != valueBzip)
            return refuse(ReadFailure::Unreadable, QStringLiteral("the card list is stored in an unknown form"));
        strongPlain = std::move(opened.plain);
    }
    const PlistValue *compression = dict.find(keyCompression);
    if (!compression || !compression->isString() || compression->toText() != valueBzip) {
        reg->setCardsFromArray(dict.value(keyCards));
        return reg;
    }

    const PlistValue *cardsValue = dict.find(keyCards);
    // Card data of another kind than data cannot be read; refuse rather than guess.
    if (cardsValue && !cardsValue->isData()) {
        logLine(QStringLiteral("Could not uncompress card. Error code = %1").arg(-2));
        return refuse(ReadFailure::Unreadable, QStringLiteral("the card list cannot be read"));
    }
    std::optional<QByteArray> cardData;
    if (cardsValue)
        cardData = cardsValue->toData();
    const qint64 storedLength = cardData ? cardData->size() : 0;

    if (strongPlain) {
        cardData = std::move(strongPlain);
    } else if (propertyListIsPasswordProtected(storage)) {
        // Without a password the key would be random: nothing can be read.
        if (!password)
            return refuse(ReadFailure::WrongPassword, QStringLiteral("the card list needs its password"));
        const QString &pw = *password;
        const PlistValue *test = dict.find(keyEncryptionTest);
        if (test && test->isData()) {
            const std::optional<QByteArray> plain = decryptWithPassword(pw, test->toData());
            if (!plain)
                return refuse(ReadFailure::WrongPassword, QStringLiteral("wrong password"));
            const qsizetype n = std::min<qsizetype>(plain->size(), 25);
            if (plain->left(n) != encryptionTestText().left(n))
                return refuse(ReadFailure::WrongPassword, QStringLiteral("wrong password"));
        }
        if (cardData)
            cardData = decryptWithPassword(pw, *cardData);
    }

    const PlistValue *sizeValue = dict.find(keyUncompressedSize);
    double capacity = sizeValue ? double(sizeValue->integerValue()) : 0.0;
    if (double(storedLength) * 1.01 > capacity)
        capacity *= 10.0;
    capacity = std::clamp(capacity, 0.0, 1.8e19);

    int status = 0;
    // The decompressed bytes are part of what the read takes.
    const quint64 ceiling = std::min<quint64>(Bzip2Codec::maximumDecompressedSize, quint64(MemoryBudget::perRead()));
    // The compatible form cannot tell a wrong password without a test from damaged data.
    const ReadFailure undecompressed =
        propertyListIsPasswordProtected(storage) && protectionOf(storage) == Protection::Compatible
        ? ReadFailure::WrongPassword
        : ReadFailure::Unreadable;
    // A storage given up holds the compressed bytes no longer: they go once decompressed.
    if (consumed)
        *consumed = PlistValue();
    QByteArray bytes = Bzip2Codec::decompress(cardData ? &*cardData : nullptr, quint64(capacity), &status, ceiling);
    cardData.reset();
    if (status != 0) {
        logLine(QStringLiteral("Could not uncompress card. Error code = %1").arg(status));
        return refuse(undecompressed, QStringLiteral("the card list cannot be read"));
    }
    PlistXml::ReadOptions options;
    if (countOnly)
        options.countedArrayPath = QStringList();
    // The decompressed card list is ours alone: its pages go back as the cards are read, so that
    // it does not stay beside them. A read that needs them again says so, and is read again.
    options.releaseInput = inputReleased != nullptr;
    const PlistXml::ReadResult parsed = PlistXml::read(bytes, options);
    bytes = QByteArray();
    if (parsed.inputReleased) {
        *inputReleased = true;
        return nullptr;
    }
    if (!parsed.ok())
        logLine(QStringLiteral("Failed to read cards data. %1").arg(parsed.errorString));
    // Cards that are there but do not fit are not an empty register: saving it would lose them.
    if (parsed.exceedsBudget)
        return refuse(ReadFailure::OutOfMemory, QStringLiteral("the card list does not fit the memory of one read"));
    reg->m_wasCompressed = true;
    if (countOnly)
        *countOnly = parsed.ok() ? std::max<qsizetype>(parsed.countedElements, 0) : 0;
    else
        reg->setCardsFromArray(parsed.value);
    return reg;
}

} // namespace registers
