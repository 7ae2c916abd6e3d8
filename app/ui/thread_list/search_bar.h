#pragma once

#include <QWidget>

class QLineEdit;

namespace wrenlow::app {

class ChromeIconButton;
class MailStore;
class Olv;
class StoreUpdates;

// The search field shown while search is open: "Search mail…", every change goes to the
// store's setSearch, a clear button while there is text. It takes the focus when shown (and
// again on the next turn of the event loop, in case the first request was lost).
class SearchBar : public QWidget {
    Q_OBJECT

public:
    static constexpr int height = 52;

    SearchBar(MailStore& store, Olv& olv, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    ChromeIconButton* clearButton() const { return clear_; }
    void flushUpdates();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void sync();
    void placeClear();

    MailStore& store_;
    StoreUpdates* updates_;
    QLineEdit* field_;
    ChromeIconButton* clear_;
};

} // namespace wrenlow::app
