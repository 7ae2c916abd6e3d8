#pragma once

#include "app/services/account_bundle/account_bundle_data.h"

#include <QByteArray>

namespace wrenlow::app::bundle_payload {

// The plaintext of a bundle: UTF-8 JSON with its keys in their fixed order.
QByteArray encode(const AccountBundleData& data);

// Reads and checks a decrypted payload object. Every failure is an AccountBundleException
// with the user's message.
AccountBundleData read(const QJsonObject& payload);

// The "Personal" workspace (theme "Aurora", the envelope emoji) holding `accountIds`.
Workspace personalWorkspace(const QStringList& accountIds);

} // namespace wrenlow::app::bundle_payload
