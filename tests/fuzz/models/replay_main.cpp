// Runs the fuzz entry over every file of the corpus folders (arguments, else $CORVANE_FUZZ_CORPUS), so the
// seeds and every crash input once found stay checked in a build without a fuzzing engine.

#include <QByteArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

int main(int argc, char **argv)
{
    QStringList dirs;
    for (int i = 1; i < argc; ++i)
        dirs << QString::fromLocal8Bit(argv[i]);
    if (dirs.isEmpty())
        dirs << qEnvironmentVariable("CORVANE_FUZZ_CORPUS");

    int count = 0;
    for (const QString &dir : dirs) {
        if (dir.isEmpty() || !QDir(dir).exists()) {
            std::fprintf(stderr, "no corpus folder \"%s\"\n", qPrintable(dir));
            return 2;
        }
        QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
                return 2;
            }
            const QByteArray bytes = file.readAll();
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.constData()), size_t(bytes.size()));
            ++count;
        }
    }
    // Input no file holds: nesting in members that are read in their text form, as deep as a fuzzer input
    // of its default size limit can reach.
    for (int depth : {100, 2000}) {
        const QByteArray deep = "{\"id\":" + QByteArray(depth, '[') + QByteArray(depth, ']') + "}";
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(deep.constData()), size_t(deep.size()));
        ++count;
    }
    std::printf("replayed %d inputs\n", count);
    return count > 2 ? 0 : 1;
}
