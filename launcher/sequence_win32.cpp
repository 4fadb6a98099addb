// The installation sequence the hidden window runs once: the payload check,
// the confirmation and extraction dialogs, then the started programs. Its
// window-free decisions are in sequence.cpp.
#include "launcher/appli_win32.h"

#include "archive/archive.h"
#include "archive/entry_index.h"
#include "launcher/dialogs_win32.h"
#include "launcher/extract.h"
#include "launcher/run_program.h"
#include "launcher/sequence.h"
#include "launcher/temp_folder.h"
#include "launcher/texts.h"
#include "support/log.h"
#include "support/mem.h"
#include "support/text.h"

namespace {

// A text that would not fit its buffer is refused, never cut.
void ReportRefused(const char* format, const char* text) {
    char report[768];
    TextFormat(report, sizeof report, format, text);
    LogReport(kLogProgramStart, report);
}

} // namespace

void H_FEN::ShowStartFailure(const char* programName) {
    char text[256];
    TextFormat(text, sizeof text, kStartFailedFormat, programName);
    ShowMessage(text, MB_OK | MB_ICONERROR);
}

int H_FEN::RunInstallation(const char* commandLine) {
    const unsigned char* payload = nullptr;
    int32_t payloadSize = 0;
    HINSTANCE module = MAIN_INSTANCE::Current ? MAIN_INSTANCE::Current->instance : nullptr;
    if (HRSRC found =
            FindResourceA(module, MAKEINTRESOURCEA(vel_format::kPayloadResourceId), vel_format::kPayloadResourceType)) {
        HGLOBAL loaded = LoadResource(module, found);
        DWORD size = SizeofResource(module, found);
        if (loaded && size > 0 && size <= 0x7FFFFFFF) {
            payload = static_cast<const unsigned char*>(LockResource(loaded));
            payloadSize = payload ? static_cast<int32_t>(size) : 0;
        }
    }
    CtArchive archive(payload, payloadSize);
    // One walk and one checkword sum per record, shared by the check, the
    // scan and the extraction: the payload cannot change during the run.
    CtEntryIndex entries(archive);
    archive.entries = &entries;
    // Nothing is cleared, written or started from a payload that is damaged
    // anywhere, even behind the entries the sequence needs.
    if (payloadSize > 0 && !CheckPayload(archive)) {
        ShowMessage(kDamagedPayloadText, MB_OK | MB_ICONERROR);
        return 0;
    }

    char installValue[kInstallValueCapacity] = {};
    char preInstallName[kPreInstallNameCapacity] = {};
    if (payloadSize > 0)
        ScanPayload(archive, preInstallName, installValue);

    if (!installValue[0] && !preInstallName[0]) {
        ShowMessage(kNoInstallInfoText, MB_OK);
        return 0;
    }
    // A dialog that cannot be shown (-1) stops the sequence as a refusal
    // does: nothing is installed without the user's consent.
    if (installValue[0]) {
        char confirmText[kConfirmTextCapacity];
        TextFormat(confirmText, sizeof confirmText, kConfirmFormat, installValue);
        if (M_DIALOG::RunModal(new ZEP_DLG(this, confirmText, commandLine), 1) != 1)
            return 0;
    }
    char folder[kFolderCapacity] = {};
    ExtractFailure failure;
    const int extracted = M_DIALOG::RunModal(new CtExtractDlg(this, folder, sizeof folder, &archive, &failure), 1);
    // A folder that could not be made ready, or an entry missing or cut
    // short: no program may run on such an installation.
    if (failure.failed) {
        ShowMessage(failure.text, MB_OK | MB_ICONERROR);
        return 0;
    }
    if (extracted != 1)
        return 0;

    if (preInstallName[0]) {
        char programPath[kProgramPathCapacity];
        char programCommand[kProgramCommandCapacity];
        if (!BuildProgramPath(programPath, sizeof programPath, folder, preInstallName) ||
            !BuildProgramCommand(programCommand, sizeof programCommand, folder, preInstallName, nullptr)) {
            ReportRefused(kPathRefusedFormat, preInstallName);
            ShowStartFailure(preInstallName);
            return 0;
        }
        // An exit code of 0 stops the installation silently, as a refusal
        // of the program; only a start that failed is shown.
        int started = 0;
        if (RunProgram(programPath, programCommand, 1, &started) == 0) {
            if (!started)
                ShowStartFailure(preInstallName);
            return 0;
        }
    }
    if (!installValue[0])
        return 1;
    char programPath[kProgramPathCapacity];
    CtMem installCommand(kInstallCommandCapacity);
    if (!installCommand.data || !BuildProgramPath(programPath, sizeof programPath, folder, kInstallProgramName) ||
        !BuildInstallCommand(reinterpret_cast<char*>(installCommand.data), installCommand.size, folder, commandLine)) {
        ReportRefused(kCommandRefusedFormat, commandLine);
        ShowStartFailure(kInstallProgramName);
        return 0;
    }
    const int started = StartProgram(reinterpret_cast<char*>(installCommand.data), programPath, commandLine);
    // Held until its process has started, so that the program started is
    // the one written; it may open itself for writing once it runs.
    ReleaseHeldFiles();
    if (!started) {
        ShowStartFailure(kInstallProgramName);
        return 0;
    }
    return 1;
}
