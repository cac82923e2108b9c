// The node bodies' AES and the salted "Salted__" form, checked against fixed vectors and against the
// openssl command line (a second, independent implementation of both formats).
#include "support/testenv.h"

#include "helper/aes_helper.h"

#include <QTemporaryDir>
#include <QTest>

#include <set>

// Checks the AES helper in both directions, for node bodies and for the salted form. Table slots
// feed good and bad keys, IVs and texts through encryption and decryption, while two slots hand
// the helper's output to the openssl program, so a mistake made the same way in both directions
// still shows. Bad input is expected to throw in the node form and to give an empty optional in
// the salted form. The slots share no state, so they can run in any order, but openssl must be on
// the path.
class TestAesHelper : public QObject {
    Q_OBJECT

    static QString opensslDecryptSalted(const QString &base64)
    {
        // openssl enc reads Base64 input from a file; "-pass pass:" is the empty passphrase.
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("in.b64"));
        QFile f(in);
        if (!f.open(QIODevice::WriteOnly))
            return QStringLiteral("<cannot write>");
        f.write(base64.toLatin1() + '\n');
        // Closing flushes QFile's buffer. Without it the openssl process could open a file that is
        // still empty.
        f.close();
        QByteArray out;
        // "-A" makes openssl take the Base64 as one line, whatever its length, which is how the
        // helper writes it.
        const int rc = testenv::run(QStringLiteral("openssl"),
                                    {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-256-cbc"),
                                     QStringLiteral("-md"), QStringLiteral("md5"), QStringLiteral("-pass"),
                                     QStringLiteral("pass:"), QStringLiteral("-a"), QStringLiteral("-A"),
                                     QStringLiteral("-in"), in},
                                    &out);
        // The texts in angle brackets can't equal a JSON plaintext, so a failed run fails the
        // caller's comparison and shows its cause there.
        if (rc != 0)
            return QStringLiteral("<openssl failed: %1>").arg(QString::fromUtf8(out));
        // openssl warns about the old key derivation on stderr, which run() merges: keep the last line only.
        const QList<QByteArray> lines = out.split('\n');
        // The search runs backwards for a line that starts with '{', so this helper suits
        // plaintexts that are a JSON object on one line. With no such line, the whole output goes
        // back and shows up in the failed comparison.
        for (qsizetype i = lines.size() - 1; i >= 0; --i)
            if (lines.at(i).startsWith('{'))
                return QString::fromUtf8(lines.at(i));
        return QString::fromUtf8(out);
    }

