#pragma once

#include <QWidget>

class QLabel;

namespace wrenlow::app {

class MailStore;
class Olv;
class StoreUpdates;
class ToolbarButton;

// Above the list in the wide and foldable layouts (52 high): the view's title and four
// buttons: the unread filter ("Show unread only" / "Show all", highlighted while on), refresh
// ("Refresh", busy "Refreshing"), search ("Search" / "Close search", highlighted while open)
// and "New message".
class ListHeader : public QWidget {
    Q_OBJECT

public:
    static constexpr int height = 52;

    ListHeader(MailStore& store, Olv& olv, QWidget* parent = nullptr);

    QString title() const { return title_; }
    ToolbarButton* unreadButton() const { return unread_; }
    ToolbarButton* refreshButton() const { return refresh_; }
    ToolbarButton* searchButton() const { return search_; }
    ToolbarButton* composeButton() const { return compose_; }
    // Applies a pending store update now (tests).
    void flushUpdates();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void sync();
    void showTitle();

    MailStore& store_;
    StoreUpdates* updates_;
    QString title_;
    QLabel* titleLabel_;
    ToolbarButton* unread_;
    ToolbarButton* refresh_;
    ToolbarButton* search_;
    ToolbarButton* compose_;
};

} // namespace wrenlow::app
