// CDlgSubTeam: the organisation list of the login window (view 9). One
// button per DingTalk organisation (command 10000 + index, at most 101), in
// a vertically scrolling list, with a tooltip holding the full name where
// it is cut, and a waiting look (spinner 1153 turning every 180 ms with
// caption 1154 "Verifying...") while a sign-on waits for its result.
#pragma once

#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <vector>

class QLabel;

namespace vt::ui {

class CImageButton;
class CRotateStatic;

class CDlgSubTeam final : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int kDialogId = 600;
    static constexpr int kFirstCommand = 10000;
    static constexpr int kMaxEntries = 101;

    explicit CDlgSubTeam(QWidget* parent = nullptr);

    // Replaces the entries (names beyond kMaxEntries are dropped).
    void setEntries(const QStringList& names);
    int entryCount() const { return static_cast<int>(entries_.size()); }
    CImageButton* entry(int index) const { return entries_.at(static_cast<size_t>(index)); }
    void setEntriesEnabled(bool enabled);
    // The chosen entry gets the #E7F3FF background; -1 clears it.
    void setPressed(int index);
    // The waiting look: entries hidden, the spinner turning, the list at the top.
    void setWaiting(bool waiting);
    bool waiting() const { return waiting_; }

signals:
    void chosen(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutEntries();

    QWidget* content_;
    std::vector<CImageButton*> entries_;
    CRotateStatic* spinner_;
    QLabel* caption_;
    bool waiting_ = false;
};

}  // namespace vt::ui