private Q_SLOTS:
    void encryptAESVectors_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("iv");
        QTest::addColumn<QString>("expected");
        // The text is 38 bytes, padded to 48, which gives the 64 Base64 characters of the vector.
        const QString plain = QStringLiteral(R"({"type":"GET_EXTENSION","exten":"101"})");
        const QString vector = QStringLiteral("DnUqCddueedX88S/JzPf7HB5fktWWNOzmfiaMiw3So1EZl5tBIxV3ZaHaEMkhyba");
        QTest::newRow("16-character key and IV") << plain << "0123456789abcdef" << "fedcba9876543210" << vector;
        // Same vector as the row above: a longer key must neither change the result nor switch the
        // cipher to AES-256.
        QTest::newRow("32-character key: only its first 16 count")
            << plain << "0123456789abcdefZZZZZZZZZZZZZZZZ" << "fedcba9876543210" << vector;
        QTest::newRow("longer IV: only its first 16 count")
            << plain << "0123456789abcdef" << "fedcba9876543210-and-more" << vector;
    }

    void encryptAESVectors()
    {
        QFETCH(QString, plain);
        QFETCH(QString, key);
        QFETCH(QString, iv);
        QFETCH(QString, expected);
        QCOMPARE(encryptAES(plain, key, iv), expected);
        QCOMPARE(decryptAES(expected, key, iv), plain);
    }

    void encryptAESMatchesOpenssl()
    {
        // Non-ASCII text and a length that is a whole number of blocks (a full padding block follows).
        const QString plain = QString::fromUtf8("0123456789ABCDEF J\xC3\xBCrgen \xE2\x82\xAC");
        const QString cipher = encryptAES(plain, QStringLiteral("kkkkkkkkkkkkkkkk"), QStringLiteral("vvvvvvvvvvvvvvvv"));
        QTemporaryDir dir;
        QFile f(dir.filePath(QStringLiteral("c.b64")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(cipher.toLatin1() + '\n');
        f.close();
        QByteArray out;
        // "-K" and "-iv" take hex digits, so the 16 key bytes are passed as 32 digits. With "-K"
        // the key is used as given and nothing is derived from a passphrase.
        const int rc = testenv::run(QStringLiteral("openssl"),
                                    {QStringLiteral("enc"), QStringLiteral("-d"), QStringLiteral("-aes-128-cbc"),
                                     QStringLiteral("-K"), QString::fromLatin1(QByteArray("kkkkkkkkkkkkkkkk").toHex()),
                                     QStringLiteral("-iv"), QString::fromLatin1(QByteArray("vvvvvvvvvvvvvvvv").toHex()),
                                     QStringLiteral("-a"), QStringLiteral("-A"), QStringLiteral("-in"), f.fileName()},
                                    &out);
        QCOMPARE(rc, 0);
        // The full output is compared, including stderr, which run() merges in. No key is derived
        // here, so the warning that the salted check has to skip does not come up.
        QCOMPARE(QString::fromUtf8(out), plain);
    }

    void badKeysAreRefused_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("iv");
        const QString good = QStringLiteral("0123456789abcdef");
        QTest::newRow("empty key (a node without keys)") << "" << good;
        QTest::newRow("empty IV") << good << "";
        QTest::newRow("15-character key") << "0123456789abcde" << good;
        QTest::newRow("15-character IV") << good << "fedcba987654321";
        // 'é' takes two bytes in UTF-8, so these 16 characters are 17 bytes. The literal is split
        // because a hex escape would otherwise swallow the digits that follow it.
        QTest::newRow("non-ASCII key: 16 characters, more than 16 bytes") << QString::fromUtf8("\xC3\xA9" "123456789abcdef") << good;
        // 14 ASCII characters, the three-byte euro sign and a '0': 16 characters but 18 bytes.
        QTest::newRow("non-ASCII IV") << good << QString::fromUtf8("fedcba98765432\xE2\x82\xAC" "0");
    }

    void badKeysAreRefused()
    {
        QFETCH(QString, key);
        QFETCH(QString, iv);
        QVERIFY_THROWS_EXCEPTION(AesKeyError, encryptAES(QStringLiteral("{}"), key, iv));
        // The text decodes to 16 bytes, exactly one block, so the refusal has to come from the key
        // or IV and not from the cipher text's length.
        QVERIFY_THROWS_EXCEPTION(AesKeyError, decryptAES(QStringLiteral("AAAAAAAAAAAAAAAAAAAAAA=="), key, iv));
        // A range error, which a caller that expects one already catches.
        QVERIFY_THROWS_EXCEPTION(std::range_error, encryptAES(QStringLiteral("{}"), key, iv));
    }

    void decryptRejectsBadCipherText_data()
    {
        QTest::addColumn<QString>("cipher");
        QTest::newRow("not Base64") << "***not base64***";
        QTest::newRow("empty") << "";
        // Valid Base64, but it decodes to 5 bytes where a block needs 16.
        QTest::newRow("not a whole block") << QString::fromLatin1(QByteArray("short").toBase64());
        // A wrong key still yields valid padding about once in 256 cases. Key, IV and text are
        // fixed here, so the outcome is the same on each run, but after changing one of them check
        // that the row still fails to decrypt.
        QTest::newRow("wrong key: padding does not check out")
            << encryptAES(QStringLiteral(R"({"type":"PING"})"), QStringLiteral("another-key-1234"), QStringLiteral("fedcba9876543210"));
    }

    void decryptRejectsBadCipherText()
    {
        QFETCH(QString, cipher);
        QVERIFY_THROWS_EXCEPTION(AesDecryptError, decryptAES(cipher, QStringLiteral("0123456789abcdef"), QStringLiteral("fedcba9876543210")));
    }

    void deriveKeyAndIVMatchesEvpBytesToKey()
    {
        // openssl enc -aes-256-cbc -md md5 -pass pass: -S 0102030405060708 -P
        const auto [key, iv] = deriveKeyAndIV(QByteArray::fromHex("0102030405060708"));
        // MD5 gives 16 bytes a round, so three rounds make the 48 bytes needed: the first two are
        // the 32-byte key, the third is the IV. toHex() writes lower case, hence toUpper() to
        // match the constants.
        QCOMPARE(key.toHex().toUpper(), QByteArray("0EE0646C1C77D8131CC8F4EE65C7673BD9C71573D83F48690DFB757A175734E9"));
        QCOMPARE(iv.toHex().toUpper(), QByteArray("C0734D0548F83775D24DF518EEA8FBD9"));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, deriveKeyAndIV(QByteArray("short")));
    }

    void genRandomWithNonZeroRange()
    {
        // 2000 draws of 8: every byte within 1..245, and the whole range shows up (a stuck or biased
        // source would leave values out).
        std::set<int> seen;
        // 16000 bytes over 245 values is about 65 of each, so an even source practically never
        // misses one and the test does not fail by chance.
        for (int i = 0; i < 2000; ++i) {
            const QByteArray salt = genRandomWithNonZero();
            QCOMPARE(salt.size(), 8);
            for (char c : salt) {
                // char may be signed: without the cast a byte of 200 would read as -56 and fail
                // the range check.
                const int v = static_cast<unsigned char>(c);
                QVERIFY2(v >= 1 && v <= 245, qPrintable(QString::number(v)));
                seen.insert(v);
            }
        }
        // The loop has already bounded the values to 1..245, so 245 distinct ones mean that none
        // is missing.
        QCOMPARE(int(seen.size()), 245);
    }

    void saltedForm()
    {
        const QString plain = QStringLiteral(R"({"action":"GET_HOTSPOTS","lat":1.5})");
        const std::optional<QString> first = encryptAESCryptoJS(plain);
        const std::optional<QString> second = encryptAESCryptoJS(plain);
        QVERIFY(first && second);
        // A fresh salt per call gives a new key and IV, so equal plaintexts must not give equal
        // texts.
        QVERIFY(*first != *second);
        for (const QString &text : {*first, *second}) {
            const QByteArray raw = QByteArray::fromBase64(text.toLatin1());
            QVERIFY(raw.startsWith("Salted__"));
            // The layout is 8 bytes of magic, 8 of salt, then whole cipher blocks. The 35-byte
            // plaintext pads to 48, so raw is 64 bytes and 64 - 16 divides by 16.
            QCOMPARE((raw.size() - 16) % 16, 0);
            for (char c : raw.mid(8, 8)) {
                const int v = static_cast<unsigned char>(c);
                QVERIFY(v >= 1 && v <= 245);
            }
            QCOMPARE(decryptAESCryptoJS(text).value_or(QStringLiteral("<nothing>")), plain);
            QCOMPARE(opensslDecryptSalted(text), plain);
        }
    }

    void saltedFormRejectsOtherText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("not Base64") << "%%%";
        // 32 bytes would be long enough for a header and one block, so the missing magic is the
        // reason for refusal.
        QTest::newRow("no magic") << QString::fromLatin1(QByteArray(32, 'x').toBase64());
        // 16 bytes: a complete header with no cipher block after it. Even an empty plaintext would
        // have a padding block.
        QTest::newRow("magic and salt only") << QString::fromLatin1(QByteArray("Salted__12345678").toBase64());
        QTest::newRow("a node body") << encryptAES(QStringLiteral("{}"), QStringLiteral("0123456789abcdef"), QStringLiteral("fedcba9876543210"));
    }

    void saltedFormRejectsOtherText()
    {
        QFETCH(QString, text);
        // An empty optional is the failure signal here, unlike decryptAES, which throws.
        QVERIFY(!decryptAESCryptoJS(text).has_value());
    }
};

// The class carries Q_OBJECT in a .cpp file, so the moc output has to be included below it or the
// program does not link.
QTEST_GUILESS_MAIN(TestAesHelper)
#include "tst_aes_helper.moc"
