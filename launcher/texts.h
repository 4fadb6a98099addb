// Every text the launcher shows in a box or writes to its log, in
// Windows-1252, each once. The system's own texts for a failure
// (FormatMessage) are not here.
#pragma once
#include "archive/status.h"

// The dialogs: the extraction's status line and the confirmation (the
// product's name).
extern const char kExtractStatusText[];
extern const char kConfirmFormat[];

// Boxes of the sequence: no installation description, a payload the check
// refuses, a program that could not be started (its name).
extern const char kNoInstallInfoText[];
extern const char kDamagedPayloadText[];
extern const char kStartFailedFormat[];
// Log lines of a program path or command line that would not fit (the text).
extern const char kPathRefusedFormat[];
extern const char kCommandRefusedFormat[];

// The payload check's reports (log channel 69): a walk that stops at a
// malformed record (its index), a name the rule refuses (name, the reason
// below), a name Windows takes for an earlier entry's (name, the earlier
// name), an entry that cannot be restored (name), one too large to write
// (name, its size, the largest), and no memory for the names' keys.
extern const char kReportPayloadMalformed[];
extern const char kReportNameRefused[];
extern const char kReportNameRepeated[];
extern const char kReportEntryUnreadable[];
extern const char kReportEntryTooLarge[];
extern const char kNamesNoMemoryText[];
// The reason of kReportNameRefused for a refusal of the name rule.
const char* NameRefusalText(CtStatus check);

// A checkword that does not hold, and a stream the restoring refuses (its
// code), as the log and the entry-not-written box give them.
extern const char kCheckwordText[];
extern const char kDecompressFailureFormat[];

// "Le fichier %s n'a pas pu \xEAtre \xE9" "crit : %s" (name, reason), with the
// reasons the launcher gives itself: a write that stopped short, an unknown
// storage method (the method), a program changed before it could be held.
extern const char kEntryNotWrittenFormat[];
extern const char kWriteShortText[];
extern const char kUnknownMethodFormat[];
extern const char kProgramChangedText[];
// Log lines of an entry passed over: its name refused, its size refused.
extern const char kEntryNameSkippedFormat[];
extern const char kEntrySizeSkippedFormat[];
// A system error without a text of its own (the code).
extern const char kSystemErrorFormat[];

// What stops the extraction before anything is cleared, each shown in a box
// and reported on log channel 69: no temporary folder, a path of the setup
// that would not fit (the path), tmp_vel that cannot be made, is no folder or
// cannot be entered (folder, and the system's reason), a file left there whose
// path is too long to delete, and a file an earlier installation still uses
// (the box's text; the log names the file).
extern const char kTempFolderMissingText[];
extern const char kPathTooLongFormat[];
extern const char kFolderNotCreatedFormat[];
extern const char kNotAFolderFormat[];
extern const char kFolderNotOpenedFormat[];
extern const char kFileNotClearedFormat[];
// A file of tmp_vel that could not be deleted (path, the system's reason), and
// the log line of a temporary folder another setup is working in.
extern const char kFileNotDeletedFormat[];
extern const char kLockHeldFormat[];
extern const char kInstallationRunningText[];
extern const char kFileInUseFormat[];

// The box's text for a link met where a file or folder of tmp_vel should be
// (the path); the log line also names where the link leads.
extern const char kLinkFoundFormat[];
extern const char kLinkTargetFormat[];
// tmp_vel made anew for an elevated run could not be (folder, reason); the
// log line of an old tmp_vel that held more than files, moved aside (folder,
// its new path).
extern const char kFolderNotRenewedFormat[];
extern const char kFolderMovedFormat[];

// Log lines of a program that could not be started (the system's code), and
// of a command line too long to start.
extern const char kShellExecuteFailedFormat[];
extern const char kCreateProcessFailedFormat[];
extern const char kWinExecFailedFormat[];
extern const char kCommandLineTooLongText[];
