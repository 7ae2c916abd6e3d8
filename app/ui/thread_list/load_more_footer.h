#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

namespace wrenlow::app {

class BusySpinner;

// The last item of the list (one row tall): a spinner while older mail or more search results
// load, the "Load more server results" button, or a note on the server search.
class LoadMoreFooter : public QWidget {
    Q_OBJECT

public:
    enum class Kind { empty, note, spinner, spinnerWithText, button };
    struct Content {
        Kind kind = Kind::empty;
        QString text;
        bool operator==(const Content&) const = default;
    };

    // What the footer shows for the store's state.
    struct Inputs {
        QString searchQuery;
        bool serverSearching = false;
        bool loadingMore = false;
        bool unreadOnly = false;
        bool hasMoreSearchResults = false;
        QString progress; // the search progress description
    };
    static Content contentFor(const Inputs& inputs);

    explicit LoadMoreFooter(std::function<void()> loadMore, QWidget* parent = nullptr);

    // True when the content changed.
    bool setContent(const Content& content);
    const Content& content() const { return content_; }
    QPushButton* button() const { return button_; }

private:
    std::function<void()> loadMore_;
    Content content_{Kind::note, QStringLiteral("-")};
    BusySpinner* spinner_;
    QLabel* label_;
    QPushButton* button_;
};

} // namespace wrenlow::app
