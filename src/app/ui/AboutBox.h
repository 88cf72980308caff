// The about box: the program's name and version, the maker's web page and a way to write to
// the support department where their addresses are known, and the program's licence; below them
// the libraries the program runs on, as loaded, with their versions, licences and addresses.
#pragma once

#include <QDialog>
#include <QUrl>
#include <functional>

class QLabel;
class QPushButton;
class QTextBrowser;

namespace vx {

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    static const QString VersionText;    // "Version 4.1"
    static const QString SupportCaption; // "Contact Support Department"

    // An empty AWebPage or ASupportMail leaves its link out. AOpenUrl opens a link with the system's default
    // handler (browser, mail program).
    TAboutBox(const QUrl& AWebPage, const QString& ASupportMail, std::function<void(const QUrl&)> AOpenUrl,
              QWidget* AParent = nullptr);

    QLabel* LabelName = nullptr;
    QLabel* LabelVersion = nullptr;
    QLabel* LabelWebPage = nullptr;      // null without a web page
    QLabel* LabelSupport = nullptr;      // null without a support address
    QLabel* LabelLicence = nullptr;      // the program's licence
    QTextBrowser* TextCredits = nullptr; // read again each time the box is shown
    QPushButton* ButtonOK = nullptr;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void ShowCredits();
    void FitOnScreen();

    std::function<void(const QUrl&)> FOpenUrl;
};

} // namespace vx
