// The names of the launcher's resources and the ids of its dialog's controls:
// one place for launcher.rc, the launcher that loads them and velpack, which
// refuses a launcher without them. No includes, and the resource compiler
// reads only what is outside its RC_INVOKED guard.
#pragma once

// The dialog template both dialogs use, the dialog's picture, the icon group,
// as the bare words the resource compiler takes for names (a quoted name
// would run into the file name written before it).
#define VEL_RES_DIALOG AUTO_ZEP
#define VEL_RES_BITMAP VEL_L
#define VEL_RES_ICON_GROUP G_ICON
// A name as a text: VEL_RES_TEXT(VEL_RES_DIALOG) is "AUTO_ZEP".
#define VEL_RES_TEXT(name) VEL_RES_TEXT_OF(name)
#define VEL_RES_TEXT_OF(name) #name

// The template's controls: the buttons carry the system's IDOK and IDCANCEL.
#define VEL_CONTROL_OK 1
#define VEL_CONTROL_QUIT 2
#define VEL_CONTROL_PICTURE 10
#define VEL_CONTROL_MESSAGE 20

#ifndef RC_INVOKED
inline constexpr char kLauncherDialog[] = VEL_RES_TEXT(VEL_RES_DIALOG);
inline constexpr char kLauncherBitmap[] = VEL_RES_TEXT(VEL_RES_BITMAP);
inline constexpr char kLauncherIconGroup[] = VEL_RES_TEXT(VEL_RES_ICON_GROUP);
#endif
