#pragma once
// Seeded damage to valid input, for the tests that feed readers what a damaged file
// or a noisy line gives them: the same seed always gives the same bytes, so a
// failure names its case and comes back.
#include <QByteArray>
#include <QList>
#include <QRandomGenerator>

class Mutator
{
public:
    explicit Mutator(quint32 seed) : m_rng(seed) {}

    int bounded(int n) { return n > 0 ? int(m_rng.bounded(quint32(n))) : 0; }

    // One to `edits` changes: a bit flipped; a byte set to 0, 0xFF, 0x7F, 0x80 or at
    // random; a cut; a piece left out, repeated or put elsewhere; and in text a digit
    // run replaced by an extreme number or a sign.
    QByteArray operator()(QByteArray b, int edits = 4)
    {
        static const QList<QByteArray> numbers = {"1e300", "-1e300", "1e39", "NaN", "-0", "99999999999999999999",
                                                  "-2147483649", "4294967296", "0x7FFFFFFF", "-", ",", ".", "1e-320"};
        const int n = 1 + bounded(edits);
        for (int e = 0; e < n; ++e) {
            if (b.isEmpty()) {
                b.append(char(bounded(256)));
                continue;
            }
            const int at = bounded(int(b.size()));
            switch (bounded(9)) {
            case 0: b[at] = char(b[at] ^ (1 << bounded(8))); break;
            case 1: {
                static const char values[] = {'\0', '\xFF', '\x7F', '\x80'};
                b[at] = values[bounded(4)];
                break;
            }
            case 2: b[at] = char(bounded(256)); break;
            case 3: b.truncate(at); break;
            case 4: b.remove(at, 1 + bounded(16)); break;
            case 5: b.insert(at, b.mid(bounded(int(b.size())), 1 + bounded(32))); break;
            case 6: b.insert(at, QByteArray(1 + bounded(8), char(bounded(256)))); break;
            default: {
                // a number of a text file: its digits replaced
                int from = at;
                while (from < b.size() && !(b[from] >= '0' && b[from] <= '9'))
                    ++from;
                int to = from;
                while (to < b.size() && ((b[to] >= '0' && b[to] <= '9') || b[to] == '.' || b[to] == ','))
                    ++to;
                if (from < b.size())
                    b.replace(from, to - from, numbers.at(bounded(int(numbers.size()))));
                else
                    b[at] = char(bounded(256));
                break;
            }
            }
        }
        return b;
    }

private:
    QRandomGenerator m_rng;
};
