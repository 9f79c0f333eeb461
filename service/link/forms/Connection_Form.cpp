/*
 * Defines a bare widget named Connect_ and its global pointer, initially null.
 */
#include "service/link/forms/Connection_Form.h"

namespace Connection {

TConnect_ *Connect_ = nullptr;

TConnect_::TConnect_(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Connect_"));
}

} // namespace Connection
