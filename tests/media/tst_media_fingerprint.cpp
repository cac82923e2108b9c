// The DTLS check of a call: the certificate the peer shows against the fingerprints of its description.

#include "gst_session_streaming.h"

#include <QCryptographicHash>
#include <QTest>

using namespace platform::gstmedia;

using Fingerprints = QList<QPair<QString, QByteArray>>;
// Tests the two steps of the DTLS check without a call: certificateFromPem() takes the DER bytes
// out of PEM text, and matchCertificates() compares such bytes with announced digests. Both are
// driven by tables of rows. The certificates are plain strings, so no row depends on valid DER.
// The alias is declared as a metatype so that a list of fingerprints can be a test column.
Q_DECLARE_METATYPE(Fingerprints)

namespace {
const QByteArray kCertA("certificate A, DER bytes");
const QByteArray kCertB("certificate B, DER bytes");

// The digest is kept as raw bytes, 32 for SHA-256, not as the hexadecimal text of an SDP.
QPair<QString, QByteArray> fp(const char *algo, QCryptographicHash::Algorithm a, const QByteArray &der)
{
    return {QString::fromLatin1(algo), QCryptographicHash::hash(der, a)};
}
} // namespace

class TestMediaFingerprint : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matchCertificates_data();
    void matchCertificates();
    void certificateFromPem_data();
    void certificateFromPem();
};

// The result is 1 for a match, -1 for a mismatch and 0 while either list is empty, when nothing
// can be decided yet.
void TestMediaFingerprint::matchCertificates_data()
{
    QTest::addColumn<QList<QByteArray>>("certificates");
    QTest::addColumn<Fingerprints>("fingerprints");
    QTest::addColumn<int>("result");

    const auto a256 = fp("sha-256", QCryptographicHash::Sha256, kCertA);
    QTest::newRow("no certificate yet") << QList<QByteArray>{} << Fingerprints{a256} << 0;
    QTest::newRow("no fingerprint yet") << QList<QByteArray>{kCertA} << Fingerprints{} << 0;
    QTest::newRow("sha-256 matches") << QList<QByteArray>{kCertA} << Fingerprints{a256} << 1;
    QTest::newRow("sha-1 matches") << QList<QByteArray>{kCertA}
                                   << Fingerprints{fp("sha-1", QCryptographicHash::Sha1, kCertA)} << 1;
    QTest::newRow("sha-512 matches") << QList<QByteArray>{kCertA}
                                     << Fingerprints{fp("sha-512", QCryptographicHash::Sha512, kCertA)} << 1;
    QTest::newRow("other certificate") << QList<QByteArray>{kCertB} << Fingerprints{a256} << -1;
    // The digest is the certificate's own SHA-256, but under the name sha-1 it must not count: the
    // name says which hash to compare.
    QTest::newRow("right digest, wrong algorithm name")
        << QList<QByteArray>{kCertA} << Fingerprints{{QStringLiteral("sha-1"), a256.second}} << -1;
    // The MD5 digest is correct, so only the algorithm can be the reason for the refusal.
    QTest::newRow("unknown algorithm never matches")
        << QList<QByteArray>{kCertA} << Fingerprints{{QStringLiteral("md5"), QCryptographicHash::hash(kCertA, QCryptographicHash::Md5)}}
        << -1;
    // The fingerprint of certificate B comes first and doesn't fit, which must not end the search
    // before the second one.
    QTest::newRow("one of several fingerprints matches")
        << QList<QByteArray>{kCertA} << Fingerprints{fp("sha-256", QCryptographicHash::Sha256, kCertB), a256} << 1;
    // Certificate A fits, but B has no fingerprint of its own, and that makes the whole result -1.
    QTest::newRow("every certificate must match")
        << QList<QByteArray>{kCertA, kCertB} << Fingerprints{a256} << -1;
    QTest::newRow("two certificates, both announced")
        << QList<QByteArray>{kCertA, kCertB}
        << Fingerprints{a256, fp("sha-256", QCryptographicHash::Sha256, kCertB)} << 1;
}

void TestMediaFingerprint::matchCertificates()
{
    QFETCH(QList<QByteArray>, certificates);
    QFETCH(Fingerprints, fingerprints);
    QFETCH(int, result);
    // The full name is needed: inside the class the short one would find this test slot instead.
    QCOMPARE(platform::gstmedia::matchCertificates(certificates, fingerprints), result);
}

void TestMediaFingerprint::certificateFromPem_data()
{
    QTest::addColumn<QByteArray>("pem");
    QTest::addColumn<QByteArray>("der");
    const QByteArray body = kCertA.toBase64();
    // The 32 base64 characters are broken after the 10th, inside a group of four, so the lines
    // can't be decoded one by one.
    QTest::newRow("one certificate") << "-----BEGIN CERTIFICATE-----\n" + body.left(10) + "\n" + body.mid(10)
            + "\n-----END CERTIFICATE-----\n"
                                     << kCertA;
    QTest::newRow("the first of a chain")
        << "-----BEGIN CERTIFICATE-----\n" + body + "\n-----END CERTIFICATE-----\n-----BEGIN CERTIFICATE-----\n"
            + kCertB.toBase64() + "\n-----END CERTIFICATE-----\n"
        << kCertA;
    QTest::newRow("empty") << QByteArray() << QByteArray();
    // The body is complete, yet without the end line the result is empty, not a partial
    // certificate.
    QTest::newRow("no end line") << "-----BEGIN CERTIFICATE-----\n" + body << QByteArray();
    // Both marker lines are there, so finding them isn't enough: the end has to follow the
    // beginning.
    QTest::newRow("end before begin") << "-----END CERTIFICATE-----\n" + body + "\n-----BEGIN CERTIFICATE-----\n"
                                      << QByteArray();
}

void TestMediaFingerprint::certificateFromPem()
{
    QFETCH(QByteArray, pem);
    QFETCH(QByteArray, der);
    QCOMPARE(platform::gstmedia::certificateFromPem(pem), der);
}

QTEST_GUILESS_MAIN(TestMediaFingerprint)
#include "tst_media_fingerprint.moc"
