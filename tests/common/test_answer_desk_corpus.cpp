// The answer desk's fuzz script (AnswerDeskFuzz), run under the normal build over the
// inputs the fuzzer kept (fuzz/corpus) and a fixed set of seeded inputs: what the
// fuzzer found once stays found.
#include <QtTest>

#include "tests/common/AnswerDeskFuzz.h"

#include <QDir>
#include <QRandomGenerator>

class TestAnswerDeskCorpus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void corpus()
    {
        const QDir dir(QStringLiteral(QX_FUZZ_CORPUS));
        const QStringList files = dir.entryList(QDir::Files);
        QVERIFY(files.size() >= 8);
        for (const QString &name : files) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray input = f.readAll();
            answerfuzz::run(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
        }
    }

    void seeded()
    {
        QRandomGenerator rnd(61);
        for (int i = 0; i < 3000; ++i) {
            QByteArray input(int(1 + rnd.bounded(600)), '\0');
            for (char &c : input)
                c = char(rnd.bounded(256));
            answerfuzz::run(reinterpret_cast<const uint8_t *>(input.constData()), size_t(input.size()));
        }
    }
};

QTEST_GUILESS_MAIN(TestAnswerDeskCorpus)
#include "test_answer_desk_corpus.moc"
