/*
 * Wraps QDesktopServices::openUrl, whose false result reports that the address could not be
 * opened.
 */
#include "app/services/oauth/url_opener.h"

#include <QDesktopServices>

namespace wrenlow::app {

UrlOpener systemUrlOpener() {
    return [](const QUrl& url) {
        return QDesktopServices::openUrl(url);
    };
}

} // namespace wrenlow::app
