// Drives the fuzz entry without libFuzzer (gcc builds): every corpus file as it is, then a fixed number of
// seeded random mutations of them (bit flips, cut and spliced lines, repeated headers, huge numbers).
// Run under AddressSanitizer, so a crash or a leak fails the test.

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QList>
#include <QRandomGenerator>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

static void feed(const QByteArray &b) { LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(b.constData()), size_t(b.size())); }

static QByteArray mutate(QByteArray in, QRandomGenerator &rng, const QList<QByteArray> &all)
{
    const int rounds = 1 + int(rng.bounded(4));
    for (int r = 0; r < rounds && !in.isEmpty(); ++r) {
        const int pos = int(rng.bounded(in.size()));
        switch (rng.bounded(8)) {
        case 0: in[pos] = char(in[pos] ^ (1 << rng.bounded(8))); break;
        case 1: in.remove(pos, int(rng.bounded(qMin(16, in.size() - pos) + 1))); break;
        case 2: in.insert(pos, QByteArray(int(rng.bounded(8)) + 1, char(rng.bounded(256)))); break;
        case 3: { // repeat a line
            const int start = in.lastIndexOf('\n', pos) + 1;
            const int end = in.indexOf('\n', pos);
            if (end > start)
                in.insert(start, in.mid(start, end - start + 1).repeated(1 + int(rng.bounded(50))));
            break;
        }
        case 4: in.insert(pos, QByteArray::number(quint64(rng.generate64()))); break;
        case 5: { // splice with another seed, as a second frame or mid-text
            const QByteArray &other = all[int(rng.bounded(all.size()))];
            in = rng.bounded(2) ? in + QByteArray(2, '\0') + other : in.left(pos) + other.mid(int(rng.bounded(qMax(1, int(other.size())))));
            break;
        }
        case 6: in.replace("\r\n", rng.bounded(2) ? "\n" : "\r\n "); break;
        case 7: in.truncate(pos); break;
        }
    }
    return in;
}

int main(int argc, char **argv)
{
    QList<QByteArray> seeds;
    int iterations = 20000;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (a.startsWith("-runs=")) {
            iterations = a.mid(6).toInt();
            continue;
        }
        QDirIterator it(QString::fromLocal8Bit(a), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                seeds << f.readAll();
        }
    }
    if (seeds.isEmpty()) {
        std::fprintf(stderr, "usage: fuzz_sip_replay [-runs=N] CORPUS_DIR...\n");
        return 2;
    }
    for (const QByteArray &s : seeds)
        feed(s);
    QRandomGenerator rng(4475);
    for (int i = 0; i < iterations; ++i)
        feed(mutate(seeds[int(rng.bounded(seeds.size()))], rng, seeds));
    std::printf("replayed %lld seeds and %d mutations\n", static_cast<long long>(seeds.size()), iterations);
    return 0;
}
