// String and dialog ids of Wexlor's language modules; the strings of status
// codes are in status_codes.h.
#pragma once

#include "client-runtime/resources/status_codes.h"

// Install thread progress and its end by the user ("%s": the package or file name).
#define IDS_FETCHING_PACKAGE 102
#define IDS_DOWNLOADING_FILE 103
#define IDS_INSTALL_STARTING 104
#define IDS_UNPACKING_PACKAGE 105
#define IDS_FILES_IN_USE_ABORTED 108

// Banner texts of the deployment control ("$PRODUCT$": the product name).
#define IDS_MAIN_MESSAGE 107
#define IDS_SETUP_COMPLETE 117

// Progress line of the banner and the download dialog: "%ld" progress and
// total, then the word for the kind of work.
#define IDS_DOWNLOAD_TYPE 114
#define IDS_PROGRESS_OF_TOTAL 115
#define IDS_INSTALL_TYPE 116

// Transfers: no connection, and a download that ended well.
#define IDS_CONNECT_FAILED 118
#define IDS_DOWNLOAD_COMPLETE 119

// Product environment setup: title of the application folder browser.
#define IDS_CHOOSE_APPLICATION_FOLDER 109

// Connection check dialog; the caller appends the URL to the message.
#define IDS_CONNECT_CHECK_MESSAGE 6002
#define IDS_CONNECT_CHECK_CAPTION 6003
#define IDD_CONNECT_CHECK 101
#define IDC_CONNECT_CHECK_TEXT 1000

// Download progress dialog of RemoteObject (Cancel is IDCANCEL).
#define IDD_DOWNLOAD_PROGRESS 201
#define IDC_DOWNLOAD_BAR 202
#define IDC_DOWNLOAD_TEXT 203
#define IDC_DOWNLOAD_MESSAGE 204
#define IDC_DOWNLOAD_PROGRESS_TEXT 205
#define IDC_DOWNLOAD_PICTURE 206
// Its byte counts ("%ld" progress, then total).
#define IDS_DOWNLOADED_OF_TOTAL 130
#define IDS_DOWNLOADED_BYTES 131

// Uninstall questions and notices ("$PRODUCT$": the display name), the
// display-name suffix and the refusal to remove the runtime.
#define IDS_RUNTIME_IN_USE 120
#define IDS_DISPLAY_NAME_SUFFIX 121
#define IDS_UNINSTALL_QUESTION 6004
#define IDS_UNINSTALL_DONE 6005
#define IDS_UNINSTALL_CAPTION 6006
#define IDS_RESTART_NEEDED 6007

// Uninstall progress window and the commands posted to it (IDCANCEL closes it).
#define IDD_UNINSTALL_PROGRESS 102
#define IDC_UNINSTALL_TITLE 1001
#define IDC_UNINSTALL_BAR 1002
#define ID_UNINSTALL_ADVANCE 1003
#define ID_UNINSTALL_FINISHED 1004

// A command line whose product key does not name one key ("$PRODUCT$": the
// key as given).
#define IDS_INVALID_PRODUCT_KEY 150
// Caption of the launcher's refusal.
#define IDS_LAUNCH_CAPTION 151
