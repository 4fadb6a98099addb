#include "launcher/dialogs_win32.h"

#include "launcher/extract.h"
#include "launcher/sequence.h"
#include "launcher/texts.h"
#include "support/text.h"

ZEP_DLG::ZEP_DLG(FEN_OBJ* parent, const char* messageText, const char* commandLineText)
    : M_DIALOG(parent, kLauncherDialog) {
    commandLine[0] = 0;
    TextCopy(commandLine, commandLineText, sizeof commandLine);
    message[0] = 0;
    TextCopy(message, messageText, sizeof message);
}

ZEP_DLG::~ZEP_DLG() = default;

void ZEP_DLG::OnInitDialog(FEN_MESSAGE&) {
    CenterOnScreen(0, 0);
    SetWindowTextA(GetDlgItem(hwnd, kControlMessage), message);
    if (AutoConfirms(commandLine))
        PostMessageA(hwnd, WM_COMMAND, IDOK, 0);
}

CtExtractDlg::CtExtractDlg(FEN_OBJ* parent, char* folderText, int capacity, const CtArchive* payload,
                           ExtractFailure* entryFailure)
    : M_DIALOG(parent, kLauncherDialog), folder(folderText), folderCapacity(capacity), archive(payload),
      failure(entryFailure) {}

CtExtractDlg::~CtExtractDlg() = default;

void CtExtractDlg::OnInitDialog(FEN_MESSAGE&) {
    CenterOnScreen(0, 0);
    ShowWindow(GetDlgItem(hwnd, kControlOk), SW_HIDE);
    ShowWindow(GetDlgItem(hwnd, kControlQuit), SW_HIDE);
    SetWindowTextA(GetDlgItem(hwnd, kControlMessage), kExtractStatusText);
    PostMessageA(hwnd, WM_COMMAND, kCommandExtract, 0);
}

void CtExtractDlg::Command(FEN_MESSAGE& msg) {
    if ((msg.wParam & 0xFFFF) != kCommandExtract)
        return;
    // The work serves no message until it is done: paint the box first, so
    // that the status text is on the screen while the files are written.
    RedrawWindow(hwnd, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    // Some window systems show what was painted only once the queue is looked
    // at; looking removes nothing.
    MSG none;
    PeekMessageA(&none, hwnd, WM_NULL, WM_NULL, PM_NOREMOVE);
    int done = archive ? ExtractPayload(folder, folderCapacity, *archive, failure) : 0;
    EndDialog(hwnd, done ? 1 : 0);
}
