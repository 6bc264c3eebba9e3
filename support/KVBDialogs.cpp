#include "KVBDialogs.h"

#include "KVBGeneral.h"
#include "KVBi18n.h"

#include <iostream>
#include <utility>

namespace
{
MessageBoxHandler& handler()
{
    static MessageBoxHandler h;
    return h;
}

std::string replaceAll(std::string s, const std::string& from, const std::string& to)
{
    std::string::size_type pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
    return s;
}

std::string titleOf(TMsgDlgType type)
{
    switch (type) {
    case TMsgDlgType::mtWarning:
        return Translate("Warning");
    case TMsgDlgType::mtError:
        return Translate("Error");
    case TMsgDlgType::mtInformation:
        return Translate("Information");
    case TMsgDlgType::mtConfirmation:
        return Translate("Confirm");
    case TMsgDlgType::mtCustom:
        break;
    }
    return "Tarvolin";
}

int defaultHandler(const std::string& title, const std::string& msg, TMsgDlgType, TMsgDlgButtons buttons)
{
    std::cerr << title << ": " << msg << '\n';
    if (buttons & mbOK) {
        return mrOk;
    }
    if (buttons & mbYes) {
        return mrYes;
    }
    if (buttons & (mbAbort | mbClose)) {
        return mrClose;
    }
    if (buttons & mbCancel) {
        return mrCancel;
    }
    return mrNone;
}
} // namespace

std::string ReflowMessageText(const std::string& msg)
{
    if (!IsVistaOrLater()) {
        return msg;
    }
    std::string s = replaceAll(msg, "\r\n\r\n", "\r");
    s = replaceAll(s, "\r\n ", " ");
    s = replaceAll(s, " \r\n", " ");
    s = replaceAll(s, "\r\n", " ");
    return replaceAll(s, "\r", "\r\n\r\n");
}

void setMessageBoxHandler(MessageBoxHandler h) { handler() = std::move(h); }

int ShowMessageDlg(const std::string& msg, TMsgDlgType dlgType, TMsgDlgButtons buttons, int /*helpCtx*/)
{
    const std::string text = ReflowMessageText(msg);
    if (handler()) {
        return handler()(titleOf(dlgType), text, dlgType, buttons);
    }
    return defaultHandler(titleOf(dlgType), text, dlgType, buttons);
}

int ShowInfoMessage(const std::string& msg) { return ShowMessageDlg(msg, TMsgDlgType::mtInformation, mbOK, 0); }
