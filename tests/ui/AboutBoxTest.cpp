// The about box's licence and library credits: the program's licence, the loaded libraries with
// versions, licences and addresses below the program's own texts, and their links opened through
// the owner.
#include <QLabel>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>

#include <gtest/gtest.h>

#include "AboutBox.h"
#include "base/FFApi.h"
#include "base/FFLoad.h"

using namespace vx;

namespace {

// Every link of the document, in order.
QStringList Links(const QTextDocument& ADocument) {
    QStringList links;
    for (QTextBlock block = ADocument.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (const QString href = it.fragment().charFormat().anchorHref(); !href.isEmpty())
                links << href;
    return links;
}

TEST(AboutBoxTest, CreditsTheLoadedLibrariesAndOpensTheirAddresses) {
    std::vector<QUrl> opened;
    // No maker's address is known: none is shown.
    TAboutBox about(QUrl(), QString(), [&](const QUrl& AUrl) { opened.push_back(AUrl); });
    about.show();
    ASSERT_TRUE(FFLoader().Loaded(avCodec)) << "showing the box loads what it names";

    // The program's own texts stay first, with its licence.
    EXPECT_EQ(about.LabelVersion->text(), "Version 4.1");
    EXPECT_EQ(about.LabelWebPage, nullptr);
    EXPECT_EQ(about.LabelSupport, nullptr);
    EXPECT_TRUE(about.LabelLicence->isVisible());
    EXPECT_TRUE(about.LabelLicence->text().contains("GNU General Public License, version 3 or later"));
    EXPECT_TRUE(about.LabelLicence->text().contains("GPL-3.0-or-later"));
    const QString text = about.TextCredits->toPlainText().simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("(FFmpeg %1)").arg(ff::av_version_info())))
        << text.toStdString();
    const unsigned codec = ff::avcodec_version();
    const QString codecLine = QStringLiteral("libavcodec %1.%2.%3 %4")
                                  .arg(AV_VERSION_MAJOR(codec))
                                  .arg(AV_VERSION_MINOR(codec))
                                  .arg(AV_VERSION_MICRO(codec))
                                  .arg(ff::avcodec_license());
    EXPECT_TRUE(text.contains(codecLine)) << text.toStdString();
    for (const char* name :
         {"libavutil", "libavformat", "libavdevice", "libavfilter", "libswscale", "libswresample"})
        EXPECT_TRUE(QRegularExpression(QStringLiteral("%1 \\d+\\.\\d+\\.\\d+ L?GPL version").arg(name))
                        .match(text)
                        .hasMatch())
            << name << ": " << text.toStdString();
    EXPECT_TRUE(QRegularExpression("SDL2 2\\.\\d+\\.\\d+ zlib License").match(text).hasMatch())
        << text.toStdString();
    // The toolkit the box is drawn with, as loaded.
    EXPECT_TRUE(text.contains(QStringLiteral("Qt %1 LGPL-3.0").arg(qVersion()))) << text.toStdString();
    EXPECT_TRUE(QString(qVersion()).startsWith("6.")) << qVersion();
    EXPECT_FALSE(text.contains("not loaded")) << text.toStdString();

    // Seven FFmpeg lines, SDL2's and Qt's, each with the library's own address, opened through
    // the owner; no other address is shown.
    const QStringList links = Links(*about.TextCredits->document());
    ASSERT_EQ(links.size(), 9) << links.join(' ').toStdString();
    EXPECT_EQ(links.count("https://ffmpeg.org/"), 7);
    EXPECT_EQ(links[7], "https://www.libsdl.org/");
    EXPECT_EQ(links[8], "https://www.qt.io/");
    EXPECT_FALSE(QRegularExpression("https?://(?!ffmpeg\\.org/|www\\.libsdl\\.org/|www\\.qt\\.io/)")
                     .match(text)
                     .hasMatch())
        << text.toStdString();
    emit about.TextCredits->anchorClicked(QUrl(links[7]));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl("https://www.libsdl.org/"));
    about.hide();
}

} // namespace
