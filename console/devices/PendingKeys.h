#pragma once
// Front-panel keys that the user pressed and the poll has not sent yet, in the
// order they were pressed. The poll sends the first one before any request of its
// own; once that key's exchange is over it is taken off and the next one goes.
// A key pressed meanwhile waits behind the others, so every press reaches the
// meter once, in order. Every press has an origin of its own (TLinkPort::SetOrigin):
// the poll's retry of a press keeps it, the same key pressed again gets another.
#include "console/link/LinkPort.h"

#include <QList>

class TPendingKeys
{
public:
    void Press(int key)
    {
        m_keys.append(key);
        m_origins.append(TLinkPort::NewOrigin());
    }
    bool IsEmpty() const { return m_keys.isEmpty(); }
    qsizetype Count() const { return m_keys.size(); }
    // The key that goes next; 0 when none waits.
    int First() const { return m_keys.isEmpty() ? 0 : m_keys.first(); }
    // The origin of that press; 0 when none waits.
    quint64 FirstOrigin() const { return m_origins.isEmpty() ? 0 : m_origins.first(); }
    // The first key has been dealt with: the next one goes.
    void TakeFirst()
    {
        if (!m_keys.isEmpty()) {
            m_keys.removeFirst();
            m_origins.removeFirst();
        }
    }
    void Clear()
    {
        m_keys.clear();
        m_origins.clear();
    }

private:
    QList<int> m_keys;
    QList<quint64> m_origins;
};
