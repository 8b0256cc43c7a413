// How fast an attacker who has a protected file can try passwords, on one core, for each
// protected form: the compatible one (MD5 of the password, AES-128 on the 32-byte encryption
// test) and the strong one (Argon2id at the cost that new files get, then the check tag).
// The strong form's time per guess is also the user's wait when opening or saving.
//
//   password_guess_bench [--seconds S]

#include "model/blockencryption.h"
#include "model/passwordseal.h"

#include "benchsupport.h"

#include <cstdio>
#include <cstring>

using namespace registers;
using namespace registers::bench;

int main(int argc, char **argv)
{
    double seconds = 2;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atof(argv[++i]);
    }
    const QByteArray testText("0123456789012345678901234", 26);

    // The compatible form: the stored test text, encrypted with the right password's key.
    const std::unique_ptr<BlockEncryption> right =
        BlockEncryption::encryptionUnitWithKey(BlockEncryption::keyFromString(QStringLiteral("correct horse")));
    const QByteArray storedTest = right->encrypt(testText);
    long guesses = 0, hits = 0;
    Clock::time_point start = Clock::now();
    while (millisecondsSince(start) < seconds * 1000) {
        const QString guess = QStringLiteral("guess %1").arg(guesses++);
        const std::unique_ptr<BlockEncryption> unit =
            BlockEncryption::encryptionUnitWithKey(BlockEncryption::keyFromString(guess));
        const std::optional<QByteArray> plain = unit->decrypt(storedTest);
        if (plain && plain->left(25) == testText.left(25))
            ++hits;
    }
    const double compatibleRate = guesses / (millisecondsSince(start) / 1000.0);

    // The strong form at the default cost.
    const PasswordSeal::Cost cost;
    const std::optional<PasswordSeal::Sealed> sealed =
        PasswordSeal::seal(QByteArray("cards"), QStringLiteral("correct horse"), QByteArray(), cost);
    if (!sealed) {
        std::fprintf(stderr, "password_guess_bench: the strong key could not be made\n");
        return 1;
    }
    std::vector<double> perGuess;
    long strongGuesses = 0, strongHits = 0;
    start = Clock::now();
    while (millisecondsSince(start) < seconds * 1000 || strongGuesses < 3) {
        const Clock::time_point one = Clock::now();
        const PasswordSeal::Opened opened =
            PasswordSeal::open(*sealed, QStringLiteral("guess %1").arg(strongGuesses++), QByteArray());
        perGuess.push_back(millisecondsSince(one));
        if (opened.error == PasswordSeal::OpenError::None)
            ++strongHits;
    }
    const double strongMs = median(perGuess);
    std::printf("compatible form (MD5 + AES-128): %.0f guesses a second on one core (%ld tried, %ld hits)\n",
                compatibleRate, guesses, hits);
    std::printf("strong form (Argon2id %llu MiB, %u passes + XChaCha20-Poly1305): %.2f guesses a second on one core, "
                "%.0f ms per key derivation (median of %ld, %ld hits)\n",
                static_cast<unsigned long long>(cost.memoryBytes >> 20), cost.passes, 1000.0 / strongMs, strongMs,
                strongGuesses, strongHits);
    std::printf("the strong form costs an attacker %.0f times more per guess\n", compatibleRate * strongMs / 1000.0);
    return 0;
}
