#pragma once

#include "mail/mime/mime_message.h"

#include <QList>
#include <QStringList>

namespace wrenlow::app {

// Which records of a pool go into its folder cache: the first unprioritised records in pool
// order up to the limit left by the prioritised ones, followed by the prioritised records (at
// most `limit`). So a large pool loses its oldest unprioritised records, never a prioritised
// one.
QList<mail::MessagePtr> planFolderCatalogSnapshot(const QList<mail::MessagePtr>& pool,
                                                  const QStringList& priorities, int limit = 5000);

// Moves each identity to the end of `priorities` (least recently touched first); an identity
// that is already last is left alone. Drops the oldest beyond `limit`. Whether anything
// changed.
bool touchFolderCatalogPriorities(QStringList& priorities, const QStringList& identities,
                                  int limit = 1000);

} // namespace wrenlow::app
