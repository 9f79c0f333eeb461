#pragma once
// Bytes placed at the very end of readable memory: the page after them cannot be
// read, so any read past their end stops the test with a fault.
#include <QByteArray>
#include <QtGlobal>

#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

class GuardedBytes
{
public:
    explicit GuardedBytes(qsizetype capacity)
    {
        m_page = size_t(sysconf(_SC_PAGESIZE));
        m_pages = (size_t(capacity) + m_page - 1) / m_page + 1;
        void *p = mmap(nullptr, m_pages * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            qFatal("mmap failed");
        m_base = static_cast<char *>(p);
        if (mprotect(m_base + (m_pages - 1) * m_page, m_page, PROT_NONE) != 0)
            qFatal("mprotect failed");
    }
    ~GuardedBytes() { munmap(m_base, m_pages * m_page); }
    GuardedBytes(const GuardedBytes &) = delete;
    GuardedBytes &operator=(const GuardedBytes &) = delete;

    qsizetype capacity() const { return qsizetype((m_pages - 1) * m_page); }

    // src copied so that its last byte is the last readable one; the result refers
    // to that memory without a copy.
    QByteArray place(const QByteArray &src)
    {
        Q_ASSERT(src.size() <= capacity());
        char *end = m_base + (m_pages - 1) * m_page;
        char *at = end - src.size();
        if (!src.isEmpty())
            std::memcpy(at, src.constData(), size_t(src.size()));
        return QByteArray::fromRawData(at, src.size());
    }

private:
    size_t m_page = 4096;
    size_t m_pages = 0;
    char *m_base = nullptr;
};
