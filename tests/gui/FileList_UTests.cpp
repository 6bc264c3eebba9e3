// TFileList_F, the "Report" dialog: its look as built, the path conversion
// each time it is shown, and how it closes.

#include "GuiTestEnvironment.h"

#include "support/KVBDialogs.h"
#include "tests/support/TempDir.h"
#include "ui/FileList_U.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::writeFile;

namespace
{

QStringList lines(const QListWidget& list)
{
    QStringList result;
    for (int i = 0; i < list.count(); ++i) {
        result.append(list.item(i)->text());
    }
    return result;
}

QString q(const fs::path& p)
{
    return QString::fromStdString(p.string());
}

TEST(FileList_F, AListOfFilesShowsTheirLongPathsInTheReportDialog)
{
    TempDir temp;
    const fs::path file = writeFile(temp / "a.txt", "x");
    const std::string title = "The following files could not have their slack space shredded:";
    QString shownTitle;
    QString caption;
    QStringList shown;
    guitest::whenModal<TFileList_F>([&](TFileList_F& report) {
        caption = report.windowTitle();
        shownTitle = report.lblTitle->text();
        shown = lines(*report.lbFiles);
        EXPECT_TRUE(report.lbFiles->isVisible());
        QTest::keyClick(&report, Qt::Key_Return);
    });
    TFileList_F report(platform::current());
    report.lblTitle->setText(QString::fromStdString(title));
    report.lbFiles->show();
    report.setFiles({temp / "." / "a.txt", temp / "missing.txt"});
    report.exec();
    EXPECT_EQ(caption, "Report");
    EXPECT_EQ(shownTitle.toStdString(), title);
    EXPECT_EQ(shown, (QStringList{q(file), QString()}));
}

TEST(FileList_F, BuiltAsDesigned)
{
    TFileList_F report(platform::current());
    EXPECT_EQ(report.windowTitle(), "Report");
    EXPECT_EQ(report.pbOK->text(), "OK");
    EXPECT_TRUE(report.pbOK->isDefault());
    EXPECT_EQ(report.lblTitle->text(), "This is a placeholder for the title of this report");
    EXPECT_TRUE(report.lbFiles->isHidden());
    EXPECT_TRUE(report.reReport->isHidden());
    EXPECT_TRUE(report.reReport->isReadOnly());
    EXPECT_EQ(report.size(), QSize(443, 357));
}

TEST(FileList_F, LinesBecomeLongPathsEachTimeTheDialogIsShown)
{
    TempDir temp;
    const fs::path real = temp / "real folder";
    fs::create_directory(real);
    const fs::path file = writeFile(real / "Some File.txt", "x");
    fs::create_directory_symlink(real, temp / "link");
    const fs::path linkToFile = temp / "file link";
    fs::create_symlink(file, linkToFile);

    TFileList_F report(platform::current());
    report.lbFiles->show();
    report.lbFiles->addItem(q(temp / "link" / "Some File.txt")); // folder reached through a link
    report.lbFiles->addItem(q(real / ".." / "real folder" / "Some File.txt"));
    report.lbFiles->addItem(q(linkToFile)); // the last component is kept, not resolved
    report.lbFiles->addItem(q(temp / "gone.txt"));
    report.lbFiles->addItem(QString());

    report.show();
    const QStringList expected = {q(file), q(file), q(linkToFile), QString(), QString()};
    EXPECT_EQ(lines(*report.lbFiles), expected);

    // Shown again: converted again; long paths stay as they are, and an item
    // deleted meanwhile becomes an empty line.
    report.hide();
    report.lbFiles->addItem(q(temp / "link" / "Some File.txt"));
    report.show();
    EXPECT_EQ(lines(*report.lbFiles), expected + QStringList{q(file)});
    report.hide();
    fs::remove(file);
    report.show();
    // The link itself is still there, dangling.
    EXPECT_EQ(lines(*report.lbFiles),
              (QStringList{QString(), QString(), q(linkToFile), QString(), QString(), QString()}));
}

TEST(FileList_F, PathsKeepTheirBytesThroughTheConversion)
{
    TempDir temp;
    const fs::path file = writeFile(temp / "caf\xe9.txt", "x"); // not UTF-8
    TFileList_F report(platform::current());
    report.lbFiles->show();
    report.setFiles({file});
    report.show();
    ASSERT_EQ(report.files().size(), 1u);
    EXPECT_EQ(report.files()[0].native(), file.native());
    EXPECT_TRUE(report.lbFiles->item(0)->text().startsWith(q(temp.path())));
}

TEST(FileList_F, ViewsFillThePlaceholder)
{
    TFileList_F report(platform::current());
    report.reReport->show();
    report.show();
    QApplication::processEvents();
    EXPECT_EQ(report.reReport->geometry(), report.pnlPlaceholder->contentsRect());
    report.resize(600, 500);
    QApplication::processEvents();
    EXPECT_EQ(report.pnlPlaceholder->geometry(), QRect(8, 24, 600 - 14, 500 - 68));
    EXPECT_EQ(report.reReport->geometry(), report.pnlPlaceholder->contentsRect());
    EXPECT_EQ(report.pbOK->geometry(), QRect(600 - 83, 500 - 33, 75, 25));
}

TEST(FileList_F, EnterEscAndOkAllCloseWithOk)
{
    const std::vector<std::function<void(TFileList_F&)>> ways = {
        [](TFileList_F& d) { QTest::keyClick(&d, Qt::Key_Return); },
        [](TFileList_F& d) { QTest::keyClick(&d, Qt::Key_Escape); },
        [](TFileList_F& d) { QTest::keyClick(d.lbFiles, Qt::Key_Escape); },
        [](TFileList_F& d) { QTest::mouseClick(d.pbOK, Qt::LeftButton); },
    };
    for (std::size_t i = 0; i < ways.size(); ++i) {
        TFileList_F report(platform::current());
        report.lbFiles->show();
        report.lbFiles->addItem(QStringLiteral("/"));
        guitest::whenModal<TFileList_F>(ways[i]);
        EXPECT_EQ(report.exec(), mrOk) << "way " << i;
    }
}

} // namespace
