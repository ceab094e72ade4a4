// String and dialog ids of Tarvik's language modules.
#pragma once

// Progress messages.
#define IDS_PACKAGING_SECTION 101
#define IDS_PACKAGING_FILE 102
#define IDS_INSTALLING_FILE 103

// Errors and run messages.
#define IDS_OUTPUT_NOT_CREATED 5001
#define IDS_NO_VIEW 5002
#define IDS_NOT_OPENED 5003
#define IDS_FILE_TO_ADD_NOT_OPENED 5004
#define IDS_DIRECTORY_NOT_CREATED 5005
#define IDS_NOT_REGISTERED 5006
#define IDS_BAD_VERSION 5007
#define IDS_RUN_STARTING 5008
#define IDS_OPENING_PACKAGE 5009
#define IDS_RUN_FINISHED 5010
#define IDS_UNPACKING 5011
#define IDS_TEST_UNPACKING 5012
#define IDS_SYSTEM_TEXT 6000

// Locked-files question and its details.
#define IDD_LOCKED_FILES 129
#define IDD_LOCKED_FILES_DETAILS 201
#define IDC_FILE_LIST 1000
#define IDC_QUESTION_TEXT 1001
#define IDC_DETAILS_BUTTON 201
#define IDC_DETAILS_PACKAGE 202

// Packaging progress window.
#define IDD_PACKAGING_PROGRESS 202
#define IDC_PACKAGING_BAR 203
#define IDC_PACKAGING_TEXT 204
