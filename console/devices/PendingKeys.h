#pragma once
// Front-panel keys that the user pressed and the poll has not sent yet, in the
// order they were pressed. The poll sends the first one before any request of its
// own; once that key's exchange is over it is taken off and the next one goes.
// A key pressed meanwhile waits behind the others, so every press reaches the
// meter once, in order.
#include <QList>

class TPendingKeys
{
public:
    void Press(int key) { m_keys.append(key); }
    bool IsEmpty() const { return m_keys.isEmpty(); }
    qsizetype Count() const { return m_keys.size(); }
    // The key that goes next; 0 when none waits.
    int First() const { return m_keys.isEmpty() ? 0 : m_keys.first(); }
    // The first key has been dealt with: the next one goes.
    void TakeFirst()
    {
        if (!m_keys.isEmpty())
            m_keys.removeFirst();
    }
    void Clear() { m_keys.clear(); }
    const QList<int> &Keys() const { return m_keys; }

private:
    QList<int> m_keys;
};
