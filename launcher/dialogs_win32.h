// The launcher's two dialogs, both on the template "AUTO_ZEP" (kLauncherDialog).
#pragma once
#include "framework/dialog_win32.h"
#include "resources/resource_ids.h"

class CtArchive;
struct ExtractFailure;

// Ids of the template's controls.
enum AutoZepControl : int {
    kControlOk = VEL_CONTROL_OK,
    kControlQuit = VEL_CONTROL_QUIT,
    kControlPicture = VEL_CONTROL_PICTURE,
    kControlMessage = VEL_CONTROL_MESSAGE,
};

// Command the progress dialog posts itself to start the work once shown.
constexpr uint32_t kCommandExtract = 100;

// Confirmation: shows the message; "OK" gives 1, "Quitter" or Escape 0;
// "auto=1" in the command line confirms by itself.
class ZEP_DLG : public M_DIALOG {
  public:
    ZEP_DLG(FEN_OBJ* parent, const char* message, const char* commandLine);
    ~ZEP_DLG() override;
    void OnInitDialog(FEN_MESSAGE& msg) override;

    char commandLine[256];
    char message[512];
};

// Progress: hides both buttons, shows the status text and writes the payload
// into the temporary folder; ends with 1 when the folder became current.
// failure (optional) receives the entry that could not be written.
class CtExtractDlg : public M_DIALOG {
  public:
    CtExtractDlg(FEN_OBJ* parent, char* folder, int folderCapacity, const CtArchive* archive,
                 ExtractFailure* failure = nullptr);
    ~CtExtractDlg() override;
    void Command(FEN_MESSAGE& msg) override;
    void OnInitDialog(FEN_MESSAGE& msg) override;

    char* folder;
    int folderCapacity;
    const CtArchive* archive;
    ExtractFailure* failure;
};
