/*
 * Defines the launcher's texts as Windows-1252 byte strings, with accented letters written as \x
 * escapes. It also defines NameRefusalText, which picks the reason that fills the second %s of
 * kReportNameRefused for a status of the name check. The *Format texts are printf formats, and
 * callers fill their conversions in the order the header gives.
 */
#include "launcher/texts.h"

// This text starts with "..." and kConfirmFormat starts with "Ce programme". demo_watch tells the
// progress and confirmation dialogs apart by these prefixes, so changing either prefix means
// changing it there too.
const char kExtractStatusText[] = "... pr\xE9paration de l'installation ...";
// The two CRLF pairs leave a blank line between the sentence and the product's name.
const char kConfirmFormat[] = "Ce programme va lancer l'installation de :\r\n\r\n%s";

const char kNoInstallInfoText[] = "Aucune information d'installation !";
const char kDamagedPayloadText[] = "Le programme d'installation est endommag\xE9 !";
const char kStartFailedFormat[] = "Impossible de lancer %s !";
const char kPathRefusedFormat[] = "Chemin trop long : %s";
const char kCommandRefusedFormat[] = "Commande trop longue : %s";

// A literal is split wherever \xE9 is followed by a hexadecimal digit such as e or c. A hex escape
// takes every hex digit after it, so "\xE9e" would be one out-of-range escape instead of two
// characters. Adjacent literals are joined only after their escapes are read.
const char kReportPayloadMalformed[] = "Archive endommag\xE9"
                                       "e : entr\xE9"
                                       "e %d hors du conteneur";
const char kReportNameRefused[] = "Archive endommag\xE9"
                                  "e : nom d'entr\xE9"
                                  "e refus\xE9 : %s (%s)";
const char kReportNameRepeated[] = "Archive endommag\xE9"
                                   "e : nom d'entr\xE9"
                                   "e refus\xE9 : %s (m\xEAme fichier que %s)";
const char kReportEntryUnreadable[] = "Archive endommag\xE9"
                                      "e : entr\xE9"
                                      "e illisible : %s";
const char kReportEntryTooLarge[] = "Archive endommag\xE9"
                                    "e : entr\xE9"
                                    "e trop grande : %s (%d octets, au plus %d)";
const char kNamesNoMemoryText[] = "M\xE9moire insuffisante pour v\xE9rifier les noms";

// Any status not listed here, including one that is not a name refusal, gets the generic reason.
const char* NameRefusalText(CtStatus check) {
    switch (check) {
    case kNameEmpty:
        return "nom vide";
    case kNameDotFolder:
        return "d\xE9signe un dossier";
    case kNameTooLong:
        // The limit in this reason is a fixed number in the text, not read from the check.
        return "plus de 63 caract\xE8res";
    case kNameControl:
        return "caract\xE8re de contr\xF4le";
    case kNameReserved:
        return "caract\xE8re interdit";
    case kNameTrailingDotOrBlank:
        return "point ou espace final";
    case kNameDevice:
        return "nom de p\xE9riph\xE9rique Windows";
    default:
        return "nom invalide";
    }
}

const char kCheckwordText[] = "Checkword erreur";
const char kDecompressFailureFormat[] = "Erreur en d\xE9"
                                        "compr\xE9ssion code %d";

const char kEntryNotWrittenFormat[] = "Le fichier %s n'a pas pu \xEAtre \xE9"
                                      "crit : %s";
const char kWriteShortText[] = "\xE9"
                               "criture incompl\xE8te";
const char kUnknownMethodFormat[] = "m\xE9thode de stockage %d inconnue";
const char kProgramChangedText[] = "modifi\xE9 par un autre programme";
const char kEntryNameSkippedFormat[] = "Nom d'entr\xE9"
                                       "e refus\xE9 : %s";
const char kEntrySizeSkippedFormat[] = "Taille d'entr\xE9"
                                       "e refus\xE9"
                                       "e : %s";
const char kSystemErrorFormat[] = "erreur syst\xE8me %d";

const char kTempFolderMissingText[] = "Le dossier temporaire est introuvable !";
const char kPathTooLongFormat[] = "Le chemin %s est trop long !";
const char kFolderNotCreatedFormat[] = "Le dossier %s n'a pas pu \xEAtre cr\xE9\xE9 : %s";
const char kNotAFolderFormat[] = "%s n'est pas un dossier !";
const char kFolderNotOpenedFormat[] = "Le dossier %s n'a pas pu \xEAtre ouvert : %s";
const char kFileNotClearedFormat[] = "Le fichier %s n'a pas pu \xEAtre supprim\xE9 : chemin trop long";
const char kFileNotDeletedFormat[] = "Le fichier %s n'a pas pu \xEAtre supprim\xE9 : %s";
const char kLockHeldFormat[] = "Installation en cours : un autre programme d'installation utilise %s";
// CRLF breaks the line inside the box; unlike kLockHeldFormat and kFileInUseFormat, this text
// takes no arguments.
const char kInstallationRunningText[] = "Une installation est d\xE9j\xE0 en cours.\r\n"
                                        "Relancez ce programme lorsqu'elle sera termin\xE9"
                                        "e.";
const char kFileInUseFormat[] = "Installation en cours : %s est utilis\xE9";

const char kLinkFoundFormat[] = "Le chemin %s est un lien !";
const char kLinkTargetFormat[] = "Le chemin %s est un lien vers %s !";
const char kFolderNotRenewedFormat[] = "Le dossier %s n'a pas pu \xEAtre recr\xE9\xE9 : %s";
const char kFolderMovedFormat[] = "Dossier %s d\xE9plac\xE9 vers %s";

// Each of these three names the call that failed, so the log shows which way of starting the
// program was tried.
const char kShellExecuteFailedFormat[] = "Erreur ShellExecuteEx %d";
const char kCreateProcessFailedFormat[] = "Erreur CreateProcess %d";
const char kWinExecFailedFormat[] = "Erreur WinExec %d";
const char kCommandLineTooLongText[] = "Erreur CreateProcess ligne de commande trop longue";
