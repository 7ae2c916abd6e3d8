#include "app/models/account/account_id.h"

#include <QUuid>

namespace wrenlow::app {

QString newAccountId() {
    // QUuid::createUuid reads /dev/urandom (getrandom) on Linux and sets the v4 version and
    // variant bits.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace wrenlow::app
