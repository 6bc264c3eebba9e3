// The engine with the Qt seams installed: it shows the real progress dialog,
// and a click on its Cancel button half-way through stops the overwrite. The
// other seams reach the Qt message boxes, the event loop and the report.

#include "GuiTestEnvironment.h"

#include "engine/Shredder.h"
#include "support/KVBDialogs.h"
#include "support/Seams.h"
#include "tests/support/ForwardingPlatform.h"
#include "tests/support/ShredderTestAccess.h"
#include "tests/support/TempDir.h"
#include "ui/FileList_U.h"
#include "ui/KVBProgressDlg.h"
#include "ui/QtSeams.h"

#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::writeFile;

namespace
{

class QtSeamsTest : public ::testing::Test
{
  protected:
    void SetUp() override { installQtSeams(); }
    void TearDown() override { uninstallQtSeams(); }
};

TEST_F(QtSeamsTest, CancelButtonStopsAnEngineOverwriteHalfWay)
{
    TempDir temp;
    const fs::path file = writeFile(temp / "victim.bin", std::string(6 * 1024 * 1024, 'A'));

    TShredder shredder{testsupport::system()};
    shredder.IntMethod = smUSDOD_E;
    shredder.IntFileBufferSize = 64 * 1024; // about a hundred blocks per pass
    ASSERT_GE(shredder.PassCount(), 3);

    std::vector<std::int32_t> passesStarted;
    TKVBProgressDialog* shownDialog = nullptr;
    std::int64_t positionAtCancel = -1;
    std::int64_t maxAtCancel = 0;
    QTimer presser;
    presser.setInterval(0);
    // Runs in the event loop the dialog pumps between blocks: once pass 2 is
    // half done, the user clicks Cancel.
    QObject::connect(&presser, &QTimer::timeout, &presser, [&] {
        const auto dialogs = guitest::visibleTopLevels<TKVBProgressDialog>();
        if (dialogs.size() != 1) {
            return;
        }
        TKVBProgressDialog& dialog = *dialogs.front();
        if (dialog.i64Position() * 2 < dialog.i64Max()) {
            return;
        }
        presser.stop();
        shownDialog = &dialog;
        positionAtCancel = dialog.i64Position();
        maxAtCancel = dialog.i64Max();
        QTest::mouseClick(dialog.pbCancel, Qt::LeftButton);
    });
    shredder.OnStartingFileOverwritePass = [&](TShredder&, const fs::path&, std::int32_t pass, std::int32_t) {
        passesStarted.push_back(pass);
        if (pass == 2) {
            presser.start();
        }
    };

    EXPECT_EQ(TShredderTestAccess::OverwriteItem(shredder, file, false, false, nullptr, true), srUserCancel);
    EXPECT_EQ(passesStarted, (std::vector<std::int32_t>{1, 2}));
    ASSERT_NE(shownDialog, nullptr) << "the progress dialog never came up";
    EXPECT_GE(positionAtCancel * 2, maxAtCancel);
    EXPECT_LT(positionAtCancel, maxAtCancel);
    // The engine freed its dialog when the operation ended.
    EXPECT_TRUE(guitest::visibleTopLevels<TKVBProgressDialog>().isEmpty());
    // leaveFile: the file stays, overwritten in part.
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(QtSeamsTest, SilentOverwriteShowsNoDialogAndFinishes)
{
    TempDir temp;
    const fs::path file = writeFile(temp / "quiet.bin", std::string(256 * 1024, 'B'));
    TShredder shredder{testsupport::system()};
    shredder.IntMethod = smZeros;
    shredder.IntFileBufferSize = 64 * 1024;
    bool sawDialog = false;
    shredder.OnStartingFileOverwritePass = [&](TShredder&, const fs::path&, std::int32_t, std::int32_t) {
        sawDialog = sawDialog || !guitest::visibleTopLevels<TKVBProgressDialog>().isEmpty();
    };
    EXPECT_EQ(TShredderTestAccess::OverwriteItem(shredder, file, false, true, nullptr, true), srSuccess);
    EXPECT_FALSE(sawDialog);
    EXPECT_EQ(testsupport::readFile(file), std::string(256 * 1024, '\0'));
}

TEST_F(QtSeamsTest, SeamsReachTheQtSide)
{
    auto dialog = seams::createProgressDialog();
    EXPECT_NE(dynamic_cast<TKVBProgressDialogSeam*>(dialog.get()), nullptr);
    dialog.reset();

    bool ran = false;
    QObject context;
    QMetaObject::invokeMethod(
        &context, [&ran] { ran = true; }, Qt::QueuedConnection);
    seams::processMessages();
    EXPECT_TRUE(ran);

    QString title;
    guitest::whenModal<QMessageBox>([&title](QMessageBox& box) {
        title = box.windowTitle();
        box.button(QMessageBox::Close)->click();
    });
    EXPECT_EQ(ShowMessageDlg("The command could not be started.", TMsgDlgType::mtError, mbAbort, 0), mrClose);
    EXPECT_EQ(title, "Error");
}

} // namespace
