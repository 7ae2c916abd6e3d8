#pragma once

#include <QWidget>

class QVBoxLayout;

namespace wrenlow::app {

class MailStore;
class Olv;

// The message-list pane: the list header, a divider, the search bar while search is open, and
// the thread list. The narrow layout shows it without the header (its top bar stands there).
class ListPane : public QWidget {
    Q_OBJECT

public:
    static constexpr int width = 348;

    ListPane(MailStore& store, Olv& olv, QWidget* parent = nullptr);

    void setHeaderShown(bool shown);
    // Shows or hides the search bar as the store's search is open or not.
    void sync();

    QWidget* header() const { return header_; }
    QWidget* searchBar() const { return searchBar_; }
    QWidget* threadList() const { return threadList_; }

private:
    MailStore& store_;
    QWidget* header_;
    QWidget* divider_;
    QWidget* searchBar_;
    QWidget* threadList_;
    bool headerShown_ = true;
};

} // namespace wrenlow::app
