#pragma once
#include <QWidget>

namespace Connection {

// Empty form of the link unit; the main block creates it and never shows it.
class TConnect_ : public QWidget
{
    Q_OBJECT
public:
    explicit TConnect_(QWidget *parent = nullptr);
};

extern TConnect_ *Connect_;

} // namespace Connection
