// ShowMessageDlg and its task-dialog path without any GUI: the reflow of the
// text, the mapping of types and buttons, and the fallback to the message
// dialog, seen through recording handlers.

#include "support/KVBDialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Holds one call to the task-dialog handler, so a test can check the title, the reflowed content,
// the mapped button flags and the icon that ShowMessageDlg or ShowTaskDialog passed on.
struct TaskDialogCall
{
    std::string title, instruction, content;
    TTaskDialogButtons buttons;
    TTaskDialogIcon icon;
};
// Holds one call to the message-box handler; its buttons stay the TMsgDlgButtons set the caller
// gave, not task-dialog flags.
struct MessageDlgCall
{
    std::string title, msg;
    TMsgDlgType type;
    TMsgDlgButtons buttons;
};

// SetUp always installs a recording message box that answers mrIgnore, so a fallback shows both in
// messageCalls and in the returned value. Only tests that call installTaskDialog get a task
// dialog. TearDown clears both handlers, so no lambda that captures this outlives the fixture.
class KVBDialogs : public ::testing::Test
{
  protected:
    // Records each task-dialog call and returns answer, which lets a test check that
    // ShowMessageDlg hands the dialog's result back unchanged.
    void installTaskDialog(int answer)
    {
        setTaskDialogHandler([this, answer](const std::string& title, const std::string& instruction,
                                            const std::string& content, TTaskDialogButtons buttons,
                                            TTaskDialogIcon icon) {
            // The dialog counts as loaded while it is up.
            loadedWhileShown = LoadTaskDialog();
            taskCalls.push_back({title, instruction, content, buttons, icon});
            return answer;
        });
    }
    void SetUp() override
    {
        setMessageBoxHandler(
            [this](const std::string& title, const std::string& msg, TMsgDlgType type, TMsgDlgButtons buttons) {
                messageCalls.push_back({title, msg, type, buttons});
                return int{mrIgnore};
            });
    }
    void TearDown() override
    {
        setTaskDialogHandler(nullptr);
        setMessageBoxHandler(nullptr);
    }
    std::vector<TaskDialogCall> taskCalls;
    std::vector<MessageDlgCall> messageCalls;
    bool loadedWhileShown = false;
};

// A single CRLF turns into one space only when neither neighbour is already a space. A CRLF pair
// stays as a paragraph break.
TEST_F(KVBDialogs, ReflowKeepsParagraphsAndJoinsLines)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    for (const Case& c : std::vector<Case>{
             {"one\r\ntwo", "one two"},
             {"one\r\n\r\ntwo", "one\r\n\r\ntwo"},
             // Three breaks in a row: a paragraph, then one space.
             {"one\r\n\r\n\r\ntwo", "one\r\n\r\n two"},
             // A space on both sides of one break: two spaces.
             {"one \r\n two", "one  two"},
             {"one \r\ntwo\r\n three", "one two three"},
             {"no breaks", "no breaks"},
             {"", ""},
             // A lone CR is taken for a paragraph mark.
             {"a\rb", "a\r\n\r\nb"},
         }) {
        EXPECT_EQ(ReflowMessageText(c.in), c.out) << c.in;
    }
}

// Each type chooses the title and the icon, and mtCustom gets the program's name with no icon.
// mbAbort maps to tdcbfClose. Ignore, All, NoToAll, YesToAll, Help and Close have no common flag
// here, so the last case passes 0.
TEST_F(KVBDialogs, TaskDialogGetsTitleIconAndCommonButtons)
{
    installTaskDialog(mrNo);
    struct Case
    {
        TMsgDlgType type;
        TMsgDlgButtons buttons;
        const char* title;
        TTaskDialogIcon icon;
        TTaskDialogButtons flags;
    };
    const std::vector<Case> cases = {
        {TMsgDlgType::mtWarning, mbYes | mbNo, "Warning", TTaskDialogIcon::tdiWarning, tdcbfYes | tdcbfNo},
        {TMsgDlgType::mtError, mbAbort, "Error", TTaskDialogIcon::tdiError, tdcbfClose},
        {TMsgDlgType::mtInformation, mbOK, "Information", TTaskDialogIcon::tdiInformation, tdcbfOK},
        {TMsgDlgType::mtConfirmation, mbYes | mbCancel, "Confirm", TTaskDialogIcon::tdiQuestion,
         tdcbfYes | tdcbfCancel},
        {TMsgDlgType::mtCustom, mbRetry | mbOK, "Tarvolin", TTaskDialogIcon::tdiNone, tdcbfRetry | tdcbfOK},
        {TMsgDlgType::mtWarning, mbIgnore | mbAll | mbNoToAll | mbYesToAll | mbHelp | mbClose, "Warning",
         TTaskDialogIcon::tdiWarning, 0},
    };
    for (const Case& c : cases) {
        taskCalls.clear();
        // The help context 7 makes no visible difference. The instruction stays empty and the
        // whole reflowed text goes into content.
        EXPECT_EQ(ShowMessageDlg("line one\r\nline two", c.type, c.buttons, 7), mrNo);
        ASSERT_EQ(taskCalls.size(), 1u);
        EXPECT_EQ(taskCalls[0].title, c.title);
        EXPECT_EQ(taskCalls[0].instruction, "");
        EXPECT_EQ(taskCalls[0].content, "line one line two");
        EXPECT_EQ(taskCalls[0].buttons, c.flags) << c.title;
        EXPECT_EQ(taskCalls[0].icon, c.icon) << c.title;
    }
    // No message-box call shows that the task dialog took every case. loadedWhileShown, set inside
    // the handler, shows LoadTaskDialog succeeding while a dialog is up.
    EXPECT_TRUE(messageCalls.empty());
    EXPECT_TRUE(loadedWhileShown);
}

