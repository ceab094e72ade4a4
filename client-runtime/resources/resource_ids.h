// String and dialog ids of Wexlor's language modules.
#pragma once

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

// Transfers; the 5000 ids are also the status codes they describe.
#define IDS_CONNECT_FAILED 118
#define IDS_DOWNLOAD_COMPLETE 119
#define IDS_HTTP_NOT_OK 5002
// A reply that ended before all of its data arrived ("%s": the URL).
#define IDS_DOWNLOAD_INCOMPLETE 5020
// A downloaded package whose SHA-256 is not the pinned one ("%s": the
// package, the pinned digest, the digest of the bytes received).
#define IDS_PACKAGE_PIN_MISMATCH 5021
// A package or file name that would place the download outside its folder
// ("%s": the name).
#define IDS_UNSAFE_FILE_NAME 5022
// The package handler could not be created ("%s": the package).
#define IDS_PACKAGE_HANDLER_MISSING 5023
// The status code is the system error ("%s": the target file).
#define IDS_TARGET_NOT_WRITABLE 122

// Lookup errors ("%s": the object) and the detail line of an error text
// ("%s": the error description).
#define IDS_OBJECT_NOT_IN_PACKAGE 5003
#define IDS_OBJECT_SECTION_MISSING 5004
#define IDS_ERROR_DETAIL 6000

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

// Assemblies refused while deployment keys are listed; the 5000 ids are also
// the status codes ("%s": the assembly's file name, then as noted).
#define IDS_ASSEMBLY_SIGNATURE_MISSING 5050
#define IDS_ASSEMBLY_SIGNATURE_MALFORMED 5051
// "%s": the assembly, the key the signature names.
#define IDS_ASSEMBLY_KEY_NOT_LISTED 5052
#define IDS_ASSEMBLY_SIGNATURE_MISMATCH 5053
// "%s": the assembly, its version, the version of the signed copy here.
#define IDS_ASSEMBLY_OLDER 5054
// Status code 5054 too ("%s": the assembly, the package without a pin).
#define IDS_ASSEMBLY_PACKAGE_UNPINNED 190
// Status code 5054 too: a signature fetched on its own ("%s": its file name).
#define IDS_SIGNATURE_ONLY_WITH_ASSEMBLY 191
// A command line whose product key does not name one key ("$PRODUCT$": the
// key as given).
#define IDS_INVALID_PRODUCT_KEY 150
// Caption of the launcher's refusal.
#define IDS_LAUNCH_CAPTION 151
// Bounds of a transfer. A body larger than its limit ("%s": the URL, the
// limit in bytes); a download stopped to keep the free-space reserve ("%s":
// the URL, the target file); a server that sent nothing for the time limit
// ("%s": the URL).
#define IDS_DOWNLOAD_TOO_LARGE 5035
#define IDS_FREE_SPACE_RESERVED 5036
#define IDS_SERVER_STOPPED_ANSWERING 5037
// A redirect that the socket route does not follow, reported with status
// 5002 ("%s": the URL, the target of the redirect).
#define IDS_HTTP_REDIRECTED 160
// A transfer whose server's certificate does not check out, or that wants
// credentials nobody gave ("%s": the server, then the URL).
#define IDS_CERTIFICATE_UNTRUSTED 5040
#define IDS_CERTIFICATE_OTHER_NAME 5041
#define IDS_CERTIFICATE_OUT_OF_DATE 5042
#define IDS_CERTIFICATE_REVOKED 5043
#define IDS_CREDENTIALS_REFUSED 5044
// A server that WinInet cannot reach; the status code is WinInet's error
// ("%s": the server, the URL, the reason).
#define IDS_SERVER_UNREACHABLE 170
// Outcomes that are checked, not assumed; the ids are also the status codes.
// A package the package handler failed on ("%s": the package, the error).
#define IDS_PACKAGE_NOT_INSTALLED 5024
// A waited-for installation that ended without success ("%s": the object).
#define IDS_INSTALL_NOT_COMPLETED 5025
// No installer could be created ("%s": the object).
#define IDS_INSTALLER_NOT_STARTED 5026
// An installation after which the object's records do not show the required
// version ("%s": the object, its package).
#define IDS_OBJECT_NOT_RECORDED 5027
// No installation folder, so nothing is written ("%s": the object).
#define IDS_NO_INSTALL_FOLDER 5028
// An object whose dependencies are more than one walk takes ("%s": the
// object, the limit).
#define IDS_TOO_MANY_DEPENDENCIES 5029