// With no task-dialog handler, LoadTaskDialog fails and the message box gets the title from the
// type, the reflowed text, the original type and the original buttons. Its mrIgnore comes back as
// the result.
TEST_F(KVBDialogs, WithoutATaskDialogTheMessageDialogGetsEverything)
{
    EXPECT_FALSE(LoadTaskDialog());
    EXPECT_EQ(ShowMessageDlg("a\r\nb", TMsgDlgType::mtError, mbAbort | mbIgnore, 0), mrIgnore);
    ASSERT_EQ(messageCalls.size(), 1u);
    EXPECT_EQ(messageCalls[0].title, "Error");
    EXPECT_EQ(messageCalls[0].msg, "a b");
    EXPECT_EQ(messageCalls[0].type, TMsgDlgType::mtError);
    EXPECT_EQ(messageCalls[0].buttons, TMsgDlgButtons{mbAbort | mbIgnore});

    // ShowTaskDialog does not fall back: with no handler it answers mrNone and the message-box
    // count stays at one.
    EXPECT_EQ(ShowTaskDialog("t", "", "c", tdcbfOK, TTaskDialogIcon::tdiNone), mrNone);
    EXPECT_EQ(messageCalls.size(), 1u);
}

// ShowInfoMessage goes through the task dialog with the information title and icon and only the OK
// button.
TEST_F(KVBDialogs, ShowInfoMessageIsInformationWithOk)
{
    installTaskDialog(mrOk);
    EXPECT_EQ(ShowInfoMessage("Operation cancelled by user"), mrOk);
    ASSERT_EQ(taskCalls.size(), 1u);
    EXPECT_EQ(taskCalls[0].title, "Information");
    EXPECT_EQ(taskCalls[0].buttons, TTaskDialogButtons{tdcbfOK});
    EXPECT_EQ(taskCalls[0].icon, TTaskDialogIcon::tdiInformation);
}

// Loading twice and unloading twice does not stop the next message from reaching the handler. The
// dialog is looked up per message, not kept loaded between messages.
TEST_F(KVBDialogs, TaskDialogIsLoadedPerMessageOnly)
{
    installTaskDialog(mrYes);
    EXPECT_TRUE(LoadTaskDialog());
    EXPECT_TRUE(LoadTaskDialog());
    UnloadTaskDialog();
    UnloadTaskDialog();

    EXPECT_EQ(ShowTaskDialog("", "Main", "x\r\ny", tdcbfYes, TTaskDialogIcon::tdiQuestion), mrYes);
    ASSERT_EQ(taskCalls.size(), 1u);
    EXPECT_EQ(taskCalls[0].title, "Tarvolin"); // an empty title is the program's
    EXPECT_EQ(taskCalls[0].instruction, "Main");
    EXPECT_EQ(taskCalls[0].content, "x y");

    // Removing the task dialog falls back at once.
    setTaskDialogHandler(nullptr);
    // Once the handler is cleared, the next ShowMessageDlg goes to the message box, as its
    // mrIgnore answer shows.
    EXPECT_FALSE(LoadTaskDialog());
    EXPECT_EQ(ShowMessageDlg("m", TMsgDlgType::mtWarning, mbOK, 0), mrIgnore);
    EXPECT_EQ(messageCalls.size(), 1u);
}

// With no message-box handler, a default answers without asking anyone: mrYes for Yes|No, mrClose
// for Abort alone, mrOk for information. It writes "title: text" to stderr, which the last check
// finds.
TEST_F(KVBDialogs, DefaultHandlerAnswersWithoutAnyone)
{
    setMessageBoxHandler(nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(ShowMessageDlg("m", TMsgDlgType::mtWarning, mbYes | mbNo, 0), mrYes);
    EXPECT_EQ(ShowMessageDlg("m", TMsgDlgType::mtError, mbAbort, 0), mrClose);
    EXPECT_EQ(ShowInfoMessage("done"), mrOk);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Information: done"), std::string::npos);
}

} // namespace
